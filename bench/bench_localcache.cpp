// Lookups in one answer-cache kind store from 1 to 8 threads at once: a
// settled store trims nothing, so lookups hold it shared only and should
// scale with the threads (items per second grows, time per lookup stays).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engines/localcache/localcache.h"

namespace {

constexpr uint64_t kKeys = 10000;

CLocalCache<std::string>& textStore() {
  static CLocalCache<std::string>* store = [] {
    auto* s = new CLocalCache<std::string>();
    s->SetMaxAge(3600);
    for (uint64_t i = 0; i < kKeys; ++i) s->Add("http://host" + std::to_string(i) + ".example.com/path", 1);
    return s;
  }();
  return *store;
}

CLocalCache<uint64_t>& ipStore() {
  static CLocalCache<uint64_t>* store = [] {
    auto* s = new CLocalCache<uint64_t>();
    s->SetMaxAge(3600);
    for (uint64_t i = 0; i < kKeys; ++i) s->Add(i * 2654435761u % 4294967296u, 1);
    return s;
  }();
  return *store;
}

void BM_FindText(benchmark::State& state) {
  CLocalCache<std::string>& store = textStore();
  // Half the keys are present, half are not.
  std::string keys[64];
  for (int i = 0; i < 64; ++i) {
    const uint64_t k = (static_cast<uint64_t>(state.thread_index()) * 64 + i) * 157 % (2 * kKeys);
    keys[i] = "http://host" + std::to_string(k) + ".example.com/path";
  }
  uint64_t found = 0;
  int i = 0;
  for (auto _ : state) {
    uint16_t answer = 0;
    found += store.Find(keys[i++ & 63], answer);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindText)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_FindIp(benchmark::State& state) {
  CLocalCache<uint64_t>& store = ipStore();
  uint64_t found = 0;
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    uint16_t answer = 0;
    found += store.Find(i++ % (2 * kKeys) * 2654435761u % 4294967296u, answer);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindIp)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
