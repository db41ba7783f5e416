// libpattlib.so through its exported entries, loaded by path as the plug-in
// loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/library_suite.h"
#include "runtime/pattlib_binding.h"

using orvel_test::PattlibBinding;

namespace {

using namespace std::string_literals;

class Pattlib : public orvel_test::LibrarySuite<PattlibBinding> {
 protected:
  static void SetUpTestSuite() { bind(ORVEL_LIB_PATTLIB); }
  void SetUp() override { ASSERT_TRUE(lib_->loaded()) << ascommon::platform::libraryErrorText(); }

  static bool matches(const std::string& pattern, const std::string& text, uint32_t flags = 0) {
    auto regex = lib_->compile(pattern, flags);
    EXPECT_TRUE(regex) << pattern;
    return regex && regex->isMatch(text.data(), text.size(), 0) == 1;
  }

  // The capture of each named group, "<none>" for a group without one; empty
  // when the text does not match.
  static std::vector<std::string> groups(const std::string& pattern, const std::string& text,
                                         const std::vector<const char*>& names, uint32_t flags = 0) {
    auto regex = lib_->compile(pattern, flags);
    EXPECT_TRUE(regex) << pattern;
    if (!regex) return {};
    std::vector<SRegexGroupMatch> results(names.size(), SRegexGroupMatch{});
    if (!regex->matchGroups(text.data(), text.size(), static_cast<int32_t>(names.size()), names.data(),
                            results.data()))
      return {};
    std::vector<std::string> out;
    for (const SRegexGroupMatch& r : results) {
      if (!r.start || r.length <= 0) {
        out.push_back("<none>");
        continue;
      }
      EXPECT_GE(r.start, text.data());
      EXPECT_LE(r.start + r.length, text.data() + text.size());
      out.emplace_back(r.start, static_cast<size_t>(r.length));
    }
    return out;
  }
};

// The header breaker's built-in expressions, compiled with flag 1.
const std::string kEmail = R"(^([0-9a-zA-Z_][0-9a-zA-Z_.=+-]*@([0-9a-zA-Z_-]+\.)+[a-zA-Z]{2,12})$)";
const std::string kOtherIp = R"(^([^0-9]+){0,5}(?<IP>([0-9]{1,3}\.){3}([0-9]{1,3}))([^0-9]+){0,5}$)";
const std::string kReceivedIp =
    R"(from([^\r\n]*?)(\()([^\r\n]*?)(\[)([^\r\n]*?[^\r\n\.0-9])?(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3})))"
    R"(([^\r\n\.0-9][^\r\n]*?)?(\])([^\r\n]*?)helo=([^\r\n]*?)(\))([^\r\n]*?)by)";
const std::string kReceivedIpLast =
    R"(from([^\r\n]*?[^0-9\.])(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^0-9\.]|$))";

TEST_F(Pattlib, ExportsTheSevenEntriesAndHidesTheRest) {
  EXPECT_NE(lib_->newRegEx, nullptr);
  EXPECT_NE(lib_->newFastRegEx, nullptr);
  EXPECT_NE(lib_->deleteRegEx, nullptr);
  EXPECT_NE(lib_->makeBuffMap, nullptr);
  EXPECT_NE(lib_->deleteBuffMap, nullptr);
  ASSERT_NE(lib_->initCompiledExists, nullptr);
  EXPECT_NE(lib_->setTraceSink, nullptr);
  const int32_t compiled = lib_->initCompiledExists();
  EXPECT_TRUE(compiled == 0 || compiled == 1);
  // The implementation class and its virtual table stay inside the library.
  EXPECT_EQ(lib_->symbol("_ZTVN7pattlib10CPcreRegexE"), nullptr);
  EXPECT_EQ(lib_->symbol("_ZN7pattlib10CPcreRegexD0Ev"), nullptr);
}

TEST_F(Pattlib, FakeBuildsLackTheirEntry) {
  struct Case {
    const char* path;
    bool deleteBuffMap, initCompiled, others;
  };
  const Case cases[] = {
      {ORVEL_LIB_PATTLIB_NODELBUFFMAP, false, true, true},
      {ORVEL_LIB_PATTLIB_NOCOMPILED, true, false, true},
      {ORVEL_LIB_PATTLIB_NOENTRIES, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PattlibBinding fake(c.path);
    ASSERT_TRUE(fake.loaded()) << ascommon::platform::libraryErrorText();
    EXPECT_EQ(fake.deleteBuffMap != nullptr, c.deleteBuffMap);
    EXPECT_EQ(fake.initCompiledExists != nullptr, c.initCompiled);
    EXPECT_EQ(fake.newRegEx != nullptr, c.others);
    EXPECT_EQ(fake.newFastRegEx != nullptr, c.others);
    EXPECT_EQ(fake.deleteRegEx != nullptr, c.others);
    EXPECT_EQ(fake.makeBuffMap != nullptr, c.others);
    EXPECT_EQ(fake.setTraceSink != nullptr, c.others);
    if (c.others) {  // what remains works
      auto regex = fake.compile("b+");
      ASSERT_TRUE(regex);
      EXPECT_EQ(regex->isMatch("abbc", 4, 0), 1);
    }
  }
}

TEST_F(Pattlib, VirtualSlotsSitInTheDocumentedOrder) {
  // Itanium layout: the destructor takes two entries, then the slots 1 to 6.
  auto regex = lib_->make();
  ASSERT_TRUE(regex);
  void** vtable = *reinterpret_cast<void***>(regex.get());
  using SetPattern = int32_t (*)(IRegex*, const char*, size_t, uint32_t);
  using IsMatch = uint8_t (*)(const IRegex*, const char*, size_t, int32_t);
  using MatchGroups = uint8_t (*)(const IRegex*, const char*, size_t, int32_t, const char* const*,
                                  SRegexGroupMatch*);
  EXPECT_EQ(reinterpret_cast<SetPattern>(vtable[2])(regex.get(), "(?<d>[0-9]+)", 12, 0), 0);
  EXPECT_EQ(reinterpret_cast<IsMatch>(vtable[6])(regex.get(), "ab12", 4, 0), 1);
  const char* names[] = {"d"};
  SRegexGroupMatch result{};
  const char* text = "ab12c";
  EXPECT_EQ(reinterpret_cast<MatchGroups>(vtable[7])(regex.get(), text, 5, 1, names, &result), 1);
  EXPECT_EQ(result.start, text + 2);
  EXPECT_EQ(result.length, 2);
}

TEST_F(Pattlib, MatchesPatternsAsPerlDoes) {
  struct Case {
    std::string pattern;
    uint32_t flags;
    std::string text;
    bool match;
  };
  const Case cases[] = {
      {"abc", 0, "xxabcxx", true},
      {"^abc$", 0, "xabc", false},
      {"^abc$", 0, "abc\n", true},  // '$' also before a final line feed
      {"a|b", 0, "ccb", true},
      {"\\bword\\b", 0, "a word here", true},
      {"\\bword\\b", 0, "awordhere", false},
      {"[0-9]{3}-[0-9]{4}", 0, "call 555-1234", true},
      {"", 0, "", true},
      {"x", 0, "", false},
      {"(?i)ABC", 0, "abc", true},
      // Flag 0 is case-sensitive, flag 1 ignores case.
      {"hello", 0, "HeLLo", false},
      {"hello", 1, "HeLLo", true},
      {"[a-z]+@", 1, "JOHN@", true},
      {"\xc3\xa9t\xc3\xa9", 1, "\xc3\x89T\xc3\x89", true},  // é matches É without case
      {"\xc3\xa9", 0, "\xc3\x89", false},
      // UTF mode: a class or '.' takes a whole character.
      {"^.$", 0, "\xc3\xa9", true},
      {"^[^a]$", 0, "\xe2\x82\xac", true},
      {"^..$", 0, "\xc3\xa9", false},
      // \d and \w stay ASCII.
      {"\\d", 0, "\xd9\xa3", false},  // ARABIC-INDIC DIGIT THREE
      {"^\\w+$", 0, "caf\xc3\xa9", false},
      // The header breaker's address expression, flag 1.
      {kEmail, 1, "john.doe+tag@mail.example.com", true},
      {kEmail, 1, "John.Doe@Example.COM", true},
      {kEmail, 1, "not an address", false},
      {kEmail, 1, "a@b", false},
      {kEmail, 1, "x@example.toolongtldname", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.text);
    EXPECT_EQ(matches(c.pattern, c.text, c.flags), c.match);
    // The interpreter answers as the machine code does.
    EXPECT_EQ(matches(c.pattern, c.text, c.flags | kRegexFlagInterpret), c.match);
  }
}

TEST_F(Pattlib, NamedGroupsPointIntoTheText) {
  EXPECT_EQ(groups(kOtherIp, "from host 10.1.2.3 via", {"IP"}, 1), (std::vector<std::string>{"10.1.2.3"}));
  EXPECT_EQ(groups(kReceivedIp, "from mx.example.org (host.example.org [203.0.113.7] helo=mx.example.org) by x",
                   {"IP_FROM"}, 1),
            (std::vector<std::string>{"203.0.113.7"}));
  EXPECT_EQ(groups(kReceivedIpLast, "FROM relay 198.51.100.20", {"IP_FROM"}, 1),
            (std::vector<std::string>{"198.51.100.20"}));
  // Several names, in the caller's order; an unknown name and a group that
  // took no part give {null, 0}.
  EXPECT_EQ(groups("(?<user>[a-z]+)@(?<host>[a-z.]+)|(?<phone>[0-9]+)", "mail bob@example.org now",
                   {"host", "missing", "user", "phone"}),
            (std::vector<std::string>{"example.org", "<none>", "bob", "<none>"}));
  // Duplicate names (allowed by (?J)): the one that took part.
  EXPECT_EQ(groups("(?J)(?<v>a+)x|(?<v>b+)y", "zzbby", {"v"}), (std::vector<std::string>{"bb"}));
  // Fast objects capture through names only.
  auto fast = lib_->compile("(x)(?<n>[0-9]+)", 0, true);
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->captureCount(), 1);
  const char* names[] = {"n"};
  SRegexGroupMatch result{};
  EXPECT_EQ(fast->matchGroups("ax42", 4, 1, names, &result), 1);
  EXPECT_EQ(result.length, 2);
  EXPECT_EQ(lib_->compile("(x)(?<n>[0-9]+)")->captureCount(), 2);
  EXPECT_FALSE(lib_->compile("(a)\\1", 0, true));  // nothing for \1 to refer to
}

TEST_F(Pattlib, MatchGroupsLeavesPairsAloneWithoutAMatchAndRefusesBadArguments) {
  auto regex = lib_->compile("(?<g>[0-9]+)");
  ASSERT_TRUE(regex);
  const char* names[] = {"g"};
  const char marker[] = "marker";
  SRegexGroupMatch result{marker, 99, {}};
  EXPECT_EQ(regex->matchGroups("abc", 3, 1, names, &result), 0);
  EXPECT_EQ(result.start, marker);
  EXPECT_EQ(result.length, 99);

  EXPECT_EQ(regex->matchGroups("a1", 2, -1, names, &result), 0);
  EXPECT_EQ(regex->matchGroups("a1", 2, 1, nullptr, &result), 0);
  EXPECT_EQ(regex->matchGroups("a1", 2, 1, names, nullptr), 0);
  EXPECT_EQ(regex->matchGroups("a1", 2, 0, nullptr, nullptr), 1);  // a plain search
  const char* nullName[] = {nullptr};
  EXPECT_EQ(regex->matchGroups("a1", 2, 1, nullName, &result), 1);
  EXPECT_EQ(result.start, nullptr);
  EXPECT_EQ(result.length, 0);
}

TEST_F(Pattlib, TextsAndPatternsMayHoldNulBytes) {
  const std::string text = "abc\0def\0"s;
  EXPECT_TRUE(matches("def", text));
  EXPECT_TRUE(matches("c\\x00d", text));
  EXPECT_TRUE(matches("c\0d"s, text));  // a NUL inside the pattern itself
  EXPECT_FALSE(matches("^abc$", text));
  EXPECT_EQ(groups("(?<g>c.d)", text, {"g"}), (std::vector<std::string>{"c\0d"s}));
  // A text passed with its terminator, as the shape summaries pass an href.
  const char href[] = "mailto:a@example.org";
  auto regex = lib_->compile("(?<email>[a-z]+@[a-z.]+)");
  ASSERT_TRUE(regex);
  const char* names[] = {"email"};
  SRegexGroupMatch result{};
  EXPECT_EQ(regex->matchGroups(href, sizeof href, 1, names, &result), 1);
  EXPECT_EQ(std::string(result.start, result.length), "a@example.org");
}

TEST_F(Pattlib, RefusedPatternsAnswerNonZeroAndMatchNothing) {
  struct Case {
    std::string pattern;
    uint32_t flags;
    int32_t result;
  };
  const Case cases[] = {
      {"(", 0, kRegexErrInvalidInput},
      {"a{2,1}", 0, kRegexErrInvalidInput},
      {"[z-a]", 0, kRegexErrInvalidInput},
      {"(?<x>a)(?<x>b)", 0, kRegexErrInvalidInput},  // duplicate name without (?J)
      {"\xff", 0, kRegexErrInvalidInput},            // not UTF-8
      {"\\C", 0, kRegexErrInvalidInput},
      {"a", 4, kRegexErrInvalidInput},  // unknown flag bit
      {"a", 0x80000001u, kRegexErrInvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto regex = lib_->make();
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->setPattern(c.pattern.data(), c.pattern.size(), c.flags), c.result);
    EXPECT_STRNE(regex->errorText(), "");
    EXPECT_EQ(regex->captureCount(), -1);
    EXPECT_EQ(regex->isMatch("a", 1, 0), 0);
  }
  auto regex = lib_->make();
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex->setPattern(nullptr, 0, 0), kRegexErrNullPattern);
  // A good pattern after a refused one works; a refused one drops the good one.
  EXPECT_EQ(regex->setPattern("b", 1, 0), 0);
  EXPECT_STREQ(regex->errorText(), "");
  EXPECT_EQ(regex->isMatch("abc", 3, 0), 1);
  EXPECT_NE(regex->setPattern("(b", 2, 0), 0);
  EXPECT_EQ(regex->isMatch("abc", 3, 0), 0);
  // A fresh object has no pattern and matches nothing.
  EXPECT_EQ(lib_->make()->isMatch("", 0, 0), 0);
}

