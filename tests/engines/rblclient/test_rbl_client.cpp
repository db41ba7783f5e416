// The block-list client: query names by kind, answers kept or not, servers,
// time-out, relevant Received hops. The servers are scripted ones of the
// test's own on 127.0.0.1; the system's resolver configuration is replaced
// by files of the test's own.
#include "engines/rblclient/rbl_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/htmlparser/header.h"
#include "engines/ipdb/ip_database.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "support/udp_responder.h"

namespace {

using orvel_test::texts;

using orvel_test::Bytes;
using orvel_test::UdpResponder;
using orvel_test::UdpSend;

class RblClient : public ::testing::Test {
 protected:
  RblClient()
      : server_([](const Bytes& q) {
          return std::vector<UdpSend>{{orvel_test::dnsReply(q, {.addresses = {0x7F000002}})}};
        }) {
    ascommon::DNS_SERVER_DATA server;
    server.address = "127.0.0.1";
    server.port = server_.port();
    EXPECT_EQ(servers_.add(server), 0);
    // Below the client's maximum of 2000, so it is taken as given.
    client_.setTimeout(200);
  }

  // The question the server was last asked.
  std::string lastQuestion() {
    auto received = server_.received();
    // The placeholder equals no expected name, so a query that was never sent fails the comparison
    // instead of reading an empty list.
    return received.empty() ? "<none>" : orvel_test::questionOf(received.back());
  }

