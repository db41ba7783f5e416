// Whole messages through the plug-in, as orvel-scan runs them: a folder of
// the fixture messages and the corpus (each copied several times) scanned on
// 1 and on N host threads, read-only and written back. Reports messages/s
// (items) and MB/s (bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/module_base.h"
#include "host/message_scanner.h"
#include "host/plugin_host.h"
#include "host/scan_inputs.h"
#include "host/scan_pool.h"
#include "host/settings_store.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSession = 1;
constexpr int kCopies = 8;

// The plug-in, started once for every benchmark, and the message folder.
struct World {
  World() {
    std::string error;
    orvelhost::setTraceLevel(0);
    orvelhost::setScannerInMemoryLimit(settings);
    if (!host.load(ORVEL_LIB_ORVELTHIN, error) || !host.start(&settings, error) || !host.openSession(kSession, error)) {
      failure = error;
      return;
    }
    streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
    if (temp.path().empty()) {
      failure = "cannot make a temporary folder";
      return;
    }
    folder = temp / "in";
    fs::create_directories(folder);
    const std::vector<fs::path> messages = orvel_test::testMessages();
    for (size_t m = 0; m < messages.size(); ++m) {
      for (int copy = 0; copy < kCopies; ++copy) {
        const fs::path target =
            folder / (std::to_string(m) + "-" + std::to_string(copy) + "-" + messages[m].filename().native());
        fs::copy_file(messages[m], target);
        bytes += fs::file_size(target);
      }
    }
    orvelhost::ScanOptions options;
    options.inputs.push_back(folder.native());
    if (!orvelhost::planScan(options, readOnly, error)) failure = error;
    options.write = true;
    options.out = (temp / "out").native();
    if (!orvelhost::planScan(options, written, error)) failure = error;
  }
  ~World() { host.release(); }

  orvelhost::CSettingsStore settings;
  orvelhost::CPluginHost host;
  CAStreamer* streamer = nullptr;
  orvel_test::TempDir temp{"orvel-bench-scan"};
  fs::path folder;
  uint64_t bytes = 0;
  orvelhost::ScanPlan readOnly;
  orvelhost::ScanPlan written;
  std::string failure;
};

World& world() {
  static World w;
  return w;
}

void scanFolder(benchmark::State& state, bool write) {
  World& w = world();
  if (!w.failure.empty() || !w.streamer) {
    state.SkipWithError(w.failure.empty() ? "the plug-in has no streamer" : w.failure.c_str());
    return;
  }
  orvelhost::CMessageScanner scanner(w.host, w.streamer, kSession, orvelhost::streamerInMemoryLimit(w.settings));
  const orvelhost::ScanPlan& plan = write ? w.written : w.readOnly;
  size_t failed = 0;
  for (auto _ : state) {
    const size_t analysed = orvelhost::scanAll(
        scanner, plan.inputs, static_cast<uint32_t>(state.range(0)),
        [](size_t, bool, const orvelhost::ScanVerdict& verdict) { benchmark::DoNotOptimize(verdict.score); });
    failed += plan.inputs.size() - analysed;
  }
  if (failed) state.SkipWithError("messages failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * plan.inputs.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
}

void threadArgs(benchmark::internal::Benchmark* b) {
  const int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  b->ArgName("threads")->Arg(1)->Arg(n)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_ScanFolder(benchmark::State& state) { scanFolder(state, false); }
void BM_ScanFolderWritten(benchmark::State& state) { scanFolder(state, true); }

BENCHMARK(BM_ScanFolder)->Apply(threadArgs);
BENCHMARK(BM_ScanFolderWritten)->Apply(threadArgs);

}  // namespace
