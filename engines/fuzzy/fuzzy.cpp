#include "engines/fuzzy/fuzzy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "common/as_services.h"
#include "common/casettings.h"
#include "common/string_utils.h"
#include "common/trace_text.h"
#include "engines/clouddata/address_words.h"
#include "engines/fuzzy/fuzzy_generator.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/urlparser/html_url_info.h"

namespace {

using nsEmlComponents::CHeader;
using UrlCopies = std::vector<urlutils::TUrl, ascommon::host_allocator<urlutils::TUrl>>;

// The bytes the text loops stop at: 1 a blank, 2 the first byte of a URL
// start ('h', 'w'); every other byte is passed over at once.
constexpr uint8_t kStopBlank = 1, kStopUrl = 2;
constexpr std::array<uint8_t, 256> makeStops() {
  std::array<uint8_t, 256> table{};
  for (unsigned char c : {'\t', '\n', '\r', ' '}) table[c] = kStopBlank;
  table['h'] = table['w'] = kStopUrl;
  return table;
}
constexpr std::array<uint8_t, 256> kStops = makeStops();
uint8_t stopOf(char c) { return kStops[static_cast<uint8_t>(c)]; }

bool endsUrlSpan(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '>'; }

bool startsWith(const char* text, size_t left, const char* prefix, size_t length) {
  return left >= length && std::equal(prefix, prefix + length, text);
}

bool startsUrl(const char* text, size_t left) {
  return startsWith(text, left, "http://", 7) || startsWith(text, left, "https://", 8) ||
         startsWith(text, left, "www", 3);
}

const ascommon::sstring* lowerTextOf(const nsEmlComponents::CPart* part) {
  if (!part || !part->m_pBody) return nullptr;
  if (auto* plain = dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody))
    return &plain->m_mbslwrText;
  if (auto* html = dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody)) return &html->m_mbslwrText;
  return nullptr;
}

// Appends " " and the first 30000 bytes of each part's text while the text
// is below 30000 bytes.
bool appendParts(nsBreakerStructs::CPartsArray* array, ascommon::sstring& text) {
  for (uint64_t i = 0; i < array->getSize(); ++i) {
    if (text.length() >= FuzzyEngine::kPartBytes) break;
    const ascommon::sstring* part = lowerTextOf(array->getAt(i));
    if (!part) continue;
    text.append(" ", 1);
    text.append(part->c_str(), std::min<size_t>(part->length(), FuzzyEngine::kPartBytes));
    if (text.getLastError() != 0) return false;
  }
  return true;
}

// The length appendParts gives a text that starts with length bytes.
size_t appendedLength(nsBreakerStructs::CPartsArray* array, size_t length) {
  for (uint64_t i = 0; i < array->getSize(); ++i) {
    if (length >= FuzzyEngine::kPartBytes) break;
    const ascommon::sstring* part = lowerTextOf(array->getAt(i));
    if (!part) continue;
    length += 1 + std::min<size_t>(part->length(), FuzzyEngine::kPartBytes);
  }
  return length;
}

// A zeroed area of n bytes as the string's content, to be finished with
// setLength; null when it cannot be had.
char* writeArea(ascommon::sstring& text, size_t n) { return text.resize(n + 1, 0) == 0 ? text.data() : nullptr; }

// Every occurrence of each word, longest words first, becomes blanks. True
// when one of them spans the byte before boundary and the one at it.
bool blankWords(ascommon::sstring& text, const CloudUtils::WordList& words, size_t boundary = 0) {
  std::vector<const ascommon::sstring*, ascommon::host_allocator<const ascommon::sstring*>> order;
  order.reserve(words.getSize());
  for (const auto& word : words)
    if (!word.empty()) order.push_back(&word);
  std::stable_sort(order.begin(), order.end(),
                   [](const ascommon::sstring* a, const ascommon::sstring* b) { return a->length() > b->length(); });
  char* data = text.data();
  const size_t length = text.length();
  bool spans = false;
  for (const ascommon::sstring* word : order) {
    size_t from = 0;
    while (from < length) {
      const char* hit = ascommon::findBuffer(data + from, length - from, word->c_str(), word->length());
      if (!hit) break;
      const size_t at = static_cast<size_t>(hit - data);
      std::fill(data + at, data + at + word->length(), ' ');
      from = at + word->length();
      spans = spans || (at < boundary && from > boundary);
    }
  }
  return spans;
}

}  // namespace

