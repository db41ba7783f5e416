// Whole messages through the plug-in, as orvel-scan runs them with its
// defaults: a folder of the fixture messages and the corpus (each copied
// several times) scanned on 1 and on N host threads, read-only and written
// back. Reports messages/s (items), MB/s (bytes) and CPU per message.
#include <benchmark/benchmark.h>

#include "message_folders.h"
#include "plugin_world.h"

namespace {

// The plug-in and the message folder.
struct World : PluginWorld {
  World() {
    if (failure.empty()) failure = folder.failure();
    readOnly = folder.plan();
    written = folder.plan(true);
    if (failure.empty()) failure = folder.failure();
  }
  orvel_bench::FixtureFolder folder;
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
  orvel_bench::scanLoop(state, w, write ? w.written.inputs : w.readOnly.inputs, w.folder.bytes());
}

void BM_ScanFolder(benchmark::State& state) { scanFolder(state, false); }
void BM_ScanFolderWritten(benchmark::State& state) { scanFolder(state, true); }

BENCHMARK(BM_ScanFolder)->Apply(orvel_bench::threadArgs);
BENCHMARK(BM_ScanFolderWritten)->Apply(orvel_bench::threadArgs);

}  // namespace
