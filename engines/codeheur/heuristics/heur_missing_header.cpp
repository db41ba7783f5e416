// Missing main headers, and the display names and addresses of the sender
// and recipient headers.
#include <cstring>
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;

namespace {

// The trailing colon is part of the pattern, so the same words without it give no hit. The text is
// in lower case to suit the lower-cased header value, one of the two places where it is sought.
constexpr std::string_view kUndisclosed = "undisclosed-recipients:";

// The frame of a missing-header rule: 1.0 when the map exists and lacks the
// entry (whatever an entry holds).
float missingRule(void* context, CAFeature* feature, const HeaderKey& upperName, SourceSpot at) {
  // When the context yields no message the rule returns before storeInt, so nothing is stored in
  // the feature.
  CEmlContextInterface* eml = emlContext(context, at);
  if (!eml) return 0.0f;
  const HeadersMap* map = eml->GetHeadersMap();
  // A null map gives 0.0, not 1.0: the header counts as missing only when there is a map to look
  // in.
  float result = map && !hasEntry(*map, upperName) ? 1.0f : 0.0f;
  storeInt(feature, static_cast<int32_t>(result), at);
  return result;
}

// Tests the display name only; an entry with an address and no name gives false.
bool hasName(const FullAddress& a) { return !a.m_strName.empty(); }

// Words of text separated by any of separators; counts up to a few only.
size_t countWords(std::string_view text, std::string_view separators) {
  size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    bool separator = separators.find(c) != std::string_view::npos;
    // A word is counted at its first character and inWord blocks further counting until a
    // separator comes. So "a  b " gives 2: doubled, leading and trailing separators add nothing.
    if (!inWord && !separator) {
      ++words;
      inWord = true;
    } else if (inWord && separator) {
      inWord = false;
    }
  }
  return words;
}

// The tokens of text at '<' as a tokenizer gives them: runs of '<' skipped.
bool nextToken(std::string_view& rest, std::string_view& token) {
  // Text that is empty or holds nothing but '<' has no token left, which is how a caller learns
  // that the text is used up.
  size_t start = rest.find_first_not_of('<');
  if (start == std::string_view::npos) return false;
  rest.remove_prefix(start);
  // When no further '<' follows, end is npos, and substr then takes the whole remainder as the
  // token.
  size_t end = rest.find('<');
  token = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return true;
}

float nameInDomain(const CHeader& from) {
  std::string_view value = bytesOf(from.m_strlwrValueDecoded);
  if (value.find('<') == std::string_view::npos || value.find('>') == std::string_view::npos) return 0.0f;
  std::string_view rest = value, name, address;
  if (!nextToken(rest, name) || !nextToken(rest, address)) return 0.0f;
  size_t at = address.find('@');
  if (at == std::string_view::npos) return 0.0f;
  // The view starts at the '@' and runs to the end of the token, so the local part is left out of
  // the comparison. Otherwise a name that merely repeats the local part would match.
  std::string_view domain = address.substr(at);
  constexpr std::string_view kDelimiters = " \t\r\n,;\"";
  size_t pos = 0;
  // Delimiters before a word are skipped here, which is why pos may be left standing on the
  // delimiter that ended the previous word.
  while ((pos = name.find_first_not_of(kDelimiters, pos)) != std::string_view::npos) {
    size_t end = name.find_first_of(kDelimiters, pos);
    std::string_view word = name.substr(pos, end == std::string_view::npos ? name.npos : end - pos);
    // Words under four bytes are passed over, since such short pieces turn up in many domains by
    // chance. The word may lie anywhere in the domain and need not fill a whole label.
    if (word.size() >= 4 && domain.find(word) != std::string_view::npos) return 1.0f;
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return 0.0f;
}

float fromHasAName(const CHeader& from) {
  std::string_view raw = bytesOf(from.m_strValueRaw);
  size_t at = raw.find('@');
  if (at == std::string_view::npos) return 0.0f;
  bool any = false;
  for (char c : {' ', '\t', '<'}) {
    size_t p = raw.find(c);
    if (p == std::string_view::npos) continue;
    if (p > at) return 0.0f;
    any = true;
  }
  return any ? 1.0f : 0.0f;
}

// The frame of a rule over the From header's values: 0.0 without one.
float fromRule(void* context, CAFeature* feature, float (*test)(const CHeader&), SourceSpot at,
               const char* words = kSetInfoFailed) {
  CEmlContextInterface* eml = emlContext(context, at);
  if (!eml) return 0.0f;
  const CHeader* from = findHeader(eml->GetHeadersMap(), headerKey<"FROM">());
  // An absent From header scores 0.0 and that value is still stored, unlike the case of no message
  // above. The test must return exactly 0.0 or 1.0, because the stored value is the result cut to
  // an integer.
  float result = from ? test(*from) : 0.0f;
  storeInt(feature, static_cast<int32_t>(result), at, words);
  return result;
}

}  // namespace

