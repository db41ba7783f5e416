// The local answer cache: what an answer stores for the features of its
// request, what a later request finds, and the shape of the cached answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/array.h"
#include "common/bb_ids.h"
#include "common/json_compat.h"
#include "common/sstring.h"
#include "engines/rtda/rtda_cache.h"
#include "host/property_store.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

using orvel_test::FakeClock;

// Used for inputs and expected values alike, so answers are compared as JSON structures and
// neither spacing nor member order matters. A text that does not parse marks the test as failed
// and prints itself, but the test goes on with the value.
Json::Value json(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(jsoncompat::parse(text, value, false)) << text;
  return value;
}

class RtdaCacheTest : public orvel_test::TestHostFixture {
 protected:
  // The fake clock is shared by all tests through static calls. Setting it to 1000 undoes any
  // advance made by an earlier test, so ages are counted from a known start.
  void SetUp() override {
    TestHostFixture::SetUp();
    FakeClock::set(1000);
  }

  // The item's URL (21223) and host-name (21249) lists.
  static void setList(orvelhost::CPropertyStore& item, uint32_t id, const std::vector<std::string>& texts) {
    BBStringList list;
    for (const std::string& t : texts) list.add(ascommon::sstring(t.data(), t.size()));
    ASSERT_EQ(item.Set(id, BB_TYPE_LIST, 1, &list), 0);
  }

