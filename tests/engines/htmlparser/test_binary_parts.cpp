// The parts breaker's non-text road and attachment documents, on messages
// unpacked by the real MIME packer, with the real image library.
#include <gtest/gtest.h>

#include "support/blank_entity.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "common/md5.h"
#include "engines/libscanlo/libscanlo.h"
#include "parts_world.h"
#include "support/base64_lines.h"
#include "support/image_fixtures.h"

using namespace nsEmlComponents;
using orvel_test::BrokenParts;
using orvel_test::Libraries;
using orvel_test::str;
namespace img = orvel_test::images;

namespace {

// Bound during static initialization, so Libraries::get() has run before the tests do. No test
// names the reference, hence the attribute.
[[maybe_unused]] Libraries& gLibraries = Libraries::get();

// The MD5 of zero bytes, which info/name must hold when an attachment has no file name. It is
// spelled out so that this check does not depend on md5Of.
const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// Hashes the string by its length, so zero bytes inside a PNG or a zip count like the others. The
// expected digests are computed from the bytes that went into the message and never written by
// hand.
std::string md5Of(const std::string& bytes) {
  return str(ascommon::md5Hex(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Low byte first, as zip wants its numbers: 0x0021 becomes 21 00. The cast and the shift keep the
// result the same on a machine of either byte order.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// The low half goes first too, so 0x04034b50 comes out as 50 4B 03 04, the bytes "PK\3\4" that
// open a zip.
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// A stored (uncompressed) zip of one member: local header, data, central
// directory, end record.
std::string storedZip(const std::string& name, const std::string& data) {
  // The checksum covers the uncompressed data and is written twice, in the local header and in the
  // central directory. The two copies must agree.
  const uint32_t crc = img::crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  std::string zip;
  put32(zip, 0x04034b50);
  put16(zip, 20);  // version needed
  put16(zip, 0);   // flags
  put16(zip, 0);   // stored
  put16(zip, 0);   // time
  // A zero date would have month 0 and day 0; 0x21 is month 1, day 1 of the format's first year.
  put16(zip, 0x21);  // date
  put32(zip, crc);
  // Compressed and uncompressed size. A stored member is not compressed, so both are the data's
  // own length.
  put32(zip, static_cast<uint32_t>(data.size()));
  put32(zip, static_cast<uint32_t>(data.size()));
  // Name length, then the length of the extra field. The name and the data follow at once, so both
  // numbers must match what is appended next.
  put16(zip, static_cast<uint16_t>(name.size()));
  put16(zip, 0);
  zip += name + data;
  // Taken before the directory is written, because the end record needs the offset at which it
  // starts. For "a.txt" with "hello, archive" that is 30 + 5 + 14 = 49.
  const uint32_t central = static_cast<uint32_t>(zip.size());
  put32(zip, 0x02014b50);
  // The directory entry holds two versions, the one that made the file and the one needed to read
  // it; the local header has only the second.
  put16(zip, 20);
  put16(zip, 20);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0x21);
  put32(zip, crc);
  put32(zip, static_cast<uint32_t>(data.size()));
  put32(zip, static_cast<uint32_t>(data.size()));
  put16(zip, static_cast<uint16_t>(name.size()));
  put16(zip, 0);  // extra
  put16(zip, 0);  // comment
  put16(zip, 0);  // disk
  put16(zip, 0);  // internal attributes
  put32(zip, 0);  // external attributes
  // Zero because the local header is the very first thing in the file. Anything put in front of it
  // would have to be added here.
  put32(zip, 0);  // local header offset
  zip += name;
  // What was appended since the offset was noted: 46 fixed bytes and the name, so 51 for "a.txt".
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  put32(zip, 0x06054b50);
  // Two disk numbers, both 0, then the entry count for this disk and for the whole archive, both
  // 1.
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, centralSize);
  put32(zip, central);
  // No archive comment, so the 22-byte end record closes the file. A reader that looks for it from
  // the end finds it at once.
  put16(zip, 0);
  return zip;
}

// Tests compare its size and MD5 with the document's, and one sets a limit a single byte below its
// size. They compute these from the string, so the text can change as long as it is still
// recognised as a PDF.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

// One attachment after a text part.
std::string withAttachment(const std::string& headers, const std::string& bytes) {
  // The headers must end in CRLF, as the encoding header is appended straight behind them, and
  // base64Lines must end its last line, or the closing boundary would not start a line. The
  // message breaks into three parts: the multipart container is 0, the text 1 and the attachment
  // 2.
  return "From: a@example.com\r\nSubject: t\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--b1\r\n" +
         headers + "Content-Transfer-Encoding: base64\r\n\r\n" + orvel_test::base64Lines(bytes) + "--b1--\r\n";
}

// An absent or non-string value comes back as a marker such as "<info/img missing>". A failed
// comparison then names the key, and an empty string stays distinct from a missing one. Reading
// through a const value adds no key to the document, and a null document gives the marker too.
std::string member(const Json::Value& document, const char* group, const char* key) {
  const Json::Value& v = document[group][key];
  return v.isString() ? v.asString() : "<" + std::string(group) + "/" + key + " missing>";
}

// The suite loads one image library and shares it among its tests; each test gets it plugged into
// the fixture's breaker. A typical test builds a message, passes it to attachment(), which packs
// and breaks it into broken_, and then looks at the part's body and its JSON document. Tests that
// need a budget or several parts call breakMessage themselves.
class BinaryParts : public orvel_test::PartsFixture {
 protected:
  static void SetUpTestSuite() {
    PartsFixture::SetUpTestSuite();
    scanlo_ = new CLibScanlo();
    // A library that did not load is dropped, and the null pointer then fails each test in SetUp
    // instead of letting it run without image analysis.
    if (scanlo_->LibSetup(ORVEL_LIB_ASSCANLO, nullptr) != 0) {
      delete scanlo_;
      scanlo_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    // Deleting null is harmless, so this also serves a suite whose library did not load. The order
    // is the reverse of the setup.
    delete scanlo_;
    scanlo_ = nullptr;
    PartsFixture::TearDownTestSuite();
  }
  void SetUp() override {
    PartsFixture::SetUp();
    // An ASSERT in the base class returns only from the base SetUp. Without this check the lines
    // below would go on with a breaker_ that may not be there.
    if (HasFatalFailure()) return;
    ASSERT_NE(scanlo_, nullptr);
    // The breaker gets the plain pointer; the suite keeps the library for the next test and
    // deletes it at the end.
    breaker_->setOcrLibrary(scanlo_);
  }
  // The attachment of withAttachment, which must have broken.
  const CPart* attachment(const std::string& message) {
    // Starts from an empty result, so a test can call this several times and the counts below stay
    // those of one message. Callers fetch the part and its body anew after each call, since
    // broken_ is replaced here.
    broken_ = BrokenParts();
    orvel_test::breakMessage(broken_, packer_->packer, message, *headers_, *breaker_);
    // One result for each part: container, text, attachment. These are EXPECTs because an ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_EQ(broken_.results.size(), 3u);
    for (int32_t r : broken_.results) EXPECT_EQ(r, 0);
    // Null when the message did not give three parts, so callers assert on the pointer before they
    // use it.
    return broken_.count() == 3 ? broken_.part(2) : nullptr;
  }

  static CLibScanlo* scanlo_;
};

// Null until SetUpTestSuite runs, and null again after the suite.
CLibScanlo* BinaryParts::scanlo_ = nullptr;

TEST_F(BinaryParts, ImageAttachmentIsAnalysedAndMarked) {
  const std::string png = img::png(img::scene(80, 60));
  const CPart* part = attachment(withAttachment(
      "Content-Type: image/png; name=\"Photo.PNG\"\r\nContent-Disposition: attachment; filename=\"Photo.PNG\"\r\n",
      png));
  ASSERT_NE(part, nullptr);
  // The cast also checks the road taken: a text or archive body gives null here and stops the test
  // before the fields are read.
  const auto* body = dynamic_cast<const CPartBodyBinary*>(part->m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->m_bIsImage, 1);
  EXPECT_EQ(str(body->m_mbsContentType), "image/png");
  const CImageData& image = body->m_oImage;
  // The size is that of the decoded picture, not of its longer base64 text in the message.
  EXPECT_EQ(image.size, png.size());
  EXPECT_EQ(image.resX, 80u);
  EXPECT_EQ(image.resY, 60u);
  EXPECT_EQ(str(image.type), "png");
  EXPECT_NE(image.hash, 0u);
  EXPECT_NE(image.descriptor, nullptr);
  EXPECT_NE(image.descriptorHash, 0u);
  char expected[64];
  // Six digits with leading zeros and a space behind, so a picture of 512 bytes must read
  // "EncodedSize=000512 ". The space keeps a longer number from matching.
  std::snprintf(expected, sizeof expected, "EncodedSize=%06d ", static_cast<int>(png.size()));
  const std::string info = str(image.info);
  // rfind from position 0 can match only at the start, so this tests the beginning of the line.
  // The hash itself is left open.
  EXPECT_EQ(info.rfind("ContentType=image/png Hash=", 0), 0u) << info;
  EXPECT_NE(info.find(expected), std::string::npos) << info;
  // 80 / 60 gives 001.333 and 80 * 60 gives 0004800. The compression figure depends on how small
  // the PNG came out, so the match stops before it.
  EXPECT_NE(info.find("RezX=00080 RezY=00060 AspectRatio=001.333 PixCount=0004800 Compression="), std::string::npos)
      << info;

  const Json::Value& doc = part->m_jsonAttachment;
  EXPECT_EQ(member(doc, "info", "img"), "1");
  EXPECT_EQ(member(doc, "info", "val_type"), "binary");
  EXPECT_EQ(member(doc, "info", "type"), "image/png");
  // The message says Photo.PNG; the document holds names and extensions in lower case.
  EXPECT_EQ(member(doc, "info", "filename"), "photo.png");
  EXPECT_EQ(member(doc, "info", "ext"), "png");
  EXPECT_EQ(member(doc, "info", "md5"), md5Of(png));
  EXPECT_EQ(member(doc, "info", "size"), std::to_string(png.size()));
  // The document repeats the format found by looking at the bytes, which is kept on the body.
  EXPECT_EQ(member(doc, "info", "format"), str(body->m_mbsFormat));
}

TEST_F(BinaryParts, ImageFlagFollowsTheAnalysisAndTheBudget) {
  // Bytes the library cannot read: no descriptor, so not an image.
  const CPart* part = attachment(withAttachment("Content-Type: image/png\r\n", "not a png at all"));
  ASSERT_NE(part, nullptr);
  const auto* body = dynamic_cast<const CPartBodyBinary*>(part->m_pBody);
  ASSERT_NE(body, nullptr);
  // The declared image/png is not enough: once the library has looked at the bytes and failed, the
  // flag and the document both say no.
  EXPECT_EQ(body->m_bIsImage, 0);
  EXPECT_EQ(member(part->m_jsonAttachment, "info", "img"), "0");
  // The pointer is tested before the length, so an info that was never set and one that is empty
  // both pass.
  EXPECT_FALSE(body->m_oImage.info.c_str() && body->m_oImage.info.length() > 0);

  // Over the message's image budget: not analysed, still taken for an image.
  const std::string png = img::png(img::scene(40, 30));
  // A limit equal to the picture's decoded size already keeps it from being analysed. The limit
  // for binary parts, tested further down, lets a part of exactly its size through.
  breaker_->setEncodedImageMaxSize(static_cast<int32_t>(png.size()));
  part = attachment(withAttachment("Content-Type: image/png\r\n", png));
  ASSERT_NE(part, nullptr);
  body = dynamic_cast<const CPartBodyBinary*>(part->m_pBody);
  ASSERT_NE(body, nullptr);
  // Here the flag rests on no analysis at all, so a width of 0 does not mean that the part is no
  // image. Code that needs the dimensions has to check them apart from the flag.
  EXPECT_EQ(body->m_bIsImage, 1);
  EXPECT_EQ(body->m_oImage.resX, 0u);
  EXPECT_EQ(body->m_oImage.size, png.size());
  EXPECT_EQ(member(part->m_jsonAttachment, "info", "img"), "1");
}

// Parts after a text part, each base64-encoded.
std::string withParts(const std::vector<std::pair<std::string, std::string>>& parts) {
  // The fixed text part keeps the numbering of withAttachment: the first entry of the list becomes
  // part 2, the next part 3 and so on.
  std::string message =
      "From: a@example.com\r\nSubject: t\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
  // As in withAttachment, each headers string must end in CRLF.
  for (const auto& [headers, bytes] : parts)
    message += "--b1\r\n" + headers + "Content-Transfer-Encoding: base64\r\n\r\n" + orvel_test::base64Lines(bytes);
  return message + "--b1--\r\n";
}

std::string htmlWithImage(const std::string& png) {
  // The MIME helper breaks its output into lines, but the data: URL is one attribute value, so the
  // line breaks are taken out and the base64 runs on unbroken.
  std::string encoded = orvel_test::base64Lines(png);
  encoded.erase(std::remove(encoded.begin(), encoded.end(), '\r'), encoded.end());
  encoded.erase(std::remove(encoded.begin(), encoded.end(), '\n'), encoded.end());
  return "<html><body><p>logo</p><img src=\"data:image/png;base64," + encoded + "\"></body></html>";
}

// A substring search over everything the host has recorded so far. A check that a message is
// absent must therefore come before the step that causes it.
bool traced(orvel_test::TestHost& host, const std::string& text) {
  for (const auto& line : host.traces())
    if (line.text.find(text) != std::string::npos) return true;
  return false;
}

// Every image decoded in one message, attachments and data: images alike,
// takes its pixels from one budget; an image that does not fit is left
// undecoded (still a binary part) and later smaller ones may still fit.
TEST_F(BinaryParts, DecodedPixelsShareTheMessagesBudget) {
  const std::string logo = img::png(img::scene(100, 100));                // 10,000 pixels
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"Content-Type: text/html\r\n", htmlWithImage(logo)},
      {"Content-Type: image/jpeg\r\n", img::jpeg(img::scene(40, 100))},    // 4,000
      {"Content-Type: image/png\r\n", img::png(img::scene(120, 100, 1))},  // 12,000: over what is left
      {"Content-Type: image/gif\r\n", img::gif({img::scene(20, 25)})},     // 500
  };
  // The parts draw on it in message order. 15000 - 10000 for the logo leaves 5000, the JPEG takes
  // 4000 and leaves 1000, the PNG needs 12000 and is refused, and the GIF still fits with its 500.
  CMessageBudget budget(15000);
  orvel_test::breakMessage(broken_, packer_->packer, withParts(parts), *headers_, *breaker_, nullptr, &budget);
  // The container, the text part and the four listed ones, so the HTML is part 2 and the images
  // are parts 3 to 5.
  ASSERT_EQ(broken_.count(), 6u);
  const auto* html = dynamic_cast<const CPartBodyTextHtml*>(broken_.part(2)->m_pBody);
  ASSERT_NE(html, nullptr);
  ASSERT_EQ(html->m_vecImages.size(), 1u);
  // The image inside the HTML was decoded and paid for, which is why less is left for the
  // attachments behind it.
  EXPECT_EQ(html->m_vecImages[0]->resX, 100u);
  EXPECT_NE(html->m_vecImages[0]->hash, 0u);
  // Expected widths of parts 3, 4 and 5; the 0 stands for the PNG that was refused.
  const uint32_t widths[] = {40, 0, 20};
  for (uint64_t i = 3; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto* body = dynamic_cast<const CPartBodyBinary*>(broken_.part(i)->m_pBody);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_oImage.resX, widths[i - 3]);
    // Hash and width go together: an undecoded image has neither.
    EXPECT_EQ(body->m_oImage.hash != 0, widths[i - 3] != 0);
  }
  // The refused image is not in the sum: 500 pixels remain. Had it been charged, the GIF could not
  // have been decoded.
  EXPECT_EQ(budget.imagePixelsLeft(), 15000u - 10000u - 4000u - 500u);
  EXPECT_TRUE(traced(host(), "Image not decoded: 120x100 pixels over the 1000 left of the message's budget"));

