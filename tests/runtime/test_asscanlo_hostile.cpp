// Hostile and broken images: sizes over the cap (also those whose pixel
// count wraps in 32 bits), cut files, noise, corruption and a JPEG with
// endless scans. Each must be refused or described sanely, never crash.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/asscanlo_binding.h"
#include "runtime/library_suite.h"
#include "support/image_fixtures.h"

namespace img = orvel_test::images;
using orvel_test::AsscanloBinding;

namespace {

class AsscanloHostile : public orvel_test::LibrarySuite<AsscanloBinding> {
 protected:
  static void SetUpTestSuite() { bind(ORVEL_LIB_ASSCANLO); }
  void SetUp() override { ASSERT_TRUE(lib_->loaded()) << ascommon::platform::libraryErrorText(); }

  static bool accepted(const std::string& bytes, uint32_t flags = ASSCANLO_INFO_ALL) {
    return lib_->analyse(bytes, flags).has_value();
  }

  static void putBe16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
  }
  static void putLe16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
  }
  static void putLe24(std::string& s, size_t at, uint32_t v) {
    putLe16(s, at, v);
    s[at + 2] = static_cast<char>(v >> 16);
  }

  // A JPEG whose frame header announces width x height.
  static std::string jpegAnnouncing(uint32_t width, uint32_t height) {
    std::string j = img::jpeg(img::scene(16, 16));
    const size_t sof = j.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    putBe16(j, sof + 5, height);
    putBe16(j, sof + 7, width);
    return j;
  }

  // A GIF of a 16 x 16 frame; the screen and the frame's size changed.
  static constexpr size_t kGifFrame = 13 + 3 * 256 + 8;  // header, global map, control block
  static std::string gifAnnouncing(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH) {
    std::string g = img::gif({img::scene(16, 16)});
    EXPECT_EQ(g.at(kGifFrame), '\x2C');
    putLe16(g, 6, screenW);
    putLe16(g, 8, screenH);
    putLe16(g, kGifFrame + 5, frameW);
    putLe16(g, kGifFrame + 7, frameH);
    return g;
  }
};

TEST_F(AsscanloHostile, AnnouncedSizesOverTheCapAreRefusedFromTheHeader) {
  struct Case {
    uint32_t width, height;
    bool accepted;
  };
  const Case cases[] = {
      {100000, 100000, false},
      {4096, 4096, true},          // exactly ASSCANLO_MAX_PIXELS
      {4097, 4096, false},
      {1000000, 16, true},         // libpng's longest side
      {1000001, 1, false},
      {ASSCANLO_MAX_PIXELS + 1, 1, false},
      {65536, 65537, false},       // 2^32 + 65536 pixels: 65536 in 32 bits
      {65536, 65536, false},       // 0 in 32 bits
      {0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string header = img::pngHeader(c.width, c.height);
    // Only the header is read: a size within the cap is described...
    auto a = lib_->analyse(header, 0);
    ASSERT_EQ(a.has_value(), c.accepted);
    if (a) {
      EXPECT_EQ(a->width, c.width);
      EXPECT_EQ(a->height, c.height);
    }
    // ...and with decoding there are no pixels to decode.
    EXPECT_FALSE(accepted(header));
  }
}

TEST_F(AsscanloHostile, EveryFormatChecksItsAnnouncedSize) {
  EXPECT_TRUE(accepted(jpegAnnouncing(4096, 4096), 0));
  EXPECT_FALSE(accepted(jpegAnnouncing(4097, 4096), 0));
  EXPECT_FALSE(accepted(jpegAnnouncing(60000, 60000)));
  EXPECT_FALSE(accepted(jpegAnnouncing(65535, 65535), 0));
  EXPECT_FALSE(accepted(jpegAnnouncing(16, 0), 0));

  EXPECT_TRUE(accepted(gifAnnouncing(1024, 1024, 16, 16)));  // a small frame on a large screen
  EXPECT_FALSE(accepted(gifAnnouncing(65535, 65535, 16, 16), 0));
  EXPECT_FALSE(accepted(gifAnnouncing(16, 16, 65535, 65535), 0));  // a frame far beyond its screen
  EXPECT_FALSE(accepted(gifAnnouncing(0, 0, 0, 0), 0));            // nothing to show
  // A screen of 0 x 0 takes the frame's extent.
  auto a = lib_->analyse(gifAnnouncing(0, 0, 16, 16));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 16u);
  EXPECT_EQ(a->height, 16u);

  // WebP: the 14-bit sizes of a lossless image, and an animation's canvas.
  std::string lossless = img::webp(img::scene(16, 16), true);
  ASSERT_EQ(lossless.substr(12, 4), "VP8L");
  std::string wide = lossless;
  uint32_t bits = 0;
  std::memcpy(&bits, &wide[21], 4);
  bits = (bits & ~0x0FFFFFFFu) | 0x3FFFu | (0x3FFFu << 14);  // 16384 x 16384
  std::memcpy(&wide[21], &bits, 4);
  EXPECT_FALSE(accepted(wide, 0));
  std::string animation = img::animatedWebp({img::scene(16, 16), img::scene(16, 16, 1)});
  ASSERT_EQ(animation.substr(12, 4), "VP8X");
  putLe24(animation, 24, (1u << 24) - 1);  // canvas of 2^24 x 2^24
  putLe24(animation, 27, (1u << 24) - 1);
  EXPECT_FALSE(accepted(animation, 0));
}

