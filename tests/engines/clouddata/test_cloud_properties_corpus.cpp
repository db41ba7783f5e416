// Every fixture message broken at level 1 gets its cloud-query properties,
// and they agree with each other.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/json_compat.h"
#include "engines/htmlparser/header.h"
#include "cloud_world.h"

using namespace orvel_test;

namespace {

// Breaks each message of the fixture corpus at level 1 and reads the results back from the item's
// property box through Props. The checks are relations between properties, not fixed values, so
// one set of assertions serves messages of every kind. They go from presence, to lists against
// counters, to JSON texts that must parse, to the sender ids that depend on the From header. A
// message without an EmlParts object is left after its break has succeeded.
class CloudPropertiesCorpus : public CloudWorld {};

TEST_F(CloudPropertiesCorpus, EveryFixtureMessageGetsItsProperties) {
  setting("/eml/filter/rbl/ExtraReceivedHeader", "X-Received");
  ASSERT_EQ(applyBreaker(), 0);
  const auto messages = testMessages();
  // Without this floor an empty or half-copied corpus would pass, as the loop below would have
  // little or nothing to check.
  ASSERT_GE(messages.size(), expectedMessageCount());
  for (const auto& path : messages) {
    SCOPED_TRACE(path.native());
    CEmlItem* it = item(readFile(path));
    ASSERT_EQ(breaker_->Break(0, 1, it), 0) << lastErrorMessage();
    const Props p{it->itemBox};
    if (!it->itemBox->Has(nsBBItem::EmlParts)) continue;  // nothing to break into parts
    for (uint32_t id : {nsBBItem::EmlUrls, nsBBItem::EmlUrlDomains, nsBBItem::EmlBareIps, nsBBItem::EmlImageUrls,
                        nsBBItem::EmlImageUrlDomains})
      EXPECT_TRUE(p.list(id).has_value()) << id;
    // Steps through the ids by number, so an id added between these two must also be an integer
    // property that is written for each message with parts.
    for (uint32_t id = nsBBItem::EmlUrlOccurrences; id <= nsBBItem::EmlImageUrlHttpCount; ++id)
      EXPECT_TRUE(p.integer(id).has_value()) << id;
    for (uint32_t id : {nsBBItem::EmlPropCharsetGroup, nsBBItem::EmlPropHasAttachment, nsBBItem::EmlPropLeafParts,
                        nsBBItem::EmlPropUrlCount, nsBBItem::EmlPropQuotedPrintable, nsBBItem::EmlPropListHeaders,
                        nsBBItem::EmlPropPartsClass})
      EXPECT_TRUE(p.integer(id).has_value()) << id;
    // The lists and their counters agree.
    const auto urls = *p.list(nsBBItem::EmlUrls);
    // An upper bound, not an equality: the list may hold fewer URLs than were counted as distinct.
    EXPECT_LE(urls.size(), static_cast<size_t>(*p.integer(nsBBItem::EmlUrlDistinct)));
    EXPECT_LE(*p.integer(nsBBItem::EmlUrlDistinct), *p.integer(nsBBItem::EmlUrlOccurrences));
    EXPECT_EQ(p.list(nsBBItem::EmlUrlDomains)->size(), static_cast<size_t>(*p.integer(nsBBItem::EmlHostDistinct)));
    EXPECT_EQ(p.list(nsBBItem::EmlImageUrls)->size(),
              static_cast<size_t>(*p.integer(nsBBItem::EmlImageUrlHttpCount)));
    // The count stops at 255: 12 listed URLs give 12, 300 give 255.
    EXPECT_EQ(*p.integer(nsBBItem::EmlPropUrlCount), std::min<int32_t>(255, static_cast<int32_t>(urls.size())));
    // A set drops repeats, so equal sizes mean that no URL is listed twice.
    EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), urls.size());
    const int32_t group = *p.integer(nsBBItem::EmlPropCharsetGroup);
    EXPECT_TRUE(group >= 1 && group <= 3) << group;
    // The JSON texts parse.
    for (uint32_t id : {nsBBItem::EmlImagesJson, nsBBItem::EmlHeaderCounters, nsBBItem::EmlAddressPatterns}) {
      const std::optional<std::string> json = p.text(id);
      ASSERT_TRUE(json.has_value()) << id;
      Json::Value root;
      EXPECT_TRUE(jsoncompat::parse(*json, root, false)) << id << ": " << *json;
    }
    // These may be absent, depending on the message, so a missing one is passed over and a present
    // one must parse.
    for (uint32_t id : {nsBBItem::EmlHtmlTextColors, nsBBItem::EmlHtmlBackgroundColors, nsBBItem::EmlHtmlFontSizes,
                        nsBBItem::EmlOtherIpHeaders, nsBBItem::EmlCharStatistics})
      if (const std::optional<std::string> json = p.text(id)) {
        Json::Value root;
        EXPECT_TRUE(jsoncompat::parse(*json, root, false)) << id << ": " << *json;
      }
    // A From address with a domain gives the sender ids.
    auto* headers = dynamic_cast<nsEmlComponents::HeaderMap*>(static_cast<ascommon::CBlackBoxObject*>(
        it->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr)));
    ASSERT_NE(headers, nullptr);
    // The lookup gives a pointer to the stored pointer, or null without a From header, so both
    // levels are checked before use.
    nsEmlComponents::CHeader** from = headers->lookup(ascommon::sstring("FROM"));
    auto* address = from ? dynamic_cast<nsEmlComponents::CHeaderAddress*>(*from) : nullptr;
    if (address && !address->getAddresses().isEmpty()) {
      EXPECT_TRUE(p.has(nsBBItem::EmlFromHash));
      // The hash needs just an address, the domain also an '@' in the first one.
      if (textOf(address->getAddresses().getData()[0].m_strAddress).find('@') != std::string::npos) {
        EXPECT_TRUE(p.has(nsBBItem::EmlFromDomain));
      }
    }
  }
}

}  // namespace
