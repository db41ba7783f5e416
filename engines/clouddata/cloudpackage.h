// The cloud package: a compact tagged byte format that describes one message
// (filter results, signatures, summary values) as numbered fields; several
// packages travel together in one checksummed buffer.
//
// Contract:
// - Wire form of a set: u32 BE package count, u32 BE checksum (the byte sum,
//   modulo 2^32, of everything from offset 8 on), then per package a u32 BE
//   length and its fields. A field is a tag byte (id << 2 | type) and its
//   value: type 0 a u32 BE, type 1 one byte, type 2 a length byte (1..255)
//   and the bytes, type 3 a u32 LE length and the bytes. Fields go out in the
//   package map's order (buckets 0..31 by ascending::hashInt(id) mod 32, each
//   bucket in insertion order).
// - Unpacking is bounded: a buffer under its 8-byte head, a package length or
//   a value that runs past the end, and a wrong checksum are refused with
//   kCloudErrFormat (-801); nothing is read outside [buffer, buffer+length).
//   Work is linear in the buffer; no recursion.
// - A package holds at most one field per id: a repeated id keeps the first.
// - Fields, packages, sets and packed buffers come from the host services.
//   No shared state: a package or set is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/map.h"
#include "common/sstring.h"

class BBInt;

namespace nsCloud {

inline constexpr int32_t kCloudErrFormat = -801;
inline constexpr int32_t kCloudErrMissingFields = -3;

// Field ids (the wire's numbers).
enum : uint32_t {
  kFieldCuid = 0,
  kFieldVersion = 1,
  kFieldProductType = 2,
  kFieldQueryType = 3,
  kFieldFuzzyBodyBS = 4,
  kFieldFuzzyBodyString = 5,
  kFieldRBLServer = 6,
  kFieldRBLSpamIP = 7,
  kFieldMultipleUrls = 8,
  kFieldSameFromTo = 9,
  kFieldFuzzySubject = 10,
  kFieldUrlDomain = 11,
  kFieldFromDomain = 12,
  kFieldIP = 13,
  kFieldMidMD = 14,
  kFieldSumHeadersMD = 15,
  kFieldFromMD = 16,
  kFieldCharsetId = 17,
  kFieldExistAttach = 18,
  kFieldUrlsCount = 19,
  kFieldPartsCount = 20,
  kFieldIsQuotedPrintable = 21,
  kFieldIsListHeaders = 22,
  kFieldImagesMD = 23,
  kFieldImagesCount = 24,
  kFieldIsFromAddrInBody = 25,
  kFieldApmFlags = 26,
  kFieldApmScore = 27,
  kFieldSign = 28,
  kFieldAsslScore = 29,
  kFieldWhitelist = 30,
  kFieldCaughtFilter = 31,
  kFieldSurblServer = 32,
  kFieldSurblDomain = 33,
  kFieldAttachMD = 34,
  kFieldFromIP = 35,
  kFieldSpamUrl = 36,
  kFieldCount = 37,  // also the id of an invalid field
};

// Value types; kTypeInvalid marks an invalid field.
enum : uint32_t { kTypeU32 = 0, kTypeByte = 1, kTypeShortText = 2, kTypeLongText = 3, kTypeInvalid = 4 };

// Values of "CaughtFilter".
enum : uint8_t {
  kCaughtRbl = 0,
  kCaughtSurbl = 1,
  kCaughtApm = 2,
  kCaughtSgn = 3,
  kCaughtWhitelist = 4,
  kCaughtBw = 5,
  kCaughtMulti = 6,
  kCaughtUrl = 7,
  kCaughtOther = 8,
};

// Marks the constructor of a field without a value.
struct SNoValue {};
inline constexpr SNoValue kNoValue{};

// One field: id, type and an optional value. A text of fewer than 256 bytes
// is type 2, a longer one type 3; its bytes are kept with a NUL appended.
class CloudField : public ascommon::CHostAllocated {
 public:
  CloudField(uint32_t id, uint32_t type, SNoValue) noexcept;
  CloudField(uint32_t id, uint8_t value) noexcept;
  CloudField(uint32_t id, uint32_t value) noexcept;
  // No bytes or length 0, or a failed allocation, give no value.
  CloudField(uint32_t id, const char* bytes, uint32_t length) noexcept;
  // A source without a value, or a failed allocation, gives the invalid
  // field (id 37, type 4, no value).
  CloudField(const CloudField& other) noexcept;
  CloudField& operator=(const CloudField&) = delete;
  ~CloudField();

