/*
 * Turns one message part into a filled body: breakPart picks a body class from the content type
 * and flags, creates it and hands the part to the HTML, plain text or non-text road. Both text
 * roads record attachment information, check the depth limit and decode the node's bytes to UTF-8,
 * then derive URLs, a summary and regex buffer maps. The HTML road feeds several listeners from
 * one parse, and its later steps read what that parse left, so their order matters. Memory
 * failures mostly come back as -2, while many smaller failures are only traced and leave a field
 * empty.
 */
#include "engines/htmlparser/parts_breaker.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <new>
#include <utility>

#include "common/as_services.h"
#include "common/host_alloc.h"
#include "common/stowkit_api.h"
#include "common/string_conversion.h"
#include "common/string_utils.h"
#include "common/utf_codecs.h"
#include "engines/htmlparser/content_sniff.h"
#include "engines/htmlparser/text_utils.h"
#include "engines/htmlparser/url_extract.h"
#include "engines/summarize/html_summary2.h"
#include "engines/summarize/text_summary.h"
#include "engines/urlparser/url_parser.h"
#include "pattlib/pattliblib.h"
#include "common/base64.h"
#include "engines/htmlparser2/dom_tree.h"
#include "engines/libscanlo/libscanlo.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_listener.h"
#include "engines/fuzzy/min_hash.h"
#include "engines/fingerprint/html_trace_sign_parser.h"

