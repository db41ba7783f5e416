#include "common/utf_codecs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/hex_text.h"

using namespace ascommon;
using orvel_test::hex;

namespace {

// The RFC 3629 boundaries and their encodings.
struct Boundary {
  uint32_t codePoint;
  std::string bytes;
} const kBoundaries[] = {
    {0x00, std::string(1, '\0')},  {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
    {0x7FF, "\xDF\xBF"},           {0x800, "\xE0\xA0\x80"}, {0xD7FF, "\xED\x9F\xBF"},
    {0xE000, "\xEE\x80\x80"},      {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

struct Utf8To16 {
  ConversionResult result;
  std::u16string out;
  size_t consumed;
};

Utf8To16 utf8To16(const std::string& in, size_t capacity, uint32_t flags) {
  std::vector<char16_t> buf(capacity + 1);
  const char* src = in.data();
  char16_t* dst = buf.data();
  const ConversionResult r = convertUTF8toUTF16(&src, in.data() + in.size(), &dst, buf.data() + capacity, flags);
  return {r, std::u16string(buf.data(), dst), static_cast<size_t>(src - in.data())};
}

struct Utf16To8 {
  ConversionResult result;
  std::string out;
  size_t consumed;
};

Utf16To8 utf16To8(const std::u16string& in, size_t capacity) {
  std::vector<char> buf(capacity + 1);
  const char16_t* src = in.data();
  char* dst = buf.data();
  const ConversionResult r = convertUTF16toUTF8(&src, in.data() + in.size(), &dst, buf.data() + capacity);
  return {r, std::string(buf.data(), dst), static_cast<size_t>(src - in.data())};
}

}  // namespace

TEST(Utf8CodePoint, BoundariesEncodeDecodeAndPack) {
  for (const Boundary& b : kBoundaries) {
    char out[4];
    const uint8_t n = utf8EncodeCodePoint(b.codePoint, out);
    EXPECT_EQ(std::string(out, n), b.bytes) << std::hex << b.codePoint;

    uint8_t len = 0;
    EXPECT_EQ(utf8DecodeCodePoint(b.bytes.data(), b.bytes.size(), &len), b.codePoint);
    EXPECT_EQ(len, b.bytes.size());
    EXPECT_TRUE(isLegalUTF8(b.bytes.data(), b.bytes.size())) << std::hex << b.codePoint;
    EXPECT_TRUE(utf8IsCanonical(b.bytes.data(), len, b.codePoint));

    SUtf8Char record{};
    const uint32_t packed = utf8PackCodePoint(b.codePoint, &record);
    EXPECT_EQ(record.count, b.bytes.size());
    EXPECT_EQ(record.bytes, packed);
    char unpacked[4];
    EXPECT_EQ(utf8UnpackBytes(unpacked, record), record.count);
    EXPECT_EQ(std::string(unpacked, record.count), b.bytes);
  }
}

TEST(Utf8CodePoint, PackedLayout) {
  SUtf8Char record{};
  EXPECT_EQ(utf8PackCodePoint(0x1F600, &record), 0xF09F9880u);
  EXPECT_EQ(record.count, 4);
  EXPECT_EQ(utf8PackCodePoint(0xE9, &record), 0xC3A9u);  // first byte in bits 8-15
  EXPECT_EQ(record.count, 2);
  EXPECT_EQ(utf8PackCodePoint('A', nullptr), 0x41u);
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(utf8UnpackBytes(nullptr, record), 0);
  EXPECT_EQ(utf8UnpackBytes(out, SUtf8Char{5, 0}), 0);
  EXPECT_EQ(out[0], 'x');
}

TEST(Utf8CodePoint, LenientDecoder) {
  struct Case {
    std::string bytes;
    size_t available;
    uint32_t value;
    uint8_t length;
  } cases[] = {
      {"A", 1, 'A', 1},
      {"A", 0, 0, 0},
      {"\xC0\xAF", 2, '/', 2},             // overlong forms pass with their value
      {std::string("\xC0\x80", 2), 2, 0, 2},
      {"\xE0\x80\xAF", 3, '/', 3},
      {"\x80\xAF", 2, '/', 2},             // a stray continuation leads a 2-byte read
      {"\xED\xA0\x80", 3, 0xD800, 3},      // surrogate
      {"\xF4\x90\x80\x80", 4, 0x110000, 4},
      {"\xF8\x80\x80\xAF", 4, '/', 4},     // any lead from F0 reads four bytes
      {"\xE2\x82\xAC", 2, 0, 0},           // not all available
      {"\xC3", 1, 0, 0},
      {"\xC3\x41", 2, 0, 0},               // bad continuation
      {"\xE2\x41\xAC", 3, 0, 0},
      {"\xF0\x9F\x98\x41", 4, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t len = 99;
    EXPECT_EQ(utf8DecodeCodePoint(c.bytes.data(), c.available, &len), c.value) << hex(c.bytes);
    EXPECT_EQ(len, c.length) << hex(c.bytes);
  }
  uint8_t len = 99;
  EXPECT_EQ(utf8DecodeCodePoint(nullptr, 4, &len), 0u);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(utf8DecodeCodePoint("\xC3\xA9", 2, nullptr), 0xE9u);
}

TEST(Utf8CodePoint, PrefixEndsOnACharacterBoundary) {
  struct Case {
    std::string text;
    size_t limit;
    size_t kept;
  } cases[] = {
      {"abc", 5, 3},                        // shorter than the limit
      {"abcdef", 3, 3},                     // ASCII cut anywhere
      {"ab\xC3\xA9z", 3, 2},                // inside a two-byte character
      {"ab\xC3\xA9z", 4, 4},                // right after it
      {"a\xE2\x82\xAC", 2, 1},              // inside a three-byte character, both places
      {"a\xE2\x82\xAC", 3, 1},
      {"\xF0\x9F\x98\x80", 3, 0},            // nothing of a four-byte character fits
      {"ab\x80\x80\x80\x80", 4, 4},          // continuation bytes without a lead: at the limit
      {"\xC3\xA9\xC3\xA9", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8PrefixLength(c.text.data(), c.text.size(), c.limit), c.kept) << hex(c.text) << " " << c.limit;
  EXPECT_EQ(utf8PrefixLength(nullptr, 0, 3), 0u);
}

TEST(Utf8CodePoint, CanonicalForm) {
  struct Case {
    std::string bytes;
    bool canonical;
  } cases[] = {
      {"\xC3\xA9", true},       {"\xED\xA0\x80", true}, {"\xF7\xBF\xBF\xBF", true},
      {"\xC0\xAF", false},      {"\xC1\xBF", false},    {"\x80\xAF", false},
      {"\xE0\x9F\xBF", false},  {"\xF0\x8F\xBF\xBF", false}, {"\xF8\x88\x80\x80", false},
  };
  for (const Case& c : cases) {
    uint8_t len = 0;
    const uint32_t cp = utf8DecodeCodePoint(c.bytes.data(), c.bytes.size(), &len);
    ASSERT_EQ(len, c.bytes.size()) << hex(c.bytes);
    EXPECT_EQ(utf8IsCanonical(c.bytes.data(), len, cp), c.canonical) << hex(c.bytes);
  }
}

TEST(Utf8CodePoint, LegalSequences) {
  struct Case {
    std::string bytes;
    bool legal;
  } cases[] = {
      {"\xC2\x80", true},         {"\xE0\xA0\x80", true},      {"\xED\x9F\xBF", true},
      {"\xF0\x90\x80\x80", true}, {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},            {"\xBF", false},             {"\xC0\x80", false},
      {"\xC1\xBF", false},        {"\xE0\x9F\xBF", false},     {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},    {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false}, {"\xFF", false},            {"\xC3\x28", false},
      {"\xE2\x82\x28", false},    {"\xC3", false},             // length shorter than the lead announces
      {"a\x80", false},           {"\xF8\x88\x80\x80\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLegalUTF8(c.bytes.data(), c.bytes.size()), c.legal) << hex(c.bytes);
  EXPECT_FALSE(isLegalUTF8("a", 0));
  EXPECT_FALSE(isLegalUTF8(nullptr, 1));
}

TEST(Utf16CodePoint, EncodeDecode) {
  char16_t out[2] = {0, 0};
  EXPECT_EQ(utf16EncodeCodePoint(0xFFFF, out), 2);
  EXPECT_EQ(out[0], 0xFFFF);
  EXPECT_EQ(utf16EncodeCodePoint(0x10000, out), 4);
  EXPECT_EQ(out[0], 0xD800);
  EXPECT_EQ(out[1], 0xDC00);
  EXPECT_EQ(utf16EncodeCodePoint(0x10FFFF, out), 4);
  EXPECT_EQ(out[0], 0xDBFF);
  EXPECT_EQ(out[1], 0xDFFF);
  EXPECT_EQ(utf16EncodeCodePoint(0x110000, out), 2);
  EXPECT_EQ(out[0], 0xFFFD);

  struct Case {
    std::u16string units;
    size_t availableBytes;
    uint32_t value;
    uint8_t length;
  } cases[] = {
      {u"A", 2, 'A', 2},
      {u"A", 1, 0, 0},
      {u"\xFFFF", 2, 0xFFFF, 2},
      {u"\U0001F600", 4, 0x1F600, 4},
      {u"\U0001F600", 3, 0, 0},          // the low unit is not wholly available
      {u"\U0001F600", 2, 0, 0},
      {std::u16string(1, 0xDC00), 2, 0, 0},           // lone low
      {std::u16string{0xD800, u'a'}, 4, 0, 0},        // high without low
  };
  for (const Case& c : cases) {
    uint8_t len = 99;
    EXPECT_EQ(utf16DecodeCodePoint(c.units.data(), c.availableBytes, &len), c.value);
    EXPECT_EQ(len, c.length);
  }
}

TEST(ConvertUtf8ToUtf16, Boundaries) {
  std::string in;
  std::u16string expected;
  for (const Boundary& b : kBoundaries) {
    in += b.bytes;
    char16_t units[2];
    expected.append(units, utf16EncodeCodePoint(b.codePoint, units) / 2);
  }
  for (uint32_t flags : {0u, uint32_t{kUtf8CheckLegal}}) {
    const Utf8To16 r = utf8To16(in, 64, flags);
    EXPECT_EQ(r.result, conversionOK);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.consumed, in.size());
  }
}

TEST(ConvertUtf8ToUtf16, LenientAndLegalModes) {
  struct Case {
    std::string in;
    ConversionResult lenient;
    std::u16string lenientOut;
    ConversionResult legal;
    size_t legalConsumed;
  } cases[] = {
      // Overlong forms pass with their value unless legality is tested.
      {"a\xC0\xAF", conversionOK, u"a/", sourceIllegal, 1},
      // Surrogates and values above U+10FFFF become U+FFFD.
      {"\xED\xA0\x80z", conversionOK, u"\xFFFDz", sourceIllegal, 0},
      {"\xF4\x90\x80\x80z", conversionOK, u"\xFFFDz", sourceIllegal, 0},
      // Lead bytes 0x80-0xBF are single bytes; 5- and 6-byte leads read that many.
      {"\x80z", conversionOK, u"\x0080z", sourceIllegal, 0},
      {"\xF8\x88\x80\x80\x80z", conversionOK, u"\xFFFDz", sourceIllegal, 0},
      {"\xFC\x84\x80\x80\x80\x80z", conversionOK, u"\xFFFDz", sourceIllegal, 0},
  };
  for (const Case& c : cases) {
    const Utf8To16 lenient = utf8To16(c.in, 16, 0);
    EXPECT_EQ(lenient.result, c.lenient) << hex(c.in);
    EXPECT_EQ(lenient.out, c.lenientOut) << hex(c.in);
    const Utf8To16 legal = utf8To16(c.in, 16, kUtf8CheckLegal);
    EXPECT_EQ(legal.result, c.legal) << hex(c.in);
    EXPECT_EQ(legal.consumed, c.legalConsumed) << hex(c.in);
  }
}

TEST(ConvertUtf8ToUtf16, TruncatedAndTargetShortage) {
  // A sequence whose last byte would lie at or past the end: source exhausted,
  // the source position on its first byte.
  for (const std::string in : {"ab\xE2\x82", "ab\xC3", "ab\xF0\x9F\x98", "ab\xFC\x80\x80"}) {
    for (uint32_t flags : {0u, uint32_t{kUtf8CheckLegal}}) {
      const Utf8To16 r = utf8To16(in, 16, flags);
      EXPECT_EQ(r.result, sourceExhausted) << hex(in);
      EXPECT_EQ(r.out, u"ab");
      EXPECT_EQ(r.consumed, 2u);
    }
  }
  // A supplementary character needs both units; the source stays on it.
  const std::string emoji = "a\xF0\x9F\x98\x80";
  Utf8To16 r = utf8To16(emoji, 2, 0);
  EXPECT_EQ(r.result, targetExhausted);
  EXPECT_EQ(r.out, u"a");
  EXPECT_EQ(r.consumed, 1u);
  r = utf8To16(emoji, 3, 0);
  EXPECT_EQ(r.result, conversionOK);
  EXPECT_EQ(r.out, u"a\U0001F600");
  EXPECT_EQ(utf8To16("ab", 1, 0).result, targetExhausted);
  EXPECT_EQ(utf8To16("", 0, 0).result, conversionOK);
}

TEST(ConvertUtf16ToUtf8, SurrogatesAndShortage) {
  struct Case {
    std::u16string in;
    ConversionResult result;
    std::string out;
    size_t consumed;
  } cases[] = {
      {u"a\U0001F600", conversionOK, "a\xF0\x9F\x98\x80", 3},
      {std::u16string{0xDC00, u'a'}, conversionOK, "\xED\xB0\x80" "a", 2},  // lone low, 3 bytes
      {std::u16string{0xD800, u'a'}, conversionOK, "\xED\xA0\x80" "a", 2},  // high not followed by low
      {std::u16string{u'a', 0xD800}, sourceExhausted, "a", 1},              // high as the last unit
  };
  for (const Case& c : cases) {
    const Utf16To8 r = utf16To8(c.in, 16);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.consumed, c.consumed);
  }

  // One byte too small for a 3-byte character: the source stays on it, and
  // the conversion continues once the target has room.
  const std::u16string text = u"a\u20ACb";
  std::vector<char> buf(8);
  const char16_t* src = text.data();
  char* dst = buf.data();
  EXPECT_EQ(convertUTF16toUTF8(&src, text.data() + text.size(), &dst, buf.data() + 3), targetExhausted);
  EXPECT_EQ(src, text.data() + 1);
  EXPECT_EQ(dst, buf.data() + 1);
  EXPECT_EQ(convertUTF16toUTF8(&src, text.data() + text.size(), &dst, buf.data() + buf.size()), conversionOK);
  EXPECT_EQ(std::string(buf.data(), dst), "a\xE2\x82\xAC" "b");
}

TEST(ConvertUtf32, ReplacementsAndResults) {
  {  // UTF-8 to UTF-32: a value above U+10FFFF is replaced, result 3, and the rest converted.
    const std::string in = "\xF4\x90\x80\x80" "a\xED\xA0\x80";
    uint32_t out[8];
    const char* src = in.data();
    uint32_t* dst = out;
    EXPECT_EQ(convertUTF8toUTF32(&src, in.data() + in.size(), &dst, out + 8, 0), sourceIllegal);
    EXPECT_EQ(std::vector<uint32_t>(out, dst), (std::vector<uint32_t>{0xFFFD, 'a', 0xFFFD}));
    EXPECT_EQ(src, in.data() + in.size());

    src = in.data();
    dst = out;
    EXPECT_EQ(convertUTF8toUTF32(&src, in.data() + in.size(), &dst, out + 8, kUtf8CheckLegal), sourceIllegal);
    EXPECT_EQ(src, in.data());
    EXPECT_EQ(dst, out);

    const std::string ok = "\xE2\x82\xAC\xF0\x9F\x98\x80";
    src = ok.data();
    dst = out;
    EXPECT_EQ(convertUTF8toUTF32(&src, ok.data() + ok.size(), &dst, out + 1, kUtf8CheckLegal), targetExhausted);
    EXPECT_EQ(src, ok.data() + 3);
  }
  {  // UTF-32 to UTF-8
    const uint32_t in[] = {0x110000, 'a', 0xD800, 0x10FFFF};
    char out[16];
    const uint32_t* src = in;
    char* dst = out;
    EXPECT_EQ(convertUTF32toUTF8(&src, in + 4, &dst, out + 16), sourceIllegal);
    EXPECT_EQ(std::string(out, dst), "\xEF\xBF\xBD" "a\xED\xA0\x80\xF4\x8F\xBF\xBF");
    src = in + 3;
    dst = out;
    EXPECT_EQ(convertUTF32toUTF8(&src, in + 4, &dst, out + 3), targetExhausted);
    EXPECT_EQ(src, in + 3);
  }
  {  // UTF-16 to UTF-32
    const std::u16string in{u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800};
    uint32_t out[8];
    const char16_t* src = in.data();
    uint32_t* dst = out;
    EXPECT_EQ(convertUTF16toUTF32(&src, in.data() + in.size(), &dst, out + 8), sourceExhausted);
    EXPECT_EQ(std::vector<uint32_t>(out, dst), (std::vector<uint32_t>{'a', 0x1F600, 0xDC00}));
    EXPECT_EQ(src, in.data() + 4);
  }
  {  // UTF-32 to UTF-16
    const uint32_t in[] = {0xD800, 0x110000, 0x10000};
    char16_t out[8];
    const uint32_t* src = in;
    char16_t* dst = out;
    EXPECT_EQ(convertUTF32toUTF16(&src, in + 3, &dst, out + 3), targetExhausted);
    EXPECT_EQ(std::u16string(out, dst), u"\xFFFD\xFFFD");
    EXPECT_EQ(src, in + 2);
    EXPECT_EQ(convertUTF32toUTF16(&src, in + 3, &dst, out + 8), conversionOK);
    EXPECT_EQ(std::u16string(out, dst), u"\xFFFD\xFFFD\U00010000");
  }
}

TEST(ConvertAll, EveryScalarValueRoundTrips) {
  std::vector<uint32_t> all;
  for (uint32_t c = 0; c <= kMaxCodePoint; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  }
  std::vector<char> utf8(all.size() * 4);
  std::vector<char16_t> utf16(all.size() * 2);
  std::vector<uint32_t> back(all.size());

  const uint32_t* s32 = all.data();
  char* d8 = utf8.data();
  ASSERT_EQ(convertUTF32toUTF8(&s32, all.data() + all.size(), &d8, utf8.data() + utf8.size()), conversionOK);
  const char* s8 = utf8.data();
  char16_t* d16 = utf16.data();
  ASSERT_EQ(convertUTF8toUTF16(&s8, d8, &d16, utf16.data() + utf16.size(), kUtf8CheckLegal), conversionOK);
  const char16_t* s16 = utf16.data();
  uint32_t* d32 = back.data();
  ASSERT_EQ(convertUTF16toUTF32(&s16, d16, &d32, back.data() + back.size()), conversionOK);
  ASSERT_EQ(static_cast<size_t>(d32 - back.data()), all.size());
  EXPECT_TRUE(back == all);

  // And back again through the other pair.
  std::vector<char16_t> utf16b(all.size() * 2);
  s32 = all.data();
  char16_t* e16 = utf16b.data();
  ASSERT_EQ(convertUTF32toUTF16(&s32, all.data() + all.size(), &e16, utf16b.data() + utf16b.size()), conversionOK);
  EXPECT_TRUE(std::equal(utf16.data(), d16, utf16b.data(), e16));
  std::vector<char> utf8b(utf8.size());
  s16 = utf16b.data();
  char* e8 = utf8b.data();
  ASSERT_EQ(convertUTF16toUTF8(&s16, e16, &e8, utf8b.data() + utf8b.size()), conversionOK);
  EXPECT_TRUE(std::equal(utf8.data(), d8, utf8b.data(), e8));
  std::vector<uint32_t> back2(all.size());
  s8 = utf8b.data();
  d32 = back2.data();
  ASSERT_EQ(convertUTF8toUTF32(&s8, e8, &d32, back2.data() + back2.size(), kUtf8CheckLegal), conversionOK);
  EXPECT_TRUE(back2 == all);
}
