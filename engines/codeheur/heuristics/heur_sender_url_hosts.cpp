// Rules that compare the sender's domain (the full From domain the cloud
// breaker stored) with the hosts of the message's links and images, and
// look at its top-level label. They read only item properties.
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/message_access.h"

using namespace nsEmlComponents;

namespace codeheur {
namespace {

// Shortest From domain the host rules and the top-level rules look at.
constexpr size_t kHostRuleMinimum = 5;
constexpr size_t kTopLevelMinimum = 4;

enum class HostList { kUrls, kImages };
enum class Outcome { kIn, kNotIn, kSubdomain };

// The host ends in the From domain. There is deliberately no dot boundary:
// "myexample.com" matches "example.com", as the cloud's model expects.
bool suffixMatch(std::string_view host, std::string_view from) {
  return host.size() >= from.size() && host.substr(host.size() - from.size()) == from;
}

// Part of a matched host before the From domain: a label other than a short
// one ending in "w" (taken for www, ww, new...) makes it a subdomain host.
bool isSubdomainHost(std::string_view host, std::string_view from) {
  const std::string_view prefix = host.substr(0, host.size() - from.size());
  std::string_view label = prefix;
  while (!label.empty() && label.back() == '.') label.remove_suffix(1);
  return prefix.size() >= 2 && !label.empty() && (label.size() >= 5 || label.back() != 'w');
}

std::string_view fromDomain(const CBBFacilitator* facilitator) {
  const ascommon::sstring* from = facilitator->getFromDomain();
  return from ? bytesOf(*from) : std::string_view();
}

float hostRule(void* context, HostList which, Outcome outcome, SourceSpot at) {
  CEmlContextInterface* eml = emlContext(context, at);
  if (!eml || !eml->GetFacilitator()) return 0.0f;
  const CBBFacilitator* facilitator = eml->GetFacilitator();
  const BBStringList* hosts =
      which == HostList::kUrls ? facilitator->getUrlDomains() : facilitator->getImageUrlDomains();
  if (!hosts || hosts->isEmpty()) return 0.0f;
  const std::string_view from = fromDomain(facilitator);
  if (from.size() < kHostRuleMinimum) return 0.0f;
  for (const ascommon::sstring& entry : *hosts) {
    const std::string_view host = bytesOf(entry);
    if (!suffixMatch(host, from)) continue;
    if (outcome == Outcome::kIn) return 1.0f;
    if (outcome == Outcome::kNotIn) return 0.0f;
    if (isSubdomainHost(host, from)) return 1.0f;
  }
  return outcome == Outcome::kNotIn ? 1.0f : 0.0f;
}

// 1 when the From domain ends in ".gov" or ".edu", 0 when not, -1 when it
// is absent or too short to tell.
int govOrEdu(void* context, SourceSpot at) {
  CEmlContextInterface* eml = emlContext(context, at);
  if (!eml || !eml->GetFacilitator()) return -1;
  const std::string_view from = fromDomain(eml->GetFacilitator());
  if (from.size() < kTopLevelMinimum) return -1;
  const std::string_view tail = from.substr(from.size() - 4);
  return tail == ".gov" || tail == ".edu" ? 1 : 0;
}

}  // namespace
}  // namespace codeheur

using codeheur::HostList;
using codeheur::Outcome;

float CCodeHeurEngine::pfMailFromDomainNotInURLS(void*, void* context, CAFeature*) {
  return codeheur::hostRule(context, HostList::kUrls, Outcome::kNotIn, HEUR_HERE);
}
float CCodeHeurEngine::pfMailFromDomainNotInImgURLs(void*, void* context, CAFeature*) {
  return codeheur::hostRule(context, HostList::kImages, Outcome::kNotIn, HEUR_HERE);
}
float CCodeHeurEngine::pfMailFromDomainInURLs(void*, void* context, CAFeature*) {
  return codeheur::hostRule(context, HostList::kUrls, Outcome::kIn, HEUR_HERE);
}
float CCodeHeurEngine::pfMailFromDomainInImgURLs(void*, void* context, CAFeature*) {
  return codeheur::hostRule(context, HostList::kImages, Outcome::kIn, HEUR_HERE);
}
float CCodeHeurEngine::pfMailFromDomainInURLsSubdomain(void*, void* context, CAFeature*) {
  return codeheur::hostRule(context, HostList::kUrls, Outcome::kSubdomain, HEUR_HERE);
}
float CCodeHeurEngine::pfMailFromDomainInImgURLsSubdomain(void*, void* context, CAFeature*) {
  return codeheur::hostRule(context, HostList::kImages, Outcome::kSubdomain, HEUR_HERE);
}
float CCodeHeurEngine::pfMailFromDomainTLDisGovOrEdu(void*, void* context, CAFeature*) {
  return codeheur::govOrEdu(context, HEUR_HERE) == 1 ? 1.0f : 0.0f;
}
float CCodeHeurEngine::pfMailFromDomainTLDisNotGovOrEdu(void*, void* context, CAFeature*) {
  return codeheur::govOrEdu(context, HEUR_HERE) == 0 ? 1.0f : 0.0f;
}

namespace codeheur {
namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_FROMDOMAIN_NOT_IN_URLS, pfMailFromDomainNotInURLS),
    HEUR_BIND(H_MAIL_FROMDOMAIN_NOT_IN_IMGS_URLS, pfMailFromDomainNotInImgURLs),
    HEUR_BIND(H_MAIL_FROMDOMAIN_IN_URLS, pfMailFromDomainInURLs),
    HEUR_BIND(H_MAIL_FROMDOMAIN_IN_IMGS_URLS, pfMailFromDomainInImgURLs),
    HEUR_BIND(H_MAIL_FROMDOMAIN_IN_URLS_WITH_SUBDOMAIN, pfMailFromDomainInURLsSubdomain),
    HEUR_BIND(H_MAIL_FROMDOMAIN_IN_IMGS_URLS_WITH_SUBDOMAIN, pfMailFromDomainInImgURLsSubdomain),
    HEUR_BIND(H_MAIL_FROMDOMAIN_TLD_IS_GOV_OR_EDU, pfMailFromDomainTLDisGovOrEdu),
    HEUR_BIND(H_MAIL_FROMDOMAIN_TLD_IS_NOT_GOV_OR_EDU, pfMailFromDomainTLDisNotGovOrEdu),
};
}  // namespace
const std::span<const RuleBinding> kSenderUrlHostRules = kRules;
}  // namespace codeheur