namespace nsEmlComponents {

namespace {

// Creates a body without letting an allocation failure escape: the text
// bodies' word-group tables throw when memory runs out.
template <typename Body, typename... Args>
Body* newBody(Args&&... args) {
  // The nothrow form covers only the object's own block. An exception from the constructor still
  // comes out of the new expression, which releases that block first, so both kinds of failure end
  // as nullptr and callers need one test.
  try {
    return new (std::nothrow) Body(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

bool startsWith(const ascommon::sstring& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.c_str() && text.length() >= n && std::memcmp(text.c_str(), prefix, n) == 0;
}

// Folds only A to Z, so the result does not depend on the locale. The last line makes a mere
// prefix unequal: "utf-8" against "utf-81" leaves the loop at the first terminator and compares it
// with '1'.
bool equalsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Sets whose ASCII half is ASCII; every name is one the conversion library
// knows as it is written (a test converts the ASCII bytes through each).
constexpr const char* kAsciiSupersets[] = {
    "us-ascii",     "utf-8",        "cp1250",       "windows-1250", "windows-1251", "windows-1252",
    "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
    "iso-8859-1",   "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",   "iso-8859-9",   "iso-8859-10",  "iso-8859-11",  "iso-8859-13",
    "iso-8859-14",  "iso-8859-15",  "koi8-r",       "koi8-u",
};

// Whether the bytes are well-formed UTF-8 with at least one sequence beyond
// ASCII (pure ASCII reads the same in every default charset).
bool isUtf8BeyondAscii(const char* bytes, uint64_t length) {
  bool beyond = false;
  uint64_t i = 0;
  while (i < length) {
    uint64_t word;  // eight ASCII bytes at a time
    if (length - i >= sizeof word) {
      std::memcpy(&word, bytes + i, sizeof word);
      // A zero top bit in all eight bytes means the whole word is ASCII. The memcpy lets the word
      // start at any address; a word with a high byte falls through to the step for single bytes.
      if ((word & 0x8080808080808080ull) == 0) {
        i += sizeof word;
        continue;
      }
    }
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the sequence length: 0xC3 means 2 and 0xE2 means 3. A continuation byte
    // (0x80 to 0xBF) in this place gives 0 and ends the check, as does a sequence cut off by the
    // end of the buffer.
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0 || length - i < n) return false;
    if (!ascommon::isLegalUTF8(bytes + i, n)) return false;
    beyond = true;
    i += n;
  }
  return beyond;
}

const char* bodyTypeLabel(const CPart* part) {
  const int32_t type = part->m_pBody ? part->m_pBody->getType() : 0;
  if (type == PART_TYPE_TEXT) return "PART_TYPE_TEXT";
  if (type == PART_TYPE_HTML) return "PART_TYPE_HTML";
  return "???";
}

SPattBuffMap* mapOf(pattlib::SLibrary* library, const ascommon::sstring& text) {
  if (!library || !text.c_str()) return nullptr;
  return pattlib::makeBuffMap(library, text.c_str(), text.length());
}

}  // namespace

// A charset missing from the list is not an error: _decodeToUtf8 then sends even pure ASCII bytes
// through the conversion library. The default "CP1250" matches "cp1250" because case is ignored.
bool readsAsciiAsItself(const char* charset) {
  if (!charset) return false;
  for (const char* name : kAsciiSupersets)
    if (equalsIgnoreCase(charset, name)) return true;
  return false;
}

CPartsBreaker::CPartsBreaker(ascommon::CStringConversion* conversion, uint32_t maxBreakingDepth)
    : m_pStringConversion(conversion), _maxBreakingDepth(maxBreakingDepth) {}

void CPartsBreaker::setMaxSizeKB(uint64_t kb) {
  // Larger values would overflow the multiplication below and are ignored.
  if (kb > UINT64_MAX / 1000) return;
  // The limit can only be raised, and a KB is 1000 bytes here: asking for 200 after 500 leaves it
  // at 500000 or more.
  if (kb * 1000 > m_uMaxContentSize) m_uMaxContentSize = kb * 1000;
}

// Answers -3 for a null part and -2 when the body cannot be created. The order of the tests
// matters: text/html must come before the search for "text", which would match it too. m_pBody is
// overwritten without being deleted, so the part should arrive without a body.
int32_t CPartsBreaker::breakPart(CPart* part, uint64_t imageBytesUsed, CMessageBudget* budget) {
  if (!part) return -3;
  // Without a budget from the caller, this part gets one of its own, and what it spends is not
  // carried over to the next part.
  CMessageBudget own;
  if (!budget) budget = &own;
  const ascommon::sstring& ct = part->m_mbsContentType;
  // An exact, case-sensitive match, so m_mbsContentType must hold the bare lower-case type with no
  // parameters.
  const bool isHtml = ct.c_str() && std::strcmp(ct.c_str(), "text/html") == 0;
  if (isHtml && part->m_bForceText == 0) {
    part->m_pBody = newBody<CPartBodyTextHtml>();
    if (!part->m_pBody) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to create html part body\n");
      return -2;
    }
    const uint64_t limit = m_iEncodedImageMaxSize > 0 ? static_cast<uint64_t>(m_iEncodedImageMaxSize) : 0;
    // Taking the smaller value first keeps the unsigned subtraction from wrapping: with a limit of
    // 1000 and 1200 bytes used, the budget is 0. A limit of zero or less also gives 0, and then no
    // inline image is decoded.
    const int32_t result = _breakTextHtmlPart(part, limit - std::min(imageBytesUsed, limit), budget);
    if (result != 0) AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Error while trying to break text/html part\n");
    return result;
  }
  // An attached message is taken only at "rfc822" at the very start, which
  // no type/subtype value has: message/rfc822 goes the non-text road.
  if (startsWith(ct, "rfc822")) {
    // This body stays empty; nothing is read from the node on this branch.
    part->m_pBody = newBody<CPartBodyEmlAtt>();
    if (!part->m_pBody) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to create text plain part body\n");
      return -2;
    }
    return 0;
  }
  const char* text = ct.c_str() ? ct.c_str() : "";
  // The strstr test takes a type with "text" anywhere in it. Since this branch stands before the
  // multipart one, a forced multipart part also gets a plain text body.
  if (std::strcmp(text, "text/plain") == 0 || std::strcmp(text, "text/enriched") == 0 ||
      std::strcmp(text, "text/vcard") == 0 || std::strstr(text, "text") || part->m_bForceText == 1) {
    part->m_pBody = newBody<CPartBodyTextPlain>();
    if (!part->m_pBody) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to create text plain part body\n");
      return -2;
    }
    const int32_t result = _breakTextPlainPart(part);
    if (result != 0) AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Error while trying to break text/plain part\n");
    return result;
  }
  if (startsWith(ct, "multipart/")) {
    part->m_pBody = newBody<CPartBodyMultipart>();
    if (!part->m_pBody) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to create multipart body\n");
      return -2;
    }
    // The multipart body derives from the plain text body, so the same function can fill its text,
    // URLs and summary.
    const int32_t result = _breakTextPlainPart(part);
    if (result != 0) AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Error while trying to break multipart part\n");
    return result;
  }
  int64_t size = 0;
  if (part->m_pMimeNode) {
    // A null buffer asks only for the size. A missing node or a negative answer counts as size 0.
    const int32_t answer = part->m_pMimeNode->GetBody(nullptr, 0, stowkit::kBodyDecoded);
    size = answer > 0 ? answer : 0;
  }
  // The comparison is strict: with a limit of 1000 and 600 bytes used, an image of 399 bytes is
  // allowed and one of 400 is not.
  const bool imageAllowed =
      static_cast<uint64_t>(size) + imageBytesUsed < static_cast<uint64_t>(m_iEncodedImageMaxSize > 0 ? m_iEncodedImageMaxSize : 0);
  const int32_t result = _breakNonTextPart(part, imageAllowed, budget);
  if (result != 0) AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Error while trying to break non-text part\n");
  return result;
}

