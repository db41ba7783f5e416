// The visual normalisations against the spoof checker itself. v2 fills its
// table one code point at a time, as texts meet them: whatever the order
// characters are first asked in, each maps as the checker's skeleton of
// that character alone says. v1 writes the skeleton of ASCII text from a
// table of the ASCII characters' skeletons: the same as the checker's
// skeleton of the whole text.
#include <gtest/gtest.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "glyphkit_loader.h"

using orvel_test::Glyphkit;

namespace {

std::string u32ToUtf8(uint32_t c) {
  char bytes[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
  return std::string(bytes, static_cast<size_t>(n));
}

// The character's v2 mapping straight from the checker.
std::vector<uint32_t> expectedMapping(const USpoofChecker* checker, UChar32 cp) {
  const std::vector<uint32_t> kept{static_cast<uint32_t>(cp)};
  if (U_IS_SURROGATE(cp)) return kept;
  UChar in[2];
  int32_t inLen = 0;
  U16_APPEND_UNSAFE(in, inLen, cp);
  UChar skeleton[64];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = uspoof_getSkeleton(checker, 0, in, inLen, skeleton, 64, &status);
  if (U_FAILURE(status) || len <= 0) return kept;
  std::vector<uint32_t> out;
  size_t utf8 = 0;
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(skeleton, i, len, c);
    utf8 += static_cast<size_t>(U8_LENGTH(c));
    out.push_back(static_cast<uint32_t>(c));
  }
  if (utf8 > 2 * static_cast<size_t>(U8_LENGTH(cp)) || out.size() > 8) return kept;
  return out;
}

// The checker's skeleton of a whole UTF-8 text, as UTF-8.
std::string wholeSkeleton(const USpoofChecker* checker, const std::string& text) {
  std::vector<UChar> in;
  for (unsigned char c : text) in.push_back(c);  // ASCII texts only
  std::vector<UChar> out(8 * in.size() + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = uspoof_getSkeleton(checker, 0, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string utf8;
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(out.data(), i, len, c);
    utf8 += u32ToUtf8(static_cast<uint32_t>(c));
  }
  return utf8;
}

std::vector<uint32_t> v2(const Glyphkit& lib, uint32_t cp) {
  uint32_t out[16] = {};
  size_t written = 0;
  EXPECT_EQ(lib.VisualNormalizationUTF32_v2(&cp, 4, out, sizeof out, &written), 0) << cp;
  return std::vector<uint32_t>(out, out + written / 4);
}

TEST(GlyphkitPrototypes, EveryCodePointAskedInAnyOrderMapsAsItsOwnSkeleton) {
  const Glyphkit lib(GLYPHKIT_LIBRARY);
  ASSERT_NE(lib.VisualNormalizationUTF32_v2, nullptr);
  UErrorCode status = U_ZERO_ERROR;
  USpoofChecker* checker = uspoof_open(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Blocks with many prototypes (Latin, Greek, Cyrillic, combining marks,
  // letter-like symbols, fullwidth forms, mathematical letters), the
  // surrogates, long prototypes (U+FDFA) and the last code points.
  std::vector<uint32_t> cps;
  for (const auto& [first, last] : std::vector<std::pair<uint32_t, uint32_t>>{{0x0, 0x6FF},
                                                                              {0x2000, 0x21FF},
                                                                              {0xD7F0, 0xE00F},
                                                                              {0xFB00, 0xFFFF},
                                                                              {0x1D400, 0x1D7FF},
                                                                              {0x10FFF0, 0x10FFFF}})
    for (uint32_t cp = first; cp <= last; ++cp) cps.push_back(cp);
  std::shuffle(cps.begin(), cps.end(), std::mt19937(99));
  // First asked, then read back from the table.
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t cp : cps) ASSERT_EQ(v2(lib, cp), expectedMapping(checker, static_cast<UChar32>(cp))) << cp;
  uspoof_close(checker);
}

// Every ASCII character alone and side by side (look-alikes such as "rn"
// and 'm', '%' whose skeleton is not ASCII), quotes and digits mixed with
// letters, random ASCII texts; the UTF-32 form agrees, and a text cut at a
// capacity holds the whole characters of the skeleton that fit.
TEST(GlyphkitPrototypes, AsciiTextsSkeletonAsTheCheckerSkeletonsThemWhole) {
  const Glyphkit lib(GLYPHKIT_LIBRARY);
  ASSERT_NE(lib.VisualNormalizationUTF8_v1, nullptr);
  UErrorCode status = U_ZERO_ERROR;
  USpoofChecker* checker = uspoof_open(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<std::string> texts = {"", "rn m", "100%", "50% off", "\"quoted\" 'x' `y`", "l1|I 0O",
                                    "john.smith@example.com", "Mr. M\tX\r\n"};
  std::string all;
  for (int c = 0; c < 0x80; ++c) {
    texts.emplace_back(1, static_cast<char>(c));
    all += static_cast<char>(c);
  }
  texts.push_back(all);
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::string text(rng() % 40, ' ');
    for (char& c : text) c = static_cast<char>(rng() % 0x80);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::string expected = wholeSkeleton(checker, text);
    std::string out;
    ASSERT_EQ(Glyphkit::text(lib.VisualNormalizationUTF8_v1, text, out, 8 * text.size() + 8), 0) << text;
    EXPECT_EQ(out, expected) << text;
    const std::vector<uint32_t> units(text.begin(), text.end());
    std::vector<uint32_t> wide(8 * units.size() + 8);
    size_t written = 0;
    ASSERT_EQ(lib.VisualNormalizationUTF32_v1(units.data(), units.size() * 4, wide.data(), wide.size() * 4,
                                              &written),
              0);
    std::string narrowed;
    for (size_t i = 0; i < written / 4; ++i) narrowed += u32ToUtf8(wide[i]);
    EXPECT_EQ(narrowed, expected) << text;
  }
  // ASCII but '%' at every capacity from a quarter of its length (less is
  // refused at once) to the whole.
  std::string ascii = all;
  ascii.erase(ascii.find('%'), 1);
  const std::string expected = wholeSkeleton(checker, ascii);
  for (size_t cap = ascii.size() / 4; cap < expected.size(); ++cap) {
    std::string fits;
    for (size_t i = 0; i < expected.size();) {
      const size_t n = U8_COUNT_TRAIL_BYTES(static_cast<uint8_t>(expected[i])) + 1;
      if (fits.size() + n > cap) break;
      fits += expected.substr(i, n);
      i += n;
    }
    std::string out;
    EXPECT_EQ(Glyphkit::text(lib.VisualNormalizationUTF8_v1, ascii, out, cap), GLYPHKIT_ERR_BUFFER) << cap;
    EXPECT_EQ(out, fits) << cap;
  }
  uspoof_close(checker);
}

}  // namespace
