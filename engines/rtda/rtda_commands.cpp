/*
 * Serves two kinds of box-driven cloud command. An IP query checks the address, posts it as JSON
 * and turns the answer into a score, a listed flag and three tag bytes in the same box. A
 * submission takes a message from a buffer in the box or from a file, wraps it as base64 in a
 * small JSON body, posts it and stores the id the cloud answers with. Outputs are written only
 * after the answer has been read, so a failed command leaves them as they were.
 */
#include "engines/rtda/rtda_commands.h"

#include <cstring>
#include <exception>
#include <string>

#include "common/as_services.h"
#include "common/base64.h"
#include "common/bbint.h"
#include "common/host_alloc.h"
#include "common/json_compat.h"
#include "common/platform.h"
#include "engines/rblclient/relevant_ip.h"

namespace rtdacommands {

namespace {

bool parseAnswer(const ascommon::sstring& answer, Json::Value& root) {
  if (answer.empty()) return false;
  return jsoncompat::parse(answer.c_str(), answer.length(), root, true);
}

}  // namespace

// ---- IP query -------------------------------------------------------------------

int32_t checkQueryIp(const ascommon::sstring* ip, const char** message) {
  *message = nullptr;
  if (!ip || ip->isNull()) {
    *message = "Missing ip";
    return kErrInvalid;
  }
  unsigned char isPublic = 0;
  if (std::strlen(ip->c_str()) != ip->length() || !rblclient::isRelevantIP(ip->c_str(), &isPublic)) {
    *message = "Invalid ip";
    return kErrInvalid;
  }
  // A private or reserved address says nothing about a sender's reputation
  // and would tell the cloud about the local network.
  if (!isPublic) {
    *message = "Private or reserved ip";
    return kErrInvalid;
  }
  return 0;
}

int32_t interpretRblResponse(int32_t code, const ascommon::sstring& answer, BBInt* box) {
  const auto* stored = static_cast<const int32_t*>(box->Get(kBoxThreshold, BB_TYPE_INT, 0, nullptr));
  const int32_t threshold = stored ? *stored : kDefaultIpThreshold;
  // A cloud failure goes back unchanged before the answer is looked at, which lets queryIp hand
  // over code and answer without testing either.
  if (code != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA _interpretRTDA_RBLResponse] cloud error %d", code);
    return code;
  }
  int32_t score = 0;
  int32_t listed = 0;
  bool phishing = false, malware = false, marketing = false;
  try {
    Json::Value root;
    if (!parseAnswer(answer, root)) {
      AS_TRACE(AS_TRACE_ERROR, "[RTDA _interpretRTDA_RBLResponse] rbl json response parse error ");
      return kErrInvalid;
    }
    // Used for a missing "rbl" or "tags". Being a bool, it takes the same path as an answer of
    // "rbl": false, which is a valid result with score 0 and nothing listed. It and root must
    // outlive the references bound to them below.
    const Json::Value absent(false);
    const Json::Value& rbl = jsoncompat::isMember(root, "rbl") ? jsoncompat::member(root, "rbl") : absent;
    if (!rbl.isBool()) {
      score = jsoncompat::isMember(rbl, "score") ? jsoncompat::asInt(jsoncompat::member(rbl, "score")) : 0;
      // The comparison is strict: with the default threshold of 900, a score of 900 is not listed
      // and 901 is.
      listed = score > threshold ? 1 : 0;
      const Json::Value& tags = jsoncompat::isMember(rbl, "tags") ? jsoncompat::member(rbl, "tags") : absent;
      if (tags.isArray()) {
        for (const Json::Value& tag : tags) {
          if (!tag.isString()) continue;  // only texts name tags
          const std::string name = tag.asString();
          if (name == "phishing") phishing = true;
          else if (name == "malware") malware = true;
          else if (name == "marketing") marketing = true;
        }
      }
    }
  } catch (const std::exception&) {
    // An answer of the wrong shape ("rbl" or "score" of another kind).
    AS_TRACE(AS_TRACE_ERROR, "[RTDA _interpretRTDA_RBLResponse] rbl json response parse error ");
    return kErrInvalid;
  }
  box->Set(kBoxListed, BB_TYPE_INT, 0, listed);
  box->Set(kBoxScore, BB_TYPE_INT, 0, score);
  box->Set(kBoxPhishing, BB_TYPE_BYTE, 0, phishing ? 1 : 0);
  box->Set(kBoxMalware, BB_TYPE_BYTE, 0, malware ? 1 : 0);
  box->Set(kBoxMarketing, BB_TYPE_BYTE, 0, marketing ? 1 : 0);
  return 0;
}

