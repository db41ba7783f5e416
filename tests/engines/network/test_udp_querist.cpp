// The UDP exchange against a scripted server of the test's own on 127.0.0.1:
// what each kind of reply gives, time-outs, several servers, forged replies.
#include "engines/network/udp_querist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engines/network/socket_pool.h"
#include "support/udp_responder.h"

namespace {

using orvel_test::texts;

using orvel_test::Bytes;
using orvel_test::DnsReplyShape;
using orvel_test::dnsReply;
using orvel_test::UdpResponder;
using orvel_test::UdpSend;

constexpr uint64_t kTimeoutMs = 200;
constexpr uint32_t kListed = 0x7F000002;

ascommon::DNS_SERVER_DATA loopback(uint16_t port) {
  ascommon::DNS_SERVER_DATA server;
  server.address = "127.0.0.1";
  server.port = port;
  return server;
}

ascommon::DnsServerList serversOf(std::initializer_list<uint16_t> ports) {
  ascommon::DnsServerList list;
  for (uint16_t port : ports) EXPECT_EQ(list.add(loopback(port)), 0);
  return list;
}

// A server that answers every query with one reply of the given shape.
UdpResponder::Handler answering(DnsReplyShape shape, int delayMs = 0, bool fromOtherPort = false) {
  // The shape is captured by value because the handler runs after this function has returned.
  return [=](const Bytes& query) {
    return std::vector<UdpSend>{{dnsReply(query, shape), delayMs, fromOtherPort}};
  };
}

UdpResponder::Handler silent() {
  return [](const Bytes&) { return std::vector<UdpSend>{}; };
}

class UdpQuery : public ::testing::Test {
 protected:
  void SetUp() override { querist_.setTimeout(kTimeoutMs); }

  struct Outcome {
    int32_t code;
    uint8_t timedOut;
    uint64_t averageMs;
    std::vector<std::string> answers;
  };
  Outcome ask(const ascommon::DnsServerList& servers, const char* name = "4.3.2.1.bl.test") {
    Outcome out{};
    // The 9 and 12345 are values no query should leave behind, so an out parameter that was not
    // written shows up where the test compares it.
    out.timedOut = 9;
    out.averageMs = 12345;
    ascommon::CArray<ascommon::sstring> answers;
    out.code = querist_.query(name, &servers, &out.averageMs, &out.timedOut, &answers);
    out.answers = texts(answers);
    return out;
  }