// HEUR_HERE is expanded in the rule and handed down, so the shared frame works with the spot of
// its caller.
float CCodeHeurEngine::pfMailHeaderFromMissing(void*, void* context, CAFeature* feature) {
  return missingRule(context, feature, headerKey<"FROM">(), HEUR_HERE);
}

float CCodeHeurEngine::pfMailHeaderToMissing(void*, void* context, CAFeature* feature) {
  return missingRule(context, feature, headerKey<"TO">(), HEUR_HERE);
}

float CCodeHeurEngine::pfMailHeaderSubjMissing(void*, void* context, CAFeature* feature) {
  return missingRule(context, feature, headerKey<"SUBJECT">(), HEUR_HERE);
}

// Runs for every message: it writes no trace line of its own.
float CCodeHeurEngine::pfMailHeaderDateMissing(void*, void* context, CAFeature* feature) {
  return missingRule(context, feature, headerKey<"DATE">(), HEUR_HERE);
}

// Looks in two places, the parsed addresses and then the whole decoded value; a hit in either
// gives 1.0.
float CCodeHeurEngine::pfMailHeaderToUndisclosedRecipients(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  float result = 0.0f;
  if (const CHeaderAddress* to = findAddressHeader(eml->GetHeadersMap(), headerKey<"TO">())) {
    const auto& list = to->getAddresses();
    for (uint64_t i = 0; i < list.getSize() && result == 0.0f; ++i)
      if (bytesOf(list.getAt(i).m_strAddress).find(kUndisclosed) != std::string_view::npos) result = 1.0f;
    // Also covers a To header whose address list is empty or whose entries do not carry the
    // phrase.
    if (bytesOf(to->m_strlwrValueDecoded).find(kUndisclosed) != std::string_view::npos) result = 1.0f;
  }
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// One named recipient is enough, and the loop condition stops the scan at the first one found.
float CCodeHeurEngine::pfMailHeaderToHasName(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  float result = 0.0f;
  if (const CHeaderAddress* to = findAddressHeader(eml->GetHeadersMap(), headerKey<"TO">())) {
    const auto& list = to->getAddresses();
    for (uint64_t i = 0; i < list.getSize() && result == 0.0f; ++i)
      if (hasName(list.getAt(i))) result = 1.0f;
  }
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

float CCodeHeurEngine::pfMailHeaderFromName4Words(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  float result = 0.0f;
  const CHeaderAddress* from = findAddressHeader(eml->GetHeadersMap(), headerKey<"FROM">());
  // The size is tested before getAt(0), so an empty address list gives 0.0. Further From addresses
  // are not looked at.
  if (from && from->getAddresses().getSize() > 0) {
    const FullAddress& first = from->getAddresses().getAt(0);
    // Only white space separates words here, so punctuation stays attached: "Ann of Green Gables"
    // has 4 words and hits, "Smith, Ann Lee" has 3 and does not.
    if (hasName(first) && countWords(bytesOf(first.m_strName), " \t\r\n") > 3) result = 1.0f;
  }
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// The value is lower-cased first, so a name in capitals still matches.
float CCodeHeurEngine::pfMailHeaderFromNameInDomain(void*, void* context, CAFeature* feature) {
  return fromRule(context, feature, nameInDomain, HEUR_HERE);
}

float CCodeHeurEngine::pfMailHeaderToInSubj(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const HeadersMap* map = eml->GetHeadersMap();
  // A null map is traced but does not end the rule; the lookups below are handed the same pointer.
  if (!map) AS_TRACE(AS_TRACE_INFO, "missing headers\n");
  float result = 0.0f;
  const CHeader* subject = findHeader(map, headerKey<"SUBJECT">());
  const CHeaderAddress* to = findAddressHeader(map, headerKey<"TO">());
  // The subject must be present and not empty, and To must be found as an address header;
  // otherwise 0.0 is stored.
  if (subject && !subject->m_strValueDecoded.empty() && to) {
    const auto& list = to->getAddresses();
    size_t position = 0;
    for (uint64_t i = 0; i < list.getSize() && result == 0.0f; ++i) {
      const ascommon::sstring& address = list.getAt(i).m_strAddress;
      // An address may have no text behind it, so c_str() is tested before it serves as the text
      // to find. Letter case is ignored.
      if (address.c_str() && subject->m_strValueDecoded.find_nocase(address.c_str(), position)) result = 1.0f;
    }
  }
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

float CCodeHeurEngine::pfMailIsFromEqualWithReplayto(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* from = findHeader(eml->GetHeadersMap(), headerKey<"FROM">());
  const CHeader* replyTo = findHeader(eml->GetHeadersMap(), headerKey<"REPLY-TO">());
  // The raw values are compared whole, not the addresses in them: the same address written once
  // with a display name and once without counts as different. If either header is absent the
  // result is 0.0.
  float result = from && replyTo && from->m_strValueRaw.compare(replyTo->m_strValueRaw) == 0 ? 1.0f : 0.0f;
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

float CCodeHeurEngine::pfMailHeaderFromHasAName(void*, void* context, CAFeature* feature) {
  // Hands its own failure text to storeInt instead of the default of fromRule.
  return fromRule(context, feature, fromHasAName, HEUR_HERE, "CAFeature setinfo failed!");
}

namespace {
// Ties each rule identifier to its method. A new rule needs a line here, since the exported span
// covers just this array.
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_HEADER_FROM_MISSING, pfMailHeaderFromMissing),
    HEUR_BIND(H_MAIL_HEADER_TO_MISSING, pfMailHeaderToMissing),
    HEUR_BIND(H_MAIL_HEADER_SUBJ_MISSING, pfMailHeaderSubjMissing),
    HEUR_BIND(H_MAIL_HEADER_DATE_MISSING, pfMailHeaderDateMissing),
    HEUR_BIND(H_MAIL_HEADER_TO_UNDISCLOSED_RCPTS, pfMailHeaderToUndisclosedRecipients),
    HEUR_BIND(H_MAIL_HEADER_TO_HAS_A_NAME, pfMailHeaderToHasName),
    HEUR_BIND(H_MAIL_HEADER_FROM_NAME_4_WORDS, pfMailHeaderFromName4Words),
    HEUR_BIND(H_MAIL_HEADER_FROM_NAME_IN_DOMAIN, pfMailHeaderFromNameInDomain),
    HEUR_BIND(H_MAIL_HEADER_TO_IN_SUBJ, pfMailHeaderToInSubj),
    HEUR_BIND(H_MAIL_HEADER_FROM_IS_EQUAL_WITH_REPLAYTO, pfMailIsFromEqualWithReplayto),
    HEUR_BIND(H_MAIL_HEADER_FROM_HAS_A_NAME, pfMailHeaderFromHasAName),
};
}  // namespace

// constinit makes the compiler set up the span before any code runs, so static initialisers
// elsewhere can read it in whatever order they run. The array has static storage, so the span
// stays valid.
constinit const std::span<const RuleBinding> codeheur::kMissingHeaderRules{kRules};