int32_t queryIp(BBInt* box, ICloudRequester& cloud, const ascommon::sstring& url) {
  const auto* ip = static_cast<const ascommon::sstring*>(box->Get(kBoxIp, BB_TYPE_TEXT, 1, nullptr));
  const char* message = nullptr;
  // Also guards the dereferences below: past this line ip is neither a null pointer nor a null
  // string.
  if (checkQueryIp(ip, &message) != 0) return AS_SET_ERR(kErrInvalid, "%s", message);
  ascommon::sstring body;
  try {
    Json::Value request(Json::objectValue);
    request["ip"] = std::string(ip->c_str(), ip->length());
    const std::string text = jsoncompat::FastWriter().write(request);
    if (body.assign(text.data(), text.size()) != 0) return kErrMemory;
  } catch (const std::exception&) {
    return kErrMemory;
  }
  ascommon::sstring answer;
  const int32_t code = cloud.request(url, body, answer);
  return interpretRblResponse(code, answer, box);
}

// ---- Submissions ------------------------------------------------------------------

int32_t readSubmitFile(const char* path, char** buffer, int32_t* length, const char** message) {
  *buffer = nullptr;
  *length = 0;
  *message = "File error";
  if (!path) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN Buffer] File path is null");
    return kErrInvalid;
  }
  uint64_t size = 0;
  FILE* file = ascommon::platform::openRegularFile(path, &size);
  if (!file) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Could not open file");
    return kErrFile;
  }
  // From here each outcome runs through the one fclose below, so the branches set result instead
  // of returning. The size limit is tested before the allocation, and it also keeps size + 1 (at
  // most 67108865) within the int32_t length.
  int32_t result = 0;
  char* bytes = nullptr;
  if (size == 0) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] File is empty");
    result = kErrInvalid;
  } else if (size > kMaxSubmitFileBytes) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] File is too large (%llu bytes, at most %llu)",
             static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxSubmitFileBytes));
    *message = "File too large";
    result = kErrInvalid;
  } else if (!(bytes = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(size) + 1)))) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Memory allocation failure");
    result = kErrMemory;
  } else if (std::fread(bytes, 1, static_cast<size_t>(size), file) != size) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Could not read from file");
    result = kErrFile;
  }
  std::fclose(file);
  // On failure the block is released here and *buffer stays null; on success it belongs to the
  // caller.
  if (result != 0) {
    ascommon::hostFree(bytes);
    return result;
  }
  bytes[size] = '\0';
  *buffer = bytes;
  *length = static_cast<int32_t>(size + 1);
  return 0;
}

