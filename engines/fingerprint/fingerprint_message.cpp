// The message texts that are fingerprinted: Subject and text parts joined,
// URLs of plain text reduced to their hosts, tokens that hold a listed word
// blanked.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/as_services.h"
#include "common/string_utils.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/urlparser/url_components.h"
#include "engines/urlparser/url_memo.h"

namespace {

using nsEmlComponents::CPart;

// The piece a part gives a message text: its text, the plain body whose
// URLs become hosts in it, and an HTML body's visible text (when it has
// one). No text: the part gives nothing (no body, another kind, or a
// multipart body after other pieces).
struct SPiece {
  const ascommon::sstring* text = nullptr;
  const nsEmlComponents::CPartBodyTextPlain* plain = nullptr;
  const ascommon::sstring* visible = nullptr;
};

SPiece pieceOf(const CPart* part, bool first) {
  SPiece piece;
  if (!part || !part->m_pBody) return piece;
  switch (part->m_pBody->getType()) {
    case nsEmlComponents::PART_TYPE_MULTIPART:
      if (!first) return piece;
      [[fallthrough]];
    case nsEmlComponents::PART_TYPE_TEXT:
      piece.plain = static_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody);
      piece.text = &piece.plain->m_mbslwrText;
      break;
    case nsEmlComponents::PART_TYPE_HTML: {
      auto* html = static_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody);
      piece.text = &html->m_mbslwrText;
      if (!html->m_mbslwrVisibleText.empty()) piece.visible = &html->m_mbslwrVisibleText;
      break;
    }
    default:
      break;
  }
  return piece;
}

// Appends source (the piece's text or visible text) and a blank to text,
// the plain body's URLs made hosts in it when there are words: 0, or -2 for
// no memory.
int32_t appendPiece(ascommon::sstring& text, const SPiece& piece, const ascommon::sstring& source,
                    const CFiprEngine::WordList* words) {
  const size_t start = text.length();
  text.append(source.c_str(), source.length());
  if (text.getLastError() != 0) return -2;
  if (piece.plain && words) {
    try {
      CFiprEngine::replaceUrlsByHosts(text.data() + start, source.length(), piece.plain->m_vecUrls, *words);
    } catch (const std::bad_alloc&) {
      return -2;
    }
  }
  text.append(" ", 1);
  return text.getLastError() != 0 ? -2 : 0;
}

bool holdsAnyWord(const char* host, size_t length, const CFiprEngine::WordList& words) {
  for (const ascommon::sstring& word : words)
    if (!word.empty() && ascommon::findBuffer(host, length, word.c_str(), word.length())) return true;
  return false;
}

}  // namespace

int32_t CFiprEngine::buildText(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                               ascommon::sstring* out, const WordList* words, bool visibleHtml) const {
  if (!out) return -1;
  *out = "";
  // Each piece is appended as it is taken, followed by a blank.
  ascommon::sstring joined("");
  uint64_t pieces = 0;
  if (headers) {
    nsEmlComponents::CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"));
    if (subject && *subject && (*subject)->GetType() == nsEmlComponents::kHeaderSubject) {
      if (appendPiece(joined, SPiece{}, (*subject)->m_strlwrValueDecoded, nullptr) != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Problems adding the text from headers\n");
        return -2;
      }
      ++pieces;
    }
  }
  if (parts) {
    nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts();
    if (!plain) {
      AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Internal error getting the text parts\n");
      return -3;
    }
    nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
    if (!html) {
      AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Internal error getting the html parts\n");
      return -3;
    }
    nsBreakerStructs::CPartsArray* multi = parts->getMultipartParts();
    if (!multi) {
      AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Internal error getting the multi parts\n");
      return 0;
    }
    const auto add = [&](const CPart* part, const WordList* partWords) {
      const SPiece piece = pieceOf(part, pieces == 0);
      if (!piece.text) return 0;
      ++pieces;
      return appendPiece(joined, piece, visibleHtml && piece.visible ? *piece.visible : *piece.text, partWords);
    };
    for (uint64_t i = 0; i < plain->getSize(); ++i)
      if (const int32_t r = add(plain->getAt(i), words); r != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Problems adding a text part\n");
        return r;
      }
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const int32_t r = add(html->getAt(i), nullptr); r != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Problems adding a html part\n");
        return r;
      }
    for (uint64_t i = 0; i < multi->getSize(); ++i)
      if (const int32_t r = add(multi->getAt(i), nullptr); r != 0) return r;
  }
  blankWords(words, joined);
  *out = std::move(joined);
  return 0;
}

int32_t CFiprEngine::buildMessageText(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                                      ascommon::sstring* out, const WordList* words) const {
  return buildText(headers, parts, out, words, false);
}

int32_t CFiprEngine::buildMessageTextV2(nsBreakerStructs::CPartsContainer* parts, ascommon::sstring* out,
                                        const WordList* words) const {
  return buildText(nullptr, parts, out, words, true);
}

