// Sender, recipient and Received properties of broken messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/md5.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"
#include "cloud_world.h"

using namespace orvel_test;
using Texts = std::vector<std::string>;

namespace {

// Breaks short hand-written messages and checks the sender, recipient and Received properties that
// come out. Most tests go through headers(), which puts the given lines before a fixed body and
// breaks the result with the settings SetUp() applied, among them the name of the extra Received
// header. Two tests go lower: one calls setReceivedProperties() on a hand-built store, the other
// calls isAddressInBody() on the header map and parts that a level 3 break left in the item.
// Absence counts as a result throughout and is checked as strictly as a value.
class SenderProperties : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    setting("/eml/filter/rbl/ExtraReceivedHeader", "X-Gateway-Received");
    // A fatal failure here keeps the test body from running, so no test breaks messages on a
    // breaker that was not set up.
    ASSERT_EQ(applyBreaker(), 0);
  }
  Props headers(const std::vector<std::string>& lines) { return broken(message(lines, "body\r\n")); }
};

std::string md5(const std::string& s) { return textOf(ascommon::md5Hex(s.data(), static_cast<uint32_t>(s.size()))); }

// An empty optional in the table means that the property must be absent. Comparing optionals
// checks value and absence in one step, so a flag of 0 and a flag never written stay apart.
TEST_F(SenderProperties, FromToAndReplyTo) {
  const struct {
    std::vector<std::string> lines;
    std::optional<int> sameAddress, sameDomain;
    std::optional<std::string> fromDomain, toDomain;
  } cases[] = {
      {{"From: Ann <ann@example.com>", "To: bob@example.com"}, 0, 1, "example.com", "example.com"},
      // 21210 looks at the first To address only; 21217 at all of them.
      {{"From: ann@example.com", "To: bob@other.example, ann@example.com"}, 1, 0, "example.com", "other.example"},
      {{"From: ann@a.example", "To: ann@b.example"}, 0, 0, "a.example", "b.example"},
      // A domain's tail is not the domain: "xexample.com" vs "example.com".
      {{"From: ann@xexample.com", "To: bob@example.com"}, 0, 0, "xexample.com", "example.com"},
      {{"From: Ann <ann@Example.COM>", "To: bob@EXAMPLE.com"}, 0, 1, "example.com", "example.com"},
      // No To header: neither is written.
      {{"From: ann@example.com"}, std::nullopt, std::nullopt, "example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    const Props p = headers(c.lines);
    EXPECT_EQ(p.byte(nsBBItem::EmlSameFromTo), c.sameAddress) << c.lines[0];
    EXPECT_EQ(p.byte(nsBBItem::EmlSameFromToDomain), c.sameDomain) << c.lines[0];
    EXPECT_EQ(p.text(nsBBItem::EmlFromDomain), c.fromDomain) << c.lines[0];
    EXPECT_EQ(p.text(nsBBItem::EmlToDomain), c.toDomain) << c.lines[0];
  }
  // The display name is dropped and the domain is put in lower case, as for From and To.
  const Props reply = headers({"From: ann@example.com", "Reply-To: Desk <desk@Reply.Example>"});
  EXPECT_EQ(reply.text(nsBBItem::EmlReplyToDomain), "reply.example");
}

TEST_F(SenderProperties, FromHashJoinsEveryAddress) {
  // The hash input is the bare addresses in header order with nothing between them: the name Bob,
  // the angle brackets and the comma are all left out. A separator added to the writer would
  // change the hash of each From with several addresses.
  const Props two = headers({"From: ann@example.com, Bob <bob@example.org>", "To: x@example.net"});
  EXPECT_EQ(two.text(nsBBItem::EmlFromHash), md5("ann@example.combob@example.org"));
  const Props one = headers({"From: ann@example.com"});
  EXPECT_EQ(one.text(nsBBItem::EmlFromHash), md5("ann@example.com"));
}

// Here From exists but holds no address, so both flags are written as 0. That differs from a
// missing To header, where neither flag is written. The recipient's domain does not depend on the
// sender and still comes out.
TEST_F(SenderProperties, AFromWithoutAddressesWritesZeros) {
  const Props p = headers({"From: nobody at all", "To: bob@example.com"});
  EXPECT_EQ(p.byte(nsBBItem::EmlSameFromTo), 0);
  EXPECT_EQ(p.byte(nsBBItem::EmlSameFromToDomain), 0);
  EXPECT_FALSE(p.has(nsBBItem::EmlFromHash));
  EXPECT_FALSE(p.has(nsBBItem::EmlFromDomain));
  EXPECT_EQ(p.text(nsBBItem::EmlToDomain), "example.com");
}

TEST_F(SenderProperties, ReceivedHopsAndTheExtraHeader) {
  // The blanks and the tab before the extra value are stripped. The list starts with that value,
  // then takes the address of each Received header in order; the hop "from local" has none and
  // adds no entry, so three Received headers give two addresses and the list has three items.
  const Props p = headers({"X-Gateway-Received:   \t gw.example [192.0.2.1]",
                           "Received: from a.example (a.example [198.51.100.7]) by b.example; Mon, 1 Jan 2024",
                           "Received: from local by c.example; Mon, 1 Jan 2024",
                           "Received: from d.example (d.example [203.0.113.5]) by e.example; Mon, 1 Jan 2024",
                           "From: ann@example.com"});
  EXPECT_EQ(p.text(nsBBItem::EmlExtraReceived), "gw.example [192.0.2.1]");
  EXPECT_EQ(p.list(nsBBItem::EmlReceivedAddresses),
            (Texts{"gw.example [192.0.2.1]", "198.51.100.7", "203.0.113.5"}));

  // Without a Received header only the extra value is written.
  const Props extraOnly = headers({"X-Gateway-Received: gw.example", "From: ann@example.com"});
  EXPECT_EQ(extraOnly.text(nsBBItem::EmlExtraReceived), "gw.example");
  EXPECT_FALSE(extraOnly.has(nsBBItem::EmlReceivedAddresses));

  // Blanks only: nothing, and a trace that says so without content.
  const Props blank = headers({"X-Gateway-Received:  \t ", "Received: from x by y; Mon, 1 Jan 2024"});
  EXPECT_FALSE(blank.has(nsBBItem::EmlExtraReceived));
  // The Received header makes the list appear, but its hop has no address, so the list is present
  // and empty. That is not the same as the absent list above.
  EXPECT_EQ(blank.list(nsBBItem::EmlReceivedAddresses), Texts{});
}

TEST_F(SenderProperties, TheExtraReceivedValueIsTracedAtTheDebugLevelOnly) {
  // Drops what SetUp() traced, so the lines searched below come from this one break.
  host().clearTraces();
  headers({"X-Gateway-Received: secret-gateway.example", "From: ann@example.com"});
  bool traced = false;
  for (const TraceLine& line : host().traces())
    if (line.text.find("secret-gateway.example") != std::string::npos) {
      traced = true;
      EXPECT_EQ(line.level, AS_TRACE_INFO) << line.text;
    }
  // The level is checked inside the loop, which would pass untouched if no line held the value;
  // this makes sure at least one did.
  EXPECT_TRUE(traced);
}

TEST_F(SenderProperties, OtherHeadersThatCarryAnIp) {
  // The address is stored without its square brackets and the header name in upper case. A header
  // without an address, such as X-Mailer below, gives no property.
  const Props p = headers({"From: ann@example.com", "X-Originating-IP: [198.51.100.23]"});
  EXPECT_EQ(p.text(nsBBItem::EmlOtherIpHeaders),
            "[\n   {\n      \"ip\" : \"198.51.100.23\",\n      \"name\" : \"X-ORIGINATING-IP\"\n   }\n]\n");
  EXPECT_FALSE(headers({"From: ann@example.com", "X-Mailer: x"}).has(nsBBItem::EmlOtherIpHeaders));
}

// Hand-built header array: an address of five bytes is left out.
class ReceivedWriter : public TestHostFixture {};

TEST_F(ReceivedWriter, ShortAddressesAndAMissingArray) {
  nsEmlComponents::HeaderMap map;
  orvelhost::CPropertyStore store;
  // With no header array in the store the writer returns -501 and leaves the store empty.
  EXPECT_EQ(CloudUtils::setReceivedProperties(&map, &store, nullptr), -501);
  EXPECT_EQ(store.Count(), 0u);

  nsEmlComponents::CHeaderOther shortIp, longIp;
  shortIp.m_strNameUpper = "X-A";
  // The limit is one of length: "1.2.3" has five characters and is dropped, "10.2.3" has six and
  // is kept, though neither is a full IPv4 address.
  shortIp.m_strIP = "1.2.3";
  longIp.m_strNameUpper = "X-B";
  longIp.m_strIP = "10.2.3";
  ascommon::CArray<nsEmlComponents::CHeader*, 64> array;
  array.add(&shortIp);
  // The store keeps a bare void pointer, and readers cast it back to CBlackBoxObject. The array
  // must therefore be cast to that base first, or the address could be read as the wrong type.
  EXPECT_EQ(store.Set(nsBBItem::EmlHeadersArray, BB_TYPE_OBJECT, 0,
                      static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(&array))),
            0);
  EXPECT_EQ(CloudUtils::setReceivedProperties(&map, &store, nullptr), 0);
  EXPECT_FALSE(store.Has(nsBBItem::EmlOtherIpHeaders));
  array.add(&longIp);
  EXPECT_EQ(CloudUtils::setReceivedProperties(&map, &store, nullptr), 0);
  EXPECT_EQ(Props{&store}.text(nsBBItem::EmlOtherIpHeaders),
            "[\n   {\n      \"ip\" : \"10.2.3\",\n      \"name\" : \"X-B\"\n   }\n]\n");
  // The array is declared after the store and so is destroyed before it. Taking the entry out
  // keeps the store from holding a pointer to a dead object.
  store.Remove(nsBBItem::EmlHeadersArray);
}

}  // namespace

namespace {

// Needs the word tables of the signature step (level 3).
TEST_F(SenderProperties, AddressInBody) {
  const struct {
    std::string body;
    bool found;
  } cases[] = {{"write to Ann@Example.com today\r\n", true}, {"write to ann at example dot com\r\n", false}};
  for (const auto& c : cases) {
    CEmlItem* it = item(message({"From: Ann <ann@example.com>", "Subject: s"}, c.body));
    ASSERT_EQ(breaker_->Break(0, 3, it), 0);
    auto* headers = dynamic_cast<nsEmlComponents::HeaderMap*>(
        static_cast<ascommon::CBlackBoxObject*>(it->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr)));
    auto* parts = dynamic_cast<nsBreakerStructs::CPartsContainer*>(
        static_cast<ascommon::CBlackBoxObject*>(it->itemBox->Get(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0, nullptr)));
    ASSERT_TRUE(headers && parts);
    EXPECT_EQ(CloudUtils::isAddressInBody(*headers->lookup(ascommon::sstring("FROM")), parts), c.found) << c.body;
  }
  // Without a From header and parts the answer is false, not a failure.
  EXPECT_FALSE(CloudUtils::isAddressInBody(nullptr, nullptr));
}

}  // namespace