TEST_F(Pattlib, CatastrophicPatternsStopAtTheLimitAsNoMatch) {
  const std::string text = std::string(5000, 'a') + "b";
  auto nested = lib_->compile("(a+)+$");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->isMatch(text.data(), text.size(), 0), 0);
  const char* names[] = {"x"};
  SRegexGroupMatch result{};
  EXPECT_EQ(nested->matchGroups(text.data(), text.size(), 1, names, &result), 0);
  EXPECT_EQ(nested->isMatch("aaa", 3, 0), 1);  // the object still works

  // The header breaker's IP expression on a long value without digits.
  auto ip = lib_->compile(kOtherIp, 1);
  ASSERT_TRUE(ip);
  const std::string noDigits(20000, 'x');
  EXPECT_EQ(ip->isMatch(noDigits.data(), noDigits.size(), 0), 0);

  // Backtracking deeper than any stack or heap limit allows.
  auto deep = lib_->compile("^(a|b)*$");
  ASSERT_TRUE(deep);
  const std::string longRun(2 * 1024 * 1024, 'a');
  EXPECT_EQ(deep->isMatch(longRun.data(), longRun.size(), 0), 0);
  EXPECT_EQ(deep->isMatch("abab", 4, 0), 1);

  // The interpreter stops at the same bounds.
  auto interpreted = lib_->compile("(a+)+$", kRegexFlagInterpret);
  ASSERT_TRUE(interpreted);
  EXPECT_EQ(interpreted->isMatch(text.data(), text.size(), 0), 0);
  auto deepInterpreted = lib_->compile("^(a|b)*$", kRegexFlagInterpret);
  ASSERT_TRUE(deepInterpreted);
  EXPECT_EQ(deepInterpreted->isMatch(longRun.data(), longRun.size(), 0), 0);
}

