/*
 * Checks the spam stamp that CSpamStamp builds from an item store and an output store. The
 * whole-stamp tests set numbered properties, call stamp() and compare two results in the output
 * store: the readable text under 100 and the JSON under 22043, which is absent when there is
 * nothing to report. Later tests call the section, append and ranking helpers directly. The
 * fixture's stores live through a whole test, so the table tests clear both before each case.
 * Failures that must not stop the stamp are checked through the host's traces.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "common/json_compat.h"
#include "common/usstring.h"
#include "engines/spamstamp/spam_stamp.h"
#include "stamp_fixture.h"

using ascommon::sstring;
using nsEmlModules::CSpamStamp;
using nsEmlModules::SpamStampSection;
using stamp_test::StampTest;

namespace {

// The start of a stamp built with an empty data version, which leaves the "Dats" entry out. The
// default version of stamp() would put "Dats: 7.91062" between the engine version and the stamp
// number.
constexpr const char* kBuild = " Build: [Engines: 2.15.11.1314, Stamp: 3], ";

// A parse error marks the test as failed but does not stop it, so the caller still gets a value
// back.
Json::Value parseJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(jsoncompat::parse(text, value, false)) << text;
  return value;
}

// The writer ends its text with a newline, so expected texts compared with this need one as well.
std::string compact(const Json::Value& value) { return jsoncompat::FastWriter().write(value); }

// The level must match exactly, while the text only has to contain the part. The search covers all
// traces the host holds, so a loop over cases has to clear them first.
bool traced(const orvel_test::TestHost& host, int32_t level, const std::string& part) {
  for (const auto& line : host.traces())
    if (line.level == level && line.text.find(part) != std::string::npos) return true;
  return false;
}

// ---- Whole stamps ---------------------------------------------------------------

TEST_F(StampTest, WorkedExampleByteForByte) {
  fillExample();
  EXPECT_EQ(stamp(), stamp_test::kExampleText);
  // The APM score of 120 is under the threshold of 900, so "apm" has hit 0 although flags are
  // stored; the total of 1000 reaches 900, so spam is 1.
  EXPECT_EQ(output(22043), stamp_test::kExampleJson);
  EXPECT_TRUE(traced(host(), 4, " Creating the spam stamp"));
  EXPECT_TRUE(traced(host(), 4, std::string(" Stamp: ") + stamp_test::kExampleText));
}

// The state decides what the text shows, the findings decide what the JSON shows, and the two are
// independent. The RBL section is reduced to "[Disabled]" and the IMG section is missing, yet
// "rbl" and "img" both appear in the JSON with hit 1.
TEST_F(StampTest, EverySectionWithItsFindings) {
  setState(21178, -561);
  setByte(item, 21041, 1);
  setByte(item, 21043, 1);
  setState(21172, -564);
  setByte(item, 21001, 1);
  setByte(item, 21005, 1);
  setText(item, 21004, "a@b");
  setState(21170, -560);  // disabled: findings go to the JSON only
  setText(item, 21015, "1.2.3.4");
  // This score shows up in neither result: the disabled section drops its score, and the "rbl"
  // JSON member carries only the hit and the address.
  setInt(item, 21010, 700);
  setState(21173, -561);
  // At 950 against 900 this score makes "apm" a hit, unlike the 120 of the worked example.
  setInt(out, 180, 950);
  setText(item, 21181, "F1");
  setByte(item, 21184, 1);
  setByte(item, 21182, 1);
  setState(21177, -561);
  setText(item, 21090, "Sig.X");
  setInt(item, 21092, 990);
  setState(21175, -563);  // not found: no section, the finding still in the JSON
  setByte(item, 21020, 1);
  setState(21176, -561);
  setByte(item, 21030, 1);
  setText(item, 21031, "bad.example");
  setState(21174, -561);
  setByte(item, 21130, 1);
  setText(item, 21136, "bad.example");
  setText(item, 21137, "multi.surbl");
  setInt(item, 21132, 3);
  setByte(out, 9, 1);
  setText(out, 14, "lottery");
  setByte(out, 8, 1);
  setByte(out, 5, 1);
  setByte(out, 7, 1);
  setInt(out, 2, 1000);
  setInt(out, 3, 900);

  EXPECT_EQ(stamp(),
            " Build: [Engines: 2.15.11.1314, Dats: 7.91062, Stamp: 3], Multi: [Enabled, hit gtube, sexually explicit], "
            "BW: [Exception, whitelisted: a@b, skipping (From == To)], RBL DNSBL: [Disabled], "
            "APM: [Enabled, Score: 950, Flags: F1, CSPN Criteria, NMHIT Criteria], "
            "SGN: [Enabled, Score: 990, hit signature: Sig.X], URL: [Enabled, spam url: bad.example], "
            "URI DNSBL: [Enabled, Listed: bad.example by multi.surbl], scam( lottery), extortion, malware, marketing, "
            "total: 1000(900)");
  EXPECT_EQ(output(22043),
            "{\"apm\":{\"criteria\":\"CSPNF\",\"flags\":\"F1\",\"hit\":1,\"score\":950},"
            "\"bw\":{\"address\":\"a@b\",\"hit\":0},\"img\":{\"hit\":1},"
            "\"multi\":{\"gtube\":1,\"hit\":1,\"sexually\":1},"
            "\"rbl\":{\"hit\":1,\"ip\":\"1.2.3.4\"},\"score\":1000,"
            "\"sgn\":{\"hit\":1,\"rule\":\"Sig.X\",\"rules\":\"\",\"score\":990},\"spam\":1,\"surbl\":{\"hit\":1},"
            "\"url\":{\"domain\":\"bad.example\",\"hit\":1}}\n");
}

// States -563, -566 and 0 give no section, while -560 still gives "[Disabled]". A stored threshold
// is no finding, so it appears in the text total but does not cause any JSON. The missing total
// score is printed as 0.
TEST_F(StampTest, NoFindingsWritesTheTextOnly) {
  setState(21178, -561);
  setState(21170, -563);  // not found
  setState(21175, -560);
  setState(21176, 0);     // not a state at all
  setState(21177, -566);
  setInt(out, 3, 900);
  EXPECT_EQ(stamp(""), std::string(kBuild) + "Multi: [Enabled], IMG: [Disabled], total: 0(900)");
  EXPECT_EQ(output(22043), "<absent>");
}

TEST_F(StampTest, NullStores) {
  // The result is written to the output store, so without one the call fails with -11. A missing
  // item store is accepted, and the stamp then shrinks to the build section and the total.
  EXPECT_EQ(stamper.CreateSpamStamp(&item, nullptr, 2, 15, 11, 1314, sstring("1")), -11);
  EXPECT_TRUE(traced(host(), 4, " Error! NULL bbOut"));
  setInt(out, 3, 900);
  // Without an item store every item property is absent.
  EXPECT_EQ(stamper.CreateSpamStamp(nullptr, &out, 2, 15, 11, 1314, sstring("")), 0);
  EXPECT_EQ(output(100), std::string(kBuild) + "total: 0(900)");
  EXPECT_EQ(output(22043), "<absent>");
}

TEST_F(StampTest, RblScoresRunTimeAndException) {
  nsEmlModules::StampRunTimes times;
  // The run time is filed under the same number as the section's state, 21170. Multi, with state
  // 21178, has no entry in the map and is therefore printed without a "t:" item.
  ASSERT_EQ(times.add(21170, sstring("(0.001000,0.000500)")), 0);
  ASSERT_EQ(out.Set(22044, BB_TYPE_OBJECT, 0, &times), 0);
  setState(21170, -564);
  setInt(item, 21010, 700);
  setInt(item, 21011, 630);
  setText(item, 21015, "1.2.3.4");
  setText(item, 21016, "zen");
  setInt(item, 21018, 5);
  setByte(item, 21014, 1);
  setByte(item, 21019, 1);
  setState(21178, -561);  // ran, but the map has no time for it
  setState(21174, -561);  // the URL block list never answered
  setInt(out, 3, 900);
  EXPECT_EQ(stamp(""), std::string(kBuild) +
                           "Multi: [Enabled], RBL DNSBL: [Exception, Score: 700(630), t: (0.001000,0.000500), "
                           "2nd check, Listed: 1.2.3.4 by zen, Clean: 5, Timedout], URI DNSBL: [Enabled, Timedout], "
                           "total: 0(900)");
}

TEST_F(StampTest, MultiAndListFindings) {
  setState(21178, -561);
  setState(21172, -561);
  setByte(item, 21041, 1);
  setByte(item, 21042, 1);
  // Byte 21040 alone makes the text say "cyrilic"; the worked example also sets 21044 and gets
  // "asian".
  setByte(item, 21040, 1);  // the charset was not Asian
  setByte(item, 21045, 1);
  setByte(item, 21046, 1);
  setByte(item, 21001, 1);
  setByte(item, 21002, 1);
  // There is one address for both lists, so the text shows x* once as blacklisted and once as
  // whitelisted, while the JSON can hold only one verdict for it.
  setText(item, 21004, "x*");
  setInt(out, 2, 0);
  setInt(out, 3, 900);
  EXPECT_EQ(stamp(""), std::string(kBuild) +
                           "Multi: [Enabled, hit gtube, hit charset: cyrilic, large file, asian chars hit, "
                           "cyrillic chars hit], BW: [Enabled, blacklisted: x*, whitelisted: x*], total: 0(900)");
  // The large file comes last and clears the hit; white wins over black.
  EXPECT_EQ(output(22043),
            "{\"bw\":{\"address\":\"x*\",\"hit\":0},\"multi\":{\"charset\":1,\"gtube\":1,\"hit\":0,\"largefile\":1},"
            "\"score\":0,\"spam\":0}\n");
}

// An APM score of 900 against 900 counts and 899 does not, which leaves no finding and so no JSON.
// Without a stored threshold the limit is 0, and a total of 0 already gives spam 1, as the two
// cases with an absent threshold show. Storing 7474 as the SGN score has the same effect as
// storing none.
TEST_F(StampTest, ScoresAgainstTheThreshold) {
  struct Case {
    const char* name;
    int32_t apmScore;  // INT_MIN: absent
    int32_t sgnScore;  // INT_MIN: absent
    const char* rules;
    int32_t threshold;  // INT_MIN: absent
    const char* json;
  } cases[] = {
      // An APM score at the threshold is a hit even without flags.
      {"apm at threshold", 900, INT_MIN, nullptr, 900, "{\"apm\":{\"hit\":1},\"score\":0,\"spam\":0}\n"},
      {"apm below threshold", 899, INT_MIN, nullptr, 900, "<absent>"},
      // An absent score reads 7474 and never counts, even against threshold 0.
      {"sgn rules only", INT_MIN, INT_MIN, "r1", INT_MIN,
       "{\"score\":0,\"sgn\":{\"hit\":0,\"rule\":\"\",\"rules\":\"r1\",\"score\":7474},\"spam\":1}\n"},
      {"sgn score 7474", INT_MIN, 7474, "r1", INT_MIN,
       "{\"score\":0,\"sgn\":{\"hit\":0,\"rule\":\"\",\"rules\":\"r1\",\"score\":7474},\"spam\":1}\n"},
      {"sgn score at threshold", INT_MIN, 900, "r1", 900,
       "{\"score\":0,\"sgn\":{\"hit\":1,\"rule\":\"\",\"rules\":\"r1\",\"score\":900},\"spam\":0}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.Clear();
    out.Clear();
    if (c.apmScore != INT_MIN) setInt(out, 180, c.apmScore);
    if (c.sgnScore != INT_MIN) setInt(item, 21092, c.sgnScore);
    if (c.rules) setText(item, 21095, c.rules);
    if (c.threshold != INT_MIN) setInt(out, 3, c.threshold);
    // The returned text is ignored here; the call is needed because it writes the JSON compared
    // next.
    stamp();
    EXPECT_EQ(output(22043), c.json);
  }
}

TEST_F(StampTest, CategoriesAndAnalysisFailures) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. They receive the
    // fixture as an argument and fill its public stores.
    void (*fill)(StampTest&);
    const char* tail;
  } cases[] = {
      {"phishing", [](StampTest& t) { t.setByte(t.out, 1, 1); t.setText(t.out, 12, "bank"); },
       "phishing( bank), total: 0(0)"},
      {"breaker exception", [](StampTest& t) { t.setByte(t.item, 21100, 1); t.setByte(t.item, 21101, 1); },
       "breaker exception, total: 0(0)"},
      // The dispatcher leaves the failed filters as narrow text.
      {"analyze exception, narrow", [](StampTest& t) { t.setByte(t.item, 21100, 1); t.setText(t.item, 21102, "X"); },
       "analyze exception (X), total: 0(0)"},
      {"analyze exception, wide",
       [](StampTest& t) {
         t.setByte(t.item, 21100, 1);
         // ASSERT_EQ returns only from the function it stands in, here the lambda. After a failure
         // the case still goes on to build and compare the stamp.
         ASSERT_EQ(t.item.SetWText(21102, u"Eml RBL Filter; Eml URL Filter"), 0);
       },
       "analyze exception (Eml RBL Filter; Eml URL Filter), total: 0(0)"},
      {"failed filters not shown without the flag", [](StampTest& t) { t.setText(t.item, 21102, "X"); },
       "total: 0(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.Clear();
    out.Clear();
    c.fill(*this);
    EXPECT_EQ(stamp(""), std::string(kBuild) + c.tail);
  }
}

// Text that the "C" locale cannot express must neither fail the stamp nor vanish from it: the
// three bytes come out unchanged, and a level 2 trace is the only sign of the trouble.
TEST_F(StampTest, FailedFiltersTheLocaleCannotWriteKeepTheStamp) {
  orvel_test::ScopedCtype c("C");
  setByte(item, 21100, 1);
  // The dispatcher's narrow text, as the store gives it.
  setText(item, 21102, "Filtre \xE4\xB8\xAD");
  EXPECT_EQ(stamp(""), std::string(kBuild) + "analyze exception (Filtre \xE4\xB8\xAD), total: 0(0)");
  EXPECT_TRUE(traced(host(), 2, "The failed filters are not written in the locale"));
}

// The total is printed unsigned, so a stored -1 appears as 4294967295. The thresholds step from
// four digits to five and up to INT_MAX to show that the number is not cut to a fixed width.
TEST_F(StampTest, TotalFieldHoldsAnyNumber) {
  struct Case {
    int32_t score;
    int32_t threshold;
    const char* tail;
  } cases[] = {
      {0, 900, "total: 0(900)"},
      {1000, 9999, "total: 1000(9999)"},
      {1000, 10000, "total: 1000(10000)"},
      {1000, INT_MAX, "total: 1000(2147483647)"},
      {-1, 900, "total: 4294967295(900)"},
  };
  for (const Case& c : cases) {
    item.Clear();
    out.Clear();
    setInt(out, 2, c.score);
    setInt(out, 3, c.threshold);
    EXPECT_EQ(stamp(""), std::string(kBuild) + c.tail);
  }
}

// ---- Cloud details ------------------------------------------------------------------

TEST_F(StampTest, CloudHitCopiesDetailsAndSmallCache) {
  setState(21179, -561);
  setInt(out, 22023, 1);
  setText(out, 22024, "Error: none");
  // The details may contain comments and free spacing; both are gone from the compact results.
  // With two groups under "hits" the whole cache is copied, "ttl" included. The 700 stays inside
  // "rtda" and does not replace the total of 1000.
  setText(out, 22022,
          "{\n   \"cache\" : { \"hits\" : { \"a\" : { \"x\" : 2 }, \"b\" : { \"y\" : 1 } }, \"ttl\" : 5 },\n"
          "   // the cloud's own comment\n   \"score\" : 700\n}\n");
  setInt(out, 2, 1000);
  setInt(out, 3, 900);
  EXPECT_EQ(stamp(""), std::string(kBuild) +
                           "RTDA: [Enabled, Hit: Yes, Details: Error: none, Cache: "
                           "{\"hits\":{\"a\":{\"x\":2},\"b\":{\"y\":1}},\"ttl\":5}], total: 1000(900)");
  EXPECT_EQ(output(22043),
            "{\"rtda\":{\"cache\":{\"hits\":{\"a\":{\"x\":2},\"b\":{\"y\":1}},\"ttl\":5},\"hit\":1,\"score\":700},"
            "\"score\":1000,\"spam\":1}\n");
}

// Counts are ranked across all groups, not within each one: 9, 8 and 7 stay, so group "a" loses p
// and group "c" disappears. The result is printed in key order, not by count, and without the
// "hits" level around it. Two groups, as in the test before, are copied whole.
TEST_F(StampTest, CloudCacheOfMoreGroupsShowsTheTopThree) {
  setState(21179, -561);
  setInt(out, 22023, 0);  // no hit: no "rtda" member, the cache still shows
  setText(out, 22022, "{\"cache\":{\"hits\":{\"a\":{\"p\":1,\"q\":9},\"b\":{\"r\":7},\"c\":{\"s\":3},\"d\":{\"t\":8}}}}");
  EXPECT_EQ(stamp(""), std::string(kBuild) +
                           "RTDA: [Enabled, Hit: No, Cache: {\"a\":{\"q\":9},\"b\":{\"r\":7},\"d\":{\"t\":8}}], "
                           "total: 0(0)");
  EXPECT_EQ(output(22043), "<absent>");
}

// Details that do not parse to an object cost the whole "rtda" member. If only the cache is bad,
// "rtda" stays and just the cache item is missing from the text. One bad count drops the cache as
// a whole, the valid groups too: 5000000000 is beyond a 32-bit integer, while 2.5 is read as 2.
TEST_F(StampTest, MalformedCloudDetailsLeaveOnlyTheirPartOut) {
  struct Case {
    const char* name;
    // A std::string, since the deep nesting case builds its text of 100000 brackets at run time.
    std::string details;
    const char* cache;   // expected cache item, "" for none
    bool rtda;           // "rtda" member expected
    const char* trace;
  } cases[] = {
      {"not JSON", "{\"cache\": {", "", false, "not JSON"},
      {"nested too deep", std::string(100000, '['), "", false, "cannot be read"},
      {"an array", "[1, 2, 3, 4]", "", false, "not a JSON object"},
      {"text count", "{\"cache\":{\"hits\":{\"a\":{\"x\":\"many\"},\"b\":{\"y\":1},\"c\":{\"z\":1},\"d\":{\"w\":1}}}}", "",
       true, "cloud cache cannot be read"},
      {"count out of range",
       "{\"cache\":{\"hits\":{\"a\":{\"x\":5000000000},\"b\":{\"y\":1},\"c\":{\"z\":1},\"d\":{\"w\":1}}}}", "", true,
       "cloud cache cannot be read"},
      {"array count", "{\"cache\":{\"hits\":{\"a\":{\"x\":[1]},\"b\":{\"y\":1},\"c\":{\"z\":1},\"d\":{\"w\":1}}}}", "",
       true, "cloud cache cannot be read"},
      {"group not an object", "{\"cache\":{\"hits\":{\"a\":5,\"b\":{\"y\":1},\"c\":{\"z\":1},\"d\":{\"w\":1}}}}", "",
       true, "cloud cache cannot be read"},
      {"hits an array", "{\"cache\":{\"hits\":[1,2,3,4]}}", "", true, "cloud cache cannot be read"},
      {"cache a text", "{\"cache\":\"warm\"}", "", true, "cloud cache cannot be read"},
      // A count JsonCpp reads as an integer is no fault.
      {"real count", "{\"cache\":{\"hits\":{\"a\":{\"x\":2.5},\"b\":{\"y\":1},\"c\":{\"z\":1},\"d\":{\"w\":1}}}}",
       ", Cache: {\"a\":{\"x\":2},\"b\":{\"y\":1},\"c\":{\"z\":1}}", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.Clear();
    out.Clear();
    // Several cases expect the same message, so a trace left from the case before would satisfy
    // the check of the next one.
    host().clearTraces();
    setState(21179, -561);
    setInt(out, 22023, 1);
    setText(out, 22024, "Error: unknown");
    setText(out, 22022, c.details);
    setInt(out, 2, 1000);
    setInt(out, 3, 900);
    // The stamp is built and the rest of it is as usual.
    EXPECT_EQ(stamp(""), std::string(kBuild) + "RTDA: [Enabled, Hit: Yes, Details: Error: unknown" + c.cache +
                             "], total: 1000(900)");
    // A missing JSON output is parsed as "null", on which isMember answers false, so cases without
    // any JSON go through the same check.
    const Json::Value json = parseJson(output(22043) == "<absent>" ? "null" : output(22043));
    EXPECT_EQ(json.isMember("rtda"), c.rtda);
    if (c.rtda) {
      EXPECT_EQ(json["rtda"]["hit"].asInt(), 1);
    }
    if (c.trace) {
      EXPECT_TRUE(traced(host(), 2, c.trace));
    }
  }
}

// ---- Pieces ---------------------------------------------------------------------------

TEST_F(StampTest, SectionText) {
  // Enabled (-561) and exception (-564) print score and details, disabled (-560) drops both, and
  // -565 prints the details with no state word before them. The remaining states give an empty
  // text, whatever the details hold.
  struct Case {
    int32_t state;
    const char* score;
    const char* details;
    const char* text;
  } cases[] = {
      {-561, "Score: 700", "Listed: x", "RBL DNSBL: [Enabled, Score: 700, Listed: x]"},
      {-564, "Score: 700", "Listed: x", "RBL DNSBL: [Exception, Score: 700, Listed: x]"},
      {-560, "Score: 700", "Listed: x", "RBL DNSBL: [Disabled]"},
      {-565, "", "a", "RBL DNSBL: [a]"},
      {-561, "", "", "RBL DNSBL: [Enabled]"},
      {-562, "", "a", ""},
      {-563, "", "a", ""},
      {-559, "", "a", ""},
      {-566, "", "a", ""},
  };
  for (const Case& c : cases) {
    SpamStampSection s;
    s.name = "RBL DNSBL";
    s.state = c.state;
    s.scoreText = c.score;
    s.details = c.details;
    EXPECT_STREQ(s.ToText().c_str(), c.text) << c.state;
    // Written onto a stamp: the same text after what was there, or nothing.
    sstring stamp(" x, ");
    // The answer tells whether anything was written. AppendText puts no separator after the
    // section, so the expected text ends right at the bracket.
    EXPECT_EQ(s.AppendText(stamp), c.text[0] != 0) << c.state;
    EXPECT_EQ(std::string(stamp.c_str()), std::string(" x, ") + c.text) << c.state;
  }
}

// The builders' forms for a zero-terminated value write what the string
// forms write, onto an empty, a filled and an unset text.
TEST_F(StampTest, BuildersWriteTheSameForCharactersAndStrings) {
  const char* starts[] = {nullptr, "", "a"};
  const char* names[] = {nullptr, "", "n"};
  const char* values[] = {"", "v", "two words"};
  // An unset text and an empty one count as different, so the null state is compared first. The
  // characters follow with null replaced by "", because a std::string must not be built from a
  // null pointer.
  auto same = [](const sstring& a, const sstring& b) {
    return a.isNull() == b.isNull() && std::string(a.c_str() ? a.c_str() : "") == (b.c_str() ? b.c_str() : "");
  };
  for (const char* start : starts) {
    for (const char* value : values) {
      for (bool flag : {false, true}) {
        sstring a(start), b(start);
        CSpamStamp::AppendIf(a, flag, value);
        CSpamStamp::AppendIf(b, flag, sstring(value));
        EXPECT_TRUE(same(a, b)) << (start ? start : "(unset)") << " " << value << " " << flag;
        // A new pair is needed because AppendIf may already have changed a and b. The loops only
        // show that both forms agree; the actual wording is checked in the tests of the pieces.
        sstring c(start), d(start);
        CSpamStamp::AppendSection(flag, value, c);
        CSpamStamp::AppendSection(flag, sstring(value), d);
        EXPECT_TRUE(same(c, d)) << (start ? start : "(unset)") << " " << value << " " << flag;
        for (const char* name : names) {
          sstring e(start), f(start);
          CSpamStamp::AppendNamedIf(e, flag, name, value);
          CSpamStamp::AppendNamedIf(f, flag, name, sstring(value));
          EXPECT_TRUE(same(e, f)) << (start ? start : "(unset)") << " " << value << " " << flag;
        }
      }
    }
  }
}

TEST_F(StampTest, ScoreTexts) {
  SpamStampSection s;
  // 7474 stands for an absent score. If the first number is absent there is no text even though
  // 630 is given; if only the second is absent, the brackets are left out.
  s.SetScore(7474, 630);
  EXPECT_TRUE(s.scoreText.empty());
  s.SetScore(700, 7474);
  EXPECT_STREQ(s.scoreText.c_str(), "Score: 700");
  s.SetScore(700, 630);
  EXPECT_STREQ(s.scoreText.c_str(), "Score: 700(630)");
  s.SetScore(UINT32_MAX, UINT32_MAX);
  EXPECT_STREQ(s.scoreText.c_str(), "Score: 4294967295(4294967295)");
}

TEST_F(StampTest, TotalAndVersionPieces) {
  sstring text("x");
  // An absent score takes its label with it, but the threshold and the ", " are still written. The
  // last argument says whether this is the end of the stamp; true leaves the ", " out.
  CSpamStamp::AppendTotal(text, "total: ", 7474, 900, false);
  EXPECT_STREQ(text.c_str(), "x(900), ");
  CSpamStamp::AppendTotal(text, "total: ", 5, 7474, true);
  EXPECT_STREQ(text.c_str(), "x(900), total: 5");
  // With no label the number follows the earlier text directly, so "total: 5" and 4294967295 run
  // together as 54294967295. A threshold of 0 is a real value and is printed as (0).
  CSpamStamp::AppendTotal(text, nullptr, UINT32_MAX, 0, true);
  EXPECT_STREQ(text.c_str(), "x(900), total: 54294967295(0)");
  EXPECT_STREQ(CSpamStamp::FormatEngineVersion(INT_MIN, INT_MIN, INT_MIN, INT_MIN).c_str(),
               "-2147483648.-2147483648.-2147483648.-2147483648");

  // A separator is written only before an item that follows another, so the first "a" has none,
  // and items with a false flag leave no trace. The -2 is printed signed, unlike the numbers in
  // AppendTotal.
  sstring details("");
  CSpamStamp::AppendIf(details, false, "no");
  CSpamStamp::AppendIf(details, true, "a");
  CSpamStamp::AppendNamedIf(details, true, "b", "1");
  CSpamStamp::AppendNamedIntIf(details, true, "c", -2);
  CSpamStamp::AppendNamedIntIf(details, false, "d", 3);
  EXPECT_STREQ(details.c_str(), "a, b: 1, c: -2");
}

// ---- Ranking --------------------------------------------------------------------------

TEST_F(StampTest, RankTopHitsKeepsTheLargestCounts) {
  const Json::Value hits =
      parseJson("{\"a\":{\"p\":1,\"q\":9},\"b\":{\"r\":7},\"c\":{\"s\":3},\"d\":{\"t\":8}}");
  Json::Value top;
  CSpamStamp::RankTopHits(3, hits, top);
  EXPECT_EQ(compact(top), "{\"a\":{\"q\":9},\"b\":{\"r\":7},\"d\":{\"t\":8}}\n");

  Json::Value none;
  // A count of 0 leaves the result null, not an empty object. A count above the five entries, as
  // in the call with 10, returns them all.
  CSpamStamp::RankTopHits(0, hits, none);
  EXPECT_TRUE(none.isNull());
  Json::Value all;
  CSpamStamp::RankTopHits(10, hits, all);
  EXPECT_EQ(compact(all), "{\"a\":{\"p\":1,\"q\":9},\"b\":{\"r\":7},\"c\":{\"s\":3},\"d\":{\"t\":8}}\n");
}

TEST_F(StampTest, RankTopHitsTiesLeaveInHeapOrder) {
  // Five equal counts: the heap gives g1, g3, g5 (a stable sort would keep g1, g2, g3).
  const Json::Value hits =
      parseJson("{\"g1\":{\"k\":5},\"g2\":{\"k\":5},\"g3\":{\"k\":5},\"g4\":{\"k\":5},\"g5\":{\"k\":5}}");
  // Equal counts stay in push order, g1 to g5. Taking g1 lifts its right child g3 and puts g5 in
  // the gap; taking g3 then lifts g5, which leaves third. The output is sorted by key, so the test
  // sees which groups were kept, not the order they left in.
  Json::Value top;
  CSpamStamp::RankTopHits(3, hits, top);
  EXPECT_EQ(compact(top), "{\"g1\":{\"k\":5},\"g3\":{\"k\":5},\"g5\":{\"k\":5}}\n");
}

TEST_F(StampTest, RankTopHitsMatchesTheStandardHeap) {
  // Many ties: the order of equal counts is that of push_heap / pop_heap.
  std::mt19937 random(20240611);
  // The seed is fixed, so a failing round comes back on every run.
  for (int round = 0; round < 300; ++round) {
    Json::Value hits;
    struct Entry {
      std::string group;
      std::string name;
      int count;
    };
    std::vector<Entry> entries;
    const int groups = 4 + static_cast<int>(random() % 5);
    for (int g = 0; g < groups; ++g) {
      const std::string group = "g" + std::to_string(g);
      // The group is created before its names because it may get none; an empty group must be
      // passed over by the ranking without harm.
      hits[group] = Json::Value(Json::objectValue);
      const int names = static_cast<int>(random() % 5);
      for (int n = 0; n < names; ++n) hits[group]["n" + std::to_string(n)] = static_cast<int>(random() % 4);
    }
    // Entries are collected by walking the JSON object, because the order of pushing decides which
    // of several equal counts leaves first. Counts run only from 0 to 3, so ties are frequent.
    for (auto g = hits.begin(); g != hits.end(); ++g)
      for (auto n = g->begin(); n != g->end(); ++n) entries.push_back({g.name(), n.name(), n->asInt()});

    auto less = [](const Entry& a, const Entry& b) { return a.count < b.count; };
    std::vector<Entry> heap;
    for (const Entry& e : entries) {
      heap.push_back(e);
      std::push_heap(heap.begin(), heap.end(), less);
    }
    const uint32_t count = 1 + random() % 4;
    Json::Value expected;
    // The heap may run out before the count is reached, even at once when no group has a name. The
    // expected value then stays null, and the ranking must give null too.
    for (uint32_t i = 0; i < count && !heap.empty(); ++i) {
      // The top entry has to be read before pop_heap, which moves it to the end of the vector for
      // pop_back to remove.
      expected[heap.front().group][heap.front().name] = heap.front().count;
      std::pop_heap(heap.begin(), heap.end(), less);
      heap.pop_back();
    }
    Json::Value top;
    CSpamStamp::RankTopHits(count, hits, top);
    ASSERT_EQ(compact(top), compact(expected)) << compact(hits) << " count " << count;
  }
}

}  // namespace
