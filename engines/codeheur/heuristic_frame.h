// The frame every heuristic runs in, for the rule families:
//   1. a null context handle throws ASException "invalid context handle"
//      (trace at level 2, naming the rule's own source line);
//   2. a handle of another context kind answers 0.0 with no trace;
//   3. the rule computes through the context's accessors;
//   4. a value for a given feature is stored inside a catch-all: whatever the
//      store throws becomes ASException "CAFeature setinfo failed" (level 1);
//   5. the float is returned.
//
//   float CCodeHeurEngine::pfMailPartsCount(void* engines, void* context, CAFeature* feature) {
//     CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
//     if (!eml) return 0.0f;
//     ...
//     codeheur::storeInt(feature, count, HEUR_HERE);
//     return static_cast<float>(count);
//   }
#pragma once

#include <cstdint>

#include "common/sstring.h"
#include "engines/assl/emlcontextif.h"
#include "engines/feature/cafeature.h"

namespace codeheur {

struct SourceSpot {
  const char* file;
  int line;
};
#define HEUR_HERE (::codeheur::SourceSpot{__FILE__, __LINE__})

inline constexpr const char* kSetInfoFailed = "CAFeature setinfo failed";

// The exception trace line at level, then ASException "ASException - MESSAGE: <words>".
[[noreturn]] void throwAt(SourceSpot at, int32_t level, const char* words);

// Steps 1 and 2 for e-mail rules: the context, or null for another kind.
CEmlContextInterface* emlContext(void* context, SourceSpot at);
// The rules that need an outside caller's engines handle test it first.
void requireEnginesHandle(void* engines, SourceSpot at);

// Step 4. Nothing happens for a null feature; a feature of another kind than
// the store needs counts as a failing store.
void storeInt(CAFeature* feature, int32_t value, SourceSpot at, const char* words = kSetInfoFailed);
void storeText(CAFeature* feature, const ascommon::sstring& value, SourceSpot at,
               const char* words = kSetInfoFailed);

// A float measure as the integer a feature receives: truncated toward zero,
// kept within the 32-bit range; NaN gives 0.
int32_t truncateToInt32(float value);

}  // namespace codeheur
