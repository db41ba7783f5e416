// Request packets, ids and the check of replies.
#include "engines/network/dns_querist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engines/network/udp_querist.h"
#include "support/test_host.h"
#include "support/udp_responder.h"

namespace {

using orvel_test::Bytes;
using orvel_test::DnsReplyShape;
using orvel_test::dnsReply;

// Checks the packets that a querist builds and how it judges replies, with no network traffic. For
// the reply tests the querist builds a request, dnsReply makes a reply from that request's bytes,
// the test may bend it further, and checkReply compares it with the request. The reply travels in
// the same struct as the request, with only packet and length filled in. -12 means unreadable or
// refused, -506 readable but not matching the request; the remaining codes come from what the
// reply says.
class DnsQuerist : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    // Made only after the host is set up and destroyed before it is torn down, so the querist does
    // not outlive the host.
    querist_.emplace();
  }
  void TearDown() override {
    querist_.reset();
    TestHostFixture::TearDown();
  }
  Bytes requestBytes(const SDnsQuery& request) { return Bytes(request.packet, request.packet + request.length); }

  std::optional<UDPQuerist> querist_;
};

TEST_F(DnsQuerist, RequestPacketBytes) {
  SDnsQuery request;
  ASSERT_EQ(querist_->buildRequest("a.bc", request), 0);
  // 18 is the 12-byte header, 4 bytes of type and class, and 2 for the name: dots turn into length
  // bytes, so "a.bc" grows only by the first length byte and the closing zero, to 6 bytes.
  ASSERT_EQ(request.length, 4u + 18u);
  // The id goes high byte first. 0x0100 asks for recursion, the next pair counts one question, and
  // the two closing pairs are type A and class IN.
  const uint8_t expected[] = {uint8_t(request.id >> 8), uint8_t(request.id), 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,
                              0, 0, 1, 'a', 2, 'b', 'c', 0, 0x00, 0x01, 0x00, 0x01};
  EXPECT_EQ(requestBytes(request), Bytes(std::begin(expected), std::end(expected)));
  EXPECT_EQ(request.notResponse, 1);
  EXPECT_STREQ(request.name.c_str(), "a.bc");

  // Empty pieces are skipped: a..b is the two labels a and b.
  ASSERT_EQ(querist_->buildRequest("a..b", request), 0);
  const uint8_t twoLabels[] = {1, 'a', 1, 'b', 0, 0, 1, 0, 1};
  EXPECT_EQ(Bytes(request.packet + 12, request.packet + request.length),
            Bytes(std::begin(twoLabels), std::end(twoLabels)));
}

TEST_F(DnsQuerist, NameLimits) {
  // This check stops at 250 characters, while buildRequest below encodes up to 255; both refuse a
  // longer name with -12.
  EXPECT_EQ(ADNSQuerist::checkNameLength(std::string(250, 'a').c_str()), 0);
  EXPECT_EQ(ADNSQuerist::checkNameLength(std::string(251, 'a').c_str()), -12);
  EXPECT_EQ(ADNSQuerist::checkNameLength(nullptr), -12);

  auto labels = [](size_t count, size_t length) {
    std::string name;
    for (size_t i = 0; i < count; ++i) name += (i ? "." : "") + std::string(length, 'x');
    return name;
  };
  SDnsQuery request;
  // 255 characters in labels of 63 encode; 256 do not; nor does a label of 64.
  std::string name255 = labels(4, 63);
  // Four labels of 63 and three dots: 252 + 3 = 255.
  ASSERT_EQ(name255.size(), 255u);
  EXPECT_EQ(querist_->buildRequest(name255.c_str(), request), 0);
  EXPECT_EQ(request.length, 255u + 18u);
  EXPECT_EQ(querist_->buildRequest((name255 + "x").c_str(), request), -12);
  // A length byte has six bits for the length, the top two marking a compression pointer, so 63 is
  // the longest label.
  EXPECT_EQ(querist_->buildRequest(std::string(64, 'x').c_str(), request), -12);
  EXPECT_EQ(querist_->buildRequest(nullptr, request), -12);
}

TEST(DnsQueristCompare, DifferenceOfTwoUnsignedValues) {
  const struct {
    uint32_t a, b;
    int64_t difference;
  } cases[] = {
      {0, 0, 0},
      {7, 3, 4},
      {3, 7, -4},
      {0xFFFFFFFFu, 0, 0xFFFFFFFFLL},   // would wrap to -1 in 32 bits
      {0, 0xFFFFFFFFu, -0xFFFFFFFFLL},  // would wrap to 1
      {0x80000000u, 0, 0x80000000LL},   // would wrap to INT32_MIN
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ADNSQuerist::compareU32(c.a, c.b), c.difference) << c.a << " " << c.b;
}

TEST_F(DnsQuerist, IdsAreNotSequential) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(querist_->nextId());
  int consecutive = 0;
  // The cast makes 65535 followed by 0 count as a step of one, as it would in a 16-bit counter.
  for (size_t i = 1; i < ids.size(); ++i) consecutive += ids[i] == static_cast<uint16_t>(ids[i - 1] + 1);
  EXPECT_LT(consecutive, 4);
  EXPECT_GT(std::set<uint16_t>(ids.begin(), ids.end()).size(), 48u);
}

