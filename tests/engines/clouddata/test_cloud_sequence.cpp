// The cloud-query sequence over broken messages: which ids a message gets
// from what its item holds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "engines/clouddata/cloudutils.h"
#include "cloud_world.h"

using namespace orvel_test;

namespace {

// The writers of this message's headers: senders, recipients, Received.
const std::set<uint32_t> kHeaderIds = {nsBBItem::EmlFromHash,         nsBBItem::EmlFromDomain,
                                       nsBBItem::EmlSameFromTo,       nsBBItem::EmlSameFromToDomain,
                                       nsBBItem::EmlToDomain,         nsBBItem::EmlReplyToDomain,
                                       nsBBItem::EmlReceivedAddresses, nsBBItem::EmlOtherIpHeaders};
// The part of kHeaderIds that needs a From header. The two flags comparing From with To belong
// here as well, since a To header alone does not bring them out.
const std::set<uint32_t> kSenderIds = {nsBBItem::EmlFromHash, nsBBItem::EmlFromDomain, nsBBItem::EmlSameFromTo,
                                       nsBBItem::EmlSameFromToDomain};
// Expected of a plain text message with a URL in its body, even without images or HTML. The
// counters and lists among them are written when there is nothing to put in them, such as the
// image URLs.
const std::set<uint32_t> kPartIds = {
    nsBBItem::EmlUrls,           nsBBItem::EmlUrlDomains,      nsBBItem::EmlBareIps,
    nsBBItem::EmlUrlOccurrences, nsBBItem::EmlUrlDistinct,     nsBBItem::EmlHiddenUrls,
    nsBBItem::EmlImageUrls,      nsBBItem::EmlImageUrlDomains, nsBBItem::EmlPropCharsetGroup,
    nsBBItem::EmlPropLeafParts,  nsBBItem::EmlPropUrlCount,    nsBBItem::EmlPropPartsClass};

// Has a source for each id in kHeaderIds: From and To for the hash, domains and flags, Reply-To
// for its domain, Received for the address list and X-Originating-IP for the other headers.
// Removing a line breaks the tests that expect the whole set.
const std::string kFull = message({"Received: from mx.example.org (mx.example.org [203.0.113.9]) by in.example.net",
                                   "From: Ann <ann@example.com>", "To: bob@example.com",
                                   "Reply-To: ann@reply.example", "X-Originating-IP: [198.51.100.23]",
                                   "Subject: hello"},
                                  "see http://www.example.com/a and http://example.org/b\r\n");

// The ids the sequence wrote (the breaking steps' own left out).
std::set<uint32_t> cloudIds(const Props& p) {
  // Both ends of the range are included. An id outside it goes unseen by the tests that compare
  // sets, so a new property with a higher number needs a wider range.
  std::set<uint32_t> out;
  for (uint32_t id = 21146; id <= 21342; ++id)
    if (p.has(id) && id != nsBBItem::EmlHeadersFlags && id != nsBBItem::EmlAttachmentInfo) out.insert(id);
  return out;
}

class CloudSequence : public CloudWorld {};

TEST_F(CloudSequence, ABrokenMessageGetsHeaderAndPartIds) {
  ASSERT_EQ(applyBreaker(), 0);
  const std::set<uint32_t> ids = cloudIds(broken(kFull));
  // Checks presence alone; further ids in the set do not fail this test.
  for (uint32_t id : kHeaderIds) EXPECT_TRUE(ids.count(id)) << id;
  for (uint32_t id : kPartIds) EXPECT_TRUE(ids.count(id)) << id;
}

TEST_F(CloudSequence, NoFromNoSenderIds) {
  ASSERT_EQ(applyBreaker(), 0);
  const std::set<uint32_t> ids =
      cloudIds(broken(message({"To: bob@example.com", "Subject: hi"}, "http://example.com/x\r\n")));
  // The address in To is enough for its own domain, while the flags stay away because one side of
  // the comparison is missing.
  for (uint32_t id : kSenderIds) EXPECT_FALSE(ids.count(id)) << id;
  EXPECT_TRUE(ids.count(nsBBItem::EmlToDomain));
  for (uint32_t id : kPartIds) EXPECT_TRUE(ids.count(id)) << id;
}

TEST_F(CloudSequence, WithoutPartsOnlyHeaderIds) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kFull);
  ASSERT_EQ(breaker_->Break(0, 2, it), 0);  // headers only: no 20002
  ASSERT_FALSE(it->itemBox->Has(nsBBItem::EmlParts));
  EXPECT_EQ(CloudUtils::storeCloudProperties(it, nullptr, nullptr, nullptr, &breaker_->shared()->extraReceivedHeader,
                                             &breaker_->shared()->converter, 0),
            0);
  const std::set<uint32_t> ids = cloudIds(Props{it->itemBox});
  // The two loops together ask for equality with kHeaderIds, and unlike a comparison of the sets
  // they name the id that is extra or missing.
  for (uint32_t id : ids) EXPECT_TRUE(kHeaderIds.count(id)) << id;
  for (uint32_t id : kHeaderIds) EXPECT_TRUE(ids.count(id)) << id;
}

