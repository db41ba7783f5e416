// Text fingerprints on the real Unicode library: cleaning, words, hashes and
// the encodings, and the message texts with their URL hosts and blanked
// address words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/string_conversion.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/urlparser/url_parser.h"
#include "support/glyphkit_conversion.h"
#include "support/signature_world.h"
#include "support/test_host.h"

namespace {

using orvel_test::SignatureWorld;

std::string str(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : ""; }

std::vector<std::string> words(const CFiprEngine::WordList& list) {
  std::vector<std::string> out;
  for (const auto& w : list) out.push_back(str(w));
  return out;
}

class Fingerprint : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    ASSERT_NE(orvel_test::glyphkitConversion(), nullptr);
    engine_.init(SFiprConfig{8, 256, 0});
  }
  std::vector<std::string> split(const std::string& text, uint8_t normalise = 0) {
    CFiprEngine::WordList list;
    EXPECT_EQ(engine_.splitWords(ascommon::sstring(text.c_str()), &list, normalise), 0);
    return words(list);
  }
  CFiprEngine engine_{orvel_test::glyphkitConversion()};
};

// The hexadecimal form of mode 13 back to the hashes.
std::vector<uint32_t> unhex(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 8 <= s.size(); i += 8) {
    uint32_t h = 0;
    for (size_t k = 0; k < 8; ++k) h = (h << 4) | static_cast<uint32_t>(s[i + k] - 'A');
    out.push_back(h);
  }
  return out;
}

TEST_F(Fingerprint, TwoWordsGiveSixteenCharactersInMode13) {
  SFiprSignature out;
  const uint32_t mode = 13;
  ASSERT_EQ(engine_.fingerprintText(ascommon::sstring("Hello, World"), &mode, &out), 0);
  EXPECT_EQ(out.count, 2u);
  EXPECT_EQ(out.mode, 13u);
  ASSERT_EQ(out.signature.length(), 16u);
  EXPECT_EQ(unhex(str(out.signature)),
            (std::vector<uint32_t>{CFiprEngine::wordHash("hello", 5), CFiprEngine::wordHash("world", 5)}));
  // The adaptive choice agrees: 2 x 8 lies in [8, 256].
  CFiprEngine::WordList list;
  ASSERT_EQ(engine_.splitWords(ascommon::sstring("hello, world"), &list, 0), 0);
  SFiprSignature viaWords;
  ASSERT_EQ(engine_.fingerprintWords(&list, &viaWords), 0);
  EXPECT_EQ(str(viaWords.signature), str(out.signature));
  EXPECT_EQ(str(viaWords.version), "3");
  EXPECT_EQ(str(out.version), "2");
}

// Words are appended after what the list holds, at every length: inline and
// on the heap, cut after 26 bytes (the 27th belongs to no word).
TEST_F(Fingerprint, SplitAppendsWordsOfEveryLength) {
  CFiprEngine::WordList list;
  list.add(ascommon::sstring("kept"));
  std::string text;
  std::vector<std::string> expected{"kept"};
  for (size_t n = 1; n <= 30; ++n) {
    const std::string word(n, static_cast<char>('a' + n % 26));
    text += word + (n % 2 ? " " : ", ");
    expected.push_back(word.substr(0, 26));
    if (n > 27) expected.push_back(word.substr(27));
  }
  ASSERT_EQ(engine_.splitWords(ascommon::sstring(text.c_str()), &list, 0), 0);
  std::vector<std::string> got;
  for (const ascommon::sstring& w : list) got.push_back(str(w));
  EXPECT_EQ(got, expected);
}

TEST_F(Fingerprint, FixedEncodingsOfOneHash) {
  // "a" hashes to 97 (0x61).
  EXPECT_EQ(CFiprEngine::wordHash("a", 1), 97u);
  EXPECT_EQ(CFiprEngine::wordHash("", 0), 0u);
  struct Case {
    uint32_t mode;
    const char* chars;
  } cases[] = {{10, "h"}, {11, "Ah"}, {12, "AAAh"}, {13, "AAAAAAGB"}};
  for (const auto& c : cases) {
    SFiprSignature out;
    EXPECT_EQ(CFiprEngine::encodeFixed({97}, c.mode, &out), 0);
    EXPECT_EQ(str(out.signature), c.chars) << c.mode;
    EXPECT_EQ(out.mode, c.mode);
  }
  SFiprSignature untouched;
  EXPECT_EQ(CFiprEngine::encodeFixed({97}, 9, &untouched), -3);
  EXPECT_EQ(untouched.mode, 0u);
  EXPECT_TRUE(untouched.signature.empty());
  // The mode by count with the bounds 8 and 256.
  struct Count {
    uint64_t n;
    uint32_t mode;
  } counts[] = {{1, 13}, {32, 13}, {33, 12}, {64, 12}, {65, 11}, {128, 11}, {129, 10}, {256, 10}, {257, 0}, {0, 0}};
  for (const auto& c : counts) EXPECT_EQ(engine_.chooseMode(c.n), c.mode) << c.n;
}

