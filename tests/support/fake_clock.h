// A settable clock for the stores that take one (the signature of
// ascommon::timeStamp): FakeClock::now() reads the seconds set with set() or
// advance(), as a high-resolution counter value. Process-wide; atomic, so
// threads may read it while one test thread moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/files.h"
#include "common/platform.h"

namespace orvel_test {

class FakeClock {
 public:
  static int now(ascommon::STimeStamp* stamp) {
    stamp->seconds = 0;
    stamp->microseconds = 0;
    const int64_t us = micros().load();
    const int64_t frequency = static_cast<int64_t>(ascommon::platform::performanceFrequency());
    stamp->counter = us / 1000000 * frequency + us % 1000000 * frequency / 1000000;
    return 0;
  }
  static void set(int64_t seconds) { micros() = seconds * 1000000; }
  static void advance(int64_t seconds) { micros() += seconds * 1000000; }
  static void advanceMicros(int64_t us) { micros() += us; }

 private:
  static std::atomic<int64_t>& micros() {
    static std::atomic<int64_t> value{1000000000};  // 1000 s
    return value;
  }
};

}  // namespace orvel_test
