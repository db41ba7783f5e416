#include "common/usstring.h"

#include <climits>
#include <cstring>
#include <cuchar>
#include <cwchar>

#include "common/as_exceptions.h"
#include "common/as_services.h"
#include "common/string_common.h"
#include "common/string_utils.h"

namespace ascommon {

namespace {

size_t wideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// -1, 0 or 1 over unsigned units up to the terminators.
int compareUnits(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

// Units of the block that replaces a full one when `need` units are wanted:
// half as large again, so that repeated appends cost linear time.
size_t grownUnits(size_t block, size_t need) {
  const size_t grown = block <= SIZE_MAX / 6 ? block + block / 2 : need;
  return grown > need ? grown : need;
}

char16_t* allocUnits(size_t units) {
  if (units > SIZE_MAX / sizeof(char16_t)) return nullptr;
  return static_cast<char16_t*>(hostAllocNoThrow(units * sizeof(char16_t)));
}

}  // namespace

usstring::usstring() noexcept = default;

usstring::usstring(const char16_t* text) {
  if (text == nullptr) return;
  const size_t n = wideLength(text);
  if (replaceBlock(n + 1, text, n) != 0) {
    m_lastError = -2;
    return;
  }
  m_length = n;
  m_capacity = n + 1;
}

usstring::usstring(const char16_t* units, size_t n) {
  if (units == nullptr) return;
  if (n == SIZE_MAX || replaceBlock(n + 1, units, n) != 0) {
    m_lastError = -2;
    return;
  }
  size_t length = 0;
  while (length < n && m_data[length] != 0) ++length;
  m_length = length;
  m_capacity = n + 1;
}

usstring::usstring(const usstring& other) : CBlackBoxObject(), m_ignoreCase(other.m_ignoreCase) {
  if (other.m_data == nullptr) return;
  const size_t size = other.m_capacity > other.m_length ? other.m_capacity : other.m_length + 1;
  if (replaceBlock(size, other.m_data, size - 1) != 0) {
    m_lastError = -2;
    return;
  }
  m_length = other.m_length;
  m_capacity = size;
}

usstring::usstring(const usstring& a, const usstring& b) {
  const size_t lengthA = a.m_data != nullptr ? a.m_length : 0;
  const size_t lengthB = b.m_data != nullptr ? b.m_length : 0;
  if (lengthA > SIZE_MAX - 2 - lengthB) {
    m_lastError = -2;
    return;
  }
  const size_t total = lengthA + lengthB;
  if (total == 0) return;
  if (replaceBlock(total + 1, a.m_data, lengthA) != 0) {
    m_lastError = -2;
    return;
  }
  if (lengthB != 0) std::memcpy(m_data + lengthA, b.m_data, lengthB * sizeof(char16_t));
  m_length = total;
  m_capacity = total + 1;
}

usstring::usstring(usstring&& other) noexcept
    : CBlackBoxObject(),
      m_data(other.m_data),
      m_length(other.m_length),
      m_capacity(other.m_capacity),
      m_ignoreCase(other.m_ignoreCase),
      m_lastError(other.m_lastError),
      m_blockUnits(other.m_blockUnits) {
  other.m_data = nullptr;
  other.unsetFields();
}

usstring::~usstring() { hostFree(m_data); }

void usstring::unsetFields() noexcept {
  m_length = 0;
  m_capacity = 0;
  m_blockUnits = 0;
  m_dummy = kDummy;
}

int32_t usstring::replaceBlock(size_t units, const char16_t* source, size_t count) {
  const size_t block = units != 0 ? units : 1;  // room for a terminator even when empty
  char16_t* target = allocUnits(block);
  if (target == nullptr) return -2;
  if (source != nullptr && count != 0) std::memcpy(target, source, count * sizeof(char16_t));
  std::memset(target + count, 0, (block - count) * sizeof(char16_t));
  hostFree(m_data);
  m_data = target;
  m_blockUnits = block;
  return 0;
}

usstring& usstring::operator=(const usstring& other) {
  if (this == &other) return *this;
  m_ignoreCase = other.m_ignoreCase;
  if (other.m_data == nullptr) {
    clear();
    return *this;
  }
  const size_t size = other.m_capacity > other.m_length ? other.m_capacity : other.m_length + 1;
  if (replaceBlock(size, other.m_data, size - 1) != 0) {
    m_lastError = -2;
    return *this;
  }
  m_length = other.m_length;
  m_capacity = size;
  m_lastError = 0;
  return *this;
}

usstring& usstring::operator=(usstring&& other) noexcept {
  if (this == &other) return *this;
  hostFree(m_data);
  m_data = other.m_data;
  m_length = other.m_length;
  m_capacity = other.m_capacity;
  m_ignoreCase = other.m_ignoreCase;
  m_lastError = other.m_lastError;
  m_blockUnits = other.m_blockUnits;
  other.m_data = nullptr;
  other.unsetFields();
  return *this;
}

int32_t usstring::assign(const char16_t* units, size_t n) {
  if (units == nullptr) {
    clear();
    return 0;
  }
  if (n == SIZE_MAX || replaceBlock(n + 1, units, n) != 0) {
    m_lastError = -2;
    return -2;
  }
  m_length = n;
  m_capacity = n + 1;
  m_lastError = 0;
  return 0;
}

void usstring::clear() noexcept {
  hostFree(m_data);
  m_data = nullptr;
  unsetFields();
  m_lastError = 0;
}

int32_t usstring::resize(size_t n, char16_t fill) {
  if ((fill != 0 && n == SIZE_MAX) || replaceBlock(fill != 0 ? n + 1 : n, nullptr, 0) != 0) {
    m_lastError = -2;
    return -2;
  }
  if (fill != 0)
    for (size_t i = 0; i < n; ++i) m_data[i] = fill;
  m_length = fill != 0 ? n : 0;
  m_capacity = fill != 0 ? n + 1 : n;
  m_lastError = 0;
  return 0;
}

int32_t usstring::setLength(size_t n) {
  if (m_data == nullptr || n >= m_capacity) {
    m_lastError = -50;
    return -50;
  }
  m_data[n] = 0;
  m_length = n;
  m_capacity = n + 1;
  m_lastError = 0;
  return 0;
}

int32_t usstring::append(const usstring& other) {
  if (other.m_data == nullptr) return 0;
  if (m_data == nullptr) return assign(other.m_data, other.m_length);
  return append(other.m_data, other.m_length);
}

int32_t usstring::append(const char16_t* units, size_t n) {
  if (units == nullptr) return 0;
  for (size_t i = 0; i < n; ++i)
    if (units[i] == 0) return -50;
  if (m_data == nullptr) return assign(units, n);
  if (n == 0) return 0;
  if (n > SIZE_MAX - 1 - m_length) return -2;

  const size_t need = m_length + n + 1;
  if (need <= m_blockUnits) {
    // memmove: the units may come from this string's own block.
    std::memmove(m_data + m_length, units, n * sizeof(char16_t));
  } else {
    size_t block = grownUnits(m_blockUnits, need);
    char16_t* target = allocUnits(block);
    if (target == nullptr && block != need) {
      block = need;
      target = allocUnits(block);
    }
    if (target == nullptr) return -2;
    std::memcpy(target, m_data, m_length * sizeof(char16_t));
    std::memcpy(target + m_length, units, n * sizeof(char16_t));  // before the old block is freed
    hostFree(m_data);
    m_data = target;
    m_blockUnits = block;
  }
  m_length = need - 1;
  m_data[m_length] = 0;
  m_capacity = need;
  return 0;
}

bool usstring::find(const char16_t* needle, size_t& position) const {
  return stringcommon::findWith(m_data, needle, position, wcsFind);
}

bool usstring::find_nocase(const char16_t* needle, size_t& position) const {
  return stringcommon::findWith(m_data, needle, position, wcsistr);
}

bool usstring::find_char(char16_t unit, size_t& position) const {
  if (m_data == nullptr) return false;
  for (size_t i = 0; i < m_length; ++i) {
    if (m_data[i] == unit) {
      position = i;
      return true;
    }
  }
  return false;
}

bool usstring::rfind_char(char16_t unit, size_t& position) const {
  return stringcommon::findLast(m_data, m_length, unit, position);
}

int usstring::compareWith(const usstring& other) const {
  return m_ignoreCase != 0 ? wcsCompareNoCase(m_data, other.m_data) : compareUnits(m_data, other.m_data);
}

bool usstring::operator==(const usstring& other) const {
  if (this == &other) return true;
  if (m_data == nullptr || other.m_data == nullptr) return m_data == other.m_data;
  return compareWith(other) == 0;
}

bool usstring::operator!=(const usstring& other) const {
  if (this == &other) return false;
  if (m_data == nullptr || other.m_data == nullptr) return m_data != other.m_data;
  return compareWith(other) != 0;
}

bool usstring::operator<(const usstring& other) const {
  if (this == &other) return false;
  if (m_data == nullptr || other.m_data == nullptr) return m_data != other.m_data;
  return compareWith(other) < 0;
}

bool usstring::operator>(const usstring& other) const {
  if (this == &other || m_data == nullptr || other.m_data == nullptr) return false;
  return compareWith(other) > 0;
}

uint32_t usstring::hash() const {
  if (m_data == nullptr || m_length == 0) return 0;
  uint32_t h = 5381;
  for (size_t i = 0; i < m_length; ++i) h = (h * 33u) ^ static_cast<uint32_t>(m_data[i]);
  return h;
}

sstring usstring::to_sstring() const {
  if (m_data == nullptr) {
    AS_TRACE(AS_TRACE_ERROR, "%s - trying to convert an uninitialized string\n", "ascommon::usstring::to_sstring");
    return sstring();
  }

  // First pass: the bytes needed (the conversion stops at a zero unit).
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t total = 0;
  size_t units = 0;
  for (; units < m_length && m_data[units] != 0; ++units) {
    const size_t r = std::c16rtomb(bytes, m_data[units], &state);
    if (r == static_cast<size_t>(-1)) AS_THROW(ASException, AS_TRACE_WARNING, "conversion failed");
    total += r;
  }
  // A high surrogate whose low half never came.
  if (!std::mbsinit(&state)) AS_THROW(ASException, AS_TRACE_WARNING, "conversion failed");

  sstring result;
  if (result.resize(total + 1, 0) != 0) return result;
  char* out = result.data();
  state = std::mbstate_t{};
  size_t written = 0;
  for (size_t i = 0; i < units; ++i) {
    const size_t r = std::c16rtomb(bytes, m_data[i], &state);
    if (r == static_cast<size_t>(-1) || r > total - written) break;  // cannot happen after the first pass
    std::memcpy(out + written, bytes, r);
    written += r;
  }
  result.setLength(written);
  return result;
}

}  // namespace ascommon
