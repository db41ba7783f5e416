// The built plug-in, loaded and started once for a benchmark program, the
// way orvel-scan runs it: its settings (the scanner's defaults plus the
// given "KEY=VALUE" assignments), one open session, its streamer; and the
// benchmark loop that scans a plan on state.range(0) host threads.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/module_base.h"
#include "host/message_scanner.h"
#include "host/plugin_host.h"
#include "host/process_memory.h"
#include "host/scan_pool.h"
#include "host/settings_store.h"

struct PluginWorld {
  static constexpr uint64_t kSession = 1;

  explicit PluginWorld(const std::vector<std::string>& assignments = {}) {
    std::string error;
    orvelhost::setTraceLevel(0);
    orvelhost::keepFreedHeapMemory();  // as orvel-scan does
    for (const std::string& assignment : assignments) {
      if (!settings.assign(assignment, error)) {
        failure = error;
        return;
      }
    }
    orvelhost::setScannerInMemoryLimit(settings);
    if (!host.load(ORVEL_LIB_ORVELTHIN, error) || !host.start(&settings, error) || !host.openSession(kSession, error)) {
      failure = error;
      return;
    }
    streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
    if (!streamer) failure = "the plug-in has no streamer";
  }
  ~PluginWorld() { host.release(); }
  PluginWorld(const PluginWorld&) = delete;
  PluginWorld& operator=(const PluginWorld&) = delete;

  orvelhost::CMessageScanner scanner() {
    return orvelhost::CMessageScanner(host, streamer, kSession, orvelhost::streamerInMemoryLimit(settings));
  }

  orvelhost::CSettingsStore settings;
  orvelhost::CPluginHost host;
  CAStreamer* streamer = nullptr;
  std::string failure;  // empty when the plug-in is ready
};

namespace orvel_bench {

inline double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Scans inputs (bytes in all) on state.range(0) threads per iteration.
// Reports messages/s (items), MB/s (bytes) and the process's CPU time per
// message in microseconds (cpu_us_per_msg: every thread's, so one and N
// threads compare however busy the machine is). With stampText, a message
// whose stamp lacks it counts as failed.
inline void scanLoop(benchmark::State& state, PluginWorld& world, const std::vector<orvelhost::ScanInput>& inputs,
                     uint64_t bytes, const char* stampText = nullptr) {
  orvelhost::CMessageScanner scanner = world.scanner();
  size_t failed = 0;
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    const size_t analysed = orvelhost::scanAll(
        scanner, inputs, static_cast<uint32_t>(state.range(0)),
        [&](size_t, bool, const orvelhost::ScanVerdict& verdict) {
          benchmark::DoNotOptimize(verdict.score);
          if (stampText && verdict.stamp.find(stampText) == std::string::npos) ++failed;
        });
    failed += inputs.size() - analysed;
  }
  const double cpu = processCpuSeconds() - cpuStart;
  if (failed) state.SkipWithError("messages failed");
  const double messages = static_cast<double>(state.iterations()) * static_cast<double>(inputs.size());
  state.SetItemsProcessed(static_cast<int64_t>(messages));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["cpu_us_per_msg"] = messages > 0 ? cpu * 1e6 / messages : 0;
}

// 1 and N host threads (N: the machine's cores, 2 to 8), timed on the wall.
inline void threadArgs(benchmark::internal::Benchmark* b) {
  const int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  b->ArgName("threads")->Arg(1)->Arg(n)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace orvel_bench
