// URL form rules: what a URL's file extension names, blog hosts, government
// and education hosts, the look of the first host label, directories of a
// possibly hacked site, and addresses or URLs hidden in base64 text.
#include <span>
#include <string_view>
#include <vector>

#include "common/bb_ids.h"
#include "common/host_alloc.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/codeheur/heuristics/message_memo.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_memo.h"

using namespace bodyheur;

namespace {

// The directory markers and the image names that clear them.
constexpr std::string_view kHackedDirectories[] = {"/css/",     "/js/",      "/wp-includes/", "/wp-content/",
                                                   "/wp-admin/", "/wp/",     "/content/",     "/admin-logs/",
                                                   "/admin/",    "/cgi-bin/"};
constexpr std::string_view kImageNames[] = {".jpg", ".png", ".jpeg"};

// Result of a test on one URL of the walk.
enum class Verdict { kNext, kHit, kMiss };

// The URL records of the text/plain and text/html parts, in MIME order, a
// record like one before it left out (most of them: records sharing a URL
// text beyond the memo's variants stay in), and a copy of each for the tests
// that resolve a record's parts (which caches them in the record): the
// rules leave the item's records as they are, and they are shared with
// other threads. A test answers the same for like records, and the tests
// that take the copy read only its host and domain, which a resolved copy
// answers as a fresh one would (resolving a host can shorten the URL text of
// the copy: a test reading the text must take the record), so the rules of
// the walk share one list and one copy of each URL per message.
struct TextPartUrls : codeheur::MemoSection {
  std::vector<const urlutils::TUrl*, ascommon::host_allocator<const urlutils::TUrl*>> records;
  mutable std::vector<urlutils::TUrl, ascommon::host_allocator<urlutils::TUrl>> copies;
};

void fillTextPartUrls(TextPartUrls& out, CEmlContextInterface* eml) {
  const auto* parts = allParts(eml);
  if (!parts) return;
  urlutils::TUrlMemo<bool> seen;
  auto keep = [&](const urlutils::TUrl& url) {
    if (seen.find(url)) return;
    seen.add(url, true);
    out.records.push_back(&url);
  };
  for (uint64_t i = 0; i < parts->getSize(); ++i) {
    const nsEmlComponents::CPart* part = parts->getAt(i);
    if (!part || !part->m_pBody) continue;
    const int32_t type = part->m_pBody->getType();
    if (type == nsEmlComponents::PART_TYPE_HTML) {
      const auto* body = dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody);
      if (!body || !body->m_pUrlInfo) continue;
      for (const urlutils::TUrl* url : body->m_pUrlInfo->getAllUrls())
        if (url) keep(*url);
    } else if (type == nsEmlComponents::PART_TYPE_TEXT) {
      const auto* body = dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody);
      if (!body) continue;
      for (const urlutils::TUrl& url : body->m_vecUrls) keep(url);
    }
  }
  out.copies.reserve(out.records.size());
  for (const urlutils::TUrl* url : out.records) out.copies.push_back(*url);
}

// Every URL of the text parts (TextPartUrls) until the test decides. Answers
// the deciding verdict, or kNext when none did. A test that only reads
// fields (InPlace) gets the record, another one the copy.
template <bool InPlace, class Test>
Verdict walkTextPartUrls(const CCodeHeurEngine& engine, CEmlContextInterface* eml, Test test) {
  TextPartUrls local;
  const TextPartUrls& urls = codeheur::memoSection(eml, engine, codeheur::MemoSlot::kTextPartUrls, local,
                                                   [&](TextPartUrls& out) { fillTextPartUrls(out, eml); });
  if constexpr (InPlace) {
    for (const urlutils::TUrl* url : urls.records)
      if (const Verdict v = test(*url); v != Verdict::kNext) return v;
  } else {
    for (urlutils::TUrl& url : urls.copies)
      if (const Verdict v = test(url); v != Verdict::kNext) return v;
  }
  return Verdict::kNext;
}

