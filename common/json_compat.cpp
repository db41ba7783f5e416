#include "common/json_compat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace jsoncompat {

namespace {

const Json::Value& nullValue() {
  static const Json::Value value;
  return value;
}

template <class Integer>
std::string integerText(Integer number) {
  char buffer[32];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

// The text of a value that is not a container.
std::string scalarText(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
      return integerText(value.asLargestInt());
    case Json::uintValue:
      return integerText(value.asLargestUInt());
    case Json::realValue:
      return formatReal(value.asDouble());
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value.getString(&begin, &end)) return "\"\"";
      return quoteString(begin, static_cast<size_t>(end - begin));
    }
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      return std::string();
  }
}

std::string quotedName(const Json::Value::const_iterator& it) {
  char const* end = nullptr;
  char const* begin = it.memberName(&end);
  if (!begin) return "\"\"";
  return quoteString(begin, static_cast<size_t>(end - begin));
}

}  // namespace

const Json::Value& member(const Json::Value& value, const char* name) {
  if (value.isNull() || !name) return nullValue();
  if (!value.isObject()) throw std::runtime_error("Json::Value member access requires an object value");
  const Json::Value* found = value.find(name, name + std::strlen(name));
  return found ? *found : nullValue();
}

bool isMember(const Json::Value& value, const char* name) {
  if (value.isNull() || !name) return false;
  if (!value.isObject()) throw std::runtime_error("Json::Value member test requires an object value");
  return value.find(name, name + std::strlen(name)) != nullptr;
}

MemberSet::MemberSet(std::initializer_list<const char*> names) : names_(names), shape_(Json::objectValue) {
  for (const char* name : names_) shape_[Json::StaticString(name)] = Json::Value();
  if (shape_.size() != names_.size()) throw std::invalid_argument("MemberSet: a name given twice");
  for (auto it = shape_.begin(), last = shape_.end(); it != last; ++it) {
    const char* nameEnd = nullptr;
    const char* name = it.memberName(&nameEnd);
    const size_t length = static_cast<size_t>(nameEnd - name);
    for (size_t i = 0; i < names_.size(); ++i)
      if (std::strlen(names_[i]) == length && std::memcmp(names_[i], name, length) == 0) order_.push_back(i);
  }
}

void MemberSet::set(Json::Value& object, std::span<Json::Value> values) const {
  if (values.size() != names_.size()) throw std::invalid_argument("MemberSet: one value per name");
  if (!object.isNull() && !(object.isObject() && object.empty())) {
    for (size_t i = 0; i < names_.size(); ++i) object[Json::StaticString(names_[i])] = std::move(values[i]);
    return;
  }
  Json::Value copy(shape_);
  object.swapPayload(copy);
  size_t k = 0;
  for (auto it = object.begin(), last = object.end(); it != last; ++it) *it = std::move(values[order_[k++]]);
}

int32_t asInt(const Json::Value& value) {
  return guarded([&] { return static_cast<int32_t>(value.asInt()); });
}
uint32_t asUInt(const Json::Value& value) {
  return guarded([&] { return static_cast<uint32_t>(value.asUInt()); });
}
int64_t asInt64(const Json::Value& value) {
  return guarded([&] { return static_cast<int64_t>(value.asInt64()); });
}
uint64_t asUInt64(const Json::Value& value) {
  return guarded([&] { return static_cast<uint64_t>(value.asUInt64()); });
}
double asDouble(const Json::Value& value) {
  return guarded([&] { return value.asDouble(); });
}
bool asBool(const Json::Value& value) {
  return guarded([&] { return value.asBool(); });
}

std::string asString(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return std::string();
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value.getString(&begin, &end)) return std::string();
      return std::string(begin, end);
    }
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      throw std::runtime_error("Type is not convertible to string");
  }
}

