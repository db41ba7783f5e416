/*
 * Turns an address, a URL or a text into a DNS name under a zone and hands it to the one querist
 * in slot 0 of the array. Both query methods work alike: a switch on the kind picks a name builder
 * and decides whether answers are kept, a builder's error returns before anything is sent, and the
 * querist's result goes back unchanged. The constructor fills slot 0 or throws, so the other
 * methods use it unchecked. Collecting hop addresses needs no querist.
 */
#include "engines/rblclient/rbl_client.h"

#include <cstring>
#include <new>

#include "common/as_exceptions.h"
#include "engines/htmlparser/header.h"
#include "engines/ipdb/ip_database.h"
#include "engines/network/dns_names.h"
#include "engines/network/udp_querist.h"
#include "engines/rblclient/relevant_ip.h"

namespace {

// name = text + "." + zone.
int32_t joinZone(const char* text, size_t length, const char* zone, ascommon::sstring& name) {
  if (!text || !zone) return kDnsBadName;
  name.assign(text, length);
  name.append(".", 1);
  name.append(zone, std::strlen(zone));
  // The appends are not checked one by one; a failure shows here, after the last of them.
  return name.isNull() || name.getLastError() == -2 ? kDnsNoMemory : 0;
}

}  // namespace

CRblClient::CRblClient(uint64_t maximumTimeoutMs) : maximumTimeoutMs_(maximumTimeoutMs) {
  ADNSQuerist* querist = new (std::nothrow) UDPQuerist;
  if (!querist) AS_THROW(ASMemException, AS_TRACE_ERROR, "Could not create querist");
  // The array owns the querist only once add succeeds. Until then it is deleted by hand, because
  // the destructor does not run for a constructor that throws.
  if (querists_.add(querist) != 0) {
    delete querist;
    AS_THROW(ASMemException, AS_TRACE_ERROR, "Could not add querist to array");
  }
}

CRblClient::~CRblClient() {
  for (ADNSQuerist* querist : querists_) delete querist;
  querists_.removeAll();
}

int32_t CRblClient::setDnsServers(const ascommon::DnsServerList& servers) {
  ascommon::DnsServerList list;
  if (getSystemDnsServers(list, resolverConfig_.c_str()) == 0) {
    // A failed add ends the loop but not the call: the servers added so far are still set.
    for (const ascommon::DNS_SERVER_DATA& server : servers)
      if (list.add(server) != 0) break;
  } else {
    // The given servers are dropped as well, and the empty list still goes to the querist,
    // replacing the one set before.
    list.removeAll();
  }
  return querists_.getAt(0)->setServers(list);
}

void CRblClient::setTimeout(uint64_t milliseconds) {
  // With a maximum of 5000, a request for 8000 gives 5000 and one for 3000 stays 3000.
  querists_.getAt(0)->setTimeout(milliseconds < maximumTimeoutMs_ ? milliseconds : maximumTimeoutMs_);
}

int32_t CRblClient::makeReversedIpName(const char* ip, const char* zone, ascommon::sstring& name) {
  if (!ip || !zone) return kDnsBadName;
  size_t length = std::strlen(ip);
  ascommon::sstring reversed;
  // Copies the labels from last to first, each with a dot behind it: "a.b.c" gives "c.b.a.". The
  // last dot already separates the zone, so the zone is appended without one.
  for (size_t end = length; end > 0;) {
    size_t begin = end;
    while (begin > 0 && ip[begin - 1] != '.') --begin;
    // An empty label adds nothing, so "a..b" gives "b.a.".
    if (begin < end) {
      reversed.append(ip + begin, end - begin);
      reversed.append(".", 1);
    }
    // Steps over the dot before the label. The test for 0 ends the loop and keeps the unsigned
    // index from wrapping.
    end = begin > 0 ? begin - 1 : 0;
  }
  if (reversed.getLastError() == -2) return kDnsNoMemory;
  name = reversed;
  name.append(zone, std::strlen(zone));
  return name.isNull() || name.getLastError() == -2 ? kDnsNoMemory : 0;
}

int32_t CRblClient::makeZoneName(const char* text, const char* zone, ascommon::sstring& name) {
  // Checked here because strlen reads the text before joinZone can test it; a null zone is left to
  // joinZone.
  if (!text) return kDnsBadName;
  return joinZone(text, std::strlen(text), zone, name);
}