// A decode is tied to the input's size: an image announcing more pixels
// than AsscanloPixelAllowance(size) is refused before decoding (its header
// alone still answers the size), while real pictures stay well within it.
TEST_F(AsscanloHostile, ACanvasBeyondItsEncodedSizeIsNotDecoded) {
  EXPECT_EQ(AsscanloPixelAllowance(1), ASSCANLO_MIN_PIXEL_ALLOWANCE);
  EXPECT_EQ(AsscanloPixelAllowance(1000), 1000u * ASSCANLO_PIXELS_PER_BYTE);
  EXPECT_EQ(AsscanloPixelAllowance(ASSCANLO_MAX_INPUT), uint64_t{ASSCANLO_MAX_INPUT} * ASSCANLO_PIXELS_PER_BYTE);

  // A flat canvas compresses to almost nothing in lossless WebP.
  const std::string flat = img::webp(img::flat(2048, 2048, 200, 30, 30), true);
  ASSERT_LT(AsscanloPixelAllowance(static_cast<uint32_t>(flat.size())), 2048u * 2048u);
  const auto header = lib_->analyse(flat, 0);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, 2048u);
  EXPECT_FALSE(accepted(flat));
  // A 16 x 16 JPEG whose frame header says 4096 x 4096.
  EXPECT_FALSE(accepted(jpegAnnouncing(4096, 4096)));

  // Pictures of real content, and small canvases of anything, decode.
  const img::Picture photo = img::scene(800, 600);
  for (const std::string& bytes : {img::png(photo), img::jpeg(photo), img::gif({photo}), img::webp(photo, true),
                                   img::webp(photo, false), img::png(img::flat(512, 512, 0, 0, 0)),
                                   img::webp(img::flat(512, 512, 0, 0, 0), true)}) {
    SCOPED_TRACE(bytes.size());
    EXPECT_TRUE(accepted(bytes));
  }
}

