#include "common/sstring.h"

#include <cstring>
#include <cuchar>
#include <cwchar>

#include "common/as_services.h"
#include "common/string_common.h"
#include "common/string_utils.h"
#include "common/unicode_lower.h"
#include "common/usstring.h"

namespace ascommon {

namespace {

// -1, 0 or 1 over unsigned bytes up to the terminators.
int compareBytes(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
    if (*x == 0) return 0;
  }
}

// ASCII case-insensitive comparison: the difference of the first folded
// bytes that differ, 0 when equal.
int compareBytesNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const int cx = (*x >= 'A' && *x <= 'Z') ? *x + ('a' - 'A') : *x;
    const int cy = (*y >= 'A' && *y <= 'Z') ? *y + ('a' - 'A') : *y;
    if (cx != cy || cx == 0) return cx - cy;
  }
}

int compareText(const char* a, const char* b, bool ignoreCase) {
  return ignoreCase ? compareBytesNoCase(a, b) : compareBytes(a, b);
}

// Size of the block that replaces a full one of `block` bytes when `need`
// bytes are wanted: half as large again, so that repeated appends copy each
// byte a bounded number of times.
size_t grownSize(size_t block, size_t need) {
  const size_t grown = block <= SIZE_MAX / 3 * 2 ? block + block / 2 : need;
  return grown > need ? grown : need;
}

}  // namespace

const char sstring::kDummyByte = sstring::kDummy;

sstring::sstring(const char* text) {
  if (text == nullptr) return;
  if (*text == 0) {
    // The many "" members and locals: the inline buffer is already zeroed.
    m_data = m_small;
    m_capacity = 1;
    return;
  }
  const size_t n = std::strlen(text);
  if (assignRaw(text, n + 1) == 0) m_length = n;
}

sstring::sstring(const char* buffer, size_t length) {
  if (buffer == nullptr) return;
  if (length == SIZE_MAX) {
    m_lastError = -2;
    return;
  }
  if (assignRaw(buffer, length + 1) == 0) m_length = strnlen(m_data, length);
}

sstring::sstring(const sstring& other) : CBlackBoxObject() {
  if (other.m_data == nullptr) return;
  // A string whose capacity does not cover its terminator (an empty resize)
  // is copied with it all the same.
  const size_t size = other.m_capacity > other.m_length ? other.m_capacity : other.m_length + 1;
  if (assignRaw(other.m_data, size) == 0) m_length = other.m_length;
}

sstring::sstring(const sstring& a, const sstring& b) {
  const size_t lengthA = a.m_data != nullptr ? a.m_length : 0;
  const size_t lengthB = b.m_data != nullptr ? b.m_length : 0;
  if (lengthA > SIZE_MAX - 2 - lengthB) {
    m_lastError = -2;
    return;
  }
  const size_t total = lengthA + lengthB;
  if (total == 0) return;
  if (resize(total + 1, 0) != 0) return;
  // Each copy stops early at a zero byte; the rest stays zero-filled.
  if (lengthA != 0) std::strncpy(m_data, a.m_data, lengthA);
  if (lengthB != 0) std::strncpy(m_data + lengthA, b.m_data, lengthB);
  m_length = total;
  m_capacity = total + 1;
}

sstring::sstring(sstring&& other) noexcept : CBlackBoxObject() { takeFrom(other); }

void sstring::takeFrom(sstring& other) noexcept {
  if (other.m_data == nullptr) {
    m_data = nullptr;
  } else if (other.isSmall()) {
    std::memcpy(m_small, other.m_small, kSmallSize);
    m_data = m_small;
  } else {
    m_data = other.m_data;
  }
  m_length = other.m_length;
  m_capacity = other.m_capacity;
  m_blockSize = other.m_blockSize;
  m_lastError = other.m_lastError;
  m_dummy = kDummy;
  other.m_data = nullptr;
  other.m_length = 0;
  other.m_capacity = 0;
  other.m_blockSize = 0;
}

