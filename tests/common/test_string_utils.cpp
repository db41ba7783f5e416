#include "common/string_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_host.h"

using namespace ascommon;

namespace {

class StringUtils : public orvel_test::TestHostFixture {};

TEST_F(StringUtils, CaseChanges) {
  char text[] = "MiXeD \xC3\x89 Text-123";
  EXPECT_EQ(asciiToLower(text), text);
  EXPECT_STREQ(text, "mixed \xC3\x89 text-123");  // only A-Z change
  EXPECT_EQ(asciiToLower(nullptr), nullptr);
  // The length form goes past zeros and stops at its length; '@' and '['
  // border the letters.
  char bytes[] = "@AZ[\0Qa`\xC3\x89X";
  asciiToLower(bytes, sizeof bytes - 2);
  EXPECT_EQ(std::string(bytes, sizeof bytes - 1), std::string("@az[\0qa`\xC3\x89X", sizeof bytes - 1));
  EXPECT_STREQ(strToUpper(text), "MIXED \xC3\x89 TEXT-123");
  EXPECT_EQ(strToUpper(nullptr), nullptr);

  char16_t wide[] = u"AbZ\u00C9";
  EXPECT_EQ(wcsToLower(wide), wide);
  EXPECT_EQ(std::u16string(wide), u"abz\u00C9");
}

TEST_F(StringUtils, Tokenize) {
  char text[] = ",a,,b";
  char* context = nullptr;
  std::vector<std::string> tokens;
  for (char* t = strTokenize(text, ",", &context); t != nullptr; t = strTokenize(nullptr, ",", &context))
    tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(strTokenize(nullptr, ",", &context), nullptr);

  char spaced[] = "  one two\tthree  ";
  context = nullptr;
  tokens.clear();
  for (char* t = strTokenize(spaced, " \t", &context); t; t = strTokenize(nullptr, " \t", &context))
    tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "three"}));

  char only[] = ",,,";
  context = nullptr;
  EXPECT_EQ(strTokenize(only, ",", &context), nullptr);

  char16_t wide[] = u",a,,b";
  char16_t* wcontext = nullptr;
  std::vector<std::u16string> wtokens;
  for (char16_t* t = wcsTokenize(wide, u",", &wcontext); t; t = wcsTokenize(nullptr, u",", &wcontext))
    wtokens.push_back(t);
  EXPECT_EQ(wtokens, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(wcontext, nullptr);
}

TEST_F(StringUtils, NarrowCaseInsensitiveSearches) {
  const char* hay = "Subject: SEXUALLY-Explicit offer";
  EXPECT_EQ(stristr(hay, "sexually-explicit"), hay + 9);
  EXPECT_EQ(stristr(hay, "OFFER"), hay + 27);
  EXPECT_EQ(stristr(hay, "offers"), nullptr);
  EXPECT_EQ(stristr(hay, nullptr), nullptr);
  EXPECT_EQ(stristr(nullptr, "a"), nullptr);
  EXPECT_EQ(stristr("", ""), nullptr);
  EXPECT_EQ(stristr(hay, ""), hay);
  const char* rep = "aaab";
  EXPECT_EQ(stristr(rep, "AAB"), rep + 1);

  EXPECT_EQ(strFindNoCase(hay, "EXPLICIT"), hay + 18);
  EXPECT_EQ(strFindNoCase(hay, "nothing"), nullptr);
  EXPECT_EQ(strFindNoCase(hay, nullptr), nullptr);
  EXPECT_EQ(strFindNoCase(hay, ""), hay);
  host().failAll(true);
  EXPECT_EQ(strFindNoCase(hay, "offer"), nullptr);
  EXPECT_EQ(strFindLowerNeedle("xxabc", "ABC"), nullptr);
  host().failAll(false);

  const char* lower = "xxabc";
  EXPECT_EQ(strFindLowerNeedle(lower, "ABC"), lower + 2);
  EXPECT_EQ(strFindLowerNeedle("xxABC", "ABC"), nullptr);  // the haystack is not folded
}

TEST_F(StringUtils, FindFirstOfPatterns) {
  auto run = [](const char* text, std::vector<std::string> texts, size_t* index) {
    std::vector<SearchPattern> patterns;
    for (const std::string& t : texts) patterns.push_back({t.c_str(), t.size(), 99});
    const char* found = findFirstOfPatterns(text, std::strlen(text), patterns.data(), patterns.size(), index);
    return found ? static_cast<long>(found - text) : -1L;
  };
  size_t index = 99;
  // Both end at the same byte: table order decides, not the earlier start.
  EXPECT_EQ(run("abcde", {"cd", "bcd"}, &index), 2);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(run("abcde", {"bcd", "cd"}, &index), 1);
  EXPECT_EQ(index, 0u);
  // The occurrence that ends first wins.
  EXPECT_EQ(run("xxabyyyy cd", {"cd", "ab"}, &index), 2);
  EXPECT_EQ(index, 1u);
  // A match that ends with the buffer.
  EXPECT_EQ(run("hello world", {"zz", "world"}, &index), 6);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(run("hello", {"zz", "yy"}, &index), -1);
  // After a mismatch only a restart at the current byte is tried.
  EXPECT_EQ(run("aaab", {"aab"}, &index), -1);

  SearchPattern p{"a", 1, 0};
  EXPECT_EQ(findFirstOfPatterns(nullptr, 3, &p, 1, &index), nullptr);
  EXPECT_EQ(findFirstOfPatterns("abc", 3, nullptr, 1, &index), nullptr);
}