  // Without a budget of its own, a message gets the default one: all four.
  broken_ = BrokenParts();
  orvel_test::breakMessage(broken_, packer_->packer, withParts(parts), *headers_, *breaker_);
  ASSERT_EQ(broken_.count(), 6u);
  // The same PNG that was refused above. Its width is there now, so only the smaller budget had
  // stopped it.
  EXPECT_EQ(dynamic_cast<const CPartBodyBinary*>(broken_.part(4)->m_pBody)->m_oImage.resX, 120u);
}

// A few hundred bytes that announce a canvas of millions of pixels are not
// decoded and cost the budget nothing; the library refuses them as well.
TEST_F(BinaryParts, ATinyImageAnnouncingAHugeCanvasIsNotDecoded) {
  std::string tiny = img::jpeg(img::scene(16, 16));
  // FF C0 marks the frame header of a baseline JPEG. Behind the two marker bytes come a two-byte
  // length and one byte of precision, so the height sits at offsets 5 and 6 and the width at 7 and
  // 8, high byte first: 0F 00 is 3840.
  const size_t sof = tiny.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  tiny[sof + 5] = '\x0F', tiny[sof + 6] = '\x00';  // height 3840
  tiny[sof + 7] = '\x0F', tiny[sof + 8] = '\x00';  // width 3840
  // Checks the premise: 3840 * 3840 is 14,745,600 pixels, and a file of this size must be allowed
  // fewer. If the allowance grew past that, the rest of the test would prove nothing.
  ASSERT_LT(AsscanloPixelAllowance(static_cast<uint32_t>(tiny.size())), 3840u * 3840u);
  // The library is asked directly, without the breaker in between. A null answer leaves nothing to
  // release.
  EXPECT_EQ(scanlo_->GetImageInfo(tiny.data(), static_cast<uint32_t>(tiny.size()), ASSCANLO_INFO_ALL), nullptr);

  CMessageBudget budget;
  orvel_test::breakMessage(broken_, packer_->packer, withParts({{"Content-Type: image/jpeg\r\n", tiny}}), *headers_,
                           *breaker_, nullptr, &budget);
  ASSERT_EQ(broken_.count(), 3u);
  const auto* body = dynamic_cast<const CPartBodyBinary*>(broken_.part(2)->m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->m_oImage.resX, 0u);
  // The whole default budget is still there, so the refusal came from the ratio of pixels to bytes
  // and was made before any pixels were charged.
  EXPECT_EQ(budget.imagePixelsLeft(), CMessageBudget::kImagePixels);
  // The wording differs from that of a spent budget: it names the file's bytes, not the pixels
  // left.
  EXPECT_TRUE(traced(host(), "Image not decoded: 3840x3840 pixels from " + std::to_string(tiny.size()) + " bytes"));
}

