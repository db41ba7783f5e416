#include "host/scan_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace orvelhost {

size_t scanAll(CMessageScanner& scanner, const std::vector<ScanInput>& inputs, uint32_t jobs, const ScanReport& report,
               const ScanDone& done) {
  struct Slot {
    ScanVerdict verdict;
    bool analysed = false;
    bool finished = false;
  };
  std::vector<Slot> slots(inputs.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> analysed{0};
  std::mutex reportLock;
  size_t reported = 0;  // verdicts before this index have been reported

  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      Slot& slot = slots[i];
      try {
        slot.analysed = scanner.scan(inputs[i], slot.verdict);
      } catch (const std::exception& e) {
        slot.verdict.file = inputs[i].path;
        slot.verdict.errors = inputs[i].path + ": " + e.what();
        slot.analysed = false;
      }
      if (slot.analysed) analysed.fetch_add(1);
      std::lock_guard<std::mutex> lock(reportLock);
      slot.finished = true;
      if (done) done(slot.verdict, slot.analysed);
      // Verdicts are reported in input order; a finished one waits for those
      // before it, and its memory goes as soon as it is reported.
      for (; reported < slots.size() && slots[reported].finished; ++reported) {
        report(reported, slots[reported].analysed, slots[reported].verdict);
        slots[reported].verdict = ScanVerdict{};
      }
    }
  };

  const size_t threads = std::min<size_t>(jobs ? jobs : 1, inputs.size());
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& thread : pool) thread.join();
  }
  return analysed.load();
}

}  // namespace orvelhost
