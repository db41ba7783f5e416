/*
 * Binds a cloud library at run time, passes it the stored settings and sends requests through the
 * bound entries. Load comes first; the first Ask or PushInfo then makes the handle in
 * ensureHandle, and later calls share it until Unload gives it back. The proxy, SSL and CA setters
 * only store their values, which reach the library when Load runs sendOptions. A failed Load
 * leaves the library loaded before, its folder and its handle in use.
 */
#include "engines/rtda/cirrane_client.h"

#include <cstdlib>
#include <cstring>

#include "common/as_services.h"
#include "common/platform.h"

namespace {

constexpr const char kLibraryFile[] = "libvlnc.so";
constexpr const char kIniFile[] = "vlnc.ini";

// An unset proxy value reaches the library as null, not as an empty text.
const char* textOrNull(const ascommon::sstring& text) { return text.empty() ? nullptr : text.c_str(); }
// Keeps a null pointer away from the %s of a trace.
const char* textOf(const ascommon::sstring& text) { return text.c_str() ? text.c_str() : ""; }

ascommon::sstring joined(const ascommon::sstring& folder, const char* name) {
  ascommon::sstring path(folder);
  // Adds a slash only where none ends the folder: "/a" and "/a/" both give "/a/vlnc.ini". The
  // empty test comes first so that length() - 1 cannot wrap.
  if (path.empty() || path.c_str()[path.length() - 1] != '/') path.append("/", 1);
  path.append(name, std::strlen(name));
  return path;
}

void copyError(char* error, size_t size, const char* text) {
  // A caller that wants no reason may pass null or size 0. Longer texts are cut to size - 1
  // characters and still terminated.
  if (!error || size == 0) return;
  std::snprintf(error, size, "%s", text ? text : "unknown error");
}

}  // namespace

SCirraneLibrary* loadCirraneLibrary(const char* path, char* error, size_t errorSize) {
  // After a success the caller finds an empty text here, not leftovers.
  copyError(error, errorSize, "");
  // Comes from calloc, so it must go back through std::free, as freeCirraneLibrary does.
  auto* library = static_cast<SCirraneLibrary*>(std::calloc(1, sizeof(SCirraneLibrary)));
  if (!library) {
    copyError(error, errorSize, "Malloc error");
    return nullptr;
  }
  library->module = ascommon::platform::loadLibrary(path ? path : kLibraryFile);
  if (!library->module) {
    copyError(error, errorSize, ascommon::platform::libraryErrorText());
    std::free(library);
    return nullptr;
  }
  // A missing symbol gives a null entry, which is not an error yet; the required ones are tested
  // together below.
  auto bind = [&](const char* name) { return ascommon::platform::librarySymbol(library->module, name); };
  library->init = reinterpret_cast<vlcirrane_init_fn>(bind("vlcirrane_init"));
  library->uninit = reinterpret_cast<vlcirrane_uninit_fn>(bind("vlcirrane_uninit"));
  library->push_info = reinterpret_cast<vlcirrane_push_info_fn>(bind("vlcirrane_push_info"));
  library->ask = reinterpret_cast<vlcirrane_ask_fn>(bind("vlcirrane_ask"));
  library->ask_json = reinterpret_cast<vlcirrane_ask_fn>(bind("vlcirrane_ask_json"));
  library->ask_async = reinterpret_cast<vlcirrane_ask_async_fn>(bind("vlcirrane_ask_async"));
  library->ask_json_async = reinterpret_cast<vlcirrane_ask_async_fn>(bind("vlcirrane_ask_json_async"));
  library->free_response = reinterpret_cast<vlcirrane_free_response_fn>(bind("vlcirrane_free_response"));
  library->text = reinterpret_cast<vlcirrane_text_fn>(bind("vlcirrane_text"));
  library->set_option = reinterpret_cast<vlcirrane_set_option_fn>(bind("vlcirrane_set_option"));
  library->get_option = reinterpret_cast<vlcirrane_get_option_fn>(bind("vlcirrane_get_option"));
  // The JSON asks are optional: without both, they are the plain ones.
  if (!library->ask_json || !library->ask_json_async) {
    // Both are replaced even when just one is missing, so the direct and the async call never
    // differ in mode. If the plain ask is missing too, the copy is null and the test of ask below
    // refuses the library.
    library->ask_json = library->ask;
    library->ask_json_async = library->ask_async;
  }
  // Only the first missing entry is named. The JSON pair is not tested, since it may hold the
  // plain entries by now.
  const char* missing = nullptr;
  if (!library->init) missing = "vlcirrane_init";
  else if (!library->uninit) missing = "vlcirrane_uninit";
  else if (!library->push_info) missing = "vlcirrane_push_info";
  else if (!library->ask) missing = "vlcirrane_ask";
  else if (!library->ask_async) missing = "vlcirrane_ask_async";
  else if (!library->free_response) missing = "vlcirrane_free_response";
  else if (!library->text) missing = "vlcirrane_text";
  else if (!library->set_option) missing = "vlcirrane_set_option";
  else if (!library->get_option) missing = "vlcirrane_get_option";
  if (missing) {
    char text[256];
    std::snprintf(text, sizeof text, "%s: undefined symbol: %s", path ? path : kLibraryFile, missing);
    copyError(error, errorSize, text);
    ascommon::platform::freeLibrary(library->module);
    std::free(library);
    return nullptr;
  }
  return library;
}

