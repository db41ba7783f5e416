// Part-shape heuristics: text/plain and HTML parts whose shape summary is
// blank or one, two or three short lines.
#include "engines/codeheur/heuristics/heur_part_shape.h"

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"

using nsEmlComponents::CPart;
using nsEmlComponents::CPartBodyTextHtml;
using nsEmlComponents::CPartBodyTextPlain;
using nsEmlComponents::PART_TYPE_HTML;
using nsEmlComponents::PART_TYPE_TEXT;

namespace generalheur {

namespace {
constexpr size_t kMaxLineLetters = 100;
// Counts the breaks beyond the one that must follow a line, so a gap of 11 'N' passes and one of
// 12 does not.
constexpr size_t kMaxExtraBreaks = 10;

// 'B', 'E' and 'N' are left out, so a run of content letters ends at a line break or at the
// closing letter. A letter outside the known set also ends the run and makes the shape test fail.
bool isContentLetter(char c) {
  return c == 'A' || c == 'H' || c == 'I' || c == 'J' || c == 'U' || c == 'W';
}
// The least framed summary is "BE". Requiring two letters also keeps length - 1 from wrapping at
// zero and stops one letter from serving as both ends.
bool framed(const char* s, size_t length) { return s && length >= 2 && s[0] == 'B' && s[length - 1] == 'E'; }
}  // namespace

// Looks only at the letters between the frame: "BE" and "BNNE" are blank, "BNAE" is not.
bool summaryIsBlank(const char* s, size_t length) {
  if (!framed(s, length)) return false;
  for (size_t i = 1; i + 1 < length; ++i)
    if (s[i] != 'N') return false;
  return true;
}

// Takes "BNAANHE" with n = 2 as follows: the break at 1 is skipped, "AA" ends at 4, the break
// there is consumed, "H" ends at 6, and 6 is length - 1, so it fits. With n = 1 the scan stops at
// 5 and the answer is false.
bool summaryHasLines(const char* s, size_t length, int n) {
  if (!framed(s, length) || n < 1) return false;
  size_t p = 1;
  // Both lambdas hold p by reference, so each call moves the one shared position forward and the
  // order of the calls is the pattern itself.
  auto skipBreaks = [&] {
    size_t count = 0;
    while (s[p] == 'N') ++p, ++count;
    return count;
  };
  auto line = [&] {
    size_t count = 0;
    while (isContentLetter(s[p])) ++p, ++count;
    // An empty run fails, and so does one of 101 letters; the whole run is consumed before its
    // length is judged.
    return count >= 1 && count <= kMaxLineLetters;
  };
  // The final 'E' is neither 'N' nor a content letter, so every run stops there.
  skipBreaks();
  for (int i = 1; i < n; ++i) {
    if (!line() || s[p] != 'N') return false;
    // The required break is consumed first, so that skipBreaks counts just the extra ones against
    // the limit.
    ++p;
    if (skipBreaks() > kMaxExtraBreaks) return false;
  }
  if (!line()) return false;
  // Breaks after the last line are not limited in number, and neither are those before the first.
  skipBreaks();
  // Reaching the last letter proves that the whole summary was used. A further line, an unknown
  // letter or an 'E' in the middle leaves p short of it.
  return p == length - 1;
}

}  // namespace generalheur

