// The cloud's answer to an analysis request on arbitrary bytes: interpreted
// into the query's verdict and the details, logged (to /dev/null), and fed
// into a fresh answer cache for a request that names every cached feature,
// which is then looked up again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/files.h"
#include "common/json_compat.h"
#include "common/sstring.h"
#include "engines/rtda/rtda_cache.h"
#include "engines/rtda/rtda_response.h"

namespace {

constexpr char kRequest[] = R"({
  "ip": {"val": [{"ip": "192.0.2.7"}, {"ip": "198.51.100.0/24"}]},
  "url": {"val": ["http://example.com/a", "example.org"]},
  "fipr": {"bdzo": 3, "bd": "abcdef", "subjzo": 1, "subj": "0123"},
  "email": {"val": ["someone@example.com"]},
  "btc": {"val": ["1BoatSLRHtKNngkdXEeobR76b53LETtpyT"]},
  "bin": {"val": [{"md5": "d41d8cd98f00b204e9800998ecf8427e"}]},
  "hts": {"bd": "hts text"},
  "od": {"fromDomain": "example.net", "fromDomainExtra": ["mail.example.net"]}
})";

const Json::Value& request() {
  static const Json::Value* const made = [] {
    auto* value = new Json::Value();
    jsoncompat::parse(kRequest, sizeof kRequest - 1, *value, false);
    return value;
  }();
  return *made;
}

FILE* logFile() {
  static FILE* const file = std::fopen("/dev/null", "w");
  return file;
}

// A clock that stands still, so that no cached item ages between runs.
int stillClock(ascommon::STimeStamp* stamp) {
  *stamp = ascommon::STimeStamp{1700000000, 0, 0};
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  request();
  logFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ascommon::sstring answer(reinterpret_cast<const char*>(data), size);
  CRtdaCache cache(&stillClock);
  Json::Value sent = request();
  nsEmlModules::SRTDAQuery query;
  query.request = &sent;
  nsEmlModules::SRTDAResponseLog log;
  log.logging = size & 1;
  log.file = logFile();
  log.path = "fuzz.eml";
  nsEmlModules::SRTDACacheFeed feed;
  feed.cache = &cache;
  feed.addLegit = size & 2;
  Json::Value details(Json::objectValue);
  nsEmlModules::interpretRTDAResponse(query, answer, details, log, feed);
  Json::Value found(Json::objectValue);
  cache.GetData(sent, found, nullptr, true);
  return 0;
}
