#include "engines/codeheur/rule_families.h"

#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/header_families.h"

namespace codeheur {

// Each family adds its line here. Built on first use, so the families'
// binding spans (constant-initialised in their own files) are always ready.
std::span<const RuleFamily> boundRuleFamilies() {
  static const RuleFamily kFamilies[] = {
      {"message structure", kMessageStructureRules},
      {"message summary", kMessageSummaryRules},
      {"links and images", kLinkImageRules},
      {"sender in the body", kSenderInBodyRules},
      {"sender domain against URL hosts", kSenderUrlHostRules},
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
