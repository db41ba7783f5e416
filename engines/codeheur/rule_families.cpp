#include "engines/codeheur/rule_families.h"

namespace codeheur {

// Each family's file defines its RuleFamily; one line per family here.
extern const RuleFamily kGeneralFamily;    // heuristics/heur_general.cpp
extern const RuleFamily kPartShapeFamily;  // heuristics/heur_part_shape.cpp
extern const RuleFamily kReceivedFamily;   // heuristics/heur_received.cpp
extern const RuleFamily kMessageIdFamily;  // heuristics/heur_message_id.cpp
extern const RuleFamily kAddressEqualityFamily;  // heuristics/heur_address_equality.cpp
extern const RuleFamily kAutoReplyFamily;     // heuristics/heur_auto_reply.cpp
extern const RuleFamily kLinkFamily;          // heuristics/heur_links.cpp

std::span<const RuleFamily> boundRuleFamilies() {
  static const RuleFamily kFamilies[] = {
      kGeneralFamily,
      kPartShapeFamily,
      kReceivedFamily,
      kMessageIdFamily,
      kAddressEqualityFamily,
      kAutoReplyFamily,
      kLinkFamily,
  };
  return kFamilies;
}

}  // namespace codeheur
