#include "engines/rblclient/relevant_ip.h"

#include <gtest/gtest.h>

namespace {

TEST(RelevantIp, PublicAndReservedAddresses) {
  struct Case {
    const char* text;
    bool relevant;
    unsigned char isPublic;
  } cases[] = {
      {"8.8.8.8", true, 1},       {"192.168.1.1", true, 0},  {"127.0.0.2", true, 1},
      {"127.0.0.1", true, 0},     {"224.0.0.1", true, 0},    {"250.1.2.3", true, 0},
      {"10.20.30.40", true, 0},   {"0.1.2.3", true, 0},      {"169.254.9.9", true, 0},
      {"172.16.0.1", true, 0},    {"172.31.255.255", true, 0}, {"172.32.0.1", true, 1},
      {"192.0.2.7", true, 0},     {"192.0.3.7", true, 1},    {"192.88.99.1", true, 0},
      {"198.18.0.1", true, 0},    {"198.19.255.1", true, 0}, {"198.20.0.1", true, 1},
      {"223.255.255.255", true, 1}, {"255.255.255.255", true, 0},
      {"mail.example.com", false, 0}, {"1.2.3.4.5", false, 0}, {"", false, 0},
      // The lenient grammar: octal, hexadecimal and fewer than four parts.
      {"012.0.0.1", true, 0},     {"0x08.8.8.8", true, 1},   {"8.8.2056", true, 1},
      {"134744072", true, 1},     {"0xC0A80101", true, 0},   {"192.168.257", true, 0},
      {"08.8.8.8", false, 0},     {"8.8.8.8 ", false, 0},    {"8.8.8.256", false, 0},
      // Only the exact text is the all-ones address; inet_addr fails the others.
      {"0xffffffff", false, 0},   {"4294967295", false, 0},  {"255.255.255.0377", false, 0},
      {"0377.0377.0377.0377", false, 0}, {"255.255.65535", false, 0}, {"255.255.255.255 ", false, 0},
      {"255.255.255.254", true, 0},
  };
  for (const Case& c : cases) {
    // Neither 0 nor 1, so a flag left unwritten fails the check, also for text that isn't an
    // address.
    unsigned char isPublic = 7;
    EXPECT_EQ(rblclient::isRelevantIP(c.text, &isPublic), c.relevant) << c.text;
    EXPECT_EQ(isPublic, c.isPublic) << c.text;
  }
  unsigned char isPublic = 7;
  EXPECT_FALSE(rblclient::isRelevantIP(nullptr, &isPublic));
  EXPECT_EQ(isPublic, 0);
}

TEST(RelevantIp, IsInNetwork) {
  EXPECT_TRUE(rblclient::isInNetwork(0x0A010203u, 0x0A000000u, 8));
  EXPECT_FALSE(rblclient::isInNetwork(0x0B010203u, 0x0A000000u, 8));
  // A prefix of 0 matches any address. It is an edge case because shifting a 32-bit value by 32 is
  // undefined in C++.
  EXPECT_TRUE(rblclient::isInNetwork(0x12345678u, 0, 0));
  EXPECT_TRUE(rblclient::isInNetwork(0x01020304u, 0x01020304u, 32));
}

}  // namespace
