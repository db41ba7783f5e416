#include "vlnc_transport.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "engines/rtda/vlnc_api.h"

namespace vlnc {
namespace {

// Idle connections beyond this many are closed when their ask ends: more
// asks at once than this pay a new connection each.
constexpr size_t kMaxIdleConnections = 256;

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

// Connection sockets are made close-on-exec, at once (no other thread's
// fork can come between): a kept connection must not live on in a program
// the host starts.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool appendHeader(curl_slist*& list, const char* text) {
  curl_slist* grown = curl_slist_append(list, text);
  if (!grown) return false;
  list = grown;
  return true;
}

// One easy handle and the connection libcurl keeps open in it after an ask,
// set up for one generation of the settings. One ask at a time holds it.
struct SConnection {
  CURL* curl = nullptr;
  uint64_t generation = 0;
  SConfig settings;  // those it was made for
  curl_slist* jsonHeaders = nullptr;
  curl_slist* binaryHeaders = nullptr;
  std::string base;  // the server's URL ending in one "/"

  SConnection() = default;
  SConnection(const SConnection&) = delete;
  SConnection& operator=(const SConnection&) = delete;
  ~SConnection() {
    if (curl) curl_easy_cleanup(curl);  // closes the kept connection
    curl_slist_free_all(jsonHeaders);
    curl_slist_free_all(binaryHeaders);
  }

  // The options of the settings, with nothing left of the last ask:
  // libcurl's reset keeps the open connection, the TLS session and the
  // share, and starts its count of resent requests afresh (kept, that count
  // would let a handle resend only a few times in its whole life).
  void prepare() {
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kVersionText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    if (!settings.caDir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, settings.caDir.c_str());
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy.c_str());
    if (!settings.proxyUser.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, settings.proxyUser.c_str());
    if (!settings.proxyPassword.empty())
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, settings.proxyPassword.c_str());
  }
};

using ConnectionPtr = std::unique_ptr<SConnection>;

// The kept connections, each idle one ready for the next ask of any thread
// (the last one given back first, so one thread's asks keep one connection).
// A handle keeps its TLS session, so a connection it opens in place of one
// the server closed resumes it. Resolved names are shared between the handles
// through one share object; TLS sessions are not (a session object of the
// TLS library would then pass between threads outside any lock of ours).
// The library's unload ends the pool and with it every kept connection.
class CConnectionPool {
 public:
  CConnectionPool() {
    share_ = curl_share_init();
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~CConnectionPool() {
    idle_.clear();
    // CURLSHE_IN_USE while an ask still runs: the share is left then.
    if (share_) curl_share_cleanup(share_);
  }
  CConnectionPool(const CConnectionPool&) = delete;
  CConnectionPool& operator=(const CConnectionPool&) = delete;

  // A connection for an ask under settings of the given generation: a kept
  // one when there is one of that generation, else a new one (null: no
  // memory or no libcurl handle).
  ConnectionPtr take(const SConfig& config, uint64_t generation) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (generation == generation_ && !idle_.empty()) {
        ConnectionPtr kept = std::move(idle_.back());
        idle_.pop_back();
        return kept;
      }
    }
    return open(config, generation);
  }

  // Back after its ask: kept when the ask went well and the settings are
  // still the ones it was made for; closed otherwise (outside the lock).
  void give(ConnectionPtr connection, bool healthy) {
    if (!healthy) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (connection->generation == generation_ && idle_.size() < kMaxIdleConnections)
      idle_.push_back(std::move(connection));
    // else it closes as the function ends, after the lock is given back
  }

  // The settings changed to the given generation: every idle connection is
  // closed, and those of running asks when their ask ends.
  void closeAll(uint64_t generation) {
    std::vector<ConnectionPtr> gone;
    {
      std::lock_guard<std::mutex> guard(lock_);
      generation_ = generation;
      gone.swap(idle_);
    }
  }

 private:
  ConnectionPtr open(const SConfig& config, uint64_t generation) {
    ConnectionPtr c(new (std::nothrow) SConnection());
    if (!c) return nullptr;
    c->curl = curl_easy_init();
    if (!c->curl) return nullptr;
    c->generation = generation;
    c->base = config.server;
    while (!c->base.empty() && c->base.back() == '/') c->base.pop_back();
    c->base += "/";
    std::string clientHeader;
    if (!config.clientId.empty() && config.clientId.find_first_of("\r\n") == std::string::npos)
      clientHeader = "X-Client-Id: " + config.clientId;
    for (auto [list, type] : {std::pair{&c->jsonHeaders, "Content-Type: application/json"},
                              std::pair{&c->binaryHeaders, "Content-Type: application/octet-stream"}}) {
      if (!appendHeader(*list, type) || !appendHeader(*list, "Expect:") ||
          (!clientHeader.empty() && !appendHeader(*list, clientHeader.c_str())))
        return nullptr;
    }
    c->settings = config;
    if (share_) curl_easy_setopt(c->curl, CURLOPT_SHARE, share_);
    return c;
  }

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
    static_cast<CConnectionPool*>(pool)->shareLock(data).lock();
  }
  static void unlockShare(CURL*, curl_lock_data data, void* pool) {
    static_cast<CConnectionPool*>(pool)->shareLock(data).unlock();
  }
  std::mutex& shareLock(curl_lock_data data) {
    const size_t index = static_cast<size_t>(data);
    return shareLocks_[index < kShareLocks ? index : 0];
  }

  static constexpr size_t kShareLocks = CURL_LOCK_DATA_LAST;
  std::mutex lock_;
  std::vector<ConnectionPtr> idle_;
  uint64_t generation_ = 0;  // the settings' latest generation
  CURLSH* share_ = nullptr;
  std::mutex shareLocks_[kShareLocks];
};

// Made on first use, after libcurl's global state: so it ends before the
// TLS library's own clean-up at exit, and with the library when unloaded.
CConnectionPool& pool() {
  static CConnectionPool connections;
  return connections;
}

}  // namespace

bool transportReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

void closeConnections(uint64_t generation) {
  if (transportReady()) pool().closeAll(generation);
}

int post(const SConfig& config, uint64_t generation, const char* service, const char* body, uint64_t length,
         uint32_t timeoutMs, bool json, std::string& answer) {
  answer.clear();
  if (!validService(service)) return VLCIRRANE_ERR_SERVICE;
  if (config.server.empty()) return VLCIRRANE_ERR_NO_SERVER;
  const bool secure = config.server.rfind("https://", 0) == 0;
  if (config.useSsl == 1 && !secure) return VLCIRRANE_ERR_PLAIN_REFUSED;
  if (!transportReady()) return VLCIRRANE_ERR_TRANSPORT + CURLE_FAILED_INIT;

  ConnectionPtr connection = pool().take(config, generation);
  if (!connection) return VLCIRRANE_ERR_TRANSPORT + CURLE_FAILED_INIT;
  connection->prepare();
  CURL* curl = connection->curl;
  const std::string url = connection->base + service;
  SAnswer sink{&answer, config.maxAnswerBytes};
  const long timeout = static_cast<long>(timeoutMs ? timeoutMs : config.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : "");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, json ? connection->jsonHeaders : connection->binaryHeaders);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  // libcurl itself sends the request again, once, on a new connection when
  // a kept one turns out closed before any of the answer was read.
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A time-out, a transport or TLS failure or a refused answer ends the
  // connection; an answer of any status keeps it.
  pool().give(std::move(connection), code == CURLE_OK && !sink.tooLarge);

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
