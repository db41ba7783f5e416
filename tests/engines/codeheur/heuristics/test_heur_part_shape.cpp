// The part-shape rules: the shape test over summary letters, and the seven
// rules on real text/plain and HTML parts.
#include "engines/codeheur/heuristics/heur_part_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"

using namespace orvel_test;

namespace {

// Checks which text shapes, blank or one to three lines, are recognized. The first test calls the
// two shape functions directly on summary letters, and the second runs the seven rules on real
// plain and html messages to see which of them hit.
TEST(SummaryShape, LettersTable) {
  // A line may hold 100 letters but not 101. The gap between lines has a limit too: 11 N letters
  // still separate two lines, 12 match no count. N letters next to B or E add no line, and a
  // summary lacking B or E is neither blank nor a match.
  const std::string line100(100, 'W'), line101(101, 'W');
  struct Case {
    std::string summary;
    bool blank;
    int lines;  // the one line count that matches, 0 for none
  } cases[] = {
      {"BE", true, 0},
      {"BNNNNNE", true, 0},
      {"BWE", false, 1},
      {"BNWNE", false, 1},
      {"BWNE", false, 1},
      {"BWNWE", false, 2},
      {"BWNWNWE", false, 3},
      {"BW" + std::string(11, 'N') + "WE", false, 2},
      {"BW" + std::string(12, 'N') + "WE", false, 0},
      {"B" + line100 + "E", false, 1},
      {"B" + line101 + "E", false, 0},
      {"BKE", false, 0},
      {"BHE", false, 1},
      {"BIE", false, 1},
      {"BAJUE", false, 1},
      {"BWNWNWNWE", false, 0},
      {"", false, 0},
      {"B", false, 0},
      {"WE", false, 0},
      {"BW", false, 0},
      {"BNW", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generalheur::summaryIsBlank(c.summary.data(), c.summary.size()), c.blank) << c.summary;
    // Asks for all three counts, so a summary that matched a second count as well would fail.
    // BWNWNWNWE has four lines and must match none of them.
    for (int n = 1; n <= 3; ++n)
      EXPECT_EQ(generalheur::summaryHasLines(c.summary.data(), c.summary.size(), n), c.lines == n)
          << c.summary << " with " << n << " lines";
  }
}

const std::vector<std::string> kBase = {"From: a@example.com", "To: b@example.org", "Subject: s",
                                        "Date: Mon, 7 Dec 2026 10:00:00 +0000"};

std::string plain(const std::string& body) { return message(kBase, body); }
std::string htmlOnly(const std::string& body) {
  // Works on a copy, since kBase is shared with the other messages.
  std::vector<std::string> h = kBase;
  h.push_back("Content-Type: text/html");
  return message(h, "<html><body>" + body + "</body></html>");
}

class PartShapeRules : public RuleWorld {};

TEST_F(PartShapeRules, EachRuleOnItsParts) {
  // The order is part of the test: a rule's position here is its digit in the expected hits.
  const char* kRules[] = {"H_SUMM_TH_BNE",  "H_SUMM_TP_BLE",   "H_SUMM_TH_BLE",  "H_SUMM_TP_BLLE",
                          "H_SUMM_TH_BLLE", "H_SUMM_TP_BLLLE", "H_SUMM_TH_BLLLE"};
  // In the multipart case the first part has five lines and fits no rule; the hit comes from the
  // second, so a later part is enough.
  struct Case {
    std::string message;
    const char* hits;  // the rules that hit, by index into kRules
  } cases[] = {
      {htmlOnly("<br><br>"), "0"},
      {plain("one line of words\r\n"), "1"},
      {htmlOnly("one line of words"), "2"},
      {plain("first line\r\nsecond line\r\n"), "3"},
      {htmlOnly("first line<br>second line"), "4"},
      {plain("first\r\nsecond\r\nthird\r\n"), "5"},
      {htmlOnly("first<br>second<br>third"), "6"},
      {plain("1\r\n2\r\n3\r\n4\r\n"), ""},
      {multipart(kBase, "alternative",
                 {{{"Content-Type: text/plain"}, "a\r\nb\r\nc\r\nd\r\ne"}, {{"Content-Type: text/plain"}, "just one"}}),
       "1"},
  };
  for (const Case& c : cases) {
    void* ctx = context(c.message);
    std::string hits;
    // The bound must match the length of kRules. Digits are added in rising order, so an expected
    // string with several hits must be written that way. Comparing the whole string also proves
    // that the other rules stayed at 0.
    for (int i = 0; i < 7; ++i)
      if (rule(kRules[i], ctx) != 0.0f) hits += static_cast<char>('0' + i);
    EXPECT_EQ(hits, c.hits) << c.message;
  }
}

}  // namespace