// Style matching over all the HTML parts of a message shares one budget:
// once it is spent, later parts keep their text unstyled (a hidden
// paragraph becomes visible) and the skip is traced.
TEST_F(BinaryParts, StyleMatchingSharesTheMessagesBudget) {
  // The first paragraph is hidden only by the .h rule, so its words show whether the styles were
  // applied. Both HTML parts use this same page and must therefore cost the same.
  const std::string page =
      "<html><head><style>b{color:#111111} .h{display:none}</style></head>"
      "<body><p class=\"h\">hidden words</p><p>shown words</p></body></html>";
  const std::vector<std::pair<std::string, std::string>> parts = {{"Content-Type: text/html\r\n", page},
                                                                  {"Content-Type: text/html\r\n", page}};
  // Captures by reference and reads broken_ at the time of the call, so the same lambda serves
  // both runs.
  auto visible = [&](uint64_t i) {
    const auto* html = dynamic_cast<const CPartBodyTextHtml*>(broken_.part(i)->m_pBody);
    return html ? str(html->m_mbsVisibleText) : "<no html body>";
  };
  // About a million visits, far more than two small pages take. This run measures the price that
  // the second run then uses.
  CMessageBudget plenty(CMessageBudget::kImagePixels, 1u << 20);
  orvel_test::breakMessage(broken_, packer_->packer, withParts(parts), *headers_, *breaker_, nullptr, &plenty);
  ASSERT_EQ(broken_.count(), 4u);
  // Measured and not written down as a number, so the test still holds when the matcher's cost per
  // page changes.
  const uint64_t spent = (1u << 20) - plenty.styleVisitsLeft();
  ASSERT_GT(spent, 0u);
  // Two equal pages must cost an even total; half of it is then exactly the price of one.
  ASSERT_EQ(spent % 2, 0u);
  for (uint64_t i : {2, 3}) {
    EXPECT_EQ(visible(i).find("hidden"), std::string::npos) << visible(i);
    EXPECT_NE(visible(i).find("shown words"), std::string::npos) << visible(i);
  }
  // Asked before the second run, which does write this trace.
  EXPECT_FALSE(traced(host(), "the message's style budget is spent"));

  // Enough for one part only.
  broken_ = BrokenParts();
  // If both pages took 40 visits together, this budget would hold 20: all that part 2 needs, and
  // nothing for part 3.
  CMessageBudget one(CMessageBudget::kImagePixels, spent / 2);
  orvel_test::breakMessage(broken_, packer_->packer, withParts(parts), *headers_, *breaker_, nullptr, &one);
  ASSERT_EQ(broken_.count(), 4u);
  EXPECT_EQ(visible(2).find("hidden"), std::string::npos) << visible(2);
  // The paragraph shows up although its class hides it: without the styles the part keeps all its
  // text rather than losing it.
  EXPECT_NE(visible(3).find("hidden words"), std::string::npos) << visible(3);
  EXPECT_NE(visible(3).find("shown words"), std::string::npos) << visible(3);
  // Part 2 used up its half to the last visit, and part 3 could take nothing more.
  EXPECT_EQ(one.styleVisitsLeft(), 0u);
  EXPECT_TRUE(traced(host(), "the message's style budget is spent"));
}

