// The whole extraction pass (shipped asextract.ini, phone/QQ and crypto
// normalisers) over hostile text made of near-matches: digit groups one
// digit short, Base58 and Bech32 runs of the wrong length or checksum, "qq"
// with too few digits, addresses without a domain, URL fragments. Bytes per
// second at 256 KB and 1 MB show whether the work stays linear.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "engines/clouddata/crypto_normalizer.h"
#include "engines/clouddata/phone_qq_normalizer.h"
#include "engines/clouddata/regex_extractions.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "host/property_store.h"
#include "orvelbr/breaker/cloud_breaker.h"

namespace {

std::string hostileText(size_t size) {
  static const char* const kPieces[] = {
      "+1 (555) 12 ",                                // too few digits after the groups
      "555-12-3 ",                                   //
      "1A1zP1eP5QGefi2DMPTfTL5SLmv7Divf ",           // Base58, one character short of a valid one
      "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLz ",         // right length, wrong checksum
      "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5 ",  // Bech32 with a bad checksum
      "qq 1234 ",                                    // four digits
      "joe.doe.joe.doe@ ",                           // no domain
      "a@b.c ",                                      // one-letter top-level domain
      "http://x ",
      "www.",
      "1111111111111111111111111111111111111111111111 ",  // a Base58 run too long
      "０１２３４ ",
  };
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += kPieces[i % std::size(kPieces)];
  text.resize(size);
  return text;
}

struct World {
  World() {
    shared.maxHitsPerRegex = 10;
    const int32_t loaded = nsEmlModules::CCloudBreaker::LoadExtractRegexes(
        ORVEL_LIBS_FOLDER, ascommon::sstring(ORVEL_SOURCE_DIR "/data/asextract.ini"), &shared, false);
    ok = loaded == 0 && shared.extractRegexes && shared.extractRegexes->getSize() > 0 && phone.init() == 0;
  }
  nsEmlModules::SCloudBreakerSharedData shared;
  CPhoneQQNormalizer phone;
  CCryptoNormalizer crypto;
  bool ok = false;
};

// maxHits: the hits each expression may take per text (10 by default; all
// of them shows that every expression reads the whole text in one pass).
void extraction(benchmark::State& state, uint32_t maxHits) {
  static World world;
  for (uint64_t i = 0; world.ok && i < world.shared.extractRegexes->getSize(); ++i)
    world.shared.extractRegexes->getAt(i)->m_maxHits = maxHits;
  if (!world.ok) {
    state.SkipWithError("extraction expressions not loaded");
    return;
  }
  const std::string text = hostileText(static_cast<size_t>(state.range(0)));
  auto* part = new nsEmlComponents::CPart();
  auto* body = new nsEmlComponents::CPartBodyTextPlain();
  body->m_mbsText.assign(text.data(), text.size());
  body->m_mbslwrText = body->m_mbsText;
  body->m_mbslwrText.UTF8_tolower(false);
  part->m_pBody = body;
  nsBreakerStructs::CPartsContainer container;
  container.addPart(part);
  for (auto _ : state) {
    orvelhost::CPropertyStore store;
    store.Set(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0,
              static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(&container)));
    CEmlItem item;
    item.itemBox = &store;
    CloudUtils::storeRegexExtractions(&item, world.shared.extractRegexes, -1, &world.phone, &world.crypto);
    store.Remove(nsBBItem::EmlParts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_ExtractionOfNearMatches(benchmark::State& state) { extraction(state, 10); }
void BM_ExtractionOfNearMatchesAllHits(benchmark::State& state) { extraction(state, UINT32_MAX); }
BENCHMARK(BM_ExtractionOfNearMatches)->Arg(256 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractionOfNearMatchesAllHits)->Arg(256 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
