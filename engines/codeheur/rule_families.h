// The rule families whose rules are bound to their functions. A family adds
// its binding array here and its line to rule_families.cpp; a rule of a
// family not listed stays registered without a function.
#pragma once

#include <span>

#include "engines/codeheur/heuristic_registry.h"

namespace codeheur {

// Every bound family, in no particular order (a rule is bound at most once).
std::span<const RuleFamily> boundRuleFamilies();

}  // namespace codeheur
