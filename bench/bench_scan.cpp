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

#include "host/scan_inputs.h"
#include "host/scan_pool.h"
#include "plugin_world.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCopies = 8;

// The plug-in and the message folder.
struct World : PluginWorld {
  World() {
    if (!failure.empty()) return;
    std::string error;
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
  orvel_test::TempDir temp{"orvel-bench-scan"};
  fs::path folder;
  uint64_t bytes = 0;
  orvelhost::ScanPlan readOnly;
  orvelhost::ScanPlan written;
};

World& world() {
  static World w;
  return w;
}

void scanFolder(benchmark::State& state, bool write) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  orvelhost::CMessageScanner scanner = w.scanner();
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