int32_t CPartsBreaker::_getCharset(CPart* part, ascommon::sstring& charset) {
  // The default stays when the header is missing, has another class or names no charset. It also
  // replaces a declared us-ascii, so that bytes above 0x7F still have a meaning in the conversion.
  charset = "CP1250";
  CHeader** stored = part->m_mapHeaders.lookup(ascommon::sstring("CONTENT-TYPE"));
  if (stored && *stored) {
    auto* contentType = dynamic_cast<CHeaderContentType*>(*stored);
    if (!contentType) {
      AS_TRACE(AS_TRACE_WARNING, "[CPartsBreaker] Dynamic type cast error when trying to get CONTENT-TYPE header\n");
    } else if (contentType->m_strCharset.c_str() && contentType->m_strCharset.length() > 0 &&
               !equalsIgnoreCase(contentType->m_strCharset.c_str(), "us-ascii")) {
      charset = contentType->m_strCharset;
    }
  }
  return charset.getLastError();
}

// A declared us-ascii counts as declared here although _getCharset answers CP1250 for it, so such
// a part is not tested for UTF-8.
bool CPartsBreaker::_charsetDeclared(CPart* part) {
  CHeader** stored = part->m_mapHeaders.lookup(ascommon::sstring("CONTENT-TYPE"));
  if (!stored || !*stored) return false;
  auto* contentType = dynamic_cast<CHeaderContentType*>(*stored);
  return contentType && contentType->m_strCharset.c_str() && contentType->m_strCharset.length() > 0;
}

int32_t CPartsBreaker::_readPartBuffer(IMimeEntity* node, ascommon::sstring& bytes) {
  bytes.clear();
  if (!node) return -1;
  const int32_t answer = node->GetBody(nullptr, 0, stowkit::kBodyDecoded);
  if (answer < 0) return -1;
  // A body over the limit is cut to its first m_uMaxContentSize bytes instead of being refused.
  const uint64_t size = static_cast<uint64_t>(answer) < m_uMaxContentSize ? static_cast<uint64_t>(answer) : m_uMaxContentSize;
  // One byte more than the node is asked to write, filled with zeros, so the buffer ends in a zero
  // even when the node fills its whole share.
  if (bytes.resize(static_cast<size_t>(size) + 1, 0) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to allocate memory for text part buffer\n");
    bytes.clear();
    return -2;
  }
  int32_t copied = 0;
  if (size > 0) copied = node->GetBody(bytes.data(), static_cast<uint32_t>(size), stowkit::kBodyDecoded);
  // Only the bytes the node wrote are text; the rest of the block is not.
  if (copied < 0 || static_cast<uint64_t>(copied) > size) {
    bytes.clear();
    return -1;
  }
  bytes.setLength(static_cast<size_t>(copied));
  return 0;
}

