// The platform layer: the few kernel services the system needs (threads,
// thread-local storage, critical sections, events, clocks, run-time library
// loading). No other file includes a POSIX header for these.
//
// Guarantees: every function is thread-safe; none throws; none allocates
// through the host services (they may run before the host's table is installed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ascommon::platform {

// Identifier of the calling thread, as printed in trace lines ("%08X").
uint32_t currentThreadId();

// ---- Thread-local storage --------------------------------------------------
// A slot holds one pointer per thread, initially null. A slot may name a
// destructor that runs at thread exit for a non-null value.
using TlsIndex = uint32_t;
constexpr TlsIndex kTlsInvalid = 0xFFFFFFFFu;
using TlsDestructor = void (*)(void*);

TlsIndex tlsAlloc(TlsDestructor destructor = nullptr);  // kTlsInvalid on failure
bool tlsFree(TlsIndex index);
void* tlsGetValue(TlsIndex index);                       // null when unset or invalid
bool tlsSetValue(TlsIndex index, void* value);

// ---- Critical section ------------------------------------------------------
// Re-entrant: the owning thread may enter again and must leave as often.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter();
  bool tryEnter();
  void leave();

 private:
  alignas(16) unsigned char storage_[64];
};

// Scope guard over a critical section.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.enter(); }
  ~CriticalSectionLock() { section_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

// ---- Event -----------------------------------------------------------------
// A manual-reset event stays signalled until reset and releases every waiter;
// an auto-reset event releases one waiter and resets itself.
class Event {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  Event(bool manualReset, bool initiallySet);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Waits at most timeoutMs milliseconds (kInfinite: no limit); true when signalled.
  bool wait(uint32_t timeoutMs = kInfinite);

 private:
  struct State;
  State* state_;
};

// ---- Clocks ----------------------------------------------------------------
// A monotonic counter and its frequency (ticks per second), like a
// performance counter; and milliseconds since an arbitrary start.
uint64_t performanceCounter();
uint64_t performanceFrequency();
uint64_t tickCountMs();

void sleepMs(uint32_t ms);

// ---- Run-time libraries ----------------------------------------------------
// Handles are opaque. On failure the calling thread's library error text
// (libraryErrorText) says why; it stays valid until the thread's next call.
void* loadLibrary(const char* utf8Path);
void* librarySymbol(void* handle, const char* name);
bool freeLibrary(void* handle);
const char* libraryErrorText();

// The folder of the loaded object (the program or a shared library) whose
// image holds address: its resolved path up to, not including, the last '/'
// ("/" for an object in the root folder), NUL-terminated into buffer. False
// when no loaded object holds address or the folder does not fit.
bool moduleFolderOf(const void* address, char* buffer, size_t size);

}  // namespace ascommon::platform

namespace ascommon::platform {

// ---- Files -----------------------------------------------------------------
// Creates a new file of mode 0600 from a template ending in "XXXXXX", which
// is replaced in place by the unique name. True on success (the file is
// closed and stays in place).
bool createUniqueFile(char* pathTemplate);

// Creates a new directory of mode 0700 the same way.
bool createUniqueDirectory(char* pathTemplate);

// Opens an existing regular file for binary reading and gives its size (64
// bits) as the open file reports it. Anything else (a directory, a FIFO, a
// device) is refused without blocking: null, with errno EINVAL.
FILE* openRegularFile(const char* path, uint64_t* size);

// The system's text for an error number (the calling thread's last error
// when errorNumber is negative), into buffer; null when there is none.
const char* errorText(int errorNumber, char* buffer, size_t size);
int lastErrorNumber();

}  // namespace ascommon::platform
