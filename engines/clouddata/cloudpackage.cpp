/*
 * Packs numbered, typed fields into a checksummed byte buffer, reads such buffers back, and fills
 * packages from mail items and their scan results. A package owns its fields and keeps the first
 * one added for an id; a set owns its packages. To send, the fill routines add fields,
 * packPackageSet sizes the whole set, allocates once and lets writeField write each field;
 * unpackPackageSet verifies the sum and rebuilds the packages through readField. The size, write,
 * read and skip routines each switch over the same four wire types and must agree byte for byte,
 * because the writers do not check bounds themselves.
 */
#include "engines/clouddata/cloudpackage.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "engines/clouddata/sqmdutils.h"

namespace nsCloud {

namespace {

// Indexed by field id, so the order has to follow the ids. Surplus names fail to compile, but a
// missing one only leaves a null entry at the end, which fieldToText prints as an empty name.
constexpr const char* kFieldNames[kFieldCount] = {
    "Cuid",        "Version",      "ProductType",  "QueryType",         "FuzzyBodyBS",   "FuzzyBodyString",
    "RBLServer",   "RBLSpamIP",    "MultipleUrls", "SameFromTo",        "FuzzySubject",  "UrlDomain",
    "FromDomain",  "IP",           "MidMD",        "SumHeadersMD",      "FromMD",        "CharsetId",
    "ExistAttach", "UrlsCount",    "PartsCount",   "IsQuotedPrintable", "IsListHeaders", "ImagesMD",
    "ImagesCount", "IsFromAddrInBody", "ApmFlags", "ApmScore",          "Sign",          "AsslScore",
    "Whitelist",   "CaughtFilter", "SurblServer",  "SurblDomain",       "AttachMD",      "FromIP",
    "SpamUrl"};

// Indexed by the value of the CaughtFilter field; the limit of 9 in fieldToText is the number of
// names here and has to change with it.
constexpr const char* kCaughtFilterNames[] = {"RBL", "SURBL", "APM", "SGN", "Whitelist", "BW", "Multi", "Url", "Other"};

// A short text's length travels in one byte, so 255 is the longest short text and 256 bytes
// already need the long form.
uint32_t textType(uint32_t length) { return length < 256 ? kTypeShortText : kTypeLongText; }

// Compares by subtraction because position + count could wrap for huge counts. With length 10 and
// position 8, a count of 2 fits and 3 does not.
bool fits(uint64_t length, uint64_t position, uint64_t count) {
  return position <= length && count <= length - position;
}

}  // namespace

// ---- Fields -----------------------------------------------------------------

CloudField::CloudField(uint32_t id, uint32_t type, SNoValue) noexcept : m_id(id), m_type(type) {}

// The integer type of the argument picks the constructor and with it the wire type: a uint8_t
// travels as one byte, a uint32_t as four. Callers that pass a plain count have to cast to the
// width they mean.
CloudField::CloudField(uint32_t id, uint8_t value) noexcept
    : m_id(id), m_type(kTypeByte), m_hasValue(true), m_number(value) {}

CloudField::CloudField(uint32_t id, uint32_t value) noexcept
    : m_id(id), m_type(kTypeU32), m_hasValue(true), m_number(value) {}

// Null or empty text, or a failed allocation, leaves a field with its id and type but no value.
// Such a field has size 0 and is not written, so callers that care have to ask hasValue().
CloudField::CloudField(uint32_t id, const char* bytes, uint32_t length) noexcept : m_id(id), m_type(textType(length)) {
  if (!bytes || length == 0) return;
  m_text = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(length) + 1));
  if (!m_text) return;
  std::memcpy(m_text, bytes, length);
  m_text[length] = '\0';
  m_length = length;
  m_hasValue = true;
}

// Starts out invalid with an id that addField refuses, and takes over the real id only when the
// value was copied. A copy of a field without a value, or one that found no memory, therefore
// cannot be put into a package.
CloudField::CloudField(const CloudField& other) noexcept : m_id(kFieldCount), m_type(kTypeInvalid) {
  if (!other.m_hasValue) return;
  if (other.isText()) {
    m_text = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(other.m_length) + 1));
    if (!m_text) return;
    // One byte more than the length, to bring the terminator along.
    std::memcpy(m_text, other.m_text, static_cast<size_t>(other.m_length) + 1);
    m_length = other.m_length;
  }
  m_id = other.m_id;
  m_type = other.m_type;
  m_number = other.m_number;
  m_hasValue = true;
}

CloudField::~CloudField() { ascommon::hostFree(m_text); }

