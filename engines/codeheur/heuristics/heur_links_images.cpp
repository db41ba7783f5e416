// Link and image rules: whether the message links anywhere, links whose
// host is an IPv4 address (plain or in another notation) or percent-encoded,
// links whose text holds "%", redirects (a URL inside a URL), and image
// references to ordinary image files.
#include <cstdio>
#include <string_view>

#include "common/bb_ids.h"
#include "common/inet_addr.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/link_text.h"
#include "engines/codeheur/heuristics/message_access.h"
#include "engines/urlparser/html_url_info.h"

using namespace nsEmlComponents;

namespace codeheur {

bool hasImageExtension(const ascommon::sstring& url) {
  static constexpr std::string_view kExtensions[] = {".jpeg", ".jpg", ".bmp", ".png", ".ico", ".tif", ".gif"};
  if (url.isNull()) return false;
  const std::string_view text = bytesOf(url);
  for (std::string_view extension : kExtensions) {
    if (text.size() < extension.size()) continue;
    const std::string_view tail = text.substr(text.size() - extension.size());
    bool same = true;
    for (size_t i = 0; i < tail.size() && same; ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == extension[i];
    }
    if (same) return true;
  }
  return false;
}

// Read the way "http://%d.%d.%d.%d" scans (blanks and a sign before each
// number), without scanf's undefined overflow: only the count matters.
bool isDottedIpHttpUrl(const ascommon::sstring& url) {
  static constexpr std::string_view kPrefix = "http://";
  const std::string_view text = bytesOf(url);
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t i = kPrefix.size();
  for (int number = 0; number < 4; ++number) {
    if (number > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return false;
  }
  return true;
}

bool hasPercentChar(std::string_view text) { return text.find('%') != std::string_view::npos; }

namespace {

using UrlList = HTMLPartUrlInfo::UrlList;

// Visits URLs until visit answers true; answers whether one did.
template <typename Visit>
bool anyOf(const UrlList& urls, Visit& visit) {
  for (urlutils::TUrl* url : urls)
    if (url && visit(*url)) return true;
  return false;
}

// The link walk: anchors then text URLs of each text/html part (text URLs
// left out when withHtmlText is false), then the URLs of each text/plain
// part. Stops at the first URL that visit accepts.
template <typename Visit>
bool anyLink(CEmlContextInterface* eml, bool withHtmlText, Visit visit) {
  nsBreakerStructs::CPartsContainer* parts = eml->GetParts();
  if (!parts) return false;
  bool found = false;
  forEachPart(parts->getTextHtmlParts(), [&](const CPart& part) {
    const CPartBodyTextHtml* html = htmlBody(part);
    if (found || !html || !html->m_pUrlInfo) return;
    found = anyOf(html->m_pUrlInfo->getAnchorUrls(), visit) ||
            (withHtmlText && anyOf(html->m_pUrlInfo->getTextUrls(), visit));
  });
  forEachPart(parts->getTextPlainParts(), [&](const CPart& part) {
    const CPartBodyTextPlain* plain = plainBody(part);
    if (found || !plain) return;
    for (const urlutils::TUrl& url : plain->m_vecUrls)
      if (visit(url)) {
        found = true;
        return;
      }
  });
  return found;
}

// The host part as written: true when it equals the leading bytes of the
// broadcast text, which inet_addr could not tell from its failure value.
bool isBroadcastPrefix(std::string_view host) {
  static constexpr std::string_view kBroadcast = "255.255.255.255";
  return host.size() <= kBroadcast.size() && kBroadcast.substr(0, host.size()) == host;
}

// inet_addr's reading of the whole host part, failure value excluded.
bool readAddress(std::string_view host, uint32_t* hostOrder) {
  return ascommon::parseInetAddr(host.data(), host.size(), hostOrder) && *hostOrder != ascommon::kInetAddrNone;
}

// Differs from the canonical dotted form over the host's own length (the
// form's terminating NUL taking part, so a longer host always differs).
bool isExoticForm(std::string_view host, uint32_t hostOrder) {
  char canonical[18];
  const int length = std::snprintf(canonical, sizeof canonical, "%u.%u.%u.%u", (hostOrder >> 24) & 0xFF,
                                   (hostOrder >> 16) & 0xFF, (hostOrder >> 8) & 0xFF, hostOrder & 0xFF);
  for (size_t i = 0; i < host.size(); ++i) {
    const char expected = i < static_cast<size_t>(length) ? canonical[i] : '\0';
    if (host[i] != expected) return true;
    if (expected == '\0') return false;
  }
  return false;
}

float asResult(bool hit, CAFeature* feature, SourceSpot at) {
  storeInt(feature, hit ? 1 : 0, at);
  return hit ? 1.0f : 0.0f;
}

}  // namespace
}  // namespace codeheur

float CCodeHeurEngine::pfMailGoodImagesCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  int32_t good = 0;
  if (eml->GetParts()) {
    codeheur::forEachPart(eml->GetParts()->getTextHtmlParts(), [&](const CPart& part) {
      const CPartBodyTextHtml* html = codeheur::htmlBody(part);
      if (!html || !html->m_pUrlInfo) return;
      for (urlutils::TUrl* image : html->m_pUrlInfo->getImageUrls())
        if (image && codeheur::hasImageExtension(image->getDecodedUrl())) ++good;
    });
  }
  codeheur::storeInt(feature, good, HEUR_HERE);
  return static_cast<float>(good);
}

