// The DKIM body hash on arbitrary input: the first line is the value of a
// DKIM-Signature header (its tags parsed as the header breaker does), the
// rest is the body. The body is canonicalised both ways, its hash computed
// for the header's own tags and again for each canonicalisation, algorithm
// and a few l= lengths around the body's, and checked against bh= through a
// header map; the header hash of the h= list runs over that map (the body
// also as a raw header value) both ways.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sstring.h"
#include "engines/dkim/dkim.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view first, rest;
  orvel_fuzz::splitFirstLine(data, size, first, rest);
  const ascommon::sstring body(rest.data(), rest.size());

  nsEmlComponents::CHeaderDKIM header;
  header.SetRawValue(std::string(first).c_str());
  header.Break(nullptr);
  ascommon::sstring hash;
  dkim::computeBodyHash(&header, body, hash);
  {
    nsEmlComponents::HeaderMap headers(nsEmlComponents::kHeaderMapBuckets);
    if (headers.add(ascommon::sstring("DKIM-SIGNATURE"), &header) == 0) {
      Json::Value json;
      dkim::checkBodyHash(headers, body, json);
      ascommon::sstring folded;
      dkim::foldWhitespace(body, folded);
      header.m_strValueRaw = body;
      header.m_strName = "DKIM-Signature";
      for (const char* c : {"relaxed/simple", "simple/simple"}) {
        const ascommon::sstring kept = header.m_strC;
        header.m_strC = c;
        dkim::computeHeaderHash(&header, headers, hash);
        header.m_strC = kept;
      }
    }
  }
  dkim::getHeaderCanonicalization(header.m_strC);

  for (const dkim::TypeCanonBody canon : {dkim::kCanonBodySimple, dkim::kCanonBodyRelaxed}) {
    ascommon::sstring canonical;
    if (dkim::canonicalizeBody(rest.data(), rest.size(), canon, canonical) != 0) continue;
    const auto length = static_cast<int32_t>(canonical.length());
    header.m_strC = canon == dkim::kCanonBodySimple ? "simple/simple" : "relaxed/relaxed";
    for (const char* algorithm : {"rsa-sha1", "rsa-sha256"}) {
      header.m_strA = algorithm;
      for (const int32_t l : {0, 1, length - 1, length, length + 1, -1, INT32_MAX}) {
        header.m_iL = l;
        dkim::computeBodyHash(&header, body, hash);
      }
    }
  }
  return 0;
}
