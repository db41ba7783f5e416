#include "common/as_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "common/as_exceptions.h"
#include "common/platform.h"

namespace {

// ---- Default services ------------------------------------------------------

// The standard allocation failure, with the text hosts know it by.
class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

void* defaultNew(uint64_t size, uint8_t throwFlag) {
  void* p = std::malloc(size ? static_cast<size_t>(size) : 1);
  if (!p && throwFlag) throw BadAllocation();
  return p;
}

void defaultDelete(void* pointer) { std::free(pointer); }

// Per-thread state of ASErrno: three slots, allocated together on first use.
struct ErrnoSlots {
  std::once_flag once;
  ascommon::platform::TlsIndex code = ascommon::platform::kTlsInvalid;
  ascommon::platform::TlsIndex message = ascommon::platform::kTlsInvalid;
  ascommon::platform::TlsIndex text = ascommon::platform::kTlsInvalid;
};

ErrnoSlots& slots() {
  static ErrnoSlots s;
  std::call_once(s.once, [] {
    // Buffers are released with free() at thread exit; free lives in the C
    // library, so the destructor stays valid after this library is unloaded.
    s.code = ascommon::platform::tlsAlloc(&std::free);
    s.message = ascommon::platform::tlsAlloc(&std::free);
    s.text = ascommon::platform::tlsAlloc(&std::free);
    if (s.code == ascommon::platform::kTlsInvalid || s.message == ascommon::platform::kTlsInvalid ||
        s.text == ascommon::platform::kTlsInvalid) {
      ascommon::platform::tlsFree(s.code);
      ascommon::platform::tlsFree(s.message);
      ascommon::platform::tlsFree(s.text);
      s.code = s.message = s.text = ascommon::platform::kTlsInvalid;
    }
  });
  return s;
}

struct ThreadErrno {
  int32_t* code;
  char* message;
  char* text;
};

// The calling thread's buffers, allocated zero-filled on first use; all null
// when thread-local storage or memory is not to be had.
ThreadErrno threadErrno() {
  using namespace ascommon::platform;
  ErrnoSlots& s = slots();
  if (s.code == kTlsInvalid) return {nullptr, nullptr, nullptr};
  auto* code = static_cast<int32_t*>(tlsGetValue(s.code));
  auto* message = static_cast<char*>(tlsGetValue(s.message));
  auto* text = static_cast<char*>(tlsGetValue(s.text));
  if (code && message && text) return {code, message, text};

  if (!code) code = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
  if (!message) message = static_cast<char*>(std::calloc(1, ASErrno::kBufferSize));
  if (!text) text = static_cast<char*>(std::calloc(1, ASErrno::kBufferSize));
  bool ok = code && message && text && tlsSetValue(s.code, code) && tlsSetValue(s.message, message) &&
            tlsSetValue(s.text, text);
  if (ok) return {code, message, text};
  // Leave no half state behind: a slot keeps a buffer only when all three do.
  if (tlsGetValue(s.code) != code) std::free(code);
  if (tlsGetValue(s.message) != message) std::free(message);
  if (tlsGetValue(s.text) != text) std::free(text);
  return {nullptr, nullptr, nullptr};
}

int formatMessage(char* buffer, const char* format, va_list args) {
  buffer[0] = '\0';
  return std::vsnprintf(buffer, ASErrno::kBufferSize, format, args);
}

int defaultSetErrMsg(const char* format, ...) {
  ThreadErrno t = threadErrno();
  if (!t.message || !format) return 0;
  va_list args;
  va_start(args, format);
  int result = formatMessage(t.message, format, args);
  va_end(args);
  return result;
}

int32_t defaultSetErr(int32_t code, const char* format, ...) {
  ThreadErrno t = threadErrno();
  if (!t.code) return code;
  *t.code = code;
  if (format) {
    va_list args;
    va_start(args, format);
    formatMessage(t.message, format, args);
    va_end(args);
  }
  return code;
}

AbstractASErrno* defaultGetErr() { return &ASErrno::instance(); }

void defaultTrace(int32_t, const char*, ...) {}

const as_service_table kDefaults = {&defaultNew,    &defaultDelete,  &defaultSetErrMsg,
                                    &defaultSetErr, &defaultGetErr, &defaultTrace};

as_service_table gServices = kDefaults;

// Texts of the system facility (codes 0x8000xxxx).
const char* systemFacilityText(uint32_t code) {
  switch (code) {
    case 0x80000001u: return "Unknown error";
    case 0x80000002u: return "Broken pipe";
    case 0x80000003u: return "The specified entity is busy";
    default: return nullptr;
  }
}

}  // namespace

