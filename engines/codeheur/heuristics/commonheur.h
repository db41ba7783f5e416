// The bindings of the common rule families (message structure, summaries,
// links and images, correspondents in the body, sender domain against URL
// hosts). Each array is constant and constant-initialised.
#pragma once

#include <span>

#include "engines/codeheur/heuristic_registry.h"

namespace codeheur {

extern const std::span<const RuleBinding> kMessageStructureRules;
extern const std::span<const RuleBinding> kMessageSummaryRules;
extern const std::span<const RuleBinding> kLinkImageRules;
extern const std::span<const RuleBinding> kSenderInBodyRules;
extern const std::span<const RuleBinding> kSenderUrlHostRules;

}  // namespace codeheur
