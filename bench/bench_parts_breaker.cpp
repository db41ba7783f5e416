// Throughput of the parts breaker over the fixture messages and the corpus,
// per road: every text/plain part, and every text/html part, of every
// message, broken as the cloud breaker does (headers broken beforehand,
// outside the timing). The counter bytes_per_second is the part bytes
// (decoded body) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "breaking_libraries.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/parts_breaker.h"
#include "pattlib/pattliblib.h"
#include "runtime/stowkit_binding.h"

namespace {

using namespace nsEmlComponents;

struct Corpus : bench_breaking::Libraries {
  std::vector<std::unique_ptr<orvel_test::TreeHandle>> trees;
  std::vector<CPart*> plain, html;
  uint64_t plainBytes = 0, htmlBytes = 0;

  Corpus() {
    if (!packer.packer) return;
    CHeaderBreaker headers(&conversion);
    headers.setRegexLibrary(regexes);
    for (const auto& path : orvel_test::testMessages()) {
      auto tree = std::make_unique<orvel_test::TreeHandle>(packer.packer, orvel_test::readFile(path));
      if (!*tree) continue;
      std::vector<IMimeEntity*> entities{tree->root()};
      std::vector<int32_t> depths{0};
      for (size_t i = 0; i < entities.size(); ++i) {
        for (IMimeEntity* child : orvel_test::childrenOf(entities[i])) {
          entities.push_back(child);
          depths.push_back(depths[i] + 1);
        }
        std::string ct = orvel_test::contentTypeOf(entities[i]);
        for (char& c : ct)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool isPlain = ct == "text/plain", isHtml = ct == "text/html";
        if (!isPlain && !isHtml) continue;
        auto* part = new CPart();
        part->m_pMimeNode = entities[i];
        part->m_iDepth = depths[i];
        part->m_mbsContentType = ct.c_str();
        headers.breakHeaders(entities[i], &part->m_mapHeaders, &part->m_arrHeaders, nullptr);
        const int32_t size = entities[i]->GetBody(nullptr, 0, stowkit::kBodyDecoded);
        (isPlain ? plain : html).push_back(part);
        (isPlain ? plainBytes : htmlBytes) += size > 0 ? static_cast<uint64_t>(size) : 0;
      }
      trees.push_back(std::move(tree));
    }
  }
  ~Corpus() {
    for (CPart* p : plain) delete p;
    for (CPart* p : html) delete p;
    trees.clear();
  }
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

void run(benchmark::State& state, std::vector<CPart*>& parts, uint64_t bytes) {
  Corpus& c = corpus();
  if (parts.empty()) {
    state.SkipWithError("no parts of this kind in the corpus");
    return;
  }
  CPartsBreaker breaker(&c.conversion, 5);
  breaker.setRegexLibrary(c.regexes);
  breaker.setEncodedImageMaxSize(0x80000);
  for (auto _ : state) {
    for (CPart* part : parts) {
      benchmark::DoNotOptimize(breaker.breakPart(part, 0));
      delete part->m_pBody;
      part->m_pBody = nullptr;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["parts"] = static_cast<double>(parts.size());
}

void BM_PartsBreakerPlain(benchmark::State& state) { run(state, corpus().plain, corpus().plainBytes); }
void BM_PartsBreakerHtml(benchmark::State& state) { run(state, corpus().html, corpus().htmlBytes); }

BENCHMARK(BM_PartsBreakerPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartsBreakerHtml)->Unit(benchmark::kMillisecond);

}  // namespace