bool parse(const char* text, size_t length, Json::Value& root, bool collectComments, std::string* errors) {
  root = Json::Value();
  if (!text) length = 0;
  const char* begin = text ? text : "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The classic reader: the parser of the releases the system was built with.
  Json::Reader reader;
  bool ok = guarded([&] { return reader.parse(begin, begin + length, root, collectComments); });
  if (errors) *errors = reader.getFormattedErrorMessages();
#pragma GCC diagnostic pop
  return ok;
}

namespace {

constexpr int kMaxCountDepth = 8;

bool hasNullMember(const Json::Value& object) {
  for (auto it = object.begin(), last = object.end(); it != last; ++it)
    if (it->isNull()) return true;
  return false;
}

// Whether value, found under a name being read, has not been read yet: a
// new member (null), a shape's null member or a shape's object not yet read
// (it still holds a null member). Only for a shaped read.
bool unread(const Json::Value& value) { return value.isNull() || (value.isObject() && hasNullMember(value)); }

// One object of parseCounts at p into object; the byte after it, or nullptr.
// A shaped read (object copied from a shape) refuses a name twice and a
// shape's member left unread.
const char* readCounts(const char* p, const char* end, Json::Value& object, int depth, bool shaped) {
  if (depth > kMaxCountDepth || p == end || *p != '{') return nullptr;
  const bool fromShape = shaped && object.isObject();
  if (!fromShape) {
    Json::Value empty(Json::objectValue);
    object.swapPayload(empty);
  }
  // A shape's members, found among themselves by name rather than through
  // the object's map.
  struct SKnown {
    const char* name;
    size_t length;
    Json::Value* value;
  };
  std::array<SKnown, 16> known;
  size_t knownCount = 0;
  if (fromShape && object.size() <= known.size())
    for (auto it = object.begin(), last = object.end(); it != last; ++it) {
      const char* nameEnd = nullptr;
      const char* name = it.memberName(&nameEnd);
      if (name) known[knownCount++] = SKnown{name, static_cast<size_t>(nameEnd - name), &*it};
    }
  if (++p == end || *p != '}') {
    for (;;) {
      if (p == end || *p != '"') return nullptr;
      const char* name = ++p;
      while (p != end && *p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') ++p;
      if (p == end || *p != '"') return nullptr;
      const char* nameEnd = p++;
      if (p == end || *p++ != ':' || p == end) return nullptr;
      const size_t length = static_cast<size_t>(nameEnd - name);
      Json::Value* found = nullptr;
      for (size_t k = 0; k < knownCount && !found; ++k)
        if (known[k].length == length && std::memcmp(known[k].name, name, length) == 0) found = known[k].value;
      if (!found) found = shaped ? object.demand(name, nameEnd) : &object[std::string(name, nameEnd)];
      Json::Value& value = *found;
      if (shaped && !unread(value)) return nullptr;
      if (*p == '{') {
        p = readCounts(p, end, value, depth + 1, shaped);
        if (!p) return nullptr;
      } else {
        // Digits without a leading zero, at most maxInt: read as a signed integer.
        const char* digits = p;
        int64_t number = 0;
        while (p != end && *p >= '0' && *p <= '9' && p - digits < 10) number = number * 10 + (*p++ - '0');
        if (p == digits || (*digits == '0' && p - digits > 1) || (p != end && *p >= '0' && *p <= '9') ||
            number > Json::Value::maxInt)
          return nullptr;
        Json::Value read(static_cast<Json::Int>(number));
        value.swapPayload(read);
      }
      if (p == end) return nullptr;
      if (*p == '}') break;
      if (*p++ != ',') return nullptr;
    }
  }
  if (fromShape && hasNullMember(object)) return nullptr;
  return p + 1;
}

}  // namespace

bool parseCounts(const char* text, size_t length, Json::Value& root) {
  if (!text) return false;
  return readCounts(text, text + length, root, 0, false) == text + length;
}

bool parseCounts(const char* text, size_t length, Json::Value& root, const Json::Value& shape) {
  if (!text || !shape.isObject() || !unread(shape)) return false;
  Json::Value copy(shape);
  root.swapPayload(copy);
  return readCounts(text, text + length, root, 0, true) == text + length;
}

std::string formatReal(double value) {
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) return value < 0 ? "-1e+9999" : "1e+9999";