int32_t CPartsBreaker::_decodeToUtf8(CPart* part, const ascommon::sstring& charset, bool declared,
                                     ascommon::sstring& text) {
  text.clear();
  // The text is left null here, which the plain text road takes as a part without a message; the
  // answer is still 0.
  if (!part->m_pMimeNode) return 0;
  // The bytes go straight into a string: when they convert as themselves,
  // that string is the text and no second block is made.
  ascommon::sstring input;
  const int32_t read = _readPartBuffer(part->m_pMimeNode, input);
  if (read != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Cannot obtain text part buffer\n");
    return read;
  }
  const uint64_t n = input.length();
  // Keeps 4 * n + 1 below from overflowing.
  if (n > (UINT64_MAX - 1) / 4) return -2;
  const bool ascii = ascommon::isAsciiBuffer(input.c_str(), static_cast<size_t>(n));
  // A body that declares nothing but is UTF-8 is read as UTF-8: reading it
  // from the default charset would garble every non-ASCII character. ASCII
  // bytes never are UTF-8 beyond ASCII.
  ascommon::sstring source(charset);
  // With no charset declared, the bytes C3 A9 become one character; read as CP1250 they would
  // become two. A declared charset is kept even when the bytes would pass as UTF-8.
  if (!declared && !ascii && isUtf8BeyondAscii(input.c_str(), n)) source = "UTF-8";
  AS_TRACE(AS_TRACE_INFO, "[CPartsBreaker]Converting to UTF-8\n");
  // This value stands when there is no converter at all, and the text then ends up empty.
  int32_t result = ascommon::CStringConversion::kConvertNoLibrary;
  const char* const from = source.c_str() ? source.c_str() : "CP1250";
  // The shortcut also needs a working converter: without that test, ASCII text would succeed where
  // every other text reports a missing library.
  if (m_pStringConversion && m_pStringConversion->getStatus() == 0 && readsAsciiAsItself(from) && ascii) {
    // What the library would write, without its round through UTF-16: the
    // bytes as read.
    result = ascommon::CStringConversion::kConvertOk;
    text = std::move(input);
  } else {
    // Four output bytes are reserved for each input byte, the longest UTF-8 form of one character:
    // 1000 bytes of input get a block of 4001.
    char* output = static_cast<char*>(ascommon::hostAllocNoThrow(4 * n + 1));
    if (!output) {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to allocate memory for decoded buffer\n");
      return -2;
    }
    // Goes in as the room available and comes back as the number of bytes written.
    size_t outLength = static_cast<size_t>(4 * n);
    if (m_pStringConversion) {
      const size_t inLength = static_cast<size_t>(n);
      result = m_pStringConversion->Convert("UTF-8", from, input.c_str(), &inLength, output, &outLength, true);
    } else {
      outLength = 0;
    }
    // The reported length is capped at the room given, so that the assign below cannot read past
    // the block. Without a library there is no output to take.
    if (outLength > 4 * n) outLength = static_cast<size_t>(4 * n);
    if (result == ascommon::CStringConversion::kConvertNoLibrary) outLength = 0;
    // The input goes before the text is made: its block can serve again.
    input.clear();
    const int32_t assigned = text.assign(output, outLength);
    // Freed before the result is tested, so the failure exit has nothing left to release.
    ascommon::hostFree(output);
    if (assigned != 0) {
      AS_TRACE(AS_TRACE_ERROR,
               "[CPartsBreaker] Memory allocation error while trying to assign decoded text buffer to part body\n");
      text.clear();
      return -2;
    }
  }
  // Both fields describe the conversion that took place, after any switch to UTF-8. A conversion
  // error is stored and traced but not returned: the caller goes on with whatever text was
  // produced.
  part->m_mbsCharset = source;
  part->m_iConvResult = result;
  if (result == ascommon::CStringConversion::kConvertPartial) {
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker]%s partially converted from '%s' to 'UTF-8' (retcode=%d)!\n",
             bodyTypeLabel(part), source.c_str() ? source.c_str() : "", result);
  } else if (result != 0) {
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker]Failed conversion for %s from '%s' to 'UTF-8' (retcode=%d)!\n",
             bodyTypeLabel(part), source.c_str() ? source.c_str() : "", result);
  }
  return 0;
}

// The first steps of both text roads: the attachment information, the depth
// limit and the part's text decoded to UTF-8. False when the road ends here,
// with *result what it answers.
bool CPartsBreaker::_beginTextPart(CPart* part, const char* kind, ascommon::sstring& text, int32_t* result) {
  *result = _addTextAttachmentInfo(part);
  if (*result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Cannot add attachment info: Memory allocation error\n");
    return false;
  }
  // The cast makes the comparison signed in 64 bits; compared as unsigned, a depth of -1 would
  // exceed the limit. *result is 0 at this point, so a part that is too deep ends as a success
  // with an empty body.
  if (part->m_iDepth > static_cast<int64_t>(_maxBreakingDepth)) {
    AS_TRACE(AS_TRACE_INFO, "[CPartsBreaker] Text part not breaked, pPart->m_iDepth > _maxBreakingDepth\n");
    return false;
  }
  ascommon::sstring charset;
  // Not fatal: _decodeToUtf8 falls back to CP1250 when the charset string holds nothing.
  if (_getCharset(part, charset) != 0)
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Cannot obtain charset for %s part\n", kind);
  *result = _decodeToUtf8(part, charset, _charsetDeclared(part), text);
  if (*result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Cannot decode input buffer for %s part\n", kind);
    return false;
  }
  return true;
}

