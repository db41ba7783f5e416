// Message summary rules: the letter summaries of the text parts joined into
// one message summary (kept as a summary feature, cut to 100 letters), and
// counts of lines, empty lines, one-link lines and words in a row in it.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/as_services.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/message_access.h"
#include "engines/feature/summaryfeature.h"

using namespace nsEmlComponents;

namespace codeheur {
namespace {

// A stored summary is cut to this many letters, the last replaced by the mark.
constexpr size_t kCutLength = 100;
constexpr char kCutMark = 's';

// The summary of a text part; null for other parts.
const ascommon::sstring* partSummary(const CPart& part) {
  if (const CPartBodyTextHtml* html = htmlBody(part)) return &html->m_mbsSummary;
  if (const CPartBodyTextPlain* plain = plainBody(part)) return &plain->m_mbsSummary;
  return nullptr;
}

// The letters of a stored summary, up to its first NUL.
std::string_view lettersOf(const ascommon::sstring& s) {
  return s.c_str() ? std::string_view(s.c_str(), std::strlen(s.c_str())) : std::string_view();
}

size_t voidLines(std::string_view s) {
  size_t count = 0;
  for (size_t i = 1; i < s.size(); ++i) count += s[i - 1] == 'N' && s[i] == 'N';
  return count;
}

// A run still open after the last letter is not compared: a summary ends
// with "E" or the cut mark.
size_t longestVoidRun(std::string_view s) {
  size_t run = 0, longest = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] == 'N' && s[i] == 'N') {
      ++run;
    } else {
      longest = std::max(longest, run);
      run = 0;
    }
  }
  return longest;
}

size_t voidLinesAtEnd(std::string_view s) {
  if (s.empty() || s.back() != 'E') return 0;
  size_t n = 0;
  for (size_t i = s.size() - 1; i > 0 && s[i - 1] == 'N'; --i) ++n;
  return n ? n - 1 : 0;
}

// Lines holding one "U" and nothing else; the searches may overlap.
size_t oneLinkLines(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    const char a = s[i], b = s[i + 1], c = s[i + 2];
    if (b == 'U' && (a == 'B' || a == 'N') && (c == 'N' || c == 'E')) ++count;
  }
  return count;
}

int32_t asInt(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

}  // namespace
}  // namespace codeheur

float CCodeHeurEngine::pfMailLinesCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  size_t lines = 0;
  if (eml->GetParts()) {
    codeheur::forEachPart(eml->GetParts()->getParts(), [&](const CPart& part) {
      const ascommon::sstring* summary = codeheur::partSummary(part);
      // An unset summary differs from the empty one and counts its line.
      if (!summary || (!summary->isNull() && summary->empty())) return;
      const std::string_view letters = codeheur::bytesOf(*summary);
      lines += 1 + static_cast<size_t>(std::count(letters.begin(), letters.end(), 'N'));
    });
  }
  codeheur::storeInt(feature, codeheur::asInt(lines), HEUR_HERE);
  return static_cast<float>(lines);
}

float CCodeHeurEngine::pfMailSummary(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  ascommon::sstring summary("");
  if (eml->GetParts()) {
    codeheur::forEachPart(eml->GetParts()->getParts(), [&](const CPart& part) {
      const ascommon::sstring* letters = codeheur::partSummary(part);
      if (letters && !letters->empty()) summary.append(*letters);
    });
  }
  if (feature) {
    AS_TRACE(AS_TRACE_INFO, "listner.info.length() = %d\n", static_cast<int>(summary.length()));
    if (summary.length() > codeheur::kCutLength) {
      // A cut that fails is a failed store.
      if (summary.setLength(codeheur::kCutLength) != 0)
        codeheur::throwAt(HEUR_HERE, AS_TRACE_ERROR, codeheur::kSetInfoFailed);
      summary[codeheur::kCutLength - 1] = codeheur::kCutMark;
      AS_TRACE(AS_TRACE_INFO, "Trunked summary to %s\n", summary.c_str());
    }
    codeheur::storeText(feature, summary, HEUR_HERE);
  }
  AS_TRACE(AS_TRACE_INFO, "Before return\n");
  return static_cast<float>(summary.length());
}

