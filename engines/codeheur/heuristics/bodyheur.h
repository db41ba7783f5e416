// The bindings of the body rule families (body text and parameterised rules,
// HTML markup, part shape, attachments, URL counts, URL form, attached images
// and archive members, body content). Each array is constant and
// constant-initialised.
#pragma once

#include <span>

#include "engines/codeheur/heuristic_registry.h"

namespace codeheur {

extern const std::span<const RuleBinding> kBodyTextRules;
extern const std::span<const RuleBinding> kHtmlMarkupRules;
extern const std::span<const RuleBinding> kPartShapeRules;
extern const std::span<const RuleBinding> kAttachmentRules;
extern const std::span<const RuleBinding> kUrlCountRules;
extern const std::span<const RuleBinding> kUrlFormRules;
extern const std::span<const RuleBinding> kAttachedImageRules;
extern const std::span<const RuleBinding> kBodyContentRules;

}  // namespace codeheur
