#include "common/usstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/as_exceptions.h"
#include "support/test_host.h"

using ascommon::sstring;
using ascommon::usstring;

namespace {

class USString : public orvel_test::TestHostFixture {};

std::u16string units(const usstring& s) { return std::u16string(s.c_str(), s.length()); }

TEST_F(USString, ConstructionSizes) {
  usstring s(u"abc");
  EXPECT_EQ(s.length(), 3u);
  EXPECT_EQ(s.capacity(), 4u);
  EXPECT_EQ(host().blockSize(s.c_str()), 8u);  // always on the heap, exactly sized
  EXPECT_EQ(s.c_str()[3], 0);

  const char16_t five[] = {u'a', u'b', 0, u'd', u'e'};
  usstring cut(five, 5);
  EXPECT_EQ(cut.length(), 2u);
  EXPECT_EQ(cut.capacity(), 6u);
  EXPECT_EQ(units(cut), u"ab");

  usstring empty(u"");
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.capacity(), 1u);
  EXPECT_TRUE(usstring(static_cast<const char16_t*>(nullptr)).isNull());
  EXPECT_TRUE(usstring(nullptr, 4).isNull());

  host().failAll(true);
  usstring failed(u"abc");
  host().failAll(false);
  EXPECT_TRUE(failed.isNull());
  EXPECT_EQ(failed.getLastError(), -2);
}

TEST_F(USString, CopyAssignmentAndFlag) {
  usstring src(u"Path");
  src.setIgnoreCase(true);
  usstring copy(src);
  EXPECT_EQ(units(copy), u"Path");
  EXPECT_TRUE(copy.ignoreCase());
  EXPECT_EQ(copy.capacity(), src.capacity());

  usstring unsetFlagged;
  unsetFlagged.setIgnoreCase(true);
  usstring unsetCopy(unsetFlagged);
  EXPECT_TRUE(unsetCopy.isNull());
  EXPECT_TRUE(unsetCopy.ignoreCase());

  usstring target(u"old");
  target = src;
  EXPECT_EQ(units(target), u"Path");
  EXPECT_TRUE(target.ignoreCase());
  auto& same = target;  // one object under two names: a self-assignment
  target = same;
  EXPECT_EQ(units(target), u"Path");

  usstring plain(u"x");
  target = usstring();  // unset source: unset target, error 0, flag copied
  EXPECT_TRUE(target.isNull());
  EXPECT_FALSE(target.ignoreCase());
  EXPECT_EQ(target.getLastError(), 0);

  usstring keep(u"keep");
  host().failAll(true);
  keep = src;
  host().failAll(false);
  EXPECT_EQ(keep.getLastError(), -2);
  EXPECT_EQ(units(keep), u"keep");
  EXPECT_TRUE(keep.ignoreCase());  // copied in every case

  usstring moved(std::move(src));
  EXPECT_EQ(units(moved), u"Path");
  EXPECT_TRUE(src.isNull());  // NOLINT(bugprone-use-after-move)

  usstring joined = usstring(u"ab") + usstring() + usstring(u"cd");
  EXPECT_EQ(units(joined), u"abcd");
  EXPECT_EQ(joined.capacity(), 5u);
  EXPECT_FALSE(joined.ignoreCase());
  EXPECT_TRUE((usstring() + usstring(u"")).isNull());
}

