#include "engines/htmlparser/structs/send_part_structs.h"

#include <cstring>
#include <new>
#include <string_view>

#include "common/as_exceptions.h"
#include "common/as_services.h"
#include "common/base64.h"
#include "engines/htmlparser2/orig_text_pos.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_listener.h"

namespace nsSendComponents {

namespace {

// Host-allocated scratch bytes, freed on every exit.
struct Scratch {
  char* bytes = nullptr;
  explicit Scratch(size_t size) : bytes(static_cast<char*>(ascommon::hostAllocNoThrow(size))) {}
  ~Scratch() { ascommon::hostFree(bytes); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

bool startsNoCase(std::string_view text, std::string_view upperPrefix) {
  if (text.size() < upperPrefix.size()) return false;
  for (size_t i = 0; i < upperPrefix.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upperPrefix[i]) return false;
  }
  return true;
}

// Charsets whose text is taken as it is: UTF-8 under either spelling.
bool isUtf8Charset(const ascommon::sstring& charset) {
  if (!charset.c_str()) return false;
  const std::string_view name(charset.c_str(), charset.length());
  return startsNoCase(name, "UTF8") || startsNoCase(name, "UTF-8");
}

const char* nameOf(const ascommon::sstring& charset) { return charset.c_str() ? charset.c_str() : ""; }

// At most this many bytes of a charset name are traced.
constexpr int kTracedCharset = 64;

}  // namespace

int32_t convertToUtf8(const char* text, size_t length, const ascommon::sstring& charset,
                      ascommon::CStringConversion* converter, ascommon::sstring& target) {
  if (!text || !converter) {
    AS_TRACE(AS_TRACE_ERROR, "Invalid input\n");
    return kErrInvalid;
  }
  // Four output bytes per input byte hold any conversion to UTF-8.
  if (length > (SIZE_MAX - 8) / 4) return kErrMemory;
  const size_t used = strnlen(text, length);
  Scratch input(length + 1);
  Scratch output(4 * (length + 1) + 1);
  if (!input.bytes || !output.bytes) return kErrMemory;
  std::memcpy(input.bytes, text, used);
  std::memset(input.bytes + used, 0, length + 1 - used);

  AS_TRACE(AS_TRACE_INFO, "Converting to UTF-8\n");
  const size_t inputSize = length + 1;
  size_t outputSize = 4 * (length + 1);
  const int32_t result =
      converter->Convert("UTF-8", nameOf(charset), input.bytes, &inputSize, output.bytes, &outputSize, true);
  if (result == ascommon::CStringConversion::kConvertPartial) {
    AS_TRACE(AS_TRACE_DIAG, "PART_TYPE_HTML_SEND partially converted from '%.*s' to 'UTF-8' (retcode=%d)!\n",
             kTracedCharset, nameOf(charset), result);
  } else if (result != 0) {
    AS_TRACE(AS_TRACE_DIAG, "Failed conversion for PART_TYPE_HTML_SEND from '%.*s' to 'UTF-8' (retcode=%d)!\n",
             kTracedCharset, nameOf(charset), result);
    return kErrConversion;
  }
  // The converted text ends at the converted terminator.
  const size_t written = strnlen(output.bytes, outputSize);
  if (written == 0) target = "";
  else target.assign(output.bytes, written);
  return 0;
}

int32_t processTextBuffer(const char* buffer, size_t length, ascommon::sstring& target,
                          const ascommon::sstring& charset, ascommon::CStringConversion* converter,
                          int32_t transferEncoding) {
  if (!buffer) return kErrInvalid;
  const char* text = buffer;
  size_t textLength = length;
  ascommon::sstring encoded;
  char* decoded = nullptr;
  struct Guard {
    char*& p;
    ~Guard() { ascommon::hostFree(p); }
  } guard{decoded};
  if (transferEncoding == kTransferBase64) {
    // The decoder reads a terminated text and writes at most its own bound.
    if (length == 0) encoded = "";
    else encoded.assign(buffer, length);
    const int32_t bound = encoded.c_str() ? ascommon::base64DecodedLength(encoded.c_str(), false) : 0;
    decoded = bound > 0 ? static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(bound))) : nullptr;
    if (!decoded) {
      AS_TRACE(AS_TRACE_ERROR, "Memory allocation error while trying to allocate memory for decoded buffer\n");
      return kErrMemory;
    }
    ascommon::base64Decode(decoded, encoded.c_str(), false);
    text = decoded;
    textLength = std::strlen(decoded);
  }

