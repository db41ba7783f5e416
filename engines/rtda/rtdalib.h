// Section builders of the cloud request: each reads what the cloud breaker
// and the other filters left in one item's stores and adds one top-level
// member to the request JSON. Each result is informative only; a missing
// property leaves its section out. No state: calls on different items may
// run at once; one item, one thread. Work is linear in the property sizes;
// the lists copied into the request are capped by the caller's limits.
//
// What identifies a person travels hashed: addresses and domains as MD5
// hexadecimal, extracted phone, QQ and coin values as their digests. Only
// the hop and envelope IP addresses and the extraction kinds the extraction
// file defines beyond those go as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json_compat.h"

class CCodeHeurEngine;
class CEmlItem;
class CIpDatabase;

namespace rtdalib {

// "apm": the advanced pattern-matching hit flags (item 21181) as
// "apm"."pattern" with "apm"."v" = 1. -1 without an item or its store; 0
// otherwise (also when the flags are absent: no section).
int32_t addApmPattern(CEmlItem* item, Json::Value& request);

// ---- Where the message came from (rtda_hops.cpp) ----------------------------

// "ip": the extra Received header's value (21221), then the Received hops
// that have an IP not in skipIps (may be null), the first hop received by
// the Authentication-Results service carrying its verdicts (else one
// verdict-only entry), the public-hop count and the other IP headers
// (21248). 0.
int32_t addReceivedIps(CEmlItem* item, Json::Value& request, const CIpDatabase* skipIps);

// "env_info": the client IP (21221 when it is an IPv4 text, else output
// 2021), the envelope sender (2020), the authentication flag (2022), then
// "spf_check" and "v". Without an IP or sender, 2022 is needed for the last
// two. -1 without the item or its output store; else 0.
int32_t addEnvelopeInfo(CEmlItem* item, Json::Value& request, bool spfEnabled);

// ---- Links, images, attachments (rtda_links.cpp) ------------------------------

// "url": the first limit link URLs (21223) with their count and the hidden
// count (21266), and up to limit + 1 bare IPs (21254) in "valg". Nothing
// for a limit below 1. 0.
int32_t addUrls(CEmlItem* item, Json::Value& request, int32_t limit);
// "img_url": the first limit image URLs (21229) and their count. 0.
int32_t addImageUrls(CEmlItem* item, Json::Value& request, int32_t limit);
// "img": the "img" member of the image JSON (21300), whole (the breaker
// lists at most 10 images); limit is not used. 0.
int32_t addImages(CEmlItem* item, Json::Value& request, int32_t limit);
// "bin": the "info" objects of the first limit attachments (21232) without
// their file names, the attachment count and the first 5 names (21246). 0.
int32_t addAttachments(CEmlItem* item, Json::Value& request, int32_t limit);

// ---- Signatures (rtda_signatures.cpp) ----------------------------------------

// "fipr": "v" 3, the body fingerprint and its mode (only with the body word
// count, which also goes to "chars"."words"), the second body fingerprint and
// the Subject fingerprint, each pair only when both halves are stored. 0.
int32_t addFingerprints(CEmlItem* item, Json::Value& request);
// "fipr_sign": "v" 1, the From display-name and From-domain fingerprints,
// the parts fingerprint with its mode. 0.
int32_t addFingerprintSigns(CEmlItem* item, Json::Value& request);
// "fipr_sign"."heur": the short codes of the heuristics that hit the item, in
// the engine's order; no hit, no member. The engine is only read (any number
// of items at once). 0; nothing without an engine; -50 when the item gives
// no e-mail context (no header map or parts): no codes, nothing thrown.
int32_t addHeuristicCodes(CEmlItem* item, Json::Value& request, CCodeHeurEngine* engine);
// "fuzzy": the body fuzzy signature and its block size, when the signature
// is not empty. 0.
int32_t addFuzzy(CEmlItem* item, Json::Value& request);
// "hts": the HTML trace min-hash signature with its tag and shingle counts,
// when all three are stored. 0.
int32_t addHtmlTextSign(CEmlItem* item, Json::Value& request);

// ---- Text statistics, header summaries, DKIM (rtda_text.cpp) -----------------
// Stored JSON texts go in parsed; one that does not parse leaves its member
// out (the reader caps nesting).

// "chars": "v" 2 with "val" the character statistics (an object), the HTML
// colours and font sizes, and "val"."Words" (the word counts, -1 when
// absent; "fname" only when known). 0.
int32_t addCharacterInfo(CEmlItem* item, Json::Value& request);
// "chars"."val"."Topics": the classifier's topics, when they are an object. 0.
int32_t addTopics(CEmlItem* item, Json::Value& request);
// "hsum": "val" the address-shape pattern, "stats" the header counters,
// each with "v" 1. 0.
int32_t addHeaderSummaries(CEmlItem* item, Json::Value& request);
// "dkim": per member of the DKIM findings, an object's "md5" text, an
// integer, or the "attr_list"/"attr_i"/"attr_s" texts; "v" 1 once an "md5"
// was copied. -1 without the item or its output store; else 0.
int32_t addDkim(CEmlItem* item, Json::Value& request);

// ---- Senders, addresses, extracted values (rtda_senders.cpp) -----------------

// "header": the digests of the From and Reply-To addresses, lower-cased and
// webmail-normalised. 0.
int32_t addHeaderAddresses(CEmlItem* item, Json::Value& request);
// One section per kind of 21228: "email*" kinds as address digests, "phone*",
// "qq*" and "btc*" as their "md5" members (and "btc" "type"), any other kind
// copied. 0.
int32_t addExtractedValues(CEmlItem* item, Json::Value& request);
// "email": digests of the HTML parts' address matches as found, each once,
// while "email"."val" holds fewer than 10. -3 without the parts container
// or its HTML list; else 0.
int32_t addHtmlEmails(CEmlItem* item, Json::Value& request);

// "od" members from the sender properties; the domain builders also store
// the parent domains of the From (21263) and Reply-To (21309) domains.
int32_t addFromMd5(CEmlItem* item, Json::Value& request);
int32_t addFromDomain(CEmlItem* item, Json::Value& request);
int32_t addToDomain(CEmlItem* item, Json::Value& request);
int32_t addReplyToDomain(CEmlItem* item, Json::Value& request);
int32_t addFuzzySubject(CEmlItem* item, Json::Value& request);

// At most two parent domains of a domain, shortest first: "a.b.c.d" gives
// "c.d", "b.c.d"; a domain of two labels has none.
std::vector<std::string> parentDomains(const std::string& domain);

// A member of an object as an integer: numbers and booleans convert, a text
// is read as a decimal number (its leading digits, 0 without), anything else
// and an absent member give 0.
int32_t getIntMember(const Json::Value& value, const char* name);

}  // namespace rtdalib
