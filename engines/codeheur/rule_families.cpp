#include "engines/codeheur/rule_families.h"

#include "engines/codeheur/heuristics/header_families.h"

namespace codeheur {

// Built on first use: the families' arrays live in their own files.
std::span<const RuleFamily> boundRuleFamilies() {
  static const RuleFamily kFamilies[] = {
      {"missing header and address", kMissingHeaderRules},
      {"header character class and length", kHeaderCharsRules},
      {"header conversion and subject form", kHeaderConversionRules},
      {"header and subject measures", kHeaderMeasureRules},
      {"header presence", kHeaderPresenceRules},
      {"address form, look-alike and Received host", kAddressFormRules},
      {"subject, name and attachment equality", kNameEqualityRules},
  };
  return kFamilies;
}

}  // namespace codeheur