  int32_t result = 0;
  if (isUtf8Charset(charset)) {
    if (textLength == 0) target = "";
    else target.assign(text, textLength);
  } else {
    result = convertToUtf8(text, textLength, charset, converter, target);
  }
  if (result == 0 && target.getLastError() != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[SendPartStructs] Error while trying to convert to UTF8\n");
    return target.getLastError();
  }
  return result;
}

// ---- Send headers -----------------------------------------------------------

SendHeaderEntry::~SendHeaderEntry() { _releaseHash(); }

void SendHeaderEntry::_releaseHash() noexcept {
  delete m_pWordHash;  // reads the token list: released first
  m_pWordHash = nullptr;
  delete m_pTokens;
  m_pTokens = nullptr;
}

int32_t SendHeaderEntry::setText(const char* text) {
  if (!text || !*text) return kErrInvalid;
  m_mbsText = text;
  return m_mbsText.getLastError();
}

int32_t SendHeaderEntry::buildWordHash() {
  _releaseHash();
  auto* tokens = new (std::nothrow) CTokenizedText();
  if (!tokens) {
    AS_TRACE(AS_TRACE_ERROR, "memory alloc error\n");
    return 0;
  }
  int32_t result = tokens->Tokenize(m_mbsText.c_str(), m_mbsText.length());
  if (result != 0) {
    AS_TRACE(AS_TRACE_DIAG, "CTokenizedText::Tokenize return with error %d\n", result);
    delete tokens;
    return result;
  }
  CWordGroupsHash* hash = nullptr;
  try {
    hash = new CWordGroupsHash(517, 1);
  } catch (const std::bad_alloc&) {
    AS_TRACE(AS_TRACE_ERROR, "memory alloc error\n");
    delete tokens;
    return 0;
  }
  result = hash->BuildHash(tokens->GetFirstToken());
  if (result != 0) {
    AS_TRACE(AS_TRACE_DIAG, "CWordGroupsHash::BuildHash return with error %d\n", result);
    delete hash;
    delete tokens;
    return result;
  }
  m_pTokens = tokens;
  m_pWordHash = hash;
  return 0;
}

SendHeaders::~SendHeaders() {
  delete m_pSubject;
  delete m_pFrom;
}

int32_t SendHeaders::_initEntry(SendHeaderEntry*& entry, int32_t kind, const char* text,
                                const ascommon::sstring& charset, ascommon::CStringConversion* converter,
                                int32_t transferEncoding) {
  delete entry;
  entry = new (std::nothrow) SendHeaderEntry(kind);
  if (!entry) return kErrMemory;
  ascommon::sstring prepared;
  const int32_t result = processTextBuffer(text, std::strlen(text), prepared, charset, converter, transferEncoding);
  if (result != 0) return result;
  return entry->setText(prepared.c_str());
}

int32_t SendHeaders::init(const char* subject, const char* sender, const ascommon::sstring& charset,
                          ascommon::CStringConversion* converter, int32_t transferEncoding) {
  if (!converter) return kErrInvalid;
  int32_t result = 0;
  if (subject) {
    result = _initEntry(m_pSubject, SendHeaderEntry::kSubject, subject, charset, converter, transferEncoding);
    if (result != 0) return result;
  }
  if (sender) result = _initEntry(m_pFrom, SendHeaderEntry::kSender, sender, charset, converter, transferEncoding);
  return result;
}

// ---- Send HTML body ---------------------------------------------------------

namespace {

// A setter's copy: the member's error code after it.
int32_t copyInto(ascommon::sstring& member, const ascommon::sstring& text) {
  member = text;
  return member.getLastError();
}

}  // namespace

