// Signature writers of the cloud-query sequence: the Subject and body fuzzy
// signatures, the fingerprints of the body, Subject, parts and sender, and
// the topics. They run on the breaker's fuzzy, fingerprint and classifier
// engines; until those engines are part of the breaker's shared data the
// sequence passes none, and these write nothing.
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

int32_t setSubjectFuzzy(HeaderMap*, BBInt*) { return 0; }

int32_t setFromNameFingerprint(CHeader*, BBInt*, CFiprEngine*) { return 0; }

int32_t setFromDomainFingerprint(BBInt*, CFiprEngine*) { return 0; }

int32_t setBodyFuzzy(HeaderMap*, CPartsContainer*, BBInt*, FuzzyEngine*) { return 0; }

int32_t setFingerprints(HeaderMap*, CPartsContainer*, BBInt*, CFiprEngine*) { return 0; }

int32_t setTopics(HeaderMap*, CPartsContainer*, BBInt*, CCategoryClassifierEngine*) { return 0; }

}  // namespace CloudUtils