TEST_F(Fingerprint, WordsAreCutAt26BytesAndTheTwentySeventhIsDropped) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyzABCD";
  EXPECT_EQ(split(thirty), (std::vector<std::string>{"abcdefghijklmnopqrstuvwxyz", "BCD"}));
  // Separators of the table end words; a blanked category splits one.
  EXPECT_EQ(split("one|two\\three`four"), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(split("ab\xE2\x82\xAC" "cd"), (std::vector<std::string>{"ab", "cd"}));  // the euro sign is a symbol
  EXPECT_EQ(split("abc123 \xC3\xA9t\xC3\xA9"), (std::vector<std::string>{"abc123", "\xC3\xA9t\xC3\xA9"}));
  // Normalised: visually normalised, then lower-cased.
  EXPECT_EQ(split("HELLO W\xD0\xBErld", 1), (std::vector<std::string>{"hello", "world"}));  // Cyrillic o
}

// Word ends at the text's edges and at the cut: separators before, between
// and after words; a word or a cut that meets the end of the text.
TEST_F(Fingerprint, WordBoundariesAtTheEdgesAndTheCut) {
  const std::string a26(26, 'a'), b26(26, 'b');
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"  ,;", {}},
      {"x", {"x"}},
      {" x", {"x"}},
      {"x ", {"x"}},
      {"..x,,y..", {"x", "y"}},
      {a26, {a26}},
      {a26 + " ", {a26}},
      {" " + a26 + "c", {a26}},                    // the 27th byte at the end
      {a26 + "c" + b26, {a26, b26}},               // a 26-byte piece after the cut
      {a26 + "c" + b26 + "d", {a26, b26}},         // two cuts, the second at the end
      {a26 + "c" + b26 + "de", {a26, b26, "e"}},   // a byte after the second cut
      {a26 + "c d", {a26, "d"}},                   // a separator after the dropped byte
      {a26 + " c", {a26, "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.text), c.words) << c.text;
    ascommon::sstring clean;
    if (engine_.cleanCopy(ascommon::sstring(c.text.c_str()), clean) != 0) continue;
    CFiprEngine::Hashes hashes, expected;
    ASSERT_EQ(engine_.splitCleanHashes(clean, hashes, 0), 0);
    for (const std::string& w : c.words) expected.push_back(CFiprEngine::wordHash(w.data(), w.size()));
    EXPECT_EQ(hashes, expected) << c.text;
  }
}

// The rolling sums' counts of one pass are those counted per modulus, and
// the modulus they choose (and its signature) is the one chosen by counting
// per modulus, for short lists, sums past 32 bits' worth of 30-bit hashes
// and bounds that pick each modulus or none.
TEST_F(Fingerprint, RollingCountsOfOnePassAreThoseCountedPerModulus) {
  std::vector<CFiprEngine::Hashes> lists = {{}, {6}, {6, 6}, {2, 2, 2}, {1, 1, 1},
                                            {0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFE}};
  uint32_t seed = 12345;
  for (size_t size : {3u, 10u, 57u, 300u, 2100u}) {
    CFiprEngine::Hashes hashes;
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      hashes.push_back(seed & 0x3FFFFFFFu);
    }
    lists.push_back(hashes);
  }
  const SFiprConfig configs[] = {{8, 256, 0}, {1, 3, 0}, {0, 0, 0}, {20, 40, 0}, {100, 120, 0}, {5000, 9000, 0}};
  for (const SFiprConfig& config : configs) {
    CFiprEngine engine{orvel_test::glyphkitConversion()};
    engine.init(config);
    for (const CFiprEngine::Hashes& hashes : lists) {
      CFiprEngine::RollingCounts counts;
      CFiprEngine::countRollingMultiples(hashes, counts);
      uint32_t expected = 0;
      for (uint32_t m = 2; m <= 6; ++m) {
        const uint64_t count = CFiprEngine::countRollingMultiples(hashes, m);
        EXPECT_EQ(counts[m - 2], count) << hashes.size() << " " << m;
        if (expected == 0 && m <= 5 && count >= config.minCount && count <= config.maxCount) expected = m;
        if (expected == 0 && m == 6 && count > config.minCount) expected = 6;
      }
      EXPECT_EQ(engine.chooseModulus(counts), expected) << hashes.size();
      EXPECT_EQ(engine.chooseModulus(hashes), expected) << hashes.size();
      SFiprSignature adaptive, plain;
      const int32_t result = engine.encodeAdaptive(hashes, &adaptive);
      if (engine.chooseMode(hashes.size()) != 0) continue;
      EXPECT_EQ(result, expected == 0 ? -3 : 0);
      CFiprEngine::encodeRolling(expected, hashes, &plain);
      EXPECT_EQ(str(adaptive.signature), str(plain.signature)) << hashes.size();
      EXPECT_EQ(adaptive.mode, plain.mode);
    }
  }
}

