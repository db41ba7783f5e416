// The message structure rules on messages broken by the real cloud breaker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/as_exceptions.h"
#include "engines/codeheur/heuristics/heur_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

// Runs the engine's rules on mail structure against whole messages: part counts, lost or absent
// boundaries, header limits and zero-width marks. The constants and builders make raw message
// text, which the fixture's context() turns into a handle for run() and expectResults(). The first
// test walks a table of messages with the results due for named rules. The others compare the
// number a rule stores in a feature with the result it returns, and cover an empty context and a
// null one.
std::string headersOf(int count, int xFrom) {
  std::string out;
  // headersOf(110, 100) gives Extra-0 to Extra-99 and then X-Extra-100 to X-Extra-109; with xFrom
  // equal to count no name starts with X-. No blank line closes the block, so the caller adds the
  // "\r\n" that ends the headers.
  for (int i = 0; i < count; ++i)
    out += (i >= xFrom ? "X-Extra-" : "Extra-") + std::to_string(i) + ": v\r\n";
  return out;
}

const std::string kPlain = message({"From: a@example.com", "Subject: s"}, "hello world\r\n");

// Counts as five parts: the mixed root, the alternative inside it, its plain and html texts, and
// the attachment. The containers count too, so the total is not the number of leaves.
const std::string kMixedAlternative = message(
    {"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"outer\""},
    "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
    "--inner\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
    "--inner\r\nContent-Type: text/html\r\n\r\n<html><body><p>html text</p></body></html>\r\n"
    "--inner--\r\n"
    "--outer\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAECAwQFBgcICQ==\r\n--outer--\r\n");

// A multipart/mixed message whose boundary never occurs: one text/plain part.
std::string unsplitMixed(const std::string& body) {
  // The body must not contain a "--nowhere" line, or the message would split and the scan for a
  // boundary line inside the text would have nothing to find.
  return message({"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"nowhere\""},
                 body);
}

class MessageStructureRules : public HeurHandleWorld {};