// The library's only diagnostic: one line per object and pattern, the first
// time a search stops at a limit.
std::vector<std::string>& sinkLines() {
  static std::vector<std::string> lines;
  return lines;
}
void recordLine(const char* line) { sinkLines().emplace_back(line); }

TEST_F(Pattlib, LimitStopsAreReportedOncePerPattern) {
  sinkLines().clear();
  lib_->setTraceSink(&recordLine);
  const std::string text = std::string(5000, 'a') + "b";
  auto nested = lib_->compile("(a+)+$");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->isMatch("aaab", 4, 0), 0);  // an ordinary miss says nothing
  EXPECT_TRUE(sinkLines().empty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nested->isMatch(text.data(), text.size(), 0), 0);
  ASSERT_EQ(sinkLines().size(), 1u);
  EXPECT_EQ(sinkLines()[0], "WARNING: regex search stopped (match limit exceeded) and counts as no match; "
                            "pattern [(a+)+$]");
  // A long pattern is quoted by its head.
  const std::string longPattern = "(a+)+$|" + std::string(300, 'c');
  ASSERT_EQ(nested->setPattern(longPattern.data(), longPattern.size(), 0), 0);
  EXPECT_EQ(nested->isMatch(text.data(), text.size(), 0), 0);
  ASSERT_EQ(sinkLines().size(), 2u);
  EXPECT_NE(sinkLines()[1].find("pattern [(a+)+$|ccc"), std::string::npos);
  EXPECT_EQ(sinkLines()[1].substr(sinkLines()[1].size() - 4), "...]");
  EXPECT_LT(sinkLines()[1].size(), 300u);

  lib_->setTraceSink(nullptr);
  auto silent = lib_->compile("(a+)+$");
  EXPECT_EQ(silent->isMatch(text.data(), text.size(), 0), 0);
  EXPECT_EQ(sinkLines().size(), 2u);
}

