// The rule families over the message headers, for rule_families.cpp: each
// file of the family defines its rules and binds them here.
#pragma once

#include <span>

#include "engines/codeheur/heuristic_registry.h"

namespace codeheur {

extern const std::span<const RuleBinding> kMissingHeaderRules;    // heur_missing_header.cpp
extern const std::span<const RuleBinding> kHeaderCharsRules;      // heur_header_chars.cpp
extern const std::span<const RuleBinding> kHeaderConversionRules; // heur_header_conversion.cpp
extern const std::span<const RuleBinding> kHeaderMeasureRules;    // heur_header_measures.cpp
extern const std::span<const RuleBinding> kHeaderPresenceRules;   // heur_header_presence.cpp
extern const std::span<const RuleBinding> kAddressFormRules;      // heur_address_form.cpp
extern const std::span<const RuleBinding> kNameEqualityRules;     // heur_name_equality.cpp

}  // namespace codeheur