// Every entry points into the module, so none may be called after this. A live handle has to be
// given back first, because uninit is one of those entries.
void freeCirraneLibrary(SCirraneLibrary* library) {
  if (!library) return;
  if (library->module) ascommon::platform::freeLibrary(library->module);
  std::free(library);
}

CCirraneClient::CCirraneClient() = default;

CCirraneClient::~CCirraneClient() {
  Unload();
  ClearProxy();
}

int32_t CCirraneClient::Unload() {
  // The exchange takes the handle out in one step, so uninit gets it once and the next request
  // makes a new one. This must precede freeing the library, which holds the code of uninit.
  if (void* handle = m_handle.exchange(nullptr)) {
    if (m_library) m_library->uninit(handle);
  }
  // A second call finds nothing to do. The stored proxy, SSL and CA values survive and can be sent
  // to the next library.
  if (m_library) {
    freeCirraneLibrary(m_library);
    m_library = nullptr;
    m_folder.clear();
  }
  return 0;
}

int32_t CCirraneClient::Load(const ascommon::sstring& folder, const ascommon::sstring& clientId, uint8_t setOptions,
                             bool sendSecurity) {
  if (folder.empty()) return -801;
  const ascommon::sstring libraryPath = joined(folder, kLibraryFile);
  const ascommon::sstring iniPath = joined(folder, kIniFile);
  int32_t result = 0;
  // The same folder with its library still loaded skips the loading and goes straight to the
  // options.
  if (!(folder == m_folder) || !m_library) {
    char error[256];
    SCirraneLibrary* loaded = loadCirraneLibrary(libraryPath.c_str(), error, sizeof error);
    if (!loaded) {
      AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] Load error %s\n", error);
      result = -1;
    } else {
      // The old library goes only now that the new one is complete. Unload also clears m_library
      // and m_folder, so both are set after it.
      Unload();
      m_library = loaded;
      m_folder = folder;
    }
  }
  // Only the value 1 counts as setOptions; 2, for example, sends nothing unless sendSecurity is
  // true.
  if (m_library && (setOptions == 1 || sendSecurity)) {
    const int32_t optionsResult = sendOptions(clientId, setOptions == 1, iniPath);
    // With setOptions 1 the options' code becomes the result, 0 included. With sendSecurity alone
    // only a failure does, so a -1 from the loading stays when the options go through.
    if (setOptions == 1 || optionsResult != 0) result = optionsResult;
  }
  return result;
}