TEST_F(AsscanloHostile, CutImagesAreRefused) {
  const img::Picture scene = img::scene(96, 72);
  struct Case {
    const char* name;
    std::string bytes;
    size_t spare;  // trailing bytes that carry no pixels
  };
  const Case cases[] = {
      {"png", img::png(scene), 12},  // IEND
      {"interlaced png", img::png(scene, {img::PngColour::Rgb, true}), 12},
      {"jpeg", img::jpeg(scene), 0},
      {"progressive jpeg", img::jpeg(scene, {85, true}), 0},
      {"gif", img::gif({scene}), 1},  // the trailer
      {"interlaced gif", img::gif({scene}, true), 1},
      {"lossless webp", img::webp(scene, true), 0},
      {"lossy webp", img::webp(scene, false), 0},
      {"animated webp", img::animatedWebp({scene, img::scene(96, 72, 1)}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(accepted(c.bytes));
    const size_t whole = c.bytes.size();
    std::vector<size_t> lengths = {1, 2, 3, 8, 16, whole / 2, whole - c.spare - 1};
    for (size_t n = 1; n < whole - c.spare; n += whole / 61 + 1) lengths.push_back(n);
    for (size_t n : lengths) EXPECT_FALSE(accepted(c.bytes.substr(0, n))) << "cut at " << n << " of " << whole;
    if (c.spare) {
      EXPECT_TRUE(accepted(c.bytes.substr(0, whole - c.spare)));
    }
  }
  // The first frame of an animated GIF is whole before the second begins.
  const std::string animation = img::gif({scene, img::scene(96, 72, 1)});
  EXPECT_TRUE(accepted(animation.substr(0, img::gif({scene}).size() - 1)));
}

// A JPEG whose scan data stops early but that still ends in its end marker:
// the codec warns of a premature end of the data segment and would pad the
// rest with grey. Refused at every cut, baseline and progressive.
TEST_F(AsscanloHostile, JpegsWhoseScanDataStopsEarlyAreRefused) {
  const img::Picture scene = img::scene(96, 72);
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string whole = img::jpeg(scene, {90, progressive});
    ASSERT_TRUE(accepted(whole));
    // The last scan's data: after its header, up to the end marker.
    const size_t lastScan = whole.rfind("\xFF\xDA");
    ASSERT_NE(lastScan, std::string::npos);
    const size_t data = lastScan + 2 + ((static_cast<uint8_t>(whole[lastScan + 2]) << 8) | static_cast<uint8_t>(whole[lastScan + 3]));
    const size_t end = whole.size() - 2;
    ASSERT_LT(data + 16, end);
    for (size_t keep : {size_t{8}, (end - data) / 2, end - data - 8}) {
      const std::string cut = whole.substr(0, data + keep) + "\xFF\xD9";
      EXPECT_FALSE(accepted(cut)) << "scan data cut to " << keep << " bytes";
    }
  }
}

TEST_F(AsscanloHostile, EmptyUnknownAndNoiseAreRefused) {
  const std::string png = img::png(img::scene(8, 8));
  EXPECT_EQ(lib_->info(nullptr, 10, ASSCANLO_INFO_ALL), nullptr);
  EXPECT_EQ(lib_->info(png.data(), 0, ASSCANLO_INFO_ALL), nullptr);
  EXPECT_FALSE(accepted(std::string("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14)));
  EXPECT_FALSE(accepted("GIF88a"));
  EXPECT_FALSE(accepted(std::string("RIFF\x04\x00\x00\x00WEBP", 12)));

  std::mt19937 random(20240518);
  const std::string signatures[] = {"", std::string("\x89PNG\r\n\x1a\n", 8), "\xFF\xD8\xFF", "GIF89a",
                                    std::string("RIFF\x00\x10\x00\x00WEBPVP8 ", 16),
                                    std::string("RIFF\x00\x10\x00\x00WEBPVP8L", 16)};
  for (const std::string& signature : signatures)
    for (int i = 0; i < 60; ++i) {
      std::string noise = signature;
      const size_t length = 1 + random() % 2048;
      for (size_t k = 0; k < length; ++k) noise.push_back(static_cast<char>(random()));
      for (uint32_t flags : {0u, ASSCANLO_INFO_ALL}) {
        auto a = lib_->analyse(noise, flags);
        if (a) {  // noise after a signature can still make a header
          EXPECT_GE(a->width, 1u);
          EXPECT_LE(static_cast<uint64_t>(a->width) * a->height, ASSCANLO_MAX_PIXELS);
        }
      }
    }
}

TEST_F(AsscanloHostile, CorruptImagesAreRefusedOrDescribedSanely) {
  const img::Picture scene = img::scene(48, 36);
  const std::pair<const char*, std::string> files[] = {
      {"png", img::png(scene)},
      {"palette png", img::png(scene, {img::PngColour::Palette, true})},
      {"jpeg", img::jpeg(scene)},
      {"progressive jpeg", img::jpeg(scene, {85, true})},
      {"gif", img::gif({scene, img::scene(48, 36, 1)})},
      {"lossless webp", img::webp(scene, true)},
      {"lossy webp", img::webp(scene, false)},
  };
  std::mt19937 random(7);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 120; ++i) {
      std::string mutant = bytes;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < changes; ++k) mutant[random() % mutant.size()] = static_cast<char>(random());
      auto a = lib_->analyse(mutant);
      if (!a) continue;
      EXPECT_FALSE(a->type.empty());
      EXPECT_GE(a->width, 1u);
      EXPECT_GE(a->height, 1u);
      EXPECT_LE(static_cast<uint64_t>(a->width) * a->height, ASSCANLO_MAX_PIXELS);
      EXPECT_NE(a->hash, 0u);
      EXPECT_EQ(a->descriptor.size(), static_cast<size_t>(ASSCANLO_DESCRIPTOR_SIZE));
    }
  }
}

TEST_F(AsscanloHostile, AJpegWithEndlessScansIsRefused) {
  // Every scan of a progressive JPEG is a pass over all its coefficients:
  // one scan repeated makes the decoding as slow as the file is long. The
  // scan repeated is a first pass over AC coefficients, whose data decodes
  // whole however often it comes (a refinement pass would run out of data,
  // and such an image is refused as incomplete).
  const std::string progressive = img::jpeg(img::scene(64, 64), {85, true});
  ASSERT_TRUE(accepted(progressive));
  auto byteAt = [&](size_t at) { return static_cast<uint8_t>(progressive.at(at)); };
  size_t start = std::string::npos;
  for (size_t at = progressive.find("\xFF\xDA"); at != std::string::npos; at = progressive.find("\xFF\xDA", at + 2)) {
    const size_t parameters = at + 5 + 2u * byteAt(at + 4);  // Ss, Se, Ah/Al
    if (byteAt(parameters) > 0 && (byteAt(parameters + 2) >> 4) == 0) {
      start = at;
      break;
    }
  }
  ASSERT_NE(start, std::string::npos);
  // The scan's data ends at the next marker (not a stuffed 0 or a restart).
  size_t end = start + 2 + ((byteAt(start + 2) << 8) | byteAt(start + 3));
  while (!(byteAt(end) == 0xFF && byteAt(end + 1) != 0 && (byteAt(end + 1) & 0xF8) != 0xD0)) ++end;
  const std::string scan = progressive.substr(start, end - start);
  std::string few = progressive.substr(0, end), many = few;
  for (int i = 0; i < 20; ++i) few += scan;
  for (int i = 0; i < 400; ++i) many += scan;
  few += progressive.substr(end);
  many += progressive.substr(end);
  EXPECT_TRUE(accepted(few));
  EXPECT_FALSE(accepted(many));
}

}  // namespace
