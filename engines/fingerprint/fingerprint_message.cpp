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
using Pieces = ascommon::CArray<ascommon::sstring, 64>;

// 0 added (or nothing to add), -2 no memory.
int32_t addPiece(Pieces& pieces, const ascommon::sstring& text) {
  ascommon::sstring piece;
  piece.assign(text.c_str() ? text.c_str() : "", text.length());
  if (piece.getLastError() != 0) return -2;
  return pieces.add(std::move(piece)) == 0 ? 0 : -2;
}

int32_t addPlainPiece(Pieces& pieces, const nsEmlComponents::CPartBodyTextPlain* body,
                      const CFiprEngine::WordList* words) {
  if (!words) return addPiece(pieces, body->m_mbslwrText);
  ascommon::sstring copy;
  copy.assign(body->m_mbslwrText.c_str() ? body->m_mbslwrText.c_str() : "", body->m_mbslwrText.length());
  if (copy.getLastError() != 0) return -2;
  try {
    CFiprEngine::replaceUrlsByHosts(copy, body->m_vecUrls, *words);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  return pieces.add(std::move(copy)) == 0 ? 0 : -2;
}

// The piece of one part by its body kind; a part without body adds nothing.
int32_t addPartPiece(Pieces& pieces, const CPart* part, const CFiprEngine::WordList* words, bool visibleHtml) {
  if (!part || !part->m_pBody) return 0;
  switch (part->m_pBody->getType()) {
    case nsEmlComponents::PART_TYPE_TEXT:
      return addPlainPiece(pieces, static_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody), words);
    case nsEmlComponents::PART_TYPE_MULTIPART:
      if (!pieces.isEmpty()) return 0;
      return addPlainPiece(pieces, static_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody), words);
    case nsEmlComponents::PART_TYPE_HTML: {
      auto* html = static_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody);
      if (visibleHtml && !html->m_mbslwrVisibleText.empty()) return addPiece(pieces, html->m_mbslwrVisibleText);
      return addPiece(pieces, html->m_mbslwrText);
    }
    default:
      return 0;
  }
}

// The pieces joined, each followed by a blank, and the listed words
// blanked: 0, or -2 for no memory.
int32_t joinPieces(const Pieces& pieces, const CFiprEngine::WordList* words, ascommon::sstring* out) {
  ascommon::sstring joined("");
  for (const ascommon::sstring& piece : pieces) {
    joined.append(piece.c_str(), piece.length());
    joined.append(" ", 1);
  }
  if (joined.getLastError() != 0) return -2;
  CFiprEngine::blankWords(words, joined);
  *out = std::move(joined);
  return 0;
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
  Pieces pieces;
  if (headers) {
    nsEmlComponents::CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"));
    if (subject && *subject && (*subject)->GetType() == nsEmlComponents::kHeaderSubject &&
        addPiece(pieces, (*subject)->m_strlwrValueDecoded) != 0) {
      AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Problems adding the text from headers\n");
      return -2;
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
    for (uint64_t i = 0; i < plain->getSize(); ++i)
      if (const int32_t r = addPartPiece(pieces, plain->getAt(i), words, visibleHtml); r != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Problems adding a text part\n");
        return r;
      }
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const int32_t r = addPartPiece(pieces, html->getAt(i), nullptr, visibleHtml); r != 0) {
        AS_TRACE(AS_TRACE_ERROR, "[FingerPrint]Problems adding a html part\n");
        return r;
      }
    for (uint64_t i = 0; i < multi->getSize(); ++i)
      if (const int32_t r = addPartPiece(pieces, multi->getAt(i), nullptr, visibleHtml); r != 0) return r;
  }
  return joinPieces(pieces, words, out);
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
                                       ascommon::sstring* visibleText, int32_t* visibleResult,
                                       const WordList* words) const {
  // Every failure is left to the two texts built apart, which trace it.
  const auto apart = [&] {
    const int32_t result = buildMessageText(nullptr, parts, text, words);
    *visibleResult = buildMessageTextV2(parts, visibleText, words);
    return result;
  };
  if (!parts || !text || !visibleText || !visibleResult) return apart();
  nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts();
  nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
  nsBreakerStructs::CPartsArray* multi = parts->getMultipartParts();
  if (!plain || !html || !multi) return apart();
  // Both piece lists grow in step; only an HTML body gives each its own.
  // While every piece is the same in both, the two texts are one: it is
  // joined (and its words blanked) once.
  Pieces pieces, visiblePieces;
  bool samePieces = true;
  const auto addBoth = [&](const CPart* part, const WordList* partWords) {
    if (part && part->m_pBody && part->m_pBody->getType() == nsEmlComponents::PART_TYPE_TEXT) {
      auto* body = static_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody);
      if (addPlainPiece(pieces, body, partWords) != 0) return false;
      return addPiece(visiblePieces, pieces.getAt(pieces.getSize() - 1)) == 0;
    }
    if (addPartPiece(pieces, part, partWords, false) != 0 || addPartPiece(visiblePieces, part, partWords, true) != 0)
      return false;
    const uint64_t count = pieces.getSize();
    if (count != visiblePieces.getSize())
      samePieces = false;
    else if (count > 0 && samePieces)
      samePieces = pieces.getAt(count - 1) == visiblePieces.getAt(count - 1);
    return true;
  };
  for (uint64_t i = 0; i < plain->getSize(); ++i)
    if (!addBoth(plain->getAt(i), words)) return apart();
  for (uint64_t i = 0; i < html->getSize(); ++i)
    if (!addBoth(html->getAt(i), nullptr)) return apart();
  for (uint64_t i = 0; i < multi->getSize(); ++i)
    if (!addBoth(multi->getAt(i), nullptr)) return apart();
  if (joinPieces(pieces, words, text) != 0) return apart();
  if (samePieces) {
    *visibleText = *text;
    if (visibleText->getLastError() != 0) return apart();
  } else if (joinPieces(visiblePieces, words, visibleText) != 0) {
    return apart();
  }
  *visibleResult = 0;
  return 0;
}

void CFiprEngine::replaceUrlsByHosts(ascommon::sstring& text, const urlutils::TUrlVector& urls,
                                     const WordList& words) {
  char* data = text.data();
  const size_t length = text.length();
  if (!data) return;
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