// Sends the options in a fixed order and stops at the first failure: those already sent stay set,
// those after it are not sent. Each goes with a null handle, as the real one may not have been
// made yet.
int32_t CCirraneClient::sendOptions(const ascommon::sstring& clientId, bool all, const ascommon::sstring& iniPath) {
// The trace of a failed option names it; the option's code is the result.
#define ORVEL_OPTION_FAILED(format) \
  do {                              \
    AS_TRACE(AS_TRACE_ERROR, format, code); \
    return code;                    \
  } while (0)
  int code = 0;
  if (all) {
    // Sent even when no proxy is stored, then as three nulls, so that a cleared proxy is passed on
    // too.
    code = m_library->set_option(nullptr, VLCIRRANE_OPT_PROXY, textOrNull(m_proxyName), textOrNull(m_proxyUser),
                                 textOrNull(m_proxyPassword));
    if (code) ORVEL_OPTION_FAILED("[CirraneClient] set_option VLCIRRANE_OPT_PROXY  failed with code %d\n");
    // An empty id is not sent, and the library keeps the one it has.
    if (!clientId.empty()) {
      code = m_library->set_option(nullptr, VLCIRRANE_OPT_CLIENT_ID, clientId.c_str());
      if (code) ORVEL_OPTION_FAILED("[CirraneClient] set_option VLCIRRANE_OPT_CLIENT_ID  failed with code %d\n");
    }
  }
  // -1 means that SetUseSSL has not accepted a value yet; the library's own setting is then left
  // alone.
  if (m_useSSL != -1) {
    AS_TRACE(AS_TRACE_ERROR, "[CirraneClient] useSSL value %d\n", m_useSSL);
    // set_option takes a variable argument list, so the compiler does not check the type. The
    // value goes as int, the type IsSSLUsed reads back.
    code = m_library->set_option(nullptr, VLCIRRANE_OPT_USE_SSL, static_cast<int>(m_useSSL));
    if (code) ORVEL_OPTION_FAILED("[CirraneClient] set_option VLCIRRANE_OPT_USE_SSL  failed with code %d\n");
  }
  if (!m_caDir.empty()) {
    AS_TRACE(AS_TRACE_ERROR, "[CirraneClient] CA_DIR value %s\n", m_caDir.c_str());
    code = m_library->set_option(nullptr, VLCIRRANE_OPT_SSL_CADIR, m_caDir.c_str());
    if (code) ORVEL_OPTION_FAILED("[CirraneClient] set_option VLCIRRANE_OPT_SSL_CADIR  failed with code %d\n");
  }
  if (!m_caFile.empty()) {
    AS_TRACE(AS_TRACE_ERROR, "[CirraneClient] CA_File value %s\n", m_caFile.c_str());
    code = m_library->set_option(nullptr, VLCIRRANE_OPT_SSL_CAFILE, m_caFile.c_str());
    if (code) ORVEL_OPTION_FAILED("[CirraneClient] set_option VLCIRRANE_OPT_SSL_CAFILE failed with code %d\n");
  }
  if (all) {
    code = m_library->set_option(nullptr, VLCIRRANE_OPT_INI_PATH, iniPath.c_str());
    if (code) ORVEL_OPTION_FAILED("[CirraneClient] set_option VLCIRRANE_OPT_INI_PATH  failed with code %d\n");
  }
#undef ORVEL_OPTION_FAILED
  return 0;
}

int32_t CCirraneClient::getServiceName(const ascommon::sstring& url, ascommon::sstring& service) {
  size_t slash = 0;
  // "host/abc/def" gives "abc/def". "host/" gives an empty name with result 0, which Ask then
  // answers with -801.
  if (url.empty() || !url.find_char('/', slash)) return -801;
  service.assign(url.c_str() + slash + 1, url.length() - slash - 1);
  return 0;
}

int32_t CCirraneClient::Request(const ascommon::sstring& url, const ascommon::sstring& body,
                                ascommon::sstring& response, uint32_t timeoutMs, int32_t jsonMode) {
  ascommon::sstring service("");
  if (getServiceName(url, service) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] error: failed to get service name of url[%s]\n", textOf(url));
    // Returns before Ask has cleared the response, so the caller's text is left as it was.
    return -801;
  }
  return Ask(service, body, response, timeoutMs, jsonMode);
}

bool CCirraneClient::ensureHandle(int* initResult) {
  // The usual path, without the lock. The acquire pairs with the release store below: a thread
  // that sees the handle also sees what init wrote.
  if (m_handle.load(std::memory_order_acquire)) return true;
  ascommon::auto_locker guard(&m_initLock, ascommon::auto_locker::kExclusive);
  // Another thread may have made the handle while this one waited for the lock; without this
  // second look init would run twice and the first handle would be lost.
  if (m_handle.load(std::memory_order_acquire)) return true;
  void* handle = nullptr;
  *initResult = m_library->init(&handle);
  // After a failed init this stores null again, so the next call retries. The handle alone decides
  // success, not the code from init.
  m_handle.store(handle, std::memory_order_release);
  return handle != nullptr;
}