  UDPQuerist querist_;
};

TEST_F(UdpQuery, EachReplyGivesItsCode) {
  struct Case {
    const char* what;
    UdpResponder::Handler handler;
    int32_t code;
    uint8_t timedOut;
    std::vector<std::string> answers;
  } cases[] = {
      {"listed", answering({.addresses = {kListed}}), -516, 0, {"127.0.0.2"}},
      {"not listed", answering({.rcode = 3}), -500, 0, {}},
      {"special 1.14.20.9", answering({.addresses = {0x010E1409}}), -502, 0, {"1.14.20.9"}},
      {"special 6.21.26.25", answering({.addresses = {0x06151A19}}), -511, 0, {"6.21.26.25"}},
      {"short reply",
       [](const Bytes& q) { return std::vector<UdpSend>{{Bytes(q.begin(), q.begin() + 11)}}; }, -12, 0, {}},
      {"response bit clear", answering({.response = false, .addresses = {kListed}}), -12, 0, {}},
      {"wrong id", answering({.idDelta = 1, .addresses = {kListed}}), -506, 0, {}},
      {"other question", answering({.addresses = {kListed}, .questionName = "x.bl.test"}), -506, 0, {}},
      {"truncated", answering({.addresses = {kListed}, .cutTo = 40}), -12, 0, {}},
      {"CNAME before the A record", answering({.addresses = {kListed}, .cnameFirst = true}), -516, 0,
       {"127.0.0.2"}},
      {"from another port", answering({.addresses = {kListed}}, 0, true), -503, 1, {}},
      {"slow", answering({.addresses = {kListed}}, 2 * kTimeoutMs), -503, 1, {}},
  };
  for (const Case& c : cases) {
    UdpResponder server(c.handler);
    Outcome out = ask(serversOf({server.port()}));
    // A reply from another port counts as no reply, so it ends like silence, in -503 with timedOut
    // set. A bad reply from the right port gives -12 or -506 and leaves timedOut 0.
    EXPECT_EQ(out.code, c.code) << c.what;
    EXPECT_EQ(out.timedOut, c.timedOut) << c.what;
    EXPECT_EQ(out.answers, c.answers) << c.what;
    EXPECT_EQ(server.queries(), 1) << c.what;
  }
}

TEST_F(UdpQuery, ForgedRepliesDoNotHideTheAnswer) {
  // Before the real answer come a reply from another port, one with another
  // id, one with another question and one that cannot be read.
  UdpResponder server([](const Bytes& q) {
    // The four forged replies go out at once and the real one 20 ms later, so they come first. The
    // forged addresses differ from the listed one, so a reply accepted by mistake would show in
    // the answers.
    return std::vector<UdpSend>{
        {dnsReply(q, {.addresses = {0x01020304}}), 0, true},
        {dnsReply(q, {.idDelta = 1, .addresses = {0x01020305}})},
        {dnsReply(q, {.addresses = {0x01020306}, .questionName = "evil.bl.test"})},
        {Bytes(q.begin(), q.begin() + 5)},
        {dnsReply(q, {.addresses = {kListed}}), 20},
    };
  });
  Outcome out = ask(serversOf({server.port()}));
  EXPECT_EQ(out.code, -516);
  EXPECT_EQ(out.answers, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(out.timedOut, 0);
}

TEST_F(UdpQuery, FirstServerTimesOut) {
  UdpResponder first(silent());
  UdpResponder second(answering({.rcode = 3}));
  auto begin = std::chrono::steady_clock::now();
  Outcome out = ask(serversOf({first.port(), second.port()}));
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  EXPECT_EQ(out.code, -500);
  // The flag follows the server that answered last, though the first one timed out.
  EXPECT_EQ(out.timedOut, 0);
  // The elapsed time of the call divided by the two servers tried.
  EXPECT_GE(out.averageMs, kTimeoutMs / 2);
  // The time measured here encloses the whole call, so it bounds the average from above; 1 ms
  // covers rounding. The lower bound is the one full wait of 200 ms halved, 100 ms.
  EXPECT_LE(out.averageMs, static_cast<uint64_t>(spent.count()) / 2 + 1);
  EXPECT_EQ(first.queries(), 1);
  EXPECT_EQ(second.queries(), 1);
}

TEST_F(UdpQuery, WhichRepliesMoveOnToTheNextServer) {
  {
    // A reply that never matched the query: the next server is asked.
    UdpResponder first(answering({.idDelta = 3, .addresses = {kListed}}));
    UdpResponder second(answering({.addresses = {kListed}}));
    EXPECT_EQ(ask(serversOf({first.port(), second.port()})).code, -516);
    EXPECT_EQ(second.queries(), 1);
  }
  {
    // A reply that cannot be read ends the query.
    UdpResponder first(answering({.addresses = {kListed}, .cutTo = 30}));
    UdpResponder second(answering({.addresses = {kListed}}));
    EXPECT_EQ(ask(serversOf({first.port(), second.port()})).code, -12);
    // No query reaches the second server: -12 is final, where -506 above moved on.
    EXPECT_EQ(second.queries(), 0);
  }
  {
    // A server whose address is no address is passed over.
    UdpResponder second(answering({.rcode = 3}));
    ascommon::DnsServerList list;
    ascommon::DNS_SERVER_DATA bad;
    bad.address = "dns.example";
    ASSERT_EQ(list.add(bad), 0);
    ASSERT_EQ(list.add(loopback(second.port())), 0);
    EXPECT_EQ(ask(list).code, -500);
    list.removeAll();
    ASSERT_EQ(list.add(bad), 0);
    // With no usable address in the list the code is -505, not the 0 that an empty list gives.
    EXPECT_EQ(ask(list).code, -505);
  }
}

TEST_F(UdpQuery, RefusedNamesAndEmptyListsSendNothing) {
  UdpResponder server(answering({.addresses = {kListed}}));
  EXPECT_EQ(ask(serversOf({server.port()}), std::string(251, 'a').c_str()).code, -12);
  EXPECT_EQ(ask(serversOf({server.port()}), nullptr).code, -12);
  // At 67 characters this name passes the length limit and is refused for its label of 64.
  EXPECT_EQ(ask(serversOf({server.port()}), (std::string(64, 'a') + ".bl").c_str()).code, -12);
  Outcome empty = ask(ascommon::DnsServerList{});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(server.queries(), 0);
  // 250 characters are asked.
  std::string name;
  while (name.size() < 250) name += std::string(49, 'b') + ".";
  // Five rounds of 49 letters and a dot make exactly 250, so the name ends in a dot; the empty
  // piece after it is skipped when the labels are built.
  name.resize(250);
  EXPECT_EQ(ask(serversOf({server.port()}), name.c_str()).code, -516);
  EXPECT_EQ(server.queries(), 1);
}

TEST_F(UdpQuery, NullListUsesTheStoredServers) {
  UdpResponder server(answering({.rcode = 3}));
  ASSERT_EQ(querist_.setServers(serversOf({server.port()})), 0);
  uint8_t timedOut = 0;
  // The average and the answers may be null when the caller does not want them, and so may the
  // outputs of queryMany.
  EXPECT_EQ(querist_.query("a.bl.test", nullptr, nullptr, &timedOut, nullptr), -500);
  EXPECT_EQ(querist_.queryMany("a.bl.test", nullptr, nullptr, nullptr), -500);
  EXPECT_EQ(server.queries(), 2);
}

TEST_F(UdpQuery, PooledSocketServesItsOwnServerAgain) {
  UdpResponder a(answering({.rcode = 3}));
  UdpResponder b(answering({.rcode = 3}));
  ASSERT_EQ(ask(serversOf({a.port()})).code, -500);
  ASSERT_EQ(ask(serversOf({b.port()})).code, -500);
  // By now there is an idle socket for each server, and the newer one belongs to b; the lookup has
  // to go by server, not by age.
  ASSERT_EQ(ask(serversOf({a.port()})).code, -500);
  // The second query to a came from the socket of the first; b got another.
  std::vector<uint16_t> fromA = a.sourcePorts();
  ASSERT_EQ(fromA.size(), 2u);
  EXPECT_EQ(fromA[0], fromA[1]);
  ASSERT_EQ(b.sourcePorts().size(), 1u);
  EXPECT_NE(b.sourcePorts()[0], fromA[0]);
}

TEST_F(UdpQuery, LateRepliesOnAPooledSocketDoNotCount) {
  // The first query is answered twice; the second gets no answer at all, so
  // the duplicate waiting on the pooled socket must not stand in for one.
  std::atomic<int> seen{0};
  // The first query gets two copies of a valid answer, the second copy 30 ms late, when the first
  // has already ended the query; later queries get nothing.
  UdpResponder server([&](const Bytes& q) {
    if (seen++ > 0) return std::vector<UdpSend>{};
    Bytes reply = dnsReply(q, {.addresses = {kListed}});
    return std::vector<UdpSend>{{reply}, {reply, 30}};
  });
  ASSERT_EQ(ask(serversOf({server.port()})).code, -516);
  // 80 ms leave the late copy time to arrive on the pooled socket before it is used again.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  Outcome second = ask(serversOf({server.port()}));
  // The stale copy has to be dropped and not judged: compared with the new query it would most
  // likely give -506 for its old id, not a time-out.
  EXPECT_EQ(second.code, -503);
  EXPECT_EQ(second.timedOut, 1);
  std::vector<uint16_t> ports = server.sourcePorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0], ports[1]);
}