// ---- Packages and sets --------------------------------------------------------

CloudPackage::CloudPackage() = default;

// Copies each field, since both packages delete their own. Fields without a value and fields that
// find no memory are dropped without a report, so the copy can hold fewer fields than the source.
CloudPackage::CloudPackage(const CloudPackage& other) {
  for (FieldMap::CConstIterator it(other.m_fields); it; it.next()) {
    auto* copy = new (std::nothrow) CloudField(**it.value());
    if (!copy) continue;
    if (!copy->hasValue() || m_fields.add(static_cast<unsigned char>(copy->id()), copy) != 0) delete copy;
  }
}

CloudPackage::~CloudPackage() {
  for (FieldMap::CIterator it(m_fields); it; it.next()) delete *it.value();
}

// The package takes the field over only when the answer is 0; on any other answer the caller still
// owns it and must delete it. The id test comes before the cast because the map's key is a single
// byte.
int32_t CloudPackage::addField(CloudField* field) {
  if (!field || field->id() >= kFieldCount) return -2;
  return m_fields.add(static_cast<unsigned char>(field->id()), field);
}

// The field still belongs to the package; the pointer must not be deleted or used after the
// package is gone.
const CloudField* CloudPackage::getField(uint32_t id) const {
  if (id >= kFieldCount) return nullptr;
  CloudField* const* field = m_fields.lookup(static_cast<unsigned char>(id));
  return field ? *field : nullptr;
}

CloudPackageSet::~CloudPackageSet() { removeAll(); }

// As with addField, ownership passes only when the answer is 0.
int32_t CloudPackageSet::add(CloudPackage* package) {
  if (!package) return -2;
  return m_packages.add(package);
}

// The list is emptied after the deletes so that no dead pointers remain and the set can be filled
// again.
void CloudPackageSet::removeAll() noexcept {
  for (CloudPackage* package : m_packages) delete package;
  m_packages.removeAll();
}

// ---- Sizes and adding -----------------------------------------------------------

const char* getFieldName(uint32_t id) noexcept { return id < kFieldCount ? kFieldNames[id] : nullptr; }

// One tag byte plus what writeField puts after it: four bytes for a number, one for a byte, length
// byte and text for a short text, four length bytes and text for a long one. A text of 10 bytes
// takes 12, one of 300 takes 305. A size that is too small here would let the writers run past the
// buffer.
uint64_t getFieldSize(const CloudField& field) noexcept {
  if (!field.hasValue()) return 0;
  switch (field.type()) {
    case kTypeU32: return 5;
    case kTypeByte: return 2;
    case kTypeShortText: return uint64_t{field.textLength()} + 2;
    case kTypeLongText: return uint64_t{field.textLength()} + 5;
    default: return 0;
  }
}

uint64_t getPackageSize(const CloudPackage& package) noexcept {
  uint64_t size = 0;
  for (CloudPackage::FieldMap::CConstIterator it(package.fields()); it; it.next()) size += getFieldSize(**it.value());
  return size;
}

namespace {

// Adds a new field; a present id keeps the earlier one.
template <typename... Args>
int32_t addNewField(CloudPackage& package, bool reportPresent, Args... args) {
  auto* field = new (std::nothrow) CloudField(args...);
  if (!field) return -2;
  int32_t result = package.addField(field);
  if (result != 0) delete field;
  // -451 is the answer for an id that is already there. The byte and number adders treat it as
  // success and the text adder passes it on; in both cases the new field is gone and the earlier
  // value stays.
  if (result == -451 && !reportPresent) return 0;
  return result;
}

}  // namespace

int32_t addByteField(CloudPackage& package, uint32_t id, uint8_t value) {
  return addNewField(package, false, id, value);
}

int32_t addIntField(CloudPackage& package, uint32_t id, uint32_t value) {
  return addNewField(package, false, id, value);
}

// Null gives -1. An empty string adds a field without a value: nothing of it is sent, but it
// occupies the id, so a later text for the same id is refused.
int32_t addTextField(CloudPackage& package, uint32_t id, const char* text) {
  if (!text) return -1;
  const size_t length = std::strlen(text);
  if (length > UINT32_MAX) return -2;
  return addNewField(package, true, id, text, static_cast<uint32_t>(length));
}

// ---- Byte routines ------------------------------------------------------------

void putU32BE(uint8_t* buffer, uint64_t& position, uint32_t value) noexcept {
  // Highest byte first: 0x01020304 becomes 01 02 03 04. Like the other put routines it moves
  // position forward and relies on the caller having sized the buffer.
  for (int shift = 24; shift >= 0; shift -= 8) buffer[position++] = static_cast<uint8_t>(value >> shift);
}