int32_t CPartsBreaker::_breakTextPlainPart(CPart* part) {
  AS_TRACE(AS_TRACE_INFO, "Begin\n");
  ascommon::sstring decoded;
  int32_t begun = 0;
  if (!_beginTextPart(part, "text/plain", decoded, &begun)) return begun;
  // Null means that no text was made, as for a part without a node, and the body is left as it was
  // created.
  if (decoded.isNull()) {
    AS_TRACE(AS_TRACE_INFO, "[CPartsBreaker] Text plain part has no message\n");
    return 0;
  }
  auto* body = dynamic_cast<CPartBodyTextPlain*>(part->m_pBody);
  if (!body) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Dynamic type cast error\n");
    return -3;
  }
  int32_t result = 0;
  // The decoded text is the body's text: moved, not copied.
  body->m_mbsText = std::move(decoded);
  nsEmlBreakerUtils::lowerCopy(body->m_mbslwrText, body->m_mbsText);
  const int32_t lowerError = body->m_mbslwrText.getLastError();
  if (lowerError != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Error while trying to initialize pTextPlainBody->m_mbslwrText\n");
    // Only a memory failure ends the work here. Another error is kept in result and returned at
    // the end, after the URLs, maps and summary have been made.
    if (lowerError == -2) return -2;
    result = lowerError;
  }
  if (body->m_mbsText.c_str() && body->m_mbsText.length() > 0) {
    // URLs are gathered in a local list and moved over only on success, so a failure halfway
    // leaves the body's own list unchanged and the part still gets its summary.
    urlutils::TUrlVector urls;
    int32_t found = 0;
    try {
      found = nsEmlBreakerUtils::extractUrlsFromText(body->m_mbsText.c_str(), body->m_mbsText.length(), urls,
                                                     m_pStringConversion);
    } catch (const std::bad_alloc&) {
      found = -2;
    }
    if (found == 0) {
      body->m_vecUrls = std::move(urls);
    } else {
      AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Cannot extract URLs for text plain part\n");
    }
  }
  body->m_pRegexLib = m_pRegexLib;
  body->m_hBuffMapText = mapOf(m_pRegexLib, body->m_mbsText);
  body->m_hBuffMapLwrText = mapOf(m_pRegexLib, body->m_mbslwrText);
  // Runs after the URLs are stored, because the summary takes their positions from m_vecUrls. Its
  // answer is not used.
  _buildTextSummary(part);
  return result;
}

int32_t CPartsBreaker::_buildTextSummary(CPart* part) {
  AS_TRACE(AS_TRACE_INFO, "Creating summary\n");
  auto* body = dynamic_cast<CPartBodyTextPlain*>(part->m_pBody);
  if (!body) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Dynamic type cast error <CPartBodyTextPlain*>\n");
    return 0;
  }
  std::vector<CTextSummary::SUrlSpan, ascommon::host_allocator<CTextSummary::SUrlSpan>> spans;
  try {
    spans.reserve(body->m_vecUrls.size());
    uint64_t previousEnd = 0;
    // The third value flags a URL that starts before the previous one ended. A URL at 10 with
    // length 20 ends at 30, so a next one at 20 gets 1 and one at 30 gets 0.
    for (const urlutils::TUrl& url : body->m_vecUrls) {
      const uint64_t start = url.urlStart;
      const uint64_t len = url.urlText.c_str() ? url.urlText.length() : 0;
      spans.push_back({start, len, static_cast<uint8_t>(!spans.empty() && start < previousEnd ? 1 : 0)});
      previousEnd = start + len;
    }
  } catch (const std::bad_alloc&) {
    // When memory runs out the summary is still built, but from the text alone.
    spans.clear();
  }
  CTextSummary summary(m_pExtractRegexes);
  summary.reset();
  summary.addText(body->m_mbsText.c_str() ? body->m_mbsText.c_str() : "", body->m_mbsText.length(), spans.data(),
                  spans.size());
  summary.finish();
  if (summary.getSummary().c_str() && summary.getSummary().length() > 0) body->m_mbsSummary = summary.getSummary();
  return 0;
}

int32_t CPartsBreaker::_buildHtmlSummary(CPart* part, CHtmlSummary2& summary) {
  auto* body = dynamic_cast<CPartBodyTextHtml*>(part->m_pBody);
  // Must follow the parse, since the summary collects its input as a listener. The reference
  // points into the summary object, so the text is copied to the body while that object lives.
  const ascommon::sstring& text = summary.finish();
  if (!body) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Dynamic type cast error <CPartBodyTextHtml*>\n");
    return 0;
  }
  if (text.c_str() && text.length() > 0) body->m_mbsSummary = text;
  return 0;
}

}  // namespace nsEmlComponents

