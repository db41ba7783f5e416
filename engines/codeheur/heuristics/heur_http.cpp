// Rules that judge a web page through the HTTP context: very few words, a
// large page, the scheme of its URL, a www host, and a seal issued to the
// page's own domain when that domain is a listed bank or marketplace.
//
// They need an outside caller's engines handle, answer 1.0 or 0.0 and store
// no feature. Work is linear in the page: the seal search remembers where the
// next line end, tab, blank and "dn=" lie, so many seals on one long line
// cost no more than one pass.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/as_services.h"
#include "common/host_alloc.h"
#include "common/string_utils.h"
#include "common/trace_text.h"
#include "engines/assl/httpcontextif.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/httpheur.h"
#include "engines/urlparser/url_components.h"

namespace httpheur {

bool isBankDomain(std::string_view domain) {
  return std::find(std::begin(kBankDomains), std::end(kBankDomains), domain) != std::end(kBankDomains);
}

std::string_view extractDnValue(std::string_view text) {
  const size_t at = text.find("dn=");
  if (at == std::string_view::npos) return {};
  const std::string_view value = text.substr(at + 3);
  return value.substr(0, std::min(value.find_first_of(" \">'&,\t"), value.size()));
}

}  // namespace httpheur

namespace codeheur {
namespace {

constexpr size_t kFewWordsBound = 20;
constexpr int32_t kLongSizeBound = 204800;
constexpr char kWordSeparators[] = "\t\r\n.,;!? ";

// The common start of the page rules.
CHttpContextInterface* httpContext(void* engines, void* context, SourceSpot at) {
  requireEnginesHandle(engines, at);
  if (!context) throwAt(at, AS_TRACE_WARNING, "invalid context handle");
  return CHttpContextInterface::FromHandle(context);
}

CUrlComponents* urlBreaker(const CHttpContextInterface& http) {
  CUrlComponents* url = http.GetUrlBreaker();
  if (!url) AS_TRACE(AS_TRACE_INFO, "Problems obtaining the url braker!\n\n");
  return url;
}

float schemeIs(void* engines, void* context, int32_t scheme, SourceSpot at) {
  CHttpContextInterface* http = httpContext(engines, context, at);
  if (!http) return 0.0f;
  const CUrlComponents* url = urlBreaker(*http);
  return url && url->getScheme() == scheme ? 1.0f : 0.0f;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The position of the first `what` at or after from, remembered between
// calls with growing from, so a text is searched once overall.
class NextFinder {
 public:
  NextFinder(std::string_view text, std::string_view what) : m_text(text), m_what(what) {}
  size_t from(size_t start) {
    if (m_searched && (m_found == std::string_view::npos || m_found >= start)) return m_found;
    m_searched = true;
    m_found = m_what.size() == 1 ? m_text.find(m_what[0], start) : m_text.find(m_what, start);
    return m_found;
  }

 private:
  std::string_view m_text;
  std::string_view m_what;
  bool m_searched = false;
  size_t m_found = std::string_view::npos;
};

// Whether a seal in the page names a listed domain equal to the page's.
bool hasSealOfListedDomain(std::string_view page, const std::string& pageDomain) {
  NextFinder lineEnd(page, "\n"), tab(page, "\t"), blank(page, " "), dn(page, "dn=");
  size_t lastDn = std::string_view::npos;
  size_t searchFrom = 0;
  while (searchFrom < page.size()) {
    const size_t found = page.find(httpheur::kSealDomain, searchFrom);
    if (found == std::string_view::npos) return false;
    const size_t rest = found + httpheur::kSealDomain.size();
    // The candidate runs to the first line end after the seal; without one
    // to the first tab, then to the first blank, then to the end.
    size_t end = lineEnd.from(rest);
    if (end == std::string_view::npos) end = tab.from(rest);
    if (end == std::string_view::npos) end = blank.from(rest);
    if (end == std::string_view::npos) end = page.size();
    const size_t at = dn.from(rest);
    // A dn value already judged gives the same answer again.
    if (at != std::string_view::npos && at + 3 <= end && at != lastDn) {
      lastDn = at;
      const std::string_view value = httpheur::extractDnValue(page.substr(at, end - at));
      CUrlComponents parsed;
      size_t length = 0;
      const char* domain = nullptr;
      if (!value.empty() && parsed.parse(value.data(), value.size()) == 0 && (domain = parsed.getDomain(&length))) {
        const std::string sealed = lowerAscii(std::string_view(domain, length));
        if (httpheur::isBankDomain(sealed) && sealed == pageDomain) return true;
      }
    }
    searchFrom = rest + 1;  // a seal that begins right where this one ends is passed over
  }
  return false;
}

}  // namespace
}  // namespace codeheur

using codeheur::httpContext;

float CCodeHeurEngine::FewWordsHeur(void* engines, void* context, CAFeature*) {
  CHttpContextInterface* http = httpContext(engines, context, HEUR_HERE);
  if (!http) return 0.0f;
  const char* html = http->GetParsedHtmlContent();
  if (!html) {
    AS_TRACE(AS_TRACE_INFO, "Probleme cu htmlBuf!\n\n");
    return 0.0f;
  }
  const size_t length = std::strlen(html);
  char* copy = static_cast<char*>(ascommon::hostAllocNoThrow(length + 1));
  if (!copy) {
    AS_TRACE(AS_TRACE_INFO, "Probleme cu alocarea memoriei la htmlBufTemp!\n\n");
    return 0.0f;
  }
  std::memcpy(copy, html, length + 1);
  size_t tokens = 0;
  char* position = nullptr;
  for (char* token = ascommon::strTokenize(copy, codeheur::kWordSeparators, &position); token;
       token = ascommon::strTokenize(nullptr, codeheur::kWordSeparators, &position)) {
    if (++tokens >= codeheur::kFewWordsBound) {
      ascommon::hostFree(copy);
      return 0.0f;
    }
  }
  ascommon::hostFree(copy);
  // The page's text, capped, and only at the most verbose level.
  AS_TRACE(AS_TRACE_INFO, "La sf am strHtmlBuf: %.*s\n\n", ascommon::tracedLength(length), html);
  return 1.0f;
}

float CCodeHeurEngine::LongSizeHeur(void* engines, void* context, CAFeature*) {
  CHttpContextInterface* http = httpContext(engines, context, HEUR_HERE);
  if (!http) return 0.0f;
  return http->GetContentSize() >= codeheur::kLongSizeBound ? 1.0f : 0.0f;
}

float CCodeHeurEngine::ProtocolIsHttpHeur(void* engines, void* context, CAFeature*) {
  return codeheur::schemeIs(engines, context, CUrlComponents::kSchemeHttp, HEUR_HERE);
}

float CCodeHeurEngine::ProtocolIsHttpsHeur(void* engines, void* context, CAFeature*) {
  return codeheur::schemeIs(engines, context, CUrlComponents::kSchemeHttps, HEUR_HERE);
}

float CCodeHeurEngine::ProtocolIsFtpHeur(void* engines, void* context, CAFeature*) {
  return codeheur::schemeIs(engines, context, CUrlComponents::kSchemeFtp, HEUR_HERE);
}

float CCodeHeurEngine::ProtocolIsFileHeur(void* engines, void* context, CAFeature*) {
  return codeheur::schemeIs(engines, context, CUrlComponents::kSchemeFile, HEUR_HERE);
}

float CCodeHeurEngine::ProtocolIsResHeur(void* engines, void* context, CAFeature*) {
  return codeheur::schemeIs(engines, context, CUrlComponents::kSchemeRes, HEUR_HERE);
}

float CCodeHeurEngine::UrlHasWWWHeur(void* engines, void* context, CAFeature*) {
  CHttpContextInterface* http = httpContext(engines, context, HEUR_HERE);
  if (!http) return 0.0f;
  const CUrlComponents* url = codeheur::urlBreaker(*http);
  return url && url->hasWww() ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HasVerisign(void* engines, void* context, CAFeature*) {
  CHttpContextInterface* http = httpContext(engines, context, HEUR_HERE);
  if (!http) return 0.0f;
  const CUrlComponents* url = codeheur::urlBreaker(*http);
  if (!url) return 0.0f;
  size_t length = 0;
  const char* domain = url->getDomain(&length);
  if (!domain || length == 0) {
    AS_TRACE(AS_TRACE_INFO, "Problems obtaining the url name!\n\n");
    return 0.0f;
  }
  const char* raw = http->GetRawContent();
  if (!raw) return 0.0f;
  return codeheur::hasSealOfListedDomain(raw, codeheur::lowerAscii(std::string_view(domain, length))) ? 1.0f
                                                                                                      : 0.0f;
}

namespace codeheur {
namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_FEW_WORDS, FewWordsHeur),
    HEUR_BIND(H_LONG_SIZE, LongSizeHeur),
    HEUR_BIND(H_PROTOCOL_IS_HTTP, ProtocolIsHttpHeur),
    HEUR_BIND(H_PROTOCOL_IS_HTTPS, ProtocolIsHttpsHeur),
    HEUR_BIND(H_PROTOCOL_IS_FTP, ProtocolIsFtpHeur),
    HEUR_BIND(H_PROTOCOL_IS_FILE, ProtocolIsFileHeur),
    HEUR_BIND(H_PROTOCOL_IS_RES, ProtocolIsResHeur),
    HEUR_BIND(H_URL_HAS_WWW, UrlHasWWWHeur),
    HEUR_BIND(H_HAS_VERISIGN, HasVerisign),
};
}  // namespace

extern const RuleFamily kHttpFamily;
const RuleFamily kHttpFamily{"http page", kRules};

}  // namespace codeheur
