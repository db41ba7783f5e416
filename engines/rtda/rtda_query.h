// One cloud query in flight (SRTDAQuery, on the stack of the real-time
// filter's ProcessEntity) and the outcome of one client call
// (SRTDAClientError). Plain records of one thread; nothing here locks.
#pragma once

#include <cstdint>

#include "common/json_compat.h"
#include "common/sstring.h"

class CEmlItem;

namespace nsEmlModules {

// Output 221 classes.
enum : uint32_t {
  RTDA_CLASS_NO_RESULT = 222,
  RTDA_CLASS_REQUEST_FAILED = 223,
  RTDA_CLASS_SSL = 226,
  RTDA_CLASS_ANSWER_ERROR = 230,
};

struct SRTDACategory {
  uint8_t flag = 0;
  ascommon::sstring text{""};
};

struct SRTDAQuery {
  uint64_t session = 0;
  CEmlItem* item = nullptr;
  Json::Value* request = nullptr;
  int32_t hit = 0;
  int32_t score = 0;
  ascommon::sstring statusText{""};
  Json::Value response;  // kept only while response logging is on
  SRTDACategory phishing;
  SRTDACategory malware;
  SRTDACategory marketing;
  SRTDACategory extortion;
  SRTDACategory scam;
  SRTDACategory ndr;
  ascommon::sstring verboseHits{""};
  uint8_t queryFailed = 0;
  uint8_t errorReported = 0;
  uint8_t clientError = 0;
  uint32_t errorClass = 0;
  uint32_t errorCode = 0;
  // The answer cache settled hit and score after an answer that reported an
  // error with no hit; parsing that answer must not undo it.
  uint8_t cacheVerdict = 0;
  int32_t cacheHit = 0;
  int32_t cacheScore = 0;
};

struct SRTDAClientError {
  ascommon::sstring message{""};
  ascommon::sstring source{""};
  uint32_t libraryCode = 0;
  uint32_t transportCode = 0;
  uint32_t errorClass = 0;
  uint32_t sslCode = 0;
  uint8_t clientError = 0;
  uint8_t keep = 0;
};

// No transport code.
inline constexpr uint32_t kNoTransportCode = 0xFFFFFFFFu;

// The outcome of library code c (when hasLibraryCode) and transport code t
// (kNoTransportCode: none): "Error: ssl(n)" for 30001..39999 (class 226),
// "Error: onPost(c)" for other non-zero codes (class 223).
SRTDAClientError getClientError(bool hasLibraryCode, int32_t c, uint32_t t);

}  // namespace nsEmlModules
