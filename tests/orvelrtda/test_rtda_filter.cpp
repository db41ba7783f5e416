// The real-time cloud filter on one item with a scripted client: the answer
// table, the failures, the outputs, the request envelope and the settings.
#include "orvelrtda/rtda_filter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "rtda_world.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

using nsBBItem::EmlCloudCategoryFlags;
using nsBBItem::EmlCloudCategoryTexts;

TEST(RtdaAnswer, TableOfAnswers) {
  TestHost host;
  struct Case {
    const char* answer;
    int32_t hit;
    int32_t score;
    const char* status;
    int32_t errorClass;  // output 221
  };
  const Case cases[] = {
      {"{}", 0, 0, "noHeader", 222},
      {"null", 0, 0, "noHeader", 222},
      {R"({"hit":1})", 1, 1000, "noHeader", 222},
      {R"({"hit":-1,"header":"h"})", -1, 1000, "h", 222},
      {R"({"hit":0,"score":512.5,"header":"h"})", 0, 0, "h", 222},
      {R"({"hit":1,"score":"700","header":""})", 1, 0, "noHeader", 222},
      {R"({"hit":0,"err":[],"header":"h"})", 0, 0, "h", 222},
      {R"({"hit":0,"err":["e"],"header":"h"})", 0, 0, "h", 230},
      {R"({"hit":0,"err":"text","header":"h"})", 0, 0, "h", 222},
      {R"({"hit":1,"score":930,"header":"spam"})", 1, 930, "spam", 222},
      // Answers that are no usable JSON object carry no verdict.
      {"[1,2]", 0, 0, "Error: jsonNotValid", 222},
      {"{\"hit\":1", 0, 0, "Error: jsonNotValid", 222},
      {R"({"hit":"1","score":990})", 0, 0, "Error: jsonNotValid", 222},
      {R"({"hit":[1],"score":990})", 0, 0, "Error: jsonNotValid", 222},
      {R"({"hit":1,"score":990,"categories":{"phishing":{"a":1}}})", 0, 0, "Error: jsonNotValid", 222},
      {R"({"hit":1,"score":990,"categories":{"phishing":1,"spear_phishing":"x"}})", 0, 0, "Error: jsonNotValid",
       222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    RtdaWorld world;
    world.client.answer = c.answer;
    RtdaItem item;
    ASSERT_EQ(world.run(item), 0);
    EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudDecision), c.hit);
    EXPECT_EQ(item.ownInt(nsBBItem::EmlCloudScore), c.score);
    EXPECT_EQ(item.status(), c.status);
    EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudErrorClass), c.errorClass);
    EXPECT_EQ(item.outByte(nsBBOutput::EmlCloudClientError), 0);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_NE(item.ownByte(EmlCloudCategoryFlags + i), 1) << i;
  }
}

TEST(RtdaAnswer, DeeplyNestedAnswerIsNoVerdict) {
  TestHost host;
  RtdaWorld world;
  world.client.answer = std::string(100000, '[') + std::string(100000, ']');
  RtdaItem item;
  ASSERT_EQ(world.run(item), 0);
  EXPECT_EQ(item.status(), "Error: jsonNotValid");
  EXPECT_EQ(item.details()["errParseJson"].asInt(), 1);
}