namespace {

enum class Shape { Blank, OneLine, TwoLines, ThreeLines };

bool matches(const ascommon::sstring& summary, Shape shape) {
  switch (shape) {
    case Shape::Blank: return generalheur::summaryIsBlank(summary.c_str(), summary.length());
    case Shape::OneLine: return generalheur::summaryHasLines(summary.c_str(), summary.length(), 1);
    case Shape::TwoLines: return generalheur::summaryHasLines(summary.c_str(), summary.length(), 2);
    case Shape::ThreeLines: return generalheur::summaryHasLines(summary.c_str(), summary.length(), 3);
  }
  // Reached only for a value outside the four enumerators. As the switch has no default, a
  // compiler can warn when a new shape is left out.
  return false;
}

// The shape summary of a text/plain or text/html part, or null.
const ascommon::sstring* summaryOf(const CPart* part, bool html) {
  // The two body classes are separate types with a summary each, so the kind picks both the cast
  // and the member. The result points into the body and is not a copy.
  if (html) {
    const auto* body = codeheur::bodyAs<CPartBodyTextHtml>(part, PART_TYPE_HTML);
    return body ? &body->m_mbsSummary : nullptr;
  }
  const auto* body = codeheur::bodyAs<CPartBodyTextPlain>(part, PART_TYPE_TEXT);
  return body ? &body->m_mbsSummary : nullptr;
}

// 1.0 at the first part of the kind whose summary has the shape.
float partShape(void* context, bool html, Shape shape, codeheur::SourceSpot at) {
  CEmlContextInterface* eml = codeheur::emlContext(context, at);
  nsBreakerStructs::CPartsContainer* parts = eml ? eml->GetParts() : nullptr;
  // A missing message, container or list all end up as a null list, so a single test below covers
  // them.
  nsBreakerStructs::CPartsArray* list = !parts ? nullptr : html ? parts->getTextHtmlParts() : parts->getTextPlainParts();
  if (!list) return 0.0f;
  for (const CPart* part : *list) {
    const ascommon::sstring* summary = summaryOf(part, html);
    // A part without a usable summary is skipped; it neither hits nor ends the search.
    if (summary && matches(*summary, shape)) return 1.0f;
  }
  return 0.0f;
}

}  // namespace

float CCodeHeurEngine::HtmlPartTextEmptyWhitespace(void*, void* context, CAFeature*) {
  return partShape(context, true, Shape::Blank, HEUR_HERE);
}
// A single summary fits at most one of the one, two and three line shapes, since it must be used
// up entirely. Different parts of one message may still set off several of these rules.
float CCodeHeurEngine::PartTextPlainOneLine(void*, void* context, CAFeature*) {
  return partShape(context, false, Shape::OneLine, HEUR_HERE);
}
float CCodeHeurEngine::PartHtmlDecodedOneLine(void*, void* context, CAFeature*) {
  return partShape(context, true, Shape::OneLine, HEUR_HERE);
}
float CCodeHeurEngine::PartTextPlainTwoLines(void*, void* context, CAFeature*) {
  return partShape(context, false, Shape::TwoLines, HEUR_HERE);
}
float CCodeHeurEngine::PartHtmlDecodedTwoLines(void*, void* context, CAFeature*) {
  return partShape(context, true, Shape::TwoLines, HEUR_HERE);
}
float CCodeHeurEngine::PartTextPlainThreeLines(void*, void* context, CAFeature*) {
  return partShape(context, false, Shape::ThreeLines, HEUR_HERE);
}
float CCodeHeurEngine::PartHtmlDecodedThreeLines(void*, void* context, CAFeature*) {
  return partShape(context, true, Shape::ThreeLines, HEUR_HERE);
}

namespace codeheur {

namespace {
constexpr RuleBinding kPartShapeRules[] = {
    HEUR_BIND(H_SUMM_TH_BNE, HtmlPartTextEmptyWhitespace),
    HEUR_BIND(H_SUMM_TP_BLE, PartTextPlainOneLine),
    HEUR_BIND(H_SUMM_TH_BLE, PartHtmlDecodedOneLine),
    HEUR_BIND(H_SUMM_TP_BLLE, PartTextPlainTwoLines),
    HEUR_BIND(H_SUMM_TH_BLLE, PartHtmlDecodedTwoLines),
    HEUR_BIND(H_SUMM_TP_BLLLE, PartTextPlainThreeLines),
    HEUR_BIND(H_SUMM_TH_BLLLE, PartHtmlDecodedThreeLines),
};
}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration gives it
// external linkage so that other files can refer to it.
extern const RuleFamily kPartShapeFamily;
const RuleFamily kPartShapeFamily{"part shape", kPartShapeRules};

}  // namespace codeheur
