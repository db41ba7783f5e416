// Image list, image counters and the digest of the image parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json_compat.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "cloud_world.h"

using namespace orvel_test;

namespace {

// The hash defaults to 1 because images with a zero hash are left out of the list.
struct Image {
  uint32_t size, x, y;
  const char* type;
  uint64_t hash = 1;
};

class ImageWriters : public TestHostFixture {
 protected:
  // Members are destroyed only after TearDown has returned, so both are released here, before the
  // base class shuts down.
  void TearDown() override {
    parts_.reset();
    store_.reset();
    TestHostFixture::TearDown();
  }
  // Adds a part of its own for one image. The body is complete before addPart, and nothing here
  // deletes the part afterwards.
  void addBinary(const Image& image) {
    auto* part = new nsEmlComponents::CPart();
    auto* body = new nsEmlComponents::CPartBodyBinary();
    body->m_bIsImage = 1;
    fill(body->m_oImage, image);
    part->m_pBody = body;
    ASSERT_EQ(parts_->addPart(part), 0);
  }
  // Puts all the images into one HTML part, in the order given; the tests for ties depend on that
  // order.
  void addHtml(const std::vector<Image>& images) {
    auto* part = new nsEmlComponents::CPart();
    auto* body = new nsEmlComponents::CPartBodyTextHtml();
    for (const Image& image : images) {
      auto* record = new nsEmlComponents::CImageData();
      fill(*record, image);
      body->m_vecImages.push_back(record);
    }
    part->m_pBody = body;
    ASSERT_EQ(parts_->addPart(part), 0);
  }
  static void fill(nsEmlComponents::CImageData& record, const Image& image) {
    record.size = image.size;
    record.resX = image.x;
    record.resY = image.y;
    record.type = image.type;
    record.hash = image.hash;
  }
  // The optional is dereferenced without a check, so this may be called only after
  // setImageProperties has stored the list.
  Json::Value listed() {
    Json::Value root;
    EXPECT_TRUE(jsoncompat::parse(*Props{store_.get()}.text(nsBBItem::EmlImagesJson), root, false));
    return root["img"]["val"];
  }
  // Reads seven consecutive ids: the image count, width and height of the image with the largest
  // area, the png, jpeg and gif counts, and that image's byte size. A missing property reads as
  // -1, which keeps it apart from a stored 0.
  std::vector<int32_t> counters() {
    std::vector<int32_t> out;
    for (uint32_t id = nsBBItem::EmlImageCounters; id < nsBBItem::EmlImageCounters + 7; ++id)
      out.push_back(Props{store_.get()}.integer(id).value_or(-1));
    return out;
  }

