#include "engines/codeheur/rule_families.h"

#include "engines/codeheur/heuristics/commonheur.h"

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
  };
  return kFamilies;
}

}  // namespace codeheur
