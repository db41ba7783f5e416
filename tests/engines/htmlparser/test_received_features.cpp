// The features of Received lines, and the from-IP search that skips the
// patterns they rule out and stops after the last "by" of the patterns that
// end with it: the same capture as trying every pattern over the whole line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engines/htmlparser/received_features.h"
#include "header_world.h"

using namespace nsEmlComponents;
using orvel_test::Libraries;

namespace {

[[maybe_unused]] Libraries& gLibraries = Libraries::get();

uint32_t features(const std::string& line) { return receivedLineFeatures(line.data(), line.size()); }

TEST(ReceivedFeatures, OfLines) {
  constexpr uint32_t kFrom = kReceivedFrom, kBy = kReceivedBy, kHelo = kReceivedHelo, kParens = kReceivedParens,
                     kBrackets = kReceivedBrackets, kV4 = kReceivedIPv4, kV6 = kReceivedIPv6;
  struct Case {
    const char* line;
    uint32_t expected;
  } cases[] = {
      {"", 0},
      {"by mx.example.org (Postfix) id 1.2.3.4; Mon", 0},  // nothing counts without "from"
      {"from a (a [198.51.100.1]) by b", kFrom | kBy | kParens | kBrackets | kV4},
      {"FROM A (HELO=x) BY B", kFrom | kBy | kHelo | kParens},
      {"from [192.0.2.1] (helo=b)", kFrom | kHelo | kParens | kBrackets | kV4},
      // What comes before the first "from" is not looked at.
      {"(1.2.3.4) [x] by helo= from z", kFrom},
      {"fro m 1.2.3.4", 0},
      // IPv4: one to three digits a group, a dot after each of the first three.
      {"from 1.2.3.4", kFrom | kV4},
      {"from 1111.2.3.4", kFrom | kV4},  // found from the second digit on
      {"from 1.2.3.", kFrom},
      {"from 1.2.3333", kFrom},
      {"from 1.2..3.4", kFrom},
      {"from 12.345.6.7890", kFrom | kV4},
      // IPv6: four groups of one to four hex digits, one or two colons each,
      // then a hex digit.
      {"from 2001:db8::1:2:3", kFrom | kV6},
      {"from 2001:db8::1:2", kFrom},  // three groups only
      {"from 2001:db8::1:", kFrom},
      {"from 2001:db8:::1:2:3", kFrom},
      {"from a:b:c:d:e", kFrom | kV6},
      {"from A:B:C:D:E", kFrom | kV6},
      {"from 12345:1:2:3:4", kFrom | kV6},  // from the second digit on
      {"from 12:34:56 +0000", kFrom},        // a time is no address
      {"from g:b:c:d:e", kFrom},
      {"from (x", kFrom},
      {"from ]x[", kFrom | kBrackets},
      {"fromby", kFrom | kBy},
  };
  for (const Case& c : cases) EXPECT_EQ(features(c.line), c.expected) << c.line;
  EXPECT_EQ(receivedLineFeatures(nullptr, 4), 0u);
  EXPECT_EQ(features(std::string("from\0(1.2.3.4)", 14)), kFrom | kParens | kV4);
}

class ReceivedSearch : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    breaker_ = std::make_unique<CHeaderBreaker>(Libraries::get().conversion());
    breaker_->setRegexLibrary(Libraries::get().regexes());
    // The same regexes searched over the whole line: records that share
    // them, without trailers.
    const RegexInfoList* list = breaker_->regexListForKind(kHeaderReceived);
    for (const SRegexAndGroupsInfo* info : *list) {
      untrimmed_.push_back(*info);
      untrimmed_.back().trailer = nullptr;
    }
    for (SRegexAndGroupsInfo& info : untrimmed_) untrimmedList_.add(&info);
  }
  void TearDown() override {
    untrimmedList_.removeAll();
    untrimmed_.clear();
    breaker_.reset();
    TestHostFixture::TearDown();
  }
  // The capture with the patterns the line rules out skipped, with every
  // pattern tried, and with every pattern tried over the whole line.
  std::tuple<std::string, std::string, std::string> both(const std::string& line) {
    const RegexInfoList* list = breaker_->regexListForKind(kHeaderReceived);
    ascommon::sstring skipped(""), all(""), whole("");
    matchNamedGroup(list, line.c_str(), line.size(), "IP_FROM", skipped, features(line));
    matchNamedGroup(list, line.c_str(), line.size(), "IP_FROM", all, kAllReceivedFeatures);
    matchNamedGroup(&untrimmedList_, line.c_str(), line.size(), "IP_FROM", whole, kAllReceivedFeatures);
    return {orvel_test::str(skipped), orvel_test::str(all), orvel_test::str(whole)};
  }
  std::unique_ptr<CHeaderBreaker> breaker_;
  std::vector<SRegexAndGroupsInfo> untrimmed_;
  RegexInfoList untrimmedList_;
};

