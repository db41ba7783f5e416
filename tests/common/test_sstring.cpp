#include "common/sstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/unicode_lower.h"
#include "common/usstring.h"
#include "support/test_host.h"

using ascommon::sstring;
using ascommon::sstringLess;
using ascommon::usstring;

namespace {

class SString : public orvel_test::TestHostFixture {
 protected:
  // Build the lower-casing tables under the default services: they live for
  // the process and are no test's leak.
  static void SetUpTestSuite() { (void)UNICODETOLOWER::instance(); }

  static bool isInline(const sstring& s) { return orvel_test::inside(&s, sizeof s, s.c_str()); }
};

std::string bytes(const sstring& s) { return std::string(s.c_str(), s.length()); }

sstring withBytes(const char* data, size_t n) {
  sstring s;
  s.assign(data, n);
  return s;
}

// ---- Storage ---------------------------------------------------------------

// Texts made from characters (the constructor and the assignment, which take
// a shortcut for "") against the plain length-taking assignment, from an
// unset, an inline and a heap-held string: the same content, length,
// capacity, error and storage, and no block left behind.
TEST_F(SString, TextsMatchTheLengthTakingAssignment) {
  const std::string t24(24, 'h');
  const char* texts[] = {"", "a", "abc", "twenty-three characters", t24.c_str()};
  const char* before[] = {nullptr, "x", t24.c_str()};
  for (const char* text : texts) {
    for (const char* start : before) {
      SCOPED_TRACE(std::string(start ? start : "(unset)") + " <- \"" + text + "\"");
      sstring plain(start);
      plain.setLastError(-250);
      plain.assign(text, std::strlen(text));
      sstring assigned(start);
      assigned.setLastError(-250);
      assigned = text;
      sstring made(text);
      for (const sstring* s : {&assigned, &made}) {
        ASSERT_FALSE(s->isNull());
        EXPECT_EQ(bytes(*s), bytes(plain));
        EXPECT_EQ(s->length(), plain.length());
        EXPECT_EQ(s->capacity(), plain.capacity());
        EXPECT_EQ(s->getLastError(), plain.getLastError());
        EXPECT_EQ(isInline(*s), isInline(plain));
        EXPECT_EQ(s->c_str()[s->length()], 0);
        EXPECT_TRUE(*s == plain);
        EXPECT_EQ(s->hash(), plain.hash());
      }
    }
  }
  EXPECT_EQ(host().liveBlocks(), 0u);
}


TEST_F(SString, InlineLimitIs23Bytes) {
  const std::string t23(23, 'a'), t24(24, 'b');

  sstring a(t23.c_str());
  EXPECT_TRUE(isInline(a));
  EXPECT_EQ(a.length(), 23u);
  EXPECT_EQ(a.capacity(), 24u);
  EXPECT_EQ(host().liveBlocks(), 0u);

  sstring b(t24.c_str());
  EXPECT_FALSE(isInline(b));
  EXPECT_EQ(host().blockSize(b.c_str()), 25u);
  EXPECT_EQ(b.capacity(), 25u);

  a.append("x", 1);  // 23 + 1 leaves the inline buffer for an exact block
  EXPECT_FALSE(isInline(a));
  EXPECT_EQ(host().blockSize(a.c_str()), 25u);
  EXPECT_EQ(a.capacity(), 25u);
  EXPECT_EQ(bytes(a), t23 + "x");
}

TEST_F(SString, UnsetAndEmptyAreDistinct) {
  sstring unset;
  EXPECT_TRUE(unset.isNull());
  EXPECT_EQ(unset.length(), 0u);
  EXPECT_EQ(unset.capacity(), 0u);
  EXPECT_EQ(unset.getLastError(), 0);
  EXPECT_TRUE(sstring(static_cast<const char*>(nullptr)).isNull());
  EXPECT_TRUE(sstring(nullptr, 5).isNull());

  sstring empty("");
  EXPECT_FALSE(empty.isNull());
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty.capacity(), 1u);

