// Received-header and date heuristics: the number of hops, relay names that
// embed their own address or a dynamic-line word, a From/To domain missing
// from the Received text, and dates far in the future. Linear in the hops and
// header texts; dates are aged from their own zone, without any lock.
#include <cstring>

#include "common/as_services.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"
#include "engines/codeheur/heuristics/webmail_domains.h"

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;
using nsEmlComponents::CHeaderDate;
using nsEmlComponents::CHeaderReceived;
using nsEmlComponents::DateData;

namespace {

using Hops = CHeaderReceived::HopList;

// Words typical of the names of dynamically addressed end-user lines.
constexpr const char* kDynamicWords[] = {"dsl",    "cable",   "catv",     "ddns",   "dhcp",   "dial",  "docsis",
                                         "dynamic", "dynip",  "modem",    "ppp",    "resident", "resnet", "bredband",
                                         "client", "fixed",   "pool",     "static", "user"};

// More than 90 days ahead.
constexpr int32_t kFutureMarginMinutes = 129600;

// The hops of the RECEIVED header; null when it is absent or of another kind
// (a header of an unexpected kind is no hit, not a failure of the message).
const Hops* receivedHops(CEmlContextInterface* eml, bool checkKind) {
  // The result points into the header held by the message and is good only as long as that header
  // is.
  const CHeader* h = codeheur::findHeader(eml->GetHeadersMap(), codeheur::headerKey<"RECEIVED">());
  if (!h) return nullptr;
  const auto* received = dynamic_cast<const CHeaderReceived*>(h);
  // The cast tests the class and checkKind adds a test of the stored type. The rules on hop counts
  // and names ask for both; the date rule relies on the class alone.
  if (!received || (checkKind && h->GetType() != nsEmlComponents::kHeaderReceived)) {
    AS_TRACE(AS_TRACE_DIAG, "RECEIVED header of kind %d: no hit\n", h->GetType());
    return nullptr;
  }
  return &received->getHops();
}

// Examines just the name the relay announced, not its address, and stops at the first word found.
bool hasDynamicWord(const CHeaderReceived::ReceivedData& hop) {
  for (const char* word : kDynamicWords)
    if (codeheur::holds(hop.FromDomain.strHeloName, word)) return true;
  return false;
}

// Whether the announced name h carries the address i, its dots standing for
// any character (a bare address or an address literal does not count).
bool heloEmbedsAddress(const ascommon::sstring& helo, const ascommon::sstring& addr) {
  const size_t hn = helo.length(), in = addr.length();
  // Besides having nothing to compare, an empty name would make hn - 1 below wrap around, and an
  // empty address would match everywhere.
  if (hn == 0 || in == 0) return false;
  const char* h = helo.c_str();
  const char* i = addr.c_str();
  if (hn <= in && std::memcmp(i, h, hn) == 0) return false;
  if (hn - 1 >= in && std::memcmp(h + 1, i, in) == 0) return false;
  // The bound keeps h[p + k] inside the name for each k below in; an address longer than the name
  // gives no round at all.
  for (size_t p = 0; p + in <= hn; ++p) {
    if (h[p] != i[0]) continue;
    size_t k = 0;
    for (; k < in; ++k) {
      const char c = i[k];
      if (c == '.') continue;
      // A character of the address that is neither digit nor dot ends the attempt, so addresses
      // with letters or colons, as in IPv6, give no match.
      if (c < '0' || c > '9' || h[p + k] != c) break;
    }
    if (k == in) return true;
  }
  return false;
}

bool inTheFuture(const DateData& date) {
  int32_t age = 0;
  // A date ahead of now has a negative age. An age of -129600 minutes, exactly 90 days, is still
  // accepted and -129601 is a hit; a date whose age cannot be worked out is none.
  return date.getAgeMinutes(&age) == 0 && age < -kFutureMarginMinutes;
}

}  // namespace

float CCodeHeurEngine::HasOneRecv(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Hops* hops = eml ? receivedHops(eml, true) : nullptr;
  // Exactly one hop is required; an absent header or an empty list gives 0.0.
  return hops && hops->getSize() == 1 ? 1.0f : 0.0f;
}

float CCodeHeurEngine::IpInHostnameRecv(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Hops* hops = eml ? receivedHops(eml, true) : nullptr;
  if (!hops) return 0.0f;
  // Name and address are taken from the same hop, so a relay is compared only with its own
  // address.
  for (const auto& hop : *hops)
    if (heloEmbedsAddress(hop.FromDomain.strHeloName, hop.FromDomain.strAddr)) return 1.0f;
  return 0.0f;
}

float CCodeHeurEngine::RecvContainsDslLikeWords(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Hops* hops = eml ? receivedHops(eml, true) : nullptr;
  if (!hops) return 0.0f;
  for (const auto& hop : *hops)
    if (hasDynamicWord(hop)) return 1.0f;
  return 0.0f;
}

