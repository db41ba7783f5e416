// The message summary rules on messages broken by the real cloud breaker.
#include <gtest/gtest.h>

#include <string>

#include "engines/codeheur/heuristics/heur_world.h"
#include "engines/feature/intfeature.h"
#include "engines/feature/summaryfeature.h"

using namespace orvel_test;

namespace {

// Checks the rules that read the summary, a string of letters that stands for the text of a
// message: "hello world" and "foo" on two lines give BWWNWNE, with a W per word and an N per line
// break between B and E. Messages go through context(), and the rules then count letters in the
// summary built for them. For letters that no builder writes, a case puts its own summary into the
// part first. The second test looks at the string and numbers that the rules store in features.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "w ";
  return out + "\r\n";
}

std::string plain(const std::string& body) { return message({"From: a@example.com"}, body); }

const std::string kAlternative = message(
    {"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/alternative; boundary=\"b\""},
    "--b\r\nContent-Type: text/plain\r\n\r\na b\r\n"
    "--b\r\nContent-Type: text/html\r\n\r\n<html><body><p>one two three four</p></body></html>\r\n--b--\r\n");

class MessageSummaryRules : public HeurHandleWorld {
 protected:
  // Gives the first text part of the context another summary.
  void setSummary(void* handle, const char* summary) {
    // Has to run after context() has built the parts and before the rules read them. The part is
    // const here, but the body it points to is not, so the summary can be written in place.
    for (const nsEmlComponents::CPart* part : *eml(handle)->GetParts()->getParts())
      if (auto* body = dynamic_cast<nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody)) {
        body->m_mbsSummary = summary;
        return;
      }
    // ADD_FAILURE marks the test as failed but does not stop it, so the rules still run on the
    // unchanged message.
    ADD_FAILURE() << "no text part";
  }
};

TEST_F(MessageSummaryRules, Table) {
  // The expected line count is the number of N letters plus one for each summary: BWWNWNE gives 2
  // + 1 = 3, and the two joined summaries of kAlternative give 3 + 2 = 5. A run of N letters holds
  // one empty line less than its length, so NNN is two. In BUNWUWNUE the middle link has words
  // beside it, so three links make just two one-link lines.
  struct Case {
    const char* what;
    std::string message;
    const char* summary;  // replaces the built one when set
    std::map<std::string, float> expected;
  } cases[] = {
      {"two lines (BWWNWNE)", plain("hello world\r\nfoo\r\n"), nullptr,
       {{"H_MAIL_HEADER_SUMMARY", 7}, {"H_MAIL_LINES_COUNT", 3}, {"H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT", 2},
        {"H_MAIL_VOID_LINES_COUNT", 0}, {"H_MAIL_MAX_COUNT_VOID_LINES_CONSEC", 0},
        {"H_MAIL_VOID_LINES_COUNT_AT_END", 0}, {"H_MAIL_SUMMARY_LENGTH", 7}, {"H_MAIL_LINKS_COUNT", 0},
        {"H_MAIL_LINES_COUNT_WITH_1_LINK", 0}}},
      {"empty lines inside (BWWNNNWNE)", plain("a b\r\n\r\n\r\nc\r\n"), nullptr,
       {{"H_MAIL_VOID_LINES_COUNT", 2}, {"H_MAIL_MAX_COUNT_VOID_LINES_CONSEC", 2},
        {"H_MAIL_VOID_LINES_COUNT_AT_END", 0}, {"H_MAIL_LINES_COUNT", 5}}},
      {"empty lines at the end (BWNNNE)", plain("a\r\n\r\n\r\n"), nullptr,
       {{"H_MAIL_VOID_LINES_COUNT", 2}, {"H_MAIL_MAX_COUNT_VOID_LINES_CONSEC", 2},
        {"H_MAIL_VOID_LINES_COUNT_AT_END", 2}}},
      {"one empty line at the end (BWWWNNE)", plain("one two three\r\n\r\n"), nullptr,
       {{"H_MAIL_VOID_LINES_COUNT_AT_END", 1}, {"H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT", 3}}},
      {"both alternatives", kAlternative, nullptr,
       {{"H_MAIL_HEADER_SUMMARY", 13}, {"H_MAIL_LINES_COUNT", 5}, {"H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT", 4}}},
      {"150 letters", plain(words(147)), nullptr,
       {{"H_MAIL_HEADER_SUMMARY", 150}, {"H_MAIL_SUMMARY_LENGTH", 100}, {"H_MAIL_VOID_LINES_COUNT_AT_END", 0},
        {"H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT", 147}}},
      {"100 letters", plain(words(97)), nullptr,
       {{"H_MAIL_HEADER_SUMMARY", 100}, {"H_MAIL_SUMMARY_LENGTH", 100}}},
      {"no text part",
       message({"From: a@example.com", "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64"},
               "AAECAw==\r\n"),
       nullptr,
       {{"H_MAIL_HEADER_SUMMARY", 0}, {"H_MAIL_LINES_COUNT", 0}, {"H_MAIL_SUMMARY_LENGTH", 0},
        {"H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT", 0}, {"H_MAIL_VOID_LINES_COUNT", 0}}},
      // "U" is counted as a link letter although no summary builder writes it.
      {"links written U", plain("x\r\n"), "BNUNUNE",
       {{"H_MAIL_LINKS_COUNT", 2}, {"H_MAIL_LINES_COUNT_WITH_1_LINK", 2}}},
      {"one-link lines at both ends", plain("x\r\n"), "BUNWUWNUE",
       {{"H_MAIL_LINKS_COUNT", 3}, {"H_MAIL_LINES_COUNT_WITH_1_LINK", 2}}},
      {"html links are not U", plain("x\r\n"), "BNNWWNNHNIE",
       {{"H_MAIL_LINKS_COUNT", 0}, {"H_MAIL_LINES_COUNT_WITH_1_LINK", 0}, {"H_MAIL_MAX_COUNT_VOID_LINES_CONSEC", 1},
        {"H_MAIL_VOID_LINES_COUNT", 2}}},
  };
  for (const Case& c : cases) {
    void* handle = context(c.message);
    // A null summary keeps the one built from the message text.
    if (c.summary) setSummary(handle, c.summary);
    expectResults(handle, c.expected, c.what);
  }
}