  sstring s("abc");
  EXPECT_EQ(s.assign(nullptr, 3), 0);
  EXPECT_TRUE(s.isNull());
  s = "abc";
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.isNull());
  s = std::string(40, 'z').c_str();
  s.clear();
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_EQ(host().liveBlocks(), 0u);  // clear freed the block

  // Concatenation: unset operands count as empty, an empty total is unset.
  EXPECT_TRUE((sstring() + sstring()).isNull());
  EXPECT_TRUE((sstring("") + sstring()).isNull());
  EXPECT_TRUE((sstring("") + sstring("")).isNull());
  sstring ab = sstring("a") + sstring() + sstring("b");
  EXPECT_STREQ(ab.c_str(), "ab");
  EXPECT_EQ(ab.capacity(), 3u);
}

TEST_F(SString, EmbeddedZeroBytes) {
  // The buffer constructor measures up to the first zero; assign keeps it.
  sstring cut("ab\0de", 5);
  EXPECT_EQ(cut.length(), 2u);
  EXPECT_STREQ(cut.c_str(), "ab");
  sstring kept = withBytes("ab\0de", 5);
  EXPECT_EQ(kept.length(), 5u);
  EXPECT_EQ(bytes(kept), std::string("ab\0de", 5));

  // A copy keeps all the bytes; the concatenation copies each operand only
  // up to its first zero, leaving zeros for the rest.
  sstring copy(kept);
  EXPECT_EQ(bytes(copy), std::string("ab\0de", 5));
  sstring joined = kept + sstring("xy");
  EXPECT_EQ(joined.length(), 7u);
  EXPECT_EQ(bytes(joined), std::string("ab\0\0\0xy", 7));

  // == compares the length bytes, != only up to the terminator.
  sstring x = withBytes("a\0b", 3), y = withBytes("a\0c", 3);
  EXPECT_FALSE(x == y);
  EXPECT_FALSE(x != y);
  EXPECT_NE(x.hash(), y.hash());
}

TEST_F(SString, IndexAccess) {
  sstring s("abc");
  EXPECT_EQ(s[0], 'a');
  EXPECT_EQ(s[3], '\0');  // the terminator position is in range
  EXPECT_EQ(s.getLastError(), 0);
  EXPECT_EQ(s[5], 'Y');
  EXPECT_EQ(s.getLastError(), -250);

  s[5] = 'q';  // a write to the placeholder touches no content
  EXPECT_EQ(s[9], 'Y');
  EXPECT_STREQ(s.c_str(), "abc");

  const sstring unset;
  EXPECT_EQ(unset[0], 'Y');
  EXPECT_EQ(unset.getLastError(), -250);
}

TEST_F(SString, CopyAndAssignment) {
  const std::string longText(100, 'L');
  sstring src(longText.c_str());
  sstring copy(src);
  EXPECT_EQ(bytes(copy), longText);
  EXPECT_NE(copy.c_str(), src.c_str());
  EXPECT_EQ(copy.capacity(), 101u);

  sstring target("old");
  target = src;
  EXPECT_EQ(bytes(target), longText);
  auto& same = target;  // one object under two names: a self-assignment
  target = same;        // changes nothing
  EXPECT_EQ(bytes(target), longText);
  target = sstring();
  EXPECT_TRUE(target.isNull());

  // Assignment from a pointer into the string's own content.
  sstring self("hello world");
  self = self.c_str() + 6;
  EXPECT_STREQ(self.c_str(), "world");

  sstring moved(std::move(src));
  EXPECT_EQ(bytes(moved), longText);
  EXPECT_TRUE(src.isNull());  // NOLINT(bugprone-use-after-move)
  sstring smallMoved(sstring("tiny"));
  EXPECT_STREQ(smallMoved.c_str(), "tiny");
  EXPECT_TRUE(isInline(smallMoved));
}

TEST_F(SString, AllocationFailureKeepsContent) {
  sstring s("short");
  sstring heap(std::string(50, 'h').c_str());
  host().failAll(true);

  EXPECT_EQ(s.append(std::string(40, 'x').c_str(), 40), 0);  // always 0; the failure is stored
  EXPECT_EQ(s.getLastError(), -2);
  EXPECT_STREQ(s.c_str(), "short");

  EXPECT_EQ(heap.assign(std::string(60, 'y').c_str(), 60), -2);
  EXPECT_EQ(bytes(heap), std::string(50, 'h'));

  sstring target("keep");
  target = heap;
  EXPECT_EQ(target.getLastError(), -2);
  EXPECT_STREQ(target.c_str(), "keep");

  EXPECT_EQ(s.resize(100, 'r'), -2);
  EXPECT_STREQ(s.c_str(), "short");

  sstring copy(heap);
  EXPECT_TRUE(copy.isNull());
  EXPECT_EQ(copy.getLastError(), -2);
  host().failAll(false);
}