  uint32_t id() const noexcept { return m_id; }
  uint32_t type() const noexcept { return m_type; }
  bool hasValue() const noexcept { return m_hasValue; }
  bool isText() const noexcept { return m_type == kTypeShortText || m_type == kTypeLongText; }
  uint32_t number() const noexcept { return m_number; }  // types 0 and 1
  const char* text() const noexcept { return m_text; }   // types 2 and 3, NUL-terminated
  uint32_t textLength() const noexcept { return m_length; }

 private:
  uint32_t m_id;
  uint32_t m_type;
  bool m_hasValue = false;
  uint32_t m_number = 0;
  char* m_text = nullptr;
  uint32_t m_length = 0;
};

// One package: the fields by id, in the map whose order is the wire order.
// The package owns its fields; a copy is deep (fields that cannot be copied
// are left out).
class CloudPackage : public ascommon::CHostAllocated {
 public:
  using FieldMap = ascommon::CMap<unsigned char, CloudField*>;

  CloudPackage();
  CloudPackage(const CloudPackage& other);
  CloudPackage& operator=(const CloudPackage&) = delete;
  ~CloudPackage();

  // Takes the field on 0; on -451 (id present) or -2 the caller keeps it.
  int32_t addField(CloudField* field);
  const CloudField* getField(uint32_t id) const;
  uint32_t getCount() const noexcept { return m_fields.getCount(); }
  const FieldMap& fields() const noexcept { return m_fields; }

 private:
  FieldMap m_fields;
};

// A set of packages, owning them, in order.
class CloudPackageSet : public ascommon::CHostAllocated {
 public:
  CloudPackageSet() = default;
  CloudPackageSet(const CloudPackageSet&) = delete;
  CloudPackageSet& operator=(const CloudPackageSet&) = delete;
  ~CloudPackageSet();

  // Takes the package on 0; on -2 the caller keeps it.
  int32_t add(CloudPackage* package);
  uint64_t getSize() const noexcept { return m_packages.getSize(); }
  const CloudPackage& getAt(uint64_t index) const { return *m_packages.getAt(index); }
  void removeAll() noexcept;

