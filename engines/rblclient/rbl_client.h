// The DNS block-list client: asks a block list whether an IP address or a
// name is listed, by turning it into a query name under the list's zone and
// handing that to its UDP querist.
//
// Query names by kind (zone: the block list's zone):
//   by IP    1            the address's numbers reversed, dot-joined, ".", zone   answers kept
//            4, 7, 9, 10  the text, ".", zone                                     no answers
//            11           the text, ".", zone                                     answers kept
//            8, 15        the text as it is                                       answers kept
//   by name  2            the URL's host and path, escaped and dotted, ".", zone  no answers
//            3, 5, 6, 12, 13, 14, 16  the text escaped and dotted, ".", zone      answers kept
//            8            the text as it is                                       answers kept
// Any other kind: -21 and no query. A name that cannot be built: -12 (-10
// without memory); otherwise the querist's result (udp_querist.h):
// -516 listed, -500 not listed, -502 / -511 the two special answers, ...
// By IP the servers are tried in turn; by name each is asked.
//
// Servers: the list given to a query; a null list stands for the one set by
// setDnsServers (the system's servers, then the given ones). The system's
// servers come from the resolver configuration, whose path can be changed.
//
// Threads: queries may run at once on one client; setDnsServers, setTimeout
// and setResolverConfig may run beside them. Names are built in fixed
// buffers of 2048 bytes; a query costs at most one time-out per server.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/network/dns_querist.h"
#include "engines/network/dns_servers.h"

class CIpDatabase;
namespace nsEmlComponents {
class CHeaderReceived;
}

class CRblClient : public ascommon::CHostAllocated {
 public:
  static constexpr int32_t kBadKind = -21;
  static constexpr size_t kNameBuffer = 2048;

  // Throws ASMemException when the querist cannot be made or kept.
  explicit CRblClient(uint64_t maximumTimeoutMs);
  ~CRblClient();
  CRblClient(const CRblClient&) = delete;
  CRblClient& operator=(const CRblClient&) = delete;

  // The system's servers followed by servers, for queries given no list; when
  // the system's servers cannot be read, no servers at all.
  int32_t setDnsServers(const ascommon::DnsServerList& servers);
  // The querist waits min(maximum, milliseconds) for each answer.
  void setTimeout(uint64_t milliseconds);
  // Where setDnsServers reads the system's servers (/etc/resolv.conf).
  void setResolverConfig(const char* path) { resolverConfig_ = path; }

  int32_t queryByIp(const char* ip, const char* zone, const ascommon::DnsServerList* servers,
                    uint64_t* averageMs, int32_t kind, uint8_t* timedOut,
                    ascommon::CArray<ascommon::sstring>* answers);
  int32_t queryByName(const char* name, const char* zone, const ascommon::DnsServerList* servers, int32_t kind,
                      ascommon::CArray<SDnsServerResult>* results, ascommon::CArray<ascommon::sstring>* answers);

  // Appends the IP text of every hop whose address is public and not in
  // skipList (may be null).
  void collectRelevantIps(const nsEmlComponents::CHeaderReceived& header, ascommon::CArray<ascommon::sstring>& ips,
                          const CIpDatabase* skipList);

  // The query names; 0, -10 (memory) or -12.
  static int32_t makeReversedIpName(const char* ip, const char* zone, ascommon::sstring& name);
  static int32_t makeZoneName(const char* text, const char* zone, ascommon::sstring& name);
  static int32_t makeUrlName(const char* url, const char* zone, ascommon::sstring& name);
  static int32_t makeEscapedName(const char* text, const char* zone, ascommon::sstring& name);

  ADNSQuerist& querist() { return *querists_.getAt(0); }

 private:
  uint64_t maximumTimeoutMs_;
  ascommon::CArray<ADNSQuerist*> querists_;
  ascommon::sstring resolverConfig_{kResolverConfigPath};
};