int32_t PartBodyTextHtmlSend::setText(const ascommon::sstring& text) { return copyInto(m_mbsText, text); }
int32_t PartBodyTextHtmlSend::setLowerText(const ascommon::sstring& text) { return copyInto(m_mbslwrText, text); }
int32_t PartBodyTextHtmlSend::setRaw(const ascommon::sstring& text) { return copyInto(m_mbsRaw, text); }
int32_t PartBodyTextHtmlSend::setLowerRaw(const ascommon::sstring& text) { return copyInto(m_mbslwrRaw, text); }
int32_t PartBodyTextHtmlSend::setSummary(const ascommon::sstring& text) { return copyInto(m_mbsSummary, text); }

void PartBodyTextHtmlSend::_releaseMaps() noexcept {
  for (SPattBuffMap** map : {&m_hBuffMapText, &m_hBuffMapLwrText, &m_hBuffMapRaw, &m_hBuffMapLwrRaw}) {
    if (*map && m_pRegexLib) pattlib::deleteBuffMap(m_pRegexLib, *map);
    *map = nullptr;
  }
}

namespace {

SPattBuffMap* mapOf(pattlib::SLibrary* library, const ascommon::sstring& text) {
  if (!library || !text.c_str()) return nullptr;
  return pattlib::makeBuffMap(library, text.c_str(), text.length());
}

}  // namespace