  UdpResponder server_;
  ascommon::DnsServerList servers_;
  CRblClient client_{2000};
};

TEST_F(RblClient, NamesByIp) {
  struct Case {
    int32_t kind;
    const char* question;
    bool answers;
  } cases[] = {
      {1, "4.3.2.1.bl.test", true},  {4, "1.2.3.4.bl.test", false},  {7, "1.2.3.4.bl.test", false},
      {9, "1.2.3.4.bl.test", false}, {10, "1.2.3.4.bl.test", false}, {11, "1.2.3.4.bl.test", true},
      {8, "1.2.3.4", true},          {15, "1.2.3.4", true},
  };
  for (const Case& c : cases) {
    ascommon::CArray<ascommon::sstring> answers;
    uint64_t average = 0;
    // Starts at a value the call doesn't give, so the check for 0 below proves that it was
    // written.
    uint8_t timedOut = 9;
    // The code says listed for each kind, even where the answer list stays empty.
    EXPECT_EQ(client_.queryByIp("1.2.3.4", "bl.test", &servers_, &average, c.kind, &timedOut, &answers), -516)
        << c.kind;
    EXPECT_EQ(lastQuestion(), c.question) << c.kind;
    EXPECT_EQ(texts(answers), c.answers ? std::vector<std::string>{"127.0.0.2"} : std::vector<std::string>{})
        << c.kind;
    EXPECT_EQ(timedOut, 0);
  }
}

TEST_F(RblClient, NamesByName) {
  struct Case {
    int32_t kind;
    const char* text;
    std::string question;
    bool answers;
  } cases[] = {
      {2, "https://www.L1.L2/a/b/?q=1", "L1-2eL2-2fa-2fb.dbl.test", false},
      {3, "L1.L2/a", "L1-2eL2-2fa.dbl.test", true},
      {5, "mail.example", "mail-2eexample.dbl.test", true},
      {6, "x_y", "x-5fy.dbl.test", true},
      {12, "a", "a.dbl.test", true},
      {13, "a", "a.dbl.test", true},
      {14, "a", "a.dbl.test", true},
      {16, "a", "a.dbl.test", true},
      {8, "as.it.is", "as.it.is", true},
      {3, "0123456789012345678901234567890123456789012345678901234567890123456789",
       "01234567890123456789012345678901234567890123456789.01234567890123456789.dbl.test", true},
  };
  for (const Case& c : cases) {
    ascommon::CArray<ascommon::sstring> answers;
    ascommon::CArray<SDnsServerResult> results;
    EXPECT_EQ(client_.queryByName(c.text, "dbl.test", &servers_, c.kind, &results, &answers), -516) << c.kind;
    EXPECT_EQ(lastQuestion(), c.question) << c.kind;
    EXPECT_EQ(texts(answers), c.answers ? std::vector<std::string>{"127.0.0.2"} : std::vector<std::string>{})
        << c.kind;
    // One result per server asked, and the list holds one server.
    EXPECT_EQ(results.getSize(), 1u);
  }
}

TEST_F(RblClient, KindsAndNamesRefused) {
  uint64_t average = 0;
  uint8_t timedOut = 0;
  // Kinds 2, 3 and 5 are for names and are refused here, just as 1, 4, 11 and 15 are refused by
  // queryByName below. Kind 8 works with both calls.
  for (int32_t kind : {0, 2, 3, 5, 17, -1})
    EXPECT_EQ(client_.queryByIp("1.2.3.4", "bl.test", &servers_, &average, kind, &timedOut, nullptr), -21) << kind;
  for (int32_t kind : {0, 1, 4, 11, 15, 17})
    EXPECT_EQ(client_.queryByName("a", "dbl.test", &servers_, kind, nullptr, nullptr), -21) << kind;
  // A URL with nothing before its query; a name the querist refuses.
  EXPECT_EQ(client_.queryByName("http://?q", "dbl.test", &servers_, 2, nullptr, nullptr), -12);
  // Split at 50 characters its labels would be short enough, but the whole name passes the 255
  // bytes that DNS allows.
  EXPECT_EQ(client_.queryByName(std::string(260, 'a').c_str(), "dbl.test", &servers_, 3, nullptr, nullptr), -12);
  EXPECT_EQ(client_.queryByName(nullptr, "dbl.test", &servers_, 3, nullptr, nullptr), -12);
  EXPECT_EQ(client_.queryByIp(nullptr, "bl.test", &servers_, &average, 1, &timedOut, nullptr), -12);
  EXPECT_EQ(client_.queryByIp("1.2.3.4", nullptr, &servers_, &average, 4, &timedOut, nullptr), -12);
  // The refusals above come before any packet is sent.
  EXPECT_EQ(server_.queries(), 0);
}

TEST(RblNames, Builders) {
  orvel_test::TestHost host;
  ascommon::sstring name;
  EXPECT_EQ(CRblClient::makeReversedIpName("1.2.3.4", "z.test", name), 0);
  EXPECT_STREQ(name.c_str(), "4.3.2.1.z.test");
  // Empty parts between dots are skipped, and the builder doesn't insist on four parts.
  EXPECT_EQ(CRblClient::makeReversedIpName(".1..2.3.", "z", name), 0);
  EXPECT_STREQ(name.c_str(), "3.2.1.z");
  EXPECT_EQ(CRblClient::makeZoneName("h", "z", name), 0);
  EXPECT_STREQ(name.c_str(), "h.z");
  EXPECT_EQ(CRblClient::makeUrlName("ftp://www.h.example/p/", "z", name), 0);
  EXPECT_STREQ(name.c_str(), "h-2eexample-2fp.z");
  EXPECT_EQ(CRblClient::makeEscapedName("a@b", "z", name), 0);
  EXPECT_STREQ(name.c_str(), "a-40b.z");
  // An escape cut at its buffer leaves too much to dot.
  EXPECT_EQ(CRblClient::makeEscapedName(std::string(1000, '.').c_str(), "z", name), -12);
  // Each dot becomes three characters, 1800 in all. That makes 36 labels of 50 with 35 dots
  // between them, and ".z" adds two. The builder itself doesn't hold the name to the DNS length
  // limit.
  EXPECT_EQ(CRblClient::makeEscapedName(std::string(600, '.').c_str(), "z", name), 0);
  EXPECT_EQ(name.length(), 1800u + 35u + 2u);
}

TEST(RblServers, SystemServersFirstThenTheGivenOnes) {
  orvel_test::TempDir dir("rblservers");
  CRblClient client(1000);
  ascommon::DnsServerList given;
  ascommon::DNS_SERVER_DATA server;
  server.address = "127.0.0.1";
  server.port = 5399;
  ASSERT_EQ(given.add(server), 0);

  // The path must be set before setDnsServers, which reads the file and puts its servers ahead of
  // the given ones. The file names no port, so 53 is used.
  client.setResolverConfig(dir.write("resolv.conf", "nameserver 192.0.2.53\n").c_str());
  EXPECT_EQ(client.setDnsServers(given), 0);
  ascommon::DnsServerList stored = client.querist().getServers();
  ASSERT_EQ(stored.getSize(), 2u);
  EXPECT_STREQ(stored[0].address.c_str(), "192.0.2.53");
  EXPECT_EQ(stored[0].port, 53u);
  EXPECT_EQ(stored[1].port, 5399u);

  // Without a readable configuration the querist gets no servers at all.
  client.setResolverConfig(dir.file("missing").c_str());
  EXPECT_EQ(client.setDnsServers(given), 0);
  // The call still returns 0, but the given server is dropped too, and so are the two stored by
  // the call before.
  EXPECT_TRUE(client.querist().getServers().isEmpty());
}

TEST(RblServers, TimeoutIsCappedByTheMaximum) {
  CRblClient client(2000);
  client.setTimeout(5000);
  EXPECT_EQ(client.querist().getTimeout(), 2000u);
  client.setTimeout(300);
  EXPECT_EQ(client.querist().getTimeout(), 300u);
}

TEST(RblReceived, RelevantHopsOnly) {
  orvel_test::TestHost host;
  nsEmlComponents::CHeaderReceived header;
  for (const char* ip : {"8.8.8.8", "192.168.1.1", "", "203.0.113.7", "127.0.0.2", "mail.example", "9.9.9.9"}) {
    nsEmlComponents::CHeaderReceived::ReceivedData hop;
    if (*ip) hop.FromDomain.strAddr = ip;
    ASSERT_EQ(header.m_arrReceived.add(hop), 0);
  }
  CIpDatabase skip;
  ASSERT_EQ(skip.Add("9.9.9.0/24"), 0);
  CRblClient client(1000);
  ascommon::CArray<ascommon::sstring> ips;
  client.collectRelevantIps(header, ips, &skip);
  EXPECT_EQ(texts(ips), (std::vector<std::string>{"8.8.8.8", "203.0.113.7", "127.0.0.2"}));
  ips.removeAll();
  client.collectRelevantIps(header, ips, nullptr);
  EXPECT_EQ(texts(ips), (std::vector<std::string>{"8.8.8.8", "203.0.113.7", "127.0.0.2", "9.9.9.9"}));
  bool traced = false;
  // Each dropped private address should leave a trace; one matching line is enough.
  for (const auto& line : host.traces()) traced |= line.text.find("IP 192.168.1.1 is not relevant") != std::string::npos;
  EXPECT_TRUE(traced);
}

}  // namespace
