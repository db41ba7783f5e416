// The real-time cloud filter's commands, over a command box (BBInt) and a
// way to the cloud: the IP reputation query (1904) and the false-positive
// and false-negative submissions of a whole message (1905, 1906).
//
// Contract:
// - Inputs from the box are checked before use: the IP must be an IPv4
//   address that names a public host (private and reserved ranges are
//   refused, never sent); a submitted file must be a regular file no larger
//   than kMaxSubmitFileBytes (its 64-bit size is checked before anything is
//   allocated); a submitted buffer needs a positive length.
// - Bad input is reported through the host's _as_set_err and its result
//   answered; cloud failures answer the requester's code. The cloud's
//   answers are hostile: a malformed answer is a status, never an exception
//   out of these functions.
// - Work is linear in the message; texts and buffers come from the host
//   services. No state: any thread, one box per call.
#pragma once

#include <cstdint>

#include "common/sstring.h"

class BBInt;

namespace rtdacommands {

// Command numbers and the box ids they use.
enum : uint32_t {
  kCommandQueryIp = 1904,
  kCommandSubmitFalsePositive = 1905,
  kCommandSubmitFalseNegative = 1906,
};

enum : uint32_t {
  kBoxPhishing = 1,      // out, byte
  kBoxThreshold = 3,     // in, i32 (900 when absent)
  kBoxMalware = 5,       // out, byte
  kBoxMarketing = 7,     // out, byte
  kBoxListed = 1070,     // out, i32
  kBoxScore = 1071,      // out, i32
  kBoxIp = 1072,         // in, text (sstring)
  kBoxSubmitPath = 1080,    // in, text (char*)
  kBoxSubmitBuffer = 1081,  // in, object: SSubmitBuffer
  kBoxSubmitId = 1082,      // out, text
};

inline constexpr int32_t kDefaultIpThreshold = 900;
inline constexpr uint64_t kMaxSubmitFileBytes = 64ull * 1024 * 1024;

enum : int32_t {
  kErrNullInput = -50,
  kErrInvalid = -101,
  kErrMemory = -102,
  kErrFile = -204,
  kErrAnswer = -501,
};

// The buffer record of box 1081.
struct SSubmitBuffer {
  const char* data;
  int32_t length;
};

// The way to the cloud: sends body to url and fills answer; 0 or the
// client's code.
class ICloudRequester {
 public:
  virtual int32_t request(const ascommon::sstring& url, const ascommon::sstring& body, ascommon::sstring& answer) = 0;

 protected:
  ~ICloudRequester() = default;
};

// 0 for an address the IP query may send; else -101 with the report's text
// ("Missing ip", "Invalid ip", "Private or reserved ip").
int32_t checkQueryIp(const ascommon::sstring* ip, const char** message);

// Command 1904: reads box 1072 and 3, asks url, writes 1070, 1071, 1, 5, 7.
int32_t queryIp(BBInt* box, ICloudRequester& cloud, const ascommon::sstring& url);
// Reads an IP-query answer into the box: code when it is not 0, -101 for an
// answer that is no JSON or whose "rbl" cannot be read, else 0.
int32_t interpretRblResponse(int32_t code, const ascommon::sstring& answer, BBInt* box);

// Commands 1905 and 1906: the message of box 1081 (else the file of 1080)
// submitted to url; the answer's id into box 1082.
int32_t submitFpFn(BBInt* box, ICloudRequester& cloud, const ascommon::sstring& url, bool test);
// The whole file and a NUL after it into *buffer (host memory, released
// with ascommon::hostFree), *length = size + 1. Codes: -101 null path, empty
// or too large a file; -204 not opened (or not a regular file) or not read;
// -102 no memory. *message gets the report text for _as_set_err.
int32_t readSubmitFile(const char* path, char** buffer, int32_t* length, const char** message);
// {"data":base64,"test":true,"version":"1.0"} and a line feed, "test" only
// when test; a last NUL byte of the message is not sent. 0, -101 or -102.
int32_t createSubmitPackage(const char* bytes, int32_t length, bool test, ascommon::sstring& body);
// Sends the package and reads the submission id: 0, the requester's code,
// -101/-102 from the package, -501 for an answer without a text "id".
int32_t submitToCloud(ICloudRequester& cloud, const ascommon::sstring& url, const char* bytes, int32_t length,
                      bool test, ascommon::sstring& id);

}  // namespace rtdacommands
