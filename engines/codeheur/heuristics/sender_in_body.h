// The searches behind the rules that ask whether a message's body names its
// correspondents: addresses or registered domains looked up in the texts of
// the text parts and in the anchors of the HTML parts.
//
// Work: each listed string is searched once in every text part and anchor.
// Only the first kMaxSearchedStrings strings of a list are searched, so a
// header of thousands of addresses costs a bounded multiple of the body's
// size. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/assl/emlcontextif.h"
#include "engines/feature/cafeature.h"

namespace codeheur {

using StringList = std::vector<ascommon::sstring, ascommon::host_allocator<ascommon::sstring>>;

inline constexpr size_t kMaxSearchedStrings = 100;

// 1 when some string of the list occurs in the body, else 0 (also for a
// null context). HTML texts are searched ignoring ASCII case, text/plain
// texts in their lower-cased form; anchors (decoded, ASCII lower-cased) must
// contain the string, or in domain mode have it as their registered domain.
int32_t findInBody(const StringList& list, CEmlContextInterface* context, bool domainMode);

// The lower-case registered domain of an address or URL text (a leading
// apostrophe is dropped from the text itself). 0 with domain set, 0 with
// domain unchanged when the text has none, or the parser's error code.
int32_t getUrlDomain(ascommon::sstring& text, ascommon::sstring& domain);

// The e-mail variant of the sender-domain rule: 1.0 when the From addresses
// give at least one domain and none occurs in the body.
float mailFromDomainNotInBody(void* engines, void* context, CAFeature* feature);

// The send variant: 1.0 unless the sender's domain occurs in the outgoing
// HTML body's text or as the domain of one of its anchors; a sender without
// a domain, or a body without anchors, leaves 1.0.
float sendFromDomainNotInBody(void* engines, void* context, CAFeature* feature);

}  // namespace codeheur
