#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/as_exceptions.h"
#include "engines/feature/intfeature.h"
#include "engines/feature/summaryfeature.h"
#include "engines/feature/ustringfeature.h"
#include "support/test_host.h"
#include "support/thrown_text.h"

namespace {

using orvel_test::thrownText;

class FeatureTest : public orvel_test::TestHostFixture {
 protected:
  size_t traced(const std::string& needle, int level) { return host().countTraces(needle, level); }
};

TEST_F(FeatureTest, IntegerValuesTextsAndDistances) {
  CIntFeature seven(7), minusFive(-5);
  EXPECT_STREQ(minusFive.GetText().c_str(), "-5");
  EXPECT_EQ(seven.ComputeDistance(&minusFive), 12u);
  EXPECT_EQ(minusFive.ComputeDistance(&seven), 12u);
  EXPECT_TRUE(seven.IsNumeric());
  // The whole 32-bit range, without overflow.
  CIntFeature low(INT32_MIN), high(INT32_MAX);
  EXPECT_EQ(low.ComputeDistance(&high), 4294967295u);
  // A normaliser is not applied to integers.
  seven.SetNormalizator(new DistanceNormalizator(0.5f));
  EXPECT_EQ(seven.ComputeDistance(&minusFive), 12u);

  CUtf8StringFeature text(ascommon::sstring("7"));
  EXPECT_EQ(thrownText([&] { seven.ComputeDistance(&text); }),
            "ASBadFeatureType - MESSAGE: Wrong feature type received for feature distance!");
  EXPECT_EQ(traced("Wrong feature type received", AS_TRACE_DIAG), 1u);
  EXPECT_EQ(thrownText([&] { seven.ComputeDistance(nullptr); }),
            "ASBadFeatureType - MESSAGE: Wrong feature type received for feature distance!");

  std::unique_ptr<CAFeature> copy(seven.Clone());
  EXPECT_EQ(static_cast<CIntFeature*>(copy.get())->getValue(), 7);
  EXPECT_EQ(copy->GetNormalizator(), nullptr);
  CIntFeature copied(seven);
  EXPECT_EQ(copied.getValue(), 7);
  EXPECT_EQ(copied.GetNormalizator(), nullptr);
}

TEST_F(FeatureTest, IntegerCentroids) {
  CIntFeature one(1), two(2), big(INT32_MAX), minusBig(-INT32_MAX);
  CUtf8StringFeature text(ascommon::sstring("x"));
  struct Case {
    std::vector<SWeightedFeature> members;
    int32_t mean;
  } cases[] = {
      {{{&one, 1}, {&two, 1}}, 1},  // 1.5 goes down
      {{{&one, 1}, {&two, 3}}, 2},  // 1.75
      {{{&one, 3}, {&two, 1}}, 1},  // 1.25
      {{{&two, 5}}, 2},
      {{}, CIntFeature::kUndefinedMean},
      {{{&one, 1}, {&two, -1}}, CIntFeature::kUndefinedMean},  // weights add up to 0
      {{{&one, 0}}, CIntFeature::kUndefinedMean},
      // Products and sums beyond 32 bits.
      {{{&big, 1000}, {&big, 1000}}, INT32_MAX},
      {{{&big, 3}, {&minusBig, 1}}, 1073741823},  // (3 (2^31 - 1) - (2^31 - 1)) / 4 = 1073741823.5, rounded down
      {{{&big, 2}, {&one, -1}}, INT32_MAX},        // a mean above the range is held at its edge
  };
  for (const Case& c : cases) {
    std::unique_ptr<CAFeature> mean(one.ComputeCentroid(c.members));
    ASSERT_NE(mean, nullptr);
    auto* value = dynamic_cast<CIntFeature*>(mean.get());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getValue(), c.mean) << c.members.size();
    EXPECT_EQ(std::string(value->GetText().c_str()), std::to_string(c.mean));
  }
  const std::vector<SWeightedFeature> mixed = {{&one, 1}, {&text, 1}};
  EXPECT_EQ(thrownText([&] { delete one.ComputeCentroid(mixed); }),
            "ASBadFeatureType - MESSAGE: Invalid feature type! Dynamic cast failed!");
  const std::vector<SWeightedFeature> missing = {{nullptr, 1}};
  EXPECT_EQ(thrownText([&] { delete one.ComputeCentroid(missing); }),
            "ASBadFeatureType - MESSAGE: Invalid feature type! Dynamic cast failed!");
  EXPECT_EQ(text.ComputeCentroid(mixed), nullptr);
}

