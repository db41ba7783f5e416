/*
 * Worker threads share one lock and a ring of slots. Each takes the next input under the lock,
 * scans it with the lock released, then locks again to mark its slot finished. The source and both
 * callbacks run with the lock held, so they need no locking among themselves, but a slow one holds
 * up the other threads. A list is scanned by feeding it through the same stream.
 */
#include "host/scan_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace orvelhost {

size_t scanAll(CMessageScanner& scanner, const std::vector<ScanInput>& inputs, uint32_t jobs, const ScanReport& report,
               const ScanDone& done) {
  size_t next = 0;
  // Eight jobs for three inputs give three threads; zero jobs or an empty list still gives one.
  const auto threads = static_cast<uint32_t>(std::min<size_t>(jobs ? jobs : 1, std::max<size_t>(inputs.size(), 1)));
  return scanStream(
      scanner,
      [&](ScanInput& input) {
        if (next == inputs.size()) return false;
        input = inputs[next++];
        return true;
      },
      threads, report, done);
}

size_t scanStream(CMessageScanner& scanner, const ScanSource& source, uint32_t jobs, const ScanReport& report,
                  const ScanDone& done) {
  struct Slot {
    ScanInput input;
    ScanVerdict verdict;
    bool analysed = false;
    bool finished = false;
  };
  const size_t threads = jobs ? jobs : 1;
  const size_t window = kWindowPerThread * threads;
  std::vector<Slot> slots(window);  // input i lives in slot i % window
  std::mutex lock;
  std::condition_variable room;
  size_t taken = 0;     // inputs handed out
  size_t reported = 0;  // inputs before this one have been reported
  size_t analysed = 0;
  bool exhausted = false;

  auto work = [&] {
    std::unique_lock<std::mutex> hold(lock);
    while (true) {
      // A slot is free again only when the input one window earlier has been reported: with 4 jobs
      // the window is 64, and input 64 waits until input 0 has left slot 0.
      room.wait(hold, [&] { return exhausted || taken - reported < window; });
      if (exhausted) break;
      Slot& slot = slots[taken % window];
      if (!source(slot.input)) {
        exhausted = true;
        room.notify_all();
        break;
      }
      const size_t index = taken++;
      hold.unlock();
      try {
        slot.analysed = scanner.scan(slot.input, slot.verdict);
      } catch (const std::exception& e) {
        // The failure becomes a verdict of its own, so this input still fills its place and those
        // after it can be reported.
        slot.verdict.file = slot.input.path;
        slot.verdict.errors = slot.input.path + ": " + e.what();
        slot.analysed = false;
      }
      hold.lock();
      slot.finished = true;
      if (slot.analysed) ++analysed;
      if (done) done(slot.verdict, slot.analysed);
      // Verdicts are reported in input order; a finished one waits for those
      // before it, and its slot is free again once it is reported.
      if (index == reported) {
        // If inputs 1 and 2 finish before 0, the thread that finishes 0 reports all three and
        // leaves reported at 3.
        for (; reported < taken && slots[reported % window].finished; ++reported) {
          Slot& head = slots[reported % window];
          report(reported, head.analysed, head.verdict);
          head = Slot{};
        }
        room.notify_all();
      }
    }
  };

  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& thread : pool) thread.join();
  }
  return analysed;
}

}  // namespace orvelhost