TEST_F(MessageSummaryRules, TheFeatureHoldsTheCutSummary) {
  void* handle = context(plain(words(147)));
  CSummaryFeature summary;
  EXPECT_EQ(run("H_MAIL_HEADER_SUMMARY", handle, &summary), 100.0f);
  // 147 words make 150 letters with B, N and E. The cut keeps the first 99, B and 98 W, and puts
  // "s" in the hundredth place. With this feature passed the rule answers 100, the stored length,
  // where the table expects 150.
  EXPECT_EQ(std::string(summary.getValue().c_str()), "B" + std::string(98, 'W') + "s");

  CSummaryFeature whole;
  EXPECT_EQ(run("H_MAIL_HEADER_SUMMARY", context(kAlternative), &whole), 13.0f);
  // A summary under the limit is stored whole: BWWNE from the plain text, then BNNWWWWE from the
  // html, 5 + 8 = 13 letters.
  EXPECT_EQ(std::string(whole.getValue().c_str()), "BWWNEBNNWWWWE");

  // Starts at -9, which no count can be, so the 3 must come from the rule.
  CIntFeature count(-9);
  EXPECT_EQ(run("H_MAIL_LINES_COUNT", context(plain("hello world\r\nfoo\r\n")), &count), 3.0f);
  EXPECT_EQ(count.getValue(), 3);
  EXPECT_EQ(run("H_MAIL_SUMMARY_LENGTH", handle, &count), 100.0f);
  EXPECT_EQ(count.getValue(), 100);
  // A summary store into a number feature fails as a store.
  EXPECT_THROW(run("H_MAIL_HEADER_SUMMARY", handle, &count), ASException);

  void* empty = emptyContext();
  for (const char* rule : {"H_MAIL_HEADER_SUMMARY", "H_MAIL_LINES_COUNT", "H_MAIL_SUMMARY_LENGTH",
                           "H_MAIL_MAX_CONSECUTIVE_WORDS_COUNT", "H_MAIL_VOID_LINES_COUNT_AT_END"})
    EXPECT_EQ(run(rule, empty), 0.0f) << rule;
}

}  // namespace