// Builds the JSON text directly in body at its final size, so the message is encoded in place. For
// the four bytes "abc" and NUL without test, n is 3, the base64 text takes 4 characters and the
// total is 9 + 4 + 1 + 18 = 32.
int32_t createSubmitPackage(const char* bytes, int32_t length, bool test, ascommon::sstring& body) {
  if (!bytes || length <= 0) return kErrInvalid;
  // Drops one trailing NUL, such as the one readSubmitFile adds, and no more; a buffer that ends
  // without one is sent whole.
  const int32_t n = bytes[length - 1] == '\0' ? length - 1 : length;
  const int32_t encoded = ascommon::base64EncodedLength(n);
  if (encoded <= 0) return kErrInvalid;
  // The bytes the compact writer gives this object: members in name order,
  // and base64 needs no escapes.
  static constexpr char kHead[] = "{\"data\":\"";
  // Starts with the quote that closes the base64 text, as kQuote does for the shorter form.
  static constexpr char kTest[] = "\",\"test\":true";
  static constexpr char kQuote[] = "\"";
  static constexpr char kTail[] = ",\"version\":\"1.0\"}\n";
  const char* middle = test ? kTest : kQuote;
  const size_t head = sizeof kHead - 1;
  // The encoded length counts the terminator, which is not part of the package.
  const size_t data = static_cast<size_t>(encoded) - 1;
  const size_t middleLength = std::strlen(middle);
  const size_t total = head + data + middleLength + sizeof kTail - 1;
  if (body.resize(total, ' ') != 0) return kErrMemory;
  char* out = body.data();
  std::memcpy(out, kHead, head);
  ascommon::base64Encode(out + head, bytes, n);  // its terminator is overwritten next
  std::memcpy(out + head + data, middle, middleLength);
  std::memcpy(out + head + data + middleLength, kTail, sizeof kTail - 1);
  return 0;
}

int32_t submitToCloud(ICloudRequester& cloud, const ascommon::sstring& url, const char* bytes, int32_t length,
                      bool test, ascommon::sstring& id) {
  ascommon::sstring body;
  if (int32_t result = createSubmitPackage(bytes, length, test, body); result != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Could not create submission package");
    return result;
  }
  ascommon::sstring answer;
  if (int32_t code = cloud.request(url, body, answer); code != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Cloud request query error");
    return code;
  }
  try {
    Json::Value root;
    if (!parseAnswer(answer, root) || !jsoncompat::isObject(root)) {
      AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Invalid cloud response");
      return kErrAnswer;
    }
    if (jsoncompat::isMember(root, "id")) {
      const Json::Value& given = jsoncompat::member(root, "id");
      if (given.isString()) {
        const std::string text = given.asString();
        if (id.assign(text.data(), text.size()) != 0) return kErrMemory;
      }
    }
  } catch (const std::exception&) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Invalid cloud response");
    return kErrAnswer;
  }
  // A missing id and one that is not a string both end here, since neither was assigned. The test
  // reads the caller's string, so id must be empty on entry, as it is in submitFpFn.
  if (id.empty()) {
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Cloud request query error no id provided");
    return kErrAnswer;
  }
  return 0;
}

int32_t submitFpFn(BBInt* box, ICloudRequester& cloud, const ascommon::sstring& url, bool test) {
  const auto* given = static_cast<const SSubmitBuffer*>(box->Get(kBoxSubmitBuffer, BB_TYPE_OBJECT, 0, nullptr));
  char* fileBytes = nullptr;
  const char* data = nullptr;
  int32_t length = 0;
  // A buffer record in the box wins over the path even when its contents turn out unusable; there
  // is no fallback to the file. The record's data is not freed here, and fileBytes stays null.
  if (given) {
    data = given->data;
    length = given->length;
  } else {
    const char* message = nullptr;
    const char* path = static_cast<const char*>(box->Get(kBoxSubmitPath, BB_TYPE_TEXT, 0, nullptr));
    if (int32_t result = readSubmitFile(path, &fileBytes, &length, &message); result != 0)
      return AS_SET_ERR(result, "%s", message);
    data = fileBytes;
  }
  // A negative length is as unusable as none.
  if (!data || length <= 0) {
    ascommon::hostFree(fileBytes);
    AS_TRACE(AS_TRACE_ERROR, "[RTDA Submit FP_FN FilePath] Invalid input");
    return AS_SET_ERR(kErrInvalid, "Invalid input");
  }
  ascommon::sstring id;
  const int32_t result = submitToCloud(cloud, url, data, length, test, id);
  // data may point at fileBytes, so the release has to wait until the submission is done.
  ascommon::hostFree(fileBytes);
  if (result == 0) box->SetText(kBoxSubmitId, id.c_str());
  return result;
}

}  // namespace rtdacommands
