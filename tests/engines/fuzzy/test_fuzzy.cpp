// The body's fuzzy signature: settings and modes, the text variants (parts
// under the 30000-byte rule, URL spans, recipient words), and the order of
// attempts with the MD5 letters standing in.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/host_alloc.h"
#include "engines/fuzzy/fuzzy.h"
#include "engines/fuzzy/fuzzy_generator.h"
#include "host/settings_store.h"
#include "support/signature_world.h"
#include "support/test_host.h"

namespace {

using orvel_test::SignatureWorld;

std::string str(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : ""; }

std::string randomWords(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += static_cast<char>('a' + rng() % 26);
    if (rng() % 6 == 0) s += ' ';
  }
  return s;
}

class Fuzzy : public orvel_test::TestHostFixture {
 protected:
  FuzzyEngine configured(const char* exact, const char* variable, const char* md5) {
    orvelhost::CSettingsStore settings;
    settings.set("/eml/filter/fuzzy/FuzzyUseExactSign", exact);
    settings.set("/eml/filter/fuzzy/FuzzyUseVariableSign", variable);
    settings.set("/eml/filter/fuzzy/FuzzyFiveEnabled", md5);
    FuzzyEngine engine;
    EXPECT_EQ(engine.applySettings(&settings, 0), 0);
    return engine;
  }
  bool traced(const std::string& text) {
    for (const auto& line : host().traces())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string exactOf(const ascommon::sstring& text, uint32_t bs, const FuzzyEngine& e, int32_t* result) {
    char* p = nullptr;
    size_t n = 0;
    *result = fuzzyExactSignature(reinterpret_cast<const uint8_t*>(text.c_str()), text.length(), &p, &n, bs,
                                  e.m_minSigSize, e.m_maxSigSize);
    std::string out = p ? std::string(p, n) : "";
    ascommon::hostFree(p);
    return out;
  }
};

TEST_F(Fuzzy, SettingsChooseTheMode) {
  struct Case {
    const char *exact, *variable, *md5;
    uint32_t mode;
  } cases[] = {
      {"0", "0", "0", 177}, {"0", "0", "1", 181}, {"0", "1", "0", 178}, {"0", "1", "1", 183},
      {"1", "0", "0", 177}, {"1", "0", "1", 181}, {"1", "1", "0", 178}, {"2", "0", "0", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(configured(c.exact, c.variable, c.md5).m_mode, c.mode) << c.exact << c.variable << c.md5;
  orvelhost::CSettingsStore settings;
  settings.set("/eml/filter/fuzzy/FuzzyDefaultBlockSize", "48");
  settings.set("/eml/filter/fuzzy/FuzzyMinChCountMD5", "5");
  FuzzyEngine engine;
  engine.applySettings(&settings, 0);
  EXPECT_EQ(engine.m_defaultBlockSize, 48u);
  EXPECT_EQ(engine.m_minChCountMd5, 5u);
  EXPECT_EQ(engine.m_maxSigSize, 120u);
  EXPECT_EQ(engine.m_minSigSize, 40u);
  EXPECT_TRUE(traced("[Fuzzy] UseVariableSign and UseExactSign are false, using ExactSign!"));
  FuzzyEngine unset;
  EXPECT_EQ(unset.applySettings(nullptr, 0), 0);  // every key at its default
  EXPECT_EQ(unset.m_mode, FuzzyEngine::kModeExact);
}

TEST_F(Fuzzy, PartsAreAddedOnlyBelow30000Bytes) {
  struct Case {
    size_t first;
    size_t expected;  // bytes of the text with URLs
  } cases[] = {
      {29998, 29998 + 30000},  // at 29999 bytes ("" + " " + 29998) a part still adds 30001
      {29999, 29999},          // at 30000 no more part is added
  };
  for (const auto& c : cases) {
    SignatureWorld world;
    world.plain(std::string(c.first, 'a'));
    world.plain(std::string(40000, 'b'));
    world.html("ccc");
    FuzzyEngine engine;
    ascommon::sstring without, with;
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 1), 0);
    EXPECT_EQ(with.length(), c.expected) << c.first;
    EXPECT_EQ(str(with).find('c'), std::string::npos);
  }
}

TEST_F(Fuzzy, UrlSpansStartAtWwwEvenInsideAWord) {
  SignatureWorld world;
  world.plain("The awwwesome deal\nsee http://x.example/a\"quoted and https://y.example>tail");
  FuzzyEngine engine;
  ascommon::sstring without, with;
  ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 1), 0);
  EXPECT_EQ(str(without), "thea" "deal" "see" "\"quoted" "and" ">tail");
  EXPECT_EQ(str(with), "theawwwesomedealseehttp://x.example/a\"quotedandhttps://y.example>tail");
}