int32_t FuzzyEngine::applySettings(CASettings* settings, uint64_t session) {
  // Without a settings object every key reads as its default.
  auto get = [&](const char16_t* key, int32_t fallback) {
    return settings ? settings->GetInt(key, fallback, session) : fallback;
  };
  auto read = [&](const char16_t* key, int32_t fallback) { return static_cast<uint32_t>(get(key, fallback)); };
  m_defaultBlockSize = read(u"/eml/filter/fuzzy/FuzzyDefaultBlockSize", 32);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Default BlockSize %d\n", static_cast<int>(m_defaultBlockSize));
  m_maxBlockSize = read(u"/eml/filter/fuzzy/FuzzyMaxBlockSize", 99);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Max BlockSize %d\n", static_cast<int>(m_maxBlockSize));
  m_minBlockSize = read(u"/eml/filter/fuzzy/FuzzyMinBlockSize", 8);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Min BlockSize %d\n", static_cast<int>(m_minBlockSize));
  m_stepBlockSize = read(u"/eml/filter/fuzzy/FuzzyStepBlockSize", 8);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Step BlockSize %d\n", static_cast<int>(m_stepBlockSize));
  m_maxSigSize = read(u"/eml/filter/fuzzy/FuzzyMaxSigSize", 120);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Max Sign Size %d\n", static_cast<int>(m_maxSigSize));
  m_minSigSize = read(u"/eml/filter/fuzzy/FuzzyMinSigSize", 40);
  m_minChCountMd5 = read(u"/eml/filter/fuzzy/FuzzyMinChCountMD5", 0);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Min Characters Count for Md5 %d\n", static_cast<int>(m_minChCountMd5));
  const int32_t md5 = get(u"/eml/filter/fuzzy/FuzzyFiveEnabled", 0);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] UseMD5 %d\n", md5);
  const int32_t exact = get(u"/eml/filter/fuzzy/FuzzyUseExactSign", 0);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Use Exact Sign %d\n", exact);
  const int32_t variable = get(u"/eml/filter/fuzzy/FuzzyUseVariableSign", 0);
  AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] Use Variable Sign %d\n", variable);
  if (exact == 0 && variable == 0) {
    AS_TRACE(AS_TRACE_ERROR, "[Fuzzy] UseVariableSign and UseExactSign are false, using ExactSign!\n");
    m_mode = md5 != 0 ? kModeExactMd5_32 : kModeExact;
  } else if (variable == 1) {
    m_mode = md5 != 0 ? kModeVariableMd5_32 : kModeVariable;
  } else if (exact == 1) {
    m_mode = md5 != 0 ? kModeExactMd5_32 : kModeExact;
  }
  return 0;
}

