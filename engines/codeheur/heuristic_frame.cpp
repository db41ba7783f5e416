#include "engines/codeheur/heuristic_frame.h"

#include <cmath>

#include "common/as_exceptions.h"
#include "engines/feature/intfeature.h"
#include "engines/feature/ustringfeature.h"

namespace codeheur {

void throwAt(SourceSpot at, int32_t level, const char* words) {
  (*_as_trace_ptr())(level, AS_EXCEPTION_PREFIX "ASException - MESSAGE: %s\n", ::ascommon::platform::currentThreadId(),
                     _as_source_basename(at.file), at.line, words);
  throw ASException("ASException - MESSAGE: %s", words);
}

CEmlContextInterface* emlContext(void* context, SourceSpot at) {
  if (!context) throwAt(at, AS_TRACE_WARNING, "invalid context handle");
  return CEmlContextInterface::FromHandle(context);
}

void requireEnginesHandle(void* engines, SourceSpot at) {
  if (!engines) throwAt(at, AS_TRACE_WARNING, "invalid engines handle");
}

namespace {

// The store inside the frame's catch-all; the kind is checked, so a feature
// of another kind fails like a throwing setter instead of being misused.
template <typename Feature, typename Value>
void store(CAFeature* feature, const Value& value, SourceSpot at, const char* words) {
  if (!feature) return;
  try {
    auto* target = dynamic_cast<Feature*>(feature);
    if (!target) throw ASBadFeatureType();
    target->setValue(value);
  } catch (...) {
    throwAt(at, AS_TRACE_ERROR, words);
  }
}

}  // namespace

void storeInt(CAFeature* feature, int32_t value, SourceSpot at, const char* words) {
  store<CIntFeature>(feature, value, at, words);
}

void storeText(CAFeature* feature, const ascommon::sstring& value, SourceSpot at, const char* words) {
  store<CUtf8StringFeature>(feature, value, at, words);
}

int32_t truncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace codeheur