TEST_F(Fingerprint, ThreeHundredHashesTakeModulusTwoAndTheBuffer) {
  CFiprEngine::WordList list;
  for (int i = 0; i < 300; ++i) list.add(ascommon::sstring(("w" + std::to_string(i)).c_str()));
  SFiprSignature out;
  ASSERT_EQ(engine_.fingerprintWords(&list, &out), 0);
  CFiprEngine::Hashes hashes;
  CFiprEngine::hashWordList(list, hashes);
  const uint64_t even = CFiprEngine::countRollingMultiples(hashes, 2);
  ASSERT_GE(even, 8u);
  ASSERT_LE(even, 256u);
  EXPECT_EQ(out.mode, 2u);
  EXPECT_EQ(out.count, 300u);
  EXPECT_EQ(out.signature.length(), even);
  SFiprSignature single;
  CFiprEngine::encodeFixed(hashes, 10, &single);
  EXPECT_EQ(str(out.buffer), str(single.signature));
  EXPECT_EQ(out.buffer.length(), 300u);
}

TEST_F(Fingerprint, FailuresOfTheTextAndTheWords) {
  const uint32_t mode = 13;
  SFiprSignature out;
  EXPECT_EQ(engine_.fingerprintText(ascommon::sstring(",,; ;!?"), &mode, &out), -2);  // only separators
  EXPECT_EQ(engine_.fingerprintText(ascommon::sstring(""), &mode, &out), -801);
  CFiprEngine::WordList list;
  EXPECT_EQ(engine_.splitWords(ascommon::sstring(""), &list, 1), -801);
  SFiprSignature none;
  EXPECT_EQ(engine_.fingerprintWords(&list, &none), -3);
  EXPECT_TRUE(none.signature.empty());
  EXPECT_EQ(str(none.version), "3");
  // No Unicode library.
  CFiprEngine bare(nullptr);
  EXPECT_EQ(bare.fingerprintText(ascommon::sstring("words"), &mode, &out), -52);
  ascommon::sstring text("a,b");
  EXPECT_EQ(bare.preClean(text), -52);
  bool traced = false;
  for (const auto& line : host().traces()) traced |= line.text.find("[FIPR ENGINE] GLYPHKIT Handle not found") != std::string::npos;
  EXPECT_TRUE(traced);
  ascommon::sstring bad("ab\xC3");
  EXPECT_EQ(engine_.preClean(bad), -50);
}

// Text that grows when lower-cased still gets its fingerprint.
TEST_F(Fingerprint, TextThatGrowsWhenLowerCased) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += i % 10 == 9 ? " " : "\xC8\xBA";  // U+023A, 2 bytes; lower case 3
  const uint32_t mode = 13;
  SFiprSignature out;
  ASSERT_EQ(engine_.fingerprintText(ascommon::sstring(text.c_str()), &mode, &out), 0);
  EXPECT_GT(out.count, 0u);
  EXPECT_EQ(out.signature.length(), 8 * out.count);  // fixed mode, not cut to 256
}

TEST_F(Fingerprint, CleaningStopsAfter7501BlankedRuns) {
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "a ";
  CFiprEngine::Hashes hashes;
  SFiprSignature out;
  ASSERT_EQ(engine_.hashWords(ascommon::sstring(text.c_str()), hashes, &out), 0);
  EXPECT_EQ(hashes.size(), 7502u);  // the first word and one after each of 7501 runs
  CFiprEngine::WordList list;
  ASSERT_EQ(engine_.splitWords(ascommon::sstring(text.c_str()), &list, 0), 0);
  EXPECT_EQ(list.getSize(), 7501u);
}

TEST_F(Fingerprint, DebugKeepsTheHashedWords) {
  CFiprEngine debug(orvel_test::glyphkitConversion());
  debug.init(SFiprConfig{8, 256, 1});
  CFiprEngine::Hashes hashes;
  SFiprSignature out;
  ASSERT_EQ(debug.hashWords(ascommon::sstring("one, two;three"), hashes, &out), 0);
  EXPECT_EQ(str(out.text), "one two three");
}

// ---- Message texts ----

