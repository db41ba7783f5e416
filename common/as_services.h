// The six host services and the process-wide table that routes every
// allocation, error report and trace line of the system.
//
// The table in force is read anew at every call, so an installed table takes
// effect at the next call. It is written only by the class factory's entry
// points, which must not run while other threads use the library.
#pragma once

#include <cstdint>

// Error object of the calling context (the host's has the same slots).
class AbstractASErrno {
 public:
  virtual AbstractASErrno* setMessage(const char* text) = 0;
  virtual AbstractASErrno* setCode(int32_t code) = 0;
  virtual int32_t getCode() = 0;
  virtual const char* getMessage() = 0;
  virtual ~AbstractASErrno() = default;
};

using as_new_fn = void* (*)(uint64_t size, uint8_t throwFlag);
using as_delete_fn = void (*)(void* pointer);
using as_set_err_msg_fn = int (*)(const char* format, ...);
using as_set_err_fn = int32_t (*)(int32_t code, const char* format, ...);
using as_get_err_fn = AbstractASErrno* (*)();
using as_trace_fn = void (*)(int32_t level, const char* format, ...);

// The host's table layout.
struct as_service_table {
  as_new_fn _as_new;
  as_delete_fn _as_delete;
  as_set_err_msg_fn _as_set_err_msg;
  as_set_err_fn _as_set_err;
  as_get_err_fn _as_get_err;
  as_trace_fn _as_trace;
};

// Address of one entry of the table in force.
as_new_fn* _as_new_ptr();
as_delete_fn* _as_delete_ptr();
as_set_err_msg_fn* _as_set_err_msg_ptr();
as_set_err_fn* _as_set_err_ptr();
as_get_err_fn* _as_get_err_ptr();
as_trace_fn* _as_trace_ptr();

// Copy the six entries in force into a caller's table / install a caller's six.
void _as_save_services(as_service_table* out);
void _as_install_services(const as_service_table* in);

// The built-in defaults, in force from load until a host table is installed.
const as_service_table& _as_default_services();

// Part of a source path after its last separator ('\' or '/'), the whole path
// when it has none, "[no file]" for null.
const char* _as_source_basename(const char* path);
// The same, worked out by the compiler (trace lines name their file without
// scanning the path at run time).
consteval const char* _as_source_basename_of(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// Does nothing; a few throw sites hand it the message before tracing it.
void _as_debug_trace(const char* format, ...);

// Print the entries in force / of a caller's table to standard output.
void _as_dump_services();
void _as_dump_table(const as_service_table* table);
void _as_dump_table_named(const char* name, const as_service_table* table);

// The default error object: one process-wide instance whose code, message and
// answer text live per thread, allocated zero-filled on a thread's first error
// call and freed when the thread ends.
class ASErrno final : public AbstractASErrno {
 public:
  static constexpr unsigned kBufferSize = 4196;

  AbstractASErrno* setMessage(const char* text) override;
  AbstractASErrno* setCode(int32_t code) override;
  int32_t getCode() override;
  const char* getMessage() override;

  static ASErrno& instance();
};

// Trace levels.
enum : int32_t { AS_TRACE_ERROR = 1, AS_TRACE_WARNING = 2, AS_TRACE_DIAG = 3, AS_TRACE_INFO = 4 };

#define AS_TRACE_PREFIX "[ANTISPAM          ] [%08X][%20s:%-4d] - "
#define AS_EXCEPTION_PREFIX "[ANTISPAM EXCEPTION] [%08X][%20s:%-4d] - "

// Whether a trace line can be written at all: false while the built-in entry
// (which writes nothing) is in force. The host's service decides the level of
// what it keeps, so every line goes to it.
bool _as_trace_wanted();

// One trace line: level, the fixed prefix with thread id, source base name and
// line, then the message's own format (a string literal) and arguments. The
// arguments are evaluated only when the line is wanted.
#define AS_TRACE(level, fmt, ...)                                                                  \
  (_as_trace_wanted()                                                                              \
       ? (*_as_trace_ptr())((level), AS_TRACE_PREFIX fmt, ::ascommon::platform::currentThreadId(), \
                            _as_source_basename_of(__FILE__), __LINE__ __VA_OPT__(, ) __VA_ARGS__) \
       : (void)0)

#define AS_TRACE_EXCEPTION(level, fmt, ...)                                                            \
  (_as_trace_wanted()                                                                                  \
       ? (*_as_trace_ptr())((level), AS_EXCEPTION_PREFIX fmt, ::ascommon::platform::currentThreadId(), \
                            _as_source_basename_of(__FILE__), __LINE__ __VA_OPT__(, ) __VA_ARGS__)     \
       : (void)0)

#define AS_SET_ERR(code, ...) (*_as_set_err_ptr())((code), __VA_ARGS__)
#define AS_GET_ERR() (*_as_get_err_ptr())()

#include "common/platform.h"