namespace {

// The cut summary through a feature of its own, measured by measure.
template <typename Measure>
float cutSummaryRule(CCodeHeurEngine& engine, void* engines, void* context, CAFeature* feature, Measure measure) {
  if (!codeheur::emlContext(context, HEUR_HERE)) return 0.0f;
  CSummaryFeature cut;
  engine.pfMailSummary(engines, context, &cut);
  const size_t value = measure(codeheur::lettersOf(cut.getValue()));
  codeheur::storeInt(feature, codeheur::asInt(value), HEUR_HERE);
  return static_cast<float>(value);
}

}  // namespace

float CCodeHeurEngine::pfMailLinksCount(void* engines, void* context, CAFeature* feature) {
  return cutSummaryRule(*this, engines, context, feature, [](std::string_view s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), 'U'));
  });
}

float CCodeHeurEngine::pfMailVoidLinesCount(void* engines, void* context, CAFeature* feature) {
  return cutSummaryRule(*this, engines, context, feature, codeheur::voidLines);
}

float CCodeHeurEngine::pfMailMaxCountVoidLineConsec(void* engines, void* context, CAFeature* feature) {
  return cutSummaryRule(*this, engines, context, feature, codeheur::longestVoidRun);
}

float CCodeHeurEngine::pfMailVoidLinesCountAtEnd(void* engines, void* context, CAFeature* feature) {
  return cutSummaryRule(*this, engines, context, feature, codeheur::voidLinesAtEnd);
}

float CCodeHeurEngine::pfMailLinesCountWith1Link(void* engines, void* context, CAFeature* feature) {
  return cutSummaryRule(*this, engines, context, feature, codeheur::oneLinkLines);
}

float CCodeHeurEngine::pfMailSummaryLength(void* engines, void* context, CAFeature* feature) {
  return cutSummaryRule(*this, engines, context, feature, [](std::string_view s) { return s.size(); });
}

float CCodeHeurEngine::pfMailMaxConsecutiveWordsCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  size_t run = 0, longest = 0;
  if (!eml->GetParts()) {
    AS_TRACE(AS_TRACE_INFO, "invalid parts\n");
  } else {
    auto walk = [&](const CPart& part) {
      const ascommon::sstring* summary = codeheur::partSummary(part);
      if (!summary) return;
      for (char letter : codeheur::bytesOf(*summary)) {
        if (letter == 'W') {
          ++run;
        } else {
          longest = std::max(longest, run);
          run = 0;
        }
      }
    };
    codeheur::forEachPart(eml->GetParts()->getTextPlainParts(), walk);
    codeheur::forEachPart(eml->GetParts()->getTextHtmlParts(), walk);
  }
  codeheur::storeInt(feature, codeheur::asInt(longest), HEUR_HERE);
  return static_cast<float>(longest);
}

namespace codeheur {
namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_LINES_COUNT, pfMailLinesCount),
    HEUR_BIND(H_MAIL_HEADER_SUMMARY, pfMailSummary),
    HEUR_BIND(H_MAIL_LINKS_COUNT, pfMailLinksCount),
    HEUR_BIND(H_MAIL_VOID_LINES_COUNT, pfMailVoidLinesCount),
    HEUR_BIND(H_MAIL_MAX_COUNT_VOID_LINES_CONSEC, pfMailMaxCountVoidLineConsec),
    HEUR_BIND(H_MAIL_VOID_LINES_COUNT_AT_END, pfMailVoidLinesCountAtEnd),
    HEUR_BIND(H_MAIL_LINES_COUNT_WITH_1_LINK, pfMailLinesCountWith1Link),
    HEUR_BIND(H_MAIL_SUMMARY_LENGTH, pfMailSummaryLength),
    HEUR_BIND(H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT, pfMailMaxConsecutiveWordsCount),
};
}  // namespace
const std::span<const RuleBinding> kMessageSummaryRules = kRules;
}  // namespace codeheur
