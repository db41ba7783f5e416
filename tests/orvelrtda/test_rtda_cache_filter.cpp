// The real-time filter with its local answer cache: the check before the
// query (status 1 and 2, decisive and not), the fallback after a failed query
// or an answer that reports an error, what feeds the cache, and the trace of
// a cache that keeps nothing. The loopback tests ask a scripted cloud server
// on 127.0.0.1 through the built client library and count its requests.
#include <gtest/gtest.h>

#include <string>

#include "rtda_world.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

// The host-name kind on: the request builder has no feature sections of its
// own yet, but host names come from the item and their answers from the
// answer's "url_domains".
std::string cacheSettings(int status, int checkBefore) {
  return "/eml/filter/rtda/localcache/status = " + std::to_string(status) +
         "\n/eml/filter/rtda/localcache/checkBeforeQuery = " + std::to_string(checkBefore) +
         "\n/eml/filter/rtda/localcache/urlDomain/maxCount = 100"
         "\n/eml/filter/rtda/localcache/urlDomain/maxAge = 600\n";
}

const char kSpamAnswer[] = R"({"hit":1,"score":950,"header":"spam","url_domains":{"example.com":950}})";

void hostNames(RtdaItem& item, const std::string& host) {
  BBStringList list;
  list.add(ascommon::sstring(host.c_str()));
  ASSERT_EQ(item.own.Set(nsBBItem::EmlUrlDomains, BB_TYPE_LIST, 1, &list), 0);
}

CRtdaCache& cacheOf(RtdaWorld& world) {
  return static_cast<nsEmlModules::SRTDASharedData*>(world.filter().m_sharedData)->cache;
}

// The same message twice.
void scanTwice(RtdaWorld& world) {
  for (int i = 0; i < 2; ++i) {
    RtdaItem item;
    hostNames(item, "mail.example.com");
    ASSERT_EQ(world.run(item), 0);
  }
}

// A JSON script: every request answered by the bodies in turn.
std::string inTurn(std::initializer_list<std::string> bodies) {
  Json::Value script;
  for (const std::string& body : bodies) {
    Json::Value step;
    step["status"] = 200;
    step["body"] = body;
    script["*"]["sequence"].append(step);
  }
  return jsoncompat::FastWriter().write(script);
}

TEST(RtdaCacheLoopback, StatusTwoAnswersARepeatedMessageWithoutARequest) {
  TestHost host;
  CloudServer server(inTurn({kSpamAnswer}));
  TempDir dir;
  const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, "server = " + server.url() + "\n");
  RtdaWorld world(cacheSettings(2, 1) + "/eml/cloud/vlnc/path = " + folder + "\n");
  world.data().clientInterface = &world.data().client;  // the real library

  RtdaItem first;
  hostNames(first, "mail.example.com");
  ASSERT_EQ(world.run(first), 0);
  EXPECT_EQ(first.status(), "spam");
  ASSERT_EQ(server.requests().size(), 1u);

  RtdaItem again;
  hostNames(again, "mail.example.com");
  ASSERT_EQ(world.run(again), 0);
  EXPECT_EQ(server.requests().size(), 1u);  // answered from the cache
  EXPECT_EQ(again.outInt(nsBBOutput::EmlCloudDecision), 1);
  EXPECT_EQ(again.ownInt(nsBBItem::EmlCloudScore), 950);
  EXPECT_EQ(again.status(), "Found in cache");
  EXPECT_EQ(again.details()["cache"]["hits"]["url"]["example.com"], 950);
  EXPECT_TRUE(hasTrace(host, "Item found in cahce: "));

  RtdaItem other;  // a message the cache knows nothing about is asked
  hostNames(other, "mail.other.org");
  ASSERT_EQ(world.run(other), 0);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(RtdaCacheLoopback, AnErrorAnswerLeavesTheCacheAsItWas) {
  TestHost host;
  CloudServer server(inTurn({kSpamAnswer,
                             R"({"hit":0,"err":["busy"],"header":"busy","url_domains":{"aaa.example":10}})"}));
  TempDir dir;
  const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, "server = " + server.url() + "\n");
  RtdaWorld world(cacheSettings(2, 0) + "/eml/cloud/vlnc/path = " + folder + "\n");
  world.data().clientInterface = &world.data().client;

  RtdaItem first;
  hostNames(first, "mail.example.com");
  ASSERT_EQ(world.run(first), 0);
  ASSERT_EQ(cacheOf(world).GetUrlDomainCount(), 1u);

  RtdaItem busy;
  hostNames(busy, "mail.example.com");
  ASSERT_EQ(world.run(busy), 0);
  EXPECT_EQ(server.requests().size(), 2u);  // not checked before the query
  EXPECT_EQ(cacheOf(world).GetUrlDomainCount(), 1u);  // the error answer stored nothing
  // The cache was asked after the error answer, and its verdict stands.
  EXPECT_EQ(busy.outInt(nsBBOutput::EmlCloudErrorClass), 230);
  EXPECT_EQ(busy.outInt(nsBBOutput::EmlCloudDecision), 1);
  EXPECT_EQ(busy.ownInt(nsBBItem::EmlCloudScore), 950);
  EXPECT_EQ(busy.details()["cache"]["hits"]["url"]["example.com"], 950);
}