int32_t sstring::assignRaw(const char* source, size_t size) {
  if (size == 0) {
    m_lastError = -50;
    return -50;
  }
  char* target = m_small;
  if (size > kSmallSize) {
    target = static_cast<char*>(hostAllocNoThrow(size));
    if (target == nullptr) {
      m_lastError = -2;
      return -2;
    }
  }
  // The source may lie in this string's own buffer: copy before freeing.
  if (source != nullptr) std::memmove(target, source, size - 1);
  target[size - 1] = 0;
  if (target != m_data) freeBlock();
  m_data = target;
  m_capacity = size;
  m_blockSize = target == m_small ? 0 : size;
  m_lastError = 0;
  return 0;
}

sstring& sstring::operator=(const sstring& other) {
  if (this == &other) return *this;
  if (other.m_data == nullptr) {
    clear();
    return *this;
  }
  const size_t size = other.m_capacity > other.m_length ? other.m_capacity : other.m_length + 1;
  if (assignRaw(other.m_data, size) == 0) m_length = other.m_length;
  return *this;
}

sstring& sstring::operator=(sstring&& other) noexcept {
  if (this == &other) return *this;
  freeBlock();
  takeFrom(other);
  return *this;
}

sstring& sstring::operator=(const char* text) {
  if (text == m_data) return *this;
  if (text == nullptr) {
    clear();
    return *this;
  }
  const size_t n = *text == 0 ? 0 : std::strlen(text);
  if (assignRaw(text, n + 1) == 0) m_length = n;
  return *this;
}

int32_t sstring::assign(const char* buffer, size_t length) {
  if (buffer == nullptr) {
    clear();
    return 0;
  }
  if (length == SIZE_MAX) {
    m_lastError = -2;
    return -2;
  }
  if (assignRaw(buffer, length + 1) == 0) m_length = length;
  return m_lastError;
}

void sstring::clear() noexcept {
  freeBlock();
  m_data = nullptr;
  m_length = 0;
  m_capacity = 0;
  m_blockSize = 0;
  m_lastError = 0;
  m_dummy = kDummy;
}

int32_t sstring::resize(size_t n, char fill) {
  if (fill != 0 && n == SIZE_MAX) {
    m_lastError = -2;
    return -2;
  }
  const size_t block = fill != 0 ? n + 1 : n;
  char* target = m_small;
  size_t zeroed = kSmallSize;
  if (n >= kSmallSize) {
    target = static_cast<char*>(hostAllocNoThrow(block));
    if (target == nullptr) {
      m_lastError = -2;
      return -2;
    }
    zeroed = block;
  }
  std::memset(target, 0, zeroed);
  if (fill != 0) std::memset(target, fill, n);
  if (target != m_data) freeBlock();
  m_data = target;
  // With a fill the terminator follows the n bytes and counts as in use.
  m_length = fill != 0 ? n : 0;
  m_capacity = fill != 0 ? n + 1 : n;
  m_blockSize = target == m_small ? 0 : block;
  m_lastError = 0;
  return 0;
}

int32_t sstring::setLength(size_t n) {
  if (m_data == nullptr || n >= m_capacity) {
    m_lastError = -250;
    return -250;
  }
  m_data[n] = 0;
  m_length = n;
  m_capacity = n + 1;
  m_lastError = 0;
  return 0;
}

int32_t sstring::append(const char* buffer, size_t length) {
  if (buffer == nullptr || length == 0) return 0;
  if (m_data == nullptr) {
    assign(buffer, length);
    return 0;
  }
  if (length > SIZE_MAX - 1 - m_length) {
    m_lastError = -2;
    return 0;
  }
  const size_t need = m_length + length + 1;
  const size_t available = isSmall() ? kSmallSize : m_blockSize;
  if (need <= available) {
    // memmove: the bytes may come from this string's own buffer.
    std::memmove(m_data + m_length, buffer, length);
    m_length += length;
    m_data[m_length] = 0;
    m_capacity = need;
    m_lastError = 0;
    return 0;
  }

  // Leaving the inline buffer takes an exact block; a heap block that is full
  // grows geometrically (exactly sized again if the larger one is refused).
  size_t block = isSmall() ? need : grownSize(m_blockSize, need);
  char* target = static_cast<char*>(hostAllocNoThrow(block));
  if (target == nullptr && block != need) {
    block = need;
    target = static_cast<char*>(hostAllocNoThrow(block));
  }
  if (target == nullptr) {
    m_lastError = -2;
    return 0;
  }
  std::memcpy(target, m_data, m_length);
  std::memcpy(target + m_length, buffer, length);  // before the old block is freed
  target[need - 1] = 0;
  freeBlock();
  m_data = target;
  m_length = need - 1;
  m_capacity = need;
  m_blockSize = block;
  m_lastError = 0;
  return 0;
}