TEST_F(USString, AssignAndResize) {
  usstring s(u"abc");
  const char16_t withZero[] = {u'x', 0, u'y'};
  EXPECT_EQ(s.assign(withZero, 3), 0);
  EXPECT_EQ(s.length(), 3u);  // zeros kept
  EXPECT_EQ(s.capacity(), 4u);
  EXPECT_EQ(s.assign(nullptr, 3), 0);
  EXPECT_TRUE(s.isNull());

  s = usstring(u"abc");
  host().failAll(true);
  EXPECT_EQ(s.assign(u"longer", 6), -2);
  EXPECT_EQ(s.getLastError(), -2);
  EXPECT_EQ(s.resize(10, u'r'), -2);
  host().failAll(false);
  EXPECT_EQ(units(s), u"abc");

  ASSERT_EQ(s.resize(5, u'z'), 0);
  EXPECT_EQ(units(s), u"zzzzz");
  EXPECT_EQ(s.capacity(), 6u);
  EXPECT_EQ(host().blockSize(s.c_str()), 12u);

  ASSERT_EQ(s.resize(8, 0), 0);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 8u);
  EXPECT_EQ(host().blockSize(s.c_str()), 16u);
  std::memcpy(s.data(), u"wide", 4 * sizeof(char16_t));
  EXPECT_EQ(s.setLength(8), -50);
  ASSERT_EQ(s.setLength(4), 0);
  EXPECT_EQ(units(s), u"wide");

  usstring empty;
  ASSERT_EQ(empty.resize(0, 0), 0);  // still holds a terminator
  EXPECT_EQ(empty.c_str()[0], 0);
  usstring emptyCopy(empty);
  EXPECT_FALSE(emptyCopy.isNull());
  EXPECT_EQ(emptyCopy.length(), 0u);
}

TEST_F(USString, Append) {
  usstring s;
  EXPECT_EQ(s.append(usstring()), 0);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(s.append(usstring(u"ab")), 0);  // an unset target becomes a copy
  EXPECT_EQ(units(s), u"ab");
  EXPECT_EQ(s.capacity(), 3u);
  EXPECT_EQ(s.append(s), 0);
  EXPECT_EQ(units(s), u"abab");
  EXPECT_EQ(s.capacity(), 5u);

  EXPECT_EQ(s.append(nullptr, 3), 0);
  EXPECT_EQ(s.append(u"c", 2), -50);  // shorter than n
  EXPECT_EQ(units(s), u"abab");
  EXPECT_EQ(s.append(u"cdef", 2), 0);
  EXPECT_EQ(units(s), u"ababcd");

  // An unset target takes n units, like a set one.
  usstring t;
  EXPECT_EQ(t.append(u"xyz", 2), 0);
  EXPECT_EQ(units(t), u"xy");

  host().failAll(true);
  EXPECT_EQ(s.append(std::u16string(100, u'q').c_str(), 100), -2);
  host().failAll(false);
  EXPECT_EQ(s.getLastError(), 0);  // the appends only answer their failure
  EXPECT_EQ(units(s), u"ababcd");
}

TEST_F(USString, AppendIsLinear) {
  const std::u16string chunk = u"0123456789abcdef";
  usstring s;
  std::u16string expected;
  for (int i = 0; i < 32768; ++i) {
    ASSERT_EQ(s.append(chunk.c_str(), chunk.size()), 0);
    expected += chunk;
    ASSERT_EQ(s.capacity(), s.length() + 1);
  }
  EXPECT_EQ(units(s), expected);
  EXPECT_LT(host().allocations(), 64u);
  usstring copy(s);
  EXPECT_EQ(host().blockSize(copy.c_str()), (s.length() + 1) * sizeof(char16_t));
}

TEST_F(USString, Searches) {
  usstring s(u"C:/Data/data.TXT");
  size_t pos = 99;
  EXPECT_TRUE(s.find(u"data", pos));
  EXPECT_EQ(pos, 8u);
  EXPECT_TRUE(s.find(u"", pos));
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(s.find(u"txt", pos));
  EXPECT_TRUE(s.find_nocase(u"txt", pos));
  EXPECT_EQ(pos, 13u);
  EXPECT_TRUE(s.find_nocase(u"DATA", pos));
  EXPECT_EQ(pos, 3u);
  EXPECT_FALSE(s.find(nullptr, pos));
  EXPECT_TRUE(s.find_char(u'/', pos));
  EXPECT_EQ(pos, 2u);
  EXPECT_TRUE(s.rfind_char(u'/', pos));
  EXPECT_EQ(pos, 7u);
  EXPECT_FALSE(s.find_char(u'\\', pos));

  const usstring unset;
  EXPECT_FALSE(unset.find(u"", pos));
  EXPECT_FALSE(unset.find_nocase(u"", pos));
  EXPECT_FALSE(unset.find_char(u'a', pos));
  EXPECT_FALSE(unset.rfind_char(u'a', pos));
}

