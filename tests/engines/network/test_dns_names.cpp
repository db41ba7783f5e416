// Query names: URLs cut to host and path, escaping, label splitting.
#include "engines/network/dns_names.h"
#include "support/rfc1321_vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the query-name functions on fixed inputs and compares the text and the return code with
// expected values. Three helpers give a function a zeroed buffer and hand back the text, with the
// code in an out parameter, so calls can be chained: a URL is cut to host and path, then escaped.
// Unescaping, the MD5 hex text and the hexadecimal parser are called directly. The text functions
// return 0 for success and -3 for a refusal; the parser returns the number itself or -1.
std::string hostPath(const char* url, int32_t* result, size_t size = 2048) {
  // One byte more than the size passed on, all zero, so the text read back ends even when the call
  // writes nothing or fills its room to the last byte.
  std::vector<char> out(size + 1, '\0');
  *result = urlToHostPath(url, out.data(), size);
  return out.data();
}

std::string escaped(const char* text, int32_t* result, size_t size = 2048) {
  std::vector<char> out(size + 1, '\0');
  *result = escapeDnsName(text, out.data(), size);
  return out.data();
}

std::string dotted(const std::string& text, int32_t* result, size_t size = 2048) {
  std::vector<char> out(size + 1, '\0');
  *result = dotDnsName(text.c_str(), out.data(), size);
  return out.data();
}

