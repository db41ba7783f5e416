// Readers and writers of UTF-8 and UTF-32 text over caller buffers, shared by
// the text entries. A reader yields one character at a time, or one
// ill-formed piece (a maximal ill-formed UTF-8 subsequence, or a UTF-32 unit
// that is no scalar value) that writers copy back unchanged. Writers never
// write past their capacity: a put that does not fit writes nothing.
#pragma once

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace glyphkit {

struct Piece {
  int32_t cp;       // the code point, or negative for an ill-formed piece
  const void* raw;  // the piece as read
  size_t rawUnits;  // its length in the reader's units
};

class Utf8Reader {
 public:
  using Unit = uint8_t;
  Utf8Reader(const char* text, size_t bytes) : s_(reinterpret_cast<const uint8_t*>(text)), n_(bytes) {}

  bool next(Piece& piece) {
    if (i_ >= n_) return false;
    const size_t start = i_;
    UChar32 c;
    U8_NEXT(s_, i_, n_, c);
    piece.cp = c;
    piece.raw = s_ + start;
    piece.rawUnits = i_ - start;
    return true;
  }
  size_t position() const { return i_; }
  // Reads past the ASCII bytes ahead that keep[] marks, at most limit of
  // them; where they begin goes to start. Their count.
  size_t takeAscii(const bool (&keep)[0x80], size_t limit, const void** start) {
    const size_t from = i_;
    const size_t end = limit < n_ - i_ ? i_ + limit : n_;
    while (i_ < end && s_[i_] < 0x80 && keep[s_[i_]]) ++i_;
    *start = s_ + from;
    return i_ - from;
  }
  // Whether the text still to be read begins with the ASCII literal.
  bool aheadIs(const char* literal) const {
    const size_t n = std::strlen(literal);
    return n <= n_ - i_ && std::memcmp(s_ + i_, literal, n) == 0;
  }
  // Reads past the ASCII bytes ahead; where they begin goes to start. Their
  // count.
  size_t takeAscii(const void** start) {
    const size_t from = i_;
    while (i_ < n_ && s_[i_] < 0x80) ++i_;
    *start = s_ + from;
    return i_ - from;
  }

 private:
  const uint8_t* s_;
  size_t n_;
  size_t i_ = 0;
};

class Utf32Reader {
 public:
  using Unit = uint32_t;
  Utf32Reader(const uint32_t* text, size_t bytes) : s_(text), n_(bytes / 4) {}

  bool next(Piece& piece) {
    if (i_ >= n_) return false;
    const uint32_t v = s_[i_];
    piece.cp = (v <= 0x10FFFF && !U_IS_SURROGATE(v)) ? static_cast<int32_t>(v) : -1;
    piece.raw = s_ + i_;
    piece.rawUnits = 1;
    ++i_;
    return true;
  }
  size_t position() const { return i_; }
  bool aheadIs(const char* literal) const {
    const size_t n = std::strlen(literal);
    if (n > n_ - i_) return false;
    for (size_t k = 0; k < n; ++k)
      if (s_[i_ + k] != static_cast<unsigned char>(literal[k])) return false;
    return true;
  }

 private:
  const uint32_t* s_;
  size_t n_;
  size_t i_ = 0;
};

class Utf8Writer {
 public:
  Utf8Writer(char* out, size_t capacity)
      : out_(reinterpret_cast<uint8_t*>(out)), cap_(out ? capacity : 0) {}

  static size_t sizeOf(UChar32 cp) { return static_cast<size_t>(U8_LENGTH(cp)); }

  bool put(UChar32 cp) {
    const size_t need = sizeOf(cp);
    if (need > cap_ - len_) return false;
    size_t i = len_;
    U8_APPEND_UNSAFE(out_, i, cp);
    len_ = i;
    return true;
  }
  bool putRaw(const Piece& piece) {
    if (piece.rawUnits > cap_ - len_) return false;
    std::memcpy(out_ + len_, piece.raw, piece.rawUnits);
    len_ += piece.rawUnits;
    return true;
  }
  bool putAscii(char c) { return put(static_cast<unsigned char>(c)); }
  // Bytes left before the capacity.
  size_t room() const { return cap_ - len_; }
  // Copies n bytes that fit (n <= room()).
  void putBytes(const void* bytes, size_t n) {
    if (n == 0) return;  // out_ may be null
    std::memcpy(out_ + len_, bytes, n);
    len_ += n;
  }
  size_t bytes() const { return len_; }
  // A zero byte after the text when room is left; not counted.
  void terminate() {
    if (len_ < cap_) out_[len_] = 0;
  }

 private:
  uint8_t* out_;
  size_t cap_;
  size_t len_ = 0;
};

class Utf32Writer {
 public:
  Utf32Writer(uint32_t* out, size_t capacityBytes) : out_(out), cap_(out ? capacityBytes / 4 : 0) {}

  static size_t sizeOf(UChar32) { return 4; }

  bool put(UChar32 cp) {
    if (len_ >= cap_) return false;
    out_[len_++] = static_cast<uint32_t>(cp);
    return true;
  }
  bool putRaw(const Piece& piece) {
    if (len_ >= cap_) return false;
    out_[len_++] = *static_cast<const uint32_t*>(piece.raw);
    return true;
  }
  bool putAscii(char c) { return put(static_cast<unsigned char>(c)); }
  size_t bytes() const { return len_ * 4; }
  void terminate() {}

 private:
  uint32_t* out_;
  size_t cap_;
  size_t len_ = 0;
};

}  // namespace glyphkit
