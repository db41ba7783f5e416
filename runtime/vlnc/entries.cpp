// The exported entries of libvlnc.so (interface: engines/rtda/vlnc_api.h).
// Everything else is hidden (the version script vlnc.map). The fake builds
// for the client's tests leave entries out through the VLNC_FAKE_*
// definitions.
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "engines/rtda/vlnc_api.h"
#include "vlnc_config.h"
#include "vlnc_transport.h"

#define VLNC_EXPORT extern "C" __attribute__((visibility("default")))

namespace vlnc {
namespace {

// validHandle compares this value with the one stored in a handle, so a pointer to some other
// object is turned away unless its first four bytes happen to match.
constexpr uint32_t kHandleMagic = 0x564C4E43u;  // "VLNC"

// A handle carries nothing but its mark. Settings and connections belong to the whole library, so
// an option set through one handle applies to the asks of every other.
struct SHandle {
  std::atomic<uint32_t> magic{kHandleMagic};
};

// Guards the four variables below. It is released before an ask goes to the network, so a slow
// server does not hold up other callers.
std::mutex g_configLock;
SConfig g_config;           // the settings file's values
SOverrides g_overrides;     // what the options set; wins over the file
bool g_configRead = false;  // a settings file was read (by option or beside the library)
uint64_t g_generation = 0;  // raised whenever the effective settings change

// The settings file beside the library, read once when no option named one.
void readDefaultFileLocked() {
  // The flag is set before the attempt, so a file that fails to read is not tried again by later
  // asks. VLCIRRANE_OPT_INI_PATH sets it too, which keeps this default from replacing the file the
  // caller named.
  if (g_configRead) return;
  g_configRead = true;
  Dl_info info{};
  // Looking up this function's own address gives the path of the library it was loaded from, not
  // that of the host program. "/opt/a/libvlnc.so" leads to "/opt/a/vlnc.ini"; a name without a
  // slash leads to "./vlnc.ini".
  if (!dladdr(reinterpret_cast<void*>(&readDefaultFileLocked), &info) || !info.dli_fname) return;
  std::string path(info.dli_fname);
  const size_t slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/vlnc.ini";
  SConfig config;
  std::string error;
  // Read into a local first: a file with a bad line leaves g_config at its previous values instead
  // of half filled. The error text is dropped here, as no caller waits for it.
  if (readConfigFile(path, config, error) == VLCIRRANE_OK) g_config = config;
}

// The settings an ask starts with, and their generation (taken together, so
// a connection is never made for the one and kept for the other).
SConfig effectiveConfig(uint64_t* generation = nullptr) {
  // The result is a copy, so the caller can work with it after the lock is gone while options
  // change.
  std::lock_guard<std::mutex> guard(g_configLock);
  readDefaultFileLocked();
  if (generation) *generation = g_generation;
  return applyOverrides(g_config, g_overrides);
}

bool validHandle(vlcirrane_handle handle) {
  return handle && static_cast<SHandle*>(handle)->magic.load(std::memory_order_acquire) == kHandleMagic;
}

std::string textArgument(const char* value) { return value ? std::string(value) : std::string(); }

// The common path of the push and of both blocking asks; json only selects the content type that
// post sends.
int ask(vlcirrane_handle handle, const vlcirrane_request* request, vlcirrane_response** response, bool json) {
  // Cleared before the checks, so the caller finds null after any failure.
  if (response) *response = nullptr;
  // A null body is accepted only with length 0, which posts an empty body.
  if (!validHandle(handle) || !request || !response || !request->service || (!request->body && request->body_length))
    return VLCIRRANE_ERR_ARGUMENT;
  uint64_t generation = 0;
  const SConfig config = effectiveConfig(&generation);
  std::string answer;
  const int code = post(config, generation, request->service, static_cast<const char*>(request->body),
                        request->body_length, request->timeout_ms, json, answer);
  // Codes from post go back unchanged, so vlcirrane_text can still tell a TLS failure from an HTTP
  // status.
  if (code != VLCIRRANE_OK) return code;
  auto* record = new (std::nothrow) vlcirrane_response{};
  char* bytes = new (std::nothrow) char[answer.size() + 1];
  // Either allocation may have succeeded alone; deleting the null one does nothing.
  if (!record || !bytes) {
    delete record;
    delete[] bytes;
    return VLCIRRANE_ERR_MEMORY;
  }
  std::memcpy(bytes, answer.data(), answer.size());
  // The terminator is not counted in length: an answer of 5 bytes takes 6, and length says 5.
  // Answers may hold zero bytes, so length is what counts.
  bytes[answer.size()] = '\0';
  record->status = VLCIRRANE_RESPONSE_PRESENT;
  record->data = bytes;
  record->length = static_cast<uint32_t>(answer.size());  // the answer cap keeps it far below 4 GiB
  *response = record;
  return VLCIRRANE_OK;
}

}  // namespace
}  // namespace vlnc