float walkHits(CEmlContextInterface* eml, bool (*test)(urlutils::TUrl&, const CCodeHeurEngine&),
               const CCodeHeurEngine& engine) {
  return walkTextPartUrls<false>(engine, eml, [&](urlutils::TUrl& url) {
           return test(url, engine) ? Verdict::kHit : Verdict::kNext;
         }) == Verdict::kHit
             ? 1.0f
             : 0.0f;
}

float walkHits(CEmlContextInterface* eml, bool (*test)(const urlutils::TUrl&, const CCodeHeurEngine&),
               const CCodeHeurEngine& engine) {
  return walkTextPartUrls<true>(engine, eml, [&](const urlutils::TUrl& url) {
           return test(url, engine) ? Verdict::kHit : Verdict::kNext;
         }) == Verdict::kHit
             ? 1.0f
             : 0.0f;
}

template <unsigned int Mask, unsigned int Want>
bool extensionPasses(const urlutils::TUrl& url, const CCodeHeurEngine& engine) {
  if (view(url.extension).empty()) return false;
  const unsigned int* word = engine.extensionCategory(url.extension);
  return word && (*word & Mask) == Want;
}

bool domainHasBlogspot(urlutils::TUrl& url, const CCodeHeurEngine&) {
  const ascommon::sstring domain = url.getDomain();
  const std::string_view d = view(domain);
  return !d.empty() && d.find("blogspot") != std::string_view::npos;
}

bool firstLabelHasDigitRun(urlutils::TUrl& url, const CCodeHeurEngine&) {
  const ascommon::sstring host = url.getHost();
  int run = 0;
  bool found = false;
  for (char c : view(host)) {
    if (c == '.') return found;
    if (c >= '0' && c <= '9') {
      if (++run >= 4) found = true;
    } else {
      run = 0;
    }
  }
  return false;
}

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

float countAbove0(CEmlContextInterface* eml, uint32_t id) { return intProperty(eml, id, 0) > 0 ? 1.0f : 0.0f; }

}  // namespace

#define ORVEL_WALK_RULE(function, test)                                    \
  float CCodeHeurEngine::function(void*, void* context, CAFeature*) {      \
    CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);  \
    if (!eml) return 0.0f;                                                 \
    return walkHits(eml, test, *this);                                     \
  }
ORVEL_WALK_RULE(pUrlEndsInArchive, (extensionPasses<0x4, 0x4>))
ORVEL_WALK_RULE(pUrlEndsInScript, (extensionPasses<0x10, 0x10>))
ORVEL_WALK_RULE(pUrlEndsInOffice, (extensionPasses<0x40000008u, 0x40000008u>))
ORVEL_WALK_RULE(pUrlEndsInHtmlPhp, (extensionPasses<0x40000020u, 0x40000020u>))
ORVEL_WALK_RULE(pUrlEndsInHtml, (extensionPasses<0xC0000020u, 0xC0000020u>))
ORVEL_WALK_RULE(pUrlEndsInPhp, (extensionPasses<0xC0000020u, 0x40000020u>))
ORVEL_WALK_RULE(pUrlDomainHostContainsBlogspot, domainHasBlogspot)
ORVEL_WALK_RULE(pUrlSubdomainHostContainsMin4Num, firstLabelHasDigitRun)
#undef ORVEL_WALK_RULE

float CCodeHeurEngine::pUrlDomainTLDisGovOrEdu(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetFacilitator()) return 0.0f;
  const BBStringList* hosts = eml->GetFacilitator()->getUrlDomains();
  if (!hosts) return 0.0f;
  for (uint64_t i = 0; i < hosts->getSize(); ++i) {
    const std::string_view h = view(hosts->getAt(i));
    if (h.size() <= 4) continue;
    const std::string_view tail = h.substr(h.size() - 4);
    if (tail == ".gov" || tail == ".edu") return 1.0f;
  }
  return 0.0f;
}

