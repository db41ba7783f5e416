#include "common/unicode_lower.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/unicode_lower_pairs.h"
#include "common/utf_codecs.h"
#include "support/hex_text.h"

using namespace ascommon;
using orvel_test::hex;

namespace {

const UNICODETOLOWER& lower() { return UNICODETOLOWER::instance(); }

std::string utf8(std::initializer_list<uint32_t> codePoints) {
  std::string s;
  char buf[4];
  for (uint32_t c : codePoints) s.append(buf, utf8EncodeCodePoint(c, buf));
  return s;
}

struct Lowered {
  int32_t result;
  std::string text;
};

// Runs one of the UTF-8 operations with a capacity (default: ample).
Lowered run(bool regex, const std::string& in, size_t capacity = 0) {
  if (capacity == 0) capacity = in.size() * 8 + 8;
  std::vector<char> out(capacity ? capacity : 1, '\x7E');
  size_t length = 12345;
  const int32_t r = regex ? lower().UTF8_regex_tolower(in.data(), in.size(), out.data(), capacity, &length)
                          : lower().UTF8_tolower(in.data(), in.size(), out.data(), capacity, &length);
  EXPECT_LE(length, capacity);
  return {r, std::string(out.data(), length)};
}

}  // namespace

TEST(UnicodeLowerTable, CountsAndOrder) {
  size_t supplementary = 0;
  bool has2C2F = false;
  for (size_t i = 0; i < kUnicodeLowerPairCount; ++i) {
    const UnicodeLowerPair& p = kUnicodeLowerPairs[i];
    if (i) {
      EXPECT_LT(kUnicodeLowerPairs[i - 1].codePoint, p.codePoint) << "at " << i;
    }
    if (p.codePoint > 0xFFFF) ++supplementary;
    if (p.codePoint == 0x2C2F) has2C2F = true;
  }
  EXPECT_EQ(kUnicodeLowerPairCount, 1304u);
  EXPECT_EQ(supplementary, 193u);
  EXPECT_EQ(kUnicodeLowerPairs[kUnicodeLowerPairCount - 1].codePoint, 0x1E921u);
  EXPECT_FALSE(has2C2F);
}

TEST(UnicodeLowerTable, EveryPairIsFoundAndNothingElseChanges) {
  // Catches bucket mistakes: every supplementary source must be reachable.
  for (size_t i = 0; i < kUnicodeLowerPairCount; ++i) {
    EXPECT_EQ(lower().tolower(kUnicodeLowerPairs[i].codePoint), kUnicodeLowerPairs[i].lower)
        << std::hex << kUnicodeLowerPairs[i].codePoint;
  }
  size_t changed = 0;
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) changed += lower().tolower(c) != c;
  EXPECT_EQ(changed, kUnicodeLowerPairCount);
}

TEST(UnicodeLowerTable, SeparateInstanceMatchesTheProcessWideOne) {
  std::unique_ptr<UNICODETOLOWER> own(new UNICODETOLOWER);
  for (uint32_t c = 0; c < 0x20000; ++c) ASSERT_EQ(own->tolower(c), lower().tolower(c)) << std::hex << c;
  const UNICODETOLOWER::SpecialEntry* e = own->findSpecial(0x00CC);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 3u);
}

TEST(UnicodeLower, CodePoints) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      // ASCII
      {'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['}, {0, 0},
      // Latin
      {0x00C0, 0x00E0}, {0x00DE, 0x00FE}, {0x00D7, 0x00D7}, {0x0178, 0x00FF}, {0x0130, 0x0069},
      {0x1E9E, 0x00DF}, {0x212A, 'k'}, {0x023A, 0x2C65}, {0xA7AE, 0x026A},
      // Greek
      {0x0391, 0x03B1}, {0x03A3, 0x03C3}, {0x03C2, 0x03C2}, {0x2126, 0x03C9}, {0x1F08, 0x1F00},
      // Cyrillic
      {0x0401, 0x0451}, {0x0414, 0x0434}, {0x042F, 0x044F}, {0x0460, 0x0461},
      // Supplementary planes: Deseret, Osage, Old Hungarian, Warang Citi, Adlam
      {0x10400, 0x10428}, {0x104B0, 0x104D8}, {0x10C80, 0x10CC0}, {0x118A0, 0x118C0},
      {0x1E900, 0x1E922}, {0x1E921, 0x1E943},
      // Unmapped or already lower
      {0x10428, 0x10428}, {0x1F600, 0x1F600}, {0x1E922, 0x1E922}, {0x10FFFF, 0x10FFFF},
      {0x110000, 0x110000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xD800, 0xD800},
      // Added from Unicode 11.0 on: left unmapped
      {0x1C90, 0x1C90}, {0x2C2F, 0x2C2F}, {0x16E40, 0x16E40}, {0x10570, 0x10570}, {0xA7C0, 0xA7C0},
  };
  for (const Case& c : cases) EXPECT_EQ(lower().tolower(c.in), c.out) << std::hex << c.in;
}