int32_t FuzzyEngine::buildTexts(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                                ascommon::sstring* withoutUrls, ascommon::sstring* withUrls, uint8_t withSubject,
                                ascommon::sstring* withoutSubject, const BBStringList* recipientWords) const {
  if (!parts || !withoutUrls) return -1;
  ascommon::sstring text("");
  if (withSubject == 1 && headers) {
    CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"));
    if (subject && *subject && (*subject)->GetType() == nsEmlComponents::kHeaderSubject)
      text.append((*subject)->m_strValueRaw);
  }
  const size_t subjectLength = text.length();
  nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts();
  if (!plain) {
    AS_TRACE(AS_TRACE_ERROR, "[Fuzzy]Internal error getting the text parts\n");
    return -1;
  }
  nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
  if (!html) {
    AS_TRACE(AS_TRACE_ERROR, "[Fuzzy]Internal error getting the html parts\n");
    return -1;
  }
  if (!appendParts(plain, text) || !appendParts(html, text)) return -2;
  // The text without the Subject is this one's tail when it holds the same
  // parts; each part starts with a blank.
  bool sameTail = withoutSubject && appendedLength(html, appendedLength(plain, 0)) == text.length() - subjectLength &&
                  (subjectLength == text.length() || text.c_str()[subjectLength] == ' ');

  // Copies: resolving a URL's decoded form caches it in the record, and
  // the part's records are shared with other threads.
  UrlCopies urls;
  try {
    for (uint64_t i = 0; withUrls && i < html->getSize(); ++i) {
      const nsEmlComponents::CPart* part = html->getAt(i);
      auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
      if (!body || !body->m_pUrlInfo) continue;
      for (const urlutils::TUrl* url : body->m_pUrlInfo->getAnchorUrls())
        if (url) urls.push_back(*url);
    }
  } catch (const std::bad_alloc&) {
    AS_TRACE(AS_TRACE_ERROR, "[Fuzzy]Problems adding urls from HTML part\n");
    return -2;
  }

  CloudUtils::WordList read;
  if (!recipientWords) {
    CloudUtils::addHeaderAddressWords(headers, "TO", true, read);
    CloudUtils::addHeaderAddressWords(headers, "CC", true, read);
  }
  const CloudUtils::WordList& words = recipientWords ? *recipientWords : read;
  try {
    // A word blanked across the Subject's end changes the tail.
    if (blankWords(text, words, subjectLength)) sameTail = false;
  } catch (const std::bad_alloc&) {
    return -2;
  }

  const char* data = text.c_str() ? text.c_str() : "";
  const size_t length = text.length();
  // The anchors' URLs, decoded, end the text with URLs.
  size_t urlBytes = urls.empty() ? 0 : 7;
  std::vector<ascommon::sstring, ascommon::host_allocator<ascommon::sstring>> decoded;
  try {
    decoded.reserve(urls.size());
    for (urlutils::TUrl& url : urls) {
      ascommon::sstring one;
      try {
        one = url.getDecodedUrl();
      } catch (...) {
        one = ascommon::sstring("link");
      }
      urlBytes += one.c_str() ? one.length() : 0;
      decoded.push_back(std::move(one));
    }
  } catch (const std::bad_alloc&) {
    return -2;
  }
  // One pass writes both texts: the one without URLs drops the blanks and
  // the URL spans, the one with URLs only the blanks. Each is written as
  // the pieces between the bytes it drops, into one area each.
  ascommon::sstring without("");
  char* out = writeArea(without, length);
  if (!out) return -2;
  ascommon::sstring with("");
  char* area = nullptr;
  if (withUrls && !(area = writeArea(with, length + urlBytes))) return -2;
  constexpr size_t kNoTail = static_cast<size_t>(-1);
  size_t written = 0, tailStart = kNoTail, withWritten = 0;
  size_t runStart = 0, withRunStart = 0;
  auto flush = [&](char* target, size_t& n, size_t from, size_t end) {
    if (end > from) {
      std::memcpy(target + n, data + from, end - from);
      n += end - from;
    }
  };
  for (size_t i = 0; i < length;) {
    const uint8_t stop = stopOf(data[i]);
    if (stop == kStopBlank) {
      flush(out, written, runStart, i);
      if (area) flush(area, withWritten, withRunStart, i);
      // The blank before the first part: what follows is the tail's own.
      if (i == subjectLength) tailStart = written;
      runStart = withRunStart = ++i;
    } else if (stop == kStopUrl && startsUrl(data + i, length - i)) {
      flush(out, written, runStart, i);
      // Of the blanks only a tab goes on inside a URL span.
      while (i < length && !endsUrlSpan(data[i])) {
        if (data[i] == '\t' && area) {
          flush(area, withWritten, withRunStart, i);
          withRunStart = i + 1;
        }
        ++i;
      }
      runStart = i;
    } else {
      do ++i;
      while (i < length && stopOf(data[i]) == 0);
    }
  }
  flush(out, written, runStart, length);
  without.setLength(written);
  if (subjectLength >= length) tailStart = written;  // no parts: an empty tail
  if (tailStart == kNoTail) sameTail = false;
  if (sameTail) {
    if (written == tailStart)
      *withoutSubject = ascommon::sstring("");
    else if (withoutSubject->assign(out + tailStart, written - tailStart) != 0)
      return -2;
  }
  if (!withUrls) {
    if (without.getLastError() != 0) return -2;
    *withoutUrls = std::move(without);
    if (withoutSubject && !sameTail) return buildTexts(headers, parts, withoutSubject, nullptr, 0, nullptr, &words);
    return 0;
  }
  flush(area, withWritten, withRunStart, length);
  if (!urls.empty()) {
    std::memcpy(area + withWritten, "http://", 7);
    withWritten += 7;
    for (const ascommon::sstring& url : decoded) {
      if (!url.c_str()) continue;
      std::memcpy(area + withWritten, url.c_str(), url.length());
      withWritten += url.length();
    }
  }
  with.setLength(withWritten);
  if (without.getLastError() != 0 || with.getLastError() != 0) return -2;
  *withoutUrls = std::move(without);
  *withUrls = std::move(with);
  if (withoutSubject && !sameTail) return buildTexts(headers, parts, withoutSubject, nullptr, 0, nullptr, &words);
  return 0;
}

