// Host services for tests. A TestHost installs its own allocation and trace
// entries over the table in force and puts that table back when destroyed:
// - every block it hands out is tracked with its size until freed, and the
//   successful allocations are counted;
// - allocations can be made to fail (all of them, all after N more successes,
//   or every request of at least N bytes), answering null or throwing
//   std::bad_alloc as the caller's throw flag asks;
// - every trace line is kept with its level, formatted in full.
// The state is guarded by a mutex, so threads may allocate and trace while
// a TestHost is in force; create and destroy it on one thread with no other
// thread calling the services. Scopes nest: the innermost one is in force.
//
// TestHostFixture is a gtest fixture that keeps a TestHost in force for each
// test and fails the test when a host block it handed out is still live at
// TearDown. ScopedCtype switches LC_CTYPE for its lifetime.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/as_services.h"

namespace orvel_test {

struct TraceLine {
  int32_t level;
  std::string text;
};

// Does p point into the object of objectSize bytes at object?
inline bool inside(const void* object, size_t objectSize, const void* p) {
  auto* o = static_cast<const char*>(object);
  auto* q = static_cast<const char*>(p);
  return q >= o && q < o + objectSize;
}

class TestHost {
 public:
  TestHost() : previous_(current()) {
    _as_save_services(&saved_);
    as_service_table table = saved_;
    table._as_new = &onNew;
    table._as_delete = &onDelete;
    table._as_trace = &onTrace;
    current() = this;
    _as_install_services(&table);
  }
  ~TestHost() {
    _as_install_services(&saved_);
    current() = previous_;
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Failure injection. failAll(true) fails every request until failAll(false).
  void failAll(bool on = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAll_ = on;
  }
  // The next `successes` requests succeed, every later one fails; -1 never.
  void failAfter(int64_t successes) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAfter_ = successes;
  }
  // Requests of at least `bytes` fail; 0 turns this off.
  void failAtLeast(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAtLeast_ = bytes;
  }

  // Successful allocations since this scope was installed.
  uint64_t allocations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
  }
  // Blocks handed out by this scope and not yet freed.
  size_t liveBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
  }
  // Size asked for the live block at p, 0 when p is not one of this scope's.
  size_t blockSize(const void* p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(p);
    return it == live_.end() ? 0 : it->second;
  }

  // A copy of the trace lines recorded so far, in order.
  std::vector<TraceLine> traces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return traces_;
  }
  void clearTraces() {
    std::lock_guard<std::mutex> lock(mutex_);
    traces_.clear();
  }
  // How many recorded lines contain needle (at that level; 0: at any).
  size_t countTraces(const std::string& needle, int32_t level = 0) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const TraceLine& line : traces_)
      if ((level == 0 || line.level == level) && line.text.find(needle) != std::string::npos) ++n;
    return n;
  }

 private:
  static TestHost*& current() {
    static TestHost* instance = nullptr;
    return instance;
  }

  void* allocate(uint64_t size, uint8_t throwFlag) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bool fail = failAll_ || failAfter_ == 0 || (failAtLeast_ != 0 && size >= failAtLeast_);
      if (!fail) {
        if (failAfter_ > 0) --failAfter_;
        if (void* p = std::malloc(size ? static_cast<size_t>(size) : 1)) {
          live_[p] = static_cast<size_t>(size);
          ++allocations_;
          return p;
        }
      }
    }
    if (throwFlag) throw std::bad_alloc();
    return nullptr;
  }

  // Blocks this scope did not hand out belong to the table it replaced.
  void release(void* p) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (live_.erase(p) != 0) {
        std::free(p);
        return;
      }
    }
    if (saved_._as_delete != &onDelete) {
      saved_._as_delete(p);
    } else if (previous_ != nullptr) {
      previous_->release(p);
    } else {
      std::free(p);
    }
  }

  void record(int32_t level, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    traces_.push_back({level, std::move(text)});
  }

  static void* onNew(uint64_t size, uint8_t throwFlag) {
    if (TestHost* self = current()) return self->allocate(size, throwFlag);
    return _as_default_services()._as_new(size, throwFlag);
  }
  static void onDelete(void* p) {
    if (p == nullptr) return;
    if (TestHost* self = current()) {
      self->release(p);
    } else {
      _as_default_services()._as_delete(p);
    }
  }
  static void onTrace(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[1024];
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n >= static_cast<int>(sizeof small)) {
      text.resize(static_cast<size_t>(n));
      std::vsnprintf(text.data(), text.size() + 1, format, again);
    } else if (n > 0) {
      text.assign(small, static_cast<size_t>(n));
    }
    va_end(again);
    if (TestHost* self = current()) self->record(level, std::move(text));
  }

  TestHost* previous_;
  as_service_table saved_{};
  mutable std::mutex mutex_;
  std::map<const void*, size_t> live_;
  uint64_t allocations_ = 0;
  bool failAll_ = false;
  int64_t failAfter_ = -1;
  uint64_t failAtLeast_ = 0;
  std::vector<TraceLine> traces_;
};

// A TestHost in force for each test; a host block left live fails the test.
class TestHostFixture : public ::testing::Test {
 protected:
  void SetUp() override { host_.emplace(); }
  void TearDown() override {
    size_t leaked = host_->liveBlocks();
    host_.reset();
    EXPECT_EQ(leaked, 0u) << leaked << " host block(s) not freed";
  }

  TestHost& host() { return *host_; }

 private:
  std::optional<TestHost> host_;
};

// Switches LC_CTYPE for the lifetime of the object.
class ScopedCtype {
 public:
  explicit ScopedCtype(const char* name) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    old_ = old ? old : "C";
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~ScopedCtype() { std::setlocale(LC_CTYPE, old_.c_str()); }
  ScopedCtype(const ScopedCtype&) = delete;
  ScopedCtype& operator=(const ScopedCtype&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_;
};

}  // namespace orvel_test