  // "%#.16g": 16 significant digits; the exponent of the rounded value picks
  // the fixed or the scientific form, and the point is always written.
  constexpr int kDigits = 16;
  char buffer[400];
  std::to_chars_result sci =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, kDigits - 1);
  const char* mark = static_cast<const char*>(std::memchr(buffer, 'e', static_cast<size_t>(sci.ptr - buffer)));
  int exponent = 0;
  if (mark) {
    const char* digits = mark + 1;
    if (digits < sci.ptr && *digits == '+') ++digits;  // from_chars takes '-' only
    std::from_chars(digits, sci.ptr, exponent);
  }
  if (exponent < -4 || exponent >= kDigits) return std::string(buffer, sci.ptr);

  std::to_chars_result fixed =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, kDigits - 1 - exponent);
  std::string text(buffer, fixed.ptr);
  if (text.find('.') == std::string::npos) text += '.';
  // Trailing zeros go; one digit stays after the point.
  while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  if (text.back() == '.') text += '0';
  return text;
}

namespace {

// The bytes of v below 0x20, '"' or '\\' marked by their high bit, the first
// one in text order exactly (a borrow only runs on past a byte that matched,
// so later marks may be false).
uint64_t escapeMarks(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return ((v - 0x20 * kOnes) & ~v & kHigh) | zeroByte(v ^ ('"' * kOnes)) | zeroByte(v ^ ('\\' * kOnes));
}

// The place in its 8 bytes of the first byte escapeMarks marked.
size_t firstMarked(uint64_t marks) {
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return static_cast<size_t>(bit) / 8;
}

// Writes the escape of c at out (at most 6 bytes); the byte after it.
char* writeEscape(char* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  *out++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *out++ = static_cast<char>(c);
      break;
    case '\b':
      *out++ = 'b';
      break;
    case '\f':
      *out++ = 'f';
      break;
    case '\n':
      *out++ = 'n';
      break;
    case '\r':
      *out++ = 'r';
      break;
    case '\t':
      *out++ = 't';
      break;
    default:
      std::memcpy(out, "u00", 3);
      out += 3;
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0x0F];
  }
  return out;
}

constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// The first byte of text from i on that needs an escape, or length. Eight
// bytes are looked at a time; the last few as the text's last eight, whose
// bytes before them are plain (they cause no false mark), or, in a text of
// fewer than eight, one by one.
inline size_t nextEscape(const char* text, size_t i, size_t length) {
  if (length - i < 8) {
    while (i < length && !kNeedsEscape[static_cast<unsigned char>(text[i])]) ++i;
    return i;
  }
  uint64_t v;
  for (; length - i > 8; i += 8) {
    std::memcpy(&v, text + i, 8);
    if (const uint64_t marks = escapeMarks(v)) return i + firstMarked(marks);
  }
  std::memcpy(&v, text + length - 8, 8);
  const uint64_t marks = escapeMarks(v);
  return marks ? length - 8 + firstMarked(marks) : length;
}

template <class Integer>
char* writeInteger(char* out, Integer number) {
  return std::to_chars(out, out + 24, number).ptr;  // 20 digits and a sign at most
}

}  // namespace