float CCodeHeurEngine::FirstRecvContainsDslLikeWords(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const Hops* hops = eml ? receivedHops(eml, true) : nullptr;
  // The empty list must be ruled out before size - 1 is formed below, since an unsigned zero would
  // wrap.
  if (!hops || hops->getSize() == 0) return 0.0f;
  // Judges the last element of the hop list alone, where the rule above accepts a hit in any hop.
  return hasDynamicWord(hops->getAt(hops->getSize() - 1)) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::FromToDomainsNotInReceived(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetHeadersMap()) return 0.0f;
  const codeheur::HeadersMap* map = eml->GetHeadersMap();
  // Any Cc header ends the rule, which deals only with mail to a single recipient; the test on the
  // To list below serves the same end.
  if (codeheur::findHeader(map, codeheur::headerKey<"CC">())) return 0.0f;
  const CHeader* from = codeheur::findHeader(map, codeheur::headerKey<"FROM">());
  const auto* to = dynamic_cast<const CHeaderAddress*>(codeheur::findHeader(map, codeheur::headerKey<"TO">()));
  const CHeader* received = codeheur::findHeader(map, codeheur::headerKey<"RECEIVED">());
  if (!from || !to || !received || to->getAddresses().getSize() != 1) return 0.0f;
  const ascommon::sstring& address = to->getAddresses().getAt(0).m_strAddress;
  size_t at = 0;
  if (!address.find_char('@', at)) return 0.0f;
  const ascommon::sstring domain(address.c_str() + at + 1, address.length() - at - 1);
  // The rule goes on only if the From text also contains the recipient's domain. An empty domain,
  // as in "bob@", is dropped first.
  if (domain.empty() || !codeheur::holds(from->m_strValueRaw, domain.c_str())) return 0.0f;

  // The first key points into domain, which lives to the end of the function. The second stays
  // null unless a provider below needs two, and the loop skips it then.
  const char* keys[2] = {domain.c_str(), nullptr};
  // Relays of large mail providers may carry other names than the mail domain, so these domains
  // are replaced by wider keys. The first branch that fits decides.
  if (codeheur::holds(domain, "yahoo")) keys[0] = nnetheur::kYahooWord;
  else if (codeheur::holds(domain, nnetheur::kGmailDomain)) keys[0] = nnetheur::kGoogleDomain, keys[1] = nnetheur::kGmailDomain;
  else if (codeheur::holds(domain, nnetheur::kMsnDomain)) keys[0] = nnetheur::kHotmailDomain, keys[1] = nnetheur::kMsnDomain;
  // One key found in the raw Received text is enough for 0.0; the hit remains only when none is
  // found.
  for (const char* key : keys)
    if (key && codeheur::holds(received->m_strValueRaw, key)) return 0.0f;
  return 1.0f;
}

float CCodeHeurEngine::HeaderDateInTheFuture(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const auto* date =
      dynamic_cast<const CHeaderDate*>(codeheur::findHeader(eml->GetHeadersMap(), codeheur::headerKey<"DATE">()));
  // An absent Date header, or one of another class, leaves date null and gives 0.0.
  return date && inTheFuture(date->getDateData()) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderReceivedInTheFuture(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  // Passes false for checkKind, so the class of the header is enough here and its stored type is
  // not compared.
  const Hops* hops = eml ? receivedHops(eml, false) : nullptr;
  if (!hops) return 0.0f;
  // One hop dated too far ahead is enough, wherever it stands in the list.
  for (const auto& hop : *hops)
    if (inTheFuture(hop.date)) return 1.0f;
  return 0.0f;
}

namespace codeheur {

namespace {
// Each entry ties an identifier to a method defined above; a rule left out of the array is not
// part of the family.
constexpr RuleBinding kReceivedRules[] = {
    HEUR_BIND(H_HAS_ONE_RECV, HasOneRecv),
    HEUR_BIND(H_IP_IN_HOSTNAME_RECV, IpInHostnameRecv),
    HEUR_BIND(H_RECV_CONTAINS_DSL_LIKE_WORDS, RecvContainsDslLikeWords),
    HEUR_BIND(H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS, FirstRecvContainsDslLikeWords),
    HEUR_BIND(H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED, FromToDomainsNotInReceived),
    HEUR_BIND(H_HEADERDATE_IN_FUTURE, HeaderDateInTheFuture),
    HEUR_BIND(H_HEADERRECEIVED_IN_FUTURE, HeaderReceivedInTheFuture),
};
}  // namespace

// Declared extern first because a const object would otherwise be visible in this source file
// alone.
extern const RuleFamily kReceivedFamily;
const RuleFamily kReceivedFamily{"received and dates", kReceivedRules};

}  // namespace codeheur