float CCodeHeurEngine::pUrlSubdomainHostContainsAlphaNum(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  bool seen = false;
  const Verdict verdict = walkTextPartUrls<false>(*this, eml, [&](urlutils::TUrl& url) {
    const ascommon::sstring host = url.getHost();
    const std::string_view h = view(host);
    size_t dots = 0;
    for (char c : h)
      if (c == '.' && ++dots == 2) break;
    if (dots < 2) return Verdict::kNext;
    seen = true;
    for (char c : h.substr(0, h.find('.')))
      if (!isAsciiAlnum(c)) return Verdict::kMiss;
    return Verdict::kNext;
  });
  return verdict == Verdict::kNext && seen ? 1.0f : 0.0f;
}

float CCodeHeurEngine::pfPossibleHackedUrl(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetFacilitator()) return 0.0f;
  const BBStringList* list = eml->GetFacilitator()->getUrls();
  if (!list) return 0.0f;
  for (uint64_t i = 0; i < list->getSize(); ++i) {
    const std::string_view u = view(list->getAt(i));
    for (std::string_view marker : kHackedDirectories) {
      if (u.find(marker) == std::string_view::npos) continue;
      bool image = false;
      for (std::string_view name : kImageNames) image = image || u.find(name) != std::string_view::npos;
      if (!image) return 1.0f;
    }
  }
  return 0.0f;
}

float CCodeHeurEngine::pfUrlFakeParamEmail(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  return eml ? countAbove0(eml, nsBBItem::EmlUrlsAddressInQuery) : 0.0f;
}

float CCodeHeurEngine::pfUrlEncodedEmail(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  return eml ? countAbove0(eml, nsBBItem::EmlUrlsAddressInPath) : 0.0f;
}

float CCodeHeurEngine::pfUrlEncodedRedirect(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  return eml ? countAbove0(eml, nsBBItem::EmlUrlsUrlInPath) : 0.0f;
}

namespace codeheur {

constexpr RuleBinding kUrlFormRuleArray[] = {
    HEUR_BIND(H_URL_ENDS_IN_ARCHIVE, pUrlEndsInArchive),
    HEUR_BIND(H_URL_ENDS_IN_SCRIPT, pUrlEndsInScript),
    HEUR_BIND(H_URL_ENDS_IN_OFFICE, pUrlEndsInOffice),
    HEUR_BIND(H_URL_ENDS_IN_HTML_PHP, pUrlEndsInHtmlPhp),
    HEUR_BIND(H_URL_ENDS_IN_HTML, pUrlEndsInHtml),
    HEUR_BIND(H_URL_ENDS_IN_PHP, pUrlEndsInPhp),
    HEUR_BIND(H_URL_DOMAIN_HOST_CONTAINS_BLOGSPOT, pUrlDomainHostContainsBlogspot),
    HEUR_BIND(H_URL_DOMAIN_TLD_IS_GOV_OR_EDU, pUrlDomainTLDisGovOrEdu),
    HEUR_BIND(H_URL_SUBDOMAIN_HOST_CONTAINS_MIN_4_NUM, pUrlSubdomainHostContainsMin4Num),
    HEUR_BIND(H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM, pUrlSubdomainHostContainsAlphaNum),
    HEUR_BIND(H_URL_POSSIBLY_HACKED, pfPossibleHackedUrl),
    HEUR_BIND(H_URL_FAKE_PARAM_EMAIL, pfUrlFakeParamEmail),
    HEUR_BIND(H_URL_ENCODED_EMAIL, pfUrlEncodedEmail),
    HEUR_BIND(H_URL_ENCODED_REDIRECT, pfUrlEncodedRedirect),
};
const std::span<const RuleBinding> kUrlFormRules{kUrlFormRuleArray};

}  // namespace codeheur