TEST(RtdaAnswer, CategoriesAndTheirWords) {
  TestHost host;
  RtdaWorld world;
  world.client.answer = R"({"hit":1,"score":950,"header":"h","verbose_hits":"r1 r2","hits":["a"],"id":"q-1",)"
                        R"("v":2,"categories":{"phishing":1,"spear_phishing":1,"financial_phishing":1,)"
                        R"("malware":2,"scam":1,"porn":1,"dating":1,"marketing":true,"ndr":1.7,"extortion":1}})";
  RtdaItem item;
  ASSERT_EQ(world.run(item), 0);
  EXPECT_EQ(item.ownByte(EmlCloudCategoryFlags + 0), 0);  // malware 2 does not count
  EXPECT_EQ(item.ownByte(EmlCloudCategoryFlags + 1), 1);
  EXPECT_EQ(item.ownByte(EmlCloudCategoryFlags + 2), 1);
  EXPECT_EQ(item.ownByte(EmlCloudCategoryFlags + 3), 1);
  EXPECT_EQ(item.ownByte(EmlCloudCategoryFlags + 4), 1);  // true converts to 1
  EXPECT_EQ(item.ownByte(EmlCloudCategoryFlags + 5), 1);  // 1.7 truncates to 1
  EXPECT_EQ(item.text(item.own, EmlCloudCategoryTexts + 1), "spear_phishing financial_phishing ");
  EXPECT_EQ(item.text(item.own, EmlCloudCategoryTexts + 3), "dating porn ");
  EXPECT_EQ(item.text(item.own, EmlCloudCategoryTexts + 4), "<none>");
  EXPECT_EQ(item.text(item.out, nsBBOutput::EmlCloudVerboseHits), "r1 r2");
  const Json::Value details = item.details();
  EXPECT_EQ(details["hit"].asInt(), 1);
  EXPECT_EQ(details["id"].asString(), "q-1");
  EXPECT_EQ(details["v"].asInt(), 2);
  EXPECT_EQ(details["hits"][0].asString(), "a");
  EXPECT_EQ(details["client"].asString(), "vlnc");
  EXPECT_EQ(details["errParseJson"].asInt(), 0);
}

TEST(RtdaQuery, ClientFailures) {
  TestHost host;
  struct Case {
    int32_t code;
    std::string answer;
    const char* status;
    int32_t errorClass;
    int32_t errorCode;
  };
  const Case cases[] = {
      {-551, "", "Error: onPost(-551)", 223, 0},
      {30007, "", "Error: ssl(7)", 226, 7},
      {10028, "", "Error: onPost(10028)", 223, 0},
      {0, "", "Error: nullResponse", 223, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RtdaWorld world;
    world.client.code = c.code;
    world.client.answer = c.answer;
    RtdaItem item;
    ASSERT_EQ(world.run(item), 0);
    EXPECT_EQ(item.status(), c.status);
    EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudDecision), 0);
    EXPECT_EQ(item.outByte(nsBBOutput::EmlCloudClientError), 1);
    EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudErrorClass), c.errorClass);
    EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudErrorCode), c.errorCode);
    const Json::Value details = item.details();
    EXPECT_EQ(details["client"].asString(), "vlnc");
    if (c.code) {
      EXPECT_EQ(details["errVLNC"].asInt(), c.code);
    } else {
      EXPECT_EQ(details["errNullResponse"].asInt(), 1);
    }
  }
}

TEST(RtdaQuery, OfflineSendsNothing) {
  TestHost host;
  RtdaWorld world("/eml/filter/rtda/offline = 1\n");
  world.client.answer = R"({"hit":1})";
  RtdaItem item;
  ASSERT_EQ(world.run(item), 0);
  EXPECT_EQ(world.client.calls, 0);
  EXPECT_EQ(item.status(), "");
  EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudDecision), 0);
  EXPECT_EQ(item.ownInt(nsBBItem::EmlCloudScore), 0);
  EXPECT_EQ(item.outByte(nsBBOutput::EmlCloudClientError), 0);
  EXPECT_EQ(item.outInt(nsBBOutput::EmlCloudErrorClass), 222);
}

TEST(RtdaQuery, VerbsOtherThanAnalysis) {
  TestHost host;
  RtdaWorld world;
  RtdaItem item;
  EXPECT_EQ(world.filter().ProcessEntity(kSession, nullptr, 0), -101);
  EXPECT_EQ(world.run(item, 1903), 0);
  EXPECT_EQ(item.out.Count(), 0u);
  BBStringList urls;
  ASSERT_EQ(urls.add(ascommon::sstring("http://a.example/")), 0);
  ASSERT_EQ(item.own.Set(nsBBItem::EmlUrls, BB_TYPE_LIST, 1, &urls), 0);
  EXPECT_EQ(world.run(item, 1903), 0);
  EXPECT_TRUE(item.out.Has(nsBBOutput::EmlCloudUrlExport));
  EXPECT_EQ(world.run(item, 1902), 0);
  EXPECT_EQ(world.client.calls, 0);
  EXPECT_EQ(world.filter().GetRequiredBreaker(1902), BREAK_HEADERS_BODY);
}