TEST(UnicodeLower, SpecialEntries) {
  struct Case {
    uint32_t codePoint;
    std::vector<uint32_t> alternatives;
  } cases[] = {
      {0x0130, {0x69, 0x307}},        {0x0049, {0x69, 0x307}},        {0x004A, {0x6A, 0x307}},
      {0x012E, {0x12F, 0x307}},       {0x00CC, {0x69, 0x307, 0x300}}, {0x00CD, {0x69, 0x307, 0x301}},
      {0x0128, {0x69, 0x307, 0x303}},
  };
  for (const Case& c : cases) {
    const UNICODETOLOWER::SpecialEntry* e = lower().findSpecial(c.codePoint);
    ASSERT_NE(e, nullptr) << std::hex << c.codePoint;
    EXPECT_EQ(e->codePoint, c.codePoint);
    EXPECT_EQ(std::vector<uint32_t>(e->alternatives, e->alternatives + e->count), c.alternatives);
  }
  EXPECT_EQ(lower().findSpecial('i'), nullptr);
  EXPECT_EQ(lower().findSpecial(0), nullptr);
}

TEST(UnicodeLowerUtf8, Text) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Hello, WORLD 123", "hello, world 123"},
      {utf8({0xC0, 0xC9, 0xCE, 0xD5, 0xDC}), utf8({0xE0, 0xE9, 0xEE, 0xF5, 0xFC})},
      {utf8({0x03A3, 0x0391, 0x03A3}), utf8({0x03C3, 0x03B1, 0x03C3})},
      {utf8({0x0414, 0x043E, 0x041C}), utf8({0x0434, 0x043E, 0x043C})},
      {utf8({'x', 0x10400, 0x1E900, 0x1F600}), utf8({'x', 0x10428, 0x1E922, 0x1F600})},
      // Lengths change: 2 bytes to 1, 2 to 3, 3 to 1.
      {utf8({0x0130, 0x023A, 0x212A}), utf8({'i', 0x2C65, 'k'})},
      // Surrogates and values above U+10FFFF in shortest form pass unchanged.
      {"\xED\xA0\x80" "A", "\xED\xA0\x80" "a"},
      {"\xF4\x90\x80\x80" "A", "\xF4\x90\x80\x80" "a"},
  };
  for (const Case& c : cases) {
    const Lowered r = run(false, c.in);
    EXPECT_EQ(r.result, 0) << hex(c.in);
    EXPECT_EQ(r.text, c.out) << hex(c.in);
  }
}

TEST(UnicodeLowerUtf8, CapacityNeedsFourFreeBytesPerCharacter) {
  EXPECT_EQ(run(false, "ABC", 5).result, UNICODETOLOWER::kErrOutputTooSmall);
  EXPECT_EQ(run(false, "ABC", 5).text, "ab");  // what was written stays counted
  const Lowered ok = run(false, "ABC", 6);
  EXPECT_EQ(ok.result, 0);
  EXPECT_EQ(ok.text, "abc");
  EXPECT_EQ(run(false, "A", 3).result, UNICODETOLOWER::kErrOutputTooSmall);
  EXPECT_EQ(run(false, "\xC3\x89", 4).text, "\xC3\xA9");
  // Runs of ASCII stop at the same place: each character, ASCII or not,
  // is written while 4 bytes are free before it.
  const std::string mixed = "Hello WORLD \xC3\x89t\xC3\xA9 AND MORE";
  const std::string lowered = "hello world \xC3\xA9t\xC3\xA9 and more";
  for (size_t capacity = 1; capacity <= mixed.size() + 4; ++capacity) {
    size_t expected = 0;  // bytes written: whole characters while 4 bytes are free
    for (size_t pos = 0; pos < lowered.size() && capacity - expected >= 4;) {
      const size_t size = static_cast<uint8_t>(lowered[pos]) < 0x80 ? 1 : 2;
      expected += size;
      pos += size;
    }
    const Lowered r = run(false, mixed, capacity);
    EXPECT_EQ(r.result, expected == lowered.size() ? 0 : UNICODETOLOWER::kErrOutputTooSmall) << capacity;
    EXPECT_EQ(r.text, lowered.substr(0, expected)) << capacity;
  }
}

