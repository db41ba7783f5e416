// The DNS reply parser on arbitrary bytes: each input is the reply to one
// fixed block-list query (id 0x1234, "4.3.2.1.bl.example.org", type A, class
// IN), read as a received datagram is (at most the reply buffer), checked
// against the query and its address taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/array.h"
#include "common/sstring.h"
#include "engines/network/dns_querist.h"

namespace {

const SDnsQuery& query() {
  static const SDnsQuery* const made = [] {
    auto* request = new SDnsQuery();
    request->id = 0x1234;
    request->notResponse = 1;
    request->name = "4.3.2.1.bl.example.org";
    ADNSQuerist::encodeRequest(*request);
    return request;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  query();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SDnsQuery reply;
  reply.length = std::min(size, sizeof reply.packet);
  std::memcpy(reply.packet, data, reply.length);
  ascommon::CArray<ascommon::sstring> answers;
  ADNSQuerist::checkReply(reply, query(), &answers);
  return 0;
}