TEST_F(Fingerprint, SubjectOnlyAndEveryPieceFollowedByABlank) {
  SignatureWorld world;
  world.subject("=?utf-8?q?Hi?=", "Big SALE Today");
  world.plain("First Part");
  world.html("<p>Html Text</p>", "Html Text");
  ascommon::sstring text;
  ASSERT_EQ(engine_.buildMessageText(world.headers(), nullptr, &text, nullptr), 0);
  EXPECT_EQ(str(text), "big sale today ");
  ASSERT_EQ(engine_.buildMessageText(nullptr, world.parts(), &text, nullptr), 0);
  EXPECT_EQ(str(text), "first part <p>html text</p> ");
  ASSERT_EQ(engine_.buildMessageTextV2(world.parts(), &text, nullptr), 0);
  EXPECT_EQ(str(text), "first part html text ");
  SFiprSignature out;
  ASSERT_EQ(engine_.fingerprintMessage(world.headers(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(out.count, 3u);
  EXPECT_EQ(out.mode, 13u);
}

TEST_F(Fingerprint, MultipartBodiesOnlyWhenNothingElseGaveAPiece) {
  SignatureWorld alone;
  alone.plain("multi text", true);
  ascommon::sstring text;
  ASSERT_EQ(engine_.buildMessageText(nullptr, alone.parts(), &text, nullptr), 0);
  EXPECT_EQ(str(text), "multi text ");
  SignatureWorld mixed;
  mixed.plain("plain", false);
  mixed.plain("multi text", true);
  ASSERT_EQ(engine_.buildMessageText(nullptr, mixed.parts(), &text, nullptr), 0);
  EXPECT_EQ(str(text), "plain ");
}

// Both body texts at once are those built apart: plain parts with URLs
// (hosts kept or blanked by the words), HTML with and without visible text
// (the same as its text or not), multipart bodies alone and after other
// parts, no parts, no words.
TEST_F(Fingerprint, BothBodyTextsAtOnceAreThoseBuiltApart) {
  struct Case {
    std::vector<std::string> plain, multipart;
    std::vector<std::pair<std::string, std::string>> html;  // text, visible text
    std::vector<std::string> words;
  } cases[] = {
      {{"see http://www.shop.example/offer and https://johnsmith.example/x now"}, {}, {}, {"johnsmith"}},
      {{"one http://a.example/1", "two http://a.example/1 http://b.example"}, {}, {{"<b>Bold</b>", "Bold"}}, {}},
      {{}, {}, {{"<p>Visible</p>", "Visible"}, {"<p>hidden</p>", ""}}, {"visible"}},
      {{}, {"multi only http://c.example/z"}, {}, {"multi"}},
      {{"plain john.smith@example.com"}, {"multi after"}, {{"<i>x</i>", "X"}}, {"smith"}},
      {{}, {}, {}, {"nothing"}},
      {{"no words at all"}, {}, {{"<a href=x>Link</a>", "Link"}}, {}},
      // HTML whose pieces are the same in both texts (visible text equal to
      // the text, or none), then one that differs.
      {{"plain a.b"}, {}, {{"same words", "same words"}, {"only text", ""}}, {"a", "words"}},
      {{"plain"}, {"multi"}, {{"same", "same"}, {"<u>later</u>", "Later"}}, {"later"}},
      // The first piece already differs; zero bytes inside pieces, and a
      // visible text that differs from the text only after one.
      {{}, {}, {{"<u>first</u>", "First"}, {"two", "two"}}, {"first"}},
      {{std::string("nul\0inside http://d.example/q", 29)}, {}, {{std::string("a\0b", 3), std::string("a\0c", 3)}}, {"b"}},
      {{}, {}, {{std::string("x\0y", 3), std::string("x\0y", 3)}, {"", "shown"}}, {}},
  };
  for (const Case& c : cases) {
    SignatureWorld world;
    for (const std::string& text : c.plain) world.plain(text);
    for (const auto& [text, visible] : c.html) world.html(text, visible);
    for (const std::string& text : c.multipart) world.plain(text, true);
    CFiprEngine::WordList list;
    for (const std::string& word : c.words) list.add(ascommon::sstring(word.c_str()));
    const CFiprEngine::WordList* lists[] = {&list, nullptr};
    for (const CFiprEngine::WordList* words : lists)
      for (bool withWhole : {true, false}) {
        ascommon::sstring text, visible, whole, expectedText, expectedVisible, expectedWhole;
        int32_t visibleResult = 99, wholeResult = 99;
        EXPECT_EQ(engine_.buildMessageTexts(world.parts(), &text, &visible, &visibleResult, words,
                                            withWhole ? &whole : nullptr, withWhole ? &wholeResult : nullptr),
                  engine_.buildMessageText(nullptr, world.parts(), &expectedText, words));
        EXPECT_EQ(visibleResult, engine_.buildMessageTextV2(world.parts(), &expectedVisible, words));
        EXPECT_EQ(str(text), str(expectedText));
        EXPECT_EQ(str(visible), str(expectedVisible));
        if (withWhole) {
          EXPECT_EQ(wholeResult, engine_.buildMessageText(nullptr, world.parts(), &expectedWhole, nullptr));
          EXPECT_EQ(str(whole), str(expectedWhole));
        } else {
          EXPECT_TRUE(whole.isNull());
        }
      }
  }
  // Without parts all fail as apart.
  ascommon::sstring text, visible, whole;
  int32_t visibleResult = 99, wholeResult = 99;
  EXPECT_EQ(engine_.buildMessageTexts(nullptr, &text, &visible, &visibleResult, nullptr, &whole, &wholeResult),
            engine_.buildMessageText(nullptr, nullptr, &text, nullptr));
  EXPECT_EQ(visibleResult, engine_.buildMessageTextV2(nullptr, &visible, nullptr));
  EXPECT_EQ(wholeResult, engine_.buildMessageText(nullptr, nullptr, &whole, nullptr));
}

TEST_F(Fingerprint, PlainUrlsBecomeTheirHostsUnlessAListedWordIsInTheHost) {
  SignatureWorld world;
  world.plain("see http://www.shop.example/offer?id=1 and https://johnsmith.example/x now");
  CFiprEngine::WordList list;
  list.add(ascommon::sstring("johnsmith"));
  ascommon::sstring text;
  ASSERT_EQ(engine_.buildMessageText(nullptr, world.parts(), &text, &list), 0);
  const std::string out = str(text);
  const std::string first = "http://www.shop.example/offer?id=1";
  const std::string second = "https://johnsmith.example/x";
  EXPECT_EQ(out.substr(0, 4), "see ");
  const std::string host = "shop.example";  // the host without "www."
  EXPECT_EQ(out.substr(4, first.size()), host + std::string(first.size() - host.size(), ' '));
  EXPECT_EQ(out.substr(4 + first.size(), 5), " and ");
  EXPECT_EQ(out.substr(9 + first.size(), second.size()), std::string(second.size(), ' '));
  EXPECT_EQ(out.substr(9 + first.size() + second.size()), " now ");
}

TEST_F(Fingerprint, TokensHoldingAListedWordAreBlankedWhole) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
    const char* blanked;
  } cases[] = {
      {"x johnsmith@example y", {"smith"}, "x                   y"},
      {"mail to john.smith now", {"john"}, "mail to     .smith now"},
      {"aa bob bob,bob", {"bob"}, "aa        ,   "},
      {"", {"bob"}, ""},
      {"nothing here", {}, "nothing here"},
  };
  for (const auto& c : cases) {
    CFiprEngine::WordList list;
    for (const auto& w : c.words) list.add(ascommon::sstring(w.c_str()));
    ascommon::sstring text(c.text);
    CFiprEngine::blankWords(&list, text);
    EXPECT_EQ(str(text), c.blanked) << c.text;
  }
  // Many words and many occurrences: every token that holds one goes.
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "user" + std::to_string(i % 50) + "x@example.com hello ";
  CFiprEngine::WordList list;
  for (int i = 0; i < 50; ++i) list.add(ascommon::sstring(("user" + std::to_string(i) + "x").c_str()));
  ascommon::sstring text(big.c_str());
  CFiprEngine::blankWords(&list, text);
  const std::string out = str(text);
  EXPECT_EQ(out.find("user"), std::string::npos);
  EXPECT_EQ(out.find("example"), std::string::npos);
  size_t hellos = 0;
  for (size_t at = out.find("hello"); at != std::string::npos; at = out.find("hello", at + 1)) ++hellos;
  EXPECT_EQ(hellos, 2000u);
}

// NULs inside the text read as blanks, so a word after one is still found;
// the last byte is left as it is.
TEST_F(Fingerprint, NulsInTheTextAreBlanksExceptTheLastByte) {
  const std::string raw("a\0\0bob x\0bob,y\0", 15);
  ascommon::sstring text;
  ASSERT_EQ(text.assign(raw.data(), raw.size()), 0);
  ASSERT_EQ(text.length(), raw.size());
  CFiprEngine::WordList list;
  list.add(ascommon::sstring("bob"));
  CFiprEngine::blankWords(&list, text);
  EXPECT_EQ(std::string(text.c_str(), text.length()), std::string("a      x    ,y\0", 15));
}

// ---- Marked fingerprints ----

TEST_F(Fingerprint, WordTestRules) {
  const struct {
    const char* word;
    bool flagged;
    const char* stripped;
  } cases[] = {
      {"hello", false, "hello"},
      {"abcdefghijklmnopqrstuvwxyz", true, "abcdefghijklmnopqrstuvwxyz"},  // 26 letters
      {"abcdefghijklmnopqrstuvwxy", false, "abcdefghijklmnopqrstuvwxy"},
      {"aaaab", true, "aaaab"},   // a run of 4 inside a longer word
      {"aaaa", false, "aaaa"},    // the run is the whole word
      {"aaab", false, "aaab"},
      {"hello1", true, "hello"},  // one digit
      {"12345", true, ""},        // digits only
      {"ab12", true, "ab"},       // as many digits as letters
      {"ab12cd", false, "abcd"},  // two transitions, short
      {"a1b2c3d", true, "abcd"},  // six transitions
      {"12abcdefghijklmno", true, "abcdefghijklmno"},  // one transition (the first compared with itself), 17
      {"12abcdefghijklmn", false, "abcdefghijklmn"},   // 16
      {"ab12cdefghijklmnopqr", true, "abcdefghijklmnopqr"},  // two transitions, 20
      {"ab12cdefghijklmnopq", false, "abcdefghijklmnopq"},   // 19
      {"\xC3\xA9\xC3\xA9x1", false, "\xC3\xA9\xC3\xA9x"},    // more 2-byte characters than digits
      {"\xC3\xA9" "1", true, "\xC3\xA9"},                    // as many: one digit
      {"x\xE2\x91\xA0", true, "x"},                          // a circled digit is a number too
  };
  for (const auto& c : cases) {
    std::string stripped = "stale";
    bool flagged = !c.flagged;
    EXPECT_EQ(engine_.testWord(c.word, std::strlen(c.word), &stripped, &flagged), 0) << c.word;
    EXPECT_EQ(flagged, c.flagged) << c.word;
    EXPECT_EQ(stripped, c.stripped) << c.word;
  }
  std::string stripped;
  bool flagged = true;
  EXPECT_EQ(engine_.testWord("ab\xC3", 3, &stripped, &flagged), -50);
  EXPECT_FALSE(flagged);
  CFiprEngine bare(nullptr);
  EXPECT_EQ(bare.testWord("ab", 2, &stripped, &flagged), -52);
}

TEST_F(Fingerprint, MarkedHashingMarksATenthAndOneMore) {
  const uint32_t marker = CFiprEngine::wordHash("0haf31f43oz", 11);
  auto h = [](const char* w) { return CFiprEngine::wordHash(w, std::strlen(w)); };
  CFiprEngine::Hashes hashes;
  ASSERT_EQ(engine_.hashWordsMarked(ascommon::sstring("hello, world"), hashes), 0);
  EXPECT_EQ(hashes, (CFiprEngine::Hashes{h("hello"), h("world")}));
  // Ten words: a tenth is 1, so two are marked; the third keeps its letters.
  ASSERT_EQ(engine_.hashWordsMarked(ascommon::sstring("a1 b2 c3 dd ee ff gg hh ii jj"), hashes), 0);
  EXPECT_EQ(hashes, (CFiprEngine::Hashes{marker, marker, h("c"), h("dd"), h("ee"), h("ff"), h("gg"), h("hh"),
                                         h("ii"), h("jj")}));
  // Past the limit a word of digits only is hashed from its bytes.
  ASSERT_EQ(engine_.hashWordsMarked(ascommon::sstring("12 34"), hashes), 0);
  EXPECT_EQ(hashes, (CFiprEngine::Hashes{marker, h("34")}));
  // Every word marked: the words themselves.
  ASSERT_EQ(engine_.hashWordsMarked(ascommon::sstring("a1"), hashes), 0);
  EXPECT_EQ(hashes, CFiprEngine::Hashes{h("a1")});

  EXPECT_EQ(engine_.hashWordsMarked(ascommon::sstring(""), hashes), -801);
  EXPECT_EQ(engine_.hashWordsMarked(ascommon::sstring(",,; ;!?"), hashes), -850);
  EXPECT_TRUE(hashes.empty());
  CFiprEngine bare(nullptr);
  EXPECT_EQ(bare.hashWordsMarked(ascommon::sstring("words"), hashes), -52);
}

TEST_F(Fingerprint, RawAndMarkedFingerprints) {
  auto h = [](const char* w) { return CFiprEngine::wordHash(w, std::strlen(w)); };
  const uint32_t marker = h("0haf31f43oz");
  SFiprSignature raw;
  ASSERT_EQ(engine_.fingerprintRaw(ascommon::sstring("Hello, World"), &raw), 0);  // not lower-cased
  EXPECT_EQ(raw.count, 2u);
  EXPECT_EQ(raw.mode, 13u);
  EXPECT_EQ(unhex(str(raw.signature)), (std::vector<uint32_t>{h("Hello"), h("World")}));

  SFiprSignature marked;
  ASSERT_EQ(engine_.fingerprintRawMarked(ascommon::sstring("Hello1 World"), &marked), 0);
  EXPECT_EQ(unhex(str(marked.signature)), (std::vector<uint32_t>{marker, h("World")}));

  const uint32_t mode13 = 13;
  SFiprSignature text;
  ASSERT_EQ(engine_.fingerprintTextMarked(ascommon::sstring("HELLO1 World"), &mode13, &text), 0);
  EXPECT_EQ(unhex(str(text.signature)), (std::vector<uint32_t>{marker, h("world")}));  // lower-cased first

  SFiprSignature fixed;
  ASSERT_EQ(engine_.fingerprintRawFixed(ascommon::sstring("a b"), 10, &fixed), 0);
  EXPECT_EQ(str(fixed.signature), "hi");  // 'a' 97 and 'b' 98, one character each
  EXPECT_EQ(fixed.mode, 10u);
  SFiprSignature markedFixed;
  ASSERT_EQ(engine_.fingerprintRawMarkedFixed(ascommon::sstring("a1 b"), 11, &markedFixed), 0);
  EXPECT_EQ(markedFixed.mode, 11u);
  SFiprSignature single;
  CFiprEngine::encodeFixed({marker, h("b")}, 11, &single);
  EXPECT_EQ(str(markedFixed.signature), str(single.signature));
  // Another mode is a rolling modulus; 0 divides nothing.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "w" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i / 26) + "x ";
  SFiprSignature rolling;
  ASSERT_EQ(engine_.fingerprintRawFixed(ascommon::sstring(many.c_str()), 3, &rolling), 0);
  EXPECT_EQ(rolling.mode, 3u);
  SFiprSignature zero;
  EXPECT_EQ(engine_.fingerprintRawFixed(ascommon::sstring("a b c"), 0, &zero), -3);
  EXPECT_TRUE(zero.signature.empty());

  SFiprSignature failed;
  EXPECT_EQ(engine_.fingerprintRaw(ascommon::sstring(""), &failed), -801);
  EXPECT_EQ(engine_.fingerprintRawMarked(ascommon::sstring(" , "), &failed), -850);
  EXPECT_EQ(engine_.fingerprintRawMarkedFixed(ascommon::sstring(""), 13, &failed), -801);
  EXPECT_EQ(engine_.fingerprintRawFixed(ascommon::sstring(";;"), 13, &failed), -2);
  EXPECT_EQ(engine_.fingerprintTextMarked(ascommon::sstring(""), &mode13, &failed), -801);
  EXPECT_EQ(engine_.fingerprintRaw(ascommon::sstring("a"), nullptr), -1);
  CFiprEngine bare(nullptr);
  EXPECT_EQ(bare.fingerprintTextMarked(ascommon::sstring("words"), &mode13, &failed), -52);
}

TEST_F(Fingerprint, MarkedMessageTakesTheSubjectAndTheVisibleHtml) {
  SignatureWorld world;
  world.subject("=?utf-8?q?Hi?=", "Sale1 Today");
  world.html("<p>Html Text</p>", "Html Text");
  auto h = [](const char* w) { return CFiprEngine::wordHash(w, std::strlen(w)); };
  SFiprSignature out;
  ASSERT_EQ(engine_.fingerprintMessageMarked(world.headers(), world.parts(), nullptr, &out), 0);
  EXPECT_EQ(out.count, 4u);
  EXPECT_EQ(out.mode, 13u);
  EXPECT_EQ(unhex(str(out.signature)), (std::vector<uint32_t>{h("0haf31f43oz"), h("today"), h("html"), h("text")}));
  SFiprSignature empty;
  SignatureWorld nothing;
  EXPECT_EQ(engine_.fingerprintMessageMarked(nullptr, nothing.parts(), nullptr, &empty), -801);
}

TEST_F(Fingerprint, SplitWordsNormalizedLowerCases) {
  CFiprEngine::WordList normal, plain;
  ASSERT_EQ(engine_.splitWordsNormalized(ascommon::sstring("Hello WORLD"), &normal), 0);
  ASSERT_EQ(engine_.splitWords(ascommon::sstring("Hello WORLD"), &plain, 1), 0);
  EXPECT_EQ(words(normal), words(plain));
  EXPECT_EQ(words(normal), (std::vector<std::string>{"hello", "world"}));
  EXPECT_EQ(engine_.splitWordsNormalized(ascommon::sstring(""), &normal), -801);
}

// URLs repeated, beside one whose host holds a listed word, are replaced as
// each occurrence alone would be.
TEST_F(Fingerprint, RepeatedUrlsAreReplacedAsEachAlone) {
  std::string text;
  for (int i = 0; i < 5; ++i)
    text += "go http://www.shop.example.com/a?b=1 or https://casino.example.net/x and www.shop.example.com/a?b=2\n";
  text += "see http://host.example.org/redirect/http://other.example.biz/y end";
  urlutils::URLParser parser;
  ASSERT_EQ(parser.init(orvel_test::glyphkitConversion()), 0);
  urlutils::TUrlVector urls;
  size_t length = text.size();
  ASSERT_EQ(parser.extractUrls(text.c_str(), length, urls, false), 0);
  ASSERT_GE(urls.size(), 16u);
  CFiprEngine::WordList listed;
  listed.add(ascommon::sstring("casino"));

  ascommon::sstring together(text.c_str(), text.size());
  CFiprEngine::replaceUrlsByHosts(together, urls, listed);
  ascommon::sstring alone(text.c_str(), text.size());
  for (const urlutils::TUrl& url : urls) {
    urlutils::TUrlVector one;
    one.push_back(url);
    CFiprEngine::replaceUrlsByHosts(alone, one, listed);
  }
  EXPECT_EQ(str(together), str(alone));
  EXPECT_NE(str(together), text);
  EXPECT_EQ(str(together).find("casino"), std::string::npos);
  EXPECT_NE(str(together).find("shop.example.com"), std::string::npos);
}

}  // namespace