float CCodeHeurEngine::pfMailHasNoLink(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const bool link = codeheur::anyLink(eml, true, [](const urlutils::TUrl&) { return true; });
  return codeheur::asResult(!link, feature, HEUR_HERE);
}

float CCodeHeurEngine::pfMailLinkWithIP(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const bool hit = codeheur::anyLink(eml, true, [](const urlutils::TUrl& url) {
    const std::string_view host = codeheur::bytesOf(url.rawAuthority);
    uint32_t address = 0;
    return !host.empty() && (codeheur::isBroadcastPrefix(host) || codeheur::readAddress(host, &address));
  });
  return codeheur::asResult(hit, feature, HEUR_HERE);
}

float CCodeHeurEngine::pfMailLinkDomainUrlEncoded(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const bool hit = codeheur::anyLink(eml, true, [](const urlutils::TUrl& url) {
    return codeheur::hasPercentChar(codeheur::bytesOf(url.rawAuthority));
  });
  return codeheur::asResult(hit, feature, HEUR_HERE);
}

float CCodeHeurEngine::pfMailLinkHasExoticIp(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const bool hit = codeheur::anyLink(eml, true, [](const urlutils::TUrl& url) {
    const std::string_view host = codeheur::bytesOf(url.rawAuthority);
    uint32_t address = 0;
    if (host.empty() || codeheur::isBroadcastPrefix(host) || !codeheur::readAddress(host, &address)) return false;
    return codeheur::isExoticForm(host, address);
  });
  return codeheur::asResult(hit, feature, HEUR_HERE);
}

float CCodeHeurEngine::pfMailHasLinkCuKKT(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const bool hit = codeheur::anyLink(eml, false, [](const urlutils::TUrl& url) {
    return codeheur::hasPercentChar(codeheur::bytesOf(url.getUrlFromScheme()));
  });
  return codeheur::asResult(hit, feature, HEUR_HERE);
}

float CCodeHeurEngine::pfMailLinkHasRedirect(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return codeheur::intProperty(eml->GetFacilitator(), nsBBItem::EmlUrlEmbedded, -1) > 0 ? 1.0f : 0.0f;
}

namespace codeheur {
namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_GOOD_IMAGES_COUNT, pfMailGoodImagesCount),
    HEUR_BIND(H_MAIL_HAS_NO_LINK, pfMailHasNoLink),
    HEUR_BIND(H_MAIL_LINK_HAS_IP, pfMailLinkWithIP),
    HEUR_BIND(H_MAIL_LINK_DOMAIN_URL_ENCODED, pfMailLinkDomainUrlEncoded),
    HEUR_BIND(H_MAIL_LINK_HAS_EXOTIC_IP, pfMailLinkHasExoticIp),
    HEUR_BIND(H_MAIL_LINK_WITH_KKT, pfMailHasLinkCuKKT),
    HEUR_BIND(H_MAIL_LINK_HAS_REDIRECT_URL, pfMailLinkHasRedirect),
};
}  // namespace
const std::span<const RuleBinding> kLinkImageRules = kRules;
}  // namespace codeheur
