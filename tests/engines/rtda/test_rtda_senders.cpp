// "header", the extracted-value sections, "email" and the "od" members.
#include <gtest/gtest.h>

#include "common/md5.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/rtda/rtdalib.h"
#include "engines/rtda/section_world.h"
#include "orvelrtda/rtda_filter.h"

namespace orvel_test {
namespace {

// Follows sender data from the item store, or from the headers and HTML of a broken message, into
// the request, where domains and addresses appear as MD5 digests. Expected digests are made here
// from the plain text, and address texts are normalised before hashing, so the tests spell out the
// normalised form. Some builders also write back to the store, as the parent domain lists show.
// Extracted values and HTML addresses share the "email" section, so the order in which those two
// builders run matters.
std::string md5(const std::string& text) {
  const ascommon::sstring hex = ascommon::md5Hex(text.data(), static_cast<uint32_t>(text.size()));
  return std::string(hex.c_str(), hex.length());
}

// Copies a stored list into a vector so that it can be compared directly. A list that is missing
// and one that is empty both come back as an empty vector.
std::vector<std::string> storedList(BBInt& box, uint32_t id) {
  std::vector<std::string> out;
  if (const BBStringList* list = CloudUtils::storedList(&box, id))
    for (uint64_t i = 0; i < list->getSize(); ++i) out.emplace_back((*list)[i].c_str());
  return out;
}

// Parents are listed from the shortest up, starting at two labels and stopping at three, and the
// domain itself is never among them. So b.a.mail.example.com gives example.com and
// mail.example.com but not a.mail.example.com.
TEST(ParentDomains, ByLabelCount) {
  using V = std::vector<std::string>;
  EXPECT_EQ(rtdalib::parentDomains("example.com"), V{});
  EXPECT_EQ(rtdalib::parentDomains("com"), V{});
  EXPECT_EQ(rtdalib::parentDomains("mail.example.com"), V{"example.com"});
  // The extra parentheses are needed because the macro would take the comma inside the braces as
  // an argument separator.
  EXPECT_EQ(rtdalib::parentDomains("a.mail.example.com"), (V{"example.com", "mail.example.com"}));
  EXPECT_EQ(rtdalib::parentDomains("b.a.mail.example.com"), (V{"example.com", "mail.example.com"}));
}

TEST(SenderDomains, DigestsAndStoredParents) {
  struct Case {
    const char* domain;
    // The count is written out by hand because the expected lists below come from parentDomains
    // itself. Without it, a function that returned too few parents would agree with itself.
    size_t parents;
  } cases[] = {{"example.com", 0}, {"mail.example.com", 1}, {"a.mail.example.com", 2}, {"b.a.mail.example.com", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    StoreItem it;
    putText(it.own, nsBBItem::EmlFromDomain, c.domain);
    putText(it.own, nsBBItem::EmlReplyToDomain, c.domain);
    Json::Value request;
    rtdalib::addFromDomain(&it.item, request);
    rtdalib::addReplyToDomain(&it.item, request);
    const Json::Value& od = request["od"];
    EXPECT_EQ(od["fromDomain"].asString(), md5(c.domain));
    EXPECT_EQ(od["replyToDomain"].asString(), md5(c.domain));
    const std::vector<std::string> parents = rtdalib::parentDomains(c.domain);
    ASSERT_EQ(parents.size(), c.parents);
    EXPECT_EQ(storedList(it.own, nsBBItem::EmlFromParentDomains), parents);
    EXPECT_EQ(storedList(it.own, nsBBItem::EmlReplyToParentDomains), parents);
    // Without parents the member is absent, not an empty array.
    EXPECT_EQ(od.isMember("fromDomainExtra"), c.parents > 0);
    for (Json::ArrayIndex i = 0; i < c.parents; ++i) {
      // Digests keep the order of the stored parents. For a.mail.example.com, index 0 is the
      // digest of example.com and index 1 that of mail.example.com.
      EXPECT_EQ(od["fromDomainExtra"][i].asString(), md5(parents[i]));
      EXPECT_EQ(od["replyToDomainExtra"][i].asString(), md5(parents[i]));
    }
    // The domain itself never travels in clear.
    EXPECT_EQ(compact(request).find(c.domain), std::string::npos);
  }
  // Without a domain, an older parent list stays.
  StoreItem it;
  // Only the parent list is stored here, no domain. The builder then returns without clearing the
  // list and without creating an empty "od".
  putList(it.own, nsBBItem::EmlFromParentDomains, {"old.example"});
  Json::Value request;
  rtdalib::addFromDomain(&it.item, request);
  rtdalib::addToDomain(&it.item, request);
  EXPECT_FALSE(request.isMember("od"));
  EXPECT_EQ(storedList(it.own, nsBBItem::EmlFromParentDomains), std::vector<std::string>{"old.example"});
}

// Properties that are not stored are still sent, with 127 as their value, and "sameFromTo" falls
// back to 0. "sameFromToDomains" has no such default and is left out until it is stored.
TEST(MessageData, PropertiesFlagsAndSenderTexts) {
  StoreItem bare;
  Json::Value request;
  nsEmlModules::CRTDAFilter::addMessageData(&bare.item, request);
  EXPECT_EQ(compact(request["od"]),
            "{\"attach\":127,\"charset\":127,\"listHeaders\":127,\"parts\":127,\"quotePrintable\":127,\"sameFromTo\":0}\n");

  StoreItem it;
  putByte(it.own, nsBBItem::EmlSameFromTo, 1);
  putByte(it.own, nsBBItem::EmlSameFromToDomain, 1);
  // This value and the fuzzy subject go into the request exactly as stored, while the receiver's
  // domain is stored in clear and hashed on the way.
  putText(it.own, nsBBItem::EmlFromHash, "0123456789abcdef0123456789abcdef");
  putText(it.own, nsBBItem::EmlToDomain, "receiver.example");
  putText(it.own, nsBBItem::EmlSubjectFuzzy, "qwerty");
  Json::Value full;
  nsEmlModules::CRTDAFilter::addMessageData(&it.item, full);
  const Json::Value& od = full["od"];
  EXPECT_EQ(od["sameFromTo"].asInt(), 1);
  EXPECT_EQ(od["sameFromToDomains"].asInt(), 1);
  EXPECT_EQ(od["from"].asString(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(od["toDomain"].asString(), md5("receiver.example"));
  EXPECT_EQ(od["fuzzySubj"].asString(), "qwerty");
  // A sender hash does not stand in for a sender domain: without a stored domain there is no
  // "fromDomain".
  EXPECT_FALSE(od.isMember("fromDomain"));
}

// Object entries are represented by their "md5", and one without it is dropped, like the second
// coin and the second phone number. A kind left with no entries, such as "qq", gets no section.
// Plain strings are kept as they are, except addresses, which are hashed.
TEST(ExtractedValues, EachKindAsTheServiceTakesIt) {
  StoreItem it;
  putText(it.own, nsBBItem::EmlExtractedValues,
          R"({"btc":[{"md5":"c1","raw":"1Coin","type":"p2pkh","val":"1Coin"},{"raw":"x"}],)"
          R"("emails":["Ann.Lee+x@GMAIL.com","bob@example.net"],)"
          R"("phone":[{"md5":"p1","raw":"+1 555 0100","val":"15550100"},{"raw":"+1 555"}],)"
          R"("qq":[{"raw":"qq 123","val":"123"}],)"
          R"("tag":["kept"]})");
  Json::Value request;
  EXPECT_EQ(rtdalib::addExtractedValues(&it.item, request), 0);
  EXPECT_EQ(compact(request["btc"]), "{\"type\":[\"p2pkh\"],\"v\":2,\"val\":[\"c1\"]}\n");
  EXPECT_EQ(compact(request["emails"]),
            "{\"v\":1,\"val\":[\"" + md5("annlee@gmail.com") + "\",\"" + md5("bob@example.net") + "\"]}\n");
  EXPECT_EQ(compact(request["phone"]), "{\"v\":2,\"val\":[\"p1\"]}\n");
  EXPECT_FALSE(request.isMember("qq"));
  EXPECT_EQ(compact(request["tag"]), "{\"v\":1,\"val\":[\"kept\"]}\n");
  const std::string text = compact(request);
  // Searches the text of the whole request, so a raw value that slipped into any other section
  // would be found too.
  for (const char* clear : {"1Coin", "555", "123", "bob@", "Ann"}) EXPECT_EQ(text.find(clear), std::string::npos) << clear;

  StoreItem unreadable;
  putText(unreadable.own, nsBBItem::EmlExtractedValues, "{\"phone\":[");
  Json::Value none;
  rtdalib::addExtractedValues(&unreadable.item, none);
  EXPECT_FALSE(none.isMember("phone"));
}

class Addresses : public SectionWorld {};

// Display names are ignored, and every address of the From header is hashed in header order after
// the same normalisation as the extracted ones: "+news" and the dot disappear.
TEST_F(Addresses, FromAndReplyToDigests) {
  CEmlItem* it = brokenItem(message({"From: Ann <Ann.Lee+news@gmail.com>, bob@example.net", "Reply-To: r@example.org",
                                     "Subject: s"},
                                    "body\r\n"));
  Json::Value request;
  EXPECT_EQ(rtdalib::addHeaderAddresses(it, request), 0);
  EXPECT_EQ(compact(request["header"]), "{\"from\":[\"" + md5("annlee@gmail.com") + "\",\"" + md5("bob@example.net") +
                                            "\"],\"replyto\":[\"" + md5("r@example.org") + "\"],\"v\":2}\n");
  StoreItem bare;
  Json::Value nothing;
  // An item without headers to read is no error here, and the request stays null instead of
  // getting an empty "header".
  EXPECT_EQ(rtdalib::addHeaderAddresses(&bare.item, nothing), 0);
  EXPECT_TRUE(nothing.isNull());
}

// Two HTML parts naming the same address, and three more.
const std::string kHtmlAddresses = message(
    {"From: a@sender.example", "Subject: s", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\""},
    "--b\r\nContent-Type: text/html\r\n\r\n<p><a href=\"mailto:one@site.example\">one</a> "
    "<a href=\"mailto:two@site.example\">two</a></p>\r\n"
    "--b\r\nContent-Type: text/html\r\n\r\n<p><a href=\"mailto:one@site.example\">one</a> "
    "<a href=\"mailto:three@site.example\">three</a></p>\r\n--b--\r\n");

TEST_F(Addresses, HtmlAddressesOnceAndUnderTheCap) {
  CEmlItem* it = brokenItem(kHtmlAddresses);
  Json::Value request;
  EXPECT_EQ(rtdalib::addHtmlEmails(it, request), 0);
  // The address named in both parts appears once, at its first position, and the order follows the
  // parts. The message's own From address is not included.
  EXPECT_EQ(compact(request["email"]), "{\"v\":2,\"val\":[\"" + md5("one@site.example") + "\",\"" +
                                           md5("two@site.example") + "\",\"" + md5("three@site.example") + "\"]}\n");

  // 15 extracted addresses fill the list past the cap: the HTML ones stay out.
  CEmlItem* capped = brokenItem(kHtmlAddresses);
  // The "email" kind goes into the same section the HTML addresses use, unlike "emails" in the
  // test above.
  Json::Value extracted;
  extracted["email"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 15; ++i) extracted["email"].append("x" + std::to_string(i) + "@example.net");
  putText(*capped->itemBox, nsBBItem::EmlExtractedValues, compact(extracted));
  Json::Value full;
  // The extracted values have to be added first, since the HTML builder looks at how full the list
  // already is.
  rtdalib::addExtractedValues(capped, full);
  rtdalib::addHtmlEmails(capped, full);
  EXPECT_EQ(full["email"]["v"].asInt(), 2);
  ASSERT_EQ(full["email"]["val"].size(), 15u);
  // Index 14 is the last of the 15 entries, so the extracted addresses all survived and none was
  // replaced by an HTML one.
  EXPECT_EQ(full["email"]["val"][14].asString(), md5("x14@example.net"));

  StoreItem bare;
  // With no message to read HTML from, this builder reports -3, where addHeaderAddresses returns 0
  // for the same kind of item.
  EXPECT_EQ(rtdalib::addHtmlEmails(&bare.item, request), -3);
}

}  // namespace
}  // namespace orvel_test
