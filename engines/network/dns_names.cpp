#include "engines/network/dns_names.h"

#include <cstring>
#include <initializer_list>
#include <limits>

#include "common/md5.h"
#include "common/sha.h"

namespace {

constexpr char kEscaped[] = "$-_.+!*'(),~`@#%^&={}\\[]|\";<>?/:";
constexpr char kHex[] = "0123456789abcdef";

template <typename Char>
int hexDigit(Char c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  return -1;
}

template <typename Char>
int64_t hexValue(const Char* text) {
  if (!text) return -1;
  int64_t value = 0;
  for (const Char* p = text; *p; ++p) {
    const int digit = hexDigit(*p);
    // A value beyond 63 bits would turn negative and pass for an answer.
    if (digit < 0 || value > (std::numeric_limits<int64_t>::max() >> 4)) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool skipPrefix(const char*& text, const char* prefix) {
  size_t length = std::strlen(prefix);
  if (std::strncmp(text, prefix, length) != 0) return false;
  text += length;
  return true;
}

}  // namespace

bool isDnsEscapedChar(char c) { return c != '\0' && std::strchr(kEscaped, c) != nullptr; }

int32_t urlToHostPath(const char* url, char* output, size_t size) {
  if (!url || !output || size == 0) return -3;
  const char* rest = url;
  for (const char* scheme : {"http://", "https://", "file://", "ftp://"})
    if (skipPrefix(rest, scheme)) break;
  skipPrefix(rest, "www.");
  size_t length = std::strlen(rest);
  if (length > size - 1) length = size - 1;
  if (const void* query = std::memchr(rest, '?', length)) length = static_cast<const char*>(query) - rest;
  if (length == 0) return -3;
  if (const void* fragment = std::memchr(rest, '#', length)) length = static_cast<const char*>(fragment) - rest;
  if (length == 0) return -3;
  if (rest[length - 1] == '/') --length;
  std::memcpy(output, rest, length);
  output[length] = '\0';
  return 0;
}

int32_t escapeDnsName(const char* text, char* output, size_t size) {
  if (!text || !output || size == 0) return -3;
  size_t written = 0;
  for (const char* p = text; *p; ++p) {
    size_t need = isDnsEscapedChar(*p) ? 3 : 1;
    if (written + need + 1 > size) {
      output[written] = '\0';
      return -3;
    }
    if (need == 3) {
      auto code = static_cast<unsigned char>(*p);
      output[written++] = '-';
      output[written++] = kHex[code >> 4];
      output[written++] = kHex[code & 15];
    } else {
      output[written++] = *p;
    }
  }
  output[written] = '\0';
  return 0;
}

int32_t dotDnsName(const char* text, char* output, size_t size) {
  if (!text || !output) return -3;
  if (*text == '\0') return 0;
  size_t length = std::strlen(text);
  size_t dots = (length - 1) / kDnsLabelSplit;
  if (size == 0 || length + dots + 1 > size) return -3;
  size_t written = 0;
  for (size_t i = 0; i < length; ++i) {
    if (i != 0 && i % kDnsLabelSplit == 0) output[written++] = '.';
    output[written++] = text[i];
  }
  output[written] = '\0';
  return 0;
}

int32_t unescapeDnsName(const char* text, char* output, size_t size) {
  if (!text || !output || size == 0) return -3;
  size_t written = 0;
  for (const char* p = text; *p;) {
    char c = *p;
    size_t used = 1;
    if (c == '-') {
      int high = hexDigit(p[1]);
      int low = high < 0 ? -1 : hexDigit(p[2]);
      char decoded = static_cast<char>(high * 16 + low);
      if (low >= 0 && isDnsEscapedChar(decoded)) {
        c = decoded;
        used = 3;
      }
    }
    if (written + 2 > size) {
      output[written] = '\0';
      return -3;
    }
    output[written++] = c;
    p += used;
  }
  output[written] = '\0';
  return 0;
}

int32_t md5HexText(const char* text, char* output, size_t size) {
  if (!text || !output || size < 33) return -3;
  ascommon::md5HexInto(text, std::strlen(text), output);
  return 0;
}

int64_t hexToNumber(const char* text) { return hexValue(text); }

int64_t hexToNumber(const char16_t* text) { return hexValue(text); }