// The last label has no dot after it, so it is added once the loop is over: "ab.c" gives 2 and 1,
// a name without dots its whole length, and an empty name a single 0.
std::vector<size_t> labelLengths(const std::string& name) {
  std::vector<size_t> lengths;
  size_t start = 0;
  for (size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
    lengths.push_back(dot - start);
  lengths.push_back(name.size() - start);
  return lengths;
}

TEST(DnsNames, UrlToHostPath) {
  struct Case {
    const char* url;
    int32_t result;
    const char* out;
  } cases[] = {
      {"https://www.L1.L2/a/b/?q=1", 0, "L1.L2/a/b"},
      {"http://example.com/", 0, "example.com"},
      {"ftp://www.host/x#frag", 0, "host/x"},
      {"file://path/y?", 0, "path/y"},
      {"www.host.org//", 0, "host.org/"},
      {"HTTP://Host/", 0, "HTTP://Host"},  // the scheme is compared case-sensitively
      {"http://?only=query", -3, ""},
      {"https://#fragment", -3, ""},
      {"http://", -3, ""},
  };
  for (const Case& c : cases) {
    int32_t result = 1;
    std::string out = hostPath(c.url, &result);
    EXPECT_EQ(result, c.result) << c.url;
    if (c.result == 0) {
      EXPECT_EQ(out, c.out) << c.url;
    }
  }
  int32_t result = 0;
  EXPECT_EQ(hostPath("http://abcdef", &result, 4), "abc");  // cut to the room
  char out[4];
  EXPECT_EQ(urlToHostPath(nullptr, out, sizeof out), -3);
  EXPECT_EQ(urlToHostPath("x", nullptr, 4), -3);
  EXPECT_EQ(urlToHostPath("x", out, 0), -3);
}

TEST(DnsNames, EscapesTheThirtyTwoCharactersOnly) {
  const std::string all = "$-_.+!*'(),~`@#%^&={}\\[]|\";<>?/:";
  ASSERT_EQ(all.size(), 32u);
  for (char c : all) {
    char text[2] = {c, 0};
    int32_t result = 1;
    char expected[4];
    // The escape is a dash and two lower-case hex digits, so '$' (0x24) becomes -24. The dash
    // itself becomes -2d, which keeps a dash in the text apart from one that begins an escape.
    std::snprintf(expected, sizeof expected, "-%02x", static_cast<unsigned char>(c));
    EXPECT_EQ(escaped(text, &result), expected) << c;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(isDnsEscapedChar(c));
  }
  int32_t result = 1;
  EXPECT_EQ(escaped("AZaz09 \x80", &result), "AZaz09 \x80");
  EXPECT_FALSE(isDnsEscapedChar('a'));
  EXPECT_FALSE(isDnsEscapedChar('\0'));

  // The URL of the example: https, www., host L1.L2, path /a/b/ and a query.
  std::string path = hostPath("https://www.L1.L2/a/b/?x=y", &result);
  EXPECT_EQ(escaped(path.c_str(), &result), "L1-2eL2-2fa-2fb");
  // An upper-case scheme is escaped like the rest.
  path = hostPath("HTTP://h", &result);
  EXPECT_EQ(escaped(path.c_str(), &result), "HTTP-3a-2f-2fh");
}

TEST(DnsNames, EscapeThatDoesNotFit) {
  int32_t result = 0;
  EXPECT_EQ(escaped("", &result, 1), "");
  EXPECT_EQ(result, 0);
  char none[1] = {'x'};
  // Even an empty name needs a byte for its terminator, so a size of 0 is refused while the size
  // of 1 above succeeds.
  EXPECT_EQ(escapeDnsName("", none, 0), -3);
  // "ab." needs 6 bytes with the terminator: with 5 the output keeps "ab".
  EXPECT_EQ(escaped("ab.", &result, 5), "ab");
  EXPECT_EQ(result, -3);
  EXPECT_EQ(escaped("ab.", &result, 6), "ab-2e");
  EXPECT_EQ(result, 0);
  char out[8];
  EXPECT_EQ(escapeDnsName(nullptr, out, sizeof out), -3);
}

TEST(DnsNames, DotsEveryFiftyCharacters) {
  int32_t result = 1;
  std::string name = dotted(std::string(120, 'x'), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(labelLengths(name), (std::vector<size_t>{50, 50, 20}));
  // A dot goes in only when more text follows a full 50 characters, so 100 characters get one dot
  // and no empty label at the end.
  EXPECT_EQ(labelLengths(dotted(std::string(100, 'x'), &result)), (std::vector<size_t>{50, 50}));
  EXPECT_EQ(labelLengths(dotted(std::string(101, 'x'), &result)), (std::vector<size_t>{50, 50, 1}));
  EXPECT_EQ(dotted("short", &result), "short");

  // 120 characters and two dots need 123 bytes with the terminator.
  dotted(std::string(120, 'x'), &result, 122);
  EXPECT_EQ(result, -3);
  dotted(std::string(120, 'x'), &result, 123);
  EXPECT_EQ(result, 0);

  // No terminator here: an empty name returns 0 without touching the buffer, so all four bytes are
  // compared by length.
  char out[4] = {'k', 'e', 'e', 'p'};
  EXPECT_EQ(dotDnsName("", out, sizeof out), 0);
  EXPECT_EQ(std::string(out, 4), "keep");
  EXPECT_EQ(dotDnsName(nullptr, out, sizeof out), -3);
}

TEST(DnsNames, UnescapeRoundTrip) {
  // The third text already looks escaped; each of its dashes becomes -2d, so unescaping gives back
  // the literal -2x and -2e instead of decoding them.
  const char* texts[] = {"L1.L2/a/b", "a-b_c$d", "-2x--2e-", "plain", ""};
  for (const char* text : texts) {
    int32_t result = 1;
    std::string e = escaped(text, &result);
    char back[256] = {};
    EXPECT_EQ(unescapeDnsName(e.c_str(), back, sizeof back), 0);
    EXPECT_STREQ(back, text) << e;
  }
  // Escapes of characters that are not escaped stay as they are.
  char back[16] = {};
  // 0x41 is 'A', which is not among the escaped characters, and -2 lacks its second digit, so both
  // are copied through.
  EXPECT_EQ(unescapeDnsName("-41-2", back, sizeof back), 0);
  EXPECT_STREQ(back, "-41-2");
}

// The test suite of RFC 1321, appendix A.5.
TEST(DnsNames, Md5HexTextRfc1321Suite) {
  for (const auto& v : orvel_test::kRfc1321Vectors) {
    char out[33];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(md5HexText(v.text, out, sizeof out), 0) << v.text;
    EXPECT_EQ(std::string(out), v.hex) << v.text;
  }
  // 32 bytes hold the digits but not the terminator, and the size is refused before the first
  // write.
  char small[32] = {'k'};
  EXPECT_EQ(md5HexText("abc", small, sizeof small), -3);
  EXPECT_EQ(small[0], 'k');  // nothing written
  char out[33];
  EXPECT_EQ(md5HexText(nullptr, out, sizeof out), -3);
  EXPECT_EQ(md5HexText("abc", nullptr, sizeof out), -3);
}

TEST(DnsNames, HexToNumberNarrowAndWide) {
  const struct {
    const char* text;
    const char16_t* wide;
    // -1 marks a refused text, so valid numbers are kept to 63 bits: INT64_MAX is the largest that
    // parses and 2^63 is refused.
    int64_t value;
  } cases[] = {
      {"", u"", 0},
      {"0", u"0", 0},
      {"ff", u"ff", 255},
      {"1a2b", u"1a2b", 0x1a2b},
      {"ffffffff", u"ffffffff", 0xffffffffLL},
      {"7fffffffffffffff", u"7fffffffffffffff", INT64_MAX},
      {"0000000000000000001", u"0000000000000000001", 1},  // leading zeros never overflow
      {"8000000000000000", u"8000000000000000", -1},       // beyond 63 bits
      {"FF", u"FF", -1},                                   // lower case only
      {"12g", u"12g", -1},
      {"-1", u"-1", -1},
      {" 1", u" 1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexToNumber(c.text), c.value) << c.text;
    EXPECT_EQ(hexToNumber(c.wide), c.value) << c.text;
  }
  // A wide character whose low byte is a hexadecimal digit is no digit.
  EXPECT_EQ(hexToNumber(u"\u0161"), -1);
  // The cast picks the overload, since a bare nullptr would fit both pointer types.
  EXPECT_EQ(hexToNumber(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(hexToNumber(static_cast<const char16_t*>(nullptr)), -1);
}

}  // namespace