// Lowest byte first: 0x01020304 becomes 04 03 02 01. Only the lengths of long texts and of framed
// texts use this order; number fields and the set's own header are written highest byte first.
void putU32LE(uint8_t* buffer, uint64_t& position, uint32_t value) noexcept {
  for (int shift = 0; shift <= 24; shift += 8) buffer[position++] = static_cast<uint8_t>(value >> shift);
}

void putU8(uint8_t* buffer, uint64_t& position, uint8_t value) noexcept { buffer[position++] = value; }

// The id takes the upper six bits and the type the lower two: id 5 with type 2 gives 5 * 4 + 2 =
// 22, which getTag splits into 22 >> 2 = 5 and 22 & 3 = 2. Ids above 63 would not survive the
// trip.
void putTag(uint8_t* buffer, uint64_t& position, uint32_t id, uint32_t type) noexcept {
  putU8(buffer, position, static_cast<uint8_t>((id << 2) | (type & 3)));
}

void putShortBytes(uint8_t* buffer, uint64_t& position, const char* bytes, uint32_t length) noexcept {
  // Nothing is written for an empty text or one over 255 bytes, not even the length, and position
  // stays where it was.
  if (!bytes || length == 0 || length > 255) return;
  putU8(buffer, position, static_cast<uint8_t>(length));
  std::memcpy(buffer + position, bytes, length);
  position += length;
}

void putLongBytes(uint8_t* buffer, uint64_t& position, const char* bytes, uint32_t length) noexcept {
  if (!bytes || length == 0) return;
  putU32LE(buffer, position, length);
  std::memcpy(buffer + position, bytes, length);
  position += length;
}

// When fewer than four bytes are left, neither position nor *value is changed; getU32LE and getU8
// behave the same way.
int32_t getU32BE(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t* value) noexcept {
  if (!fits(length, position, 4)) return kCloudErrFormat;
  const uint8_t* p = buffer + position;
  *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  position += 4;
  return 0;
}

