// The v2 visual normalisation against the spoof checker itself. It fills
// its table one code point at a time, as texts meet them: whatever the order
// characters are first asked in, each maps as the checker's skeleton of that
// character alone says.
#include <gtest/gtest.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <random>
#include <vector>

#include "glyphkit_loader.h"

using orvel_test::Glyphkit;

namespace {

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

}  // namespace
