// libasscanlo.so over images written by the codecs' own encoders: type,
// size, perceptual hash and descriptor of each format, the flags, the text
// buffers and handles, and the entries that answer "not supported".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/asscanlo_binding.h"
#include "runtime/library_suite.h"
#include "support/image_fixtures.h"

namespace img = orvel_test::images;
using orvel_test::AsscanloBinding;
using orvel_test::hammingDistance;

namespace {

class Asscanlo : public orvel_test::LibrarySuite<AsscanloBinding> {
 protected:
  static void SetUpTestSuite() { bind(ORVEL_LIB_ASSCANLO); }
  void SetUp() override { ASSERT_TRUE(lib_->loaded()) << ascommon::platform::libraryErrorText(); }

  static AsscanloBinding::Analysis analyse(const std::string& bytes, uint32_t flags = ASSCANLO_INFO_ALL) {
    auto a = lib_->analyse(bytes, flags);
    EXPECT_TRUE(a.has_value());
    return a.value_or(AsscanloBinding::Analysis{});
  }

  static int32_t distance(const std::string& a, const std::string& b) {
    return lib_->descriptorDif(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
  }

  static uint32_t be32(const std::string& d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 | static_cast<uint8_t>(d[at + 1]) << 16 |
           static_cast<uint8_t>(d[at + 2]) << 8 | static_cast<uint8_t>(d[at + 3]);
  }
  static uint8_t flagsOf(const std::string& d) { return static_cast<uint8_t>(d.at(1)); }
  static uint8_t cell(const std::string& d, int x, int y) { return static_cast<uint8_t>(d.at(12 + 8 * y + x)); }
  static uint8_t bin(const std::string& d, int r, int g, int b) {
    return static_cast<uint8_t>(d.at(76 + 16 * r + 4 * g + b));
  }
};

TEST_F(Asscanlo, ExportsTheSixteenEntriesAndHidesTheRest) {
  const char* names[] = {"GetLibVersion", "GetLibAuthor",   "OcrTrain",       "OcrLoadData",
                         "OcrUnloadData", "GetImageInfo",   "GetImageHash",   "GetImageType",
                         "GetImageSize",  "GetImagePixs",   "GetImageDesc",   "GetImageDescEx",
                         "DelImageInfo",  "GetImageInfoJSON", "DelImageInfoJSON", "DescriptorDif"};
  for (const char* name : names) EXPECT_NE(lib_->symbol(name), nullptr) << name;
  EXPECT_EQ(std::string(lib_->version()).rfind("asscanlo ", 0), 0u) << lib_->version();
  EXPECT_NE(lib_->author(), nullptr);
  EXPECT_EQ(lib_->symbol("_ZN8asscanlo12PixelSummary3rowEPKh"), nullptr);
}

TEST_F(Asscanlo, DescribesEveryFormat) {
  const img::Picture scene = img::scene(160, 120);
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  const Case cases[] = {
      {"png", img::png(scene), "png"},
      {"png rgba 16-bit", img::png(scene, {img::PngColour::Rgba, false, true}), "png"},
      {"jpeg", img::jpeg(scene), "jpeg"},
      {"progressive jpeg", img::jpeg(scene, {80, true}), "jpeg"},
      {"gif", img::gif({scene}), "gif"},
      {"lossless webp", img::webp(scene, true), "webp"},
      {"lossy webp", img::webp(scene, false), "webp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = analyse(c.bytes);
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.width, 160u);
    EXPECT_EQ(a.height, 120u);
    EXPECT_NE(a.hash, 0u);
    EXPECT_EQ(a.hash >> 63, 1u);
    ASSERT_EQ(a.descriptor.size(), static_cast<size_t>(ASSCANLO_DESCRIPTOR_SIZE));
    EXPECT_EQ(a.descriptor[0], ASSCANLO_DESCRIPTOR_VERSION);
    EXPECT_EQ(be32(a.descriptor, 4), 160u);
    EXPECT_EQ(be32(a.descriptor, 8), 120u);
    EXPECT_NE(a.descriptorHash, 0u);
  }
}

TEST_F(Asscanlo, TheSamePixelsGiveTheSameHashAndDescriptorInEveryLosslessForm) {
  const img::Picture scene = img::scene(160, 120);
  const auto reference = analyse(img::png(scene));
  // Known values: a change here changes what the cloud has stored.
  EXPECT_EQ(reference.hash, 0xB838C7C76C399368ull);
  EXPECT_EQ(reference.descriptorHash, 0x36E15DB4000C62EFull);
  const std::pair<const char*, std::string> forms[] = {
      {"interlaced png", img::png(scene, {img::PngColour::Rgb, true})},
      {"16-bit png", img::png(scene, {img::PngColour::Rgb, false, true})},
      {"rgba png", img::png(scene, {img::PngColour::Rgba})},
      {"palette png", img::png(scene, {img::PngColour::Palette})},
      {"gif", img::gif({scene})},
      {"interlaced gif", img::gif({scene}, true)},
      {"lossless webp", img::webp(scene, true)},
  };
  for (const auto& [name, bytes] : forms) {
    SCOPED_TRACE(name);
    const auto a = analyse(bytes);
    EXPECT_EQ(a.hash, reference.hash);
    EXPECT_EQ(a.descriptor, reference.descriptor);
    EXPECT_EQ(a.descriptorHash, reference.descriptorHash);
  }
  // And again: nothing carries over from one call to the next.
  EXPECT_EQ(analyse(img::png(scene)).hash, reference.hash);
}

// The grey levels of picture rounded to what bits per sample can hold.
img::Picture levels(img::Picture picture, int bits) {
  const uint32_t step = 255u / ((1u << bits) - 1u);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    const auto q = static_cast<uint8_t>((picture.rgba[i] + step / 2) / step * step);
    picture.rgba[i] = picture.rgba[i + 1] = picture.rgba[i + 2] = q;
  }
  return picture;
}

// An animated PNG's control chunk put before the image data, and a second
// frame's chunks after it: a reader that knows only PNG sees the first frame.
std::string animatedPng(const std::string& still) {
  const auto chunk = [](const char* type, const std::string& data) {
    std::string out;
    const auto be32 = [&out](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    be32(img::crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
    return out;
  };
  const size_t afterHeader = 8 + 25;  // signature, IHDR
  const size_t end = still.size() - 12;  // IEND
  return still.substr(0, afterHeader) + chunk("acTL", std::string("\0\0\0\2\0\0\0\0", 8)) +
         still.substr(afterHeader, end - afterHeader) + chunk("fcTL", std::string(26, '\0')) +
         chunk("fdAT", std::string("\0\0\0\1", 4) + "not a frame") + still.substr(end);
}

bool hasAlpha(const img::Picture& picture) {
  for (size_t i = 3; i < picture.rgba.size(); i += 4)
    if (picture.rgba[i] != 255) return true;
  return false;
}

// The forms real mail carries, format by format: every one is described
// with its type and size; where it holds the pixels of a lossless RGB(A) PNG
// exactly, it gets that PNG's hash and descriptor, and a lossy one stays
// close to them.
TEST_F(Asscanlo, EveryFormRealMailCarriesIsDescribed) {
  const img::Picture scene = img::scene(120, 90);
  const img::Picture second = img::scene(120, 90, 1);
  const img::Picture banded = img::withTransparentBand(scene);
  const img::Picture grey = img::greyed(scene);
  const img::Picture greyBanded = img::withTransparentBand(grey);
  const img::Picture oneBit = levels(grey, 1), twoBit = levels(grey, 2), fourBit = levels(grey, 4);
  // The size of a scanned page in real spam.
  const img::Picture page = img::greyed(img::scene(575, 797));
  const std::string trailer("\0\0\0\0garbage after the image\r\n", 29);
  using C = img::PngColour;
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
    const img::Picture* pixels;
    bool exact;  // the same pixels; otherwise lossy
  };
  const Case cases[] = {
      {"png rgb", img::png(scene), "png", &scene, true},
      {"png rgb 16-bit interlaced", img::png(scene, {C::Rgb, true, true}), "png", &scene, true},
      {"png rgba", img::png(banded, {C::Rgba}), "png", &banded, true},
      {"png rgba 16-bit interlaced", img::png(banded, {C::Rgba, true, true}), "png", &banded, true},
      {"png palette", img::png(scene, {C::Palette}), "png", &scene, true},
      {"png palette with transparency, interlaced", img::png(banded, {C::Palette, true}), "png", &banded, true},
      {"png palette 2-bit", img::png(twoBit, {C::Palette, false, false, 2}), "png", &twoBit, true},
      {"png palette 1-bit interlaced", img::png(oneBit, {C::Palette, true, false, 1}), "png", &oneBit, true},
      {"png grey", img::png(grey, {C::Grey}), "png", &grey, true},
      {"png grey 16-bit interlaced", img::png(grey, {C::Grey, true, true}), "png", &grey, true},
      {"png grey 4-bit", img::png(fourBit, {C::Grey, false, false, 4}), "png", &fourBit, true},
      {"png grey 2-bit interlaced", img::png(twoBit, {C::Grey, true, false, 2}), "png", &twoBit, true},
      {"png grey 1-bit", img::png(oneBit, {C::Grey, false, false, 1}), "png", &oneBit, true},
      {"png grey with alpha", img::png(greyBanded, {C::GreyAlpha}), "png", &greyBanded, true},
      {"png grey with alpha 16-bit", img::png(greyBanded, {C::GreyAlpha, false, true}), "png", &greyBanded, true},
      {"png with bytes after its end", img::png(scene) + trailer, "png", &scene, true},
      {"png first of two frames", animatedPng(img::png(scene)), "png", &scene, true},
      {"jpeg", img::jpeg(scene), "jpeg", &scene, false},
      {"jpeg progressive", img::jpeg(scene, {85, true}), "jpeg", &scene, false},
      {"jpeg grey", img::jpeg(grey, {90, false, true}), "jpeg", &grey, false},
      {"jpeg grey progressive", img::jpeg(grey, {85, true, true}), "jpeg", &grey, false},
      {"jpeg grey page", img::jpeg(page, {75, false, true}), "jpeg", &page, false},
      {"jpeg cmyk (inverted, Adobe)", img::jpeg(scene, {90, false, false, true}), "jpeg", &scene, false},
      {"jpeg ycck (Adobe)", img::jpeg(scene, {90, false, false, true, true}), "jpeg", &scene, false},
      {"jpeg ycck progressive", img::jpeg(scene, {85, true, false, true, true}), "jpeg", &scene, false},
      {"jpeg cmyk without Adobe's marker", img::jpeg(scene, {90, false, false, true, false, true}), "jpeg", &scene,
       false},
      {"jpeg with bytes after its end", img::jpeg(scene) + trailer, "jpeg", &scene, false},
      {"gif", img::gif({scene}), "gif", &scene, true},
      {"gif interlaced", img::gif({scene}, true), "gif", &scene, true},
      {"gif with transparency", img::gif({banded}), "gif", &banded, true},
      {"gif first of two frames", img::gif({scene, second}), "gif", &scene, true},
      {"gif with bytes after its end", img::gif({scene}) + trailer, "gif", &scene, true},
      {"gif of two frames with bytes after its end", img::gif({scene, second}) + trailer, "gif", &scene, true},
      {"webp lossless", img::webp(scene, true), "webp", &scene, true},
      {"webp lossless with alpha", img::webp(banded, true), "webp", &banded, true},
      {"webp lossy", img::webp(scene, false), "webp", &scene, false},
      {"webp lossy with alpha", img::webp(banded, false), "webp", &banded, false},
      {"webp first of two frames", img::animatedWebp({scene, second}), "webp", &scene, true},
      {"webp with bytes after its end", img::webp(scene, true) + trailer, "webp", &scene, true},
      {"webp of two frames with bytes after its end", img::animatedWebp({scene, second}) + trailer, "webp", &scene,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const img::Picture& pixels = *c.pixels;
    const auto reference = analyse(img::png(pixels, {hasAlpha(pixels) ? C::Rgba : C::Rgb}));
    const auto a = analyse(c.bytes);
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.width, pixels.width);
    EXPECT_EQ(a.height, pixels.height);
    ASSERT_EQ(a.descriptor.size(), static_cast<size_t>(ASSCANLO_DESCRIPTOR_SIZE));
    EXPECT_NE(a.descriptorHash, 0u);
    if (c.exact) {
      EXPECT_EQ(a.hash, reference.hash);
      EXPECT_EQ(a.descriptor.substr(2), reference.descriptor.substr(2));  // flags aside: frames
    } else {
      EXPECT_LE(hammingDistance(a.hash, reference.hash), 4);
      EXPECT_LE(distance(a.descriptor, reference.descriptor), 400);
    }
  }
}

TEST_F(Asscanlo, LossyCopiesStayCloseAndOtherPicturesDoNot) {
  const img::Picture scene = img::scene(160, 120);
  const auto reference = analyse(img::png(scene));
  const std::pair<const char*, std::string> copies[] = {
      {"jpeg 90", img::jpeg(scene)},
      {"jpeg 30", img::jpeg(scene, {30})},
      {"progressive jpeg", img::jpeg(scene, {75, true})},
      {"cmyk jpeg", img::jpeg(scene, {90, false, false, true})},
      {"lossy webp", img::webp(scene, false, 40)},
      {"png at another size", img::png(img::scene(400, 300))},
  };
  for (const auto& [name, bytes] : copies) {
    SCOPED_TRACE(name);
    const auto a = analyse(bytes);
    EXPECT_LE(hammingDistance(a.hash, reference.hash), 4);
    EXPECT_LE(distance(a.descriptor, reference.descriptor), 400);
  }
  const auto turned = analyse(img::png(img::scene(160, 120, 1)));
  EXPECT_GE(hammingDistance(turned.hash, reference.hash), 16);
  EXPECT_GE(distance(turned.descriptor, reference.descriptor), 1000);
}

TEST_F(Asscanlo, DescriptorHoldsSizeFlagsLumaCellsAndColourShares) {
  // Pure red: luma 76 in every cell, every pixel in the bin (3, 0, 0).
  const auto red = analyse(img::png(img::flat(64, 48, 255, 0, 0)));
  EXPECT_EQ(red.hash, 0x8000000000000000ull);  // a flat picture has no structure
  EXPECT_EQ(flagsOf(red.descriptor), 0);
  EXPECT_EQ(be32(red.descriptor, 4), 64u);
  EXPECT_EQ(be32(red.descriptor, 8), 48u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(cell(red.descriptor, x, y), 76);
  EXPECT_EQ(bin(red.descriptor, 3, 0, 0), 255);
  EXPECT_EQ(bin(red.descriptor, 0, 0, 0), 0);

  // Half black, half white (top and bottom): two bins, two kinds of cells.
  img::Picture halves = img::flat(64, 64, 255, 255, 255);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) std::memset(halves.at(x, y), 0, 3);
  const auto h = analyse(img::png(halves));
  EXPECT_EQ(flagsOf(h.descriptor), ASSCANLO_DESC_FLAG_GREY);
  EXPECT_EQ(cell(h.descriptor, 5, 3), 0);
  EXPECT_EQ(cell(h.descriptor, 5, 4), 255);
  EXPECT_EQ(bin(h.descriptor, 0, 0, 0), 128);
  EXPECT_EQ(bin(h.descriptor, 3, 3, 3), 128);

  EXPECT_EQ(flagsOf(analyse(img::png(img::greyed(img::scene(90, 60)))).descriptor), ASSCANLO_DESC_FLAG_GREY);
  EXPECT_EQ(flagsOf(analyse(img::jpeg(img::greyed(img::scene(90, 60)), {90, false, true})).descriptor),
            ASSCANLO_DESC_FLAG_GREY);
}

// Flat pictures at the values where a channel's histogram bin changes and at
// the ends of the range: every cell holds the BT.601 luma and every pixel
// falls in the bin of the channels' two top bits.
TEST_F(Asscanlo, FlatColoursGiveTheirLumaAndBin) {
  const struct {
    uint8_t r, g, b;
  } kColours[] = {{0, 0, 0},      {255, 255, 255}, {63, 64, 127},  {128, 191, 192}, {255, 0, 63},
                  {0, 255, 0},    {0, 0, 255},     {191, 128, 64}, {1, 2, 3},       {254, 253, 252},
                  {127, 127, 128}, {64, 191, 255}};
  for (const auto& c : kColours) {
    const auto a = analyse(img::png(img::flat(40, 36, c.r, c.g, c.b)));
    const int luma = (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000;
    const std::string name = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(cell(a.descriptor, x, y), luma) << name;
    EXPECT_EQ(bin(a.descriptor, c.r >> 6, c.g >> 6, c.b >> 6), 255) << name;
    EXPECT_EQ(flagsOf(a.descriptor), c.r == c.g && c.g == c.b ? ASSCANLO_DESC_FLAG_GREY : 0);
  }
}

TEST_F(Asscanlo, TransparentPixelsCountAsWhite) {
  const img::Picture banded = img::withTransparentBand(img::scene(120, 90));
  img::Picture painted = banded;
  for (size_t i = 0; i < painted.rgba.size(); i += 4)
    if (painted.rgba[i + 3] == 0) std::memset(&painted.rgba[i], 255, 4);

  const auto opaque = analyse(img::png(painted));
  for (const std::string& bytes : {img::png(banded, {img::PngColour::Rgba}), img::png(banded, {img::PngColour::Palette}),
                                   img::gif({banded}), img::webp(banded, true)}) {
    const auto a = analyse(bytes);
    EXPECT_EQ(a.hash, opaque.hash) << a.type;
    EXPECT_EQ(flagsOf(a.descriptor), ASSCANLO_DESC_FLAG_ALPHA) << a.type;
    EXPECT_EQ(a.descriptor.substr(2), opaque.descriptor.substr(2)) << a.type;
    EXPECT_EQ(cell(a.descriptor, 0, 0), 255) << a.type;
  }
}

TEST_F(Asscanlo, AnimationsAreDescribedByTheirFirstFrame) {
  const img::Picture first = img::scene(100, 80), second = img::scene(100, 80, 1);
  const auto still = analyse(img::png(first));
  for (const std::string& bytes : {img::gif({first, second}), img::animatedWebp({first, second})}) {
    const auto a = analyse(bytes);
    EXPECT_EQ(a.width, 100u);
    EXPECT_EQ(a.height, 80u);
    EXPECT_EQ(a.hash, still.hash) << a.type;
    EXPECT_EQ(flagsOf(a.descriptor), ASSCANLO_DESC_FLAG_FRAMES) << a.type;
    EXPECT_EQ(a.descriptor.substr(2), still.descriptor.substr(2)) << a.type;
  }
  EXPECT_EQ(flagsOf(analyse(img::gif({first})).descriptor), 0);
}

TEST_F(Asscanlo, TinyAndThinImages) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {7, 5}, {31, 33}, {1000, 3}, {3, 1000}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    for (const std::string& bytes : {img::png(img::scene(w, h)), img::jpeg(img::scene(w, h)), img::gif({img::scene(w, h)}),
                                     img::webp(img::scene(w, h), true)}) {
      const auto a = analyse(bytes);
      EXPECT_EQ(a.width, w);
      EXPECT_EQ(a.height, h);
      EXPECT_NE(a.hash, 0u);
      EXPECT_EQ(a.descriptor.size(), static_cast<size_t>(ASSCANLO_DESCRIPTOR_SIZE));
    }
  }
}

namespace {

// Rows of runs: in row y, runs of (y % 9) + 1 pixels, each run one colour;
// every third run half transparent, so runs cross the cell borders at every
// offset, start at the first pixel and end at the last.
img::Picture runs(uint32_t width, uint32_t height) {
  img::Picture p = img::flat(width, height, 0, 0, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t run = x / (y % 9 + 1) + y;
      uint8_t* px = p.at(x, y);
      px[0] = static_cast<uint8_t>(run * 37);
      px[1] = static_cast<uint8_t>(run * 91 + 11);
      px[2] = static_cast<uint8_t>(run * 53 + 7);
      px[3] = run % 3 == 0 ? 128 : 255;
    }
  return p;
}

// Every pixel unlike its left neighbour, in alpha alone.
img::Picture alternating(uint32_t width, uint32_t height) {
  img::Picture p = img::flat(width, height, 200, 100, 50);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if ((x + y) % 2) p.at(x, y)[3] = 254;
  return p;
}

}  // namespace

// The hash and descriptor of pictures with runs of equal pixels, of pixels
// that change at every step and of flat ones, wide and narrow: the figures
// the summary gave when it treated every pixel on its own.
TEST_F(Asscanlo, SummariesStayAsPinned) {
  using C = img::PngColour;
  struct Case {
    const char* name;
    img::Picture picture;
    C colour;
    uint64_t hash;
    uint64_t descriptorHash;
  };
  const Case cases[] = {
      {"scene", img::scene(120, 90), C::Rgb, 0xb838c7c76c399368ull, 0x156a2a88310238a4ull},
      {"scene with a transparent band", img::withTransparentBand(img::scene(120, 90)), C::Rgba,
       0xf161ce966c31936aull, 0x2268411483add20eull},
      {"runs", runs(400, 78), C::Rgba, 0xd58637f602020ffbull, 0x4d8507b9676e9cd2ull},
      {"runs, narrow", runs(20, 40), C::Rgba, 0x9366c99a895ae3a6ull, 0x11e269cbd5184cd8ull},
      {"runs, one row", runs(1000, 1), C::Rgba, 0xc500000000000000ull, 0xbb1a5442093186ddull},
      {"runs, one column", runs(1, 70), C::Rgba, 0x8000000000808000ull, 0x0b122e462be7a65aull},
      {"alternating", alternating(97, 45), C::Rgba, 0xaa2ad52ad52ad52bull, 0x78dc050682921164ull},
      {"alternating, narrow", alternating(9, 13), C::Rgba, 0x80d5d5d585d581d5ull, 0xcac3610676c2fc8cull},
      {"flat translucent", img::flat(64, 33, 10, 20, 30, 77), C::Rgba, 0x8000000000000000ull,
       0x85f3b2811b2ddd6bull},
      {"flat", img::flat(33, 64, 250, 5, 128), C::Rgb, 0x8000000000000000ull, 0x323f2f37f2161d40ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = analyse(img::png(c.picture, {c.colour}));
    EXPECT_EQ(a.hash, c.hash);
    EXPECT_EQ(a.descriptorHash, c.descriptorHash);
  }
}

TEST_F(Asscanlo, FlagsChooseWhatIsComputed) {
  const std::string bytes = img::png(img::scene(64, 64));
  struct Case {
    uint32_t flags;
    bool hash, descriptor;
  };
  const Case cases[] = {{0, false, false},
                        {ASSCANLO_INFO_HASH, true, false},
                        {ASSCANLO_INFO_DESCRIPTOR, false, true},
                        {ASSCANLO_INFO_DECODE, false, false},
                        {ASSCANLO_INFO_ALL, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    void* info = lib_->info(bytes.data(), static_cast<uint32_t>(bytes.size()), c.flags);
    ASSERT_NE(info, nullptr);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(lib_->size(info, &w, &h), 0);
    EXPECT_EQ(w, 64u);
    uint64_t hash = 0;
    EXPECT_EQ(lib_->hash(info, &hash), c.hash ? ASSCANLO_OK : ASSCANLO_ERR_INPUT);
    char text[512];
    int32_t length = sizeof text;
    uint64_t descHash = 0;
    EXPECT_EQ(lib_->descEx(info, text, &length, &descHash), c.descriptor ? ASSCANLO_OK : ASSCANLO_ERR_INPUT);
    length = sizeof text;
    EXPECT_EQ(lib_->desc(info, text, &length), c.descriptor ? ASSCANLO_OK : ASSCANLO_ERR_INPUT);
    EXPECT_EQ(lib_->del(info), 0);
  }
  EXPECT_EQ(lib_->info(bytes.data(), static_cast<uint32_t>(bytes.size()), 8), nullptr);
  EXPECT_EQ(lib_->info(bytes.data(), static_cast<uint32_t>(bytes.size()), 0x80000007u), nullptr);
}

TEST_F(Asscanlo, TextBuffersAnswerTheLengthTheyNeed) {
  const std::string bytes = img::jpeg(img::scene(40, 30));
  void* info = lib_->info(bytes.data(), static_cast<uint32_t>(bytes.size()), ASSCANLO_INFO_ALL);
  ASSERT_NE(info, nullptr);

  char text[8];
  std::memset(text, '#', sizeof text);
  int32_t length = 3;
  EXPECT_EQ(lib_->type(info, text, &length), ASSCANLO_ERR_BUFFER);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(text[0], '#');
  length = 4;  // exactly the name: no terminator
  EXPECT_EQ(lib_->type(info, text, &length), 0);
  EXPECT_EQ(std::string(text, 5), "jpeg#");
  length = 8;
  EXPECT_EQ(lib_->type(info, text, &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(text, "jpeg");

  std::vector<char> desc(ASSCANLO_DESCRIPTOR_SIZE + 1, '#');
  uint64_t descHash = 7;
  length = ASSCANLO_DESCRIPTOR_SIZE - 1;
  EXPECT_EQ(lib_->descEx(info, desc.data(), &length, &descHash), ASSCANLO_ERR_BUFFER);
  EXPECT_EQ(length, ASSCANLO_DESCRIPTOR_SIZE);
  EXPECT_EQ(descHash, 7u);
  length = static_cast<int32_t>(desc.size());
  EXPECT_EQ(lib_->descEx(info, desc.data(), &length, &descHash), 0);
  EXPECT_EQ(length, ASSCANLO_DESCRIPTOR_SIZE);
  EXPECT_EQ(desc[ASSCANLO_DESCRIPTOR_SIZE], '#');
  length = -1;
  EXPECT_EQ(lib_->type(info, text, &length), ASSCANLO_ERR_BUFFER);
  EXPECT_EQ(lib_->del(info), 0);
}

TEST_F(Asscanlo, NullAndStaleHandlesAreRefused) {
  const std::string bytes = img::gif({img::scene(20, 20)});
  void* info = lib_->info(bytes.data(), static_cast<uint32_t>(bytes.size()), ASSCANLO_INFO_ALL);
  ASSERT_NE(info, nullptr);
  uint64_t hash = 0;
  uint32_t w = 0, h = 0;
  char text[512];
  int32_t length = sizeof text;
  EXPECT_EQ(lib_->hash(info, nullptr), ASSCANLO_ERR_POINTER);
  EXPECT_EQ(lib_->size(info, &w, nullptr), ASSCANLO_ERR_POINTER);
  EXPECT_EQ(lib_->type(info, nullptr, &length), ASSCANLO_ERR_POINTER);
  EXPECT_EQ(lib_->type(info, text, nullptr), ASSCANLO_ERR_POINTER);
  EXPECT_EQ(lib_->descEx(info, text, &length, nullptr), ASSCANLO_ERR_POINTER);
  EXPECT_EQ(lib_->del(info), 0);

  int foreign = 0;
  for (void* handle : {static_cast<void*>(nullptr), info, static_cast<void*>(&foreign)}) {
    EXPECT_EQ(lib_->hash(handle, &hash), ASSCANLO_ERR_POINTER);
    EXPECT_EQ(lib_->size(handle, &w, &h), ASSCANLO_ERR_POINTER);
    length = sizeof text;
    EXPECT_EQ(lib_->type(handle, text, &length), ASSCANLO_ERR_POINTER);
    EXPECT_EQ(lib_->descEx(handle, text, &length, &hash), ASSCANLO_ERR_POINTER);
    EXPECT_EQ(lib_->pixs(handle, nullptr, nullptr), ASSCANLO_ERR_POINTER);
    EXPECT_EQ(lib_->del(handle), ASSCANLO_ERR_POINTER);
  }
}

TEST_F(Asscanlo, OcrAndPixelEntriesAreNotSupported) {
  EXPECT_EQ(lib_->ocrTrain("samples", "data.dat"), ASSCANLO_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(lib_->ocrLoadData("data.dat"), nullptr);
  lib_->ocrUnloadData(nullptr);
  const std::string bytes = img::png(img::scene(20, 20));
  EXPECT_EQ(lib_->infoJson(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), nullptr);
  EXPECT_EQ(lib_->delJson(nullptr), ASSCANLO_ERR_NOT_IMPLEMENTED);
  void* info = lib_->info(bytes.data(), static_cast<uint32_t>(bytes.size()), ASSCANLO_INFO_ALL);
  ASSERT_NE(info, nullptr);
  uint8_t pixels[16];
  uint32_t length = sizeof pixels;
  EXPECT_EQ(lib_->pixs(info, pixels, &length), ASSCANLO_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(lib_->del(info), 0);
}

TEST_F(Asscanlo, DescriptorDifferenceNeedsTwoFullDescriptors) {
  const auto a = analyse(img::png(img::scene(64, 48)));
  const auto b = analyse(img::png(img::scene(64, 48, 1)));
  EXPECT_EQ(distance(a.descriptor, a.descriptor), 0);
  EXPECT_GT(distance(a.descriptor, b.descriptor), 0);
  EXPECT_EQ(distance(a.descriptor, b.descriptor), distance(b.descriptor, a.descriptor));
  EXPECT_EQ(distance(a.descriptor.substr(1), a.descriptor), ASSCANLO_ERR_INPUT);
  std::string version0 = a.descriptor;
  version0[0] = 0;
  EXPECT_EQ(distance(version0, a.descriptor), ASSCANLO_ERR_INPUT);
  EXPECT_EQ(lib_->descriptorDif(nullptr, 0, a.descriptor.data(), ASSCANLO_DESCRIPTOR_SIZE), ASSCANLO_ERR_POINTER);
  // Black against white, full range in every luma cell and two full bins.
  const auto black = analyse(img::png(img::flat(8, 8, 0, 0, 0)));
  const auto white = analyse(img::png(img::flat(8, 8, 255, 255, 255)));
  EXPECT_EQ(distance(black.descriptor, white.descriptor), 64 * 255 + 2 * 255);
}

}  // namespace