int32_t getU32LE(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t* value) noexcept {
  if (!fits(length, position, 4)) return kCloudErrFormat;
  const uint8_t* p = buffer + position;
  *value = (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  position += 4;
  return 0;
}

int32_t getU8(const uint8_t* buffer, uint64_t length, uint64_t& position, uint8_t* value) noexcept {
  if (!fits(length, position, 1)) return kCloudErrFormat;
  *value = buffer[position++];
  return 0;
}

int32_t getTag(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t* id, uint32_t* type) noexcept {
  uint8_t tag = 0;
  if (getU8(buffer, length, position, &tag) != 0) return kCloudErrFormat;
  *id = tag >> 2;
  *type = tag & 3;
  return 0;
}

namespace {

// start is where the text begins, just after its length, while position still stands before the
// length. It moves only when the text fits as well. *bytes points into the buffer without a copy
// or a terminator, so it lives no longer than the buffer.
int32_t takeBytes(const uint8_t* buffer, uint64_t length, uint64_t& position, uint64_t start, uint32_t count,
                  const uint8_t** bytes, uint32_t* out) noexcept {
  if (!fits(length, start, count)) return kCloudErrFormat;
  *bytes = buffer + start;
  *out = count;
  position = start + count;
  return 0;
}

}  // namespace

int32_t getShortBytes(const uint8_t* buffer, uint64_t length, uint64_t& position, const uint8_t** bytes,
                      uint32_t* count) noexcept {
  // The length is read through a local position, so a failure leaves the caller's position on the
  // length byte. In the bytes 3, 'a', 'b' the length asks for three bytes and two are left: the
  // answer is kCloudErrFormat and position has not moved.
  uint64_t at = position;
  uint8_t n = 0;
  if (getU8(buffer, length, at, &n) != 0) return kCloudErrFormat;
  return takeBytes(buffer, length, position, at, n, bytes, count);
}

int32_t getLongBytes(const uint8_t* buffer, uint64_t length, uint64_t& position, const uint8_t** bytes,
                     uint32_t* count) noexcept {
  uint64_t at = position;
  uint32_t n = 0;
  if (getU32LE(buffer, length, at, &n) != 0) return kCloudErrFormat;
  return takeBytes(buffer, length, position, at, n, bytes, count);
}

// Steps over a value by its type alone, which is what lets unpackPackage pass fields whose id it
// does not know.
int32_t skipValue(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t type) noexcept {
  const uint8_t* bytes = nullptr;
  uint32_t count = 0;
  switch (type) {
    case kTypeU32:
      if (!fits(length, position, 4)) return kCloudErrFormat;
      position += 4;
      return 0;
    case kTypeByte:
      if (!fits(length, position, 1)) return kCloudErrFormat;
      position += 1;
      return 0;
    case kTypeShortText: return getShortBytes(buffer, length, position, &bytes, &count);
    case kTypeLongText: return getLongBytes(buffer, length, position, &bytes, &count);
    default: return kCloudErrFormat;
  }
}

// Wraps modulo 2^32 on large inputs; packing and unpacking use this same routine, so both sides
// wrap alike.
uint32_t byteSum(const uint8_t* bytes, uint64_t count) noexcept {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

int32_t hexEncode(const uint8_t* bytes, uint64_t count, ascommon::sstring& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.clear();
  // Keeps count * 2 from wrapping, which would make the text too short for the writes below.
  if (count > (UINT64_MAX - 1) / 2) return -2;
  if (text.resize(static_cast<size_t>(count * 2), '0') != 0) return -2;
  for (uint64_t i = 0; i < count; ++i) {
    // The high half of the byte comes first: 0x2F becomes "2F".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return 0;
}

// Returns the number of bytes written, or kCloudErrFormat at the first character that is not a hex
// digit, by which time the bytes before it are already in output. The caller provides chars / 2
// bytes. A last odd character is ignored, so "2Fa" gives the single byte 0x2F, and null or fewer
// than two characters give 0.
int64_t hexDecode(const char* text, uint64_t chars, uint8_t* output) noexcept {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (!text || chars < 2) return 0;
  const uint64_t n = chars / 2;
  for (uint64_t i = 0; i < n; ++i) {
    const int high = value(text[2 * i]);
    const int low = value(text[2 * i + 1]);
    if (high < 0 || low < 0) return kCloudErrFormat;
    output[i] = static_cast<uint8_t>((high << 4) | low);
  }
  return static_cast<int64_t>(n);
}

int32_t readFramedTexts(const uint8_t* buffer, uint64_t length, SFramedTexts* record) noexcept {
  uint64_t position = 0;
  uint32_t framed = 0;
  if (!buffer || !record || getU32LE(buffer, length, position, &framed) != 0) return kCloudErrFormat;
  // The leading number counts the bytes after itself and must match exactly. The smallest record
  // that reads through is 13 bytes long: 4 for the number, here 9, then 1 for the kind and 4 for
  // the length of each empty text.
  if (uint64_t{framed} + 4 != length || length < 5) return kCloudErrFormat;
  // Filled locally and handed over only when all reads succeed, so *record is unchanged on
  // failure. Its texts point into buffer.
  SFramedTexts read;
  if (getU8(buffer, length, position, &read.kind) != 0 ||
      getLongBytes(buffer, length, position, &read.first, &read.firstLength) != 0 ||
      getLongBytes(buffer, length, position, &read.second, &read.secondLength) != 0)
    return kCloudErrFormat;
  *record = read;
  return 0;
}

// ---- Packing ------------------------------------------------------------------

void writeField(const CloudField& field, uint8_t* destination, uint64_t& position) noexcept {
  // A field without a value leaves no tag either, in step with the size of 0 that getFieldSize
  // gives it.
  if (!field.hasValue()) return;
  putTag(destination, position, field.id(), field.type());
  switch (field.type()) {
    case kTypeU32: putU32BE(destination, position, field.number()); break;
    case kTypeByte: putU8(destination, position, static_cast<uint8_t>(field.number())); break;
    case kTypeShortText: putShortBytes(destination, position, field.text(), field.textLength()); break;
    case kTypeLongText: putLongBytes(destination, position, field.text(), field.textLength()); break;
    default: break;
  }
}

int32_t packPackage(const CloudPackage& package, uint8_t* destination, uint64_t capacity, uint64_t* written) {
  if (written) *written = 0;
  if (!package.getField(kFieldVersion) || !package.getField(kFieldProductType)) {
    AS_TRACE(AS_TRACE_ERROR, "[Cloud] Error - missing necessary fields. Not packing");
    return kCloudErrMissingFields;
  }
  // The whole size is compared before the first byte is written; the put routines have no limit of
  // their own.
  if (!destination || getPackageSize(package) > capacity) return kCloudErrMissingFields;
  uint64_t position = 0;
  for (CloudPackage::FieldMap::CConstIterator it(package.fields()); it; it.next())
    writeField(**it.value(), destination, position);
  if (written) *written = position;
  return 0;
}

void freePackedBuffer(uint8_t* buffer) noexcept { ascommon::hostFree(buffer); }

// Writes the package count, the byte sum, and then each package behind its four-byte length. On
// failure *buffer stays null and *size 0, which is the only sign the caller gets; on success the
// buffer goes back through freePackedBuffer.
void packPackageSet(const CloudPackageSet& set, uint8_t** buffer, uint64_t* size) {
  *buffer = nullptr;
  *size = 0;
  // Four bytes for the count and four for the sum. A set with one package of 12 bytes comes to 8 +
  // 4 + 12 = 24.
  uint64_t total = 8;
  for (uint64_t i = 0; i < set.getSize(); ++i) total += 4 + getPackageSize(set.getAt(i));
  uint8_t* out = static_cast<uint8_t*>(ascommon::hostAllocNoThrow(static_cast<size_t>(total) + 1));
  if (!out || set.getSize() > UINT32_MAX) {
    ascommon::hostFree(out);
    AS_TRACE(AS_TRACE_ERROR, "[Cloud] Error allocating data for packed buffer");
    return;
  }
  uint64_t position = 0;
  putU32BE(out, position, static_cast<uint32_t>(set.getSize()));
  // Leaves bytes 4 to 7 free for the sum, which can be written only when everything after it is in
  // place.
  position = 8;
  for (uint64_t i = 0; i < set.getSize(); ++i) {
    const CloudPackage& package = set.getAt(i);
    const uint64_t packageSize = getPackageSize(package);
    uint64_t written = 0;
    int32_t result = kCloudErrMissingFields;
    // A package too large for its four-byte length keeps the error preset above and takes the same
    // way out as a failed packing.
    if (packageSize <= UINT32_MAX) {
      putU32BE(out, position, static_cast<uint32_t>(packageSize));
      result = packPackage(package, out + position, total - position, &written);
    }
    // One package that cannot be packed, for example for lack of a Version field, gives up the
    // whole set.
    if (result != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[Cloud] Error packing package number %d", static_cast<int>(i));
      ascommon::hostFree(out);
      return;
    }
    position += written;
  }
  uint64_t head = 4;
  // The sum covers everything from byte 8 on, the package lengths included, but not the count.
  putU32BE(out, head, byteSum(out + 8, position - 8));
  *buffer = out;
  *size = position;
}

// ---- Unpacking ----------------------------------------------------------------

CloudField* readField(const uint8_t* bytes, uint64_t length, uint64_t& position, uint32_t id, uint32_t type,
                      int32_t* result) {
  *result = 0;
  CloudField* field = nullptr;
  const uint8_t* text = nullptr;
  uint32_t count = 0;
  int32_t read = kCloudErrFormat;
  switch (type) {
    case kTypeU32: {
      uint32_t value = 0;
      read = getU32BE(bytes, length, position, &value);
      if (read == 0) field = new (std::nothrow) CloudField(id, value);
      break;
    }
    case kTypeByte: {
      uint8_t value = 0;
      read = getU8(bytes, length, position, &value);
      if (read == 0) field = new (std::nothrow) CloudField(id, value);
      break;
    }
    case kTypeShortText:
    case kTypeLongText:
      read = type == kTypeShortText ? getShortBytes(bytes, length, position, &text, &count)
                                    : getLongBytes(bytes, length, position, &text, &count);
      // An empty text is well formed: position has passed it, and the null field tells the caller
      // to carry on.
      if (read == 0 && count > 0) field = new (std::nothrow) CloudField(id, reinterpret_cast<const char*>(text), count);
      break;
    default: break;
  }
  if (read != 0) {
    *result = read;
    return nullptr;
  }
  // The object was made but its text found no memory; an empty shell would only occupy the id.
  if (field && !field->hasValue()) {
    delete field;
    field = nullptr;
  }
  return field;
}

int32_t unpackPackage(CloudPackage& package, const uint8_t* bytes, uint64_t length) {
  uint64_t position = 0;
  while (position < length) {
    uint32_t id = 0;
    uint32_t type = 0;
    if (getTag(bytes, length, position, &id, &type) != 0) return kCloudErrFormat;
    // A field with an unknown id is passed over by its type, so the fields behind it are still
    // read. If its value does not fit the package, the package is refused.
    if (id >= kFieldCount) {
      if (skipValue(bytes, length, position, type) != 0) return kCloudErrFormat;
      continue;
    }
    int32_t result = 0;
    CloudField* field = readField(bytes, length, position, id, type, &result);
    // Fields read before the error stay in the package; unpackPackageSet throws the whole package
    // away in that case.
    if (result != 0) return result;
    if (!field) {
      AS_TRACE(AS_TRACE_ERROR, "[Cloud] Error unpacking field");
      continue;
    }
    // addField refuses a repeated id, so the first occurrence stands and the later one is deleted
    // here.
    if (package.addField(field) != 0) delete field;
  }
  return 0;
}

int32_t unpackPackageSet(CloudPackageSet& set, const uint8_t* buffer, uint64_t length) {
  if (!buffer || length < 8) return kCloudErrFormat;
  uint64_t position = 0;
  uint32_t count = 0;
  uint32_t checksum = 0;
  // The answers of these two reads need no test, since the length was found to be at least 8.
  getU32BE(buffer, length, position, &count);
  getU32BE(buffer, length, position, &checksum);
  // Compared before any package is parsed, so damaged bytes are normally turned away before fields
  // are built from them.
  if (byteSum(buffer + 8, length - 8) != checksum) return kCloudErrFormat;
  // Collects the packages apart from the caller's set, so a format error in a later package leaves
  // set as it was.
  CloudPackageSet read;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t packageLength = 0;
    if (getU32BE(buffer, length, position, &packageLength) != 0 || !fits(length, position, packageLength))
      return kCloudErrFormat;
    auto* package = new (std::nothrow) CloudPackage();
    if (!package) return -2;
    // Each package is given only its own length, so a field cannot reach into the next package. If
    // the parse or the add fails, read has not taken the package over and it is deleted here.
    if (unpackPackage(*package, buffer + position, packageLength) != 0 || read.add(package) != 0) {
      delete package;
      return kCloudErrFormat;
    }
    position += packageLength;
  }
  // The packages are copied because read deletes its own on return. If memory runs out here, the
  // copies already added stay in set.
  for (uint64_t i = 0; i < read.getSize(); ++i) {
    auto* copy = new (std::nothrow) CloudPackage(read.getAt(i));
    if (!copy || set.add(copy) != 0) {
      delete copy;
      return -2;
    }
  }
  return 0;
}

// ---- Text forms -----------------------------------------------------------------

int32_t fieldToText(const CloudField& field, ascommon::sstring& text) {
  const char* name = getFieldName(field.id());
  char number[16];
  const char* value = "";
  size_t valueLength = 0;
  if (field.type() == kTypeInvalid) {
  } else if (!field.hasValue()) {
    value = "?";
    valueLength = 1;
  } else if (field.isText()) {
    value = field.text();
    valueLength = field.textLength();
  } else if (field.id() == kFieldCaughtFilter && field.number() < 9) {
    value = kCaughtFilterNames[field.number()];
    valueLength = std::strlen(value);
  } else {
    valueLength = static_cast<size_t>(std::snprintf(number, sizeof number, "%" PRIu32, field.number()));
    value = number;
  }
  // The answers are or-ed together, so one failed append is enough for -2, while the later pieces
  // are still tried.
  int32_t result = text.append("\"", 1);
  if (name) result |= text.append(name, std::strlen(name));
  result |= text.append("\" : \"", 5);
  if (valueLength) result |= text.append(value, valueLength);
  result |= text.append("\"", 1);
  return result == 0 ? 0 : -2;
}

int32_t packageToText(const CloudPackage& package, ascommon::sstring& text, uint64_t* length) {
  // Replaces what text held, whereas fieldToText appends, which is why the fields can be written
  // straight into it.
  text = "{";
  int32_t result = 0;
  bool first = true;
  for (CloudPackage::FieldMap::CConstIterator it(package.fields()); it; it.next()) {
    if (!first) result |= text.append(", ", 2);
    first = false;
    result |= fieldToText(**it.value(), text);
  }
  result |= text.append("}", 1);
  if (length) *length = text.length();
  return result == 0 ? 0 : -2;
}

void dumpField(const CloudField& field, FILE* out) {
  if (!out) return;
  std::fprintf(out, "%d - ", static_cast<int>(field.id()));
  if (!field.hasValue()) {
    std::fprintf(out, "%d; ", static_cast<int>(field.type()));
  } else if (field.isText()) {
    std::fprintf(out, "%p[%s]-%d; ", static_cast<const void*>(field.text()), field.text(),
                 static_cast<int>(field.textLength()));
  } else if (field.type() == kTypeInvalid) {
    std::fprintf(out, "?-%d; ", static_cast<int>(field.type()));
  } else {
    std::fprintf(out, "%d-%d; ", static_cast<int>(field.number()), static_cast<int>(field.type()));
  }
}

// ---- Fill routines ----------------------------------------------------------------

namespace {

const char* itemText(BBInt* store, uint32_t id) {
  return store ? static_cast<const char*>(store->Get(id, BB_TYPE_TEXT, 0, nullptr)) : nullptr;
}

// The fallback stands in for a missing store as well as for a missing item.
int32_t itemInt(BBInt* store, uint32_t id, int32_t fallback) {
  const auto* value = store ? static_cast<const int32_t*>(store->Get(id, BB_TYPE_INT, 0, nullptr)) : nullptr;
  return value ? *value : fallback;
}

bool itemFlag(BBInt* store, uint32_t id) {
  const auto* value = store ? static_cast<const uint8_t*>(store->Get(id, BB_TYPE_BYTE, 0, nullptr)) : nullptr;
  return value && *value != 0;
}

// The limit comes from the output store and is 1000 when none is set there. The callers need a
// score strictly above it: by default 1000 is no hit and 1001 is.
int32_t threshold(BBInt* output) { return itemInt(output, nsBBOutput::EmlThreshold, 1000); }

void addTextWhenPresent(CloudPackage& package, uint32_t id, const char* text) {
  if (text) addTextField(package, id, text);
}

// One decimal number as the C library's %d reads it (blanks, a sign,
// digits), saturating instead of overflowing.
bool readNumber(const char*& p, int64_t* value) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  // n stops growing once it has reached INT32_MAX, and one more digit on a smaller value still
  // fits 64 bits. The remaining digits are read over, so the caller goes on at the first character
  // after the number: "99999999999" ends as 9999999999.
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n < INT32_MAX) n = n * 10 + (*p - '0');
  *value = negative ? -n : n;
  return true;
}

bool readDottedQuad(const char* text, uint32_t* address) {
  const char* p = text;
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    int64_t n = 0;
    if (i > 0 && *p++ != '.') return false;
    if (!readNumber(p, &n)) return false;
    result |= static_cast<uint32_t>(n) << (24 - 8 * i);
  }
  *address = result;
  return true;
}

