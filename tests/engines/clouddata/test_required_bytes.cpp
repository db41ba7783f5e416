// The bytes a pattern's every match holds: read from the shipped expressions
// and from the constructs around them, and nothing where the reading cannot
// be sure.
#include "engines/clouddata/required_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using CloudUtils::ByteSet;

namespace {

// A set as its bytes and its ranges of three or more ("0-9", "@", "80-ff"
// for high bytes), sets joined by " ".
std::string describe(const std::vector<ByteSet>& sets) {
  std::string out;
  for (const ByteSet& set : sets) {
    if (!out.empty()) out += ' ';
    std::string ranges;
    for (size_t b = 0; b < 256; ++b) {
      if (!set.test(b)) continue;
      size_t end = b;
      while (end + 1 < 256 && set.test(end + 1)) ++end;
      auto name = [](size_t c) {
        if (c >= 0x80) {
          static const char kHex[] = "0123456789abcdef";
          return std::string{kHex[c >> 4], kHex[c & 15]};
        }
        return std::string(1, static_cast<char>(c));
      };
      if (!ranges.empty()) ranges += ',';
      if (end >= b + 2) {
        ranges += name(b) + "-" + name(end);
        b = end;
      } else {
        ranges += name(b);
      }
    }
    out += ranges;
  }
  return out;
}

TEST(RequiredBytes, FromPatterns) {
  const struct {
    const char* pattern;
    const char* sets;
  } cases[] = {
      // The shipped expressions (data/asextract.ini).
      {R"((?<email>[a-z0-9._%+\-]{1,64}+@(?:[a-z0-9\-]{1,63}+\.){1,8}[a-z]{2,24}+))",
       "%,+,-,.,0-9,_,a-z @ -,0-9,a-z . a-z"},
      {R"((?<phone>\+?\(?[0-9]{1,4}\)?(?:[ .\-]?\(?[0-9]{2,5}\)?){2,4}+))", "0-9"},
      {"(?<phone>(?:[０-９⓪①-⑨][ \\-]?){9,13}+)", "80-ff"},
      {"(?:qq|扣扣|企鹅)[ :：#号]{0,4}(?<qq>[0-9０-９⓪①-⑨]{5,12}+)", "0-9,80-ff"},
      {R"((?<![0-9A-Za-z:])(?<btc>(?:bitcoincash:)?[qp][02-9ac-hj-np-z]{41}+)(?![0-9A-Za-z]))",
       "p,q 0,2-9,a,c-h,j-n,p-z"},
      // Optional items, alternations and look-arounds give nothing.
      {"a?b*c{0,3}d{2}e+f{1,}", "d e f"},
      {"a|b", ""},
      {"(a|b)c", "c"},
      {"(?:x(?:y|z))?w", "w"},
      {"(?=@)x(?!#)(?<=x)(?<!y)", "x"},
      {"[^@]x", "x"},
      {"[\\d.]", ".,0-9"},
      {"[]a]", "],a"},
      {"[[:alpha:]]@", "@"},
      {"\\w+\\.\\d", "."},
      {"é", "c3"},
      {"(?'n'a)(?P<m>b)", "a b"},
      // Syntax the reading does not follow: no sets at all.
      {"(?i)abc", ""},
      {"(a)\\1", ""},
      {"\\x40", ""},
      {"\\Q@\\E", ""},
      {"x{,3}@", ""},
      {"x{2, 3}@", ""},
      {"(*UTF)@", ""},
      {"(a", ""},
      {"a)", ""},
      {"[a", ""},
      {"*a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(CloudUtils::requiredByteSets(c.pattern)), c.sets) << c.pattern;
}

TEST(RequiredBytes, TextsWithAndWithout) {
  const auto email = CloudUtils::requiredByteSets("[a-z]+@[a-z]+\\.[a-z]+");
  EXPECT_TRUE(CloudUtils::holdsRequiredBytes(email, "write to joe@example.com"));
  EXPECT_FALSE(CloudUtils::holdsRequiredBytes(email, "no address here."));
  EXPECT_FALSE(CloudUtils::holdsRequiredBytes(email, "joe@example"));
  EXPECT_FALSE(CloudUtils::holdsRequiredBytes(email, ""));
  const auto digits = CloudUtils::requiredByteSets("[0-9]{3}");
  EXPECT_TRUE(CloudUtils::holdsRequiredBytes(digits, "call 5"));
  EXPECT_FALSE(CloudUtils::holdsRequiredBytes(digits, "call me"));
  // No sets: every text is searched.
  EXPECT_TRUE(CloudUtils::holdsRequiredBytes({}, ""));
  EXPECT_TRUE(CloudUtils::holdsRequiredBytes({}, "x"));
}

// Sets built by hand at the ends of the byte range and of each 64-bit word,
// of one member (searched with memchr) and of two (searched byte by byte),
// each against a text holding the member, a neighbour only, or nothing.
TEST(RequiredBytes, OneAndTwoMemberSetsAtWordEdges) {
  const auto setOf = [](std::initializer_list<int> bytes) {
    CloudUtils::ByteSet set;
    for (const int b : bytes) set.set(static_cast<size_t>(b));
    return set;
  };
  const auto text = [](std::initializer_list<int> bytes) {
    std::string t = "xyz";
    for (const int b : bytes) t.push_back(static_cast<char>(b));
    return t;
  };
  const struct {
    std::initializer_list<int> members;
    int inside, beside;
  } cases[] = {
      {{0}, 0, 1},         {{255}, 255, 254},     {{63}, 63, 64},       {{64}, 64, 63},
      {{127}, 127, 128},   {{128}, 128, 127},     {{191}, 191, 192},    {{192}, 192, 191},
      {{63, 64}, 64, 65},  {{0, 255}, 255, 254},  {{100, 200}, 100, 150},
  };
  for (const auto& c : cases) {
    const std::vector<CloudUtils::ByteSet> sets = {setOf(c.members)};
    EXPECT_TRUE(CloudUtils::holdsRequiredBytes(sets, text({c.inside}))) << c.inside;
    EXPECT_FALSE(CloudUtils::holdsRequiredBytes(sets, text({c.beside}))) << c.inside;
    EXPECT_FALSE(CloudUtils::holdsRequiredBytes(sets, text({}))) << c.inside;
    CloudUtils::SAnchor anchor;
    anchor.set = sets[0];
    anchor.valid = true;
    // A continuation byte found at 3 moves the start back to the character's.
    const size_t start = (c.inside & 0xC0) == 0x80 ? 2u : 3u;
    EXPECT_EQ(CloudUtils::anchorSkip(anchor, text({c.inside})), start) << c.inside;
    EXPECT_EQ(CloudUtils::anchorSkip(anchor, text({c.beside})), std::string_view::npos) << c.inside;
  }
  // An empty set is never held.
  EXPECT_FALSE(CloudUtils::holdsRequiredBytes({CloudUtils::ByteSet()}, "abc"));
}

TEST(RequiredBytes, Anchors) {
  const struct {
    const char* pattern;
    const char* set;  // "" without an anchor
    size_t before;
  } cases[] = {
      // The shipped e-mail and first phone expressions.
      {R"((?<email>[a-z0-9._%+\-]{1,64}+@(?:[a-z0-9\-]{1,63}+\.){1,8}[a-z]{2,24}+))", "@", 64},
      {R"((?<phone>\+?\(?[0-9]{1,4}\)?(?:[ .\-]?\(?[0-9]{2,5}\)?){2,4}+))", "0-9", 2},
      {"(?<phone>(?:[０-９⓪①-⑨][ \\-]?){9,13}+)", "", 0},  // a group first
      {"x?.{0,3}[ab]{2}#", "#", 15},  // 1, then 3 characters of up to 4 bytes, then 2
      {"[ab]+#", "a,b", 0},  // unbounded before the single byte
      {"((?:x@))", "x", 0},
      {"(a)+b", "", 0},
      {"a|b", "", 0},
      // Where the subject starts could change the match: no anchor.
      {"(?<![a-z])@x", "", 0},
      {"\\b@", "", 0},
      {"^@", "", 0},
      {"\\Kx@", "", 0},
      {"(?i)@", "", 0},
  };
  for (const auto& c : cases) {
    CloudUtils::SAnchor anchor;
    const bool found = CloudUtils::findAnchor(c.pattern, anchor);
    EXPECT_EQ(found, *c.set != 0) << c.pattern;
    EXPECT_EQ(anchor.valid, found) << c.pattern;
    if (!found) continue;
    EXPECT_EQ(describe({anchor.set}), c.set) << c.pattern;
    EXPECT_EQ(anchor.before, c.before) << c.pattern;
  }
}

TEST(RequiredBytes, AnchorSkips) {
  CloudUtils::SAnchor email;
  ASSERT_TRUE(CloudUtils::findAnchor("[a-z]{1,4}@[a-z]+", email));
  EXPECT_EQ(CloudUtils::anchorSkip(email, "0123456789 joe@x"), 10u);  // 4 bytes before the '@'
  EXPECT_EQ(CloudUtils::anchorSkip(email, "ab@x"), 0u);
  EXPECT_EQ(CloudUtils::anchorSkip(email, "no address"), std::string_view::npos);
  EXPECT_EQ(CloudUtils::anchorSkip(email, ""), std::string_view::npos);
  // Never inside a character: back to the start of the two-byte "é".
  EXPECT_EQ(CloudUtils::anchorSkip(email, "xx\xC3\xA9" "abc@"), 2u);
  CloudUtils::SAnchor digits;
  ASSERT_TRUE(CloudUtils::findAnchor("\\+?[0-9]{3}", digits));
  EXPECT_EQ(CloudUtils::anchorSkip(digits, "call +555"), 5u);
  EXPECT_EQ(CloudUtils::anchorSkip(CloudUtils::SAnchor(), "anything"), 0u);  // no anchor: from the start
}

TEST(RequiredBytes, Spans) {
  const struct {
    const char* pattern;
    const char* span;  // "" without one
    size_t least;
  } cases[] = {
      // The shipped expressions (data/asextract.ini).
      {R"((?<phone>\+?\(?[0-9]{1,4}\)?(?:[ .\-]?\(?[0-9]{2,5}\)?){2,4}+))", " ,(,),+,-,.,0-9", 5},
      {"(?<phone>(?:[０-９⓪①-⑨][ \\-]?){9,13}+)", " ,-,80-ff", 18},
      {"(?:qq|扣扣|企鹅)[ :：#号]{0,4}(?<qq>[0-9０-９⓪①-⑨]{5,12}+)", " ,#,0-:,q,80-ff", 7},
      {"(?<![0-9A-Za-z*])(?<btc>[13LMmXxPpDdBbAaNnVvGg][1-9A-HJ-NP-Za-km-z*]{25,40}+)(?![0-9A-Za-z])",
       "*,1-9,A-H,J-N,P-Z,a-k,m-z", 26},
      {"(?<![0-9A-Za-z])(?<btc>(?:bc|tc|ltc|BC|TC|LTC)1[02-9ac-hj-np-zAC-HJ-NP-Z]{6,87}+)(?![0-9A-Za-z])",
       "0-9,A-H,J-N,P-Z,a-h,j-n,p-z", 9},
      {R"((?<![0-9A-Za-z:])(?<btc>(?:bitcoincash:)?[qp][02-9ac-hj-np-z]{41}+)(?![0-9A-Za-z]))",
       "0,2-:,a-z", 42},
      {R"((?<email>[a-z0-9._%+\-]{1,64}+@(?:[a-z0-9\-]{1,63}+\.){1,8}[a-z]{2,24}+))",
       "%,+,-,.,0-9,@,_,a-z", 6},
      // Optional items count their bytes, not their length; the shortest
      // branch gives the length; assertions and look-arounds take nothing.
      {"x{0,3}y", "x,y", 1},
      {"a|bcd", "a-d", 1},
      {"(?:ab|c)d", "a-d", 2},
      {"\\bab\\b$", "a,b", 2},
      {"(?=.)ab(?!\\w)", "a,b", 2},
      {"\\d{3}", "0-9", 3},
      // A character beyond ASCII: its bytes.
      {"é", "80-ff", 2},
      {"[é]{2}", "80-ff", 4},
      {"[éa]{2}", "a,80-ff", 2},
      {"a{5000}", "a", 4096},  // counted up to a bound
      // Bytes not known, or matches that may be empty: no span.
      {"a.b", "", 0},
      {"[^a]b", "", 0},
      {"\\w+@", "", 0},
      {"[[:alpha:]]", "", 0},
      {"a*", "", 0},
      {"(?i)ab", "", 0},
      {"(a)\\1", "", 0},
      {"\\Kab", "", 0},
  };
  for (const auto& c : cases) {
    CloudUtils::SAnchor anchor;
    CloudUtils::findAnchor(c.pattern, anchor);
    EXPECT_EQ(anchor.spanLeast, c.least) << c.pattern;
    EXPECT_EQ(anchor.spanLeast ? describe({anchor.span}) : "", c.span) << c.pattern;
  }
}

// The first run found reading windows from their ends is the one a plain
// walk over every start finds: runs at the edges, one byte short, split.
TEST(RequiredBytes, FirstSpanAgainstEveryStart) {
  CloudUtils::ByteSet set;
  for (const char c : std::string("abc")) set.set(static_cast<unsigned char>(c));
  set.set(0xFF);
  const auto plain = [&set](size_t least, const std::string& text) {
    for (size_t start = 0; start + least <= text.size(); ++start) {
      size_t n = 0;
      while (n < least && set.test(static_cast<unsigned char>(text[start + n]))) ++n;
      if (n == least) return start;
    }
    return std::string::npos;
  };
  const struct {
    size_t least;
    const char* text;
    size_t expected;
  } cases[] = {
      {3, "", std::string::npos},      {3, "ab", std::string::npos},  {3, "abc", 0},
      {3, "xabc", 1},                  {3, "abcx", 0},                {3, "abxabc", 3},
      {3, "aaxaaxaa", std::string::npos}, {3, "xxxxab", std::string::npos}, {3, "xxxxabc", 4},
      {3, "ab\xFF", 0},                {1, "xyzc", 3},                {1, "xyz", std::string::npos},
      {0, "", 0},                      {0, "xyz", 0},                 {4, "abcxabcxbca", std::string::npos},
      {4, "abcxabcxbcab", 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CloudUtils::firstSpan(set, c.least, c.text), c.expected) << c.least << " " << c.text;
    EXPECT_EQ(plain(c.least, c.text), c.expected) << c.least << " " << c.text;
  }
  // Random texts of members and others, for every length from 1 to 9.
  uint32_t state = 99;
  const char pieces[] = "abcxy\xFF";
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    state = state * 1103515245u + 12345u;
    const size_t length = (state >> 8) % 24;
    for (size_t k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      text.push_back(pieces[(state >> 8) % 6]);
    }
    const size_t least = 1 + round % 9;
    EXPECT_EQ(CloudUtils::firstSpan(set, least, text), plain(least, text)) << least << " " << text;
  }
}

// Without a span no search runs; with one, an anchor skips as without.
TEST(RequiredBytes, AnchorSkipsToSpans) {
  CloudUtils::SAnchor btc;
  EXPECT_FALSE(CloudUtils::findAnchor("(?<![a-z])[a-z]{5}", btc));
  EXPECT_EQ(CloudUtils::anchorSkip(btc, "abcd efgh"), std::string_view::npos);
  EXPECT_EQ(CloudUtils::anchorSkip(btc, "abcd efghi"), 0u);  // no anchor: from the start
  CloudUtils::SAnchor email;
  ASSERT_TRUE(CloudUtils::findAnchor("[a-z]{1,4}@[a-z]{3}", email));
  EXPECT_EQ(CloudUtils::anchorSkip(email, "j@ab x@y"), std::string_view::npos);  // '@' but no run of 5
  EXPECT_EQ(CloudUtils::anchorSkip(email, "j@ab abcdefgh@abc"), 0u);             // the first '@'
  EXPECT_EQ(CloudUtils::anchorSkip(email, "-----x abcdefgh@abc"), 11u);          // 4 before the '@'
}

}  // namespace