// Real images, in the project's fixture messages and the shared corpus
// (when there), keep their type, size and hash under the message budget and
// the pixel allowance: every image part the library can read the header of
// is decoded in full.
TEST_F(BinaryParts, RealImagesOfTheCorpusAndFixturesAreDescribed) {
  // Counts the pictures actually compared, so that a run which finds none fails at the end instead
  // of passing unchecked.
  size_t images = 0;
  for (const auto& path : orvel_test::testMessages()) {
    SCOPED_TRACE(path.native());
    broken_ = BrokenParts();
    orvel_test::breakMessage(broken_, packer_->packer, orvel_test::readFile(path), *headers_, *breaker_);
    for (uint64_t i = 0; i < broken_.count(); ++i) {
      const CPart* part = broken_.part(i);
      const auto* body = dynamic_cast<const CPartBodyBinary*>(part->m_pBody);
      // Leaves out parts with another kind of body, without a node to read from, or with a
      // declared type other than image/. The node is tested here because the lines below call it.
      if (!body || !part->m_pMimeNode || str(part->m_mbsContentType).rfind("image/", 0) != 0) continue;
      // With a null buffer GetBody only tells the size; the second call copies into a buffer of
      // that size.
      const int32_t size = part->m_pMimeNode->GetBody(nullptr, 0, stowkit::kBodyDecoded);
      if (size <= 0) continue;
      std::string bytes(static_cast<size_t>(size), '\0');
      part->m_pMimeNode->GetBody(bytes.data(), static_cast<uint32_t>(size), stowkit::kBodyDecoded);
      // A second opinion on the same bytes: flags 0 where the other test passes ASSCANLO_INFO_ALL.
      // The size read here is what the breaker must have stored.
      void* header = scanlo_->GetImageInfo(bytes.data(), static_cast<uint32_t>(size), 0);
      if (!header) continue;  // not an image the library reads
      uint32_t width = 0, height = 0;
      scanlo_->GetImageSize(header, &width, &height);
      // The header belongs to the caller and is released once width and height have been copied
      // out, before the checks.
      scanlo_->DelImageInfo(header);
      ++images;
      EXPECT_EQ(body->m_oImage.resX, width);
      EXPECT_EQ(body->m_oImage.resY, height);
      EXPECT_NE(body->m_oImage.hash, 0u);
      EXPECT_FALSE(str(body->m_oImage.type).empty());
      EXPECT_EQ(body->m_bIsImage, 1);
    }
  }
  // Puts the count into the test report, where a shrinking set of pictures can be noticed.
  RecordProperty("images", static_cast<int>(images));
  EXPECT_GT(images, 0u);
}