TEST(RtdaCache, DefaultSettingsCacheNothingAndSaySo) {
  TestHost host;
  RtdaWorld world;
  EXPECT_TRUE(hasTrace(host, "[RTDA] local answer cache is off"));
  world.client.answer = kSpamAnswer;
  scanTwice(world);
  EXPECT_EQ(world.client.calls, 2);
  EXPECT_EQ(cacheOf(world).GetUrlDomainCount(), 0u);

  // Status on, limits at their defaults: still nothing kept, and said so.
  TestHost second;
  RtdaWorld on("/eml/filter/rtda/localcache/status = 2\n/eml/filter/rtda/localcache/checkBeforeQuery = 1\n");
  EXPECT_TRUE(hasTrace(second, "[RTDA] local answer cache is off: no kind has both maxCount and maxAge"));
  on.client.answer = kSpamAnswer;
  scanTwice(on);
  EXPECT_EQ(on.client.calls, 2);
}

TEST(RtdaCache, CheckBeforeTheQuery) {
  struct Case {
    int status;
    const char* cachedScore;
    int calls;  // requests for the second message
    int32_t hit;
    int32_t score;
    const char* statusText;
  };
  const Case cases[] = {
      {2, "950", 0, 1, 950, "Found in cache"},
      {2, "500", 1, 0, 0, "clean"},      // not decisive: the cloud is asked
      {2, "-1", 0, 0, -1, "Found in cache"},  // -1 is read back as -1: clean without a query
      {2, "0", 0, 0, 0, "Found in cache"},
      {1, "950", 1, 0, 0, "clean"},      // status 1 always asks; the answer's header wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.cachedScore);
    TestHost host;
    RtdaWorld world(cacheSettings(c.status, 1));
    world.client.answer = std::string(R"({"hit":0,"score":)") + c.cachedScore +
                          R"(,"header":"first","url_domains":{"example.com":)" + c.cachedScore + "}}";
    RtdaItem first;
    hostNames(first, "mail.example.com");
    ASSERT_EQ(world.run(first), 0);
    ASSERT_EQ(world.client.calls, 1);

    world.client.answer = R"({"hit":0,"score":0,"header":"clean"})";
    RtdaItem second;
    hostNames(second, "mail.example.com");
    ASSERT_EQ(world.run(second), 0);
    EXPECT_EQ(world.client.calls, 1 + c.calls);
    EXPECT_EQ(second.outInt(nsBBOutput::EmlCloudDecision), c.hit);
    EXPECT_EQ(second.ownInt(nsBBItem::EmlCloudScore), c.score);
    EXPECT_EQ(second.status(), c.statusText);
    EXPECT_TRUE(second.details().isMember("cache"));
  }
}

TEST(RtdaCache, FallbackAfterAFailedQuery) {
  TestHost host;
  RtdaWorld world(cacheSettings(2, 0));
  world.client.answer = kSpamAnswer;
  RtdaItem first;
  hostNames(first, "mail.example.com");
  ASSERT_EQ(world.run(first), 0);

  world.client.answer = "";
  world.client.code = -551;
  RtdaItem failed;
  hostNames(failed, "mail.example.com");
  ASSERT_EQ(world.run(failed), 0);
  EXPECT_EQ(world.client.calls, 2);
  EXPECT_EQ(failed.outInt(nsBBOutput::EmlCloudDecision), 1);
  EXPECT_EQ(failed.ownInt(nsBBItem::EmlCloudScore), 950);
  EXPECT_EQ(failed.status(), "Error: onPost(-551)");
  EXPECT_EQ(failed.details()["hit"], 1);

  // An error answer with a hit is not a failure: the cache is not asked.
  world.client.code = 0;
  world.client.answer = R"({"hit":1,"score":920,"err":["e"],"header":"h"})";
  RtdaItem withHit;
  hostNames(withHit, "mail.example.com");
  ASSERT_EQ(world.run(withHit), 0);
  EXPECT_EQ(withHit.ownInt(nsBBItem::EmlCloudScore), 920);
  EXPECT_FALSE(withHit.details().isMember("cache"));
}

}  // namespace
}  // namespace orvel_test