TEST_F(USString, Comparisons) {
  const usstring unset1, unset2, abc(u"abc"), abd(u"abd"), ab(u"ab"), high(u"\u00E9");
  usstring upperNoCase(u"ABC");
  upperNoCase.setIgnoreCase(true);
  const usstring upper(u"ABC");
  struct Case {
    const usstring* l;
    const usstring* r;
    bool eq, ne, lt, gt;
  } cases[] = {
      {&unset1, &unset2, true, false, false, false},
      {&abc, &abc, true, false, false, false},
      {&unset1, &abc, false, true, true, false},
      {&abc, &unset1, false, true, true, false},
      {&abc, &abd, false, true, true, false},
      {&abd, &abc, false, true, false, true},
      {&ab, &abc, false, true, true, false},
      {&high, &abc, false, true, false, true},  // units compare unsigned
      {&upperNoCase, &abc, true, false, false, false},  // this string's flag decides
      {&abc, &upper, false, true, false, true},
      {&upperNoCase, &abd, false, true, true, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(*c.l == *c.r, c.eq);
    EXPECT_EQ(*c.l != *c.r, c.ne);
    EXPECT_EQ(*c.l < *c.r, c.lt);
    EXPECT_EQ(*c.l > *c.r, c.gt);
  }
}

TEST_F(USString, Hash) {
  EXPECT_EQ(usstring(u"abc").hash(), 193409669u);
  EXPECT_EQ(usstring(u"").hash(), 0u);
  EXPECT_EQ(usstring().hash(), 0u);
  EXPECT_EQ(usstring(u"\u00E9").hash(), 177484u);  // units are not sign-extended
}

TEST_F(USString, ToByteString) {
  orvel_test::ScopedCtype utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  sstring b = usstring(u"a\u00E9\U0001F600").to_sstring();
  EXPECT_STREQ(b.c_str(), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(b.length(), 7u);
  EXPECT_EQ(b.capacity(), 8u);

  sstring empty = usstring(u"").to_sstring();
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.length(), 0u);

  host().clearTraces();
  EXPECT_TRUE(usstring().to_sstring().isNull());
  const std::vector<orvel_test::TraceLine> traces = host().traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].level, 1);
  EXPECT_NE(traces[0].text.find("ascommon::usstring::to_sstring - trying to convert an uninitialized string\n"),
            std::string::npos)
      << traces[0].text;
}

TEST_F(USString, ToByteStringThrowsOnUnconvertibleUnits) {
  orvel_test::ScopedCtype utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  const char16_t loneLow[] = {u'a', 0xDC00, 0};
  const char16_t loneHigh[] = {u'a', 0xD800, 0};
  for (const char16_t* text : {loneLow, loneHigh}) {
    host().clearTraces();
    try {
      (void)usstring(text).to_sstring();
      ADD_FAILURE() << "no exception";
    } catch (const ASException& e) {
      EXPECT_STREQ(e.what(), "ASException - MESSAGE: conversion failed");
    }
    const std::vector<orvel_test::TraceLine> traces = host().traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 2);
    EXPECT_NE(traces[0].text.find("[ANTISPAM EXCEPTION]"), std::string::npos);
    EXPECT_NE(traces[0].text.find("ASException - MESSAGE: conversion failed\n"), std::string::npos);
  }
}

TEST_F(USString, ToByteStringInCLocale) {
  orvel_test::ScopedCtype c("C");
  EXPECT_STREQ(usstring(u"plain").to_sstring().c_str(), "plain");
  EXPECT_THROW((void)usstring(u"caf\u00E9").to_sstring(), ASException);
}

}  // namespace
