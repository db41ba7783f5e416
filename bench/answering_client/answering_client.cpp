// A cloud client library for benchmarks only: the entries of libvlnc.so
// (engines/rtda/vlnc_api.h) answering every ask at once with one fixed clean
// answer, so that a benchmark of the whole analysis measures the request
// being built and the answer read, and no socket. Built as libvlnc.so in a
// folder of its own; the benchmark names that folder in
// "/eml/cloud/vlnc/path". orvel_bench_asks() counts the asks answered, so
// the benchmark can check that every message reached the cloud step.
// With ORVEL_BENCH_REQUEST_LOG naming a file, each request body is appended
// to it, one per line: the request check (scripts/check-requests) compares
// those bytes before and after a change.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engines/rtda/vlnc_api.h"

#define ANSWERING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kAnswer[] = R"({"hit":0,"score":0,"header":"bench"})";
constexpr char kVersion[] = "answering client 1";

std::atomic<uint64_t> g_asks{0};
int g_handle = 0;  // the one handle's address

std::mutex g_logLock;
std::atomic<std::FILE*> g_log{nullptr};  // opened by the first init when asked for

void logRequest(const vlcirrane_request* request) {
  std::FILE* log = g_log.load(std::memory_order_acquire);
  if (!log) return;
  std::lock_guard<std::mutex> lock(g_logLock);
  if (request->body && request->body_length) std::fwrite(request->body, 1, request->body_length, log);
  std::fputc('\n', log);
  std::fflush(log);
}

int answer(vlcirrane_handle handle, const vlcirrane_request* request, vlcirrane_response** response) {
  if (response) *response = nullptr;
  if (handle != &g_handle || !request || !response || !request->service) return VLCIRRANE_ERR_ARGUMENT;
  auto* record = new (std::nothrow) vlcirrane_response{};
  if (!record) return VLCIRRANE_ERR_MEMORY;
  logRequest(request);
  record->status = VLCIRRANE_RESPONSE_PRESENT;
  record->data = kAnswer;
  record->length = sizeof kAnswer - 1;
  *response = record;
  g_asks.fetch_add(1, std::memory_order_relaxed);
  return VLCIRRANE_OK;
}

int notSupported(vlcirrane_handle, const vlcirrane_request*, void (*)(void*, int, vlcirrane_response*), void*) {
  return VLCIRRANE_ERR_NOT_SUPPORTED;
}

}  // namespace

ANSWERING_EXPORT uint64_t orvel_bench_asks() { return g_asks.load(std::memory_order_relaxed); }

ANSWERING_EXPORT int vlcirrane_init(vlcirrane_handle* handle) {
  if (!handle) return VLCIRRANE_ERR_ARGUMENT;
  {
    std::lock_guard<std::mutex> lock(g_logLock);
    const char* path = std::getenv("ORVEL_BENCH_REQUEST_LOG");
    if (!g_log.load() && path && *path) g_log.store(std::fopen(path, "ab"), std::memory_order_release);
  }
  *handle = &g_handle;
  return VLCIRRANE_OK;
}
ANSWERING_EXPORT int vlcirrane_uninit(vlcirrane_handle handle) {
  return handle == &g_handle ? VLCIRRANE_OK : VLCIRRANE_ERR_ARGUMENT;
}
ANSWERING_EXPORT int vlcirrane_push_info(vlcirrane_handle handle, const vlcirrane_request* request) {
  return handle == &g_handle && request ? VLCIRRANE_OK : VLCIRRANE_ERR_ARGUMENT;
}
ANSWERING_EXPORT int vlcirrane_ask(vlcirrane_handle handle, const vlcirrane_request* request,
                                   vlcirrane_response** response) {
  return answer(handle, request, response);
}
ANSWERING_EXPORT int vlcirrane_ask_json(vlcirrane_handle handle, const vlcirrane_request* request,
                                        vlcirrane_response** response) {
  return answer(handle, request, response);
}
ANSWERING_EXPORT int vlcirrane_ask_async(vlcirrane_handle handle, const vlcirrane_request* request,
                                         void (*done)(void*, int, vlcirrane_response*), void* context) {
  return notSupported(handle, request, done, context);
}
ANSWERING_EXPORT int vlcirrane_ask_json_async(vlcirrane_handle handle, const vlcirrane_request* request,
                                              void (*done)(void*, int, vlcirrane_response*), void* context) {
  return notSupported(handle, request, done, context);
}
// The answer bytes are the library's constant: only the record is freed.
ANSWERING_EXPORT void vlcirrane_free_response(vlcirrane_response* response) { delete response; }
ANSWERING_EXPORT const char* vlcirrane_text(int code) { return code == VLCIRRANE_OK ? "ok" : "error"; }
// Options are taken and ignored: nothing is sent anywhere.
ANSWERING_EXPORT int vlcirrane_set_option(vlcirrane_handle, int, ...) { return VLCIRRANE_OK; }
ANSWERING_EXPORT int vlcirrane_get_option(vlcirrane_handle, int option, void* value) {
  if (!value) return VLCIRRANE_ERR_ARGUMENT;
  switch (static_cast<uint32_t>(option)) {
    case VLCIRRANE_OPT_VERSION: *static_cast<const char**>(value) = kVersion; return VLCIRRANE_OK;
    case VLCIRRANE_OPT_USE_SSL: *static_cast<int*>(value) = 0; return VLCIRRANE_OK;
    default: return VLCIRRANE_ERR_OPTION;
  }
}