// A record text up to its field's end.
void addRecordText(CloudPackage& package, uint32_t id, const char* field, size_t size) {
  // Takes the text up to its terminator or, when the array is full, up to its size, so a record
  // text without a terminator is still read within its bounds.
  const size_t length = strnlen(field, size);
  auto* added = new (std::nothrow) CloudField(id, field, static_cast<uint32_t>(length));
  if (added && package.addField(added) != 0) delete added;
}

}  // namespace

// Like the routines below for the other filters, returns 1 when the filter caught the message and
// its fields were offered to the package, and 0 when the package was left alone.
int32_t addRblResult(CloudPackage& package, BBInt* item, BBInt* output) {
  if (itemInt(item, nsBBItem::EmlRblScore, 0) <= threshold(output)) return 0;
  // A present id keeps its value, so if several of these routines hit on one package, CaughtFilter
  // names the first one called. The order of the calls therefore decides what is reported.
  addByteField(package, kFieldCaughtFilter, kCaughtRbl);
  uint32_t address = 0;
  // A missing or unreadable address only leaves out its own field; the hit and the server name are
  // still sent.
  if (const char* ip = itemText(item, nsBBItem::EmlRblListedAddress); ip && readDottedQuad(ip, &address))
    addIntField(package, kFieldRBLSpamIP, address);
  addTextWhenPresent(package, kFieldRBLServer, itemText(item, nsBBItem::EmlRblServer));
  return 1;
}

