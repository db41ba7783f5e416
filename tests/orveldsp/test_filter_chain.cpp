// The filter chain and its verdict, case by case: what the filters leave in
// the item goes in; the filters that ran, the hit-rule tokens and the output
// store come out.
#include "orveldsp/filter_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dispatcher_world.h"

namespace {

using namespace orvel_test;

const std::string kMulti = "Eml Multipurpose Filter";
const std::string kBw = "Eml Blacklist/Whitelist Filter";
const std::string kRbl = "Eml RBL Filter";
const std::string kSgn = "Eml Scripting Signatures Filter";
const std::string kEmo = "Eml Emo SGN Module";
const std::string kApm = "Eml Advanced Pattern Matching Filter";
const std::string kUrl = "Eml URL Filter";
const std::string kRtda = "Eml RTDA";

using Expected = std::vector<std::pair<uint32_t, std::string>>;

struct ChainCase {
  const char* name;
  const char* settings;
  uint32_t verb;  // 1: the analysis; 3, 4, 8: their flows
  std::vector<std::pair<std::string, ScriptedFilter>> filters;  // beside this library's own three
  const char* calls;
  const char* hitRules;
  Expected outputs;
  Expected itemProperties;
  const char* throws;  // the exception text, or null
};

// Every step of the analysis when nothing decides.
#define ALL_STEPS                                                                                     \
  "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805 rbl:0 sgn:0 emo:0 apm:0 url:0 img:0 " \
  "surbl:0 rtda:0"
#define UP_TO_RBL "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805 rbl:0"

const ChainCase kCases[] = {
    {"NothingHits", "", 1, {}, ALL_STEPS, "",
     {{0, "byte 0"}, {2, "int 0"}, {3, "int 900"}, {4, "byte 0"}, {6, "int 0"}, {30, "byte 0"}, {31, "byte 0"},
      {40, "int 0"}, {50, "byte 0"}, {60, "byte 0"}, {150, "byte 0"}, {180, "int 500"}, {181, "absent"},
      {1, "byte 0"}, {5, "byte 0"}, {71, "absent"}, {21094, "byte 1"}, {22013, "absent"}, {22044, "absent"},
      {22045, "text null\n"}},
     {{21200, "byte 0"}, {21178, "int -561"}, {21170, "int -563"}, {21179, "int -561"}, {21011, "int 0"}},
     nullptr},
    {"Gtube", "", 1, {{kMulti, leaves({itemByte(21041)})}}, "multi:1804", "gtube: hit( 1000 ); ",
     {{0, "byte 1"}, {2, "int 1000"}, {6, "int 9"}, {71, "byte 1"}, {30, "absent"}}, {}, nullptr},
    {"Whitelisted", "", 1, {{kBw, leaves({itemByte(21001), itemWide(21004, u"*@example.org")})}},
     "multi:1804 bw:0", "bw: legit( 0 ); ",
     {{0, "byte 0"}, {4, "byte 1"}, {2, "int 0"}, {6, "int 0"}, {30, "byte 1"}, {31, "byte 0"},
      {33, "wide *@example.org"}, {40, "absent"}},
     {}, nullptr},
    {"Blacklisted", "", 1, {{kBw, leaves({itemByte(21002), itemWide(21004, u"")})}}, "multi:1804 bw:0",
     "bw: spam( 1000 ); ", {{0, "byte 1"}, {2, "int 1000"}, {6, "int 9"}, {31, "byte 1"}, {33, "absent"}}, {},
     nullptr},
    {"TooLarge", "", 1, {{kMulti, leaves({itemByte(21042)})}}, "multi:1804 bw:0 multi:1808 multi:1809 multi:1807",
     "multi: tooLarge( 0 ); ", {{0, "byte 0"}, {4, "byte 1"}, {72, "byte 1"}, {2, "int 0"}, {6, "int 0"}}, {},
     nullptr},
    {"SexuallyExplicit", "", 1, {{kMulti, leaves({itemByte(21043)})}},
     "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805", "multi: sexExplicit( 1000 ); ",
     {{0, "byte 1"}, {73, "byte 1"}, {2, "int 1000"}, {6, "int 9"}}, {}, nullptr},
    {"AsianAndCyrillic", "", 1, {{kMulti, leaves({itemByte(21045), itemByte(21046)})}},
     "multi:1804 bw:0 multi:1808 multi:1809", "multi: asian_char( 1000 ); multi: cyrillic_char( 1000 ); ",
     {{0, "byte 1"}, {70, "byte 1"}, {74, "int 2"}, {2, "int 1000"}}, {}, nullptr},
    {"RblBelowThreshold", "", 1, {{kRbl, leaves({itemInt(21010, 850)})}}, ALL_STEPS, "",
     {{0, "byte 0"}, {2, "int 765"}, {6, "int 0"}, {40, "int 850"}}, {{21011, "int 765"}, {21170, "int -561"}},
     nullptr},
    {"RblAboveThresholdIsClamped", "", 1, {{kRbl, leaves({itemInt(21010, 1200)})}}, UP_TO_RBL,
     "rbl: spam( 1000 ); ", {{0, "byte 1"}, {2, "int 1000"}, {6, "int 9"}, {40, "int 1000"}},
     {{21011, "int 900"}}, nullptr},
    {"RblDecidesBeforeALegitSignature", "", 1,
     {{kRbl, leaves({itemInt(21010, 1200)})}, {kSgn, leaves({itemText(21090, "Clean.Sig"), itemInt(21092, 300)})}},
     UP_TO_RBL, "rbl: spam( 1000 ); ", {{0, "byte 1"}, {2, "int 1000"}, {21094, "absent"}}, {}, nullptr},
    {"SignBeforeRblLetsTheSignatureDecide", "/eml/dispatcher/UseSignBeforeRBL = 1\n", 1,
     {{kRbl, leaves({itemInt(21010, 1200)})}, {kSgn, leaves({itemText(21090, "Clean.Sig"), itemInt(21092, 300)})}},
     "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805 sgn:0", "sgn: legit( 300 ); ",
     {{0, "byte 0"}, {4, "byte 1"}, {2, "int 0"}, {6, "int 0"}, {40, "absent"}, {20, "text Clean.Sig"},
      {21093, "byte 0"}, {21094, "byte 1"}},
     {}, nullptr},
    {"SignBeforeRblRunsRblAfterApm", "/eml/dispatcher/UseSignBeforeRBL = 1\n", 1,
     {{kRbl, leaves({itemInt(21010, 1200)})}},
     "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805 sgn:0 emo:0 apm:0 rbl:0", "rbl: spam( 1000 ); ",
     {{0, "byte 1"}, {40, "int 1000"}}, {}, nullptr},
    {"SignBeforeRblBelowThreshold", "/eml/dispatcher/UseSignBeforeRBL = 1\n", 1,
     {{kRbl, leaves({itemInt(21010, 850)})}},
     "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805 sgn:0 emo:0 apm:0 rbl:0 url:0 img:0 surbl:0 "
     "rtda:0",
     "", {{0, "byte 0"}, {2, "int 765"}, {40, "int 850"}}, {{21011, "int 765"}}, nullptr},
    {"SignatureAtThresholdIsSpam", "", 1, {{kSgn, leaves({itemText(21090, "Sig.A"), itemInt(21092, 900)})}},
     UP_TO_RBL " sgn:0", "sgn: spam( 900 ); ",
     {{0, "byte 1"}, {2, "int 900"}, {6, "int 7"}, {20, "text Sig.A"}, {21093, "byte 1"}}, {}, nullptr},
    {"SignatureWithoutScoreFindsNothing", "", 1, {{kSgn, leaves({itemText(21090, "Sig.A")})}},
     UP_TO_RBL " sgn:0 apm:0 url:0 img:0 surbl:0 rtda:0", "",
     {{0, "byte 0"}, {20, "absent"}, {21094, "byte 1"}}, {}, nullptr},
    {"PhishingSignatureFlagIsRewrittenAtTheEnd", "", 1,
     {{kSgn, leaves({itemText(21090, "Sig.P"), itemText(21091, "Phishing.Gen"), itemInt(21092, 950)})}},
     UP_TO_RBL " sgn:0", "sgn: phishing.gen( 950 ); ",
     {{0, "byte 1"}, {1, "byte 0"}, {2, "int 950"}, {6, "int 9"}, {21093, "byte 1"}}, {}, nullptr},
    {"EmoSignaturesWhenScriptingIsAbsent", "", 1, {{kEmo, leaves({itemText(21090, "Emo.X"), itemInt(21092, 950)})}},
     UP_TO_RBL " sgn:0 emo:0", "sgn: spam( 950 ); ", {{0, "byte 1"}, {20, "text Emo.X"}}, {}, nullptr},
    {"ApmDefaultAtLowThreshold", "/eml/dispatcher/EmlThreshold = 500\n", 1, {}, UP_TO_RBL " sgn:0 emo:0 apm:0",
     "apm: spam( 500 ); ", {{0, "byte 1"}, {2, "int 500"}, {3, "int 500"}, {6, "int 0"}, {180, "int 500"}}, {},
     nullptr},
    {"ApmScoreWithFlags", "", 1, {{kApm, leaves({itemInt(21180, 950), itemText(21181, "NMHIT")})}},
     UP_TO_RBL " sgn:0 emo:0 apm:0", "apm: spam( 950 ); ",
     {{0, "byte 1"}, {2, "int 950"}, {180, "int 950"}, {181, "text NMHIT"}}, {{21173, "int -561"}}, nullptr},
    {"RunAllFiltersRunsEveryStep", "/eml/dispatcher/RunAllFilters = 1\n", 1,
     {{kMulti, leaves({itemByte(21041)})}, {kBw, leaves({itemByte(21002)})}}, ALL_STEPS,
     "gtube: hit( 1000 ); bw: spam( 1000 ); threshold: 900; ",
     {{0, "byte 1"}, {2, "int 1000"}, {6, "int 9"},
      {22013, "text gtube: hit( 1000 ); bw: spam( 1000 ); threshold: 900; "}},
     {{21200, "byte 1"}}, nullptr},
    {"RunAllFiltersKeepsALegitVerdict", "/eml/dispatcher/RunAllFilters = 1\n", 1,
     {{kBw, leaves({itemByte(21001)})}, {kApm, leaves({itemInt(21180, 950)})}}, ALL_STEPS,
     "bw: legit( 0 ); apm: spam( 950 ); threshold: 900; ", {{0, "byte 0"}, {4, "byte 1"}, {2, "int 0"}, {6, "int 0"}}, {}, nullptr},
    {"Level926", "", 1, {{kRtda, leaves({outInt(22023, 1), itemInt(21242, 926)})}}, ALL_STEPS, "rtda: spam(926)",
     {{0, "byte 1"}, {2, "int 926"}, {6, "int 9"}}, {}, nullptr},
    {"Level901", "", 1, {{kRtda, leaves({outInt(22023, 1), itemInt(21242, 901)})}}, ALL_STEPS, "rtda: spam(901)",
     {{0, "byte 1"}, {2, "int 901"}, {6, "int 8"}}, {}, nullptr},
    {"Level900", "", 1, {{kRtda, leaves({outInt(22023, 1), itemInt(21242, 900)})}}, ALL_STEPS, "rtda: spam(900)",
     {{0, "byte 1"}, {2, "int 900"}, {6, "int 7"}}, {}, nullptr},
    {"Level899", "", 1, {{kRtda, leaves({outInt(22023, 1), itemInt(21242, 899)})}}, ALL_STEPS, "rtda: spam(899)",
     {{0, "byte 1"}, {2, "int 899"}, {6, "int 0"}}, {}, nullptr},
    {"CloudDecisionWithoutScore", "", 1, {{kRtda, leaves({outInt(22023, 1)})}}, ALL_STEPS, "rtda: spam(-1)",
     {{0, "byte 1"}, {2, "int 0"}, {6, "int 0"}}, {}, nullptr},
    {"CloudCategories", "", 1,
     {{kRtda, leaves({itemByte(21280), itemText(21290, "Trojan.X"), itemByte(21281), itemText(21292, "unflagged")})}},
     ALL_STEPS, "rtda: malware; rtda: phishing; ",
     {{0, "byte 0"}, {5, "byte 1"}, {1, "byte 1"}, {8, "byte 0"}, {11, "text Trojan.X"}, {12, "absent"},
      {13, "absent"}},
     {}, nullptr},
    {"ThrowingFiltersWithoutAVerdict", "", 1,
     {{kRbl, throwing(Throws::SystemException)}, {kUrl, throwing(Throws::OtherException)}}, ALL_STEPS, "",
     {{2, "int 0"}, {6, "absent"}},
     {{21102, "text Eml RBL Filter; Eml URL Filter"}, {21170, "absent"}, {21176, "absent"}},
     "ASException - MESSAGE: Problems during analysis:\n"
     "    [Filter: Eml RBL Filter Verb: nsEmlFilterCmds::0 Message: rbl refused]\n"
     "    [Filter: Eml URL Filter Verb: nsEmlFilterCmds::0 unknown exception]\n"},
    {"ThrowingFilterWithAVerdict", "", 1,
     {{kRbl, throwing(Throws::OtherException)}, {kApm, leaves({itemInt(21180, 950)})}},
     UP_TO_RBL " sgn:0 emo:0 apm:0", "apm: spam( 950 ); ", {{0, "byte 1"}, {2, "int 950"}, {6, "int 9"}},
     {{21102, "text Eml RBL Filter"}}, nullptr},
    {"ThresholdZeroLetsAnAbsentRblDecide", "/eml/dispatcher/EmlThreshold = 0\n", 1, {}, UP_TO_RBL,
     "rbl: spam( 0 ); ", {{0, "byte 1"}, {2, "int 0"}, {6, "int 0"}}, {}, nullptr},
    {"Verb3AtThreshold", "", 3, {{kRbl, leaves({itemInt(21010, 1000)})}}, "rbl:1300", "",
     {{0, "byte 1"}, {2, "int 900"}, {3, "int 900"}, {40, "int 900"}, {6, "absent"}}, {{21170, "int -561"}},
     nullptr},
    {"Verb3BelowThreshold", "", 3, {{kRbl, leaves({itemInt(21010, 999)})}}, "rbl:1300", "",
     {{0, "byte 0"}, {2, "int 0"}, {40, "int 899"}}, {}, nullptr},
    {"Verb3LargeRblScore", "", 3, {{kRbl, leaves({itemInt(21010, 3000000)})}}, "rbl:1300", "",
     {{0, "byte 1"}, {2, "int 2700000"}, {40, "int 2700000"}}, {}, nullptr},
    {"Verb3ThrowingRbl", "", 3, {{kRbl, throwing(Throws::SystemException)}}, "rbl:1300", "", {{0, "byte 0"}},
     {{21102, "text Eml RBL Filter"}},
     "ASException - MESSAGE: Problems during analysis:\n"
     "    [Filter: Eml RBL Filter Verb: nsEmlFilterCmds::1300 Message: rbl refused]\n"},
    {"Verb4White", "", 4, {{kBw, leaves({itemByte(21001)})}}, "bw:0", "",
     {{0, "byte 0"}, {2, "int 0"}, {3, "int 900"}, {4, "byte 1"}, {30, "byte 1"}, {31, "byte 0"}}, {}, nullptr},
    {"Verb4Black", "", 4, {{kBw, leaves({itemByte(21002)})}}, "bw:0", "",
     {{0, "byte 1"}, {2, "int 1000"}, {4, "byte 0"}, {30, "byte 0"}, {31, "byte 1"}}, {}, nullptr},
    {"Verb4NeitherAfterAFailure", "", 4, {{kBw, throwing(Throws::SystemException)}}, "bw:0", "", {{0, "byte 0"}},
     {}, "ASException - MESSAGE: Problems during analysis:\n"
         "    [Filter: Eml Blacklist/Whitelist Filter Verb: nsEmlFilterCmds::0 Message: bw refused]\n"},
    {"Verb4NeitherWithoutFailure", "", 4, {}, "bw:0", "", {{0, "byte 0"}, {2, "int 0"}, {4, "byte 0"}}, {},
     nullptr},
    {"Verb8CloudDecides", "", 8, {{kRtda, leaves({outInt(22023, 1), itemInt(21242, 950)})}}, "rtda:1901",
     "rtda: spam(950)", {{0, "byte 1"}, {2, "int 950"}, {4, "byte 0"}, {6, "int 9"}, {40, "absent"}}, {}, nullptr},
    {"Verb8FallsBackToRbl", "", 8, {{kRbl, leaves({itemInt(21010, 950)})}}, "rtda:1901 rbl:1302", "",
     {{0, "byte 1"}, {2, "int 950"}, {6, "int 9"}, {40, "int 950"}, {5, "absent"}, {22045, "absent"}},
     {{21011, "int 855"}}, nullptr},
    {"Verb8RblScoreIsNotClamped", "", 8, {{kRbl, leaves({itemInt(21010, 1200)})}}, "rtda:1901 rbl:1302", "",
     {{0, "byte 1"}, {2, "int 1200"}, {6, "int 9"}, {40, "int 1200"}}, {{21011, "int 1080"}}, nullptr},
    {"Verb8NothingFound", "", 8, {}, "rtda:1901 rbl:1302", "",
     {{0, "byte 0"}, {2, "int 0"}, {6, "int 0"}, {40, "int 0"}}, {}, nullptr},
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class FilterChain : public DispatcherTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(FilterChain, Verdict) {
  const ChainCase& c = GetParam();
  DispatcherWorld& world = start(c.settings);
  for (const std::string& ours : {kMulti, kBw, kRtda}) world.manager.filters[ours] = ScriptedFilter{};
  for (const auto& [name, filter] : c.filters) world.manager.filters[name] = filter;

  std::string thrown;
  {
    nsEmlModules::SVerdictData verdict;
    nsEmlModules::SChainCall call{*world.dispatcher, kSession, &world.item, &world.manager, verdict};
    try {
      switch (c.verb) {
        case 1: nsEmlModules::runAnalysis(call); break;
        case 3: nsEmlModules::runRblOnly(call); break;
        case 4: nsEmlModules::runBlackWhiteOnly(call); break;
        case 8: nsEmlModules::runCloudAndRbl(call); break;
        default: FAIL() << "no such flow";
      }
    } catch (const ASException& e) {
      thrown = e.what();
    }
    EXPECT_EQ(verdict.hitRules.c_str(), std::string(c.hitRules));
    EXPECT_EQ(verdict.errorsFlag != 0, world.itemBox.Has(21102));
  }
  EXPECT_EQ(world.manager.journal(), c.calls);
  EXPECT_EQ(thrown, c.throws ? c.throws : "");
  for (const auto& [id, value] : c.outputs) EXPECT_EQ(describe(world.outBox, id), value) << "output " << id;
  for (const auto& [id, value] : c.itemProperties)
    EXPECT_EQ(describe(world.itemBox, id), value) << "item property " << id;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterChain, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

TEST_F(DispatcherTest, StepsWithoutSessionItemOrManagerCallNothing) {
  DispatcherWorld& world = start();
  nsEmlModules::SVerdictData verdict;
  nsEmlModules::SChainCall noManager{*world.dispatcher, kSession, &world.item, nullptr, verdict};
  nsEmlModules::SChainCall noItem{*world.dispatcher, kSession, nullptr, &world.manager, verdict};
  nsEmlModules::SChainCall noSession{*world.dispatcher, kSession + 1, &world.item, &world.manager, verdict};
  for (auto* call : {&noManager, &noItem, &noSession}) {
    EXPECT_EQ(nsEmlModules::stepGtube(*call), 0);
    EXPECT_EQ(nsEmlModules::stepRbl(*call), 0);
    EXPECT_EQ(nsEmlModules::stepCloud(*call, 0), 0);
  }
  EXPECT_TRUE(world.manager.calls.empty());
  EXPECT_THROW(nsEmlModules::runAnalysis(noSession), ASInternalException);
  EXPECT_TRUE(traced("invalid session or session not initialized for ID (8589934600)"));
}

TEST_F(DispatcherTest, CharsetStepIsKeptThoughNothingRunsIt) {
  DispatcherWorld& world = start();
  world.manager.filters[kMulti] = leaves({itemByte(21040)});
  nsEmlModules::SVerdictData verdict;
  nsEmlModules::SChainCall call{*world.dispatcher, kSession, &world.item, &world.manager, verdict};
  EXPECT_EQ(nsEmlModules::stepCharset(call), 1);
  EXPECT_EQ(world.manager.journal(), "multi:1806");
  EXPECT_STREQ(verdict.hitRules.c_str(), "multi: charset( 1000 ); ");
  EXPECT_EQ(verdict.score, 1000);
  EXPECT_EQ(describe(world.outBox, 70), "byte 1");
}

TEST(VerdictLevel, TableEdges) {
  struct {
    int32_t score, threshold, level;
  } cases[] = {{1000, 900, 9}, {926, 900, 9}, {925, 900, 8}, {901, 900, 8}, {900, 900, 7}, {899, 900, 0},
               {675, 675, 0},  {676, 675, 1}, {725, 675, 1}, {726, 675, 2}, {700, 675, 1}, {0, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(nsEmlModules::verdictLevel(c.score, c.threshold, 0), c.level) << c.score << " at " << c.threshold;
}

TEST(ScaleToThreshold, SixtyFourBitProduct) {
  EXPECT_EQ(nsEmlModules::scaleToThreshold(900, 850), 765);
  EXPECT_EQ(nsEmlModules::scaleToThreshold(900, -7), -6);  // toward zero
  EXPECT_EQ(nsEmlModules::scaleToThreshold(1000, INT32_MAX), INT32_MAX);
  EXPECT_EQ(nsEmlModules::scaleToThreshold(900, INT32_MIN), -1932735283);
}

}  // namespace