TEST_F(StringUtils, FindBuffer) {
  const char* h1 = "aaab";
  EXPECT_EQ(findBuffer(h1, 4, "aab", 3), h1 + 1);  // an overlapping partial match is not skipped
  const char* h2 = "xaab";
  EXPECT_EQ(findBuffer(h2, 4, "aab", 3), h2 + 1);
  const char h3[] = {'a', 0, 'b', 'c', 0, 'd'};
  EXPECT_EQ(findBuffer(h3, 6, "c\0d", 3), h3 + 3);
  EXPECT_EQ(findBuffer(h1, 4, "", 0), nullptr);
  EXPECT_EQ(findBuffer(h1, 0, "a", 1), nullptr);
  EXPECT_EQ(findBuffer(h1, 2, "aab", 3), nullptr);
  EXPECT_EQ(findBuffer(h1, 4, "aaaab", 5), nullptr);
}

TEST_F(StringUtils, ByteComparisonsAndAscii) {
  EXPECT_EQ(compareBuffers("abc", 3, "abd", 3), -1);
  EXPECT_EQ(compareBuffers("abd", 3, "abc", 3), 1);
  EXPECT_EQ(compareBuffers("abc", 3, "abcdef", 6), 0);  // over the shorter length only
  EXPECT_EQ(compareBuffers("\xE9", 1, "a", 1), -1);     // signed characters
  EXPECT_EQ(compareBuffers("x", 0, "y", 1), 0);

  EXPECT_TRUE(isAscii(""));
  EXPECT_TRUE(isAscii("plain text\t\x7F"));
  EXPECT_FALSE(isAscii("caf\xC3\xA9"));
  EXPECT_TRUE(isAscii("abc\0\xFF"));  // only up to the terminator
}

TEST_F(StringUtils, WideComparisons) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  } cases[] = {
      {u"Hello", u"hELLO", 0}, {u"abc", u"ABD", -1}, {u"abd", u"ABC", 1},
      {u"ab", u"abc", -1},     {u"abc", u"ab", 1},   {u"", u"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(wcsCompareNoCase(c.a, c.b), c.expected);
  EXPECT_EQ(wcsCompareNoCaseN(u"HELLOx", u"helloy", 5), 0);
  EXPECT_EQ(wcsCompareNoCaseN(u"HELLOx", u"helloy", 6), -1);
  EXPECT_EQ(wcsCompareNoCaseN(u"ab", u"AB", 10), 0);
  EXPECT_EQ(wcsCompareNoCaseN(u"ab", u"abc", 10), -1);

  EXPECT_EQ(compareWideBuffers(u"ab", 2, u"ac", 2), -1);
  EXPECT_EQ(compareWideBuffers(u"\u00E9", 1, u"a", 1), 1);  // unsigned units
  EXPECT_EQ(compareWideBuffers(u"abc", 3, u"ab", 2), 0);
  EXPECT_EQ(compareWideBuffers(u"a", 0, u"b", 1), 0);
}

TEST_F(StringUtils, WideToInt) {
  struct Case {
    const char16_t* text;
    int32_t expected;
  } cases[] = {
      {u"42", 42},   {u"  \t-17x", -17}, {u"+8", 8},     {u"abc", 0},
      {u"", 0},      {u"-", 0},          {u"12 34", 12}, {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(wcsToInt(c.text), c.expected) << std::u16string(c.text).size();
  EXPECT_EQ(wcsToInt(nullptr), 0);
}

TEST_F(StringUtils, WideSearches) {
  const char16_t* h = u"aaab";
  EXPECT_EQ(wcsistr(h, u"AAB"), h + 1);  // a repeated prefix inside a partial match
  const char16_t* path = u"C:/Users/Mail/INBOX";
  EXPECT_EQ(wcsistr(path, u"inbox"), path + 14);
  EXPECT_EQ(wcsistr(path, u"outbox"), nullptr);
  EXPECT_EQ(wcsistr(path, u""), path);
  const char16_t* empty = u"";
  EXPECT_EQ(wcsistr(empty, u""), empty);
  EXPECT_EQ(wcsistr(empty, u"a"), nullptr);
  EXPECT_EQ(wcsistr(nullptr, u"a"), nullptr);
  EXPECT_EQ(wcsistr(path, nullptr), nullptr);

  // A needle longer than the stack tables.
  std::u16string needle(100, u'a');
  needle += u'b';
  std::u16string hay(300, u'A');
  hay += u"B tail";
  EXPECT_EQ(wcsistr(hay.c_str(), needle.c_str()), hay.c_str() + 200);
  EXPECT_EQ(wcsFind(hay.c_str(), needle.c_str()), nullptr);  // case-sensitive
  host().failAll(true);
  EXPECT_EQ(wcsistr(hay.c_str(), needle.c_str()), nullptr);
  host().failAll(false);

  EXPECT_EQ(wcsFind(path, u"Mail"), path + 9);
  EXPECT_EQ(wcsFindNoCase(path, u"users/MAIL"), path + 3);
  EXPECT_EQ(wcsFindNoCase(path, u"nope"), nullptr);
}

}  // namespace