// Both texts of one pass are those of their plain rules: without URLs, the
// blanks and the URL spans dropped (a span runs from "http://", "https://"
// or "www" to a line end, blank, '"' or '>'; a tab goes on inside it); with
// URLs, the blanks only.
TEST_F(Fuzzy, OnePassTextsFollowTheirRules) {
  const auto isBlank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  const auto ends = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '>'; };
  const auto starts = [](const std::string& t, size_t i) {
    return t.compare(i, 7, "http://") == 0 || t.compare(i, 8, "https://") == 0 || t.compare(i, 3, "www") == 0;
  };
  const std::vector<std::string> bodies = {
      "see http://a.example/x\ty and\tmore",
      "www\t\twww.b.example\t>\tafter\r\nhttps://c.example \"q\"",
      "\thttp://\t\t",
      "tab\tinside www.d.example/p\tq\nend www",
      "no urls at all\t\t here",
      "http",
  };
  for (const std::string& body : bodies) {
    SignatureWorld world;
    world.plain(body);
    FuzzyEngine engine;
    ascommon::sstring without, with;
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 0), 0);
    const std::string text = " " + body;  // each part starts with a blank
    std::string expectedWithout, expectedWith;
    for (size_t i = 0; i < text.size();) {
      if (isBlank(text[i])) {
        ++i;
      } else if (starts(text, i)) {
        while (i < text.size() && !ends(text[i])) ++i;
      } else {
        expectedWithout += text[i++];
      }
    }
    for (char c : text)
      if (!isBlank(c)) expectedWith += c;
    EXPECT_EQ(str(without), expectedWithout) << body;
    EXPECT_EQ(str(with), expectedWith) << body;
  }
}

TEST_F(Fuzzy, SubjectAndAnchorsMakeTheOtherVariants) {
  SignatureWorld world;
  world.subject("Hello There", "hello there");
  world.plain("Body Text");
  world.html("<a>go</a>", "go", {"http://shop.example/p%41th"});
  FuzzyEngine engine;
  ascommon::sstring without, with;
  ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 1), 0);
  EXPECT_EQ(str(without), "HelloTherebodytext<a>go</a>");  // the raw value, not lower-cased
  EXPECT_EQ(str(with), "HelloTherebodytext<a>go</a>http://http://shop.example/pAth");
  ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 0), 0);
  EXPECT_EQ(str(without), "bodytext<a>go</a>");
  // Without a place for the URL form, the other text is the same.
  ascommon::sstring alone;
  for (uint8_t withSubject : {0, 1}) {
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, withSubject), 0);
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &alone, nullptr, withSubject), 0);
    EXPECT_EQ(str(alone), str(without));
  }
}

TEST_F(Fuzzy, RecipientWordsAreBlankedLongestFirst) {
  SignatureWorld world;
  world.addresses("TO", {{"John Smith", "john.smith@example.com"}});
  world.addresses("CC", {{"", "bob@ex.io"}});
  world.addresses("FROM", {{"Sender Name", "sender@example.org"}});
  world.plain("Dear John Smith, write to john.smith@example.com or johnny; bob at ex.io; sender");
  FuzzyEngine engine;
  ascommon::sstring without, with;
  ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 1), 0);
  // "bob" has 3 bytes: never a word; the sender is not a recipient.
  EXPECT_EQ(str(with), "dear,writetoorny;bobat;sender");
}

