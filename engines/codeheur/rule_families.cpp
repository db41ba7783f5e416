#include "engines/codeheur/rule_families.h"

namespace codeheur {

// Each family's file defines its RuleFamily; one line per family here.
extern const RuleFamily kGeneralFamily;    // heuristics/heur_general.cpp
extern const RuleFamily kPartShapeFamily;  // heuristics/heur_part_shape.cpp

std::span<const RuleFamily> boundRuleFamilies() {
  static const RuleFamily kFamilies[] = {
      kGeneralFamily,
      kPartShapeFamily,
  };
  return kFamilies;
}

}  // namespace codeheur
