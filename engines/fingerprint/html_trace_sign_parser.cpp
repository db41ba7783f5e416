#include "engines/fingerprint/html_trace_sign_parser.h"

#include <charconv>
#include <cstring>

#include "common/as_services.h"
#include "common/string_conversion.h"
#include "common/utf_codecs.h"
#include "engines/htmlparser2/html_elements.h"

namespace {

bool droppedCategory(int32_t category) {
  switch (category) {
    case 1: case 2: case 3: case 4: case 5: case 33: case 34: case 35: case 82: return true;
    default: return false;
  }
}

struct SMarker {
  const char* name;
  size_t length;
  const char* marker;
};
constexpr SMarker kMarkers[] = {{"src", 3, "URL"}, {"href", 4, "URL"}, {"title", 5, "TITLE"}, {"alt", 3, "ALT"}};

}  // namespace

HtmlTraceSignParser::HtmlTraceSignParser() = default;

HtmlTraceSignParser::HtmlTraceSignParser(ascommon::CStringConversion* converter) : m_converter(converter) {}

HtmlTraceSignParser::~HtmlTraceSignParser() { ascommon::hostFree(m_buffer); }

int32_t HtmlTraceSignParser::onDocument(const char* html, const char* lower) {
  const char* text = lower ? lower : html;
  m_documentLength = text ? std::strlen(text) : UINT64_MAX;
  return 0;
}

const char* HtmlTraceSignParser::parseAttributeValue(const char* buffer, uint64_t p, const CHTMLTag* tag,
                                                     uint64_t* length, uint64_t* end) const {
  *length = 0;
  *end = p;
  const uint64_t last = tag->end;
  while (p <= last && isBlank(static_cast<unsigned char>(buffer[p]))) ++p;
  if (p > last || buffer[p] != '=') return nullptr;
  ++p;
  while (p <= last && isBlank(static_cast<unsigned char>(buffer[p]))) ++p;
  if (p > last) return nullptr;
  if (!isQuote(static_cast<unsigned char>(buffer[p]))) {
    const uint64_t start = p;
    while (p <= last && buffer[p] != '>' && buffer[p] != ' ') ++p;
    *length = p - start;
    *end = p - 1;
    return buffer + start;
  }
  const char quote = buffer[p];
  const uint64_t start = p + 1;
  if (start <= last && buffer[start] == quote) return nullptr;
  uint64_t q = start;
  while (q <= last && buffer[q] != quote) ++q;
  if (q <= last) {
    *length = q - start;
    *end = q;
    return buffer + start;
  }
  // No closing quote: to the end of the tag, less a final '>'.
  uint64_t stop = last + 1;
  if (stop > start && buffer[last] == '>') --stop;
  *end = last + 1;
  if (stop <= start) return nullptr;
  *length = stop - start;
  return buffer + start;
}

int32_t HtmlTraceSignParser::onTag(const CHTMLTag* tag, const char* lower) {
  if (!tag || !lower) return 0;
  if (tag->id == 1111 || tag->id == 1222) return 0;
  if (!m_converter) {
    AS_TRACE(AS_TRACE_ERROR, "[FIPR ENGINE] GLYPHKIT Handle not found\n");
    return -52;
  }
  if (tag->end < tag->start || (m_documentLength != UINT64_MAX && tag->end >= m_documentLength)) return 0;
  const uint64_t n = tag->end - tag->start + 1;
  if (m_length + n + 20 >= m_capacity) {
    const uint64_t capacity = 2 * (m_length + n + 20);
    char* grown = static_cast<char*>(ascommon::hostAllocNoThrow(capacity));
    if (!grown) return -2;
    std::memset(grown, 0, capacity);
    if (m_buffer) std::memcpy(grown, m_buffer, m_length);
    ascommon::hostFree(m_buffer);
    m_buffer = grown;
    m_capacity = capacity;
    m_write = m_buffer + m_length;
  }
  // The tag is written in place after the trace: "<", its id, the walked
  // characters and ">" take at most n + 20 bytes, which the buffer has.
  char* out = m_write;
  out[0] = '<';
  const uint64_t idEnd = static_cast<uint64_t>(std::to_chars(out + 1, out + 20, tag->id).ptr - out);
  uint64_t w = idEnd;
  const auto put = [&](const char* bytes, size_t count) {
    // The walked bytes never exceed n; one byte stays for the terminator.
    if (w + count + 1 < n + 20) {
      std::memcpy(out + w, bytes, count);
      w += count;
    }
  };
  int32_t result = 0;
  uint64_t p = tag->start + 1;
  while (p < tag->end) {
    uint8_t charLength = 0;
    const uint32_t cp = ascommon::utf8DecodeCodePoint(lower + p, static_cast<size_t>(tag->end - p), &charLength);
    if (charLength == 0) {
      result = -50;
      break;
    }
    const int32_t category = m_converter->getUnicodeCategory(cp);
    if (category < 0) {
      AS_TRACE(AS_TRACE_ERROR, "[FIPR ENGINE] GLYPHKIT Handle not found\n");
      result = -50;
      break;
    }
    if (!droppedCategory(category)) put(lower + p, charLength);
    if (charLength == 1 && category == 2 && p > tag->start && lower[p - 1] == ' ') {
      bool marked = false;
      for (const SMarker& m : kMarkers) {
        if (p + m.length + 1 < tag->end && std::memcmp(lower + p, m.name, m.length) == 0) {
          uint64_t valueLength = 0, valueEnd = 0;
          parseAttributeValue(lower, p + m.length, tag, &valueLength, &valueEnd);
          put("=", 1);
          if (valueLength > 0) put(m.marker, std::strlen(m.marker));
          p = valueEnd + 1;
          marked = true;
          break;
        }
      }
      if (marked) continue;
    }
    p += charLength;
  }
  if (result != 0) {
    std::memset(out, 0, w);  // the trace stays as it was, zeros after it
    return result;
  }
  put(">", 1);
  uint64_t count = w;
  if (w - idEnd + 1 < 4) {
    // Short tags keep "<", the walked characters and ">", without the id.
    count = w - idEnd + 1;
    std::memmove(out + 1, out + idEnd, count - 1);
  }
  std::memset(out + count, 0, w - count + 1);
  m_write += count;
  m_length += count;
  ++m_tagCount;
  return 0;
}