int32_t sstring::append(const sstring& other) { return append(other.m_data, other.m_length); }

bool sstring::find(const char* needle, size_t& position) const {
  return stringcommon::findWith(m_data, needle, position,
                                [](const char* text, const char* part) { return std::strstr(text, part); });
}

bool sstring::find_nocase(const char* needle, size_t& position) const {
  return stringcommon::findWith(m_data, needle, position, strFindNoCase);
}

bool sstring::find_char(char byte, size_t& position) const {
  if (m_data == nullptr) return false;
  const void* found = std::memchr(m_data, byte, m_length);
  if (found == nullptr) return false;
  position = static_cast<size_t>(static_cast<const char*>(found) - m_data);
  return true;
}

bool sstring::rfind_char(char byte, size_t& position) const {
  return stringcommon::findLast(m_data, m_length, byte, position);
}

int sstring::compare(const sstring& other, bool ignoreCase) const {
  if (m_data == nullptr) return -3;
  if (other.m_data == nullptr) return -2;
  return compareText(m_data, other.m_data, ignoreCase);
}

int sstring::compare(const char* other, bool ignoreCase) const {
  if (m_data == nullptr) return -3;
  if (other == nullptr) return -2;
  return compareText(m_data, other, ignoreCase);
}

bool sstring::operator==(const sstring& other) const {
  if (this == &other) return true;
  if (m_length != other.m_length) return false;
  if (other.m_data == nullptr || m_data == nullptr) return other.m_data == m_data;
  return std::memcmp(m_data, other.m_data, m_length) == 0;
}

bool sstring::operator!=(const sstring& other) const {
  if (this == &other) return false;
  if (m_data == nullptr || other.m_data == nullptr) return m_data != other.m_data;
  return compareBytes(m_data, other.m_data) != 0;
}

bool sstring::operator<(const sstring& other) const {
  if (this == &other) return false;
  if (m_data == nullptr || other.m_data == nullptr) return m_data != other.m_data;
  return compareBytes(m_data, other.m_data) < 0;
}

bool sstring::operator>(const sstring& other) const {
  if (this == &other || m_data == nullptr || other.m_data == nullptr) return false;
  return compareBytes(m_data, other.m_data) > 0;
}

uint32_t sstring::hash() const {
  if (m_data == nullptr || m_length == 0) return 0;
  uint32_t h = 5381;
  for (size_t i = 0; i < m_length; ++i)
    h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(m_data[i])));
  return h;
}

int32_t sstring::UTF8_tolower(bool validate) { return lowerWith(validate, false); }

int32_t sstring::UTF8_regex_tolower(bool validate) { return lowerWith(validate, true); }