TEST_F(BinaryParts, ZipAttachmentBecomesAnArchiveBody) {
  const std::string zip = storedZip("a.txt", "hello, archive");
  const CPart* part = attachment(withAttachment(
      "Content-Type: application/zip; name=\"a.zip\"\r\nContent-Disposition: attachment; filename=\"a.zip\"\r\n", zip));
  ASSERT_NE(part, nullptr);
  // An intact zip gets an archive body, not a binary one. ShortNodeGivesOnlyItsCopiedBytes shows
  // the other outcome, for a zip that is cut off.
  const auto* body = dynamic_cast<const CPartBodyArchive*>(part->m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->getType(), PART_TYPE_ARCHIVE);
  EXPECT_EQ(body->m_uArchiveKind, 1u);
  EXPECT_EQ(str(body->m_mbsContentType), "application/zip");
  EXPECT_EQ(str(body->m_mbsFormat), "zip");
  // The archive part itself carries no attachment document.
  EXPECT_TRUE(part->m_jsonAttachment.isNull());
}

TEST_F(BinaryParts, PdfAttachmentDocumentHasEveryKey) {
  const CPart* part = attachment(withAttachment(
      "Content-Type: application/pdf; name=\"Invoice.PDF\"\r\nContent-Disposition: attachment\r\n", kPdf));
  ASSERT_NE(part, nullptr);
  const auto* body = dynamic_cast<const CPartBodyBinary*>(part->m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(str(body->m_mbsFormat), "pdf");
  EXPECT_EQ(body->m_bIsImage, 0);
  const Json::Value& doc = part->m_jsonAttachment;
  ASSERT_TRUE(doc.isObject());
  // jsoncpp returns member names in sorted order, so these lists are alphabetical. A key added to
  // the document has to be put in its place here.
  EXPECT_EQ(doc.getMemberNames(), (std::vector<std::string>{"headers", "info"}));
  EXPECT_EQ(doc["info"].getMemberNames(), (std::vector<std::string>{"ext", "filename", "format", "img", "md5", "name",
                                                                     "size", "type", "val_type"}));
  EXPECT_EQ(doc["headers"].getMemberNames(), (std::vector<std::string>{"cdisp", "ctype"}));
  // Every value is a string, the size and the image flag included: "0", not 0. Whoever reads the
  // document can rely on one type.
  for (const auto& group : {"info", "headers"})
    for (const std::string& key : doc[group].getMemberNames()) EXPECT_TRUE(doc[group][key].isString()) << key;
  EXPECT_EQ(member(doc, "info", "format"), "pdf");
  EXPECT_EQ(member(doc, "info", "md5"), md5Of(kPdf));
  EXPECT_EQ(member(doc, "info", "type"), "application/pdf");
  // The disposition has no filename, which empties the Content-Type's name;
  // the extension was already taken from it.
  EXPECT_EQ(member(doc, "info", "filename"), "");
  EXPECT_EQ(member(doc, "info", "name"), kEmptyMd5);
  EXPECT_EQ(member(doc, "info", "ext"), "pdf");
  EXPECT_EQ(member(doc, "info", "size"), std::to_string(kPdf.size()));
  EXPECT_EQ(member(doc, "info", "val_type"), "binary");
  EXPECT_EQ(member(doc, "info", "img"), "0");
  EXPECT_EQ(member(doc, "headers", "cdisp"), "attachment");
  // The headers group keeps the header's own spelling and capitals, while the info group holds
  // lower-case forms.
  EXPECT_EQ(member(doc, "headers", "ctype"), "application/pdf; name=\"Invoice.PDF\"");
}

TEST_F(BinaryParts, NamesAndExtensions) {
  struct Case {
    const char* headers;
    const char* filename;
    const char* ext;
    const char* cdisp;
  };
  // With A.Doc in the Content-Type and Report.Final.PDF in the disposition, the file name ends in
  // pdf but the extension is doc. Without the former, the text after the last dot counts. A name
  // without a dot gives an empty extension, and a missing disposition reads "n/a".
  const Case cases[] = {
      // The disposition's filename wins; the extension comes from the
      // Content-Type's name when it has one.
      {"Content-Type: application/octet-stream; name=\"A.Doc\"\r\n"
       "Content-Disposition: attachment; filename=\"Report.Final.PDF\"\r\n",
       "report.final.pdf", "doc", "attachment; filename=\"Report.Final.PDF\""},
      {"Content-Type: application/octet-stream\r\nContent-Disposition: inline; filename=\"Report.Final.PDF\"\r\n",
       "report.final.pdf", "pdf", "inline; filename=\"Report.Final.PDF\""},
      {"Content-Type: application/octet-stream; name=\"noext\"\r\n", "noext", "", "n/a"},
      {"Content-Type: application/octet-stream\r\n", "", "", "n/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    // Each case carries the same PDF, so the differences come from the headers alone and the
    // extension is plainly not derived from the content.
    const CPart* part = attachment(withAttachment(c.headers, kPdf));
    ASSERT_NE(part, nullptr);
    const Json::Value& doc = part->m_jsonAttachment;
    EXPECT_EQ(member(doc, "info", "filename"), c.filename);
    // info/name is the MD5 of the lower-cased file name, not the name itself. For the last case
    // that is the MD5 of an empty string.
    EXPECT_EQ(member(doc, "info", "name"), md5Of(c.filename));
    EXPECT_EQ(member(doc, "info", "ext"), c.ext);
    EXPECT_EQ(member(doc, "headers", "cdisp"), c.cdisp);
  }
}

TEST_F(BinaryParts, PartOverTheBinaryLimitGetsNoDocument) {
  // One byte too few. The part still breaks without error and keeps its body, its size and its
  // format; only the document is left out.
  breaker_->setEncodedBinaryPartMaxSize(kPdf.size() - 1);
  const CPart* part = attachment(withAttachment("Content-Type: application/pdf\r\n", kPdf));
  ASSERT_NE(part, nullptr);
  const auto* body = dynamic_cast<const CPartBodyBinary*>(part->m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->m_oImage.size, kPdf.size());
  EXPECT_EQ(str(body->m_mbsFormat), "pdf");
  EXPECT_TRUE(part->m_jsonAttachment.isNull());

  // The limit is inclusive: a part of exactly this size gets its document. Together the two runs
  // pin the boundary to the byte.
  breaker_->setEncodedBinaryPartMaxSize(kPdf.size());
  part = attachment(withAttachment("Content-Type: application/pdf\r\n", kPdf));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(member(part->m_jsonAttachment, "info", "size"), std::to_string(kPdf.size()));
}

TEST_F(BinaryParts, TextAttachmentsGetADocument) {
  const std::string text = "plain words\r\n";
  // valType is compared only when documented is true, so the undocumented cases leave it empty.
  struct Case {
    const char* headers;
    bool documented;
    const char* valType;
  };
  // Only a disposition of attachment brings a document, in whatever capitals; inline does not,
  // even with a file name, nor does a missing header. val_type is then the text type, where binary
  // parts say "binary".
  const Case cases[] = {
      {"Content-Type: text/plain\r\nContent-Disposition: Attachment; filename=\"Notes.TXT\"\r\n", true, "text/plain"},
      {"Content-Type: text/html\r\nContent-Disposition: ATTACHMENT\r\n", true, "text/html"},
      {"Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"notes.txt\"\r\n", false, ""},
      {"Content-Type: text/plain\r\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const CPart* part = attachment(withAttachment(c.headers, text));
    ASSERT_NE(part, nullptr);
    const Json::Value& doc = part->m_jsonAttachment;
    // Without a document there are no members to compare, so the case ends here.
    if (!c.documented) {
      EXPECT_TRUE(doc.isNull());
      continue;
    }
    EXPECT_EQ(member(doc, "info", "val_type"), c.valType);
    EXPECT_EQ(member(doc, "info", "img"), "0");
    // Hash and size are those of the decoded bytes as sent, with the CRLF: 13 bytes for this text.
    EXPECT_EQ(member(doc, "info", "md5"), md5Of(text));
    EXPECT_EQ(member(doc, "info", "size"), std::to_string(text.size()));
    EXPECT_EQ(member(doc, "info", "format"), str(part->m_pBody->m_mbsFormat));
    // The line above would also pass if both formats were empty; this one rules that out.
    EXPECT_NE(member(doc, "info", "format"), "");
  }
  const CPart* part = attachment(withAttachment(cases[0].headers, text));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(member(part->m_jsonAttachment, "info", "filename"), "notes.txt");
  EXPECT_EQ(member(part->m_jsonAttachment, "info", "ext"), "txt");
  EXPECT_EQ(member(part->m_jsonAttachment, "headers", "ctype"), "text/plain");
}

// A node without headers that announces more bytes than it copies.
class ShortEntity final : public orvel_test::BlankEntity {
 public:
  ShortEntity(int32_t announce, std::string bytes) : announce_(announce), bytes_(std::move(bytes)) {}
  // Follows the two-step protocol of real nodes: a null buffer asks for the size, and a real one
  // is filled and the count returned. Announcing and copying draw on different fields, so the two
  // answers can disagree. The copy never exceeds the buffer or the bytes there are.
  int32_t GetBody(void* buffer, uint32_t size, int32_t) override {
    if (!buffer) return announce_;
    const size_t n = std::min<size_t>(bytes_.size(), size);
    std::memcpy(buffer, bytes_.data(), n);
    return static_cast<int32_t>(n);
  }

 private:
  int32_t announce_;
  std::string bytes_;
};

// A node that copies fewer bytes than it announced: the part is read as the
// bytes it copied, and a cut-off archive is no archive.
TEST_F(BinaryParts, ShortNodeGivesOnlyItsCopiedBytes) {
  const std::string zip = storedZip("a.txt", "hello");
  // The zip is 113 bytes long, so the node announces 163 and delivers 113. It is declared before
  // the part that points to it and so outlives it.
  ShortEntity node(static_cast<int32_t>(zip.size()) + 50, zip);
  CPart part;
  part.m_pMimeNode = &node;
  part.m_iDepth = 1;
  part.m_mbsContentType = "application/zip";
  ASSERT_EQ(breaker_->breakPart(&part, 0), 0);
  // The format is still "zip", since the start of the file is intact, but the body is binary and
  // not an archive.
  const auto* body = dynamic_cast<const CPartBodyBinary*>(part.m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(str(body->m_mbsFormat), "zip");
  // 113, not 163: size and MD5 must come from what was copied, or 50 bytes of unfilled buffer
  // would be counted and hashed.
  EXPECT_EQ(body->m_oImage.size, zip.size());
  EXPECT_EQ(member(part.m_jsonAttachment, "info", "md5"), md5Of(zip));
  EXPECT_EQ(member(part.m_jsonAttachment, "info", "size"), std::to_string(zip.size()));
  // The node has no headers. A missing disposition reads "n/a", a missing Content-Type an empty
  // string.
  EXPECT_EQ(member(part.m_jsonAttachment, "headers", "cdisp"), "n/a");
  EXPECT_EQ(member(part.m_jsonAttachment, "headers", "ctype"), "");
}

// The non-text road hands the bytes it sniffed to the binary body; reading
// them again through _breakBinaryPart gives the same body and document, and a
// part without a node is still refused.
TEST_F(BinaryParts, SniffedBytesServeTheBinaryBody) {
  // 318 bytes with five zero bytes near the end. Code that treated the content as a C string would
  // stop at the first of them and get size and MD5 wrong.
  const std::string pdf = "%PDF-1.4\n" + std::string(300, 'x') + std::string(5, '\0') + "tail";
  ShortEntity node(static_cast<int32_t>(pdf.size()), pdf);
  CPart road;
  road.m_pMimeNode = &node;
  road.m_iDepth = 1;
  road.m_mbsContentType = "application/pdf";
  ASSERT_EQ(breaker_->_breakNonTextPart(&road, false), 0);
  CPart again;
  again.m_pMimeNode = &node;
  again.m_iDepth = 1;
  again.m_mbsContentType = "application/pdf";
  // Called directly, _breakBinaryPart is given a body that is already in place and knows its
  // format; on the normal road that has been done before it runs. So the test prepares both by
  // hand.
  again.m_pBody = new CPartBodyBinary();
  again.m_pBody->m_mbsFormat = road.m_pBody->m_mbsFormat;
  ASSERT_EQ(breaker_->_breakBinaryPart(&again, false), 0);
  const auto* first = dynamic_cast<const CPartBodyBinary*>(road.m_pBody);
  const auto* second = dynamic_cast<const CPartBodyBinary*>(again.m_pBody);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->m_oImage.size, pdf.size());
  EXPECT_EQ(second->m_oImage.size, pdf.size());
  EXPECT_EQ(member(road.m_jsonAttachment, "info", "md5"), md5Of(pdf));
  // Compares the whole documents, keys and values, so the two ways may not differ in any field.
  EXPECT_EQ(road.m_jsonAttachment, again.m_jsonAttachment);

  CPart nodeless;
  nodeless.m_iDepth = 1;
  nodeless.m_mbsContentType = "application/pdf";
  EXPECT_EQ(breaker_->_breakNonTextPart(&nodeless, false), -3);
  // Even the refused part has a body, with the format "n/a", so a caller that gets -3 can still
  // read the format.
  ASSERT_NE(nodeless.m_pBody, nullptr);
  EXPECT_EQ(str(nodeless.m_pBody->m_mbsFormat), "n/a");
}

TEST_F(BinaryParts, ImagePartWithoutLibraryFails) {
  // Takes back what SetUp plugged in, for this test only; the next one gets the library again.
  breaker_->setOcrLibrary(nullptr);
  // attachment() expects success for every part, so this test breaks the message itself.
  BrokenParts broken;
  orvel_test::breakMessage(broken, packer_->packer,
                           withAttachment("Content-Type: image/png\r\n", img::png(img::scene(8, 8))), *headers_,
                           *breaker_);
  ASSERT_EQ(broken.results.size(), 3u);
  // The container and the text part succeed and the image part fails. Its result is recorded but
  // the part is not kept, so there are three results and two parts.
  EXPECT_EQ(broken.results[2], -3);
  EXPECT_EQ(broken.count(), 2u);
}

}  // namespace

namespace {

// Sizes no real image reaches, from a library that answers the size its
// input names.
TEST(BinaryPartsImageInfo, QuotientsAndPixelCountOfExtremeSizes) {
  orvel_test::TestHost host;
  // Declared before the breaker, which holds a plain pointer to it and therefore has to go first.
  CLibScanlo sized;
  ASSERT_NE(sized.LibSetup(ORVEL_LIB_ASSCANLO_SIZED, nullptr), -4);
  CPartsBreaker breaker(nullptr, 5);
  breaker.setOcrLibrary(&sized);
  struct Case {
    const char* image;
    const char* expected;
  };
  // A height of 0 must give zeros and no division by zero. 70000 squared is 4,900,000,000 and
  // 65536 squared is 4,294,967,296, both beyond 32 bits; the latter would wrap round to exactly 0.
  // In the last case 8 pixels over the 3 bytes of "4 2" make a compression of 2.667.
  const Case cases[] = {
      {"640 0", "RezX=00640 RezY=00000 AspectRatio=000.000 PixCount=0000000 Compression=000.000"},
      {"70000 70000", "RezX=70000 RezY=70000 AspectRatio=001.000 PixCount=4900000000 Compression="},
      {"65536 65536", "PixCount=4294967296 "},
      {"4 2", "RezX=00004 RezY=00002 AspectRatio=002.000 PixCount=0000008 Compression=002.667"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    CImageData image;
    // The length of the text serves as the encoded size, which is what the pixel count is divided
    // by for the compression figure.
    const uint32_t size = static_cast<uint32_t>(std::strlen(c.image));
    ASSERT_EQ(breaker._getImageInfo(reinterpret_cast<const uint8_t*>(c.image), size, ascommon::sstring("image/x"),
                                    image),
              0);
    const std::string info = str(image.info);
    EXPECT_NE(info.find(c.expected), std::string::npos) << info;
    // A floating-point division by zero would not crash but print one of these words, so they are
    // looked for in every case.
    EXPECT_EQ(info.find("nan"), std::string::npos) << info;
    EXPECT_EQ(info.find("inf"), std::string::npos) << info;
    EXPECT_EQ(image.descriptorHash, 7u);
    EXPECT_EQ(str(image.type), "fake");
  }
}

}  // namespace