TEST(UnicodeLowerUtf8, ArgumentsAndUndecodableInput) {
  char out[16];
  size_t length = 99;
  EXPECT_EQ(lower().UTF8_tolower(nullptr, 1, out, sizeof out, &length), UNICODETOLOWER::kErrNullArgument);
  EXPECT_EQ(lower().UTF8_tolower("A", 1, nullptr, sizeof out, &length), UNICODETOLOWER::kErrNullArgument);
  EXPECT_EQ(lower().UTF8_tolower("A", 1, out, sizeof out, nullptr), UNICODETOLOWER::kErrNullArgument);
  EXPECT_EQ(lower().UTF8_regex_tolower(nullptr, 1, out, sizeof out, &length), UNICODETOLOWER::kErrNullArgument);
  EXPECT_EQ(lower().UTF8_tolower("A", 0, out, 0, &length), 0);
  EXPECT_EQ(length, 0u);

  struct Case {
    std::string in, before;
  } cases[] = {
      {"AB\xE2\x82", "ab"},   // truncated 3-byte sequence
      {"A\xC3", "a"},         // truncated 2-byte sequence
      {"A\xC3" "B", "a"},     // bad continuation
      {"\x80" "A", ""},       // stray continuation read as a lead, bad second byte
      {"A\xF0\x9F\x98", "a"}, // truncated 4-byte sequence
  };
  for (const Case& c : cases) {
    for (bool regex : {false, true}) {
      const Lowered r = run(regex, c.in);
      EXPECT_EQ(r.result, UNICODETOLOWER::kErrInvalidInput) << hex(c.in);
      EXPECT_EQ(r.text, c.before) << hex(c.in);
    }
  }
}

// The lenient decoder reads non-shortest forms as their value (C0 AF as '/',
// C0 80 as NUL). Lower-casing must not let such a sequence come out as that
// character: later checks of the lower-cased text would see a '/', '.', '@' or
// NUL the message never spelled. These sequences are copied unchanged and the
// rest of the text is still lower-cased.
TEST(UnicodeLowerUtf8, NonShortestFormsAreCopiedNotDecoded) {
  const std::string cases[] = {
      "\xC0\xAF",          // '/'
      "\xC0\x80",          // NUL
      "\xC0\xAE",          // '.'
      "\xC1\x80",          // '@'
      "\xC1\x81",          // 'A' stays as it is spelled
      "\x80\xAF",          // stray continuation + continuation: '/'
      "\xBF\xBF",          // stray continuation pair: U+07FF
      "\xE0\x80\xAF",      // 3-byte '/'
      "\xE0\x9F\xBF",      // 3-byte U+07FF
      "\xF0\x80\x80\xAF",  // 4-byte '/'
      "\xF0\x8F\xBF\xBF",  // 4-byte U+FFFF
      "\xF8\x80\x80\xAF",  // 5-byte class lead read as 4 bytes: '/'
      "\xFF\x80\x80\x80",
  };
  for (const std::string& seq : cases) {
    for (bool regex : {false, true}) {
      const std::string in = "A" + seq + "B";
      const Lowered r = run(regex, in);
      EXPECT_EQ(r.result, 0) << hex(in);
      EXPECT_EQ(r.text, "a" + seq + "b") << hex(in);
      EXPECT_EQ(r.text.find('/'), std::string::npos) << hex(in);
      EXPECT_EQ(r.text.find('\0'), std::string::npos) << hex(in);
    }
  }
}

TEST(UnicodeLowerUtf8, RegexPatterns) {
  const std::string iGroup = "(i|" + utf8({0x307}) + ")";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC", "abc"},
      {"I", iGroup},
      {utf8({0x0130}), iGroup},
      {"J", "(j|" + utf8({0x307}) + ")"},
      {utf8({0x00CC}), "(i|" + utf8({0x307}) + "|" + utf8({0x300}) + ")"},
      {utf8({0x012E}), "(" + utf8({0x12F}) + "|" + utf8({0x307}) + ")"},
      // Inside brackets every character is plainly lower-cased.
      {"[I]", "[i]"},
      {"[" + utf8({0x0130, 0x00CC}) + "]", "[i" + utf8({0x00EC}) + "]"},
      {"[A-Z]I", "[a-z]" + iGroup},
      {"a]I", "a]" + iGroup},
      // Escapes keep the escaped character, all of its bytes.
      {"\\I", "\\I"},
      {"\\D\\W", "\\D\\W"},
      {"\\" + utf8({0x00C9}) + utf8({0x00C9}), "\\" + utf8({0x00C9}) + utf8({0x00E9})},
      {"\\\\I", "\\\\" + iGroup},
      {"\\[I]", "\\[" + iGroup + "]"},
      // A non-shortest backslash or bracket is no pattern syntax.
      {"\xC1\x9CI", "\xC1\x9C" + iGroup},
      {"\xC1\x9BI", "\xC1\x9B" + iGroup},
  };
  for (const Case& c : cases) {
    const Lowered r = run(true, c.in);
    EXPECT_EQ(r.result, 0) << hex(c.in);
    EXPECT_EQ(r.text, c.out) << hex(c.in) << "-> " << hex(r.text);
  }
  // Plain lower-casing knows no groups.
  EXPECT_EQ(run(false, "I" + utf8({0x0130})).text, "ii");
}

