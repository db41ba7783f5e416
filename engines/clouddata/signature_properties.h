// Writers of the signature properties of the cloud query: fuzzy signatures
// of body (21146, 21147) and raw Subject (21220), fingerprints of body,
// Subject, parts, first From display name and From domain with their modes
// and the word lists behind them (21224-21273), and the topics (21264).
//
// Each writer writes only what its engine computed; a null engine or store
// writes nothing, and no writer's failure stops another. Message text
// reaches traces only at the most verbose level, capped.
//
// Threads: the engines are only read; each call writes into its own item's
// store, so items may be written on many threads at once.
#pragma once

#include <cstdint>

#include "common/bbint.h"
#include "common/sstring.h"
#include "engines/clouddata/address_words.h"
#include "engines/htmlparser/header_breaker.h"

class FuzzyEngine;
class CFiprEngine;
class CCategoryClassifierEngine;
namespace nsBreakerStructs {
class CPartsContainer;
}

namespace CloudUtils {

// Block size and letter bounds of the Subject's fuzzy signature.
inline constexpr uint32_t kSubjectFuzzyBlockSize = 4;
inline constexpr uint32_t kSubjectFuzzyMinLetters = 4;
inline constexpr uint32_t kSubjectFuzzyMaxLetters = 10;
// The encoding every text fingerprint here uses.
inline constexpr uint32_t kTextFingerprintMode = 13;

// 21220: the exact fuzzy signature of the raw Subject value. 0.
int32_t setSubjectFuzzy(nsEmlComponents::HeaderMap* headers, BBInt* store);
// 21146, 21147: the body's fuzzy (or MD5 letter) signature. 0.
int32_t setBodyFuzzy(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts, BBInt* store,
                     const FuzzyEngine* engine);
// 21238, 21273: fingerprint of the From header's first display name; 21273
// = 0 when that name is empty. The engine's result.
int32_t setFromNameFingerprint(nsEmlComponents::CHeader* from, BBInt* store, const CFiprEngine* engine);
// 21250: fingerprint of the From domain (21218, read back) with each '-'
// spelt "bWludXM". The engine's result, 0 when nothing was computed.
int32_t setFromDomainFingerprint(BBInt* store, const CFiprEngine* engine);
// Each '-' replaced by the seven bytes "bWludXM".
ascommon::sstring replaceMinus(const ascommon::sstring& text);
// 21224, 21225, 21233, 21251, 21265, 21271, 21269, 21244, 21245, 21272,
// 21268, 21230, 21231, 21239, 21240, in that order. 0.
int32_t setFingerprints(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                        BBInt* store, const CFiprEngine* engine);
// 21264: the category classifier's topics. The classifier is not built
// yet: nothing is written and the result is 0.
int32_t setTopics(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts, BBInt* store,
                  CCategoryClassifierEngine* classifier);

}  // namespace CloudUtils