// ---- Resize ----------------------------------------------------------------

TEST_F(SString, ResizeWithFillAndForWriting) {
  sstring s("abc");
  ASSERT_EQ(s.resize(10, 'x'), 0);
  EXPECT_EQ(bytes(s), std::string(10, 'x'));
  EXPECT_TRUE(isInline(s));
  EXPECT_EQ(s.capacity(), 11u);

  ASSERT_EQ(s.resize(30, 'x'), 0);
  EXPECT_EQ(host().blockSize(s.c_str()), 31u);
  EXPECT_EQ(s.length(), 30u);
  // Every filled byte survives a copy (the terminator is counted in the capacity).
  sstring copy(s);
  EXPECT_EQ(bytes(copy), std::string(30, 'x'));
  EXPECT_EQ(copy.c_str()[30], '\0');

  // Fill 0: a zeroed area of n bytes for the caller to write into.
  ASSERT_EQ(s.resize(30, 0), 0);
  EXPECT_EQ(host().blockSize(s.c_str()), 30u);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 30u);
  EXPECT_EQ(s[29], '\0');
  std::memcpy(s.data(), "written", 7);
  EXPECT_EQ(s.setLength(30), -250);
  ASSERT_EQ(s.setLength(7), 0);
  EXPECT_STREQ(s.c_str(), "written");
  EXPECT_EQ(s.capacity(), 8u);

  sstring zero;
  ASSERT_EQ(zero.resize(0, 0), 0);
  sstring zeroCopy(zero);
  EXPECT_FALSE(zeroCopy.isNull());
  EXPECT_STREQ(zeroCopy.c_str(), "");
}

// ---- Append ----------------------------------------------------------------

TEST_F(SString, AppendCases) {
  sstring s;
  s.append(nullptr, 3);
  s.append("abc", 0);
  EXPECT_TRUE(s.isNull());
  s.append("abc", 3);  // an unset string becomes a copy
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.capacity(), 4u);

  s.append(sstring("def"));
  EXPECT_STREQ(s.c_str(), "abcdef");
  s.append(sstring());
  EXPECT_STREQ(s.c_str(), "abcdef");

  // Appending a string to itself, inline and on the heap.
  s.append(s);
  EXPECT_STREQ(s.c_str(), "abcdefabcdef");
  s.append(s);
  EXPECT_EQ(bytes(s), "abcdefabcdefabcdefabcdef");
  s.append(s);
  EXPECT_EQ(s.length(), 48u);
  EXPECT_EQ(bytes(s), std::string("abcdefabcdefabcdefabcdef") + "abcdefabcdefabcdefabcdef");

  // Embedded zeros are appended as given.
  sstring z("a");
  z.append("\0b", 2);
  EXPECT_EQ(bytes(z), std::string("a\0b", 3));
}

TEST_F(SString, AppendIsLinearAndCapacityStaysLengthPlusOne) {
  const std::string chunk = "0123456789abcdef";
  sstring s;
  std::string expected;
  const size_t target = 1 << 20;
  while (expected.size() < target) {
    s.append(chunk.c_str(), chunk.size());
    expected += chunk;
    ASSERT_EQ(s.capacity(), s.length() + 1);
    ASSERT_EQ(s.getLastError(), 0);
  }
  EXPECT_EQ(bytes(s), expected);
  EXPECT_GE(host().blockSize(s.c_str()), s.capacity());
  // Geometric growth: a few dozen blocks for 65,536 appends, not one each.
  EXPECT_LT(host().allocations(), 64u);

  // Index access stops at the capacity, not at the growth reserve.
  EXPECT_EQ(s[s.length()], '\0');
  EXPECT_EQ(s[s.length() + 1], 'Y');

  // A copy is exactly sized.
  sstring copy(s);
  EXPECT_EQ(host().blockSize(copy.c_str()), s.length() + 1);
}

