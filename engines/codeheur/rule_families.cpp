#include "engines/codeheur/rule_families.h"

namespace codeheur {

// No family is bound yet. Each one that lands adds its line to a table here,
//   constexpr RuleFamily kFamilies[] = {{"message structure", kStructureRules}, ...};
// and this answers that table.
std::span<const RuleFamily> boundRuleFamilies() { return {}; }

}  // namespace codeheur
