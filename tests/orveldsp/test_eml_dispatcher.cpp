// The dispatcher module: settings, the version file, the verbs and commands
// as the manager sees them, filter calls and their run times.
#include "orveldsp/eml_dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/files.h"
#include "dispatcher_world.h"
#include "orveldsp/filter_chain.h"

namespace {

using namespace orvel_test;

const std::string kMulti = "Eml Multipurpose Filter";
const std::string kBw = "Eml Blacklist/Whitelist Filter";
const std::string kRtda = "Eml RTDA";

// ---- Settings ---------------------------------------------------------------------

struct SettingsCase {
  const char* settings;
  int32_t threshold;
  uint8_t signBeforeRbl, runAllFilters, logFilterRunTime;
};

class DispatcherSettings : public DispatcherTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(DispatcherSettings, AreRead) {
  const SettingsCase& c = GetParam();
  nsEmlModules::SDispatcherSession& s = start(c.settings).session();
  EXPECT_EQ(s.threshold, c.threshold);
  EXPECT_EQ(s.useSignBeforeRbl, c.signBeforeRbl);
  EXPECT_EQ(s.runAllFilters, c.runAllFilters);
  EXPECT_EQ(s.logFilterRunTime, c.logFilterRunTime);
}

// The session is kSession (8589934599).
const SettingsCase kSettingsCases[] = {
    {"", 900, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = 750\n", 750, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = 1500\n", 1000, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = -5\n", 0, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = 850\n/eml/global/AggressivityLevel = 8\n", 700, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = 850\n/eml/global/AggressivityLevel = 0\n", 925, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = 850\n/eml/global/AggressivityLevel = -1\n", 850, 0, 0, 0},
    {"/eml/dispatcher/EmlThreshold = 850\n/eml/global/AggressivityLevel = 10\n", 850, 0, 0, 0},
    {"[session 8589934599]\n/eml/dispatcher/EmlThreshold = 600\n", 600, 0, 0, 0},
    {"/eml/dispatcher/UseSignBeforeRBL = 1\n", 900, 1, 0, 0},
    {"[session 8589934599]\n/eml/dispatcher/UseSignBeforeRBL = 1\n", 900, 0, 0, 0},  // module-wide only
    {"/eml/dispatcher/RunAllFilters = 1\n", 900, 0, 1, 0},
    {"/eml/dispatcher/RunAllFilters = 2\n", 900, 0, 0, 0},
    {"[session 8589934599]\n/eml/dispatcher/RunAllFilters = 1\n", 900, 0, 1, 0},
    {"/eml/dispatcher/benchmark/LogFilterRunTime = 1\n", 900, 0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, DispatcherSettings, ::testing::ValuesIn(kSettingsCases));

TEST_F(DispatcherTest, SettingsTraceAndNeedTheSessionRecord) {
  DispatcherWorld& world = start("/eml/global/AggressivityLevel = 3\n/eml/dispatcher/UseSignBeforeRBL = 1\n");
  EXPECT_TRUE(traced("Eml agglevel:  3", AS_TRACE_INFO));
  EXPECT_TRUE(traced("Eml threshold: 825", AS_TRACE_INFO));
  EXPECT_TRUE(traced("[DISPATCHER] Sign filter will be called BEFORE Rbl filter ", AS_TRACE_ERROR));
  EXPECT_TRUE(traced("[DISPATCHER] Will analyze EML with all filters: 0 ", AS_TRACE_ERROR));

  EXPECT_EQ(world.dispatcher->ApplySessionSettings(kSession + 1), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "ASBadPtrException - MESSAGE: Bad dispatcher data struct in apply settings!");
  EXPECT_TRUE(traced("Module Eml Dispatcher failed to apply session settings with message: ", AS_TRACE_WARNING));
  EXPECT_TRUE(world.dispatcher->IsEnabled(kSession));
  EXPECT_EQ(world.dispatcher->GetStatus(kSession, nullptr), 0);
  EXPECT_EQ(world.dispatcher->Reserved9(), 0);
  EXPECT_EQ(world.dispatcher->GetEntityType(), 0u);
}

// ---- The version file -------------------------------------------------------------------

class VersionFile : public DispatcherTest {
 protected:
  void SetUp() override {
    char16_t folder[512] = {};
    ASSERT_EQ(ascommon::makeTempDirW(u"/tmp", u"dsp", folder, 512), 0);
    folder_ = folder;
    for (char16_t unit : folder_) folderUtf8_ += static_cast<char>(unit);
  }
  void TearDown() override {
    ascommon::removeDirW(folder_.c_str(), true);
    DispatcherTest::TearDown();
  }

  void write(const std::string& bytes) {
    FILE* file = std::fopen((folderUtf8_ + "/asversion.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  std::string versionFrom(const std::string& folder) {
    DispatcherWorld& world = start("/eml/global/SharedDataPath = \"" + folder + "\"\n");
    return world.dispatcher->sharedRecord()->version.c_str();
  }

  std::u16string folder_;
  std::string folderUtf8_;
};

TEST_F(VersionFile, TakesTheDigitsOfAPositiveNumber) {
  struct {
    const char* bytes;
    const char* version;
  } cases[] = {
      {"12345\n", "12345"},
      {"00123", "001"},  // three bytes: the digits of 123
      {"12345678901234567890", "123456789"},
      {"7", "7"},
      {"0", ""},
      {"-7", ""},
      {"", ""},
      {"v1", ""},
  };
  for (const auto& c : cases) {
    write(c.bytes);
    EXPECT_EQ(versionFrom(folderUtf8_), c.version) << c.bytes;
  }
}

TEST_F(VersionFile, KeepsTheLastGoodVersion) {
  write("42\n");
  DispatcherWorld& world = start("/eml/global/SharedDataPath = \"" + folderUtf8_ + "\"\n");
  EXPECT_STREQ(world.dispatcher->sharedRecord()->version.c_str(), "42");
  write("0\n");
  EXPECT_EQ(world.dispatcher->ApplySharedSettings(), 0);
  EXPECT_STREQ(world.dispatcher->sharedRecord()->version.c_str(), "42");
  ascommon::deleteFileW((folder_ + u"/asversion.txt").c_str());
  EXPECT_EQ(world.dispatcher->ApplySharedSettings(), 0);
  EXPECT_STREQ(world.dispatcher->sharedRecord()->version.c_str(), "42");
  EXPECT_NE(world.dispatcher->sharedRecord()->stamp, nullptr);  // made once and kept
}

TEST_F(VersionFile, TheAuthoredFileGivesAVersion) {
  const std::string version = versionFrom(ORVEL_SOURCE_DIR "/data");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789"), std::string::npos) << version;
  EXPECT_EQ(versionFrom(folderUtf8_ + "/missing"), "");
}

// ---- Verbs ------------------------------------------------------------------------------------

class Verbs : public DispatcherTest {
 protected:
  DispatcherWorld& ours(const std::string& settings = "") {
    DispatcherWorld& world = start(settings);
    for (const std::string& name : {kMulti, kBw, kRtda}) world.manager.filters[name] = ScriptedFilter{};
    return world;
  }
  int32_t dispatch(uint32_t verb) {
    return w().dispatcher->Dispatch(kSession, &w().item, verb, &w().manager);
  }
};

#define CHAIN                                                                                      \
  "multi:1804 bw:0 multi:1808 multi:1809 multi:1807 multi:1805 rbl:0 sgn:0 emo:0 apm:0 url:0 img:0 " \
  "surbl:0 rtda:0"

TEST_F(Verbs, AnalyseStampsAndPerforms) {
  DispatcherWorld& world = ours();
  world.manager.filters[kMulti] = leaves({itemByte(21041)});
  EXPECT_EQ(dispatch(1), 0);
  EXPECT_EQ(world.manager.journal(),
            "multi:1804 rtsr:0 perform:6 perform:0 perform:2 perform:5 perform:9 perl:1 extract:1");
  EXPECT_EQ(describe(world.itemBox, 21100), "byte 0");
  EXPECT_EQ(describe(world.outBox, 2), "int 1000");
}

// The stamp step writes the text stamp (output 100) on every analysing verb,
// and its JSON form (output 22043) when a filter found something.
TEST_F(Verbs, StampStepWritesBothOutputs) {
  for (uint32_t verb : {1u, 2u, 4u, 8u}) {
    DispatcherWorld& world = ours();
    world.manager.filters[kMulti] = leaves({itemByte(21041)});
    world.manager.filters[kBw] = leaves({itemByte(21041)});
    world.manager.filters[kRtda] = leaves({itemByte(21041)});
    dispatch(verb);
    std::string text = describe(world.outBox, 100);
    EXPECT_EQ(text.rfind("text ", 0), 0u) << verb << ": " << text;
    EXPECT_NE(text.find(" Build: [Engines: 2.15.11.1314"), std::string::npos) << verb << ": " << text;
    EXPECT_NE(text.find("total: "), std::string::npos) << verb << ": " << text;
    if (verb == 1 || verb == 2) {
      std::string json = describe(world.outBox, 22043);
      EXPECT_EQ(json.rfind("text {", 0), 0u) << verb << ": " << json;
    }
  }
}

TEST_F(Verbs, LegitItemGetsTheLegitHeader) {
  DispatcherWorld& world = ours();
  EXPECT_EQ(dispatch(1), 0);
  EXPECT_EQ(world.manager.journal(),
            CHAIN " rtsr:0 perform:6 perform:3 perform:5 perform:9 perl:1 extract:1");
}

TEST_F(Verbs, PhishingAndRunAllFiltersActions) {
  DispatcherWorld& world = ours("/eml/dispatcher/RunAllFilters = 1\n");
  world.manager.filters[kMulti] = leaves({itemByte(21041)});
  world.manager.filters[kRtda] = leaves({itemByte(21281)});
  EXPECT_EQ(dispatch(1), 0);
  EXPECT_EQ(world.manager.journal(),
            CHAIN " rtsr:0 perform:6 perform:1 perform:2 perform:5 perform:9 perform:8 perl:1 extract:1");
}

TEST_F(Verbs, AnalyseWithoutPerforming) {
  DispatcherWorld& world = ours();
  EXPECT_EQ(dispatch(2), 0);
  EXPECT_EQ(world.manager.journal(), CHAIN " rtsr:0 perl:2 extract:2");
}

TEST_F(Verbs, FailedAnalysisStillStampsPerformsAndFollowsUp) {
  DispatcherWorld& world = ours();
  world.manager.filters[kBw] = throwing(Throws::SystemException);
  EXPECT_EQ(dispatch(1), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASException - MESSAGE: Problems during "
               "analysis:\n    [Filter: Eml Blacklist/Whitelist Filter Verb: nsEmlFilterCmds::0 Message: bw "
               "refused]\n");
  EXPECT_TRUE(traced("ASException - MESSAGE: Problems during analysis:", AS_TRACE_ERROR));
  EXPECT_EQ(world.manager.journal(), CHAIN " perform:6 perform:3 perform:5 perform:9 perl:1 extract:1");
  EXPECT_EQ(describe(world.itemBox, 21100), "byte 1");
  EXPECT_EQ(describe(world.itemBox, 21102), "text Eml Blacklist/Whitelist Filter");
}

TEST_F(Verbs, FailedShortFlows) {
  struct {
    uint32_t verb;
    const char* journal;
    const char* analysisThrew;
  } cases[] = {
      {2, CHAIN " perl:2 extract:2", "byte 1"},
      {3, "rbl:1300 perl:3 extract:3", "absent"},  // verb 3 leaves 21100 alone
      {4, "bw:0 perl:4 extract:4", "byte 1"},
  };
  for (const auto& c : cases) {
    DispatcherWorld& world = ours();
    world.manager.filters[kBw] = throwing(Throws::SystemException);
    world.manager.filters["Eml RBL Filter"] = throwing(Throws::SystemException);
    EXPECT_EQ(dispatch(c.verb), AS_ERR_INTERNAL) << c.verb;
    EXPECT_EQ(world.manager.journal(), c.journal) << c.verb;
    EXPECT_EQ(describe(world.itemBox, 21100), c.analysisThrew) << c.verb;
  }
}

TEST_F(Verbs, CloudVerbWithoutSessionCallsTheRealTimeReportAndFollowsUp) {
  DispatcherWorld& world = ours();
  EXPECT_EQ(world.dispatcher->Dispatch(kSession + 1, &world.item, 8, &world.manager), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASInternalException - MESSAGE: "
               "Invalid dispatcher session data struct!");
  EXPECT_EQ(world.manager.journal(), "rtsr:1835 perl:8 extract:8");
  EXPECT_EQ(describe(world.itemBox, 21100), "byte 1");
}

TEST_F(Verbs, CloudVerb) {
  DispatcherWorld& world = ours();
  EXPECT_EQ(dispatch(8), 0);
  EXPECT_EQ(world.manager.journal(),
            "rtda:1901 rbl:1302 rtsr:1835 perform:6 perform:3 perform:5 perform:9 perl:8 extract:8");
  EXPECT_EQ(describe(world.itemBox, 21100), "byte 0");
}

struct SimpleVerb {
  uint32_t verb;
  const char* journal;
  const char* trace;  // a line it writes, or null
};

const SimpleVerb kSimpleVerbs[] = {
    {0, "perl:0 extract:0", "this verb is not supported"},
    {6, "perl:6 extract:6", "this verb is not supported"},
    {64, "perl:64 extract:64", "this verb is not supported"},
    {3, "rbl:1300 perl:3 extract:3", "**** RBL Score: 0"},
    {4, "bw:0 perform:6 perform:3 perform:5 perform:9 perl:4 extract:4", nullptr},
    {7, "perform:6 perform:3 perform:5 perform:9 perl:7 extract:7",
     "could not get the spam score - assuming non-spam"},
    {25, "bw:10 rtsr:1838 perl:25 extract:25", nullptr},
    {26, "bw:11 perl:26 extract:26", nullptr},
    {60, "rtsr:1833 perl:60 extract:60", "Verb called EmlReportSpam"},
    {61, "rtsr:1834 perl:61 extract:61", "Verb called EmlReportLegit"},
    {62, "rtsr:1837 perl:62 extract:62", "Verb called EmlSubmitFP"},
    {63, "rtsr:1836 perl:63 extract:63", "Verb called EmlSubmitFN"},
    {66, "rtda:1903 perl:66 extract:66", "Verb called EmlExportUrls"},
    {20040, "knn:39200 perl:20040 extract:20040", nullptr},
    {20140, "url:21 perl:20140 extract:20140", nullptr},
    {20151, "img:71 perl:20151 extract:20151", nullptr},
    {22, "bw:7", "could not get BW inserted address"},  // no follow-up
};

TEST_F(Verbs, Table) {
  for (const SimpleVerb& c : kSimpleVerbs) {
    DispatcherWorld& world = ours();
    host().clearTraces();
    EXPECT_EQ(dispatch(c.verb), 0) << c.verb;
    EXPECT_EQ(world.manager.journal(), c.journal) << c.verb;
    if (c.trace) {
      EXPECT_TRUE(traced(c.trace)) << c.verb << ": " << c.trace;
    }
  }
}

TEST_F(Verbs, ListVerbsCopyTheFilterResults) {
  DispatcherWorld& world = ours();
  world.manager.filters[kBw] = leaves({itemWide(21003, u"spammer@example.com")});
  EXPECT_EQ(dispatch(21), 0);
  EXPECT_EQ(world.manager.journal(), "bw:6 perl:21 extract:21");
  EXPECT_EQ(describe(world.outBox, 32), "wide spammer@example.com");

  DispatcherWorld& again = ours();
  again.manager.filters[kBw] = leaves({itemByte(21002), itemWide(21004, u"*@example.com")});
  EXPECT_EQ(dispatch(27), 0);
  EXPECT_EQ(again.manager.journal(), "bw:12 perl:27 extract:27");
  EXPECT_EQ(describe(again.outBox, 30), "byte 0");
  EXPECT_EQ(describe(again.outBox, 31), "byte 1");
  EXPECT_EQ(describe(again.outBox, 33), "wide *@example.com");
}

TEST_F(Verbs, ContentFilteringReadOut) {
  struct {
    std::vector<Effect> effects;
    const char* category;
    const char* score;
    const char* extra;
  } cases[] = {
      {{itemText(21090, "CF.Sig"), itemInt(21092, 900)}, "text LEGIT", "int 900", "absent"},  // at the threshold
      {{itemText(21090, "CF.Sig"), itemInt(21092, 901)}, "text SPAM", "int 901", "absent"},
      {{itemText(21090, "CF.Sig"), itemText(21091, "Adult"), itemText(21110, "more")}, "text Adult", "int -1",
       "text more"},
      {{itemInt(21092, 950)}, "absent", "absent", "absent"},  // no signature: nothing
  };
  for (const auto& c : cases) {
    DispatcherWorld& world = ours();
    world.manager.filters["Eml Content Filtering Module"] = leaves(c.effects);
    EXPECT_EQ(dispatch(5), 0);
    EXPECT_EQ(world.manager.journal(), "cf:0 perl:5 extract:5");
    EXPECT_EQ(describe(world.outBox, 120), c.category);
    EXPECT_EQ(describe(world.outBox, 121), world.itemBox.Has(21090) ? "text CF.Sig" : "absent");
    EXPECT_EQ(describe(world.outBox, 122), c.score);
    EXPECT_EQ(describe(world.outBox, 123), c.extra);
  }
}

TEST_F(Verbs, RefusesMissingHandles) {
  DispatcherWorld& world = ours();
  EXPECT_EQ(world.dispatcher->Dispatch(kSession, nullptr, 1, &world.manager), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASBadPtrException - MESSAGE: invalid "
               "item handle received");
  EXPECT_EQ(world.dispatcher->Dispatch(kSession, &world.item, 1, nullptr), AS_ERR_INTERNAL);
  CEmlItem bare;
  bare.itemBox = &world.itemBox;
  EXPECT_EQ(world.dispatcher->Dispatch(kSession, &bare, 1, &world.manager), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASBadPtrException - MESSAGE: invalid "
               "pointer to I/O blackbox");
  EXPECT_TRUE(world.manager.calls.empty());
}

TEST_F(Verbs, StampStepNeedsTheSharedData) {
  DispatcherWorld& world = ours();
  world.manager.filters[kMulti] = leaves({itemByte(21041)});
  void* shared = world.dispatcher->m_sharedData;
  world.dispatcher->m_sharedData = nullptr;
  EXPECT_EQ(dispatch(2), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASException - MESSAGE: Invalid "
               "dispatcher session data struct!");
  EXPECT_EQ(world.manager.journal(), "multi:1804 rtsr:0 perl:2 extract:2");
  world.dispatcher->m_sharedData = shared;
}

// ---- Filter calls and run times ----------------------------------------------------------------

TEST_F(Verbs, RunTimesAreRecordedOncePerStateKeyAndLiveOnlyDuringTheCall) {
  DispatcherWorld& world = ours("/eml/dispatcher/benchmark/LogFilterRunTime = 1\n");
  ScriptedFilter multi;
  multi.timings = {SFilterTiming{{0, 500, 0}, {0, 12, 0}}, SFilterTiming{{1, 0, 0}, {0, 99, 0}}};
  world.manager.filters[kMulti] = multi;
  ScriptedFilter bw;
  bw.timings = {SFilterTiming{{0, 0, 0}, {0, 7, 0}}};
  world.manager.filters[kBw] = bw;

  std::string seen = "not performed";
  world.manager.onPerform = [&](CEmlItem* item, uint32_t action) {
    if (action != 6) return;
    auto* map = static_cast<nsEmlModules::RunTimeMap*>(item->outputBox->Get(22044, BB_TYPE_OBJECT, 0, nullptr));
    if (!map) {
      seen = "no map";
      return;
    }
    const ascommon::sstring* multiTime = map->lookup(21178);
    const ascommon::sstring* bwTime = map->lookup(21172);
    seen = std::to_string(map->getCount()) + " " + (multiTime ? multiTime->c_str() : "-") + " " +
           (bwTime ? bwTime->c_str() : "-");
  };
  EXPECT_EQ(dispatch(1), 0);
  EXPECT_EQ(seen, "2 (0.000012,0.000500) (0.000007)");
  EXPECT_EQ(describe(world.outBox, 22044), "absent");  // the map went with the call
  EXPECT_EQ(describe(world.outBox, 22046), "double 0.0005");
  EXPECT_EQ(describe(world.outBox, 22045),
            "text {\n"
            "   \"bw\" : {\n"
            "      \"break\" : \"0.000000\",\n"
            "      \"filter\" : \"0.000007\"\n"
            "   },\n"
            "   \"multi\" : {\n"
            "      \"break\" : \"0.000500\",\n"
            "      \"filter\" : \"0.000012\"\n"
            "   }\n"
            "}\n");
  // Filter calls carry a timing record; the one-off calls do not.
  size_t filterCall = 0;
  for (const std::string& call : world.manager.calls) {
    if (call.rfind("perform:", 0) == 0) continue;
    const bool oneOff = call.rfind("rtsr:", 0) == 0 || call.rfind("perl:", 0) == 0 || call.rfind("extract:", 0) == 0;
    ASSERT_LT(filterCall, world.manager.timingGiven.size());
    EXPECT_EQ(world.manager.timingGiven[filterCall++], !oneOff) << call;
  }
}

TEST_F(Verbs, WithoutRunTimeLoggingNoMapIsPublished) {
  DispatcherWorld& world = ours();
  ScriptedFilter multi;
  multi.timings = {SFilterTiming{{0, 500, 0}, {0, 12, 0}}};
  world.manager.filters[kMulti] = multi;
  bool mapSeen = true;
  world.manager.onPerform = [&](CEmlItem* item, uint32_t) {
    mapSeen = item->outputBox->Has(22044);
  };
  EXPECT_EQ(dispatch(1), 0);
  EXPECT_FALSE(mapSeen);
  EXPECT_EQ(describe(world.outBox, 22045), "text null\n");
  EXPECT_EQ(describe(world.outBox, 22046), "absent");
  for (bool given : world.manager.timingGiven) EXPECT_FALSE(given);
}

TEST_F(Verbs, FailingFilterCallsAreCounted) {
  DispatcherWorld& world = ours();
  world.manager.filters[kBw] = throwing(Throws::SystemException);
  world.manager.filters[kRtda] = throwing(Throws::OtherException);
  nsEmlModules::SVerdictData verdict;
  const nsEmlModules::SFilterCall multi{1804, nsEmlModules::kMultiFilterName, 21178};
  const nsEmlModules::SFilterCall bw{0, nsEmlModules::kBWFilterName, 21172};
  const nsEmlModules::SFilterCall rtda{0, nsEmlModules::kRtdaName, 21179};
  const nsEmlModules::SFilterCall missing{0, nsEmlModules::kUrlFilterName, 21176};

  world.dispatcher->runFilter(kSession, &world.item, missing, &world.manager, verdict);
  EXPECT_EQ(verdict.lastStatus, DISPMGR_FILTER_NOT_FOUND);
  EXPECT_EQ(describe(world.itemBox, 21176), "int -563");
  world.dispatcher->runFilter(kSession, &world.item, bw, &world.manager, verdict);
  EXPECT_EQ(verdict.lastStatus, DISPMGR_FILTER_THREW);
  EXPECT_EQ(describe(world.itemBox, 21172), "absent");
  EXPECT_TRUE(traced("filter Eml Blacklist/Whitelist Filter failed to perform nsEmlFilterCmds::0: bw refused",
                     AS_TRACE_ERROR));
  world.dispatcher->runFilter(kSession, &world.item, multi, &world.manager, verdict);
  EXPECT_EQ(verdict.lastStatus, DISPMGR_FILTER_RAN);
  world.dispatcher->runFilter(kSession, &world.item, rtda, &world.manager, verdict);
  EXPECT_EQ(verdict.lastStatus, DISPMGR_FILTER_RAN);  // left as it was
  EXPECT_TRUE(traced("filter Eml RTDA failed to perform nsEmlFilterCmds::0 (unknown exception)", AS_TRACE_ERROR));
  EXPECT_EQ(verdict.errorsFlag, 1);
  EXPECT_STREQ(verdict.errors.c_str(),
               "    [Filter: Eml Blacklist/Whitelist Filter Verb: nsEmlFilterCmds::0 Message: bw refused]\n"
               "    [Filter: Eml RTDA Verb: nsEmlFilterCmds::0 unknown exception]\n");
  EXPECT_STREQ(verdict.failedFilters.c_str(), "Eml Blacklist/Whitelist Filter; Eml RTDA");
  EXPECT_EQ(describe(world.itemBox, 21102), "text Eml Blacklist/Whitelist Filter; Eml RTDA");
}

TEST_F(Verbs, AFilterWithoutItsTimingRecordIsNotRun) {
  DispatcherWorld& world = ours("/eml/dispatcher/benchmark/LogFilterRunTime = 1\n");
  nsEmlModules::SVerdictData verdict;
  const nsEmlModules::SFilterCall multi{1804, nsEmlModules::kMultiFilterName, 21178};
  host().failAtLeast(sizeof(SFilterTiming));
  world.dispatcher->runFilter(kSession, &world.item, multi, &world.manager, verdict);
  host().failAtLeast(0);
  EXPECT_TRUE(world.manager.calls.empty());
  EXPECT_EQ(verdict.errorsFlag, 1);
  EXPECT_TRUE(traced("filter Eml Multipurpose Filter failed to perform nsEmlFilterCmds::1804 (unknown exception)"));
}

TEST(RecordRunTime, KeepsTheFirstNonZeroFilterTime) {
  orvel_test::TestHost host;
  nsEmlModules::SVerdictData verdict;
  const SFilterTiming zero{};
  const SFilterTiming first{{2, 5, 0}, {1, 250000, 0}};
  const SFilterTiming later{{0, 0, 0}, {0, 1, 0}};
  nsEmlModules::CEmlDispatcher::recordRunTime(verdict, &first, 21170);  // no map: nothing
  EXPECT_TRUE(verdict.analysis.isNull());
  verdict.runTimes = new nsEmlModules::RunTimeMap(32u);
  nsEmlModules::CEmlDispatcher::recordRunTime(verdict, &zero, 21170);
  nsEmlModules::CEmlDispatcher::recordRunTime(verdict, nullptr, 21170);
  EXPECT_EQ(verdict.runTimes->getCount(), 0u);
  nsEmlModules::CEmlDispatcher::recordRunTime(verdict, &first, 21170);
  nsEmlModules::CEmlDispatcher::recordRunTime(verdict, &later, 21170);
  nsEmlModules::CEmlDispatcher::recordRunTime(verdict, &later, 21175);
  EXPECT_STREQ(verdict.runTimes->lookup(21170)->c_str(), "(1.250000,2.000005)");
  EXPECT_STREQ(verdict.runTimes->lookup(21175)->c_str(), "(0.000001)");
  EXPECT_DOUBLE_EQ(verdict.maxBreakTime, 2.000005);
  EXPECT_EQ(verdict.analysis["rbl"]["break"].asString(), "2.000005");
  EXPECT_EQ(verdict.analysis["rbl"]["filter"].asString(), "1.250000");
  EXPECT_EQ(verdict.analysis["none"]["filter"].asString(), "0.000001");
}

// ---- Commands and requirements -----------------------------------------------------------------

struct CommandCase {
  uint32_t command;
  const char* journal;
  const char* trace;
};

#define REQUIREMENTS                                                                                          \
  "status:Eml Real Breaker status:Eml Virtual Header Breaker status:Eml Virtual Parts Breaker "               \
  "status:Eml Virtual Text Parts Breaker status:Eml Virtual Html Parts Breaker "                             \
  "status:Eml Blacklist/Whitelist Filter status:Eml Advanced Img Filter status:Eml URL Filter "              \
  "status:Eml Bayesian Filter status:Eml PBayesian Filter status:Eml Multipurpose Filter status:Eml RBL Filter " \
  "status:Eml Dispatcher status:Eml Performer Module for the Mail Entity Type status:Eml Streamer"

const CommandCase kCommands[] = {
    {12, "", "Bayes/PBayes filter was removed"},
    {14, "", "Bayes/PBayes filter was removed"},
    {20, "cmd:bw:5", nullptr},
    {23, "cmd:bw:8", nullptr},
    {24, "cmd:bw:9", nullptr},
    {50, REQUIREMENTS " cmd:rbl:1301", nullptr},
    {64, "cmd:rtda:1902", nullptr},
    {65, "cmd:rtda:1904", nullptr},
    {67, "cmd:rtda:1905", nullptr},
    {68, "cmd:rtda:1906", nullptr},
    {20004, "forward:20004", nullptr},
    {20041, "cmd:knn:39201", "KNN START TRAIN"},
    {20042, "cmd:knn:39202", "KNN END TRAIN"},
    {20043, "cmd:knn:39203", nullptr},
    {20044, "cmd:knn:39204", nullptr},
    {20110, "cmd:apm:720", "*** APM - create Map"},
    {20111, "cmd:apm:721", "*** APM - create GTUBE Data"},
    {20112, "cmd:apm:722", "*** APM - Map to Json"},
    {20113, "cmd:apm:723", "*** APM - Data to Json"},
    {20114, "cmd:apm:724", "*** APM - Json to Data"},
    {20140, "cmd:url:21", nullptr},
    {20150, "cmd:img:70", nullptr},
    {20152, "cmd:img:72", nullptr},
    {1, "", "unknown verb specified."},
};

TEST_F(DispatcherTest, Commands) {
  for (const CommandCase& c : kCommands) {
    DispatcherWorld& world = start("/eml/dispatcher/EmlThreshold = 640\n");
    orvelhost::CPropertyStore box;
    host().clearTraces();
    EXPECT_EQ(world.dispatcher->DispatchCommand(kSession, c.command, &box, &world.manager), 0) << c.command;
    EXPECT_EQ(world.manager.journal(), c.journal) << c.command;
    if (c.trace) {
      EXPECT_TRUE(traced(c.trace, AS_TRACE_ERROR)) << c.command;
    }
    EXPECT_EQ(describe(box, 3), c.command == 65 ? "int 640" : "absent") << c.command;
  }
}

TEST_F(DispatcherTest, CommandsNeedTheirHandles) {
  DispatcherWorld& world = start();
  orvelhost::CPropertyStore box;
  EXPECT_EQ(world.dispatcher->DispatchCommand(kSession, 20, &box, nullptr), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASBadPtrException - MESSAGE: invalid "
               "manager handle received");
  EXPECT_EQ(world.dispatcher->DispatchCommand(kSession + 1, 65, &box, &world.manager), AS_ERR_INTERNAL);
  EXPECT_STREQ(AS_GET_ERR()->getMessage(),
               "Module Eml Dispatcher failed to process command with message: ASBadPtrException - MESSAGE: Bad "
               "dispatcher data struct in apply settings!");
  EXPECT_EQ(world.dispatcher->DispatchCommand(kSession, 12, &box, nullptr), 0);  // needs no manager
  EXPECT_TRUE(world.manager.calls.empty());
}

TEST_F(DispatcherTest, RequirementsAnswerTheLastStatus) {
  DispatcherWorld& world = start();
  orvelhost::CPropertyStore box;
  EXPECT_EQ(world.dispatcher->GetRequirements(&world.manager, kSession, &box), 115);  // the 15th status
  EXPECT_EQ(world.manager.journal(), REQUIREMENTS);
  EXPECT_EQ(describe(box, 25040), "int 2");
  EXPECT_EQ(describe(box, 25041), "int 15");
  EXPECT_EQ(describe(box, 25042), "int 11");
  EXPECT_EQ(describe(box, 25043), "int 1314");
}

// ---- Unused helpers -------------------------------------------------------------------------------

TEST(DispatcherHelpers, ScoreConfidence) {
  using nsEmlModules::CEmlDispatcher;
  EXPECT_DOUBLE_EQ(CEmlDispatcher::scoreConfidence(500), 0.0);
  EXPECT_DOUBLE_EQ(CEmlDispatcher::scoreConfidence(1000), 1.0);
  EXPECT_DOUBLE_EQ(CEmlDispatcher::scoreConfidence(0), 1.0);
  EXPECT_DOUBLE_EQ(CEmlDispatcher::scoreConfidence(250), 0.5);
  EXPECT_DOUBLE_EQ(CEmlDispatcher::scoreConfidence(0x80000000u), 2147483148 / 500.0);
}

TEST(DispatcherHelpers, SampleSelector) {
  using nsEmlModules::CEmlDispatcher;
  EXPECT_TRUE(CEmlDispatcher::sampleSelector(1, 1, nullptr, 0, 0));
  EXPECT_FALSE(CEmlDispatcher::sampleSelector(0, 1, "ab", 13, 1));
  EXPECT_FALSE(CEmlDispatcher::sampleSelector(0, 0, "ab", 13, 0));
  EXPECT_FALSE(CEmlDispatcher::sampleSelector(0, 0, nullptr, 13, 1));
  EXPECT_FALSE(CEmlDispatcher::sampleSelector(0, 0, "ab", 9, 1));
  EXPECT_TRUE(CEmlDispatcher::sampleSelector(0, 0, "ab", 13, 1));  // 97 + 98 = 195 = 15 * 13
  EXPECT_FALSE(CEmlDispatcher::sampleSelector(0, 0, "ab", 10, 1));
  EXPECT_TRUE(CEmlDispatcher::sampleSelector(0, 0, "\xff\x01", 10, 1));  // signed bytes: -1 + 1
  EXPECT_TRUE(CEmlDispatcher::sampleSelector(0, 0, "\xff", 15, 1));       // 2^64 - 1 = 15 * ...
  EXPECT_FALSE(CEmlDispatcher::sampleSelector(0, 0, "\xff", 10, 1));
}

}  // namespace
