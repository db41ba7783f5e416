#include "vlnc_transport.h"

#include <curl/curl.h>

#include <mutex>

#include "engines/rtda/vlnc_api.h"

namespace vlnc {
namespace {

struct SAnswer {
  std::string* text;
  uint64_t cap;
  bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* context) {
  auto* answer = static_cast<SAnswer*>(context);
  const size_t bytes = size * count;
  if (answer->text->size() + bytes > answer->cap) {
    answer->tooLarge = true;
    return 0;  // libcurl stops the transfer
  }
  answer->text->append(data, bytes);
  return bytes;
}

// A service name goes into the URL path as it is: only unreserved
// characters and '/' between non-empty segments that are not "." or "..".
bool validService(const char* service) {
  std::string segment;
  const std::string text(service);
  if (text.empty()) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    segment = text.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (char c : segment) {
      const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.' || c == '_' || c == '~';
      if (!unreserved) return false;
    }
    start = end + 1;
  }
  return true;
}

bool isSslCode(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return true;
    default: return false;
  }
}

}  // namespace

bool transportReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

int post(const SConfig& config, const char* service, const char* body, uint64_t length, uint32_t timeoutMs,
         bool json, std::string& answer) {
  answer.clear();
  if (!validService(service)) return VLCIRRANE_ERR_SERVICE;
  if (config.server.empty()) return VLCIRRANE_ERR_NO_SERVER;
  const bool secure = config.server.rfind("https://", 0) == 0;
  if (config.useSsl == 1 && !secure) return VLCIRRANE_ERR_PLAIN_REFUSED;
  if (!transportReady()) return VLCIRRANE_ERR_TRANSPORT + CURLE_FAILED_INIT;

  std::string url = config.server;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/";
  url += service;

  CURL* curl = curl_easy_init();
  if (!curl) return VLCIRRANE_ERR_TRANSPORT + CURLE_FAILED_INIT;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, json ? "Content-Type: application/json" : "Content-Type: application/octet-stream");
  headers = curl_slist_append(headers, "Expect:");
  std::string clientHeader;
  if (!config.clientId.empty() && config.clientId.find_first_of("\r\n") == std::string::npos) {
    clientHeader = "X-Client-Id: " + config.clientId;
    headers = curl_slist_append(headers, clientHeader.c_str());
  }
  SAnswer sink{&answer, config.maxAnswerBytes};
  const long timeout = static_cast<long>(timeoutMs ? timeoutMs : config.timeoutMs);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : "");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kVersionText);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, config.caFile.c_str());
  if (!config.caDir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, config.caDir.c_str());
  // An empty proxy also keeps libcurl from taking one from the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, config.proxy.c_str());
  if (!config.proxyUser.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, config.proxyUser.c_str());
  if (!config.proxyPassword.empty()) curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, config.proxyPassword.c_str());

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  int result = VLCIRRANE_OK;
  if (sink.tooLarge) result = VLCIRRANE_ERR_TOO_LARGE;
  else if (code != CURLE_OK) result = (isSslCode(code) ? VLCIRRANE_ERR_SSL : VLCIRRANE_ERR_TRANSPORT) + code;
  else if (status != 200) result = VLCIRRANE_ERR_HTTP + static_cast<int>(status > 0 && status < 1000 ? status : 999);
  if (result != VLCIRRANE_OK) answer.clear();
  return result;
}

const char* codeText(int code) {
  if (code == VLCIRRANE_OK) return "success";
  if (code == VLCIRRANE_ERR_ARGUMENT) return "invalid argument";
  if (code == VLCIRRANE_ERR_OPTION) return "unknown option";
  if (code == VLCIRRANE_ERR_NOT_SUPPORTED) return "not supported";
  if (code == VLCIRRANE_ERR_MEMORY) return "out of memory";
  if (code == VLCIRRANE_ERR_INI) return "settings file unreadable or invalid";
  if (code == VLCIRRANE_ERR_NO_SERVER) return "no server configured";
  if (code == VLCIRRANE_ERR_TOO_LARGE) return "answer too large";
  if (code == VLCIRRANE_ERR_SERVICE) return "invalid service name";
  if (code == VLCIRRANE_ERR_PLAIN_REFUSED) return "plain HTTP refused";
  if (code > VLCIRRANE_ERR_SSL && code < VLCIRRANE_ERR_SSL + 10000) return "TLS failure";
  if (code > VLCIRRANE_ERR_HTTP && code < VLCIRRANE_ERR_HTTP + 10000) return "HTTP status other than 200";
  if (code == VLCIRRANE_ERR_TRANSPORT + CURLE_OPERATION_TIMEDOUT) return "timed out";
  if (code > VLCIRRANE_ERR_TRANSPORT && code < VLCIRRANE_ERR_TRANSPORT + 10000) return "transport failure";
  return "unknown code";
}

}  // namespace vlnc