TEST_F(CloudSequence, WithoutHeadersNothing) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kFull);
  // This item was never broken, so it has no header map. The sequence treats that, and a null item
  // below, as nothing to do and returns 0.
  EXPECT_EQ(CloudUtils::storeCloudProperties(it, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(cloudIds(Props{it->itemBox}).empty());
  EXPECT_EQ(CloudUtils::storeCloudProperties(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

}  // namespace

namespace {

// Memory running out at any point of the sequence: no exception leaves it,
// nothing leaks, and a later run on full memory writes everything again.
TEST_F(CloudSequence, MemoryFailuresAnywhereLeaveTheSequenceWhole) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kFull);
  ASSERT_EQ(breaker_->Break(0, 1, it), 0);
  auto run = [&] {
    nsEmlModules::SCloudBreakerSharedData* data = breaker_->shared();
    return CloudUtils::storeCloudProperties(it, data->fuzzy, nullptr, data->fingerprints, &data->extraReceivedHeader,
                                            &data->converter, 0);
  };
  const std::set<uint32_t> broken = cloudIds(Props{it->itemBox});
  // Clears what the break wrote, so that the next run has to produce each id itself and gives the
  // baseline for the comparison at the end.
  for (uint32_t id : broken) it->itemBox->Remove(id);
  ASSERT_EQ(run(), 0);
  const std::set<uint32_t> full = cloudIds(Props{it->itemBox});
  ASSERT_FALSE(full.empty());
  // Moves the point of failure through the sequence in steps of 7, from 0 to 399, which makes 58
  // runs.
  for (int64_t successes = 0; successes < 400; successes += 7) {
    // Ids left by the run before would hide what this one does, so each run starts from the same
    // cleared box.
    for (uint32_t id : full) it->itemBox->Remove(id);
    host().failAfter(successes);
    // Starts at -1 so that a run ended by an exception cannot pass for a success.
    int32_t result = -1;
    EXPECT_NO_THROW(result = run()) << successes;
    // Ends the failures before the result is checked and before the box is cleared for the next
    // round.
    host().failAfter(-1);
    EXPECT_EQ(result, 0);
  }
  for (uint32_t id : full) it->itemBox->Remove(id);
  EXPECT_EQ(run(), 0);
  // Compares which ids exist, not their values: a run after all the failures must bring back the
  // full set.
  EXPECT_EQ(cloudIds(Props{it->itemBox}), full);
}

// The JSON texts the sequence stores come with their values beside the
// store: each value taken is exactly what parsing the stored text gives.
TEST_F(CloudSequence, KeptJsonValuesAreTheParseOfTheStoredTexts) {
  ASSERT_EQ(applyBreaker(), 0);
  // The DKIM-Signature header and the inline colours and font size give the sequence something to
  // write for more of the ids below than plain text would.
  const std::string html = message(
      {"From: Ann <ann@example.com>", "To: bob@example.com", "Reply-To: ann@reply.example",
       "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=sel; i=ann@example.com; h=from:to; bh=abc=; b=def=",
       "Subject: hello", "Content-Type: text/html"},
      "<p style=\"color:#FF0000;background-color:#FFFFFF;font-size:16px\">hello ann@example.org</p>\r\n");
  const Props p = broken(html);
  const uint32_t ids[] = {nsBBItem::EmlHeaderCounters,       nsBBItem::EmlAddressPatterns, nsBBItem::EmlDkimInfo,
                          nsBBItem::EmlHtmlTextColors,       nsBBItem::EmlHtmlFontSizes,   nsBBItem::EmlImagesJson,
                          nsBBItem::EmlHtmlBackgroundColors, nsBBItem::EmlExtractedValues};
  int taken = 0;
  for (uint32_t id : ids) {
    const auto text = p.text(id);
    if (!text) continue;
    Json::Value parsed;
    ASSERT_TRUE(jsoncompat::parse(*text, parsed, false)) << id;
    Json::Value kept;
    // Hands over the value kept for this id beside the stored text. An id with no kept value is
    // skipped, not failed.
    if (!jsoncompat::takeParsed(p.box, id, text->data(), text->size(), kept)) continue;
    ++taken;
    EXPECT_EQ(kept, parsed) << id;  // kinds of numbers included
    EXPECT_EQ(jsoncompat::FastWriter().write(kept), jsoncompat::FastWriter().write(parsed)) << id;
  }
  // Since both missing texts and missing values are skipped above, the loop could pass without
  // comparing anything; this floor rules that out.
  EXPECT_GE(taken, 3);  // the header counters, address patterns and DKIM findings at least
}

}  // namespace