VLNC_EXPORT int vlcirrane_init(vlcirrane_handle* handle) {
  if (!handle) return VLCIRRANE_ERR_ARGUMENT;
  *handle = nullptr;
  if (!vlnc::transportReady()) return VLCIRRANE_ERR_TRANSPORT + 2;  // libcurl's "failed init"
  auto* made = new (std::nothrow) vlnc::SHandle();
  if (!made) return VLCIRRANE_ERR_MEMORY;
  *handle = made;
  return VLCIRRANE_OK;
}

VLNC_EXPORT int vlcirrane_uninit(vlcirrane_handle handle) {
  if (!vlnc::validHandle(handle)) return VLCIRRANE_ERR_ARGUMENT;
  auto* record = static_cast<vlnc::SHandle*>(handle);
  record->magic.store(0, std::memory_order_release);
  delete record;
  return VLCIRRANE_OK;
}

// Information pushes are one-way: the body is posted, the answer dropped.
VLNC_EXPORT int vlcirrane_push_info(vlcirrane_handle handle, const vlcirrane_request* request) {
  // ask refuses a null response pointer, so the push needs a place for the answer even though it
  // drops it. Failures, an HTTP status other than 200 included, still reach the caller.
  vlcirrane_response* response = nullptr;
  const int code = vlnc::ask(handle, request, &response, false);
  if (response) {
    delete[] response->data;
    delete response;
  }
  return code;
}

VLNC_EXPORT int vlcirrane_ask(vlcirrane_handle handle, const vlcirrane_request* request,
                              vlcirrane_response** response) {
  return vlnc::ask(handle, request, response, false);
}

// Refused at once: the callback is not called, so the caller must not wait for it.
VLNC_EXPORT int vlcirrane_ask_async(vlcirrane_handle, const vlcirrane_request*,
                                    void (*)(void*, int, vlcirrane_response*), void*) {
  return VLCIRRANE_ERR_NOT_SUPPORTED;
}

#if !defined(VLNC_FAKE_NO_ASK_JSON)
VLNC_EXPORT int vlcirrane_ask_json(vlcirrane_handle handle, const vlcirrane_request* request,
                                   vlcirrane_response** response) {
  return vlnc::ask(handle, request, response, true);
}

VLNC_EXPORT int vlcirrane_ask_json_async(vlcirrane_handle, const vlcirrane_request*,
                                         void (*)(void*, int, vlcirrane_response*), void*) {
  return VLCIRRANE_ERR_NOT_SUPPORTED;
}
#endif

// Answers must come back here rather than go to the host's free(), because ask makes the record
// with new and its bytes with new[].
VLNC_EXPORT void vlcirrane_free_response(vlcirrane_response* response) {
  if (!response) return;
  delete[] response->data;
  delete response;
}

#if !defined(VLNC_FAKE_NO_TEXT)
// The text is a literal of the library: the caller must not free it, nor use it after the library
// is unloaded.
VLNC_EXPORT const char* vlcirrane_text(int code) { return vlnc::codeText(code); }
#endif

