// Cost per message of the signature properties: the Subject's and the
// body's fuzzy signatures and the fingerprints of body, Subject, parts and
// sender, written into a property store as the cloud breaker does. The
// messages are the shared corpus, broken beforehand outside the timing
// (headers and parts on the real packer, Unicode and regex libraries); a
// few made-up messages stand in when the corpus is absent. items_per_second
// is messages per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/string_conversion.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/parts_breaker.h"
#include "engines/htmlparser/parts_container.h"
#include "host/property_store.h"
#include "pattlib/pattliblib.h"
#include "runtime/stowkit_binding.h"
#include "support/signature_world.h"

namespace {

using namespace nsEmlComponents;

struct Message {
  std::unique_ptr<orvel_test::TreeHandle> tree;
  std::unique_ptr<nsBreakerStructs::CPartsContainer> container;
  CPart* root = nullptr;
  std::unique_ptr<orvel_test::SignatureWorld> madeUp;

  HeaderMap* headers() { return madeUp ? madeUp->headers() : &root->m_mapHeaders; }
  nsBreakerStructs::CPartsContainer* parts() { return madeUp ? madeUp->parts() : container.get(); }
};

struct Corpus {
  orvel_test::StowkitBinding packer{ORVEL_LIB_STOWKIT};
  ascommon::CStringConversion conversion{false};
  pattlib::SLibrary* regexes = nullptr;
  std::vector<Message> messages;

  Corpus() {
    conversion.loadLibrary(ascommon::sstring(std::filesystem::path(GLYPHKIT_LIBRARY).parent_path().string().c_str()));
    regexes = pattlib::loadLibrary(
        ascommon::sstring(std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().string().c_str()), nullptr);
    if (packer.packer) breakCorpus();
    if (messages.empty()) makeUp();
  }
  ~Corpus() {
    messages.clear();
    if (regexes) pattlib::unloadLibrary(regexes);
  }

  void breakCorpus() {
    CHeaderBreaker headers(&conversion);
    headers.setRegexLibrary(regexes);
    CPartsBreaker breaker(&conversion, 5);
    breaker.setRegexLibrary(regexes);
    breaker.setEncodedImageMaxSize(0x80000);
    breaker.setEncodedBinaryPartMaxSize(0x80000);
    for (const auto& path : orvel_test::corpusMessages()) {
      Message message;
      message.tree = std::make_unique<orvel_test::TreeHandle>(packer.packer, orvel_test::readFile(path));
      if (!*message.tree) continue;
      message.container = std::make_unique<nsBreakerStructs::CPartsContainer>();
      std::vector<IMimeEntity*> entities{message.tree->root()};
      std::vector<int32_t> depths{0};
      for (size_t i = 0; i < entities.size(); ++i) {
        auto* part = new CPart();
        part->m_pMimeNode = entities[i];
        part->m_iDepth = depths[i];
        for (IMimeEntity* child : orvel_test::childrenOf(entities[i])) {
          entities.push_back(child);
          depths.push_back(depths[i] + 1);
          ++part->m_uChildCount;
        }
        headers.breakHeaders(entities[i], &part->m_mapHeaders, &part->m_arrHeaders, nullptr);
        std::string type = part->m_mapHeaders.lookup(ascommon::sstring("CONTENT-TYPE"))
                               ? orvel_test::contentTypeOf(entities[i])
                               : (i == 0 ? "text/plain" : "");
        for (char& c : type)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        part->m_mbsContentType = type.c_str();
        if (i == 0) {
          message.root = part;
          message.container->setRootPart(part);
        }
        uint64_t images = 0;
        if (breaker.breakPart(part, images) != 0 || message.container->addPart(part) != 0) {
          if (i == 0) message.root = nullptr;
          message.container->discardPart(part);
        }
      }
      if (message.root) messages.push_back(std::move(message));
    }
  }

  void makeUp() {
    for (int m = 0; m < 8; ++m) {
      Message message;
      message.madeUp = std::make_unique<orvel_test::SignatureWorld>();
      std::string body;
      for (int i = 0; i < 60 * (m + 1); ++i) body += "line " + std::to_string(i * 7919 % 1009) + " of the offer\n";
      message.madeUp->subject("Limited offer for you " + std::to_string(m), "Limited offer for you");
      message.madeUp->addresses("TO", {{"Ann Reader", "ann.reader@example.com"}});
      message.madeUp->addresses("FROM", {{"Shop News", "news@shop-x.example"}});
      message.madeUp->plain(body);
      message.madeUp->html("<p>" + body + "</p>", body, {"http://shop-x.example/offer"});
      messages.push_back(std::move(message));
    }
  }
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

void BM_SignaturesPerMessage(benchmark::State& state) {
  Corpus& c = corpus();
  FuzzyEngine fuzzy;
  fuzzy.m_mode = FuzzyEngine::kModeExact;
  CFiprEngine fingerprints(&c.conversion);
  fingerprints.init(SFiprConfig{});
  for (auto _ : state) {
    for (Message& message : c.messages) {
      orvelhost::CPropertyStore store;
      CloudUtils::setSubjectFuzzy(message.headers(), &store);
      if (CHeader** from = message.headers()->lookup(ascommon::sstring("FROM"))) {
        CloudUtils::setFromNameFingerprint(*from, &store, &fingerprints);
        CloudUtils::setFromDomainFingerprint(&store, &fingerprints);
      }
      CloudUtils::setBodyFuzzy(message.headers(), message.parts(), &store, &fuzzy);
      CloudUtils::setFingerprints(message.headers(), message.parts(), &store, &fingerprints);
      benchmark::DoNotOptimize(store.Count());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.messages.size()));
  state.counters["messages"] = static_cast<double>(c.messages.size());
}

BENCHMARK(BM_SignaturesPerMessage)->Unit(benchmark::kMillisecond);

}  // namespace