// ---- Search ----------------------------------------------------------------

TEST_F(SString, Searches) {
  sstring s("Hello World, hello");
  size_t pos = 99;
  EXPECT_TRUE(s.find("hello", pos));
  EXPECT_EQ(pos, 13u);
  EXPECT_TRUE(s.find("", pos));
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(s.find("HELLO", pos));
  EXPECT_FALSE(s.find(nullptr, pos));
  EXPECT_TRUE(s.find_nocase("WORLD", pos));
  EXPECT_EQ(pos, 6u);
  EXPECT_FALSE(s.find_nocase("planet", pos));

  EXPECT_TRUE(s.find_char('o', pos));
  EXPECT_EQ(pos, 4u);
  EXPECT_TRUE(s.rfind_char('o', pos));
  EXPECT_EQ(pos, 17u);
  EXPECT_TRUE(s.rfind_char('H', pos));
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(s.find_char('z', pos));

  const sstring unset;
  EXPECT_FALSE(unset.find("", pos));
  EXPECT_FALSE(unset.find_nocase("", pos));
  EXPECT_FALSE(unset.find_char('a', pos));
  EXPECT_FALSE(unset.rfind_char('a', pos));

  // find_char looks over the length, past an embedded zero.
  sstring z = withBytes("a\0b", 3);
  EXPECT_TRUE(z.find_char('b', pos));
  EXPECT_EQ(pos, 2u);
}

// ---- Comparison and hash ---------------------------------------------------

TEST_F(SString, ComparisonOperators) {
  const sstring unset1, unset2, empty(""), a("a"), ab("ab"), abc("abc"), abd("abd"), high("\xE9");
  struct Case {
    const sstring* l;
    const sstring* r;
    bool eq, ne, lt, gt;
  } cases[] = {
      {&unset1, &unset2, true, false, false, false},
      {&unset1, &unset1, true, false, false, false},
      {&abc, &abc, true, false, false, false},  // same object
      {&unset1, &a, false, true, true, false},
      {&a, &unset1, false, true, true, false},  // "less" in both directions
      {&unset1, &empty, false, true, true, false},
      {&empty, &unset1, false, true, true, false},
      {&abc, &abd, false, true, true, false},
      {&abd, &abc, false, true, false, true},
      {&ab, &abc, false, true, true, false},
      {&abc, &ab, false, true, false, true},
      {&high, &a, false, true, false, true},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + (c.l->c_str() ? c.l->c_str() : "<unset>") + "' vs '" +
                 (c.r->c_str() ? c.r->c_str() : "<unset>") + "'");
    EXPECT_EQ(*c.l == *c.r, c.eq);
    EXPECT_EQ(c.l->isEqual(*c.r), c.eq);
    EXPECT_EQ(*c.l != *c.r, c.ne);
    EXPECT_EQ(*c.l < *c.r, c.lt);
    EXPECT_EQ(*c.l > *c.r, c.gt);
  }
  EXPECT_TRUE(sstring("abc") == sstring("abc"));
}

TEST_F(SString, CompareCodes) {
  const sstring unset, abc("abc"), upper("ABC"), abd("abd");
  EXPECT_EQ(unset.compare(abc), -3);
  EXPECT_EQ(unset.compare(unset), -3);
  EXPECT_EQ(unset.compare(static_cast<const char*>(nullptr)), -3);
  EXPECT_EQ(abc.compare(unset), -2);
  EXPECT_EQ(abc.compare(static_cast<const char*>(nullptr)), -2);

  EXPECT_EQ(abc.compare(abc), 0);
  EXPECT_EQ(abc.compare(abd), -1);
  EXPECT_EQ(abd.compare("abc"), 1);
  EXPECT_EQ(abc.compare("ab"), 1);
  EXPECT_EQ(sstring("\xE9").compare("a"), 1);
  EXPECT_NE(abc.compare(upper), 0);
  EXPECT_EQ(abc.compare(upper, true), 0);
  EXPECT_EQ(abc.compare("AbC", true), 0);
  EXPECT_LT(abc.compare("ABD", true), 0);
  EXPECT_GT(abd.compare("ABC", true), 0);
}

