// Body text rules: address marks, NUL bytes, and the four parameterised rules.
#include <gtest/gtest.h>

#include <string>

#include "engines/codeheur/heuristics/body_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

class BodyText : public BodyWorld {};

TEST_F(BodyText, AddressMarksInTheTextParts) {
  const std::string dot39 = "@" + std::string(38, 'x') + ".";  // "." is the 40th byte looked at
  const std::string dot40 = "@" + std::string(39, 'x') + ".";
  struct Case {
    std::string text;
    float count;
  } cases[] = {
      {"mail to ann@example here", 0},     // no dot before the space
      {"a@b.c", 1},                        // one letter, dot, letter
      {"x@word then y@host.tld", 1},       // the first meets a space, the second a dot
      {"x@@b.c", 1},                       // the look of the first passes over the second
      {"tab@\tb.c", 1},                    // tabs do not stop the look
      {dot39, 1},
      {dot40, 0},
      {"one a@b.c two c@d.e", 2},
  };
  for (const Case& c : cases) {
    CEmlItem* it = brokenItem(plainOnly(c.text + "\r\n"));
    EXPECT_EQ(run("H_MAIL_BODY_EMAIL_ADDR_COUNT", it), c.count) << c.text;
  }
  // The raw HTML of an HTML part counts too, added to the plain part's marks.
  CEmlItem* both = brokenItem(alternative("a@b.c", "<p>c@d.e and e@f.g</p>"));
  EXPECT_EQ(run("H_MAIL_BODY_EMAIL_ADDR_COUNT", both), 3.0f);
}

TEST_F(BodyText, NulBytesAfterAnEarlierNul) {
  CEmlItem* clean = brokenItem(alternative("plain", "<p>html</p>"));
  EXPECT_EQ(run("H_TEXT_BODY_CONTAINS_NULL", clean), 0.0f);
  // The scan uses the stored length, not the first NUL.
  CEmlItem* withNul = brokenItem(plainOnly(std::string("ab\0cd\0ef\r\n", 10)));
  EXPECT_EQ(run("H_TEXT_BODY_CONTAINS_NULL", withNul), 1.0f);
}

TEST_F(BodyText, AllLinkDomainsInTheList) {
  const std::string html = "<a href=\"http://www.shop.example.com/a\">a</a> <a href=\"http://news.example.org/\">b</a>";
  CEmlItem* two = brokenItem(alternative("text", html));
  CEmlItem* none = brokenItem(alternative("text", "<p>no links</p>"));
  struct Case {
    CEmlItem* item;
    const char* parameter;
    float result;
  } cases[] = {
      {two, "example.com|example.org", 1}, {two, "EXAMPLE.COM||example.org|", 1},  // case and empty pieces
      {two, "example.com", 0},             {two, "", 0},
      {none, "example.com", 0},            // no anchors: no hit whatever the list
  };
  for (const Case& c : cases) EXPECT_EQ(run("H_MAIL_ASSERT_ALL_DOMAINS_MATCH", c.item, c.parameter), c.result) << c.parameter;
  EXPECT_EQ(run("H_MAIL_ASSERT_ALL_DOMAINS_MATCH", two), 0.0f);  // the engine's own call: an empty parameter
}

TEST_F(BodyText, UrlCountRange) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  setList(it, nsBBItem::EmlUrls, {"http://a.example/", "http://b.example/", "http://c.example/"});
  CEmlItem* empty = brokenItem(plainOnly("no links\r\n"));
  struct Case {
    CEmlItem* item;
    const char* parameter;
    float result;
  } cases[] = {{it, "2|5", 1}, {it, "3|3", 1}, {it, "4|9", 0}, {it, "1|2", 0}, {it, "3", 0},
               {it, "", 0},    {empty, "0|0", 1}, {empty, "1|1", 0}};
  for (const Case& c : cases) EXPECT_EQ(run("H_MAIL_ASSERT_URLS_COUNT", c.item, c.parameter), c.result) << c.parameter;
}

TEST_F(BodyText, AsianAndCyrillicShares) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  struct Case {
    const char* rule;
    const char* statistics;  // null: property absent
    const char* threshold;
    float result;
  } cases[] = {
      // P = (10 + 0) x 100 / (100 - 50) = 20
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":100,"Groups":{"Other":50,"EastAsian":10,"SoutheastAsian":0}})", "20", 0},
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":100,"Groups":{"Other":50,"EastAsian":10,"SoutheastAsian":0}})", "19", 1},
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":100,"Groups":{"Other":50,"EastAsian":"5","SoutheastAsian":5}})", " 19x", 1},
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":100,"Groups":{}})", "0", 0},
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":100,"Groups":{"Other":100,"EastAsian":10}})", "0", 0},
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":0,"Groups":{"EastAsian":10}})", "0", 0},
      {"H_MAIL_HAS_ASIAN_PERCENT", nullptr, "0", 0},
      {"H_MAIL_HAS_ASIAN_PERCENT", "not json", "0", 0},
      // 30,000,000 x 100 does not fit 32 bits: the share is still 100.
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":30000000,"Groups":{"Other":0,"EastAsian":30000000}})", "99", 1},
      // A count outside the 32-bit range decides nothing.
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":100,"Groups":{"Other":0,"EastAsian":9999999999}})", "0", 0},
      {"H_MAIL_HAS_ASIAN_PERCENT", R"({"Total":1e20,"Groups":{"Other":0,"EastAsian":5}})", "0", 0},
      // Without "Groups" the Cyrillic share divides by Total itself.
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":200,"Scripts":{"Cyrillic":50}})", "24", 1},
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":200,"Scripts":{"Cyrillic":50}})", "25", 0},
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":200,"Groups":{"Other":100},"Scripts":{"Cyrillic":50}})", "49", 1},
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":200,"Groups":{"Other":200},"Scripts":{"Cyrillic":50}})", "0", 0},
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":200,"Groups":{"Other":0}})", "0", 0},
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":30000000,"Scripts":{"Cyrillic":30000000}})", "99", 1},
      {"H_MAIL_HAS_CYRILLIC_PERCENT", R"({"Total":200,"Scripts":{"Cyrillic":-9999999999}})", "-500", 0},
  };
  for (const Case& c : cases) {
    setText(it, nsBBItem::EmlCharStatistics, c.statistics ? std::optional<std::string>(c.statistics) : std::nullopt);
    EXPECT_EQ(run(c.rule, it, c.threshold), c.result) << c.rule << " " << (c.statistics ? c.statistics : "absent")
                                                      << " " << c.threshold;
  }
}

TEST_F(BodyText, StoringRulesFillTheirFeature) {
  CEmlItem* it = brokenItem(plainOnly("a@b.c d@e.f\r\n"));
  CEmlContextInterface context;
  context.SetStructs(it);
  CIntFeature feature(-7);
  EXPECT_EQ(engine_.callHeuristic("H_MAIL_BODY_EMAIL_ADDR_COUNT", &engine_, static_cast<ContextInterface*>(&context),
                                  &feature),
            2.0f);
  EXPECT_EQ(feature.getValue(), 2);
  // The early 0 of an empty parameter is stored too.
  EXPECT_EQ(engine_.callHeuristic("H_MAIL_ASSERT_ALL_DOMAINS_MATCH", "", &engine_,
                                  static_cast<ContextInterface*>(&context), &feature),
            0.0f);
  EXPECT_EQ(feature.getValue(), 0);
}

}  // namespace