as_new_fn* _as_new_ptr() { return &gServices._as_new; }
as_delete_fn* _as_delete_ptr() { return &gServices._as_delete; }
as_set_err_msg_fn* _as_set_err_msg_ptr() { return &gServices._as_set_err_msg; }
as_set_err_fn* _as_set_err_ptr() { return &gServices._as_set_err; }
as_get_err_fn* _as_get_err_ptr() { return &gServices._as_get_err; }
as_trace_fn* _as_trace_ptr() { return &gServices._as_trace; }

void _as_save_services(as_service_table* out) {
  if (out) *out = gServices;
}

void _as_install_services(const as_service_table* in) {
  if (in) gServices = *in;
}

const as_service_table& _as_default_services() { return kDefaults; }

bool _as_trace_wanted() { return gServices._as_trace != &defaultTrace; }

const char* _as_source_basename(const char* path) {
  if (!path) return "[no file]";
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

void _as_debug_trace(const char*, ...) {}

namespace {
void dumpEntries(const as_service_table& t, const char* owner, const char* const names[6], bool arrow) {
  const void* entries[6] = {reinterpret_cast<const void*>(t._as_new),
                            reinterpret_cast<const void*>(t._as_delete),
                            reinterpret_cast<const void*>(t._as_set_err_msg),
                            reinterpret_cast<const void*>(t._as_set_err),
                            reinterpret_cast<const void*>(t._as_get_err),
                            reinterpret_cast<const void*>(t._as_trace)};
  for (int i = 0; i < 6; ++i) {
    if (arrow)
      std::printf("  %-15s -> %p\n", names[i], entries[i]);
    else
      std::printf("%s->%s = %p\n", owner, names[i], entries[i]);
  }
}
const char* const kServiceNames[6] = {"_as_new", "_as_delete", "_as_set_err_msg",
                                      "_as_set_err", "_as_get_err", "_as_trace"};
const char* const kTableNames[6] = {"new_new", "new_delete", "new_set_err_msg",
                                    "new_set_err", "new_get_err", "new_trace"};
}  // namespace

void _as_dump_services() {
  std::printf("Current pointers:\n");
  dumpEntries(gServices, nullptr, kServiceNames, true);
}

void _as_dump_table(const as_service_table* table) {
  if (table) dumpEntries(*table, nullptr, kTableNames, true);
}

void _as_dump_table_named(const char* name, const as_service_table* table) {
  if (table) dumpEntries(*table, name ? name : "", kTableNames, false);
}

// ---- ASErrno ---------------------------------------------------------------

ASErrno& ASErrno::instance() {
  static ASErrno object;
  return object;
}

AbstractASErrno* ASErrno::setMessage(const char* text) {
  ThreadErrno t = threadErrno();
  if (t.message) {
    t.message[0] = '\0';
    if (text) {
      std::strncpy(t.message, text, kBufferSize - 1);
      t.message[kBufferSize - 1] = '\0';
    }
  }
  return this;
}

AbstractASErrno* ASErrno::setCode(int32_t code) {
  ThreadErrno t = threadErrno();
  if (t.code) *t.code = code;
  return this;
}

int32_t ASErrno::getCode() {
  ThreadErrno t = threadErrno();
  return t.code ? *t.code : 0;
}

const char* ASErrno::getMessage() {
  ThreadErrno t = threadErrno();
  int32_t code = t.code ? *t.code : 0;
  if (code == 0) {
    const char* text = std::strerror(0);
    if (!t.text) return text;
    std::snprintf(t.text, kBufferSize, "%s", text);
    return t.text;
  }
  if (t.message && t.message[0]) return t.message;
  uint32_t ucode = static_cast<uint32_t>(code);
  if ((ucode & 0xFFFF0000u) == 0x80000000u)
    if (const char* text = systemFacilityText(ucode)) return text;
  if (const char* text = _as_error_text(code)) return text;
  if (!t.text) return "Unknown error";
  std::snprintf(t.text, kBufferSize, "Unknown error %08x", ucode);
  return t.text;
}