TEST(RtdaRequest, EnvelopeMembers) {
  TestHost host;
  RtdaWorld world("/eml/filter/rtda/query/checkAll = -1\n/eml/filter/rtda/query/debug = -1\n"
                  "/eml/filter/rtda/http/Timeout = 0\n/eml/cloud/requests/SubmitHQ/Spam = 3\n");
  world.client.answer = "{}";
  RtdaItem first;
  ASSERT_EQ(first.out.Set(nsBBOutput::EmlMaxBreakTime, BB_TYPE_DOUBLE, 0, 0.5), 0);
  ASSERT_EQ(first.own.SetText(nsBBItem::EmlApmHitFlags, "NMHIT"), 0);
  ASSERT_EQ(world.run(first), 0);
  Json::Value r = world.request();
  EXPECT_EQ(world.client.lastUrl, "cloud/rtda/a");
  EXPECT_EQ(r["pkg"]["item"].asUInt(), 0u);
  EXPECT_EQ(r["pkg"]["v"].asInt(), 3);
  EXPECT_EQ(r["pkg"]["arch"].asString(), "windows-x86_64");
  EXPECT_EQ(r["pkg"]["bt"].asString(), "0.500000");
  EXPECT_FALSE(r["opt"].isMember("checkAll"));
  EXPECT_EQ(r["opt"]["debug"].asInt(), 1);
  EXPECT_FALSE(r["opt"].isMember("timeout"));
  EXPECT_FALSE(r["opt"].isMember("2attempt"));
  EXPECT_EQ(r["opt"]["submit_hq_spam"].asInt(), 3);
  EXPECT_EQ(r["opt"]["submit_hq_nonspam"].asInt(), 0);
  EXPECT_EQ(r["threshold"].asInt(), 900);
  EXPECT_EQ(r["apm"]["pattern"].asString(), "NMHIT");
  EXPECT_EQ(r["apm"]["v"].asInt(), 1);
  EXPECT_TRUE(r["pkg"].isMember("osv"));
  // A bare item (no header map, no parts) gives the heuristics no context:
  // no codes, and the query goes on.
  EXPECT_FALSE(r["fipr_sign"].isMember("heur"));

  RtdaItem second;
  ASSERT_EQ(second.out.Set(nsBBOutput::EmlThreshold, BB_TYPE_INT, 0, 750), 0);
  ASSERT_EQ(world.run(second, 1901), 0);
  r = world.request();
  EXPECT_EQ(r["pkg"]["item"].asUInt(), 1u);
  EXPECT_FALSE(r["pkg"].isMember("bt"));
  EXPECT_FALSE(r.isMember("apm"));
  EXPECT_EQ(r["opt"]["2attempt"].asInt(), 1);
  EXPECT_EQ(r["threshold"].asInt(), 750);
}

TEST(RtdaSettings, DefaultsAndLists) {
  TestHost host;
  RtdaWorld world("/eml/filter/rtda/SkipIpList = \"10.1.0.0/16\t192.0.2.7  nonsense\"\n");
  nsEmlModules::SRTDASessionData& d = world.data();
  EXPECT_STREQ(d.analyzeUrl.c_str(), "cloud/rtda/a");
  EXPECT_STREQ(d.ipQueryUrl.c_str(), "cloud/rtda/rbl");
  EXPECT_STREQ(d.submitFpUrl.c_str(), "cloud/eml/submit_fp");
  EXPECT_STREQ(d.submitFnUrl.c_str(), "cloud/eml/submit_fn");
  EXPECT_EQ(d.timeoutMs, 1000u);
  EXPECT_EQ(d.maxUrlCount, 10);
  EXPECT_EQ(d.maxBinCount, 5);
  EXPECT_EQ(d.maxImgCount, 10);
  EXPECT_EQ(d.maxImgUrlCount, 40);
  EXPECT_EQ(d.logFile, nullptr);
  EXPECT_TRUE(d.client.isLoaded());
  EXPECT_TRUE(d.skipIpList.Contains("10.1.200.3"));
  EXPECT_TRUE(d.skipIpList.Contains("192.0.2.7"));
  EXPECT_FALSE(d.skipIpList.Contains("192.0.2.8"));
  EXPECT_FALSE(world.filter().IsEnabled(kSession));
}

