// What a parsed cloud answer feeds into the local answer cache: answers that
// report an error store nothing and drop nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/json_compat.h"
#include "engines/rtda/rtda_cache.h"
#include "engines/rtda/rtda_response.h"
#include "support/test_host.h"

namespace {

using nsEmlModules::SRTDACacheFeed;
using nsEmlModules::SRTDAQuery;
using nsEmlModules::SRTDAResponseLog;

// A text that does not parse fails the test but does not stop it, so the caller goes on with
// whatever value is left.
Json::Value json(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(jsoncompat::parse(text, value, false)) << text;
  return value;
}

// The content of "err" decides, not its presence: null, false, 0 and empty strings, arrays or
// objects are no error. An answer that is not an object, such as [1], reports none either.
TEST(RtdaResponseCache, ErrorsAreTold) {
  struct Case {
    const char* answer;
    bool error;
  };
  const Case cases[] = {
      {"{}", false},          {R"({"err":null})", false}, {R"({"err":false})", false}, {R"({"err":0})", false},
      {R"({"err":""})", false}, {R"({"err":[]})", false},  {R"({"err":{}})", false},   {R"({"err":["e"]})", true},
      {R"({"err":{"a":1}})", true}, {R"({"err":"busy"})", true}, {R"({"err":true})", true}, {R"({"err":3})", true},
      {"[1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(nsEmlModules::answerReportsError(json(c.answer)), c.error) << c.answer;
}

TEST(RtdaResponseCache, AnErrorAnswerKeepsTheMessagesGoodEntries) {
  orvel_test::TestHost host;
  CRtdaCache cache;
  cache.SetIpMaxCount(100);
  cache.SetIpMaxAge(600);
  Json::Value request = json(R"({"ip":{"val":[{"ip":"1.2.3.4"}]}})");
  SRTDACacheFeed feed;
  feed.cache = &cache;
  // The feed is captured by reference, so clearing feed.cache further down takes effect in later
  // calls.
  auto answer = [&](const std::string& text) {
    SRTDAQuery query;
    query.request = &request;
    Json::Value details;
    nsEmlModules::interpretRTDAResponse(query, ascommon::sstring(text.c_str()), details, SRTDAResponseLog(), feed);
  };

  answer(R"({"hit":1,"score":950,"hits":{"ip":{"1.2.3.4":950}}})");
  ASSERT_EQ(cache.GetIpCount(), 1u);
  for (const char* error : {R"({"hit":0,"err":["timeout"]})", R"({"hit":0,"err":"busy","hits":{}})",
                            R"({"hit":0,"err":{"code":5},"hits":{"ip":{"1.2.3.4":5}}})"}) {
    answer(error);
    // A fresh value for each lookup keeps an earlier result from hiding a lost entry.
    Json::Value found;
    ASSERT_TRUE(cache.GetData(request, found, nullptr, false)) << error;
    EXPECT_EQ(found["hits"]["ip"]["1.2.3.4"], 950) << error;
  }
  // An answer without an error that no longer names the address drops it;
  // no feed (the cache off) leaves it alone.
  answer(R"({"hit":0})");
  EXPECT_EQ(cache.GetIpCount(), 0u);
  answer(R"({"hit":1,"hits":{"ip":{"1.2.3.4":900}}})");
  feed.cache = nullptr;
  answer(R"({"hit":0})");
  // The same {"hit":0} that emptied the cache above leaves the entry in place once no cache is
  // attached.
  EXPECT_EQ(cache.GetIpCount(), 1u);
}

}  // namespace