namespace detail {

void OutputBuffer::start(size_t expected) {
  text_.resize(std::max<size_t>(expected, 64));
  end_ = text_.data();
  limit_ = end_ + text_.size();
}

// At least doubled, so that a text written in pieces is copied a bounded
// number of times per byte.
char* OutputBuffer::grow(size_t count) {
  const size_t used = static_cast<size_t>(end_ - text_.data());
  text_.resize(std::max(text_.size() * 2, used + count));
  end_ = text_.data() + used;
  limit_ = text_.data() + text_.size();
  return end_;
}

void OutputBuffer::put(const char* text, size_t length) {
  char* out = room(length);
  if (length) std::memcpy(out, text, length);
  end_ = out + length;
}

// Room is made for the plain text and its quotes at once; each escape makes
// room again for itself and the rest.
void OutputBuffer::putQuoted(const char* text, size_t length) {
  char* out = room(length + 2);
  *out++ = '"';
  size_t run = 0;  // the start of the bytes that need no escape
  for (size_t i = nextEscape(text, 0, length); i < length; i = nextEscape(text, run, length)) {
    if (i > run) std::memcpy(out, text + run, i - run);
    end_ = out + (i - run);
    out = writeEscape(room(6 + (length - i - 1) + 1), static_cast<unsigned char>(text[i]));
    run = i + 1;
  }
  if (length > run) std::memcpy(out, text + run, length - run);
  out += length - run;
  *out++ = '"';
  end_ = out;
}

std::string OutputBuffer::finish() {
  text_.resize(static_cast<size_t>(end_ - text_.data()));
  end_ = limit_ = nullptr;
  return std::move(text_);
}

}  // namespace detail

std::string quoteString(const char* text, size_t length) {
  detail::OutputBuffer out;
  out.start(length + 2);
  out.putQuoted(text, length);
  return out.finish();
}

// ---- FastWriter -------------------------------------------------------------

namespace {

// A text of fewer than eight bytes (most names and many values) copied here
// byte by byte as it is checked; one with an escape, or longer, written by
// putQuoted over what was copied.
void putString(detail::OutputBuffer& out, const char* text, size_t length) {
  if (length < 8) {
    char* at = out.room(length + 2);
    *at = '"';
    size_t i = 0;
    for (; i < length && !kNeedsEscape[static_cast<unsigned char>(text[i])]; ++i) at[i + 1] = text[i];
    if (i == length) {
      at[length + 1] = '"';
      out.advance(at + length + 2);
      return;
    }
  }
  out.putQuoted(text, length);
}

}  // namespace

std::string FastWriter::write(const Json::Value& root) {
  out_.start(expected_);
  writeValue(root);
  out_.put('\n');
  return out_.finish();
}

// Straight into the document: no text per value, and arrays walked by
// their iterators (a missing index, never made by append, is written null
// as the indexed walk wrote it).
void FastWriter::writeValue(const Json::Value& value) {
  switch (value.type()) {
    case Json::arrayValue: {
      out_.put('[');
      Json::Value::ArrayIndex next = 0;
      for (auto it = value.begin(), last = value.end(); it != last; ++it) {
        for (const Json::Value::ArrayIndex index = it.index(); next < index; ++next)
          next > 0 ? out_.put(",null", 5) : out_.put("null", 4);
        if (next > 0) out_.put(',');
        writeValue(*it);
        ++next;
      }
      out_.put(']');
      break;
    }
    case Json::objectValue: {
      out_.put('{');
      bool first = true;
      for (auto it = value.begin(), last = value.end(); it != last; ++it) {
        if (!first) out_.put(',');
        first = false;
        char const* end = nullptr;
        char const* begin = it.memberName(&end);
        if (begin)
          putString(out_, begin, static_cast<size_t>(end - begin));
        else
          out_.put("\"\"", 2);
        out_.put(':');
        writeValue(*it);
      }
      out_.put('}');
      break;
    }
    case Json::intValue:
      out_.advance(writeInteger(out_.room(24), value.asLargestInt()));
      break;
    case Json::uintValue:
      out_.advance(writeInteger(out_.room(24), value.asLargestUInt()));
      break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end))
        putString(out_, begin, static_cast<size_t>(end - begin));
      else
        out_.put("\"\"", 2);
      break;
    }
    default: {
      const std::string text = scalarText(value);
      out_.put(text.data(), text.size());
      break;
    }
  }
}

