// JsonCpp as the system uses it: the behaviour of the library's older
// releases on which the system relies, over the installed 1.9 release.
//
// - Containers: null counts as an object and as an array (isObject, isArray).
// - Conversions and member access throw std::runtime_error where the value
//   cannot serve (the installed library throws Json::LogicError, which is
//   not a std::runtime_error); asString gives "" for null, "true"/"false" for
//   booleans and refuses numbers.
// - Writers with fixed bytes: FastWriter (compact, one line feed at the end)
//   and StyledWriter (three blanks per level, a line feed at the end), members
//   in ascending byte order of their names, integers in plain decimal, real
//   numbers as "%#.16g" with trailing zeros trimmed (formatReal), whatever the
//   process locale. Comments attached to values are not written.
// - Reading: parse() through Json::Reader, comments collected on request;
//   nesting is capped by the reader (too deep throws std::runtime_error).
//   Numbers are read with '.' as the decimal point: the reader reads them
//   through C++ streams in the global C++ locale, which the C library's
//   setlocale does not touch (a process that installs another global C++
//   locale must keep its decimal point '.').
//
// The JSON library keeps the process allocator: its values and the texts
// these functions answer are not host-allocated.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace jsoncompat {

// Runs f and turns the JSON library's own exceptions into std::runtime_error
// with the same text.
template <class F>
decltype(auto) guarded(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const Json::Exception& e) {
    throw std::runtime_error(e.what());
  }
}

// True for null and for an object / an array.
inline bool isObject(const Json::Value& value) { return value.isNull() || value.isObject(); }
inline bool isArray(const Json::Value& value) { return value.isNull() || value.isArray(); }

// The member of an object (a null value when absent or when value is null);
// std::runtime_error for any other kind of value.
const Json::Value& member(const Json::Value& value, const char* name);
// Whether an object has the member (false for null); std::runtime_error for
// any other kind of value.
bool isMember(const Json::Value& value, const char* name);

// A member name written as a string literal, for building objects:
// object["name"_key] finds or adds the member as object["name"] does, but a
// new member keeps a pointer to the literal instead of two copies of its
// text. Literals only: the text must outlive every value holding the name.
namespace literals {
inline Json::StaticString operator""_key(const char* name, size_t) { return Json::StaticString(name); }
}  // namespace literals

// Members always set together, inserted at once: an object without members
// takes a copy of an object of these members, all null (copied node by node,
// without a search or a rebalancing per member), and each value is moved
// into its member, found in name order. The members and their values are
// those operator[] would give. Names are literals and distinct.
class MemberSet {
 public:
  // std::invalid_argument for a name given twice.
  MemberSet(std::initializer_list<const char*> names);
  // Moves values[i] into object[names[i]]; object null or an object (one
  // with members gets them one by one, as through operator[]).
  // std::invalid_argument unless there is one value per name.
  void set(Json::Value& object, std::span<Json::Value> values) const;

 private:
  std::vector<const char*> names_;
  Json::Value shape_;
  std::vector<size_t> order_;  // the places in names_ in the members' order
};

// Conversions; std::runtime_error when the value cannot be converted (a
// number out of range, a string, an array or an object for the numbers).
int32_t asInt(const Json::Value& value);
uint32_t asUInt(const Json::Value& value);
int64_t asInt64(const Json::Value& value);
uint64_t asUInt64(const Json::Value& value);
double asDouble(const Json::Value& value);
bool asBool(const Json::Value& value);
std::string asString(const Json::Value& value);

// Parses length bytes of text into root (replaced; on a failure it holds what
// the reader left). Answers the reader's success; errors, when not null,
// receives its messages. std::runtime_error when the reader throws.
bool parse(const char* text, size_t length, Json::Value& root, bool collectComments,
           std::string* errors = nullptr);
inline bool parse(const std::string& text, Json::Value& root, bool collectComments) {
  return parse(text.data(), text.size(), root, collectComments);
}

// A quick reader for one narrow shape: an object, without blanks, whose
// members are integers from 0 to 2^31 - 1 in plain decimal or objects of the
// same shape (a few levels), names of printable ASCII without '"' and '\\'.
// Gives root exactly as parse() reads such a text; false for any other text
// (root then holds a part), which parse() must read instead.
bool parseCounts(const char* text, size_t length, Json::Value& root);
// parseCounts onto a copy of shape, an object of the members every text
// holds: null for a number, and objects of the same kind, each object with a
// null member. Copying saves inserting these one by one (give them _key
// names, shared by the copy). A text without one of them, or with a name
// twice in one object, is refused and left to parse().
bool parseCounts(const char* text, size_t length, Json::Value& root, const Json::Value& shape);

// A real number as the writers write it: "%#.16g" in the C locale with the
// zeros after the last significant fraction digit removed, one digit kept
// after the point ("2.0", "0.1", "1.000000000000000e+20" as printed). A
// value of 16 integral digits, which "%#.16g" ends with a bare point, gets a
// "0" after it; NaN is written null and the infinities +-1e+9999, so the
// text stays JSON.
std::string formatReal(double value);

// A JSON string literal of length bytes: '"' and '\' escaped with a
// backslash, \b \f \n \r \t by name, other bytes below 0x20 as \u00XX
// (upper-case hex); every other byte, UTF-8 included, as it is.
std::string quoteString(const char* text, size_t length);

namespace detail {

// A text written without a capacity check per byte: room(count) makes count
// bytes writable at its answer once, advance() takes the bytes written. The
// string's bytes past the text are scratch until finish().
class OutputBuffer {
 public:
  void start(size_t expected);
  char* room(size_t count) { return static_cast<size_t>(limit_ - end_) >= count ? end_ : grow(count); }
  void advance(char* end) { end_ = end; }
  void put(char c) { *room(1) = c; ++end_; }
  void put(const char* text, size_t length);
  // text in double quotes, escaped as quoteString() escapes it.
  void putQuoted(const char* text, size_t length);
  std::string finish();

 private:
  char* grow(size_t count);
  std::string text_;
  char* end_ = nullptr;
  char* limit_ = nullptr;
};

}  // namespace detail

class FastWriter {
 public:
  // expected: the size the document likely has (0: unknown), its buffer's
  // first size, so that a document of that size never grows it.
  explicit FastWriter(size_t expected = 0) : expected_(expected) {}
  std::string write(const Json::Value& root);

 private:
  void writeValue(const Json::Value& value);
  size_t expected_;
  detail::OutputBuffer out_;
};

class StyledWriter {
 public:
  std::string write(const Json::Value& root);

 private:
  void writeValue(const Json::Value& value);
  void writeArrayValue(const Json::Value& value);
  bool isMultilineArray(const Json::Value& value);
  void pushValue(const std::string& value);
  void writeIndent();
  void writeWithIndent(const std::string& value);

  static constexpr size_t kRightMargin = 74;
  static constexpr size_t kIndentSize = 3;

  std::string document_;
  std::string indentString_;
  // The rendered elements of the array being measured for one line.
  std::vector<std::string> childValues_;
  bool addChildValues_ = false;
};

}  // namespace jsoncompat