TEST_F(ReceivedSearch, SameCaptureAsEveryPattern) {
  const std::vector<std::string> lines = {
      "from a (a [198.51.100.1]) by b.example; Mon, 2 Jan 2006 15:04:05 -0700",
      "from mailhost (HELO helo.example.com) (192.0.2.5) by mx.example.org with SMTP",
      "from [203.0.113.9] (helo=Mail.Example.NET) by mx.example.org with esmtp (Exim 4.92) id 1abc",
      "from x (x [198.51.100.2] helo=y) by z",
      "from x [198.51.100.3] (helo=y) by z",
      "from x (x [2001:db8:85a3::8a2e:370:7334] helo=y) by z",
      "from x [2001:db8::1:2:3] (HELO=y) by z",
      "from mail.example.com (mail.example.com [2001:db8:85a3::8a2e:370:7334]) by mx.example.org",
      "from a (b) (2001:db8::5:6:7) by c",
      "from a (2001:db8::5:6:7) by c",
      "from relay 198.51.100.20",
      "FROM relay 2001:db8:1:2::3 x",
      "from a.example (b.example [198.51.100.7] (may be forged)) by mx.example.org",
      "by mx.example.org (Postfix, from userid 1000) id 123; Thu, 5 Jan 2006 01:02:03 +0100",
      "from localhost by x.example with local; 12:34:56",
      "from 10.0.0.1 by 10.0.0.2",
      "from x ([10.0.0.1]) by y (8.8.8.8)",
      // Text after the last "by", "by" in other cases, and none at all.
      "from a (a [198.51.100.11]) BY b (c [198.51.100.12]) by d with smtp id by; Mon",
      "from a (a [198.51.100.13] helo=h) bY b; 1.2.3.4 (5.6.7.8 [9.9.9.9])",
      "from a (a [198.51.100.14] helo=h) b",
      "from a (a [198.51.100.15]) by",
      "from 192.0.2.1 by x (a [198.51.100.16]) by y",  // only the last "by" ends the bracket match
  };
  for (const std::string& line : lines) {
    const auto [skipped, all, whole] = both(line);
    EXPECT_EQ(skipped, all) << line;
    EXPECT_EQ(all, whole) << line;
  }
  EXPECT_EQ(std::get<0>(both(lines[0])), "198.51.100.1");

  // Lines put together from the pieces the patterns look for.
  const char* pieces[] = {"from ", "by ", "helo=", "(", ")", "[", "]", "198.51.100.4", "2001:db8::9:8:7", "1.2.3",
                          "a:b:c:d", "x ", " ", ".", ":", "FROM", "By", "\r"};
  std::mt19937 random(47);
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    const int count = 3 + static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) line += pieces[random() % std::size(pieces)];
    const auto [skipped, all, whole] = both(line);
    ASSERT_EQ(skipped, all) << line;
    ASSERT_EQ(all, whole) << line;
  }
}

}  // namespace