TEST_F(Fuzzy, ExactModesTryTheVariantsInOrder) {
  FuzzyEngine engine = configured("1", "0", "0");
  {
    // Enough trigger points at the default size: variant A, block size 32.
    SignatureWorld world;
    world.subject("Subject Words", "subject words");
    world.plain(randomWords(1, 3000));
    SFuzzySignature out;
    ASSERT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), 0);
    ascommon::sstring a, d;
    engine.buildTexts(world.headers(), world.parts(), &a, &d, 0);
    int32_t r = 0;
    const std::string expected = exactOf(a, 32, engine, &r);
    if (r == 0) {
      EXPECT_EQ(out.blockSize, 32u);
    } else {
      ASSERT_EQ(r, kFuzzyTruncated);
      EXPECT_EQ(out.blockSize, 33u);  // a cut signature at the default size
    }
    EXPECT_EQ(str(out.signature), expected);
    EXPECT_EQ(out.md5, 0u);
  }
  {
    // Far too many: cut at the default size, block size 33.
    SignatureWorld world;
    world.plain(randomWords(2, 29000));
    SFuzzySignature out;
    ASSERT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), 0);
    EXPECT_EQ(out.blockSize, 33u);
    EXPECT_EQ(out.signature.length(), 119u);
    EXPECT_TRUE(traced("Fuzzy Body WIN (URL: NO; SUBJ: NO; TRUNC: YES; BS: 33): [Sign: " + str(out.signature) +
                       "] [Buffer: "));
  }
  {
    // Too few at 32, enough at 16: half the block size.
    size_t length = 0;
    for (size_t l = 600; l < 3000 && length == 0; l += 20) {
      SignatureWorld probe;
      probe.plain(randomWords(3, l));
      ascommon::sstring a, d;
      engine.buildTexts(probe.headers(), probe.parts(), &a, &d, 0);
      int32_t full = 0, half = 0;
      exactOf(a, 32, engine, &full);
      exactOf(a, 16, engine, &half);
      if (full == kFuzzyNoSignature && half == 0) length = l;
    }
    ASSERT_NE(length, 0u);
    SignatureWorld world;
    world.plain(randomWords(3, length));
    SFuzzySignature out;
    ASSERT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), 0);
    EXPECT_EQ(out.blockSize, 16u);
    SFuzzySignature noHalf;
    EXPECT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &noHalf, 0), kFuzzyNoSignature);
    EXPECT_TRUE(noHalf.signature.empty());
  }
}

TEST_F(Fuzzy, VariableModeReportsItsBlockSize) {
  FuzzyEngine engine = configured("0", "1", "0");
  SignatureWorld world;
  world.plain(randomWords(4, 29000));
  SFuzzySignature out;
  ASSERT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), 0);
  ascommon::sstring b, c;
  engine.buildTexts(world.headers(), world.parts(), &b, &c, 1);
  char* p = nullptr;
  size_t n = 0;
  uint32_t bs = 0;
  ASSERT_EQ(fuzzyVariableSignature(reinterpret_cast<const uint8_t*>(b.c_str()), b.length(), &p, &n, 8, 99, 32, 8, &bs,
                                   40, 120),
            0);
  EXPECT_EQ(out.blockSize, bs);
  EXPECT_GT(bs, 32u);
  EXPECT_EQ(str(out.signature), std::string(p, n));
  ascommon::hostFree(p);
}

