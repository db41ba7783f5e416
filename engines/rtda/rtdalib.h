// Section builders of the cloud request: each reads what the cloud breaker
// and the other filters left in one item's stores and adds one top-level
// member to the request JSON. Each result is informative only; a missing
// property leaves its section out. No state: calls on different items may
// run at once; one item, one thread. Work is linear in the property sizes.
#pragma once

#include <cstdint>

#include "common/json_compat.h"

class CEmlItem;

namespace rtdalib {

// "apm": the advanced pattern-matching hit flags (item 21181) as
// "apm"."pattern" with "apm"."v" = 1. -1 without an item or its store; 0
// otherwise (also when the flags are absent: no section).
int32_t addApmPattern(CEmlItem* item, Json::Value& request);

// A member of an object as an integer: numbers and booleans convert, a text
// is read as a decimal number (its leading digits, 0 without), anything else
// and an absent member give 0.
int32_t getIntMember(const Json::Value& value, const char* name);

}  // namespace rtdalib
