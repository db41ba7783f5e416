#include "common/platform.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace ascommon::platform {

namespace {

// Every trace line asks for the thread id: it is asked of the kernel once per
// thread. A child made by fork has a new id for its one thread.
thread_local uint32_t tCachedThreadId = 0;

void forgetThreadIdInChild() { tCachedThreadId = 0; }

[[maybe_unused]] const bool gForkHandlerInstalled = pthread_atfork(nullptr, nullptr, &forgetThreadIdInChild) == 0;

}  // namespace

uint32_t currentThreadId() {
  if (tCachedThreadId == 0) tCachedThreadId = static_cast<uint32_t>(::syscall(SYS_gettid));
  return tCachedThreadId;
}

// ---- Thread-local storage --------------------------------------------------

static_assert(sizeof(pthread_key_t) <= sizeof(TlsIndex), "pthread keys must fit a TlsIndex");

TlsIndex tlsAlloc(TlsDestructor destructor) {
  pthread_key_t key;
  if (pthread_key_create(&key, destructor) != 0) return kTlsInvalid;
  return static_cast<TlsIndex>(key);
}

bool tlsFree(TlsIndex index) {
  return index != kTlsInvalid && pthread_key_delete(static_cast<pthread_key_t>(index)) == 0;
}

void* tlsGetValue(TlsIndex index) {
  if (index == kTlsInvalid) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool tlsSetValue(TlsIndex index, void* value) {
  return index != kTlsInvalid && pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

// ---- Critical section ------------------------------------------------------

static_assert(sizeof(std::recursive_mutex) <= 64, "storage too small for a recursive mutex");

static std::recursive_mutex& mutexOf(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}

CriticalSection::CriticalSection() { new (storage_) std::recursive_mutex(); }
CriticalSection::~CriticalSection() { mutexOf(storage_).~recursive_mutex(); }
void CriticalSection::enter() { mutexOf(storage_).lock(); }
bool CriticalSection::tryEnter() { return mutexOf(storage_).try_lock(); }
void CriticalSection::leave() { mutexOf(storage_).unlock(); }

// ---- Event -----------------------------------------------------------------

struct Event::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool manual;
  bool signalled;
};

Event::Event(bool manualReset, bool initiallySet)
    : state_(new (std::nothrow) State{{}, {}, manualReset, initiallySet}) {}

Event::~Event() { delete state_; }

void Event::set() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->signalled = true;
  }
  if (state_->manual)
    state_->cv.notify_all();
  else
    state_->cv.notify_one();
}

void Event::reset() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = false;
}

bool Event::wait(uint32_t timeoutMs) {
  if (!state_) return false;
  std::unique_lock<std::mutex> lock(state_->mutex);
  auto ready = [this] { return state_->signalled; };
  if (timeoutMs == kInfinite)
    state_->cv.wait(lock, ready);
  else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  if (!state_->manual) state_->signalled = false;
  return true;
}

// ---- Clocks ----------------------------------------------------------------

uint64_t performanceCounter() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t performanceFrequency() { return 1000000000ull; }

uint64_t tickCountMs() { return performanceCounter() / 1000000ull; }

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- Run-time libraries ----------------------------------------------------

namespace {
thread_local char tLibraryError[512];

void keepError(const char* text) {
  std::strncpy(tLibraryError, text, sizeof(tLibraryError) - 1);
  tLibraryError[sizeof(tLibraryError) - 1] = '\0';
}

// dlerror's text when it has one, else the fallback.
void keepDlError(const char* fallback) {
  const char* text = dlerror();
  keepError(text ? text : fallback);
}
}  // namespace

void* loadLibrary(const char* utf8Path) {
  if (!utf8Path || !*utf8Path) {
    keepError("empty library path");
    return nullptr;
  }
  dlerror();
  void* handle = dlopen(utf8Path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) keepDlError("library could not be loaded");
  return handle;
}

void* librarySymbol(void* handle, const char* name) {
  if (!handle || !name) {
    keepError("no library handle or entry name");
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol) keepDlError("entry not found");
  return symbol;
}

bool freeLibrary(void* handle) {
  if (!handle) return false;
  dlerror();
  if (dlclose(handle) != 0) {
    keepDlError("library could not be unloaded");
    return false;
  }
  return true;
}

const char* libraryErrorText() { return tLibraryError; }

bool moduleFolderOf(const void* address, char* buffer, size_t size) {
  if (!address || !buffer || size == 0) return false;
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) return false;
  // The program's own entry has no name; its file is /proc/self/exe.
  const char* name = map->l_name && *map->l_name ? map->l_name : "/proc/self/exe";
  char* resolved = ::realpath(name, nullptr);
  if (!resolved) return false;
  const char* slash = std::strrchr(resolved, '/');
  size_t length = slash ? static_cast<size_t>(slash - resolved) : 0;
  if (length == 0) length = 1;  // the root folder
  const bool fits = slash && length < size;
  if (fits) {
    std::memcpy(buffer, resolved, length);
    buffer[length] = '\0';
  }
  std::free(resolved);
  return fits;
}

}  // namespace ascommon::platform

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace ascommon::platform {

FILE* openRegularFile(const char* path, uint64_t* size) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  // Non-blocking, so that a FIFO cannot hold the open; cleared once the
  // descriptor is known to be a regular file.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  FILE* file = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return file;
}

bool createUniqueFile(char* pathTemplate) {
  if (!pathTemplate) return false;
  int fd = ::mkstemp(pathTemplate);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool createUniqueDirectory(char* pathTemplate) {
  return pathTemplate && ::mkdtemp(pathTemplate) != nullptr;
}

int lastErrorNumber() { return errno; }

const char* errorText(int errorNumber, char* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  if (errorNumber < 0) errorNumber = errno;
  buffer[0] = '\0';
  // The GNU strerror_r answers a text that may not be the buffer.
  const char* text = ::strerror_r(errorNumber, buffer, size);
  if (!text) return nullptr;
  if (text != buffer) {
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
  }
  return buffer;
}

}  // namespace ascommon::platform
