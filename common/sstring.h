// The system's byte string, used for every narrow or UTF-8 text.
//
// A string is either unset (no buffer: c_str() is null, length 0, capacity 0)
// or set: a zero-terminated buffer, possibly empty, that may hold further zero
// bytes only where a length-taking operation copied them. Assignments and
// appends keep content of up to 23 bytes in a 24-byte buffer inside the
// object; longer content lives in a heap block from the host's allocation
// service (the concatenation and the lower-casing keep only up to 22 bytes
// inline; resize() keeps n < 24).
//
// No operation throws. Failures are stored in the last-error field and the
// string keeps its previous content:
//   -2    a heap block could not be allocated
//   -50   invalid input (a raw assignment of size 0, invalid UTF-8 for the
//         lower-casing operations)
//   -51   left by a lower-casing retry
//   -250  an index out of range
//   other negative codes come from the lower-casing library.
//
// Capacity is the number of bytes in use for the content and its terminator:
// length + 1 after ordinary operations, other values after resize() and the
// lower-casing operations. Index access is bounded by it. Blocks made by
// constructors and assignments are exactly that size; append() keeps a
// growth reserve beyond it (not visible through capacity()) so that building
// a long text by appends costs linear time.
//
// Not thread-safe: one string, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/blackbox_object.h"

namespace ascommon {

class usstring;

class sstring : public CBlackBoxObject {
 public:
  static constexpr size_t kSmallSize = 24;  // the inline buffer, terminator included
  static constexpr char kDummy = 'Y';       // what an out-of-range index yields

  // Defined here so that the many slots arrays make and drop inline them.
  sstring() noexcept = default;
  // Null gives an unset string, "" a set, empty one.
  sstring(const char* text);  // NOLINT(google-explicit-constructor): used like a literal
  // Copies length bytes and a terminator, then measures the length up to the
  // first zero byte (an embedded zero shortens the string). Null: unset.
  sstring(const char* buffer, size_t length);
  sstring(const sstring& other);
  // The concatenation a + b (unset operands count as empty; a total of 0
  // gives an unset string).
  sstring(const sstring& a, const sstring& b);
  // The source is left unset.
  sstring(sstring&& other) noexcept;
  ~sstring() override { freeBlock(); }

  sstring& operator=(const sstring& other);
  sstring& operator=(sstring&& other) noexcept;
  sstring& operator=(const char* text);

  // Copies exactly length bytes (zeros included) and a terminator; null makes
  // the string unset. Answers the last error (0 or -2).
  int32_t assign(const char* buffer, size_t length);

  // Frees a heap block and makes the string unset.
  void clear() noexcept;

  // Replaces the content by a new zeroed buffer of n bytes. A non-zero fill
  // writes n fill bytes and a terminator (length n, capacity n + 1); fill 0
  // leaves a zeroed area of n bytes for the caller to write into (length 0,
  // capacity n), to be finished with setLength(). Answers 0 or -2.
  int32_t resize(size_t n, char fill);

  // Ends the content at n (n below capacity): writes the terminator there and
  // makes the capacity n + 1. Answers 0, or -250 (stored) when n is too large.
  int32_t setLength(size_t n);

  // Appends length bytes. Null or 0 does nothing; an unset string becomes a
  // copy. Always answers 0; an allocation failure is stored (-2) and the
  // string is left as it was.
  int32_t append(const char* buffer, size_t length);
  int32_t append(const sstring& other);

  // Index access, the terminator position included: for an index not above
  // capacity - 1 on a set string, that byte; otherwise the error becomes
  // -250 and the result is a byte that reads 'Y' (writes to it are harmless).
  char& operator[](size_t index) {
    if (m_data != nullptr && index < m_capacity) return m_data[index];
    m_lastError = -250;
    m_dummy = kDummy;
    return m_dummy;
  }
  const char& operator[](size_t index) const {
    if (m_data != nullptr && index < m_capacity) return m_data[index];
    m_lastError = -250;
    return kDummyByte;
  }

  // Searches answer false for a null needle or an unset string; positions
  // are byte offsets. find/find_nocase search up to the terminators (an empty
  // needle is found at 0); find_nocase ignores ASCII letter case only.
  bool find(const char* needle, size_t& position) const;
  bool find_nocase(const char* needle, size_t& position) const;
  // First / last occurrence of a byte within the length.
  bool find_char(char byte, size_t& position) const;
  bool rfind_char(char byte, size_t& position) const;