TEST(UnicodeLowerUtf8, RegexCapacity) {
  // The group "(i|U+0307)" is 6 bytes and must fit whole.
  EXPECT_EQ(run(true, "I", 5).result, UNICODETOLOWER::kErrOutputTooSmall);
  EXPECT_EQ(run(true, "I", 5).text, "");
  EXPECT_EQ(run(true, "I", 6).result, 0);
  // A backslash needs one byte, an escaped character its own length.
  EXPECT_EQ(run(true, "\\" + utf8({0xC9}), 3).result, 0);
  const Lowered short2 = run(true, "\\" + utf8({0xC9}), 2);
  EXPECT_EQ(short2.result, UNICODETOLOWER::kErrOutputTooSmall);
  EXPECT_EQ(short2.text, "\\");
  EXPECT_EQ(run(true, "\\", 1).result, 0);
}

TEST(UnicodeLowerUtf8, Validity) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {utf8({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}), true},
      {"\xC0\x80", true},          // overlong passes the structural scan
      {"\xED\xA0\x80", true},      // surrogate passes
      {"\xF7\xBF\xBF\xBF", true},  // above U+10FFFF passes
      {"\x80", false},
      {"a\xBF", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},
      {"\xC3\x41", false},
      {"\xF0\x9F\x98\x80\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(UNICODETOLOWER::isValidUTF8(c.text.data(), c.text.size()), c.valid) << hex(c.text);
  EXPECT_TRUE(UNICODETOLOWER::isValidUTF8(nullptr, 0));
  EXPECT_FALSE(UNICODETOLOWER::isValidUTF8(nullptr, 1));
  // Embedded NUL bytes are characters too.
  EXPECT_TRUE(UNICODETOLOWER::isValidUTF8("a\0b", 3));
}

TEST(UnicodeLowerUtf32, PlainAndRegex) {
  const uint32_t in[] = {'A', 0x0130, 0x10400, '[', 'I', ']', '\\', 'I', 0x00CC};
  uint32_t out[32];
  size_t bytes = 0;
  ASSERT_EQ(lower().UTF32_tolower(in, sizeof in, out, sizeof out, &bytes), 0);
  const std::vector<uint32_t> plain = {'a', 'i', 0x10428, '[', 'i', ']', '\\', 'i', 0x00EC};
  EXPECT_EQ(std::vector<uint32_t>(out, out + bytes / 4), plain);

  ASSERT_EQ(lower().UTF32_regex_tolower(in, sizeof in, out, sizeof out, &bytes), 0);
  const std::vector<uint32_t> regex = {'a',  '(', 'i', '|',   0x307, ')', 0x10428, '[', 'i', ']',
                                       '\\', 'I', '(', 'i',   '|',   0x307, '|', 0x300, ')'};
  EXPECT_EQ(std::vector<uint32_t>(out, out + bytes / 4), regex);

  // Capacity in bytes, one unit free per character; a partial unit is ignored.
  EXPECT_EQ(lower().UTF32_tolower(in, 3 * 4 + 2, out, 11, &bytes), UNICODETOLOWER::kErrOutputTooSmall);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(lower().UTF32_tolower(in, 3 * 4 + 2, out, 12, &bytes), 0);
  EXPECT_EQ(bytes, 12u);
  EXPECT_EQ(lower().UTF32_regex_tolower(in + 1, 4, out, 4 * 4, &bytes), UNICODETOLOWER::kErrOutputTooSmall);
  EXPECT_EQ(lower().UTF32_regex_tolower(in + 1, 4, out, 5 * 4, &bytes), 0);
  EXPECT_EQ(lower().UTF32_tolower(nullptr, 4, out, 4, &bytes), UNICODETOLOWER::kErrNullArgument);
  EXPECT_EQ(lower().UTF32_regex_tolower(in, 4, out, 4, nullptr), UNICODETOLOWER::kErrNullArgument);
}
