#include "engines/rblclient/relevant_ip.h"

#include <cstdint>
#include <cstring>

#include "common/inet_addr.h"

namespace rblclient {

bool isInNetwork(unsigned int address, unsigned int network, unsigned int prefixLength) {
  if (prefixLength == 0) return true;
  uint32_t mask = prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
  return (address & mask) == network;
}

bool isRelevantIP(const char* text, unsigned char* isPublic) {
  unsigned char ignored;
  if (!isPublic) isPublic = &ignored;
  *isPublic = 0;
  if (!text) return false;
  if (std::strcmp(text, "255.255.255.255") == 0) return true;
  uint32_t address;
  // inet_addr answers its failure value for every other spelling of the
  // all-ones address ("4294967295", "0xffffffff", "255.255.255.0377"), so
  // only the exact dotted text above counts as an address.
  if (!ascommon::parseInetAddr(text, std::strlen(text), &address) || address == ascommon::kInetAddrNone)
    return false;
  if (address == 0x7F000002u) {  // 127.0.0.2, the block lists' test address
    *isPublic = 1;
    return true;
  }
  struct Network {
    uint32_t base;
    unsigned int prefix;
  };
  static constexpr Network kPrivate[] = {
      {0x00000000u, 8},  {0x0A000000u, 8},  {0x7F000000u, 8},  {0xA9FE0000u, 16}, {0xAC100000u, 12},
      {0xC0000200u, 24}, {0xC0586300u, 24}, {0xC0A80000u, 16}, {0xC6120000u, 15}, {0xE0000000u, 3},
  };
  for (const Network& n : kPrivate)
    if (isInNetwork(address, n.base, n.prefix)) return true;
  *isPublic = 1;
  return true;
}

}  // namespace rblclient
