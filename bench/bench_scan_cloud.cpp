// The whole analysis, as orvel-scan runs it with the real-time cloud filter
// on, each message broken to the signature level first (the host's
// setBreakBeforeDispatch): every message property, the
// heuristics and the cloud request built and its answer read. The cloud is
// answered in the process by a client library made for benchmarks
// (bench/answering_client/), loaded by the filter from its own folder, so no
// socket time is measured. Over the fixture messages and the corpus, and
// over the generated folder (bench/message_folders.h), on 1 and on N host
// threads. Reports messages/s, MB/s, CPU per message and asks_per_msg (the
// share of messages that reached the cloud step: 1 when every one did).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/platform.h"
#include "message_folders.h"
#include "plugin_world.h"

namespace {

using AsksFn = uint64_t (*)();

struct World : PluginWorld {
  World()
      : PluginWorld({"/eml/filter/rtda/Enabled=1", std::string("/eml/cloud/vlnc/path=") + ORVEL_BENCH_CLIENT_FOLDER}) {
    // No module asks for the signature level (the word tables) yet; a host
    // whose own steps need them has every message broken to it.
    host.setBreakBeforeDispatch(BREAK_SIGNATURES);
    fixturePlan = fixtures.plan();
    generatedPlan = generated.plan();
    if (failure.empty()) failure = fixtures.failure();
    if (failure.empty()) failure = generated.failure();
    // The filter loaded the library when the session started; this is the
    // same loaded copy.
    library = ascommon::platform::loadLibrary(ORVEL_BENCH_CLIENT_FOLDER "/libvlnc.so");
    if (library) asks = reinterpret_cast<AsksFn>(ascommon::platform::librarySymbol(library, "orvel_bench_asks"));
    if (failure.empty() && !asks) failure = "the answering client library cannot be loaded";
  }
  ~World() {
    if (library) ascommon::platform::freeLibrary(library);
  }
  orvel_bench::FixtureFolder fixtures;
  orvel_bench::GeneratedFolder generated;
  orvelhost::ScanPlan fixturePlan;
  orvelhost::ScanPlan generatedPlan;
  void* library = nullptr;
  AsksFn asks = nullptr;
};

World& world() {
  static World w;
  return w;
}

void scanCloud(benchmark::State& state, const orvelhost::ScanPlan& plan, uint64_t bytes) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  const uint64_t asksBefore = w.asks();
  orvel_bench::scanLoop(state, w, plan.inputs, bytes);
  const double messages = static_cast<double>(state.iterations()) * static_cast<double>(plan.inputs.size());
  state.counters["asks_per_msg"] = messages > 0 ? static_cast<double>(w.asks() - asksBefore) / messages : 0;
}

void BM_ScanCloud(benchmark::State& state) { scanCloud(state, world().fixturePlan, world().fixtures.bytes()); }
void BM_ScanCloudGenerated(benchmark::State& state) {
  scanCloud(state, world().generatedPlan, world().generated.bytes());
}

BENCHMARK(BM_ScanCloud)->Apply(orvel_bench::threadArgs);
BENCHMARK(BM_ScanCloudGenerated)->Apply(orvel_bench::threadArgs);

}  // namespace
