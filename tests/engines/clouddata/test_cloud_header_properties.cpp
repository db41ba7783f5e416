// Header counters and address shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/clouddata/address_pattern.h"
#include "cloud_world.h"

using namespace orvel_test;

namespace {

class HeaderProperties : public CloudWorld {
 protected:
  // A fatal failure here makes the test framework skip the test body, so headers() is not used
  // without an applied breaker.
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
  }
  Props headers(const std::vector<std::string>& lines) { return broken(message(lines, "body\r\n")); }
};

TEST_F(HeaderProperties, Counters) {
  // The first case has 13 lines and a total of 12, so one line is not counted. Received occurs
  // three times and counts once in "unique": 12 - 2 = 10. "addr" counts addresses, not lines, so
  // the two in To give 2.
  const struct {
    std::vector<std::string> lines;
    std::string json;
  } cases[] = {
      {{"From: a@example.com", "To: b@example.com, c@example.com", "Subject: s", "Date: Mon, 1 Jan 2024 10:00:00 +0000",
        "Message-ID: <1@example.com>", "Received: from a by b; Mon, 1 Jan 2024 10:00:00 +0000",
        "Received: from c by d; Mon, 1 Jan 2024 10:00:00 +0000",
        "Received: from e by f; Mon, 1 Jan 2024 10:00:00 +0000", "MIME-Version: 1.0", "Content-Type: text/plain",
        "X-Mailer: m", "List-Id: <l.example.com>", "Comments: c"},
       "{\"addr\":{\"f\":1,\"t\":2},\"total\":12,\"unique\":10}\n"},
      {{"X-A: 1", "X-B: 2"}, "{\"total\":0,\"unique\":0}\n"},
      // Address headers without a code count, but not under "addr".
      {{"Sender: s@example.com", "Cc: a@example.com, b@example.com, c@example.com"},
       "{\"addr\":{\"cc\":3},\"total\":2,\"unique\":2}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(headers(c.lines).text(nsBBItem::EmlHeaderCounters), c.json) << c.lines[0];
}

TEST_F(HeaderProperties, AddressPatterns) {
  const struct {
    std::vector<std::string> lines;
    std::string json;
  } cases[] = {
      {{"From: abcd.efghi@mail.example.com", "To: wxyz@Example.com"}, "{\"f\":\"ABaCDb\",\"t\":\"EaDb\"}\n"},
      // The same address shares its letters; the next message starts at A again.
      {{"From: john@example.org", "Reply-To: john@example.org"}, "{\"f\":\"AaBb\",\"r\":\"AaBb\"}\n"},
      {{"From: a..bc@x.example"}, "{\"f\":\"bcadA\"}\n"},
      {{"Subject: none"}, "null\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(headers(c.lines).text(nsBBItem::EmlAddressPatterns), c.json) << c.lines[0];
}

class AddressPattern : public TestHostFixture {};

TEST_F(AddressPattern, LettersStayLetters) {
  CAddressPattern encoder;
  EXPECT_EQ(textOf(encoder.encodeAddress(ascommon::sstring("nobody"))), "A");  // no '@', no 'a'
  std::string shortPieces, longPieces;
  // Three-digit pieces go to the small letters and five-digit ones to the capitals, 40 of each,
  // which is more than either alphabet holds. With the '@' the pattern has 40 + 1 + 40 = 81
  // letters.
  for (int i = 0; i < 40; ++i) {
    shortPieces += (i ? "." : "") + std::to_string(100 + i);
    longPieces += (i ? "." : "") + std::to_string(10000 + i);
  }
  const std::string pattern = textOf(encoder.encodeAddress(ascommon::sstring((shortPieces + "@" + longPieces).c_str())));
  ASSERT_EQ(pattern.size(), 81u);
  std::string expected;
  // Index 24 reaches 'z', and the 15 pieces after it all get 'z' again instead of running past the
  // alphabet.
  for (int i = 0; i < 40; ++i) expected += static_cast<char>(i < 25 ? 'b' + i : 'z');
  expected += 'a';
  for (int i = 0; i < 40; ++i) expected += static_cast<char>(i < 25 ? 'B' + i : 'Z');  // "nobody" took 'A'
  EXPECT_EQ(pattern, expected);
  // After the reset the letters start over, and both spellings of abc share b.
  encoder.reset();
  EXPECT_EQ(textOf(encoder.encodeAddress(ascommon::sstring("abc@Abc.example"))), "babA");
}

// The same letters as whole addresses get, written into a caller's buffer.
TEST_F(AddressPattern, DottedAndTokenIntoABuffer) {
  CAddressPattern encoder;
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Writing starts at position, which then moves on by one for each letter; buffer[0] must stay
  // '#'.
  size_t position = 1;
  EXPECT_EQ(encoder.encodeDotted(ascommon::sstring("john.smith..abc."), buffer, sizeof buffer, &position), 0);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(std::string(buffer, 5), "#ABb#");  // empty pieces give nothing, no terminator
  // smith already has B from the call before, xy takes the new letter c, and the empty token adds
  // nothing, so position goes from 4 to 6.
  EXPECT_EQ(encoder.encodeToken(ascommon::sstring("smith"), buffer, sizeof buffer, &position), 0);
  EXPECT_EQ(encoder.encodeToken(ascommon::sstring("xy"), buffer, sizeof buffer, &position), 0);
  EXPECT_EQ(encoder.encodeToken(ascommon::sstring(""), buffer, sizeof buffer, &position), 0);
  EXPECT_EQ(std::string(buffer, position), "#ABbBc");
  // The encoder's letters carry on into whole addresses.
  EXPECT_EQ(textOf(encoder.encodeAddress(ascommon::sstring("Smith@host.xy"))), "BaCc");

  // Too little room: nothing written, no letter given out.
  EXPECT_EQ(encoder.encodeDotted(ascommon::sstring("aaaa.bbbb.cccc"), buffer, sizeof buffer, &position), -3);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(buffer[6], '#');
  // Two pieces fit exactly into the two bytes left, so a full buffer is allowed.
  EXPECT_EQ(encoder.encodeDotted(ascommon::sstring("aaaa.bbbb"), buffer, sizeof buffer, &position), 0);
  EXPECT_EQ(std::string(buffer + 6, 2), "DE");  // D and E: the refused call took none
  EXPECT_EQ(encoder.encodeToken(ascommon::sstring("zz"), buffer, sizeof buffer, &position), -3);
  EXPECT_EQ(position, 8u);
  // A position past the end is refused even when there is nothing to write, while position 0 in a
  // buffer of size 0 is accepted below.
  size_t beyond = 9;
  EXPECT_EQ(encoder.encodeDotted(ascommon::sstring("..."), buffer, sizeof buffer, &beyond), -3);
  EXPECT_EQ(encoder.encodeDotted(ascommon::sstring("a"), nullptr, 8, &position), -3);
  EXPECT_EQ(encoder.encodeToken(ascommon::sstring("a"), buffer, sizeof buffer, nullptr), -3);
  position = 0;
  EXPECT_EQ(encoder.encodeDotted(ascommon::sstring("..."), buffer, 0, &position), 0);  // no piece, no room needed
  EXPECT_EQ(position, 0u);
}

}  // namespace