TEST_F(FeatureTest, IntegerTextForm) {
  CIntFeature f;
  const ascommon::sstring text("12 34");
  uint32_t position = 0;
  f.ParseFrom(text, position, 5);
  EXPECT_EQ(f.getValue(), 12);
  EXPECT_EQ(position, 3u);
  f.ParseFrom(text, position, 5);
  EXPECT_EQ(f.getValue(), 34);
  EXPECT_EQ(position, 0u);  // the number ended the text
  position = 5;
  // A position equal to end is accepted here; nothing is left to read.
  EXPECT_EQ(thrownText([&] { f.ParseFrom(text, position, 5); }), "ASException - MESSAGE: Unable to extract int value from 12 34");
  position = 0;
  const ascommon::sstring signedText("  -7,8");
  f.ParseFrom(signedText, position, 6);
  EXPECT_EQ(f.getValue(), -7);
  EXPECT_EQ(position, 5u);

  struct Bad {
    const char* text;
    uint32_t position, end;
    const char* message;
  } bad[] = {
      {"12", 3, 2, "ASException - MESSAGE: Bad string: 12, or begining: 3, or end: 2!"},
      {"", 0, 1, "ASException - MESSAGE: Bad string: , or begining: 0, or end: 1!"},
      {"12", 0, 0, "ASException - MESSAGE: Bad string: 12, or begining: 0, or end: 0!"},
      {"abc", 0, 3, "ASException - MESSAGE: Unable to extract int value from abc"},
      {"99999999999", 0, 11, "ASException - MESSAGE: Unable to extract int value from 99999999999"},
  };
  for (const Bad& b : bad) {
    CIntFeature g(4);
    uint32_t at = b.position;
    EXPECT_EQ(thrownText([&] { g.ParseFrom(ascommon::sstring(b.text), at, b.end); }), b.message);
    EXPECT_EQ(g.getValue(), 4) << b.text;
    EXPECT_EQ(at, b.position) << b.text;
  }
}

TEST_F(FeatureTest, StringTextFormsAndParsing) {
  CUtf8StringFeature accented(ascommon::sstring("h\xC3\xA9llo"));
  EXPECT_STREQ(accented.GetText().c_str(), "6_h\xC3\xA9llo");
  CUtf8StringFeature empty;
  EXPECT_STREQ(empty.GetText().c_str(), "0_");
  EXPECT_FALSE(empty.IsNumeric());

  CUtf8StringFeature f;
  const ascommon::sstring text("5_hello3_abc");
  uint32_t position = 0;
  f.ParseFrom(text, position, 12);
  EXPECT_STREQ(f.getValue().c_str(), "hello");
  EXPECT_EQ(position, 7u);
  f.ParseFrom(text, position, 12);
  EXPECT_STREQ(f.getValue().c_str(), "abc");
  EXPECT_EQ(position, 12u);
  // A position equal to end is refused here.
  EXPECT_EQ(thrownText([&] { f.ParseFrom(text, position, 12); }),
            "ASException - MESSAGE: Bad string: 5_hello3_abc, or begining: 12, or end: 12!");
  // A length beyond the text takes what is there.
  position = 0;
  f.ParseFrom(ascommon::sstring("9_ab"), position, 4);
  EXPECT_STREQ(f.getValue().c_str(), "ab");
  EXPECT_EQ(position, 11u);

  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"x_abc", "ASException - MESSAGE: Unable to extract int value from x_abc"},
      {"5", "ASException - MESSAGE: Unable to extract int value from 5"},
      {"5-hello", "ASException - MESSAGE: Bad string: 5-hello, or begining: 0, or end: 7!"},
      {"-2_ab", "ASException - MESSAGE: Bad string: -2_ab, or begining: 0, or end: 5!"},
  };
  for (const Bad& b : bad) {
    CUtf8StringFeature g(ascommon::sstring("kept"));
    uint32_t at = 0;
    const ascommon::sstring input(b.text);
    EXPECT_EQ(thrownText([&] { g.ParseFrom(input, at, static_cast<uint32_t>(input.length())); }), b.message);
    EXPECT_STREQ(g.getValue().c_str(), "kept") << b.text;
  }
}