namespace {

// The hashes split straight from a clean text are those of its word list,
// normalised or not, up to the split's limit of 7501 words; their
// fingerprint is the list's.
TEST_F(Fingerprint, HashesOfTheSplitAreThoseOfTheWordList) {
  std::string many;
  for (int i = 0; i < 7600; ++i) many += "w" + std::to_string(i % 97) + " ";
  // Words cut at 26 bytes, words long enough to leave the strings' inline
  // buffer, a text of separators only.
  const std::string texts[] = {"Hello, World", "corne rnarkup \xC3\xA9t\xC3\xA9 Caf\xC3\xA9", "a", many,
                               std::string(60, 'x') + " tail",
                               std::string(26, 'q') + std::string(27, 'r') + " " + std::string(24, 's') + ".",
                               " ,; "};
  for (const std::string& text : texts)
    for (uint8_t normalise : {0, 1}) {
      ascommon::sstring clean;
      ASSERT_EQ(engine_.cleanCopy(ascommon::sstring(text.c_str()), clean), 0);
      CFiprEngine::WordList list;
      ASSERT_EQ(engine_.splitCleanWords(clean, &list, normalise), 0);
      CFiprEngine::Hashes fromList, direct;
      CFiprEngine::hashWordList(list, fromList);
      ASSERT_EQ(engine_.splitCleanHashes(clean, direct, normalise), 0);
      EXPECT_EQ(direct, fromList) << text.substr(0, 40) << " " << int(normalise);
      SFiprSignature viaWords, viaHashes;
      EXPECT_EQ(engine_.fingerprintHashes(direct, &viaHashes), engine_.fingerprintWords(&list, &viaWords));
      EXPECT_EQ(str(viaHashes.signature), str(viaWords.signature));
      EXPECT_EQ(str(viaHashes.buffer), str(viaWords.buffer));
      EXPECT_EQ(viaHashes.mode, viaWords.mode);
      EXPECT_EQ(viaHashes.count, viaWords.count);
      EXPECT_EQ(str(viaHashes.version), "3");
    }
  // Both splits of one text at once are those made apart, on a list that
  // already holds words too.
  for (const std::string& text : texts)
    for (uint8_t normalise : {0, 1}) {
      ascommon::sstring clean;
      ASSERT_EQ(engine_.cleanCopy(ascommon::sstring(text.c_str()), clean), 0);
      CFiprEngine::WordList apart, together;
      apart.add(ascommon::sstring("before"));
      together.add(ascommon::sstring("before"));
      CFiprEngine::Hashes apartHashes, togetherHashes{1, 2};
      const int32_t wordsResult = engine_.splitCleanWords(clean, &apart, normalise);
      const int32_t hashesResult = engine_.splitCleanHashes(clean, apartHashes, normalise);
      int32_t togetherResult = 99;
      EXPECT_EQ(engine_.splitCleanWordsAndHashes(clean, &together, togetherHashes, &togetherResult, normalise),
                wordsResult);
      EXPECT_EQ(togetherResult, hashesResult);
      EXPECT_EQ(togetherHashes, apartHashes);
      ASSERT_EQ(together.getSize(), apart.getSize());
      for (uint64_t i = 0; i < apart.getSize(); ++i) EXPECT_EQ(str(together.getAt(i)), str(apart.getAt(i)));
    }
  ascommon::sstring clean;
  ASSERT_EQ(engine_.cleanCopy(ascommon::sstring(many.c_str()), clean), 0);
  CFiprEngine::Hashes capped;
  ASSERT_EQ(engine_.splitCleanHashes(clean, capped, 0), 0);
  EXPECT_EQ(capped.size(), CFiprEngine::kMaxWords);
}

}  // namespace