int32_t CRblClient::makeUrlName(const char* url, const char* zone, ascommon::sstring& name) {
  char hostPath[kNameBuffer] = {};
  char escaped[kNameBuffer] = {};
  char dotted[kNameBuffer] = {};
  // Each step reads the buffer filled by the one before, so their order is fixed.
  if (urlToHostPath(url, hostPath, kNameBuffer) != 0) return kDnsBadName;
  escapeDnsName(hostPath, escaped, kNameBuffer);  // a cut escape still makes a name
  if (dotDnsName(escaped, dotted, kNameBuffer) != 0) return kDnsBadName;
  return joinZone(dotted, std::strlen(dotted), zone, name);
}

int32_t CRblClient::makeEscapedName(const char* text, const char* zone, ascommon::sstring& name) {
  if (!text) return kDnsBadName;
  char escaped[kNameBuffer] = {};
  char dotted[kNameBuffer] = {};
  escapeDnsName(text, escaped, kNameBuffer);
  if (dotDnsName(escaped, dotted, kNameBuffer) != 0) return kDnsBadName;
  return joinZone(dotted, std::strlen(dotted), zone, name);
}

int32_t CRblClient::queryByIp(const char* ip, const char* zone, const ascommon::DnsServerList* servers,
                              uint64_t* averageMs, int32_t kind, uint8_t* timedOut,
                              ascommon::CArray<ascommon::sstring>* answers) {
  ascommon::sstring name;
  int32_t built;
  bool keepAnswers = true;
  switch (kind) {
    case 1:
      built = makeReversedIpName(ip, zone, name);
      break;
    case 4:
    case 7:
    case 9:
    case 10:
      // The querist then gets null for the answers, and the caller's array stays as it was.
      keepAnswers = false;
      built = makeZoneName(ip, zone, name);
      break;
    case 11:
      built = makeZoneName(ip, zone, name);
      break;
    case 8:
    case 15:
      // No builder runs for these kinds, so the null check is made here. The zone is not used and
      // may be null.
      if (!ip) return kDnsBadName;
      name = ip;
      built = name.isNull() ? kDnsNoMemory : 0;
      break;
    default:
      return kBadKind;
  }
  if (built != 0) return built;
  int32_t result =
      querists_.getAt(0)->query(name.c_str(), servers, averageMs, timedOut, keepAnswers ? answers : nullptr);
  if (kind != 8) AS_TRACE(AS_TRACE_INFO, "%s returned %d", name.c_str(), result);
  return result;
}

int32_t CRblClient::queryByName(const char* text, const char* zone, const ascommon::DnsServerList* servers,
                                int32_t kind, ascommon::CArray<SDnsServerResult>* results,
                                ascommon::CArray<ascommon::sstring>* answers) {
  ascommon::sstring name;
  int32_t built;
  bool keepAnswers = true;
  switch (kind) {
    case 2:
      keepAnswers = false;
      built = makeUrlName(text, zone, name);
      break;
    case 3:
    case 5:
    case 6:
    case 12:
    case 13:
    case 14:
    case 16:
      built = makeEscapedName(text, zone, name);
      break;
    case 8:
      if (!text) return kDnsBadName;
      name = text;
      built = name.isNull() ? kDnsNoMemory : 0;
      break;
    default:
      return kBadKind;
  }
  if (built != 0) return built;
  if (kind == 2) AS_TRACE(AS_TRACE_ERROR, "[Http Rbl Filter] QUERY -> (%s)", name.c_str());
  int32_t result = querists_.getAt(0)->queryMany(name.c_str(), servers, results, keepAnswers ? answers : nullptr);
  if (kind != 8) AS_TRACE(AS_TRACE_INFO, "%s returned %d", name.c_str(), result);
  return result;
}

void CRblClient::collectRelevantIps(const nsEmlComponents::CHeaderReceived& header,
                                    ascommon::CArray<ascommon::sstring>& ips, const CIpDatabase* skipList) {
  for (const auto& hop : header.getHops()) {
    const ascommon::sstring& ip = hop.FromDomain.strAddr;
    if (ip.empty()) continue;
    if (skipList && skipList->Contains(ip.c_str())) continue;
    unsigned char isPublic = 0;
    // Both tests are needed: a private address such as one in 10/8 also returns true, but with
    // isPublic 0. An address found in two hops is added twice.
    if (rblclient::isRelevantIP(ip.c_str(), &isPublic) && isPublic) {
      AS_TRACE(AS_TRACE_INFO, "IP %s is relevant", ip.c_str());
      ips.add(ip);  // left out when the array cannot grow
    } else {
      AS_TRACE(AS_TRACE_INFO, "IP %s is not relevant", ip.c_str());
    }
  }
}