int32_t CFiprEngine::buildMessageTexts(nsBreakerStructs::CPartsContainer* parts, ascommon::sstring* text,
                                       ascommon::sstring* visibleText, int32_t* visibleResult, const WordList* words,
                                       ascommon::sstring* wholeText, int32_t* wholeResult) const {
  // Every failure is left to the texts built apart, which trace it.
  const auto apart = [&] {
    const int32_t result = buildMessageText(nullptr, parts, text, words);
    *visibleResult = buildMessageTextV2(parts, visibleText, words);
    if (wholeText) *wholeResult = buildMessageText(nullptr, parts, wholeText, nullptr);
    return result;
  };
  if (!parts || !text || !visibleText || !visibleResult || (wholeText && !wholeResult)) return apart();
  nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts();
  nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
  nsBreakerStructs::CPartsArray* multi = parts->getMultipartParts();
  if (!plain || !html || !multi) return apart();
  // The pieces are appended to the texts as they are taken: the whole text
  // gets each part's text as it is, the text the same with the plain parts'
  // URLs made hosts. The visible text is the text until an HTML part's
  // visible text differs from its text; from there on it is built beside it.
  ascommon::sstring joined(""), visible, whole("");
  bool apartVisible = false;
  uint64_t pieces = 0;
  const auto addOne = [&](const CPart* part, const WordList* partWords) {
    const SPiece piece = pieceOf(part, pieces == 0);
    if (!piece.text) return true;
    ++pieces;
    const size_t start = joined.length();
    if ((wholeText && appendPiece(whole, piece, *piece.text, nullptr) != 0) ||
        appendPiece(joined, piece, *piece.text, partWords) != 0)
      return false;
    if (!apartVisible && piece.visible && !(*piece.visible == *piece.text)) {
      apartVisible = true;
      visible.assign(joined.c_str(), start);
    }
    if (apartVisible) {
      if (piece.visible)
        visible.append(piece.visible->c_str(), piece.visible->length());
      else
        visible.append(joined.c_str() + start, piece.text->length());
      visible.append(" ", 1);
      if (visible.getLastError() != 0) return false;
    }
    return true;
  };
  for (uint64_t i = 0; i < plain->getSize(); ++i)
    if (!addOne(plain->getAt(i), words)) return apart();
  for (uint64_t i = 0; i < html->getSize(); ++i)
    if (!addOne(html->getAt(i), nullptr)) return apart();
  for (uint64_t i = 0; i < multi->getSize(); ++i)
    if (!addOne(multi->getAt(i), nullptr)) return apart();
  blankWords(words, joined);
  if (apartVisible) {
    blankWords(words, visible);
    *visibleText = std::move(visible);
  } else {
    *visibleText = joined;
    if (visibleText->getLastError() != 0) return apart();
  }
  *text = std::move(joined);
  if (wholeText) {
    *wholeText = std::move(whole);
    *wholeResult = 0;
  }
  *visibleResult = 0;
  return 0;
}

void CFiprEngine::replaceUrlsByHosts(ascommon::sstring& text, const urlutils::TUrlVector& urls,
                                     const WordList& words) {
  if (text.data()) replaceUrlsByHosts(text.data(), text.length(), urls, words);
}

void CFiprEngine::replaceUrlsByHosts(char* data, size_t length, const urlutils::TUrlVector& urls,
                                     const WordList& words) {
  // What a record puts in place of its URL: nothing (unusable), blanks, or
  // its lower-case host. A URL repeated is decoded and parsed once.
  struct SReplacement {
    bool usable = false;
    ascommon::sstring host;  // empty: blanks only
  };
  urlutils::TUrlMemo<SReplacement> memo;
  for (const urlutils::TUrl& record : urls) {
    const uint64_t end = record.urlStart + record.urlText.length();
    if (end > length || end < record.urlStart || record.isEmbedded()) continue;
    const uint64_t from = record.urlStart + record.schemeStart;
    if (from > end) continue;
    SReplacement made;
    const SReplacement* replacement = memo.find(record);
    if (!replacement) {
      // The decoded form is cached in the record: work on a copy, the
      // part's records are shared with other threads.
      urlutils::TUrl url(record);
      ascommon::sstring decoded;
      try {
        decoded = url.getDecodedUrl();
      } catch (const std::bad_alloc&) {
        throw;
      } catch (...) {
        continue;
      }
      CUrlComponents components;
      if (!decoded.empty() && components.parse(decoded.c_str(), decoded.length()) == 0) {
        size_t hostLength = 0;
        const char* host = components.getHostLower(&hostLength);
        made.usable = host && hostLength > 0;
        if (made.usable && !holdsAnyWord(host, hostLength, words)) {
          made.host.assign(host, hostLength);
          if (made.host.getLastError() == -2) throw std::bad_alloc();
        }
      }
      replacement = memo.add(record, std::move(made));
      if (!replacement) replacement = &made;  // not remembered: too many variants of one text
    }
    if (!replacement->usable) continue;
    std::memset(data + from, ' ', static_cast<size_t>(end - from));
    if (!replacement->host.empty())
      std::memcpy(data + from, replacement->host.c_str(),
                  std::min<size_t>(replacement->host.length(), static_cast<size_t>(end - from)));
  }
}

void CFiprEngine::blankWords(const WordList* words, ascommon::sstring& text) {
  if (!words || text.empty()) return;
  char* data = text.data();
  const size_t length = text.length();
  // The text searches as one string (a NUL in it, not the last byte, is a
  // blank).
  for (size_t i = 0; i + 1 < length;) {
    const void* nul = std::memchr(data + i, 0, length - 1 - i);
    if (!nul) break;
    i = static_cast<size_t>(static_cast<const char*>(nul) - data);
    data[i++] = ' ';
  }
  auto separatorAt = [&](size_t i) { return i >= length || isSeparator(static_cast<uint8_t>(data[i])); };
  // Each search goes on after the token it blanked, so a word costs one
  // pass over the text.
  for (const ascommon::sstring& word : *words) {
    if (word.empty()) continue;
    size_t from = 0;
    while (from < length) {
      const char* hit = ascommon::findBuffer(data + from, length - from, word.c_str(), word.length());
      if (!hit) break;
      const size_t at = static_cast<size_t>(hit - data);
      for (size_t i = at; i > from && !separatorAt(i - 1);) data[--i] = ' ';
      size_t i = at;
      for (; i < at + word.length(); ++i) data[i] = ' ';
      for (; !separatorAt(i); ++i) data[i] = ' ';
      from = i;
    }
  }
}