// The handle is not looked at. The option decides which arguments are read, and they must have
// exactly those types: an int for USE_SSL, three texts for PROXY (address, user, password), one
// text for the others.
VLNC_EXPORT int vlcirrane_set_option(vlcirrane_handle, int option, ...) {
  va_list args;
  va_start(args, option);
  int result = VLCIRRANE_OK;
  std::lock_guard<std::mutex> guard(vlnc::g_configLock);
  // Another server, CA, proxy or client id: the kept connections go.
  const vlnc::SConfig before = vlnc::applyOverrides(vlnc::g_config, vlnc::g_overrides);
  vlnc::SOverrides& o = vlnc::g_overrides;
  switch (static_cast<uint32_t>(option)) {
    case VLCIRRANE_OPT_USE_SSL: {
      const int value = va_arg(args, int);
      if (value != 0 && value != 1) {
        result = VLCIRRANE_ERR_ARGUMENT;
        break;
      }
      // Zero is an override too and beats use_ssl = 1 in the file; only the initial -1 leaves the
      // file's value.
      o.useSsl = value;
      break;
    }
    case VLCIRRANE_OPT_INI_PATH: {
      const std::string path = vlnc::textArgument(va_arg(args, const char*));
      vlnc::SConfig config;
      std::string error;
      result = path.empty() ? VLCIRRANE_ERR_ARGUMENT : vlnc::readConfigFile(path, config, error);
      // A failed read keeps the former settings. A path with no file counts as success and puts
      // the defaults in their place, with no server.
      if (result == VLCIRRANE_OK) {
        vlnc::g_config = config;
        vlnc::g_configRead = true;
      }
      break;
    }
    case VLCIRRANE_OPT_PROXY:
      // Null and empty texts both remove the override, so the file's value applies again.
      o.proxy = vlnc::textArgument(va_arg(args, const char*));
      o.proxyUser = vlnc::textArgument(va_arg(args, const char*));
      o.proxyPassword = vlnc::textArgument(va_arg(args, const char*));
      break;
    case VLCIRRANE_OPT_CLIENT_ID: o.clientId = vlnc::textArgument(va_arg(args, const char*)); break;
    case VLCIRRANE_OPT_SSL_CAFILE: o.caFile = vlnc::textArgument(va_arg(args, const char*)); break;
    case VLCIRRANE_OPT_SSL_CADIR: o.caDir = vlnc::textArgument(va_arg(args, const char*)); break;
    default: result = VLCIRRANE_ERR_OPTION; break;
  }
  va_end(args);
  // Compares the effective settings, so setting a value again, or reading a file whose changes are
  // hidden by overrides, keeps the connections. The lock is still held here, so two callers cannot
  // hand their generations to the pool in the wrong order.
  if (!(vlnc::applyOverrides(vlnc::g_config, vlnc::g_overrides) == before))
    vlnc::closeConnections(++vlnc::g_generation);
  return result;
}

VLNC_EXPORT int vlcirrane_get_option(vlcirrane_handle, int option, void* value) {
  if (!value) return VLCIRRANE_ERR_ARGUMENT;
  switch (static_cast<uint32_t>(option)) {
    case VLCIRRANE_OPT_VERSION: *static_cast<const char**>(value) = vlnc::kVersionText; return VLCIRRANE_OK;
    case VLCIRRANE_OPT_USE_SSL: {
      const vlnc::SConfig config = vlnc::effectiveConfig();
      *static_cast<int*>(value) = config.server.rfind("https://", 0) == 0 ? 1 : 0;
      return VLCIRRANE_OK;
    }
    default: return VLCIRRANE_ERR_OPTION;
  }
}

// Callers fill this struct themselves, so a change of its size would break programs already built.
static_assert(sizeof(vlcirrane_request) == 32);
// Clients call the entries through these pointer types, so a signature that drifts from the header
// must fail the build.
static_assert(std::is_same_v<decltype(&vlcirrane_init), vlcirrane_init_fn>);
static_assert(std::is_same_v<decltype(&vlcirrane_ask), vlcirrane_ask_fn>);
static_assert(std::is_same_v<decltype(&vlcirrane_free_response), vlcirrane_free_response_fn>);
static_assert(std::is_same_v<decltype(&vlcirrane_get_option), vlcirrane_get_option_fn>);

