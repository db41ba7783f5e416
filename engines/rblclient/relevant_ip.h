// Whether an IPv4 text names a public address, for the Received hops and
// other headers that keep only public addresses.
#pragma once

namespace rblclient {

// isPublic starts at 0. False for a null text or a text that is no IPv4
// address (inet_addr grammar); "255.255.255.255" is accepted as not public,
// any other spelling of that address ("0xffffffff", "4294967295") is not.
// Otherwise true, with isPublic 1 for a public address and 0 for 0/8, 10/8,
// 127/8 (but 127.0.0.2, which counts as public), 169.254/16, 172.16/12,
// 192.0.2/24, 192.88.99/24, 192.168/16, 198.18/15 and 224/3.
bool isRelevantIP(const char* text, unsigned char* isPublic);

// True when address with all but its first prefixLength bits cleared equals
// network (host order); prefix 0 matches everything.
bool isInNetwork(unsigned int address, unsigned int network, unsigned int prefixLength);

}  // namespace rblclient