int32_t FuzzyEngine::computeBodySignature(nsEmlComponents::HeaderMap* headers,
                                          nsBreakerStructs::CPartsContainer* parts, SFuzzySignature* out,
                                          uint8_t halfBlock, const BBStringList* recipientWords) const {
  if (!out) return -1;
  ascommon::sstring textA, textB, textC;
  // A (no Subject, its URL form not used) from B's pass where it can be.
  int32_t result = buildTexts(headers, parts, &textB, &textC, 1, &textA, recipientWords);
  if (result != 0) return result;

  auto bytesOf = [](const ascommon::sstring& s) {
    return reinterpret_cast<const uint8_t*>(s.c_str() ? s.c_str() : "");
  };
  bool taken = false;
  auto take = [&](char* signature, size_t length) {
    out->signature.assign(signature, length);
    ascommon::hostFree(signature);
    taken = true;
  };
  auto traceWin = [&](const char* variant, const ascommon::sstring& text) {
    AS_TRACE(AS_TRACE_INFO, "Fuzzy Body WIN (%sBS: %d): [Sign: %s] [Buffer: %.*s]\n", variant,
             static_cast<int>(out->blockSize), out->signature.c_str() ? out->signature.c_str() : "",
             ascommon::tracedLength(text.length()), text.c_str() ? text.c_str() : "");
  };
  // The default block size accepts a cut signature (reported as one more
  // than the block size); half of it does not.
  auto tryExact = [&](const ascommon::sstring& text, uint32_t bs, bool acceptCut, const char* full,
                      const char* cut) {
    if (taken) return;
    char* signature = nullptr;
    size_t length = 0;
    result = fuzzyExactSignature(bytesOf(text), text.length(), &signature, &length, bs, m_minSigSize, m_maxSigSize);
    if (result == 0 || (acceptCut && result == kFuzzyTruncated)) {
      const bool wasCut = result == kFuzzyTruncated;
      take(signature, length);
      out->blockSize = wasCut ? bs + 1 : bs;
      result = 0;
      traceWin(wasCut ? cut : full, text);
    } else {
      ascommon::hostFree(signature);
      out->signature.clear();
    }
  };

  switch (m_mode) {
    case kModeExact:
    case kModeExactMd5_32:
    case kModeExactMd5_16: {
      const uint32_t half = m_defaultBlockSize / 2;
      tryExact(textA, m_defaultBlockSize, true, "URL: NO; SUBJ: NO; TRUNC: NO;", "URL: NO; SUBJ: NO; TRUNC: YES; ");
      if (halfBlock == 1) tryExact(textA, half, false, "URL: NO; SUBJ: NO; ", nullptr);
      tryExact(textB, m_defaultBlockSize, true, "URL: NO; SUBJ: YES; TRUNC: NO; ", "URL: NO; SUBJ: YES; TRUNC: YES; ");
      if (halfBlock == 1) tryExact(textB, half, false, "URL: NO; SUBJ: YES; ", nullptr);
      break;
    }
    case kModeVariable:
    case kModeVariableMd5_32:
    case kModeVariableMd5_16: {
      char* signature = nullptr;
      size_t length = 0;
      result = fuzzyVariableSignature(bytesOf(textB), textB.length(), &signature, &length, m_minBlockSize,
                                      m_maxBlockSize, m_defaultBlockSize, m_stepBlockSize, &out->blockSize,
                                      static_cast<int32_t>(m_minSigSize), m_maxSigSize);
      if (result == 0) {
        take(signature, length);
      } else {
        ascommon::hostFree(signature);
        out->signature.clear();
      }
      break;
    }
    default:
      result = kFuzzyNoSignature;
      break;
  }

  // A URL span left out of B, or anchor URLs appended to C, or a long text.
  const bool md5Applies =
      textC.length() != textB.length() || (m_minChCountMd5 != 0 && textB.length() >= m_minChCountMd5);
  if (!taken && md5Applies) {
    const ascommon::sstring& input = m_md5TextChoice == 1 ? textB : textC;
    char* letters = nullptr;
    switch (m_mode) {
      case kModeMd5Only32:
      case kModeExactMd5_32:
      case kModeVariableMd5_32:
        result = fuzzyMd5Letters32(bytesOf(input), input.length(), &letters);
        break;
      case kModeMd5Only16:
      case kModeExactMd5_16:
      case kModeVariableMd5_16:
        result = fuzzyMd5Letters16(bytesOf(input), input.length(), &letters);
        break;
      default:
        result = kFuzzyNoSignature;
        break;
    }
    if (result == 0 && letters) {
      take(letters, std::strlen(letters));
      out->md5 = 1;
      AS_TRACE(AS_TRACE_INFO, "Fuzzy Body MD5: [Sign: %s] [Buffer: %.*s]\n", out->signature.c_str(),
               ascommon::tracedLength(input.length()), input.c_str() ? input.c_str() : "");
    }
  }
  if (!taken) {
    auto shown = [](const ascommon::sstring& s) { return s.c_str() ? s.c_str() : ""; };
    AS_TRACE(AS_TRACE_INFO,
             "Fuzzy Body FAIL:\n\tBody ( URL: NO; SUBJ: NO): %.*s\n\tBody ( URL: NO; SUBJ: YES): %.*s\n\tBody ( URL: "
             "YES; SUBJ: YES): %.*s\n",
             ascommon::tracedLength(textA.length()), shown(textA), ascommon::tracedLength(textB.length()),
             shown(textB), ascommon::tracedLength(textC.length()), shown(textC));
    return result == 0 ? kFuzzyNoSignature : result;
  }
  return 0;
}