int32_t PartBodyTextHtmlSend::init(const char* buffer, size_t length, const ascommon::sstring& charset,
                                   pattlib::SLibrary* library, ascommon::CStringConversion* converter,
                                   int32_t transferEncoding) {
  AS_TRACE(AS_TRACE_INFO, "[PartBodyTextHtmlSend::init] Begin\n");
  int32_t result = processTextBuffer(buffer, length, m_mbsRaw, charset, converter, transferEncoding);
  if (result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[PartBodyTextHtmlSend] Error while trying to process text buffer\n");
    return result;
  }
  m_mbslwrRaw = m_mbsRaw;
  if (m_mbslwrRaw.length() > 0) m_mbslwrRaw.UTF8_tolower(true);
  if (const int32_t lowered = m_mbslwrRaw.getLastError(); lowered != 0) {
    // Bytes that are not UTF-8 stay as they are; only a lack of memory stops.
    AS_TRACE(AS_TRACE_DIAG,
             " Eroare la apel pBody->m_mbslwrRaw.tolower_UTF8 (iRet=%d). Folosesc valoarea UTF-8 din "
             "pBody->m_mbsRaw\n",
             lowered);
    if (lowered == kErrMemory) return kErrMemory;
    m_mbslwrRaw = m_mbsRaw;
    if (m_mbslwrRaw.getLastError() != 0) return m_mbslwrRaw.getLastError();
  }

  AS_TRACE(AS_TRACE_INFO, "Html parsing starts\n");
  delete m_pUrlInfo;
  m_pUrlInfo = new (std::nothrow) HTMLPartUrlInfo();
  if (!m_pUrlInfo) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to initialize HTMLPartUrlInfo\n");
    return kErrMemory;
  }
  urlutils::ASUrlListener urlListener(m_pUrlInfo);
  result = urlListener.getParser().init(converter);
  if (result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[PartBodyTextHtmlSend] Cannot initialize html url parser\n");
    return result;
  }

  // The listeners live on this stack while the parser stays with the body.
  CHTMLFillOrigTextPos positions;
  struct ListenerGuard {
    CHTMLParser2& parser;
    ~ListenerGuard() { parser.clearListeners(); }
  } listenerGuard{m_oParser2};
  m_oParser2.addListener(&positions);
  const int32_t parsed =
      m_oParser2.parseBuffer(m_mbsRaw.c_str() ? m_mbsRaw.c_str() : "", m_mbsRaw.length(), true, false, false);
  if (parsed != 0) AS_TRACE(AS_TRACE_DIAG, "_parser2.parseBuffer return with error (%d)\n", parsed);

  if (urlListener.processUrls(m_oParser2.getUrls()) != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Error while trying to parse html urls\n");
  if (urlListener.processImages(m_oParser2.getImages()) != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Error while trying to parse html img urls\n");

  // The body keeps the raw-HTML positions, so ranges of its text can be
  // mapped back; without memory for them it has none.
  try {
    positions.getPositions(m_arrPositions);
  } catch (const ASException&) {
    m_arrPositions.removeAll();
  }

  size_t allLength = 0;
  const char* allText = m_oParser2.getAllText(&allLength);
  size_t formLength = 0;
  const char* formText = m_oParser2.getAllTextInterpretted2Forms(&formLength);
  if (allText && allLength > 0) m_mbsText.assign(allText, allLength);
  else m_mbsText = "";
  if (formText && m_mbsText.length() < formLength) m_mbsText.append(formText, formLength);

  m_mbslwrText = m_mbsText;
  if (m_mbslwrText.length() > 0) m_mbslwrText.UTF8_tolower(true);
  if (m_mbslwrText.getLastError() != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[PartBodyTextSend] String error while trying to lower UTF8 html interpreted text\n");
    return kErrLowerCase;
  }

  m_oTokenizedText.Clear();
  result = m_oTokenizedText.Tokenize(m_mbslwrText.c_str(), m_mbslwrText.length());
  if (result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[PartBodyTextSend] Error while trying to tokenize text\n");
    return result;
  }
  for (uint32_t group = 0; group < CWordGroupTables::kTables; ++group) {
    CWordGroupsHash* hash = m_oWordGroups.get(group);
    if (hash) hash->Reset();
    result = hash ? hash->BuildHash(m_oTokenizedText.GetFirstToken()) : kErrMemory;
    if (result != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[PartBodyTextSend] Error while trying to build word group hash\n");
      return result;
    }
  }

  _releaseMaps();
  m_pRegexLib = library;
  m_hBuffMapText = mapOf(library, m_mbsText);
  m_hBuffMapLwrText = mapOf(library, m_mbslwrText);
  m_hBuffMapRaw = mapOf(library, m_mbsRaw);
  m_hBuffMapLwrRaw = mapOf(library, m_mbslwrRaw);

  AS_TRACE(AS_TRACE_INFO, "[HTML] _mbsText(length=%d)\n", static_cast<int>(m_mbsText.length()));
  AS_TRACE(AS_TRACE_INFO, "[HTML] _mbslwrText(length=%d)\n", static_cast<int>(m_mbslwrText.length()));
  AS_TRACE(AS_TRACE_INFO, "[HTML] _mbsRaw(length=%d)\n", static_cast<int>(m_mbsRaw.length()));
  AS_TRACE(AS_TRACE_INFO, "[HTML] _mbslwrRaw(length=%d)\n", static_cast<int>(m_mbslwrRaw.length()));
  AS_TRACE(AS_TRACE_INFO, "[PartBodyTextHtmlSend::init] End\n");
  return 0;
}

int32_t PartBodyTextHtmlSend::mapToRawRange(int32_t& start, int32_t& length) const {
  const uint64_t count = m_arrPositions.getSize();
  if (start < 0 || static_cast<uint64_t>(start) >= count) return kErrBeyondPositions;
  // The first byte with a raw position, from start on.
  uint64_t first = static_cast<uint64_t>(start);
  int offset = m_arrPositions.getAt(first);
  while (offset < 0 && first < m_mbslwrText.length()) offset = m_arrPositions.getAt(++first);
  // The last byte with one, back from the range's end.
  const int64_t end = static_cast<int64_t>(start) + length - 1;
  if (end >= 0 && static_cast<uint64_t>(end) < count) {
    uint64_t last = static_cast<uint64_t>(end);
    int lastOffset = m_arrPositions.getAt(last);
    while (lastOffset < 0 && last > static_cast<uint64_t>(start)) lastOffset = m_arrPositions.getAt(--last);
    length = lastOffset - offset + 1;
  }
  start = offset;
  return 0;
}

// ---- Storages ---------------------------------------------------------------

SendHeadersBlackboxStorage::~SendHeadersBlackboxStorage() { delete m_pHeaders; }

int32_t SendHeadersBlackboxStorage::create() {
  delete m_pHeaders;
  m_pHeaders = new (std::nothrow) SendHeaders();
  return m_pHeaders ? 0 : kErrMemory;
}

SendHtmlBlackboxStorage::~SendHtmlBlackboxStorage() { delete m_pPart; }

int32_t SendHtmlBlackboxStorage::create() {
  delete m_pPart;
  m_pPart = new (std::nothrow) PartBodyTextHtmlSend();
  return m_pPart ? 0 : kErrMemory;
}

}  // namespace nsSendComponents