// ---- StyledWriter -----------------------------------------------------------
//
// Objects put one member per line; an array stays on one line, "[ a, b ]",
// when it has fewer than 25 elements, none of them a non-empty container, and
// the line stays below the right margin.

std::string StyledWriter::write(const Json::Value& root) {
  document_.clear();
  indentString_.clear();
  childValues_.clear();
  addChildValues_ = false;
  writeValue(root);
  document_ += '\n';
  return std::move(document_);
}

void StyledWriter::writeValue(const Json::Value& value) {
  if (value.isArray()) {
    writeArrayValue(value);
    return;
  }
  if (!value.isObject()) {
    pushValue(scalarText(value));
    return;
  }
  if (value.empty()) {
    pushValue("{}");
    return;
  }
  writeWithIndent("{");
  indentString_.append(kIndentSize, ' ');
  for (auto it = value.begin(); it != value.end();) {
    writeWithIndent(quotedName(it));
    document_ += " : ";
    writeValue(*it);
    if (++it != value.end()) document_ += ',';
  }
  indentString_.resize(indentString_.size() - kIndentSize);
  writeWithIndent("}");
}

void StyledWriter::writeArrayValue(const Json::Value& value) {
  const Json::Value::ArrayIndex size = value.size();
  if (size == 0) {
    pushValue("[]");
    return;
  }
  if (!isMultilineArray(value)) {
    document_ += "[ ";
    for (Json::Value::ArrayIndex i = 0; i < size; ++i) {
      if (i > 0) document_ += ", ";
      document_ += childValues_[i];
    }
    document_ += " ]";
    return;
  }
  writeWithIndent("[");
  indentString_.append(kIndentSize, ' ');
  // Elements already rendered while measuring are reused.
  const bool rendered = !childValues_.empty();
  std::vector<std::string> elements;
  if (rendered) elements.swap(childValues_);
  for (Json::Value::ArrayIndex i = 0; i < size; ++i) {
    if (rendered) {
      writeWithIndent(elements[i]);
    } else {
      writeIndent();
      writeValue(value[i]);
    }
    if (i + 1 < size) document_ += ',';
  }
  indentString_.resize(indentString_.size() - kIndentSize);
  writeWithIndent("]");
}

bool StyledWriter::isMultilineArray(const Json::Value& value) {
  const Json::Value::ArrayIndex size = value.size();
  childValues_.clear();
  bool multiline = static_cast<size_t>(size) * 3 >= kRightMargin;
  for (Json::Value::ArrayIndex i = 0; i < size && !multiline; ++i) {
    const Json::Value& child = value[i];
    multiline = (child.isArray() || child.isObject()) && !child.empty();
  }
  if (multiline) return true;
  // Only scalars and empty containers: render them to measure the line.
  childValues_.reserve(size);
  addChildValues_ = true;
  size_t lineLength = 4 + (static_cast<size_t>(size) - 1) * 2;  // "[ ", ", " between, " ]"
  for (Json::Value::ArrayIndex i = 0; i < size; ++i) {
    writeValue(value[i]);
    lineLength += childValues_[i].size();
  }
  addChildValues_ = false;
  return lineLength >= kRightMargin;
}

void StyledWriter::pushValue(const std::string& value) {
  if (addChildValues_) {
    childValues_.push_back(value);
  } else {
    document_ += value;
  }
}

// A new line at the current indentation, unless the text already ends in
// a blank (after "name : " or an indentation).
void StyledWriter::writeIndent() {
  if (!document_.empty()) {
    const char last = document_.back();
    if (last == ' ') return;
    if (last != '\n') document_ += '\n';
  }
  document_ += indentString_;
}

void StyledWriter::writeWithIndent(const std::string& value) {
  writeIndent();
  document_ += value;
}

}  // namespace jsoncompat