TEST(RtdaSettings, EnabledByOneOfThreeKeys) {
  TestHost host;
  EXPECT_FALSE(RtdaWorld("/eml/global/AllFiltersEnabled = 2\n").filter().IsEnabled(kSession));
  EXPECT_TRUE(RtdaWorld("/eml/global/AllFiltersEnabled = 1\n").filter().IsEnabled(kSession));
  EXPECT_TRUE(RtdaWorld("/eml/cloud/requests/Enabled = 1\n").filter().IsEnabled(kSession));
  EXPECT_TRUE(RtdaWorld("/eml/filter/rtda/Enabled = 1\n").filter().IsEnabled(kSession));
}

TEST(RtdaLog, PrivateFileOfRequestsAndAnswers) {
  TestHost host;
  TempDir dir;
  {
    RtdaWorld quiet("/eml/global/GlobalTempPath = " + dir.path().string() + "\n/eml/filter/rtda/log/file = q.log\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("q.log")));
  }
  RtdaWorld world("/eml/global/GlobalTempPath = " + dir.path().string() +
                  "\n/eml/filter/rtda/log/file = r.log\n/eml/filter/rtda/log/request = 1\n"
                  "/eml/filter/rtda/log/response = 1\n");
  world.client.answer = R"({"hit":0,"header":"h"})";
  RtdaItem item;
  ASSERT_EQ(world.run(item), 0);
  struct stat info {};
  ASSERT_EQ(stat(dir.file("r.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string log = readText(dir.file("r.log"));
  EXPECT_LT(log.find("RESPONSE JSON = "), log.find("REQUEST JSON = ")) << log;
  EXPECT_NE(item.text(item.out, nsBBOutput::EmlCloudRequestJson), "<none>");
  EXPECT_NE(item.text(item.out, nsBBOutput::EmlCloudResponseJson).find("\"header\" : \"h\""), std::string::npos);
}

TEST(RtdaLog, LinksAndSharedFoldersAreRefused) {
  TestHost host;
  TempDir dir;
  const std::string target = dir.write("target", "keep");
  std::filesystem::create_symlink(target, dir.file("link.log"));
  RtdaWorld world("/eml/global/GlobalTempPath = " + dir.path().string() +
                  "\n/eml/filter/rtda/log/file = link.log\n/eml/filter/rtda/log/request = 1\n");
  EXPECT_EQ(world.data().logFile, nullptr);
  EXPECT_EQ(world.data().logRequest, 0);
  EXPECT_EQ(readText(target), "keep");
  EXPECT_TRUE(hasTrace(host, "Can't open file"));

  // A folder others may write to gets a private subfolder.
  const std::filesystem::path shared = dir.path() / "shared";
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  RtdaWorld other("/eml/global/GlobalTempPath = " + shared.string() +
                  "\n/eml/filter/rtda/log/file = s.log\n/eml/filter/rtda/log/response = 1\n");
  ASSERT_NE(other.data().logFile, nullptr);
  const std::filesystem::path inner = shared / ("orvel-rtda-" + std::to_string(geteuid()));
  struct stat info {};
  ASSERT_EQ(stat(inner.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(inner / "s.log"));
}

// Settings of a session wait for its running query: the client and the
// log file do not change under it.
TEST(RtdaConcurrency, SessionSettingsWaitForARunningQuery) {
  TestHost host;
  RtdaWorld world;
  std::atomic<bool> inside{false}, release{false}, applied{false};
  world.client.respond = [&](ascommon::sstring& response) {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    response = "{}";
    return 0;
  };
  RtdaItem item;
  std::thread query([&] { world.run(item); });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread settings([&] {
    world.filter().ApplySessionSettings(kSession);
    applied = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(applied);
  release = true;
  query.join();
  settings.join();
  EXPECT_TRUE(applied);
  EXPECT_EQ(item.status(), "noHeader");
}

}  // namespace
}  // namespace orvel_test