namespace nsEmlComponents {

namespace {

// Unlike startsWith, works on a pointer and a length, so the text needs no terminator; a null text
// gives false.
bool beginsWith(const char* text, size_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text && length >= n && std::memcmp(text, prefix, n) == 0;
}

void addLength(Json::Value& object, const char* key, uint64_t length) {
  // Asking for a missing key creates an empty slot, which counts as 0. Adding 12 and then 5 under
  // one key leaves 17.
  Json::Value& slot = object[key];
  const uint64_t present = slot.isUInt64() ? slot.asUInt64() : 0;
  slot = Json::Value(static_cast<Json::UInt64>(present + length));
}

size_t textUrlCount(const HTMLPartUrlInfo* info) { return info ? info->getTextUrls().size() : 0; }

}  // namespace

// Parses the decoded source once and fills the body from the parser, the DOM tree and the other
// listeners. Unlike the plain text road it goes on without any text, parsing an empty string.
// imageBudget is what remains for decoded inline images.
int32_t CPartsBreaker::_breakTextHtmlPart(CPart* part, uint64_t imageBudget, CMessageBudget* budget) {
  AS_TRACE(AS_TRACE_INFO, "[CPartsBreaker::_breakTextHtmlPart] Begin\n");
  urlutils::ASUrlListener urlListener;
  CHtmlSummary2 summary(m_pExtractRegexes);
  HtmlTraceSignParser trace(m_pStringConversion);
  HTMLDOMTree dom;
  CMinHash minHash(9, 200, 40);
  urlutils::KnownUrlCounts known(64);

  ascommon::sstring decoded;
  int32_t begun = 0;
  if (!_beginTextPart(part, "text/html", decoded, &begun)) return begun;
  auto* body = dynamic_cast<CPartBodyTextHtml*>(part->m_pBody);
  if (!body) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Dynamic type cast error\n");
    return -3;
  }
  // A part without a node has no decoded text; the decoded text is the
  // body's raw text, moved, not copied.
  if (!decoded.isNull()) body->m_mbsRaw = std::move(decoded);
  nsEmlBreakerUtils::lowerCopy(body->m_mbslwrRaw, body->m_mbsRaw);
  if (body->m_mbslwrRaw.getLastError() != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CpartsBreaker] String error while trying to lower UTF8 decoded body to part\n");
    // Other string errors are only traced, here and at the two lower-case copies further down, and
    // the work continues.
    if (body->m_mbslwrRaw.getLastError() == -2) return -2;
  }

  auto* urlInfo = new (std::nothrow) HTMLPartUrlInfo();
  if (!urlInfo) {
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Memory allocation error while trying to initialize HTMLPartUrlInfo\n");
    return -2;
  }
  // Owned by the body from here, so every later exit frees it.
  body->m_pUrlInfo = urlInfo;
  urlListener.setUrlInfo(urlInfo);
  if (urlListener.getParser().init(m_pStringConversion) != 0)
    AS_TRACE(AS_TRACE_ERROR, "[CPartsBreaker] Cannot initialize html url parser\n");

  CHTMLParser2& parser = body->m_oParser2;
  // The listeners live on this stack while the parser stays with the body.
  struct ListenerGuard {
    CHTMLParser2& parser;
    // The guard is declared after the listeners and so is destroyed before them: the parser drops
    // its pointers while they still point to living objects, on every exit.
    ~ListenerGuard() { parser.clearListeners(); }
  } listenerGuard{parser};
  parser.addListener(&summary);
  parser.addListener(&trace);
  parser.addListener(&dom);
  const char* raw = body->m_mbsRaw.c_str() ? body->m_mbsRaw.c_str() : "";
  // A parse error is only traced, and the steps below use what was gathered up to then.
  const int32_t parsed = parser.parseBuffer(raw, body->m_mbsRaw.length(), true, true, false);
  if (parsed != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] pHtmlBody->m_oParser2.parseBuffer return with error (%d)\n", parsed);

  // These URLs are known only once the style sheets have been read, and they are handed to the
  // parser before its URL and image lists are processed. The reference is used again below for the
  // count, so dom must stay alive.
  const auto& cssImageUrls = dom.getCSSParser().getImageUrls();
  parser.addImageUrls(cssImageUrls);

  // The base URL is set first. If that fails, the || skips processUrls and the links are not
  // processed.
  if (urlListener.setBaseUrl(parser.getBaseUrl()) != 0 || urlListener.processUrls(parser.getUrls()) != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Error while trying to parse html urls\n");
  body->m_bHasBaseUrl = parser.hasBaseUrl() ? 1 : 0;
  if (urlListener.processImages(parser.getImages()) != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Error while trying to parse html img urls\n");

  // Inline images within the message's budget.
  body->m_uCidImages = 0;
  uint64_t bytesUsed = 0;
  const auto& images = parser.getImages();
  for (size_t i = 0; i < images.size(); ++i) {
    const CHTMLImage* image = images[i];
    if (!image) continue;
    size_t cidLength = 0;
    // Counted before any of the checks below, so images without inline data are included.
    if (image->getCidSrc(&cidLength) && cidLength > 0) ++body->m_uCidImages;
    size_t length = 0;
    const char* source = image->getDataSrc(&length);
    // The plain source is tried when the data source does not hold an inline image.
    if (!beginsWith(source, length, "data:image")) source = image->getSrc(&length);
    if (!beginsWith(source, length, "data:image")) continue;
    size_t semicolon = length;
    // Searches backwards for the last semicolon. In "data:image/png;base64,AAAA" it is at 14, so
    // the media type is the 9 characters after "data:". The prefix test above ensures that length
    // - 1 does not wrap.
    for (size_t k = length - 1; k > 0; --k) {
      if (source[k] == ';') {
        semicolon = k;
        break;
      }
    }
    if (semicolon == length) continue;
    const std::string_view tail(source + semicolon, length - semicolon);
    const size_t marker = tail.find("base64,");
    if (marker == std::string_view::npos) continue;
    ascommon::sstring mediaType;
    mediaType.assign(source + 5, semicolon - 5);
    ascommon::sstring encoded;
    // The 7 skips "base64," itself: with the marker at 1 in the tail, the encoded text starts at
    // 8.
    if (encoded.assign(tail.data() + marker + 7, tail.size() - marker - 7) != 0) continue;
    const char* encodedText = encoded.c_str() ? encoded.c_str() : "";
    const int32_t estimate = ascommon::base64DecodedLength(encodedText, true);
    if (estimate <= 0) continue;
    // Tested before the block is allocated. With a budget of 1000 and 700 used, an estimate of 300
    // is refused and 299 accepted; the loop goes on, so a smaller image later may still fit.
    if (bytesUsed + static_cast<uint64_t>(estimate) >= imageBudget) {
      AS_TRACE(AS_TRACE_ERROR, "sumImgSize will be too large\n");
      continue;
    }
    auto* bytes = static_cast<uint8_t*>(ascommon::hostAllocNoThrow(static_cast<size_t>(estimate)));
    if (!bytes) continue;
    const int32_t count = ascommon::base64Decode(bytes, encodedText, true);
    auto* record = new (std::nothrow) CImageData();
    if (record) {
      record->size = count > 0 ? static_cast<uint32_t>(count) : 0;
      record->index = static_cast<uint32_t>(i);
      // The decoded bytes are freed below, so what the record keeps must not point into them.
      _getImageInfo(bytes, record->size, mediaType, *record, budget);
      try {
        body->m_vecImages.push_back(record);
      } catch (const std::bad_alloc&) {
        delete record;
      }
    }
    // The estimate is charged, not the decoded count, even when no record could be stored.
    bytesUsed += static_cast<uint64_t>(estimate);
    ascommon::hostFree(bytes);
  }

  if (budget) {
    if (budget->styleVisitsLeft() == 0)
      AS_TRACE(AS_TRACE_WARNING, "[CPartsBreaker] Styles not matched: the message's style budget is spent\n");
    // Limits style matching to what earlier parts left over. The visits made are deducted after
    // applyStyles, so parts that share a budget draw on one total.
    dom.setMatchBudget(budget->styleVisitsLeft());
  }
  // Must come before the visible text, the invisibility figures and the node colours are read, as
  // these depend on the applied styles.
  dom.applyStyles();
  if (budget) budget->spendStyleVisits(dom.getMatchVisits());
  size_t allLength = 0;
  const char* allText = parser.getAllText(&allLength);
  size_t formLength = 0;
  const char* formText = parser.getAllTextInterpretted2Forms(&formLength);

  size_t visibleLength = 0;
  dom.getAllTextCSSProperty(body->m_mbsVisibleText, &visibleLength);
  body->m_uCssImageUrls = cssImageUrls.size();
  body->m_bHasInvisibleText = dom.hasInvisibleText();
  body->m_bCssStringValue = dom.hasCssContent();
  body->m_fInvisiblePercent = dom.getInvisiblePercent();

  // URLs of the visible text, then those of the whole text that the visible
  // text does not already account for.
  urlutils::URLParser& urlParser = urlListener.getParser();
  if (body->m_mbsVisibleText.c_str() &&
      urlParser.parseText(&urlListener, body->m_mbsVisibleText.c_str(), body->m_mbsVisibleText.length(), nullptr) != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Error while trying to parse html text urls\n");
  // Taken between the two passes: the second one adds to the same list, and the difference is the
  // number of hidden URLs.
  const size_t visibleUrls = textUrlCount(urlInfo);
  for (size_t k = 0; k < visibleUrls; ++k) {
    const ascommon::sstring key = urlInfo->getTextUrls()[k]->getRawUrl();
    // Repeats are counted, not just noted: a URL seen twice in the visible text is stored as 2, so
    // the second pass can tell a further copy from those already listed.
    if (int32_t* count = known.lookup(key)) {
      ++*count;
    } else {
      known.add(key, 1);
    }
  }
  if (allText && urlParser.parseText(&urlListener, allText, allLength, &known) != 0)
    AS_TRACE(AS_TRACE_DIAG, "[CPartsBreaker] Error while trying to parse html text urls\n");
  if (textUrlCount(urlInfo) > visibleUrls)
    body->m_uHiddenTextUrls = static_cast<uint32_t>(textUrlCount(urlInfo) - visibleUrls);

  _buildHtmlSummary(part, summary);

  body->m_uTraceTags = trace.getTagCount();
  uint64_t shingles = 0;
  // The signature is made from the text the trace listener built during the parse, not from the
  // visible or raw text.
  body->m_mbsMinHash = minHash.computeSignature(trace.getText(), trace.getTextLength(), &shingles);
  body->m_uTraceShingles = shingles;

  if (allText) body->m_mbsText.assign(allText, allLength);
  else body->m_mbsText = "";
  // Form text is appended only when it is longer than the text so far: 40 bytes of text and 100 of
  // form text give 140, while 200 bytes of text stay as they are. The visible text is judged
  // separately by its own length.
  if (formText && body->m_mbsText.length() < formLength) body->m_mbsText.append(formText, formLength);
  if (formText && body->m_mbsVisibleText.length() < formLength) body->m_mbsVisibleText.append(formText, formLength);

  // Lower-cased after the form text was appended, so that both versions hold the same content.
  nsEmlBreakerUtils::lowerCopy(body->m_mbslwrText, body->m_mbsText);
  if (body->m_mbslwrText.getLastError() != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CpartsBreaker] String error while trying to lower UTF8 html interpreted text\n");
    if (body->m_mbslwrText.getLastError() == -2) return -2;
  }
  nsEmlBreakerUtils::lowerCopy(body->m_mbslwrVisibleText, body->m_mbsVisibleText);
  if (body->m_mbslwrVisibleText.getLastError() != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[CpartsBreaker] String error while trying to lower UTF8 html visible interpreted text\n");
    if (body->m_mbslwrVisibleText.getLastError() == -2) return -2;
  }

  body->m_pRegexLib = m_pRegexLib;
  // The maps are made last, when all four strings have their final content.
  body->m_hBuffMapText = mapOf(m_pRegexLib, body->m_mbsText);
  body->m_hBuffMapLwrText = mapOf(m_pRegexLib, body->m_mbslwrText);
  body->m_hBuffMapRaw = mapOf(m_pRegexLib, body->m_mbsRaw);
  body->m_hBuffMapLwrRaw = mapOf(m_pRegexLib, body->m_mbslwrRaw);

  // Keys "RRGGBB" (upper-case hex, channels capped at 255) and the rounded
  // font size; written by hand, as there is one per text node.
  const auto colourKey = [](const CSSColor& colour, char* key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint32_t channels[3] = {colour.m_red, colour.m_green, colour.m_blue};
    for (int i = 0; i < 3; ++i) {
      // Each channel becomes two hex digits: 255, 128, 0 gives "FF8000", and a channel of 300 is
      // written as FF.
      const uint32_t v = channels[i] > 255 ? 255u : channels[i];
      key[2 * i] = kHex[v >> 4];
      key[2 * i + 1] = kHex[v & 15];
    }
    key[6] = '\0';
  };
  for (const HTMLDOMNode* node : dom.getStyledText()) {
    if (!node || node->getTextLength() == 0) continue;
    char key[16];
    colourKey(node->m_color, key);
    addLength(body->m_jsonTextColours, key, node->getTextLength());
    colourKey(node->m_background, key);
    addLength(body->m_jsonBackgroundColours, key, node->getTextLength());
    *std::to_chars(key, key + sizeof key - 1, static_cast<int>(node->m_fontSize + 0.5f)).ptr = '\0';
    // The key is now the font size rounded to a whole number: 12.6 plus 0.5 is cut to 13.
    addLength(body->m_jsonFontSizes, key, node->getTextLength());
  }

  AS_TRACE(AS_TRACE_INFO, "[HTML] m_mbsText(length=%d)\n", static_cast<int>(body->m_mbsText.length()));
  AS_TRACE(AS_TRACE_INFO, "[HTML] m_mbslwrText(length=%d)\n", static_cast<int>(body->m_mbslwrText.length()));
  AS_TRACE(AS_TRACE_INFO, "[HTML] m_mbsRaw(length=%d)\n", static_cast<int>(body->m_mbsRaw.length()));
  AS_TRACE(AS_TRACE_INFO, "[HTML] m_mbslwrRaw(length=%d)\n", static_cast<int>(body->m_mbslwrRaw.length()));
  AS_TRACE(AS_TRACE_INFO, "[CPartsBreaker::_breakTextHtmlPart] End\n");
  return 0;
}

}  // namespace nsEmlComponents