int32_t CCirraneClient::Ask(const ascommon::sstring& service, const ascommon::sstring& body,
                            ascommon::sstring& response, uint32_t timeoutMs, int32_t jsonMode) {
  // Cleared first, so that each failure below leaves an empty response.
  response = "";
  int32_t result = 0;
  int initResult = 0;
  // The service name is tested last, so an empty one still makes the handle. All four branches
  // meet at the trace below.
  if (!m_library) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] Cirrane library not loaded\n");
    result = -551;
  } else if (!ensureHandle(&initResult)) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] Cirrane client init failed with error code [%d]\n", initResult);
    result = -1;
  } else if (service.empty()) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] error: service name invalid\n");
    result = -801;
  } else {
    // The request only points into service and body, so both must live until the call returns.
    vlcirrane_request request{service.c_str(), timeoutMs, 1, body.c_str() ? body.c_str() : "",
                              static_cast<uint64_t>(static_cast<uint32_t>(body.length()))};
    vlcirrane_response* answer = nullptr;
    void* handle = m_handle.load(std::memory_order_acquire);
    // Only jsonMode 1 picks the JSON entry, which may itself be the plain one if the library has
    // no JSON pair.
    result = (jsonMode == 1 ? m_library->ask_json : m_library->ask)(handle, &request, &answer);
    // A present record with length 0 gives 501. A record with another status keeps result 0 and
    // leaves the response empty.
    if (result == 0 && answer && answer->status == VLCIRRANE_RESPONSE_PRESENT) {
      if (answer->data && answer->length)
        response.assign(answer->data, answer->length);
      else
        result = 501;
    }
    // A success without a record is taken as an empty answer.
    if (result == 0 && !answer) result = 501;
    // Also frees a record that came with an error code. This has to follow the assign, which reads
    // the record's data.
    if (answer) m_library->free_response(answer);
  }
  AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] Service %s response %d\n", textOf(service), result);
  return result;
}

int32_t CCirraneClient::SetProxy(const ascommon::sstring& name, const ascommon::sstring& user,
                                 const ascommon::sstring& password) {
  // An empty argument keeps the stored value: after the user "u", a call with only a name still
  // has "u". Removing values takes ClearProxy.
  if (!name.empty()) m_proxyName = name;
  if (!user.empty()) m_proxyUser = user;
  if (!password.empty()) m_proxyPassword = password;
  return 0;
}

// Empties only the stored texts; a loaded library hears of it at the next Load with setOptions 1.
void CCirraneClient::ClearProxy() {
  m_proxyName = "";
  m_proxyUser = "";
  m_proxyPassword = "";
}

const char* CCirraneClient::GetVersion() {
  if (!m_library) return nullptr;
  // Stays null if the library writes nothing. The pointer is returned without copying the text, so
  // it should not be kept past Unload.
  const char* version = nullptr;
  m_library->get_option(nullptr, static_cast<int>(VLCIRRANE_OPT_VERSION), &version);
  return version;
}

void CCirraneClient::SetUseSSL(uint32_t value) {
  // Any other value is refused and the earlier one stays. As the argument is unsigned, -1 is
  // refused too, so the unset state cannot be restored.
  if (value <= 1)
    m_useSSL = static_cast<int32_t>(value);
  else
    AS_TRACE(AS_TRACE_ERROR, "[CirraneClient] useSSL invalid value %d\n", static_cast<int>(value));
}

bool CCirraneClient::IsSSLUsed() {
  if (!m_library) return false;
  // Asks the library instead of m_useSSL, so a value stored but not yet sent does not show here.
  int value = 0;
  m_library->get_option(nullptr, VLCIRRANE_OPT_USE_SSL, &value);
  return value != 0;
}

int32_t CCirraneClient::PushInfo(const ascommon::sstring& url, const ascommon::sstring& data, uint32_t timeoutMs,
                                 int32_t jsonFlag) {
  int initResult = 0;
  // The library and the handle are tested before the arguments, so a JSON push with no library
  // gives -3, not -500.
  if (!m_library) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] Cirrane library not loaded\n");
    return -3;
  }
  if (!ensureHandle(&initResult)) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] Cirrane client init failed with error code [%d]\n", initResult);
    return -3;
  }
  if (jsonFlag != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] This client accepts only binary requests\n");
    return -500;
  }
  if (url.empty()) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] error: url invalid\n");
    return -801;
  }
  ascommon::sstring service("");
  if (getServiceName(url, service) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[Cirrane Client] error: failed to get service name of url[%s]\n", textOf(url));
    return -801;
  }
  vlcirrane_request request{service.c_str(), timeoutMs, 1, data.c_str() ? data.c_str() : "",
                            static_cast<uint64_t>(static_cast<uint32_t>(data.length()))};
  // The 0 below says only that the call was made, not that the data arrived.
  m_library->push_info(m_handle.load(std::memory_order_acquire), &request);
  return 0;
}
