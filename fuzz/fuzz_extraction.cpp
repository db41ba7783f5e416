// The normalisers and validators of the extracted values on arbitrary text:
// URLs cut out of the whole input, then every line (a capture, cut at 255
// bytes as captures are) given as a "phone", a "qq" and a "btc" value of one
// extracted-values object and the object rewritten: lower-cased, look-alike
// digits replaced, split, digits kept, addresses looked up in the coin table
// and checked by its validators.
#include <json/json.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sstring.h"
#include "engines/clouddata/crypto_normalizer.h"
#include "engines/clouddata/phone_qq_normalizer.h"
#include "engines/clouddata/regex_extractions.h"

namespace {

const CPhoneQQNormalizer& phoneQQ() {
  static const CPhoneQQNormalizer* const made = [] {
    auto* normalizer = new CPhoneQQNormalizer();
    normalizer->init();
    return normalizer;
  }();
  return *made;
}

const CCryptoNormalizer& crypto() {
  static const CCryptoNormalizer* const made = new CCryptoNormalizer();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  phoneQQ();
  crypto();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  ascommon::sstring urlFree;
  CloudUtils::removeUrls(ascommon::sstring(all.data(), all.size()), &urlFree);

  Json::Value extracted(Json::objectValue);
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    // A capture keeps its first 255 bytes.
    const std::string_view line = all.substr(start, std::min<size_t>(end - start, 255));
    for (const char* member : {"phone", "qq", "btc"}) extracted[member].append(std::string(line));
    start = end + 1;
  }
  phoneQQ().processExtractions(extracted);
  crypto().ExtractCryptoAddresses(extracted);
  return 0;
}
