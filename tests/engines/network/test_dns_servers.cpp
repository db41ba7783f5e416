// The system's DNS servers, read from a resolver configuration of the test's own.
#include "engines/network/dns_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Writes small resolver configurations into a temporary directory and checks which name servers
// are read from them. The helper returns the addresses in list order, passes the code out, and
// expects port 53 for each entry. Reading a file, even an empty one, gives 0; a missing file or a
// null path gives -4.
std::vector<std::string> servers(const std::string& path, int32_t* result) {
  ascommon::DnsServerList list;
  *result = getSystemDnsServers(list, path.c_str());
  std::vector<std::string> out;
  for (const auto& server : list) {
    EXPECT_EQ(server.port, 53u);
    out.push_back(server.address.c_str());
  }
  return out;
}

TEST(DnsServers, NameserverLinesInOrder) {
  orvel_test::TempDir dir("dnsservers");
  std::string config = dir.write("resolv.conf",
                                 "# local\n"
                                 "search example.org\n"
                                 "nameserver 192.0.2.1\n"
                                 "  nameserver\t198.51.100.7   # second\n"
                                 "nameserver 2001:db8::1\n"
                                 "nameserver not-an-address\n"
                                 "nameservers 203.0.113.9\n"
                                 "options ndots:2\n"
                                 "nameserver 192.0.2.1\n"
                                 "nameserver 203.0.113.5");
  int32_t result = 1;
  // Leading blanks, a tab and a trailing comment are accepted, as is a last line without a
  // newline, and a repeated address is kept twice. The IPv6 address, the text that is no address
  // and the keyword "nameservers" are passed over without an error.
  EXPECT_EQ(servers(config, &result),
            (std::vector<std::string>{"192.0.2.1", "198.51.100.7", "192.0.2.1", "203.0.113.5"}));
  EXPECT_EQ(result, 0);
}

TEST(DnsServers, AppendsAfterWhatTheListHolds) {
  orvel_test::TempDir dir("dnsservers");
  std::string config = dir.write("resolv.conf", "nameserver 192.0.2.9\n");
  ascommon::DnsServerList list;
  ascommon::DNS_SERVER_DATA first;
  first.address = "127.0.0.1";
  first.port = 5353;
  ASSERT_EQ(list.add(first), 0);
  EXPECT_EQ(getSystemDnsServers(list, config.c_str()), 0);
  ASSERT_EQ(list.getSize(), 2u);
  EXPECT_STREQ(list[1].address.c_str(), "192.0.2.9");
}

TEST(DnsServers, EmptyMissingAndLongLines) {
  orvel_test::TempDir dir("dnsservers");
  int32_t result = 1;
  EXPECT_TRUE(servers(dir.write("empty", ""), &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(servers(dir.file("missing"), &result).empty());
  EXPECT_EQ(result, -4);
  // The rest of an over-long line is not read as a line of its own.
  std::string longLine = "#" + std::string(510, 'x') + "nameserver 192.0.2.3\n";
  EXPECT_EQ(servers(dir.write("long", longLine + "nameserver 192.0.2.4\n"), &result),
            (std::vector<std::string>{"192.0.2.4"}));
  ascommon::DnsServerList list;
  EXPECT_EQ(getSystemDnsServers(list, nullptr), -4);
}

}  // namespace