  std::unique_ptr<nsBreakerStructs::CPartsContainer> parts_ = std::make_unique<nsBreakerStructs::CPartsContainer>();
  std::unique_ptr<orvelhost::CPropertyStore> store_ = std::make_unique<orvelhost::CPropertyStore>();
};

TEST_F(ImageWriters, TwelveImagesGiveTheTenLargestInStableOrder) {
  // There are 6 + 1 + 6 = 13 images. The zero hash removes one, and the limit of 10 cuts the two
  // of size 1.
  for (uint32_t i = 0; i < 6; ++i) addBinary({100 + i, 10, 10, "png", 1000 + i});
  addBinary({50, 10, 10, "png", 7});  // a zero hash is left out of the list
  std::vector<Image> html;
  for (uint32_t i = 0; i < 6; ++i) html.push_back({i < 2 ? 1u : 500u, 10, 10, "jpeg", 2000 + i});
  addHtml(html);
  // Binary part 7 has hash 7, not 0: make it zero.
  dynamic_cast<nsEmlComponents::CPartBodyBinary*>(parts_->getParts()->getAt(6)->m_pBody)->m_oImage.hash = 0;
  EXPECT_EQ(CloudUtils::setImageProperties(parts_.get(), store_.get(), 10), 0);
  const Json::Value list = listed();
  ASSERT_EQ(list.size(), 10u);
  std::vector<std::string> hashes;
  for (const Json::Value& image : list) hashes.push_back(image["hash"].asString());
  // The four 500-byte images in message order, then the six binary ones by size.
  EXPECT_EQ(hashes, (std::vector<std::string>{"2002", "2003", "2004", "2005", "1005", "1004", "1003", "1002", "1001",
                                              "1000"}));
  // The counters cover the ten listed images, 6 png and 4 jpeg. All areas are 100, and the winner
  // is the first of the sorted list, with 500 bytes, not the first of the message, with 100.
  EXPECT_EQ(counters(), (std::vector<int32_t>{10, 10, 10, 6, 4, 0, 500}));
}

TEST_F(ImageWriters, LargestByAreaAndTypeCounts) {
  // In the first case "Png" is not counted as png, so the type match depends on case, while "jpg"
  // counts with jpeg. In the last case the earlier image wins although the later one has more
  // bytes.
  const struct {
    std::vector<Image> images;
    std::vector<int32_t> counters;
  } cases[] = {
      // Areas beyond 32 bits still compare.
      {{{10, 1000, 1000, "gif"}, {20, 70000, 70000, "Png"}, {30, 5, 5, "jpg"}}, {3, 70000, 70000, 0, 1, 1, 20}},
      // No positive area: no largest image.
      {{{10, 0, 500, "png"}, {20, 500, 0, "png"}}, {2, 0, 0, 2, 0, 0, 0}},
      // Equal areas: the earlier image stays.
      {{{10, 20, 30, "png"}, {40, 30, 20, "gif"}}, {2, 20, 30, 1, 0, 1, 10}},
  };
  for (const auto& c : cases) {
    // The helpers add to the existing container, so each case needs a new one and an empty store.
    parts_ = std::make_unique<nsBreakerStructs::CPartsContainer>();
    store_ = std::make_unique<orvelhost::CPropertyStore>();
    addHtml(c.images);
    EXPECT_EQ(CloudUtils::setImageProperties(parts_.get(), store_.get(), 10), 0);
    EXPECT_EQ(counters(), c.counters);
  }
}

TEST_F(ImageWriters, ImageObjectsAndTheDescriptor) {
  auto* part = new nsEmlComponents::CPart();
  auto* body = new nsEmlComponents::CPartBodyBinary();
  body->m_bIsImage = 1;
  // The hash is the largest 64-bit value. It is expected as a string, since many JSON readers
  // would round such a number.
  fill(body->m_oImage, {1234, 3, 4, "png", 18446744073709551615ull});
  body->m_oImage.descriptorHash = 42;
  // The descriptor has 300 bytes, but the expected hex text below covers the first 256, so the
  // output is cut there.
  std::vector<uint8_t> descriptor(300);
  for (size_t i = 0; i < descriptor.size(); ++i) descriptor[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(body->m_oImage.setDescriptor(descriptor.data(), 300), 0);
  part->m_pBody = body;
  ASSERT_EQ(parts_->addPart(part), 0);
  EXPECT_EQ(CloudUtils::setImageProperties(parts_.get(), store_.get(), 10), 0);
  const std::string json = *Props{store_.get()}.text(nsBBItem::EmlImagesJson);
  std::string hex;
  for (int i = 0; i < 256; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", i);
    hex += two;
  }
  // The whole text is compared, so key order, indentation and the final line break are fixed by
  // this test as well.
  EXPECT_EQ(json, "{\n   \"img\" : {\n      \"v\" : 1,\n      \"val\" : [\n         {\n            \"desc\" : \"" + hex +
                      "\",\n            \"desc_hash\" : \"42\",\n            \"hash\" : \"18446744073709551615\",\n"
                      "            \"rezX\" : 3,\n            \"rezY\" : 4,\n            \"size\" : 1234,\n"
                      "            \"type\" : \"png\"\n         }\n      ]\n   }\n}\n");
}

TEST_F(ImageWriters, NoImagesAndNoRoom) {
  addHtml({});
  // With a limit of 0 nothing is written. With room but no images, the list is stored as "null"
  // and the counters stay absent, which is why the count is 1.
  EXPECT_EQ(CloudUtils::setImageProperties(parts_.get(), store_.get(), 0), 0);
  EXPECT_EQ(store_->Count(), 0u);
  EXPECT_EQ(CloudUtils::setImageProperties(parts_.get(), store_.get(), 10), 0);
  EXPECT_EQ(Props{store_.get()}.text(nsBBItem::EmlImagesJson), "null\n");
  EXPECT_EQ(store_->Count(), 1u);
  EXPECT_EQ(CloudUtils::setImagePartsHash(parts_.get(), store_.get()), 0);
  EXPECT_EQ(store_->Count(), 1u);
}

TEST_F(ImageWriters, CompareImageSize) {
  nsEmlComponents::CImageData small, large;
  small.size = 1;
  large.size = 2;
  // A smaller first argument gives 1, so sorting by this result puts the larger images first.
  EXPECT_EQ(CloudUtils::compareImageSize(small, large), 1);
  EXPECT_EQ(CloudUtils::compareImageSize(large, small), -1);
  EXPECT_EQ(CloudUtils::compareImageSize(small, small), 0);
}

// The image parts' digest of broken messages.
class ImagePartsHash : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
  }
  // The part ends without a line break; messageOf() adds the one that the next delimiter needs.
  static std::string imagePart(const char* type, const char* base64) {
    return std::string("Content-Type: ") + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64;
  }
  // Begins with a text part, so an empty list still makes a valid multipart message, one without
  // images.
  Props messageOf(const std::vector<std::string>& parts) {
    std::string body = "--B\r\nContent-Type: text/plain\r\n\r\nimages\r\n";
    for (const std::string& part : parts) body += "--B\r\n" + part + "\r\n";
    return broken(message({"From: a@example.com", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"B\""},
                          body + "--B--\r\n"));
  }
};

const char* const kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const char* const kGif = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

TEST_F(ImagePartsHash, OrderAndContentChangeTheDigest) {
  const Props pngGif = messageOf({imagePart("image/png", kPng), imagePart("image/gif", kGif)});
  const Props gifPng = messageOf({imagePart("image/gif", kGif), imagePart("image/png", kPng)});
  const Props pngPng = messageOf({imagePart("image/png", kPng), imagePart("image/png", kPng)});
  EXPECT_EQ(pngGif.integer(nsBBItem::EmlImagePartsCount), 2);
  ASSERT_TRUE(pngGif.text(nsBBItem::EmlImagePartsHash).has_value());
  EXPECT_EQ(pngGif.text(nsBBItem::EmlImagePartsHash)->size(), 32u);
  EXPECT_NE(pngGif.text(nsBBItem::EmlImagePartsHash), gifPng.text(nsBBItem::EmlImagePartsHash));
  // Both messages have two image parts, so the difference has to come from their content and not
  // from their number.
  EXPECT_NE(pngGif.text(nsBBItem::EmlImagePartsHash), pngPng.text(nsBBItem::EmlImagePartsHash));
  const Props none = messageOf({});
  // Without image parts the count is absent, not 0, while the image list is still written as
  // "null".
  EXPECT_FALSE(none.has(nsBBItem::EmlImagePartsCount));
  EXPECT_FALSE(none.has(nsBBItem::EmlImagePartsHash));
  EXPECT_EQ(none.text(nsBBItem::EmlImagesJson), "null\n");
}

}  // namespace