TEST_F(Pattlib, InvalidUtf8SubjectsNeverMatchInsideABadSequence) {
  struct Case {
    std::string pattern;
    std::string text;
    const char* capture;  // null: no match
  };
  const Case cases[] = {
      {"(?<g>.+)", "ab\xff" "cd", "ab"},
      {"(?<g>.)$", "\xff", nullptr},
      {"(?<g>.)$", "a\xc3", nullptr},                 // truncated sequence at the end
      {"(?<g>[^x]+)", "\xc0\xaf/", "/"},             // overlong form of '/'
      {"(?<g>[^x]+)", "\xed\xa0\x80z", "z"},         // encoded surrogate
      {"(?<g>[^x]+)", "\xf4\x90\x80\x80z", "z"},     // above U+10FFFF
      {"(?<g>\xc3\xa9+)", "\xe9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},  // Latin-1 é is not UTF-8 é
      {"(?<g>[a-z]+)", "\x80\x80hello\xbf", "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.text);
    const auto found = groups(c.pattern, c.text, {"g"});
    if (!c.capture) {
      EXPECT_TRUE(found.empty());
    } else {
      EXPECT_EQ(found, (std::vector<std::string>{c.capture}));
    }
  }
  // Every byte value, in every position, searched without harm.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_TRUE(matches("\\x7f", all + all));
  EXPECT_FALSE(matches("\\x{ff}", all));  // U+00FF is two bytes; a lone 0xFF byte is not it
}

TEST_F(Pattlib, NullAndOversizedTextsAreRefused) {
  auto regex = lib_->compile("^$");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex->isMatch(nullptr, 0, 0), 1);  // a null text of length 0 is the empty text
  EXPECT_EQ(regex->isMatch(nullptr, 5, 0), 0);
  const char* names[] = {"none"};
  SRegexGroupMatch result{};
  EXPECT_EQ(regex->matchGroups(nullptr, 0, 1, names, &result), 1);
  EXPECT_EQ(result.start, nullptr);
  // Lengths beyond 2^31 - 1 are refused before the text is read.
  auto any = lib_->compile("a");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->isMatch("a", size_t{1} << 31, 0), 0);
  EXPECT_EQ(any->matchGroups("a", size_t{1} << 31, 0, nullptr, nullptr), 0);
}

