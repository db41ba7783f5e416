// The DNS servers the system uses: the IPv4 "nameserver" lines of the
// resolver configuration (/etc/resolv.conf), in file order, each with port 53.
//
// Lines are read at most kMaxLineLength bytes at a time (a longer line's rest
// is skipped), at most kMaxServers servers are taken; IPv6 servers and any
// other line are skipped. Linear in the file. Thread-safe: each call reads
// the file anew into the caller's list.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/sstring.h"

namespace ascommon {

// One DNS server: its dotted IPv4 text and its port.
struct DNS_SERVER_DATA {
  sstring address;
  uint32_t port = 53;
};

using DnsServerList = CArray<DNS_SERVER_DATA>;

}  // namespace ascommon

constexpr const char* kResolverConfigPath = "/etc/resolv.conf";

// Appends the system's servers to list: 0, also when the configuration names
// none; -4 when the configuration cannot be opened; -2 when the list cannot
// grow (the servers appended before stay).
int32_t getSystemDnsServers(ascommon::DnsServerList& list, const char* path = kResolverConfigPath);