TEST_F(MessageStructureRules, Table) {
  // The dash-line cases differ from the hit in one point at a time: "--abc123" before the
  // application line hits, while a blank after the dashes, just two bytes after them, or the
  // reverse order does not. "MULTIPART/MIXED" gives 0 where the lower-case type gives 1, so letter
  // case matters there. In the mark cases the literal is cut before "b" because a hex escape takes
  // in all hex digits that follow, and "\xBFb" would be read as one escape.
  struct Case {
    const char* what;
    std::string message;
    // A case lists just the rules it is about. The map keeps one entry per rule name, so a name
    // written twice in a case would lose one of its two values.
    std::map<std::string, float> expected;
  } cases[] = {
      {"one text part", kPlain,
       {{"H_MAIL_PARTS_COUNT", 1}, {"H_MAIL_IS_MULTIPART", 0}, {"H_MAIL_MISS_BOUNDARY", 0},
        {"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}, {"H_MAIL_CTYPE_MISS_BOUNDARY", 0},
        {"H_HEADER_COUNT_GTE_128", 0}, {"H_HEADER_SKIPPED_X", 0},
        {"H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS", 0}}},
      {"mixed with alternative and attachment", kMixedAlternative,
       {{"H_MAIL_PARTS_COUNT", 5}, {"H_MAIL_IS_MULTIPART", 1}, {"H_MAIL_MISS_BOUNDARY", 0},
        {"H_MAIL_CTYPE_MISS_BOUNDARY", 0}, {"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}}},
      // Boundary lost on multipart/alternative: the root, or a nested part.
      {"alternative root unsplit",
       message({"From: a@example.com", "MIME-Version: 1.0",
                "Content-Type: multipart/alternative; boundary=\"nowhere\""},
               "just text\r\n"),
       {{"H_MAIL_MISS_BOUNDARY", 1}, {"H_MAIL_PARTS_COUNT", 1}, {"H_MAIL_CTYPE_MISS_BOUNDARY", 0}}},
      {"mixed root unsplit", unsplitMixed("just text\r\n"), {{"H_MAIL_MISS_BOUNDARY", 0}}},
      {"nested alternative unsplit",
       message({"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"outer\""},
               "--outer\r\nContent-Type: multipart/alternative; boundary=\"nowhere\"\r\n\r\ninner text\r\n"
               "--outer--\r\n"),
       {{"H_MAIL_MISS_BOUNDARY", 1}}},
      // An unsplit multipart/mixed whose text shows a boundary line before an application part.
      {"dash line before application",
       unsplitMixed("preamble\r\n--abc123\r\nContent-Type: application/pdf\r\n\r\nJVBERi0\r\n"),
       {{"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 1}, {"H_MAIL_PARTS_COUNT", 1}}},
      {"dash line with a blank",
       unsplitMixed("preamble\r\n-- ab\r\nContent-Type: application/pdf\r\n\r\nJVBERi0\r\n"),
       {{"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}}},
      {"dash line of two bytes",
       unsplitMixed("preamble\r\n--ab\r\nContent-Type: application/pdf\r\n\r\nJVBERi0\r\n"),
       {{"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}}},
      {"dash line after application",
       unsplitMixed("preamble\r\nContent-Type: application/pdf\r\n\r\n--abc123\r\n"),
       {{"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}}},
      {"application line first",
       unsplitMixed("Content-Type: application/pdf\r\n--abc123\r\n"), {{"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}}},
      {"not an application part",
       unsplitMixed("preamble\r\n--abc123\r\nContent-Type: text/plain\r\n\r\nx\r\n"),
       {{"H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", 0}}},
      // Multipart Content-Type without boundary.
      {"mixed without boundary",
       message({"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/mixed"}, "text\r\n"),
       {{"H_MAIL_CTYPE_MISS_BOUNDARY", 1}}},
      {"capitals without boundary",
       message({"From: a@example.com", "MIME-Version: 1.0", "Content-Type: MULTIPART/MIXED"}, "text\r\n"),
       {{"H_MAIL_CTYPE_MISS_BOUNDARY", 0}}},
      {"text without boundary",
       message({"From: a@example.com", "Content-Type: text/plain"}, "text\r\n"), {{"H_MAIL_CTYPE_MISS_BOUNDARY", 0}}},
      // The header breaker's limits, in the message and in a part.
      {"130 headers", headersOf(130, 130) + "\r\nbody\r\n",
       {{"H_HEADER_COUNT_GTE_128", 1}, {"H_HEADER_SKIPPED_X", 0}}},
      {"110 headers, the last ten X-", headersOf(110, 100) + "\r\nbody\r\n",
       {{"H_HEADER_COUNT_GTE_128", 0}, {"H_HEADER_SKIPPED_X", 1}}},
      {"a part of 130 headers",
       message({"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\""},
               "--b\r\nContent-Type: text/plain\r\n" + headersOf(130, 130) + "\r\npart\r\n--b--\r\n"),
       {{"H_HEADER_COUNT_GTE_128", 1}, {"H_HEADER_SKIPPED_X", 0}}},
      // Zero-width no-break spaces.
      {"two marks between letters",
       message({"From: a@example.com", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
               "a\xEF\xBB\xBF\xEF\xBB\xBF" "b\r\n"),
       {{"H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS", 2}}},
      {"a mark after a two-byte letter",
       message({"From: a@example.com", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
               "x\xC3\xA9\xEF\xBB\xBF" "b\r\n"),
       {{"H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS", 0}}},
      {"a mark in the html source",
       message({"From: a@example.com", "Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
               "<html><body>a\xEF\xBB\xBF" "b</body></html>\r\n"),
       {{"H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS", 1}}},
  };
  for (const Case& c : cases) expectResults(context(c.message), c.expected, c.what);
}

TEST_F(MessageStructureRules, FeaturesAndSize) {
  void* plain = context(kPlain);
  void* mixed = context(kMixedAlternative);
  CIntFeature count;
  // This rule returns yes or no but stores a number: 0 for the single part here, and 4 for the
  // five parts of the mixed message, one less than H_MAIL_PARTS_COUNT stores.
  EXPECT_EQ(run("H_MAIL_IS_MULTIPART", plain, &count), 0.0f);
  EXPECT_EQ(count.getValue(), 0);
  EXPECT_EQ(run("H_MAIL_IS_MULTIPART", mixed, &count), 1.0f);
  EXPECT_EQ(count.getValue(), 4);
  EXPECT_EQ(run("H_MAIL_PARTS_COUNT", mixed, &count), 5.0f);
  EXPECT_EQ(count.getValue(), 5);

  // The size adds both alternatives' texts; the attachment adds nothing.
  size_t texts = 0;
  // The cast gives null for other body classes and for a null body, and the && then stops before
  // getType() is called. The type test is needed besides the cast, so that a body of this class
  // with another part type is left out of the sum.
  for (const nsEmlComponents::CPart* part : *eml(mixed)->GetParts()->getParts()) {
    if (auto* p = dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody);
        p && part->m_pBody->getType() == nsEmlComponents::PART_TYPE_TEXT)
      texts += p->m_mbsText.length();
    if (auto* h = dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody)) texts += h->m_mbsText.length();
  }
  // Guards the comparison below: if the loop matched no body, texts would be 0 and a rule
  // answering 0 would agree with it. The floor is 10 + 9 = 19 bytes; the stored texts may be
  // longer, for example by line ends.
  EXPECT_GE(texts, std::string("plain text").size() + std::string("html text").size());
  EXPECT_EQ(run("H_MAIL_SIZE", mixed, &count), static_cast<float>(texts));
  EXPECT_EQ(count.getValue(), static_cast<int32_t>(texts));

  // Starts at 7, a value the rule should not produce here, so the check for 2 shows that the rule
  // wrote the feature. Unlike the table's message, this one names no transfer encoding, and the
  // marks are still counted.
  CIntFeature marks(7);
  void* twoMarks = context(message({"From: a@example.com", "Content-Type: text/plain; charset=utf-8"},
                                   "a\xEF\xBB\xBF\xEF\xBB\xBF" "b\r\n"));
  EXPECT_EQ(run("H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS", twoMarks, &marks), 2.0f);
  EXPECT_EQ(marks.getValue(), 2);
}

TEST_F(MessageStructureRules, WithoutPartsNothingIsFound) {
  void* empty = emptyContext();
  // The 7 must turn into 0: the rule writes its feature even when it finds nothing.
  CIntFeature marks(7);
  // No parts counted is no hit, not a negative count.
  EXPECT_EQ(run("H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS", empty, &marks), 0.0f);
  EXPECT_EQ(marks.getValue(), 0);
  for (const char* rule : {"H_MAIL_SIZE", "H_MAIL_PARTS_COUNT", "H_MAIL_IS_MULTIPART", "H_MAIL_MISS_BOUNDARY",
                           "H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY", "H_MAIL_CTYPE_MISS_BOUNDARY",
                           "H_HEADER_COUNT_GTE_128", "H_HEADER_SKIPPED_X"})
    EXPECT_EQ(run(rule, empty), 0.0f) << rule;
  // A null handle is an error and throws, whereas a context without parts gives a plain 0.
  EXPECT_THROW(run("H_MAIL_IS_MULTIPART", nullptr), ASException);
  const auto codes = engine_->getHitCodes(empty);
  // Other codes may be in the list; the check is just that "ac" is not among them.
  for (const auto& code : codes) EXPECT_STRNE(code.c_str(), "ac");
}

}  // namespace
