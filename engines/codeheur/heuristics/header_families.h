// The rule families over the message headers, for rule_families.cpp: each
// file of the family defines its rules and binds them here.
#pragma once

#include <span>

#include "engines/codeheur/heuristic_registry.h"

namespace codeheur {

extern const std::span<const RuleBinding> kMissingHeaderRules;    // heur_missing_header.cpp

}  // namespace codeheur