TEST_F(Pattlib, BufferMapsViewTheCallersText) {
  const std::string text = "order #12345 shipped";
  SPattBuffMap* map = lib_->makeBuffMap(text.data(), static_cast<uint32_t>(text.size()));
  ASSERT_NE(map, nullptr);
  auto digits = lib_->compile("#[0-9]{5}");
  ASSERT_TRUE(digits);
  EXPECT_EQ(digits->isMatchBuffMap(map, 0), 1);
  EXPECT_EQ(lib_->compile("refund")->isMatchBuffMap(map, 0), 0);
  EXPECT_EQ(digits->isMatchBuffMap(nullptr, 0), 0);
  EXPECT_TRUE(lib_->deleteBuffMap(map));

  // The map covers only its length.
  SPattBuffMap* head = lib_->makeBuffMap(text.data(), 8);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(digits->isMatchBuffMap(head, 0), 0);
  EXPECT_TRUE(lib_->deleteBuffMap(head));

  SPattBuffMap* empty = lib_->makeBuffMap(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(lib_->compile("^$")->isMatchBuffMap(empty, 0), 1);
  EXPECT_TRUE(lib_->deleteBuffMap(empty));
  EXPECT_EQ(lib_->makeBuffMap(nullptr, 4), nullptr);
  EXPECT_FALSE(lib_->deleteBuffMap(nullptr));
}

TEST_F(Pattlib, ObjectsAreReleasedByTheLibrary) {
  // Through DeleteRegEx (null ignored) and through the deleting destructor slot.
  lib_->deleteRegEx(nullptr);
  IRegex* regex = lib_->newRegEx();
  ASSERT_NE(regex, nullptr);
  ASSERT_EQ(regex->setPattern("a", 1, 0), 0);
  delete regex;
  IRegex* fast = lib_->newFastRegEx();
  ASSERT_NE(fast, nullptr);
  lib_->deleteRegEx(fast);
}

}  // namespace
