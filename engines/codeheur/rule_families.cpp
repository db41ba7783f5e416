#include "engines/codeheur/rule_families.h"

namespace codeheur {

// Each family's bindings, defined beside its rules.
extern const std::span<const RuleBinding> kBodyTextRules;
extern const std::span<const RuleBinding> kHtmlMarkupRules;
extern const std::span<const RuleBinding> kPartShapeRules;
extern const std::span<const RuleBinding> kAttachmentRules;
extern const std::span<const RuleBinding> kUrlCountRules;
extern const std::span<const RuleBinding> kUrlFormRules;
extern const std::span<const RuleBinding> kAttachedImageRules;
extern const std::span<const RuleBinding> kBodyContentRules;

std::span<const RuleFamily> boundRuleFamilies() {
  static const RuleFamily kFamilies[] = {
      {"body text", kBodyTextRules},
      {"html markup", kHtmlMarkupRules},
      {"part shape", kPartShapeRules},
      {"attachments", kAttachmentRules},
      {"url counts", kUrlCountRules},
      {"url form", kUrlFormRules},
      {"attached images", kAttachedImageRules},
      {"body content", kBodyContentRules},
  };
  return kFamilies;
}

}  // namespace codeheur