TEST_F(SString, Hash) {
  EXPECT_EQ(sstring("abc").hash(), 193409669u);
  EXPECT_EQ(sstring("").hash(), 0u);
  EXPECT_EQ(sstring().hash(), 0u);
  EXPECT_EQ(sstring("\xE9").hash(), 4294789708u);  // the byte is sign-extended
  EXPECT_NE(withBytes("ab\0", 3).hash(), sstring("ab").hash());
}

TEST_F(SString, StrictOrderForSortedContainers) {
  std::vector<sstring> items;
  items.emplace_back("b");
  items.emplace_back();
  items.push_back(withBytes("a\0b", 3));
  items.emplace_back("");
  items.emplace_back("a");
  items.emplace_back("\xE9");
  items.emplace_back("ab");

  std::set<sstring, sstringLess> set(items.begin(), items.end());
  set.insert(sstring());
  set.insert(sstring("a"));
  ASSERT_EQ(set.size(), items.size());

  std::vector<std::string> order;
  for (const sstring& s : set) order.push_back(s.isNull() ? "<unset>" : bytes(s));
  const std::vector<std::string> expected = {"<unset>", "", "a", std::string("a\0b", 3), "ab", "b", "\xE9"};
  EXPECT_EQ(order, expected);

  sstringLess less;
  for (const sstring& x : items) EXPECT_FALSE(less(x, x));
}

// ---- Wide conversion -------------------------------------------------------

TEST_F(SString, ToWide) {
  orvel_test::ScopedCtype utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  usstring w = sstring("a\xC3\xA9\xF0\x9F\x98\x80").to_usstring();
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(w.length(), 4u);
  EXPECT_EQ(w.capacity(), 5u);
  EXPECT_EQ(std::u16string(w.c_str(), w.length()), std::u16string(u"a\u00E9\U0001F600"));

  EXPECT_TRUE(sstring().to_usstring().isNull());
  EXPECT_TRUE(sstring("\xFF").to_usstring().isNull());
  EXPECT_TRUE(sstring("ab\xC3").to_usstring().isNull());  // cut inside a sequence
  usstring empty = sstring("").to_usstring();
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.length(), 0u);
}

TEST_F(SString, ToWideInCLocaleRefusesNonAscii) {
  orvel_test::ScopedCtype c("C");
  EXPECT_TRUE(sstring("caf\xC3\xA9").to_usstring().isNull());
  usstring ascii = sstring("cafe").to_usstring();
  EXPECT_EQ(std::u16string(ascii.c_str(), ascii.length()), u"cafe");
}

// ---- Lower-casing ----------------------------------------------------------

TEST_F(SString, LowerCasingRefusesInvalidUtf8WhenValidating) {
  for (bool regex : {false, true}) {
    sstring s("AB\xFF");
    host().clearTraces();
    const int32_t r = regex ? s.UTF8_regex_tolower(true) : s.UTF8_tolower(true);
    EXPECT_EQ(r, -50);
    EXPECT_EQ(s.getLastError(), -50);
    EXPECT_STREQ(s.c_str(), "AB\xFF");
    const std::vector<orvel_test::TraceLine> traces = host().traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 3);
    const char* expected =
        regex ? "[sstring::UTF8_regex_tolower] invalid UTF-8 buffer\n" : "[sstring::UTF8_tolower] invalid UTF-8 buffer\n";
    EXPECT_NE(traces[0].text.find(expected), std::string::npos) << traces[0].text;
  }
}

TEST_F(SString, LowerCasesUtf8) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"ABC", "abc"},
      {"\xC3\x80pFEL", "\xC3\xA0pfel"},               // U+00C0 -> U+00E0
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},       // Greek capitals
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},       // U+10400 -> U+10428
      {"already lower", "already lower"},
  };
  for (const Case& c : cases) {
    sstring s(c.input);
    EXPECT_EQ(s.UTF8_tolower(true), 0) << c.input;
    EXPECT_STREQ(s.c_str(), c.expected);
    EXPECT_EQ(s.length(), std::strlen(c.expected));
    EXPECT_EQ(s.getLastError(), 0);  // a retry's -51 does not stay behind
  }
}