int32_t addSurblResult(CloudPackage& package, BBInt* item) {
  // The flag alone decides; the list name and the domain are added as far as they are there.
  if (!itemFlag(item, nsBBItem::EmlSurblHit)) return 0;
  addByteField(package, kFieldCaughtFilter, kCaughtSurbl);
  addTextWhenPresent(package, kFieldSurblServer, itemText(item, nsBBItem::EmlSurblListName));
  addTextWhenPresent(package, kFieldSurblDomain, itemText(item, nsBBItem::EmlSurblListedDomain));
  return 1;
}

int32_t addApmResult(CloudPackage& package, BBInt* item, BBInt* output) {
  // A missing score becomes -1, which is not above any limit of -1 or more.
  const int32_t score = itemInt(item, nsBBItem::EmlApmScore, -1);
  if (score <= threshold(output)) return 0;
  addByteField(package, kFieldCaughtFilter, kCaughtApm);
  addTextWhenPresent(package, kFieldApmFlags, itemText(item, nsBBItem::EmlApmHitFlags));
  addIntField(package, kFieldApmScore, static_cast<uint32_t>(score));
  return 1;
}

int32_t addSignatureResult(CloudPackage& package, BBInt* item) {
  const char* name = itemText(item, nsBBItem::EmlSignatureName);
  // The presence of a name is the hit, whatever the score says; a missing score is sent as 0.
  if (!name) return 0;
  addByteField(package, kFieldCaughtFilter, kCaughtSgn);
  addTextField(package, kFieldSign, name);
  addIntField(package, kFieldAsslScore, static_cast<uint32_t>(itemInt(item, nsBBItem::EmlSignatureScore, 0)));
  return 1;
}

