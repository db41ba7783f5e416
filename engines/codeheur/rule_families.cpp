/*
 * Gathers the rule families of the engine into one table and hands it out as a span. Some families
 * come as a bare list of bindings and get their display name here; others arrive as complete
 * RuleFamily objects defined elsewhere and are copied in. The table is filled during the first
 * call and the same array is returned by later ones.
 */
#include "engines/codeheur/rule_families.h"

#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/header_families.h"

namespace codeheur {

// Families that define their RuleFamily in their own file.
extern const RuleFamily kGeneralFamily;          // heuristics/heur_general.cpp
// A const object at namespace scope has internal linkage by default, so the defining file must see
// or write extern too, or the link fails.
extern const RuleFamily kPartShapeFamily;        // heuristics/heur_part_shape.cpp
extern const RuleFamily kReceivedFamily;         // heuristics/heur_received.cpp
extern const RuleFamily kMessageIdFamily;        // heuristics/heur_message_id.cpp
extern const RuleFamily kAddressEqualityFamily;  // heuristics/heur_address_equality.cpp
extern const RuleFamily kAutoReplyFamily;        // heuristics/heur_auto_reply.cpp
extern const RuleFamily kLinkFamily;             // heuristics/heur_links.cpp
extern const RuleFamily kHttpFamily;             // heuristics/heur_http.cpp

// Each family adds its line here. Built on first use, so the families'
// binding spans (constant-initialised in their own files) are always ready.
std::span<const RuleFamily> boundRuleFamilies() {
  // The length is deduced from the list, so adding a family takes one entry and no count to
  // update.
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
      kGeneralFamily,
      kPartShapeFamily,
      kReceivedFamily,
      kMessageIdFamily,
      kAddressEqualityFamily,
      kAutoReplyFamily,
      kLinkFamily,
      {"body text", kBodyTextRules},
      {"html markup", kHtmlMarkupRules},
      {"part shape, URL length and image URL", kPartShapeRules},
      {"attachments", kAttachmentRules},
      {"url counts", kUrlCountRules},
      {"url form", kUrlFormRules},
      {"attached images", kAttachedImageRules},
      {"body content", kBodyContentRules},
      kHttpFamily,
  };
  // The span refers to the static array, so it stays valid after the return and callers need not
  // copy it.
  return kFamilies;
}

}  // namespace codeheur