 private:
  ascommon::CArray<CloudPackage*, 64> m_packages;
};

// The field's name; null for an id above 36.
const char* getFieldName(uint32_t id) noexcept;
// Packed size: type 0 5, type 1 2, type 2 n + 2, type 3 n + 5, no value 0.
uint64_t getFieldSize(const CloudField& field) noexcept;
uint64_t getPackageSize(const CloudPackage& package) noexcept;

// 0, or -2 when the field cannot be allocated. An id already present keeps
// its earlier value (still 0).
int32_t addByteField(CloudPackage& package, uint32_t id, uint8_t value);
int32_t addIntField(CloudPackage& package, uint32_t id, uint32_t value);
// -1 for a null text, -2 when the field cannot be allocated, else the map's
// answer (0 or -451).
int32_t addTextField(CloudPackage& package, uint32_t id, const char* text);

// Builds the buffer of the set (release it with freePackedBuffer); on failure
// the buffer is null and the size 0.
void packPackageSet(const CloudPackageSet& set, uint8_t** buffer, uint64_t* size);
void freePackedBuffer(uint8_t* buffer) noexcept;
// 0 or -801; the packages read are appended to the set (none on -801).
int32_t unpackPackageSet(CloudPackageSet& set, const uint8_t* buffer, uint64_t length);

// Writes the package's fields at destination (capacity bytes, which must hold
// getPackageSize): 0, or -3 when "Version" or "ProductType" is missing (or
// the capacity is short).
int32_t packPackage(const CloudPackage& package, uint8_t* destination, uint64_t capacity, uint64_t* written);
// Reads the fields of length bytes into the package: 0 or -801.
int32_t unpackPackage(CloudPackage& package, const uint8_t* bytes, uint64_t length);
// Reads one value of the given type at position and builds its field:
// *result 0 with a field, 0 with null for a value that gives no field (an
// empty text, a failed allocation), -801 when the value runs past length.
CloudField* readField(const uint8_t* bytes, uint64_t length, uint64_t& position, uint32_t id, uint32_t type,
                      int32_t* result);
// Writes the tag and value (nothing for no value) at destination + position.
void writeField(const CloudField& field, uint8_t* destination, uint64_t& position) noexcept;

// {"Name" : "value", ...} in map order; 0 (-2 when the text cannot grow).
int32_t packageToText(const CloudPackage& package, ascommon::sstring& text, uint64_t* length);
int32_t fieldToText(const CloudField& field, ascommon::sstring& text);
// One field in the debug form "id - value-type; ".
void dumpField(const CloudField& field, FILE* out = stdout);

// Fill routines from an item's filter results: 1 when fields were added,
// 0 when not (addSqmdFields: -3 without an SQMD text). The threshold is the
// output store's integer 3, 1000 when absent.
int32_t addRblResult(CloudPackage& package, BBInt* item, BBInt* output);
int32_t addSurblResult(CloudPackage& package, BBInt* item);
int32_t addApmResult(CloudPackage& package, BBInt* item, BBInt* output);
int32_t addSignatureResult(CloudPackage& package, BBInt* item);
int32_t addBwMultiResult(CloudPackage& package, BBInt* item);
int32_t addUrlResult(CloudPackage& package, BBInt* item);
int32_t addSqmdFields(CloudPackage& package, BBInt* item);

// Byte routines over a buffer and a position they advance. Writers assume
// room; readers take the buffer length and answer 0 or -801 (position
// unchanged) when the read would pass the end.
void putU32BE(uint8_t* buffer, uint64_t& position, uint32_t value) noexcept;
void putU32LE(uint8_t* buffer, uint64_t& position, uint32_t value) noexcept;
void putU8(uint8_t* buffer, uint64_t& position, uint8_t value) noexcept;
void putTag(uint8_t* buffer, uint64_t& position, uint32_t id, uint32_t type) noexcept;
// Length and bytes; nothing for no bytes or length 0 (short: at most 255).
void putShortBytes(uint8_t* buffer, uint64_t& position, const char* bytes, uint32_t length) noexcept;
void putLongBytes(uint8_t* buffer, uint64_t& position, const char* bytes, uint32_t length) noexcept;

int32_t getU32BE(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t* value) noexcept;
int32_t getU32LE(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t* value) noexcept;
int32_t getU8(const uint8_t* buffer, uint64_t length, uint64_t& position, uint8_t* value) noexcept;
int32_t getTag(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t* id, uint32_t* type) noexcept;
// The bytes are left in the buffer: *bytes points at them, *count is their
// number.
int32_t getShortBytes(const uint8_t* buffer, uint64_t length, uint64_t& position, const uint8_t** bytes,
                      uint32_t* count) noexcept;
int32_t getLongBytes(const uint8_t* buffer, uint64_t length, uint64_t& position, const uint8_t** bytes,
                     uint32_t* count) noexcept;
// Advances over one value of the type.
int32_t skipValue(const uint8_t* buffer, uint64_t length, uint64_t& position, uint32_t type) noexcept;
uint32_t byteSum(const uint8_t* bytes, uint64_t count) noexcept;

// Upper-case hexadecimal of count bytes.
int32_t hexEncode(const uint8_t* bytes, uint64_t count, ascommon::sstring& text);
// Bytes of the first (chars / 2) * 2 hex digits into output (room for
// chars / 2 bytes): their number, or -801 for a character that is no hex
// digit. Fewer than 2 characters give 0 bytes.
int64_t hexDecode(const char* text, uint64_t chars, uint8_t* output) noexcept;

// A framed record {u32 LE length L of what follows, a byte, two texts each a
// u32 LE length and bytes}: 0, or -801 unless L + 4 is the buffer length and
// at least 5, or a text runs past the end. The texts point into the buffer.
struct SFramedTexts {
  uint8_t kind = 0;
  const uint8_t* first = nullptr;
  uint32_t firstLength = 0;
  const uint8_t* second = nullptr;
  uint32_t secondLength = 0;
};
int32_t readFramedTexts(const uint8_t* buffer, uint64_t length, SFramedTexts* record) noexcept;

}  // namespace nsCloud