  // Looks through all traces held since the last clearTraces(). Tests that need to tie a line to
  // one step clear them just before it.
  bool traced(const std::string& needle) {
    for (const auto& line : host().traces()) {
      if (line.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(RtdaCacheTest, IpTextKeys) {
  struct Case {
    const char* text;
    uint64_t address;
    uint64_t network;
  };
  const Case cases[] = {
      {"1.2.3.4", 16909060, 16909060},
      {"1.2.3.4/32", 16909060, 16909060},
      {"1.2.3.0/24", 16909056, 66051},
      {"1.2.3.4/1", 16909060, 0},
      {"255.255.255.255", 4294967295u, 4294967295u},
      {" 1. 2.3.4", 16909060, 16909060},   // %d skips blanks
      {"1.2.3.4junk", 16909060, 16909060},  // the rest is not read
      {"1.2.3.4/", 16909060, 16909060},
      {"1.2.3", 0, 0},
      {"256.1.1.1", 0, 0},
      {"-1.2.3.4", 0, 0},
      {"1.2.3.4/0", 0, 0},
      {"1.2.3.4/33", 0, 0},
      {"99999999999999999999.1.1.1", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const SRtdaIpKey key = readRtdaIpKey(c.text);
    EXPECT_EQ(key.address, c.address) << c.text;
    EXPECT_EQ(key.network, c.network) << c.text;
  }
}

TEST_F(RtdaCacheTest, IpHitIsStoredFoundAndDroppedWhenNoLongerNamed) {
  CRtdaCache cache(&FakeClock::now);
  const Json::Value request = json(R"({"ip":{"val":[{"ip":"1.2.3.4"},{"ip":"5.6.7.8"}]}})");
  cache.AddData(request, json(R"({"hits":{"ip":{"1.2.3.4":950}}})"), false);
  // The request carries two addresses but the answer scores one, and an address without a score
  // takes no entry.
  EXPECT_EQ(cache.GetIpCount(), 1u);

  Json::Value answer;
  ASSERT_TRUE(cache.GetData(request, answer, nullptr, true));
  // "score" is the highest score among the matches and "found" is how many matches there were.
  EXPECT_EQ(answer, json(R"({"hits":{"ip":{"1.2.3.4":950}},"score":950,"found":1})"));

  // An address that the request carries and the new answer does not name is removed, so a later
  // answer can withdraw an earlier hit.
  cache.AddData(request, json(R"({"hits":{}})"), false);
  EXPECT_EQ(cache.GetIpCount(), 0u);
  Json::Value empty;
  // Finding nothing is not a failure: GetData returns true and leaves the answer null, without
  // "found" or "score". The return value cannot be used to tell a hit from a miss.
  ASSERT_TRUE(cache.GetData(request, empty, nullptr, true));
  EXPECT_TRUE(empty.isNull());
}

TEST_F(RtdaCacheTest, IpMembersMatchByNetworkValue) {
  const Json::Value request = json(R"({"ip":{"val":[{"ip":"1.2.3.4"}]}})");
  {
    CRtdaCache cache(&FakeClock::now);
    // The network of the member is 66051 and that of the request is 16909060. Although the address
    // lies inside the /24 range, the values differ and nothing is stored: this is equality, not a
    // range test.
    cache.AddData(request, json(R"({"hits":{"ip":{"1.2.3.0/24":900}}})"), false);
    EXPECT_EQ(cache.GetIpCount(), 0u);  // /24 of the member against /32 of the request
  }
  CRtdaCache cache(&FakeClock::now);
  host().clearTraces();
  cache.AddData(request, json(R"({"hits":{"ip":{"1.2.3.4/32":900}}})"), false);
  EXPECT_EQ(cache.GetIpCount(), 1u);
  EXPECT_TRUE(traced("CRtdaCache::_addIp(...) [IP] Adding '1.2.3.4/32' ==> 900"));
  Json::Value answer;
  ASSERT_TRUE(cache.GetData(request, answer, nullptr, false));
  EXPECT_EQ(answer["hits"]["ip"]["1.2.3.4"], 900);  // named by the request's text
}

// Scores keep 16 bits with their sign: 70000 comes back as 70000 - 65536 = 4464, and -1 survives.
// Fractions are cut, not rounded, so 512.9 gives 512, and true counts as 1.
TEST_F(RtdaCacheTest, ScoresRoundTripSigned) {
  struct Case {
    const char* value;
    int32_t readBack;
  };
  const Case cases[] = {{"-1", -1}, {"0", 0}, {"1000", 1000}, {"512.9", 512}, {"true", 1}, {"70000", 4464}};
  for (const Case& c : cases) {
    // A new cache for each case, so that a score stored by the previous one cannot satisfy the
    // lookup.
    CRtdaCache cache(&FakeClock::now);
    const Json::Value request = json(R"({"email":{"val":["a@b.c"]}})");
    cache.AddData(request, json(std::string(R"({"hits":{"email":{"a@b.c":)") + c.value + "}}}"), false);
    Json::Value answer;
    ASSERT_TRUE(cache.GetData(request, answer, nullptr, false)) << c.value;
    EXPECT_EQ(answer["hits"]["email"]["a@b.c"], c.readBack) << c.value;
    EXPECT_EQ(answer["score"], c.readBack) << c.value;
  }
}

TEST_F(RtdaCacheTest, UrlAndUrlxStores) {
  CRtdaCache cache(&FakeClock::now);
  const Json::Value request = json(R"({"url":{"val":["http://u/","http://x/",""]}})");
  cache.AddData(request, json(R"({"hits":{"url":{"http://u/":100}}})"), false);
  // An answer naming the URL under "urlx" only leaves the url store alone.
  cache.AddData(request, json(R"({"hits":{"urlx":{"http://u/":800,"http://x/":700}}})"), false);
  EXPECT_EQ(cache.GetUrlCount(), 1u);
  EXPECT_EQ(cache.GetUrlxCount(), 2u);

  // The request is empty here, so the URLs looked up come from the item's list alone.
  orvelhost::CPropertyStore item;
  setList(item, nsBBItem::EmlUrls, {"http://u/", "http://x/", "http://other/"});
  Json::Value answer;
  ASSERT_TRUE(cache.GetData(json("{}"), answer, &item, false));
  EXPECT_EQ(answer, json(R"({"hits":{"url":{"http://u/":100},"urlx":{"http://x/":700}},"score":700,"found":2})"));

  // Named by neither: gone from both.
  cache.AddData(request, json(R"({"hits":{"ip":{}}})"), false);
  // Removal covers both stores, unlike the earlier answer, which named a URL under "urlx" and left
  // its url entry alone.
  EXPECT_EQ(cache.GetUrlCount(), 0u);
  EXPECT_EQ(cache.GetUrlxCount(), 0u);
}

TEST_F(RtdaCacheTest, HostNames) {
  CRtdaCache cache(&FakeClock::now);
  // Only the first url_domains member is kept.
  cache.AddData(json("{}"), json(R"({"url_domains":{"b.com":7,"a.com":5}})"), false);
  cache.AddData(json("{}"), json(R"({"url_domains":{"example.com":300}})"), false);
  cache.AddData(json("{}"), json(R"({"url_domains":{"whole.org":200}})"), false);
  cache.AddData(json("{}"), json(R"({"url_domains":{"second.org":400}})"), false);
  EXPECT_EQ(cache.GetUrlDomainCount(), 4u);

  struct Case {
    std::vector<std::string> hosts;
    const char* answer;
  };
  // A host name that is not stored itself is retried with its leading labels removed, so x.y.a.com
  // reaches a.com, and the hit is reported under the stored name. Such a hit through a parent does
  // not end the search: in the last case a.b.example.com is followed by whole.org. That one
  // matches whole and ends it, so second.org with its 400 is not counted and the score stays 300.
  const Case cases[] = {
      {{"mail.example.com"}, R"({"hits":{"url":{"example.com":300}},"score":300,"found":1})"},
      {{"x.y.a.com", "b.com"}, R"({"hits":{"url":{"a.com":5}},"score":5,"found":1})"},
      {{"com", "ex.net", "."}, "null"},
      // Found whole: the host names after it are not looked up.
      {{"whole.org", "second.org", "mail.example.com"}, R"({"hits":{"url":{"whole.org":200}},"score":200,"found":1})"},
      {{"a.b.example.com", "whole.org", "second.org"},
       R"({"hits":{"url":{"example.com":300,"whole.org":200}},"score":300,"found":2})"},
  };
  for (const Case& c : cases) {
    orvelhost::CPropertyStore item;
    setList(item, nsBBItem::EmlUrlDomains, c.hosts);
    Json::Value answer;
    ASSERT_TRUE(cache.GetData(json("{}"), answer, &item, false));
    EXPECT_EQ(answer, json(c.answer)) << c.hosts[0];
  }
}

TEST_F(RtdaCacheTest, Fingerprints) {
  CRtdaCache cache(&FakeClock::now);
  // Two keys are built from these fields: "bdzo" and "bd" joined by an underscore give 3_x9f, and
  // "subjzo" and "subj" joined by a plus sign give 1+s1, with true written as 1. Keys in the
  // answer must match these texts exactly.
  const Json::Value request = json(R"({"fipr":{"bdzo":3,"bd":"x9f","subjzo":true,"subj":"s1"}})");
  cache.AddData(request, json(R"({"hits":{"fipr":{"3_x9f":990,"1+s1":10,"other":5}}})"), false);
  // The answer's "other" matches neither key of the request and is left out.
  EXPECT_EQ(cache.GetFiprCount(), 2u);
  // No "hits"."fipr": nothing stored or removed.
  cache.AddData(request, json(R"({"hits":{"ip":{}}})"), false);
  // This differs from addresses and URLs, where an answer with no member for the kind removes the
  // entries. For fingerprints the "fipr" member must be present before a missing key counts as
  // withdrawn.
  EXPECT_EQ(cache.GetFiprCount(), 2u);
  Json::Value answer;
  ASSERT_TRUE(cache.GetData(request, answer, nullptr, false));
  EXPECT_EQ(answer, json(R"({"hits":{"fipr":{"3_x9f":990,"1+s1":10}},"score":990,"found":2})"));
  // Named no more: removed.
  cache.AddData(request, json(R"({"hits":{"fipr":{"1+s1":10}}})"), false);
  EXPECT_EQ(cache.GetFiprCount(), 1u);
}

TEST_F(RtdaCacheTest, KeysThatCannotBeFormedAreNotCounted) {
  CRtdaCache cache(&FakeClock::now);
  // An empty body key must not match an empty member name.
  const Json::Value noFipr = json(R"({"fipr":{"bd":5,"subj":"s"},"email":{"val":["a@b.c"]}})");
  cache.AddData(noFipr, json(R"({"hits":{"fipr":{"":900},"email":{"a@b.c":400}}})"), true);
  EXPECT_EQ(cache.GetFiprCount(), 0u);
  EXPECT_EQ(cache.GetLegitFiprCount(), 0u);
  Json::Value answer;
  ASSERT_TRUE(cache.GetData(noFipr, answer, nullptr, true));
  // The match is the e-mail address alone. The unusable fingerprint adds nothing to the count and
  // does not make the lookup fail.
  EXPECT_EQ(answer["found"], 1);
  EXPECT_EQ(answer["score"], 400);

  // A request without any key: nothing found, nothing legit.
  Json::Value none;
  // An address outside the valid range is passed over like an absent one, so the lookup succeeds
  // with no result.
  ASSERT_TRUE(cache.GetData(json(R"({"fipr":{},"ip":{"val":[{"ip":"300.1.1.1"}]}})"), none, nullptr, true));
  EXPECT_TRUE(none.isNull());
}

TEST_F(RtdaCacheTest, LegitimateFingerprints) {
  const Json::Value request = json(R"({"fipr":{"bdzo":3,"bd":"x9f"}})");
  {
    CRtdaCache cache(&FakeClock::now);
    // With the last argument true and no hits in the answer, the fingerprint is remembered as
    // legitimate, in a store separate from the scored ones.
    cache.AddData(request, json(R"({"hit":0})"), true);
    EXPECT_EQ(cache.GetLegitFiprCount(), 1u);
    Json::Value off;
    ASSERT_TRUE(cache.GetData(request, off, nullptr, false));  // checkLegit off: not asked
    EXPECT_TRUE(off.isNull());
    Json::Value on;
    ASSERT_TRUE(cache.GetData(request, on, nullptr, true));
    // A legitimate match is reported under "legit" with the value 0 and counts in "found", but
    // there is neither "hits" nor "score". Callers must not expect a score whenever "found" is
    // set.
    EXPECT_EQ(on, json(R"({"legit":{"fipr":{"3_x9f":0}},"found":1})"));
  }
  {
    CRtdaCache cache(&FakeClock::now);
    cache.AddData(request, json(R"({"hit":0})"), false);  // the switch off
    EXPECT_EQ(cache.GetLegitFiprCount(), 0u);
  }
  {
    // A hit of any kind, even for a feature this request does not carry.
    CRtdaCache cache(&FakeClock::now);
    cache.AddData(request, json(R"({"hits":{"email":{"z@z.z":900}}})"), true);
    EXPECT_EQ(cache.GetLegitFiprCount(), 0u);
  }
}

// Entries of the wrong shape are skipped one by one: the null address, the "bin" object without
// "md5" and the bare string. "bin" goes by its md5, and "fdom" takes both fromDomain and
// fromDomainExtra. That makes 1 + 1 + 1 + 1 + 2 = 6 matches, and the highest score happens to be 6
// too.
TEST_F(RtdaCacheTest, OtherKinds) {
  CRtdaCache cache(&FakeClock::now);
  const Json::Value request = json(R"({
    "email":{"val":["a@b.c",null]},
    "bin":{"val":[{"md5":"d41d"},{"name":"x"},"flat"]},
    "hts":{"bd":"body-text"},
    "btc":{"val":["1BoatSLRHtKNngkdXEeobR76b53LETtpyT"]},
    "od":{"fromDomain":"from.com","fromDomainExtra":["extra.com"]}})");
  cache.AddData(request, json(R"({"hits":{
    "email":{"a@b.c":1},"bin":{"d41d":2},"hts":{"body-text":3},
    "btc":{"1BoatSLRHtKNngkdXEeobR76b53LETtpyT":4},"fdom":{"extra.com":5,"from.com":6}}})"),
                 false);
  Json::Value answer;
  ASSERT_TRUE(cache.GetData(request, answer, nullptr, false));
  EXPECT_EQ(answer, json(R"({"hits":{"email":{"a@b.c":1},"bin":{"d41d":2},"hts":{"body-text":3},
    "btc":{"1BoatSLRHtKNngkdXEeobR76b53LETtpyT":4},"fdom":{"extra.com":5,"from.com":6}},
    "score":6,"found":6})"));
}

// A maximum of 0 means nothing is kept, not that there is no limit.
TEST_F(RtdaCacheTest, DefaultFilterLimitsKeepNothing) {
  CRtdaCache cache(&FakeClock::now);
  cache.SetIpMaxCount(0);
  cache.SetIpMaxAge(0);
  cache.SetEmailMaxCount(0);
  cache.SetEmailMaxAge(0);
  const Json::Value request = json(R"({"ip":{"val":[{"ip":"1.2.3.4"}]},"email":{"val":["a@b.c"]}})");
  cache.AddData(request, json(R"({"hits":{"ip":{"1.2.3.4":950},"email":{"a@b.c":900}}})"), false);
  EXPECT_EQ(cache.GetIpCount(), 0u);
  EXPECT_EQ(cache.GetEmailCount(), 0u);
  Json::Value answer;
  ASSERT_TRUE(cache.GetData(request, answer, nullptr, true));
  EXPECT_TRUE(answer.isNull());
}

TEST_F(RtdaCacheTest, AgeAndHitLimitsApplyPerKind) {
  // The entries are stored at time 1000, one kind limited by age and the other by number of hits,
  // so each limit can be seen to act without the other.
  CRtdaCache cache(&FakeClock::now);
  cache.SetEmailMaxAge(60);
  cache.SetBTCMaxHitCount(2);
  const Json::Value request = json(R"({"email":{"val":["a@b.c"]},"btc":{"val":["k"]}})");
  cache.AddData(request, json(R"({"hits":{"email":{"a@b.c":900},"btc":{"k":800}}})"), false);
  Json::Value first;
  ASSERT_TRUE(cache.GetData(request, first, nullptr, false));
  EXPECT_EQ(first["found"], 2);
  Json::Value second;
  // The clock now stands exactly at the e-mail age limit of 60, and the entry is already gone: an
  // entry must be younger than the limit to be found.
  FakeClock::advance(60);
  ASSERT_TRUE(cache.GetData(request, second, nullptr, false));
  EXPECT_EQ(second, json(R"({"hits":{"btc":{"k":800}},"score":800,"found":1})"));
  Json::Value third;
  // The btc entry has answered twice, in the first and second lookups, which uses up its limit of
  // 2. A successful lookup therefore changes the cache, and repeating one can change its result.
  ASSERT_TRUE(cache.GetData(request, third, nullptr, false));
  EXPECT_TRUE(third.isNull());
}

TEST_F(RtdaCacheTest, BadValuesStopAddDataAndKeepWhatWasStored) {
  CRtdaCache cache(&FakeClock::now);
  const Json::Value request = json(R"({"ip":{"val":[{"ip":"1.2.3.4"}]},"email":{"val":["a@b.c"]}})");
  host().clearTraces();
  // Addresses are handled before e-mail. The score "high" is not a number and stops AddData there,
  // with the address already stored. The exception is caught inside and traced, so the caller sees
  // no error.
  cache.AddData(request, json(R"({"hits":{"ip":{"1.2.3.4":950},"email":{"a@b.c":"high"}}})"), false);
  EXPECT_EQ(cache.GetIpCount(), 1u);
  EXPECT_EQ(cache.GetEmailCount(), 0u);
  EXPECT_TRUE(traced("Exception raised when trying to add data to rtda_cache! Exception message: "));

  // A key of a kind that is no text: GetData fails, members already written stay.
  Json::Value answer;
  // The answer may be partly filled when GetData returns false, so its content must not be taken
  // as complete without checking the result.
  EXPECT_FALSE(cache.GetData(json(R"({"ip":{"val":[{"ip":"1.2.3.4"}]},"email":{"val":[5]}})"), answer, nullptr, false));
  EXPECT_EQ(answer["hits"]["ip"]["1.2.3.4"], 950);
  EXPECT_TRUE(traced("Exception raised when trying to get data from rtda_cache! Exception message: "));

  // The answer is filled in place, so one that already holds a number cannot take members, and the
  // call fails. The request has to be an object as well, as the next call shows.
  Json::Value notObject(5);
  EXPECT_FALSE(cache.GetData(request, notObject, nullptr, false));
  Json::Value empty;
  EXPECT_FALSE(cache.GetData(json("[1]"), empty, nullptr, false));
  // A response that is no object stores nothing and removes the request's keys.
  cache.AddData(request, json("[1]"), false);
  EXPECT_EQ(cache.GetIpCount(), 0u);
}

TEST_F(RtdaCacheTest, SettersTraceAndClearEmptiesItsKinds) {
  CRtdaCache cache(&FakeClock::now);
  host().clearTraces();
  // A negative limit is reported with false, yet the call is traced like an accepted one, so the
  // trace alone does not show that the value was taken.
  EXPECT_FALSE(cache.SetIpMaxCount(-1));
  EXPECT_TRUE(cache.SetLegitFiprMaxHitCount(4));
  EXPECT_TRUE(traced("CRtdaCache::SetIpMaxCount(-1)"));
  EXPECT_TRUE(traced("CRtdaCache::SetLegitFiprMaxHitCount(4)"));

  const Json::Value request = json(R"({"ip":{"val":[{"ip":"1.2.3.4"}]},"btc":{"val":["k"]},"url":{"val":["u"]}})");
  cache.AddData(request, json(R"({"hits":{"ip":{"1.2.3.4":1},"btc":{"k":2},"url":{"u":3},"urlx":{"u":4}}})"), false);
  // A lowered limit acts at once on entries already stored, without waiting for the next AddData.
  cache.SetUrlMaxCount(0);  // both url stores
  EXPECT_EQ(cache.GetUrlCount(), 0u);
  EXPECT_EQ(cache.GetUrlxCount(), 0u);
  EXPECT_TRUE(cache.Clear());
  EXPECT_EQ(cache.GetIpCount(), 0u);
  EXPECT_EQ(cache.GetBTCCount(), 1u);  // not one of the kinds Clear empties
}

}  // namespace
