// Cost of the cloud-query property sequence per message: every fixture and
// corpus message broken once into headers and parts (outside the timing), then
// CloudUtils::storeCloudProperties over a fresh item store per message. And
// the URL order alone on messages of many URLs on one host or on many hosts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "breaking_libraries.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/clouddata/host_interleave.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/parts_breaker.h"
#include "engines/htmlparser/parts_container.h"
#include "host/property_store.h"
#include "support/test_messages.h"

namespace {

using namespace nsEmlComponents;

struct Message {
  std::unique_ptr<orvel_test::TreeHandle> tree;
  std::unique_ptr<nsBreakerStructs::CPartsContainer> parts;
  const CPart* root = nullptr;
};

struct Corpus : bench_breaking::Libraries {
  std::vector<Message> messages;

  Corpus() {
    if (!packer.packer) return;
    CHeaderBreaker headers(&conversion);
    headers.setRegexLibrary(regexes);
    CPartsBreaker breaker(&conversion, 5);
    breaker.setRegexLibrary(regexes);
    for (const auto& path : orvel_test::testMessages()) {
      Message m;
      m.tree = std::make_unique<orvel_test::TreeHandle>(packer.packer, orvel_test::readFile(path));
      if (!*m.tree) continue;
      m.parts = std::make_unique<nsBreakerStructs::CPartsContainer>();
      std::vector<IMimeEntity*> entities{m.tree->root()};
      for (size_t i = 0; i < entities.size(); ++i) {
        auto* part = new CPart();
        part->m_pMimeNode = entities[i];
        part->m_iDepth = i == 0 ? 0 : 1;
        for (IMimeEntity* child : orvel_test::childrenOf(entities[i])) {
          entities.push_back(child);
          ++part->m_uChildCount;
        }
        headers.breakHeaders(entities[i], &part->m_mapHeaders, &part->m_arrHeaders, nullptr);
        std::string type = orvel_test::contentTypeOf(entities[i]);
        for (char& c : type)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        part->m_mbsContentType = type.empty() ? "text/plain" : type.c_str();
        if (breaker.breakPart(part, 0) != 0 || m.parts->addPart(part) != 0) {
          delete part;
          continue;
        }
        if (i == 0) m.root = part;
      }
      if (m.root) messages.push_back(std::move(m));
    }
  }
  // Parts go before the libraries they were broken with.
  ~Corpus() { messages.clear(); }
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

void storeObject(BBInt& store, uint32_t id, ascommon::CBlackBoxObject* object) {
  store.Set(id, BB_TYPE_OBJECT, 0, static_cast<void*>(object));
}

void BM_CloudPropertySequence(benchmark::State& state) {
  Corpus& c = corpus();
  if (c.messages.empty()) {
    state.SkipWithError("no messages");
    return;
  }
  const ascommon::sstring extraReceived("X-RECEIVED");
  for (auto _ : state) {
    for (Message& m : c.messages) {
      orvelhost::CPropertyStore store;
      storeObject(store, nsBBItem::EmlHeaders, const_cast<ascommon::CMap<ascommon::sstring, CHeader*>*>(&m.root->m_mapHeaders));
      storeObject(store, nsBBItem::EmlHeadersArray, const_cast<ascommon::CArray<CHeader*, 64>*>(&m.root->m_arrHeaders));
      storeObject(store, nsBBItem::EmlParts, m.parts.get());
      CEmlItem item;
      item.itemBox = &store;
      CloudUtils::storeCloudProperties(&item, nullptr, nullptr, nullptr, &extraReceived, &c.conversion, 0x80000);
      benchmark::DoNotOptimize(store.Count());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.messages.size()));
  state.counters["messages"] = static_cast<double>(c.messages.size());
}

// n URLs: all on one host, or each on a host of its own.
void urlOrder(benchmark::State& state, bool oneHost) {
  const auto n = static_cast<size_t>(state.range(0));
  std::deque<ascommon::sstring> storage;
  CloudUtils::TextRefs urls, hosts;
  for (size_t i = 0; i < n; ++i) {
    char host[32], url[64];
    std::snprintf(host, sizeof host, oneHost ? "big.example.com" : "h%zu.example.net", 100000 + i);
    std::snprintf(url, sizeof url, "http://%s/p/%zu", host, 100000 + i);
    urls.push_back(&storage.emplace_back(url));
    if (!oneHost || i == 0) hosts.push_back(&storage.emplace_back(host));
  }
  for (auto _ : state) benchmark::DoNotOptimize(CloudUtils::interleaveByHost(urls, hosts).size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_UrlOrderOneHost(benchmark::State& state) { urlOrder(state, true); }
void BM_UrlOrderManyHosts(benchmark::State& state) { urlOrder(state, false); }

BENCHMARK(BM_CloudPropertySequence)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UrlOrderOneHost)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrlOrderManyHosts)->Arg(1000)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
