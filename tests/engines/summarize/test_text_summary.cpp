// The shape summary of text/plain parts.
#include "engines/summarize/text_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "email_set.h"
#include "engines/clouddata/required_bytes.h"

namespace {

using orvel_test::text;
using Span = CTextSummary::SUrlSpan;

class TextSummary : public orvel_test::SummaryFixture {
 protected:
  // reset, one addText, finish: as the parts breaker runs it.
  static std::string summarize(const std::string& body, const std::vector<Span>& urls,
                               const CBreakingRegexList* extraction) {
    CTextSummary summary(extraction);
    summary.reset();
    summary.addText(body.data(), body.size(), urls.data(), urls.size());
    summary.finish();
    return text(summary.getSummary());
  }
  // The span of the first occurrence of url in body.
  static Span span(const std::string& body, const std::string& url, bool embedded = false) {
    return Span{body.find(url), url.size(), static_cast<uint8_t>(embedded ? 1 : 0)};
  }
};

TEST_F(TextSummary, WordsAndLines) {
  struct Case {
    std::string body;
    const char* expected;
  } cases[] = {
      {"a\nb", "BWNWNE"},
      {"a\nb\n", "BWNWNE"},  // already ends in N: finish adds only E
      {"one two  three", "BWWWNE"},
      {"a  \t\r\n\n b", "BWNNWNE"},
      {"\nword", "BNWNE"},
      {"", "BNE"},
      {std::string("a\0b", 3), "BWWNE"},  // a zero byte ends a word and starts the next
  };
  for (const Case& c : cases) EXPECT_EQ(summarize(c.body, {}, nullptr), c.expected) << c.body;
}

// Texts of many letters, around the block the letters gather in, over one
// call and split over several: every letter kept in order.
TEST_F(TextSummary, LongTextsKeepEveryLetter) {
  for (size_t words : {255u, 256u, 257u, 511u, 512u, 513u, 3000u}) {
    std::string body, expected = "B";
    for (size_t i = 0; i < words; ++i) {
      body += i % 7 == 6 ? "w\n" : "w ";
      expected += i % 7 == 6 ? "WN" : "W";
    }
    expected += expected.back() == 'N' ? "E" : "NE";
    EXPECT_EQ(summarize(body, {}, nullptr), expected) << words;

    CTextSummary split(nullptr);
    split.reset();
    for (size_t at = 0; at < body.size(); at += 300)  // word boundaries: every word is two bytes
      split.addText(body.data() + at, std::min<size_t>(300, body.size() - at), nullptr, 0);
    split.finish();
    EXPECT_EQ(text(split.getSummary()), expected) << words;
  }
}

TEST_F(TextSummary, Urls) {
  const std::string plain = "see http://x.example/a now";
  EXPECT_EQ(summarize(plain, {span(plain, "http://x.example/a")}, nullptr), "BWHWNE");

  const std::string angled = "<http://x.example/>";
  EXPECT_EQ(summarize(angled, {span(angled, "http://x.example/")}, nullptr), "BHNE");
  const std::string quoted = "go 'http://x.example/' ok";
  EXPECT_EQ(summarize(quoted, {span(quoted, "http://x.example/")}, nullptr), "BWHWNE");

  // A URL right after a word ends the word.
  const std::string glued = "link:http://x.example/ end";
  EXPECT_EQ(summarize(glued, {span(glued, "http://x.example/")}, nullptr), "BWHWNE");

  // A URL whose text holds further URLs: one K, nothing for the inner ones.
  const std::string nested = "http://a.example/?u=http://b.example/?v=http://c.example/ then http://d.example/";
  const std::vector<Span> urls = {
      {0, 57, 0},
      span(nested, "http://b.example/?v=http://c.example/", true),
      span(nested, "http://c.example/", true),
      span(nested, "http://d.example/"),
  };
  EXPECT_EQ(summarize(nested, urls, nullptr), "BKWHNE");

  // Two URLs, the second not embedded: H, H.
  const std::string two = "http://a.example/ http://b.example/";
  EXPECT_EQ(summarize(two, {span(two, "http://a.example/"), span(two, "http://b.example/")}, nullptr), "BHHNE");
}

TEST_F(TextSummary, BadSpansStayWithinTheText) {
  const std::string body = "http://x.example/ tail";
  // A length past the end of the text, then a span that lies outside it.
  EXPECT_EQ(summarize(body, {{0, 1000, 0}, {5000, 3, 0}}, nullptr), "BHNE");
  EXPECT_EQ(summarize(body, {{5000, 3, 0}}, nullptr), "BWWNE");
  CTextSummary summary(nullptr);
  summary.reset();
  summary.addText(body.data(), body.size(), nullptr, 3);
  summary.addText(nullptr, 10, nullptr, 0);
  summary.finish();
  EXPECT_EQ(text(summary.getSummary()), "BWWNE");
}

TEST_F(TextSummary, EmailAddresses) {
  const CBreakingRegexList* extraction = makeSet();
  const std::string body = "mail john.doe@example.com now\nor jane@example.org";
  EXPECT_EQ(summarize(body, {}, extraction), "BWAWNWANE");
  EXPECT_EQ(summarize(body, {}, nullptr), "BWWWNWWNE");
  // A match that starts inside a word is passed over with the word; it stays
  // the pending match, so the call finds no further address.
  const std::string glued = "to:john@example.com and jane@example.org";
  EXPECT_EQ(summarize(glued, {}, extraction), "BWWWNE");
}

// The entry's required bytes and anchor only spare searches that cannot
// match: the summary is the one of the expression run everywhere.
TEST_F(TextSummary, RequiredBytesAndAnchorKeepTheAddresses) {
  const std::string pattern = R"((?<email>[a-z0-9._%+\-]{1,64}+@(?:[a-z0-9\-]{1,63}+\.){1,8}[a-z]{2,24}+))";
  const std::string longLocal(70, 'a');
  const std::vector<std::string> bodies = {
      "mail john.doe@example.com now\nor jane@example.org",
      "no address here at all",
      "an @ alone, then joe@example",
      "to:john@example.com and jane@example.org",
      longLocal + "@example.com " + longLocal + "b@example.org x@y.zz",
      "@@@ a@b.cc @ d@e.ff\n\n" + std::string(200, ' ') + "g@h.ii",
      "caf\xc3\xa9@example.com \xc3\xa9\xc3\xa9\xc3\xa9 k@l.mm",
      "x@y.zz",
      "",
  };
  const CBreakingRegexList* plain = makeSet("email", pattern.c_str());
  std::vector<std::string> expected;
  for (const std::string& body : bodies) expected.push_back(summarize(body, {}, plain));
  CBreakingRegex* entry = set_->getAt(0);
  entry->m_required = CloudUtils::requiredByteSets(pattern);
  ASSERT_FALSE(entry->m_required.empty());
  ASSERT_TRUE(CloudUtils::findAnchor(pattern, entry->m_anchor));
  for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(summarize(bodies[i], {}, set_), expected[i]) << bodies[i];
  EXPECT_EQ(expected[0], "BWAWNWANE");
  EXPECT_EQ(expected[1], "BWWWWWNE");
}

// A capture that consumes nothing must not give an "A" on the spot forever.
TEST_F(TextSummary, EmptyMatchesAreNoAddresses) {
  const CBreakingRegexList* extraction = makeSet("email", "(?<email>x*)");
  EXPECT_EQ(summarize("ab cd", {}, extraction), "BWWNE");
}

TEST_F(TextSummary, StateCarriesAcrossCallsAndFinish) {
  CTextSummary summary(nullptr);
  summary.finish();
  EXPECT_EQ(text(summary.getSummary()), "E");  // never reset: empty

  summary.reset();
  EXPECT_EQ(text(summary.getSummary()), "B");
  summary.addText("a\n", 2, nullptr, 0);
  summary.addText("b", 1, nullptr, 0);
  summary.finish();
  EXPECT_EQ(text(summary.getSummary()), "BWNWNE");
}

}  // namespace
