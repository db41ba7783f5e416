// Whole messages through the plug-in, as orvel-scan runs them with its
// defaults, over a folder of generated messages the way today's mail looks
// (bench/message_folders.h). Scanned on 1 and on N host threads; reports
// messages/s, MB/s and CPU per message.
#include <benchmark/benchmark.h>

#include "message_folders.h"
#include "plugin_world.h"

namespace {

// The plug-in and the generated folder.
struct World : PluginWorld {
  World() {
    plan = folder.plan();
    if (failure.empty()) failure = folder.failure();
  }
  orvel_bench::GeneratedFolder folder;
  orvelhost::ScanPlan plan;
};

World& world() {
  static World w;
  return w;
}

void BM_ScanGenerated(benchmark::State& state) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  orvel_bench::scanLoop(state, w, w.plan.inputs, w.folder.bytes());
}

BENCHMARK(BM_ScanGenerated)->Apply(orvel_bench::threadArgs);

}  // namespace
