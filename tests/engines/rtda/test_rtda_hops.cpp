// "ip" from the Received hops of broken messages, "env_info" from the
// envelope outputs.
#include <gtest/gtest.h>

#include "engines/ipdb/ip_database.h"
#include "engines/rtda/rtdalib.h"
#include "engines/rtda/section_world.h"

namespace orvel_test {
namespace {

class ReceivedIps : public SectionWorld {
 protected:
  // The "ip" section of a message of these headers (compact), or "<none>".
  std::string ipOf(const std::vector<std::string>& headers, const CIpDatabase* skip = nullptr,
                   const std::string& extra = "", const std::string& others = "") {
    CEmlItem* it = brokenItem(message(headers, "body\r\n"));
    // An empty argument leaves the property out of the box, so the tests that pass nothing mean
    // "absent", not "stored but empty".
    if (!extra.empty()) putText(*it->itemBox, nsBBItem::EmlExtraReceived, extra);
    if (!others.empty()) putText(*it->itemBox, nsBBItem::EmlOtherIpHeaders, others);
    Json::Value request;
    // The request already has a member, so the section has to be added beside it.
    request["pkg"]["v"] = 3;
    EXPECT_EQ(rtdalib::addReceivedIps(it, request, skip), 0);
    return request.isMember("ip") ? compact(request["ip"]) : "<none>";
  }
};

// The first two hops are received by mx.example.org, the name used in the Authentication-Results
// headers below. The third is received by relay.example from a 10.x address, so it gets listed but
// does not raise PubIPv4.
const std::string kHop1 = "Received: from one.example (one.example [198.51.100.7]) by mx.example.org with ESMTP";
const std::string kHop2 = "Received: from two.example (two.example [203.0.113.9]) by mx.example.org with ESMTP";
const std::string kHop3 = "Received: from inner.example (inner.example [10.1.2.3]) by relay.example with SMTP";

TEST_F(ReceivedIps, Table) {
  CIpDatabase skip;
  ASSERT_EQ(skip.Add("198.51.100.0/24"), 0);
  const std::string auth = "Authentication-Results: mx.example.org; spf=pass smtp.mailfrom=a@example.net; dkim=pass";
  // Verdicts with no matching hop go into an entry of their own after the hops, as with kHop3 and
  // dkim=fail. With "none" there is no verdict to report and no such entry. An address from the
  // extra header comes before the hops, does not count in PubIPv4, and brings no "info" when there
  // are no hops.
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    const CIpDatabase* skip;
    std::string extra;
    std::string expected;
  } cases[] = {
      {"hops on the skip list are neither listed nor counted",
       {kHop1, kHop2, kHop3, "Subject: s"},
       &skip,
       "",
       R"({"info":{"PubIPv4":1},"v":3,"val":[{"host":"two.example","ip":"203.0.113.9","name":"two.example"},)"
       R"({"host":"inner.example","ip":"10.1.2.3","name":"inner.example"}]})"},
      {"only the first matching hop gets the verdicts",
       {kHop1, kHop2, auth},
       nullptr,
       "",
       R"({"info":{"PubIPv4":2},"v":3,"val":[{"by":"mx.example.org","dkim":"pass","from":"example.net",)"
       R"("host":"one.example","ip":"198.51.100.7","name":"one.example","spf":"pass"},)"
       R"({"host":"two.example","ip":"203.0.113.9","name":"two.example"}]})"},
      {"no hop received by the service: a verdict-only entry",
       {kHop3, "Authentication-Results: mx.example.org; dkim=fail"},
       nullptr,
       "",
       R"({"info":{"PubIPv4":0},"v":3,"val":[{"host":"inner.example","ip":"10.1.2.3","name":"inner.example"},)"
       R"({"by":"mx.example.org","dkim":"fail"}]})"},
      {"no verdicts: no extra entry",
       {kHop3, "Authentication-Results: mx.example.org; none"},
       nullptr,
       "",
       R"({"info":{"PubIPv4":0},"v":3,"val":[{"host":"inner.example","ip":"10.1.2.3","name":"inner.example"}]})"},
      {"the service name matches case-sensitively",
       {"Received: from a.example (a.example [198.51.100.9]) by MX.example.org", auth},
       nullptr,
       "",
       R"({"info":{"PubIPv4":1},"v":3,"val":[{"host":"a.example","ip":"198.51.100.9","name":"a.example"},)"
       R"({"by":"mx.example.org","dkim":"pass","from":"example.net","spf":"pass"}]})"},
      {"extra header without hops", {"Subject: s"}, nullptr, "192.0.2.44", R"({"v":3,"val":[{"ip":"192.0.2.44"}]})"},
      {"extra header first, listed unchecked",
       {kHop2},
       nullptr,
       "not an ip",
       R"({"info":{"PubIPv4":1},"v":3,"val":[{"ip":"not an ip"},)"
       R"({"host":"two.example","ip":"203.0.113.9","name":"two.example"}]})"},
      {"nothing", {"Subject: s"}, nullptr, "", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ipOf(c.headers, c.skip, c.extra), c.expected + (c.expected == "<none>" ? "" : "\n"));
  }
}

// The stored text has to be complete JSON to be embedded as "extr". Text that breaks off is left
// out, while the rest of the section is still built and the builder still returns 0, which ipOf
// checks.
TEST_F(ReceivedIps, OtherIpHeadersWhenTheyParse) {
  const std::string parsed = ipOf({kHop3}, nullptr, "", R"([{"X-Originating-IP":"198.51.100.1"}])");
  EXPECT_NE(parsed.find(R"("extr":[{"X-Originating-IP":"198.51.100.1"}])"), std::string::npos) << parsed;
  const std::string broken = ipOf({kHop3}, nullptr, "", "[{\"X-Originating-IP\":");
  EXPECT_EQ(broken.find("extr"), std::string::npos) << broken;
}

TEST(EnvelopeInfo, Table) {
  struct Case {
    const char* name;
    // Null and "" differ here: null stores nothing, while "" stores an empty text, which has to
    // behave like a missing one.
    const char* extra;  // 21221, null: absent
    const char* ip;     // 2021
    const char* from;   // 2020
    // Zero is a real value that yields "authenticated":false, so absence needs the separate mark
    // -1.
    int authenticated;  // 2022, -1: absent
    bool spf;
    const char* expected;
  } cases[] = {
      {"authentication flag only", nullptr, nullptr, nullptr, 1, false,
       R"({"authenticated":true,"spf_check":false,"v":1})"},
      {"no envelope", nullptr, nullptr, nullptr, -1, true, "<none>"},
      {"everything", nullptr, "192.0.2.1", "s@example.net", 0, true,
       R"({"authenticated":false,"from":"s@example.net","ip":"192.0.2.1","spf_check":true,"v":1})"},
      {"sender without the flag", nullptr, nullptr, "s@example.net", -1, false,
       R"({"from":"s@example.net","spf_check":false,"v":1})"},
      {"the extra header's address wins", "255.255.255.255", "192.0.2.1", nullptr, -1, false,
       R"({"ip":"255.255.255.255","spf_check":false,"v":1})"},
      {"an extra header that is no address falls back", "bogus", "192.0.2.1", nullptr, -1, false,
       R"({"ip":"192.0.2.1","spf_check":false,"v":1})"},
      {"an empty extra header is not looked at", "", nullptr, nullptr, -1, false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    // The extra header belongs to the item's own box, the three envelope values to the output box.
    // The tests are on the pointer, so "" is stored as well.
    if (c.extra) putText(it.own, nsBBItem::EmlExtraReceived, c.extra);
    if (c.ip) putText(it.out, nsBBOutput::EmlEnvelopeIp, c.ip);
    if (c.from) putText(it.out, nsBBOutput::EmlEnvelopeFrom, c.from);
    if (c.authenticated >= 0) putByte(it.out, nsBBOutput::EmlConnectionIsAuthenticated, c.authenticated);
    Json::Value request;
    EXPECT_EQ(rtdalib::addEnvelopeInfo(&it.item, request, c.spf), 0);
    const std::string expected = std::string(c.expected) == "<none>" ? "<none>" : std::string(c.expected) + "\n";
    EXPECT_EQ(request.isMember("env_info") ? compact(request["env_info"]) : "<none>", expected);
  }
  Json::Value request;
  CEmlItem bare;
  // An item with no boxes attached is refused with -1, like a null item. That differs from the "no
  // envelope" case, where the boxes exist but hold nothing and the result is 0.
  EXPECT_EQ(rtdalib::addEnvelopeInfo(&bare, request, true), -1);
  EXPECT_EQ(rtdalib::addEnvelopeInfo(nullptr, request, true), -1);
}

}  // namespace
}  // namespace orvel_test