TEST_F(DnsQuerist, CheckReply) {
  const uint32_t listed = 0x7F000002;
  struct Case {
    const char* what;
    DnsReplyShape shape;
    int cut;  // bytes taken off the end (-1: cut to 11 bytes)
    int32_t code;
    // Filled even for the special codes: the address that chose the code is still reported.
    // Replies refused with -12 or -506 leave the list empty.
    std::vector<std::string> answers;
  } cases[] = {
      {"listed", {.addresses = {listed}}, 0, -516, {"127.0.0.2"}},
      {"not listed", {.rcode = 3}, 0, -500, {}},
      {"special 1.14.20.9", {.addresses = {0x010E1409}}, 0, -502, {"1.14.20.9"}},
      {"special 6.21.26.25", {.addresses = {0x06151A19}}, 0, -511, {"6.21.26.25"}},
      {"short", {.addresses = {listed}}, -1, -12, {}},
      {"response bit clear", {.response = false, .addresses = {listed}}, 0, -12, {}},
      {"wrong id", {.idDelta = 1, .addresses = {listed}}, 0, -506, {}},
      {"wrong id, not listed", {.idDelta = 7, .rcode = 3}, 0, -506, {}},
      {"other question", {.addresses = {listed}, .questionName = "other.bl.test"}, 0, -506, {}},
      {"truncated in the answer", {.addresses = {listed}}, 2, -12, {}},
      {"CNAME before the A record", {.addresses = {listed}, .cnameFirst = true}, 0, -516, {"127.0.0.2"}},
      {"uncompressed owner", {.addresses = {listed}, .uncompressedOwner = true}, 0, -516, {"127.0.0.2"}},
      {"CNAME and uncompressed owners",
       {.addresses = {0x06151A19}, .cnameFirst = true, .uncompressedOwner = true}, 0, -511, {"6.21.26.25"}},
      {"no address with code 0", {}, 0, -12, {}},
      {"only the first address counts", {.addresses = {listed, 0x7F000003}}, 0, -516, {"127.0.0.2"}},
      {"question in other case", {.addresses = {listed}, .questionName = "4.3.2.1.BL.Test"}, 0, -516,
       {"127.0.0.2"}},
  };
  for (const Case& c : cases) {
    SDnsQuery request;
    ASSERT_EQ(querist_->buildRequest("4.3.2.1.bl.test", request), 0);
    Bytes bytes = dnsReply(requestBytes(request), c.shape);
    if (c.cut == -1) bytes.resize(11);
    else bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
    SDnsQuery reply;
    std::memcpy(reply.packet, bytes.data(), bytes.size());
    reply.length = bytes.size();
    ascommon::CArray<ascommon::sstring> answers;
    EXPECT_EQ(ADNSQuerist::checkReply(reply, request, &answers), c.code) << c.what;
    std::vector<std::string> got;
    for (const auto& a : answers) got.push_back(a.c_str());
    EXPECT_EQ(got, c.answers) << c.what;
  }
}

TEST_F(DnsQuerist, ReplyWithoutQuestionIsNotMatched) {
  SDnsQuery request;
  ASSERT_EQ(querist_->buildRequest("x.bl.test", request), 0);
  Bytes bytes = dnsReply(requestBytes(request), {.rcode = 5});
  // Bytes 4 and 5 hold the question count. With the question gone only the id ties the reply to
  // the request, and that is not enough for a match.
  bytes[5] = 0;  // question count 0
  bytes.resize(12);
  SDnsQuery reply;
  std::memcpy(reply.packet, bytes.data(), bytes.size());
  reply.length = bytes.size();
  EXPECT_EQ(ADNSQuerist::checkReply(reply, request, nullptr), -506);
}

TEST_F(DnsQuerist, EveryReadStaysInsideTheReply) {
  // Every cut of a well-formed reply and a few hostile forms are refused
  // without reading past their end (the sanitizers watch).
  SDnsQuery request;
  ASSERT_EQ(querist_->buildRequest("a.bl.test", request), 0);
  Bytes full = dnsReply(requestBytes(request), {.addresses = {0x7F000002}, .cnameFirst = true});
  for (size_t n = 0; n < full.size(); ++n) {
    SDnsQuery reply;
    std::memcpy(reply.packet, full.data(), n);
    reply.length = n;
    EXPECT_EQ(ADNSQuerist::checkReply(reply, request, nullptr), -12) << n;
  }
  // A record whose data length runs past the end, and a label past the end.
  Bytes bad = dnsReply(requestBytes(request), {.addresses = {0x7F000002}});
  // The reply ends in two bytes of data length and four of address, so this is the low byte of the
  // length: 4 becomes 255.
  bad[bad.size() - 5] = 0xFF;
  SDnsQuery reply;
  std::memcpy(reply.packet, bad.data(), bad.size());
  reply.length = bad.size();
  EXPECT_EQ(ADNSQuerist::checkReply(reply, request, nullptr), -12);
  reply.length = SDnsQuery::kMaxPacket + 100;  // a length above the buffer is cut to it
  // 0x3F is 63, the longest label, so the name in the question runs from label to label and meets
  // no closing zero. The response bit and the count of one question set below are there so that
  // the check can get as far as that name.
  std::memset(reply.packet, 0x3F, sizeof reply.packet);
  reply.packet[2] = 0x80;
  reply.packet[4] = 0;
  reply.packet[5] = 1;
  EXPECT_EQ(ADNSQuerist::checkReply(reply, request, nullptr), -12);
}

TEST_F(DnsQuerist, ServerListCopies) {
  ascommon::DnsServerList servers;
  ascommon::DNS_SERVER_DATA server;
  server.address = "127.0.0.1";
  server.port = 5300;
  ASSERT_EQ(servers.add(server), 0);
  EXPECT_EQ(querist_->setServers(servers), 0);
  // Emptying the caller's list shows that the querist keeps a copy.
  servers.removeAll();
  ascommon::DnsServerList stored = querist_->getServers();
  ASSERT_EQ(stored.getSize(), 1u);
  EXPECT_STREQ(stored[0].address.c_str(), "127.0.0.1");
  EXPECT_EQ(stored[0].port, 5300u);
  querist_->setTimeout(150);
  EXPECT_EQ(querist_->getTimeout(), 150u);
}

}  // namespace
