// "Eml Performer Module for the Mail Entity Type": writes the verdict into
// the message. It never decides anything: the dispatcher's perform step calls
// PerformAction through the host's manager once per action, and each action
// writes one header (or the Subject tag) into the item's header map (item
// property 20001), marks the header changed and the item dirty. The host then
// commits the item through the breaker, which writes every changed header of
// the map back into the message (engines/htmlparser/header_commit.h).
//
// Values come partly from the message and the network (the stamp embeds URL
// domains, list names, cloud texts): every value is stored as one logical
// line (CR/LF runs become blanks), and the commit folds long fields.
//
// Threads: the perform step calls from the dispatcher under the dispatcher's
// shared lock; the performer takes no lock of its own. Different items may be
// performed at once; each works on its own header map.
#pragma once

#include <cstdint>

#include "common/module_base.h"
#include "engines/htmlparser/header_breaker.h"

namespace nsEmlModules {

// Actions of PerformAction (4 and 7 are unknown and do nothing); the
// dispatcher's perform step sends them.
enum : uint32_t {
  kPerformTagSpam = 0,          // Subject prefixed with the spam tag
  kPerformTagPhishing = 1,      // Subject prefixed with the phishing tag (or the spam tag)
  kPerformSpamHeader = 2,       // verdict header from the spam template
  kPerformLegitHeader = 3,      // verdict header from the legit template
  kPerformHitRulesHeader = 5,   // hit rules (item 21095)
  kPerformStampHeader = 6,      // the spam stamp (output 100)
  kPerformAllFiltersHeader = 8, // all-filters hit rules (output 22013)
  kPerformPmHeader = 9,         // the PM value (item 22041)
};

inline constexpr const char* kAllFiltersHeaderName = "X-VLAS-ALLFILTERS";
// The template expansion writes at most this many characters.
inline constexpr size_t kTemplateMaxOutput = 1023;

// Per-session settings of the performer.
struct SPerformerSession : ascommon::CHostAllocated {
  uint8_t tagSpamSubject = 0;
  uint8_t tagPhishSubject = 0;
  ascommon::sstring spamTag{"[spam]"};
  ascommon::sstring phishTag{"[phishing]"};
  uint8_t addHeader = 0;
  ascommon::sstring headerName{"X-Velmora-Spam"};
  ascommon::sstring spamValue{"Yes ($score)"};
  ascommon::sstring legitValue{"No  ($score)"};
  uint8_t addAsslHeader = 0;
  ascommon::sstring asslHeaderName{"X-Velmora-ASSL-Hit-Rules"};
  uint8_t spamStampEnabled = 1;
  ascommon::sstring spamStampHeaderName{"X-Velmora-SpamStamp"};
  uint8_t addPmHeader = 0;
  ascommon::sstring pmHeaderName{"X-Velmora-PM"};
};

class CEmlPerformer final : public CAPerformer {
 public:
  explicit CEmlPerformer(const ascommon::sstring& name);
  ~CEmlPerformer() override;

  ORVEL_MODULE_SLOTS;

  // 0, or the -104 report of a failure.
  int32_t PerformAction(uint64_t session, CEmlItem* item, uint32_t action) override;
  // Headers and body for every action.
  uint8_t GetRequiredBreaker(uint32_t action) override;

  SPerformerSession* sessionRecord(uint64_t session) {
    return static_cast<SPerformerSession*>(getSessionData(session));
  }

  // The template with "$score" replaced by the score (output 2) in decimal
  // and "$categ" by the category text (none is filled: empty). Empty when
  // the template is empty or the score is absent. At most
  // kTemplateMaxOutput characters: the walk stops when the output is full.
  static ascommon::sstring expandTemplate(CEmlItem* item, const ascommon::sstring& pattern);
  // Sets the header of that name (found by upper-cased name, else by the
  // name in any case among the headers added before) to value, or adds it
  // under the name as given. Nothing for an empty name or value. Throws when
  // the name belongs to a header of another kind.
  static void setOtherHeader(nsEmlComponents::HeaderMap& map, const ascommon::sstring& name, const char* value);
  // Puts tag before the Subject's raw value (no blank between), or adds a
  // Subject that holds the tag alone.
  static void prefixSubject(nsEmlComponents::HeaderMap& map, const ascommon::sstring& tag);

 private:
  int32_t applySessionSettings(uint64_t session);
  int32_t performAction(uint64_t session, CEmlItem* item, uint32_t action);
};

}  // namespace nsEmlModules