int32_t sstring::lowerWith(bool validate, bool regex) {
  // ASCII text (most of it) is valid UTF-8, and each of its characters takes
  // one byte: the loop below is started at the capacity it would settle on
  // (4 free bytes for the last character), so it runs once.
  const bool ascii = m_data && isAsciiBuffer(m_data, m_length);
  if (validate && !ascii && !UNICODETOLOWER::isValidUTF8(m_data, m_length)) {
    if (regex)
      AS_TRACE(AS_TRACE_DIAG, "[sstring::UTF8_regex_tolower] invalid UTF-8 buffer\n");
    else
      AS_TRACE(AS_TRACE_DIAG, "[sstring::UTF8_tolower] invalid UTF-8 buffer\n");
    m_lastError = -50;
    return -50;
  }

  const UNICODETOLOWER& lower = UNICODETOLOWER::instance();
  size_t capacity = m_length;
  if (ascii && !regex && m_length > 0) {
    while (capacity - (m_length - 1) < 4 && capacity + 1 <= SIZE_MAX / 6) capacity = (capacity + 1) * 6 / 5;
  }
  m_lastError = 0;
  for (;;) {
    if (capacity > SIZE_MAX - 2) {
      m_lastError = -2;
      return -2;
    }
    const size_t block = capacity + 2;
    char* output = static_cast<char*>(hostAllocNoThrow(block));
    if (output == nullptr) {
      m_lastError = -2;
      return -2;
    }
    size_t written = 0;
    const int32_t result = regex ? lower.UTF8_regex_tolower(m_data, m_length, output, capacity, &written)
                                 : lower.UTF8_tolower(m_data, m_length, output, capacity, &written);
    if (result == UNICODETOLOWER::kErrOutputTooSmall) {
      hostFree(output);
      m_lastError = UNICODETOLOWER::kErrOutputTooSmall;
      if (capacity + 1 > SIZE_MAX / 6) {
        m_lastError = -2;
        return -2;
      }
      capacity = (capacity + 1) * 6 / 5;  // the integer part of (capacity + 1) * 1.2
      continue;
    }
    if (result != UNICODETOLOWER::kOK) {
      if (regex)
        AS_TRACE(AS_TRACE_DIAG, "[sstring::UTF8_regex_tolower] UNICODETOLOWER::UTF8_tolower failed ( iRet=%d )\n",
                 result);
      else
        AS_TRACE(AS_TRACE_DIAG, "[sstring::UTF8_tolower] UNICODETOLOWER::UTF8_tolower failed ( iRet=%d )\n", result);
      hostFree(output);
      m_lastError = result;
      return result;
    }

    if (written >= kSmallSize - 1) {
      // The new block becomes the buffer; its capacity is its real size, and
      // the bytes past the content are zeroed so that reads up to it are defined.
      std::memset(output + written, 0, block - written);
      freeBlock();
      m_data = output;
      m_capacity = block;
      m_blockSize = block;
    } else {
      // Short results go to the inline buffer, which holds written + 1 bytes
      // in use whatever capacity the retries reached.
      std::memcpy(m_small, output, written);
      m_small[written] = 0;
      hostFree(output);
      freeBlock();
      m_data = m_small;
      m_capacity = written + 1;
      m_blockSize = 0;
    }
    m_length = written;
    m_lastError = 0;
    return 0;
  }
}

usstring sstring::to_usstring() const {
  usstring result;
  if (m_data == nullptr) return result;

  // Characters from the C library (char32_t holds UTF-32), split into
  // surrogate pairs above U+FFFF. The conversion stops at a zero byte.
  const char* end = m_data + m_length;
  auto convert = [&](char16_t* out) -> size_t {  // units, or SIZE_MAX on failure
    std::mbstate_t state{};
    size_t units = 0;
    for (const char* p = m_data; p < end && *p != 0;) {
      char32_t c;
      const size_t r = std::mbrtoc32(&c, p, static_cast<size_t>(end - p), &state);
      if (r == 0) break;
      if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || c > 0x10FFFF) return SIZE_MAX;
      if (r != static_cast<size_t>(-3)) p += r;
      if (c >= 0x10000) {
        if (out != nullptr) {
          out[units] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          out[units + 1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        units += 2;
      } else {
        if (out != nullptr) out[units] = static_cast<char16_t>(c);
        units += 1;
      }
    }
    return units;
  };

  const size_t units = convert(nullptr);
  if (units == SIZE_MAX) return result;
  if (result.resize(units + 1, 0) != 0) return usstring();
  result.setLength(convert(result.data()));
  return result;
}

bool sstringLess::operator()(const sstring& a, const sstring& b) const noexcept {
  if (a.isNull() || b.isNull()) return a.isNull() && !b.isNull();
  const size_t n = a.length() < b.length() ? a.length() : b.length();
  const int c = n != 0 ? std::memcmp(a.c_str(), b.c_str(), n) : 0;
  if (c != 0) return c < 0;
  return a.length() < b.length();
}

}  // namespace ascommon