TEST_F(Fuzzy, Md5LettersStandInWhenAnchorsChangedTheText) {
  SignatureWorld world;
  world.plain("short body");
  world.html("<a>x</a>", "x", {"http://shop.example/a"});
  {
    FuzzyEngine engine = configured("1", "0", "1");  // 181
    SFuzzySignature out;
    ASSERT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), 0);
    EXPECT_EQ(out.md5, 1u);
    EXPECT_EQ(out.blockSize, 0u);  // as the caller set it
    ascommon::sstring b, c;
    engine.buildTexts(world.headers(), world.parts(), &b, &c, 1);
    char* letters = nullptr;
    ASSERT_EQ(fuzzyMd5Letters32(reinterpret_cast<const uint8_t*>(c.c_str()), c.length(), &letters), 0);
    EXPECT_EQ(str(out.signature), letters);
    ascommon::hostFree(letters);
  }
  {
    FuzzyEngine engine = configured("1", "0", "0");  // 177: no MD5 form
    SFuzzySignature out;
    EXPECT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), kFuzzyNoSignature);
    EXPECT_TRUE(out.signature.empty());
  }
  {
    FuzzyEngine engine;
    engine.m_mode = FuzzyEngine::kModeExactMd5_16;
    SFuzzySignature out;
    ASSERT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), 0);
    EXPECT_EQ(out.signature.length(), 16u);
  }
  // Without URLs the texts agree: MD5 only past the minimum length.
  SignatureWorld plain;
  plain.plain("short body");
  FuzzyEngine engine = configured("1", "0", "1");
  SFuzzySignature out;
  EXPECT_EQ(engine.computeBodySignature(plain.headers(), plain.parts(), &out, 1), kFuzzyNoSignature);
  engine.m_minChCountMd5 = 5;
  EXPECT_EQ(engine.computeBodySignature(plain.headers(), plain.parts(), &out, 1), 0);
  EXPECT_EQ(out.md5, 1u);
}

TEST_F(Fuzzy, ModeZeroGivesNoSignature) {
  FuzzyEngine engine = configured("2", "0", "1");
  ASSERT_EQ(engine.m_mode, 0u);
  SignatureWorld world;
  world.plain(randomWords(5, 5000));
  world.html("<a>x</a>", "x", {"http://shop.example/a"});
  SFuzzySignature out;
  EXPECT_EQ(engine.computeBodySignature(world.headers(), world.parts(), &out, 1), kFuzzyNoSignature);
  EXPECT_TRUE(traced("Fuzzy Body FAIL:"));
  // Message text reaches traces only at the most verbose level, capped.
  for (const auto& line : host().traces())
    if (line.text.find("Fuzzy Body") != std::string::npos) {
      EXPECT_EQ(line.level, 4);
      EXPECT_LT(line.text.size(), 1000u);
    }
}

}  // namespace

namespace {

// The text without the Subject that a pass with the Subject gives equals
// the one a pass without it makes: where the Subject's end changes nothing
// and where it would (a URL or a recipient word at the Subject's end, a
// Subject long enough to leave a part out, no parts, no Subject).
TEST_F(Fuzzy, TextWithoutSubjectFromThePassWithIt) {
  struct Case {
    const char* name;
    std::string subject;
    std::vector<std::string> plains;
    bool recipients;
  } cases[] = {
      {"plain", "Hello There", {"Body Text", "more"}, false},
      {"url at the end", "see www.example.com/x", {"tail words http://a.example/ here"}, false},
      {"recipient word across the end", "mail to john", {".smith@example.com at once"}, true},
      {"recipient word inside", "hi john.smith@example.com", {"john.smith@example.com body"}, true},
      {"long subject", std::string(29990, 's'), {std::string(20, 'a'), "second part"}, false},
      {"no parts", "Only A Subject", {}, false},
      {"no subject", "", {"just the body"}, false},
      {"blank subject", "   ", {"x  y"}, false},
  };
  for (const Case& c : cases) {
    SignatureWorld world;
    if (!c.subject.empty()) world.subject(c.subject, c.subject);
    if (c.recipients) world.addresses("TO", {{"", "john.smith@example.com"}});
    for (const std::string& text : c.plains) world.plain(text);
    world.html("<p>html www.b.example</p>", "html", {"http://shop.example/p"});
    FuzzyEngine engine;
    ascommon::sstring without, with, tail, alone, aloneWith;
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &without, &with, 1, &tail), 0) << c.name;
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &alone, nullptr, 0), 0) << c.name;
    EXPECT_EQ(str(tail), str(alone)) << c.name;
    EXPECT_NE(tail.c_str(), nullptr) << c.name;
    // The texts with the Subject are those of a pass that makes no tail.
    ascommon::sstring plainWithout, plainWith;
    ASSERT_EQ(engine.buildTexts(world.headers(), world.parts(), &plainWithout, &plainWith, 1), 0) << c.name;
    EXPECT_EQ(str(without), str(plainWithout)) << c.name;
    EXPECT_EQ(str(with), str(plainWith)) << c.name;
  }
}

}  // namespace