TEST_F(FeatureTest, StringDistances) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t distance;
  } cases[] = {
      {"ab", "ba", 2},  // no transposition within the first two bytes
      {"xab", "xba", 1},
      {"kitten", "mitten", 1},
      {"kitten", "sitting", 3},
      {"", "abc", 3},
      {"abc", "", 3},
      {"same", "same", 0},
      {"h\xC3\xA9", "he", 2},  // bytes, not characters
  };
  for (const Case& c : cases) {
    CUtf8StringFeature a(ascommon::sstring(c.a)), b(ascommon::sstring(c.b));
    EXPECT_EQ(a.ComputeDistance(&b), c.distance) << c.a << " / " << c.b;
  }
  // A summary is a string feature too.
  CUtf8StringFeature word(ascommon::sstring("BWE"));
  CSummaryFeature summary(ascommon::sstring("BE"));
  EXPECT_EQ(word.ComputeDistance(&summary), 1u);
  CIntFeature number(1);
  EXPECT_EQ(thrownText([&] { word.ComputeDistance(&number); }),
            "ASBadFeatureType - MESSAGE: CUStringFeature::ComputeDistance did not receive a CUStringFeature* !");

  // The normaliser scales a computed distance, not the length of an empty side.
  CUtf8StringFeature scaled(ascommon::sstring("abc")), other(ascommon::sstring("xyz")), none;
  scaled.SetNormalizator(new DistanceNormalizator(0.5f));
  EXPECT_EQ(scaled.ComputeDistance(&other), 1u);  // 3 x 0.5
  EXPECT_EQ(scaled.ComputeDistance(&none), 3u);
  CUtf8StringFeature copy(scaled);
  ASSERT_NE(copy.GetNormalizator(), nullptr);
  EXPECT_EQ(copy.GetNormalizator()->factor, 0.5f);
  std::unique_ptr<CAFeature> clone(scaled.Clone());
  ASSERT_NE(clone->GetNormalizator(), nullptr);
  EXPECT_STREQ(clone->GetText().c_str(), "3_abc");

  // Null keeps the previous normaliser.
  EXPECT_EQ(thrownText([&] { scaled.SetNormalizator(nullptr); }), "ASException - MESSAGE: NULL distance normalizator!");
  EXPECT_EQ(scaled.GetNormalizator()->factor, 0.5f);
  scaled.SetNormalizator(new DistanceNormalizator(2.0f));  // the old one is freed (the leak check sees it)
  EXPECT_EQ(scaled.ComputeDistance(&other), 6u);
}

TEST_F(FeatureTest, NormaliserRange) {
  struct Case {
    float factor;
    uint32_t in, out;
  } cases[] = {{0.5f, 3, 1}, {1.0f, 7, 7}, {-1.0f, 7, 0}, {0.0f, 7, 0}, {1e10f, 7, UINT32_MAX}, {std::nanf(""), 7, 0}};
  for (const Case& c : cases) {
    uint32_t d = c.in;
    DistanceNormalizator(c.factor).normalize(d);
    EXPECT_EQ(d, c.out) << c.factor;
  }
  uint32_t d = 9;
  DistanceNormalizator().normalize(d);  // the default factor is 1
  EXPECT_EQ(d, 9u);
}