TEST_F(SString, LowerCasingLongTextTakesTheNewBlock) {
  std::string upper, lower;
  for (int i = 0; i < 40; ++i) {
    upper += static_cast<char>('A' + i % 26);
    lower += static_cast<char>('a' + i % 26);
  }
  sstring s(upper.c_str());
  ASSERT_EQ(s.UTF8_tolower(false), 0);
  EXPECT_EQ(bytes(s), lower);
  EXPECT_FALSE(isInline(s));
  // The capacity is the real size of the block that holds the result.
  EXPECT_EQ(s.capacity(), host().blockSize(s.c_str()));
  EXPECT_GE(s.capacity(), s.length() + 1);
  for (size_t i = s.length(); i < s.capacity(); ++i) EXPECT_EQ(s[i], '\0');
  sstring copy(s);
  EXPECT_EQ(bytes(copy), lower);
}

TEST_F(SString, LowerCasingThatShrinksIntoTheInlineBuffer) {
  // Ten KELVIN SIGNs (3 bytes each) become ten 'k': 30 bytes on the heap
  // shrink to 10 bytes inline, and the capacity must not exceed the buffer.
  std::string kelvins;
  for (int i = 0; i < 10; ++i) kelvins += "\xE2\x84\xAA";
  sstring s(kelvins.c_str());
  ASSERT_FALSE(isInline(s));
  ASSERT_EQ(s.UTF8_tolower(true), 0);
  EXPECT_STREQ(s.c_str(), "kkkkkkkkkk");
  EXPECT_TRUE(isInline(s));
  EXPECT_LE(s.capacity(), sstring::kSmallSize);
  EXPECT_EQ(s.capacity(), 11u);
  EXPECT_EQ(host().liveBlocks(), 0u);  // the old block is released
  EXPECT_EQ(s[s.capacity()], 'Y');
  sstring copy(s);  // copies capacity - 1 bytes: must stay inside the buffer
  EXPECT_STREQ(copy.c_str(), "kkkkkkkkkk");
}

TEST_F(SString, LowerCasingThatGrowsRetries) {
  // U+023A (2 bytes) lower-cases to U+2C65 (3 bytes).
  std::string in, out;
  for (int i = 0; i < 20; ++i) {
    in += "\xC8\xBA";
    out += "\xE2\xB1\xA5";
  }
  sstring s(in.c_str());
  ASSERT_EQ(s.UTF8_tolower(true), 0);
  EXPECT_EQ(bytes(s), out);
  EXPECT_EQ(s.getLastError(), 0);
  EXPECT_EQ(s.capacity(), host().blockSize(s.c_str()));
}

TEST_F(SString, LowerCasingFailuresKeepContent) {
  // Without validation, an undecodable sequence is reported by the library.
  sstring s("AB\xE2\x84");
  host().clearTraces();
  const int32_t r = s.UTF8_tolower(false);
  EXPECT_EQ(r, -50);
  EXPECT_EQ(s.getLastError(), -50);
  EXPECT_STREQ(s.c_str(), "AB\xE2\x84");
  const std::vector<orvel_test::TraceLine> traces = host().traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].level, 3);
  EXPECT_NE(traces[0].text.find("[sstring::UTF8_tolower] UNICODETOLOWER::UTF8_tolower failed ( iRet=-50 )\n"),
            std::string::npos)
      << traces[0].text;

  // An unset string has no input for the library.
  sstring unset;
  EXPECT_EQ(unset.UTF8_tolower(false), -1);
  EXPECT_TRUE(unset.isNull());

  sstring tight("ABC");
  host().failAll(true);
  EXPECT_EQ(tight.UTF8_tolower(false), -2);
  host().failAll(false);
  EXPECT_STREQ(tight.c_str(), "ABC");
}

TEST_F(SString, RegexLowerCasing) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"I", "(i|\xCC\x87)"},  // the alternatives i and U+0307
      {"[I]", "[i]"},
      {"\\I", "\\I"},
      {"\\\xC3\x89X", "\\\xC3\x89x"},  // an escaped U+00C9 is copied whole
      {"A+B", "a+b"},
  };
  for (const Case& c : cases) {
    sstring s(c.input);
    EXPECT_EQ(s.UTF8_regex_tolower(true), 0) << c.input;
    EXPECT_STREQ(s.c_str(), c.expected) << c.input;
  }
}

}  // namespace