TEST_F(UdpQuery, QueryManyAsksEachServer) {
  UdpResponder listed(answering({.addresses = {kListed}}));
  UdpResponder notListed(answering({.rcode = 3}));
  UdpResponder never(answering({.rcode = 3}));
  ascommon::CArray<SDnsServerResult> results;
  ascommon::CArray<ascommon::sstring> answers;
  ascommon::DnsServerList servers = serversOf({listed.port(), notListed.port(), never.port()});
  int32_t code = querist_.queryMany("h.dbl.test", &servers, &results, &answers);
  // A listing goes on to the next server; "not listed" stops.
  EXPECT_EQ(code, -500);
  ASSERT_EQ(results.getSize(), 2u);
  // The entry of a listing server holds its code, that of a server answering "not listed" holds 0.
  EXPECT_EQ(results[0].error, -516);
  EXPECT_EQ(results[1].error, 0);
  EXPECT_STREQ(results[1].server.c_str(), "127.0.0.1");
  // The address from the first server is kept although the call as a whole ends in -500.
  EXPECT_EQ(texts(answers), std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(never.queries(), 0);
}

TEST_F(UdpQuery, QueryManyFailures) {
  struct Case {
    const char* what;
    UdpResponder::Handler handler;
    int32_t code;
    uint8_t timedOut;
  } cases[] = {
      {"silent", silent(), -513, 1},
      {"from another port", answering({.rcode = 3}, 0, true), -513, 1},
      {"wrong id", answering({.idDelta = 1, .rcode = 3}), -506, 0},
      {"truncated", answering({.addresses = {kListed}, .cutTo = 35}), -12, 0},
      {"special", answering({.addresses = {0x06151A19}}), -511, 0},
  };
  for (const Case& c : cases) {
    UdpResponder server(c.handler);
    ascommon::CArray<SDnsServerResult> results;
    ascommon::DnsServerList servers = serversOf({server.port()});
    // A time-out gives -513 here where query gives -503; mismatched and unreadable replies have
    // the same codes in both.
    EXPECT_EQ(querist_.queryMany("n.dbl.test", &servers, &results, nullptr), c.code) << c.what;
    ASSERT_EQ(results.getSize(), 1u);
    EXPECT_EQ(results[0].timedOut, c.timedOut) << c.what;
    // An address with a special meaning comes back as the result of the call, while the server's
    // own entry counts as free of error.
    if (c.code == -511) {
      EXPECT_EQ(results[0].error, 0);
    } else if (c.code != -513) {
      EXPECT_EQ(results[0].error, c.code) << c.what;
    }
  }
}

}  // namespace
