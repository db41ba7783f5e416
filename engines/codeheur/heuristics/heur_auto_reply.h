// Auto-reply, report and part-structure heuristics: the one body of the
// family that no rule binds.
#pragma once

#include "engines/feature/cafeature.h"

namespace nnetheur {

// 1.0 when the message has 6 or more parts, multipart containers included;
// the rule frame's null-context and other-kind answers apply. Not bound.
float MoreThan5Parts(void* engines, void* context, CAFeature* feature);

}  // namespace nnetheur
