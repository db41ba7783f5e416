#include "engines/codeheur/rule_families.h"

namespace codeheur {

// Each family's bindings, defined beside its rules.
extern const std::span<const RuleBinding> kBodyTextRules;

std::span<const RuleFamily> boundRuleFamilies() {
  static const RuleFamily kFamilies[] = {
      {"body text", kBodyTextRules},
  };
  return kFamilies;
}

}  // namespace codeheur