TEST_F(FeatureTest, SummaryDistances) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t distance;
  } cases[] = {
      {"W", "U", 1},  // 16 / 10
      {"BWWE", "BWE", 1},
      {"BWWWE", "BE", 3},
      {"L", "L", 1},  // a letter outside the six costs 10 against itself
      {"BE", "BE", 0},
      {"BWE", "", 3},
      {"", "BNE", 3},
      {"BE", "EB", 1},      // a swap costs 10, two substitutions 60
      {"BWNE", "BNWE", 1},
      {"WN", "UW", 2},      // substitutions 16 + 12 beat the swap's 10 + 0 + 20
  };
  for (const Case& c : cases) {
    CSummaryFeature a(ascommon::sstring(c.a)), b(ascommon::sstring(c.b));
    EXPECT_EQ(a.ComputeDistance(&b), c.distance) << c.a << " / " << c.b;
  }
  CSummaryFeature s(ascommon::sstring("BE"));
  s.SetNormalizator(new DistanceNormalizator(0.0f));
  CSummaryFeature t(ascommon::sstring("BWE"));
  EXPECT_EQ(s.ComputeDistance(&t), 1u);  // no normaliser for summaries
  CUtf8StringFeature plain(ascommon::sstring("BE"));
  EXPECT_EQ(thrownText([&] { s.ComputeDistance(&plain); }),
            "ASBadFeatureType - MESSAGE: CSummaryFeature::ComputeDistance did not receive a CSummaryFeature* !");

  std::unique_ptr<CAFeature> clone(s.Clone());
  EXPECT_NE(dynamic_cast<CSummaryFeature*>(clone.get()), nullptr);
  EXPECT_EQ(clone->GetNormalizator(), nullptr);
  EXPECT_STREQ(clone->GetText().c_str(), "2_BE");
  EXPECT_EQ(traced("distNormalizator=", AS_TRACE_INFO), 1u);
  CSummaryFeature fromString(plain);
  EXPECT_STREQ(fromString.getValue().c_str(), "BE");
}

TEST_F(FeatureTest, SummaryCostTables) {
  initSummaryCostTables();
  initSummaryCostTables();  // built once
  for (int c = 0; c < 256; ++c) {
    const unsigned char b = static_cast<unsigned char>(c);
    const uint32_t expected = b == 'U' || b == 'B' || b == 'E' || b == 's' ? 30 : b == 'N' ? 20 : 10;
    EXPECT_EQ(summaryEditCost(b), expected) << c;
  }
  struct Cell {
    char row, column;
    uint32_t cost;
  } cells[] = {{'W', 'W', 0},  {'W', 'U', 16}, {'W', 'N', 12}, {'W', 'x', 10}, {'U', 'W', 12}, {'U', 'U', 0},
               {'U', 'N', 20}, {'N', 'W', 12}, {'N', 'U', 20}, {'N', 'N', 0},  {'B', 'W', 30}, {'B', 'B', 0},
               {'B', 'E', 30}, {'E', 'E', 0},  {'E', 'x', 30}, {'s', 's', 0},  {'s', 'N', 30}, {'x', 'x', 10},
               {'x', 'B', 10}, {'L', 'L', 10}};
  for (const Cell& c : cells)
    EXPECT_EQ(summarySubstitutionCost(static_cast<unsigned char>(c.row), static_cast<unsigned char>(c.column)), c.cost)
        << c.row << c.column;
  freeSummaryCostTables();
  CSummaryFeature a(ascommon::sstring("W")), b(ascommon::sstring("U"));
  EXPECT_EQ(a.ComputeDistance(&b), 1u);  // still there
}

TEST_F(FeatureTest, DistanceStorageFailure) {
  CUtf8StringFeature a(ascommon::sstring("abc")), b(ascommon::sstring("abd"));
  host().failAll();
  EXPECT_EQ(thrownText([&] { a.ComputeDistance(&b); }), "ASException - MESSAGE: Unable to alloc!");
  host().failAll(false);
  host().failAfter(1);  // the first row, then no more: the first is released
  CSummaryFeature s(ascommon::sstring("BE")), t(ascommon::sstring("BWE"));
  EXPECT_EQ(thrownText([&] { s.ComputeDistance(&t); }), "ASException - MESSAGE: Unable to alloc!");
  host().failAfter(-1);
}

TEST_F(FeatureTest, AValueThatCannotBeCopiedLeavesTheFeatureAsItWas) {
  CUtf8StringFeature f(ascommon::sstring("kept"));
  const ascommon::sstring longer("a value longer than the inline buffer of a string");
  host().failAll();
  EXPECT_THROW(f.setValue(longer), ASMemException);
  host().failAll(false);
  EXPECT_STREQ(f.getValue().c_str(), "kept");
  EXPECT_STREQ(f.GetText().c_str(), "4_kept");
}

}  // namespace