  // -3 when this string is unset, -2 when the other is unset (or null);
  // otherwise -1, 0 or 1 comparing unsigned bytes up to the terminators, or,
  // with ignoreCase, an ASCII case-insensitive comparison (negative, 0 or
  // positive).
  int compare(const sstring& other, bool ignoreCase = false) const;
  int compare(const char* other, bool ignoreCase = false) const;

  // Equal lengths and equal bytes over the length (embedded zeros included);
  // two unset strings are equal, an unset string never equals a set one.
  bool operator==(const sstring& other) const;
  bool isEqual(const sstring& other) const { return *this == other; }
  // A comparison up to this string's terminator, not over the length: two
  // strings that differ only after an embedded zero are neither == nor !=.
  bool operator!=(const sstring& other) const;
  // Unsigned byte order up to the terminators. NOT a strict weak order: an
  // unset string is "less" than a set one and a set one "less" than an unset
  // one. Never use it as the order of a sorted container (std::map, std::set,
  // std::sort); use sstringLess instead.
  bool operator<(const sstring& other) const;
  // False when either string is unset.
  bool operator>(const sstring& other) const;

  // 0 for an unset or empty string; otherwise h = 5381, then h = h * 33 XOR b
  // for each byte b of the length taken as a sign-extended signed char,
  // modulo 2^32. The default key hash of the maps.
  uint32_t hash() const;

  // Lower-cases the UTF-8 content in place (full Unicode simple mappings).
  // With validate set, content that is not well-structured UTF-8 is left as
  // it is and -50 is stored. Answers the last error. UTF8_regex_tolower does
  // the same for a regular-expression pattern (escapes kept, characters with
  // several lower-case forms written as alternations). A result of 23 bytes
  // or more takes the block it was written into and the capacity is that
  // block's size (its bytes past the content are zero); a shorter result is
  // copied into the inline buffer with capacity length + 1.
  int32_t UTF8_tolower(bool validate);
  int32_t UTF8_regex_tolower(bool validate);

  // UTF-16 form of the content through the C library's multi-byte conversion
  // in the current locale; unset when this string is unset or the conversion
  // fails. Needs "common/usstring.h".
  usstring to_usstring() const;

  // The content (null when unset). The buffer holds capacity() bytes.
  const char* c_str() const noexcept { return m_data; }
  char* data() noexcept { return m_data; }
  size_t length() const noexcept { return m_length; }
  size_t capacity() const noexcept { return m_capacity; }
  bool isNull() const noexcept { return m_data == nullptr; }
  bool empty() const noexcept { return m_length == 0; }  // unset or empty
  int32_t getLastError() const noexcept { return m_lastError; }
  void setLastError(int32_t error) noexcept { m_lastError = error; }

 private:
  static const char kDummyByte;

  bool isSmall() const noexcept { return m_data == m_small; }
  void freeBlock() noexcept {
    if (m_data != nullptr && !isSmall()) hostFree(m_data);
  }
  // Replaces the buffer by one of size bytes holding size - 1 bytes of source
  // (when not null) and a terminator at size - 1; the caller sets the length.
  // size 0 stores -50; a failed allocation stores -2; both change nothing.
  int32_t assignRaw(const char* source, size_t size);
  void takeFrom(sstring& other) noexcept;
  int32_t lowerWith(bool validate, bool regex);

  char m_dummy = kDummy;
  char* m_data = nullptr;
  char m_small[kSmallSize] = {};
  uint64_t m_length = 0;
  uint64_t m_capacity = 0;
  mutable int32_t m_lastError = 0;
  // Bytes in the heap block (0 when the content is inline or unset): at
  // least m_capacity, more after appends that kept a growth reserve.
  uint64_t m_blockSize = 0;
};

// The concatenation of a and b (see the two-string constructor).
inline sstring operator+(const sstring& a, const sstring& b) { return sstring(a, b); }

// A strict weak order of strings for sorted containers: unset strings first,
// then unsigned byte order over the length (embedded zeros included), a
// prefix before its extensions.
struct sstringLess {
  bool operator()(const sstring& a, const sstring& b) const noexcept;
};

}  // namespace ascommon