int32_t addBwMultiResult(CloudPackage& package, BBInt* item) {
  // Asked first, so a message with both flags is reported as kCaughtBw only.
  if (itemFlag(item, nsBBItem::EmlBWWhitelisted)) {
    addByteField(package, kFieldCaughtFilter, kCaughtBw);
    return 1;
  }
  if (itemFlag(item, nsBBItem::EmlMultiTooLarge)) {
    addByteField(package, kFieldCaughtFilter, kCaughtMulti);
    return 1;
  }
  return 0;
}

int32_t addUrlResult(CloudPackage& package, BBInt* item) {
  if (!itemFlag(item, nsBBItem::EmlUrlHit)) return 0;
  addByteField(package, kFieldCaughtFilter, kCaughtUrl);
  // The SpamUrl field carries the text of the EmlUrlDomain item.
  addTextWhenPresent(package, kFieldSpamUrl, itemText(item, nsBBItem::EmlUrlDomain));
  return 1;
}

// Gives -3 when the item has no record text, unlike the routines above, which answer 0 when there
// is nothing to add. Fields that the package already holds keep their earlier values.
int32_t addSqmdFields(CloudPackage& package, BBInt* item) {
  const char* text = itemText(item, nsBBItem::EmlSqmdText);
  if (!text) return -3;
  sqmdutils::SQMDData data;
  // Has to come before the decoding: the result of decodeSqmd is not looked at, so members that it
  // did not reach are sent with the values set here.
  sqmdutils::resetSqmdData(data);
  // Bounded so that the cast to 32 bits below cannot cut the length.
  const size_t length = strnlen(text, UINT32_MAX);
  sqmdutils::decodeSqmd(text, static_cast<uint32_t>(length), data);  // a partial record is still sent
  addIntField(package, kFieldFuzzyBodyBS, data.FuzzyBodyBS);
  addByteField(package, kFieldMultipleUrls, data.MultipleURLs);
  addByteField(package, kFieldSameFromTo, data.SameFromTo);
  addRecordText(package, kFieldFuzzyBodyString, data.FuzzyBody, sizeof data.FuzzyBody);
  addRecordText(package, kFieldFuzzySubject, data.FuzzySubject, sizeof data.FuzzySubject);
  addRecordText(package, kFieldUrlDomain, data.UrlDomain, sizeof data.UrlDomain);
  addRecordText(package, kFieldFromDomain, data.FromDomain, sizeof data.FromDomain);
  addIntField(package, kFieldIP, data.IP);
  addRecordText(package, kFieldMidMD, data.MidMD5, sizeof data.MidMD5);
  addRecordText(package, kFieldSumHeadersMD, data.SumHeadersMD5, sizeof data.SumHeadersMD5);
  addRecordText(package, kFieldFromMD, data.FromMD5, sizeof data.FromMD5);
  addByteField(package, kFieldCharsetId, data.CharsetId);
  addByteField(package, kFieldExistAttach, data.ExistAttach);
  addByteField(package, kFieldUrlsCount, static_cast<uint8_t>(data.UrlsCount));
  addByteField(package, kFieldPartsCount, static_cast<uint8_t>(data.PartsCount));
  addByteField(package, kFieldIsQuotedPrintable, data.isQuotedPrintable);
  addByteField(package, kFieldIsListHeaders, data.isListHeaders);
  addByteField(package, kFieldImagesCount, data.ImagesCount);
  // The image digest is sent only when the record counts at least one image; otherwise the field
  // is absent, while ImagesCount itself is sent as 0.
  if (data.ImagesCount > 0) addRecordText(package, kFieldImagesMD, data.ImagesMD5, sizeof data.ImagesMD5);
  addByteField(package, kFieldIsFromAddrInBody, data.IsFromAddrInBody);
  return 1;
}

}  // namespace nsCloud
