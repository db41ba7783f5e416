#include "common/inet_addr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(InetAddr, TheClassicGrammar) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t host;
  } cases[] = {
      {"1.2.3.4", true, 0x01020304u},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"0.0.0.0", true, 0},
      {"10.1.515", true, 0x0A010203u},        // a.b.c: c fills 16 bits
      {"10.66051", true, 0x0A010203u},        // a.b: b fills 24 bits
      {"167838211", true, 0x0A010203u},       // one number fills 32 bits
      {"0x0A.0x1.0x2.0x3", true, 0x0A010203u},
      {"012.01.02.03", true, 0x0A010203u},    // octal
      {"0XFFFFFFFF", true, 0xFFFFFFFFu},
      {"0", true, 0},
      {"1.2.3.256", false, 0},
      {"256.1.2.3", false, 0},
      {"1.2.65536", false, 0},
      {"1.16777216", false, 0},
      {"4294967296", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.", false, 0},
      {".1.2.3", false, 0},
      {"1..2", false, 0},
      {"08.1.1.1", false, 0},               // 8 is no octal digit
      {"0x", false, 0},
      {"0x.1.2.3", false, 0},
      {"10.1.2.3:8080", false, 0},          // a port is no address
      {"1.2.3.4 ", false, 0},
      {" 1.2.3.4", false, 0},
      {"example.com", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t host = 0xDEADBEEF;
    EXPECT_EQ(ascommon::parseInetAddr(c.text, std::strlen(c.text), &host), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
    }
  }
  // The text need not be terminated: only the given length is read.
  uint32_t host = 0;
  EXPECT_TRUE(ascommon::parseInetAddr("1.2.3.4999", 7, &host));
  EXPECT_EQ(host, 0x01020304u);
  EXPECT_FALSE(ascommon::parseInetAddr(nullptr, 3, &host));
}

TEST(InetAddr, NetworkOrderAndTheFailureValue) {
  uint32_t n = ascommon::inetAddr("1.2.3.4");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&n);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(ascommon::inetAddr("nope"), ascommon::kInetAddrNone);
  EXPECT_EQ(ascommon::inetAddr(nullptr), ascommon::kInetAddrNone);
  EXPECT_EQ(ascommon::inetAddr("255.255.255.255"), ascommon::kInetAddrNone);
}

}  // namespace
