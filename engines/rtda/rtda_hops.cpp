// "ip" and "env_info": the Received hops and the SMTP envelope.
#include <string>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"
#include "engines/ipdb/ip_database.h"
#include "engines/rblclient/relevant_ip.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"

namespace rtdalib {

using namespace jsoncompat::literals;

namespace {

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAuthResults;
using nsEmlComponents::CHeaderReceived;

template <typename T>
T* headerOf(CloudUtils::HeaderMap* headers, const char* name) {
  // A header stored under this name but of another class yields null too, so callers treat it as
  // absent.
  CHeader** found = headers->lookup(ascommon::sstring(name));
  return found ? dynamic_cast<T*>(*found) : nullptr;
}

void setIfNotEmpty(Json::Value& object, const char* name, const ascommon::sstring& text) {
  if (!text.empty()) object[name] = textValue(text);
}

void addVerdicts(Json::Value& object, const CHeaderAuthResults& results) {
  setIfNotEmpty(object, "from", results.m_strMailFromDomain);
  setIfNotEmpty(object, "spf", results.m_strSpf);
  setIfNotEmpty(object, "dkim", results.m_strDkim);
}

}  // namespace

// Fills request["ip"] from up to three sources: the stored extra address, the Received hops with
// the authentication verdicts attached to one of them, and the other stored IP headers, which are
// read only when there are hops. The result is 0 even without an item.
int32_t addReceivedIps(CEmlItem* item, Json::Value& request, const CIpDatabase* skipIps) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  // Indexing creates the member as null; it has to be removed again below when nothing fills it,
  // or the request would carry "ip": null.
  Json::Value& section = request["ip"_key];
  if (const auto extra = storedText(store, nsBBItem::EmlExtraReceived)) {
    AS_TRACE(AS_TRACE_INFO, "[RTDA] extra received header contains: [%.256s]\n", extra->c_str());
    Json::Value entry;
    entry["ip"_key] = *extra;
    section["val"_key].append(std::move(entry));
    section["v"_key] = 3;
  } else {
    AS_TRACE(AS_TRACE_INFO, "[RTDA] did not find extra received header in blackbox\n");
  }
  CloudUtils::HeaderMap* headers = CloudUtils::storedHeaderMap(store);
  const CHeaderReceived* received = headers ? headerOf<CHeaderReceived>(headers, "RECEIVED") : nullptr;
  if (!received || received->getHops().getSize() == 0) {
    if (section.isNull()) request.removeMember("ip");
    return 0;
  }
  const CHeaderAuthResults* results = headerOf<CHeaderAuthResults>(headers, "AUTHENTICATION-RESULTS");
  // Verdicts are tied to a hop through the server id, so results without one are not used.
  if (results && results->m_strAuthServId.empty()) results = nullptr;

  section["v"_key] = 3;
  int32_t publicCount = 0;
  bool matched = false;
  const auto& hops = received->getHops();
  for (uint64_t i = 0; i < hops.getSize(); ++i) {
    const CHeaderReceived::DomainInfo& from = hops[i].FromDomain;
    if (from.strAddr.empty()) continue;
    // Skipped addresses are left out of "val" and of the public count alike, and cannot receive
    // the verdicts.
    if (skipIps && skipIps->Contains(from.strAddr.c_str())) continue;
    if (from.relevant) ++publicCount;
    static const jsoncompat::MemberSet kHop{"ip", "host", "name"};
    Json::Value hop;
    // The values pair by position with the names in kHop: "host" gets strHeloName and "name" gets
    // strHost.
    Json::Value names[] = {textValue(from.strAddr), textValue(from.strHeloName), textValue(from.strHost)};
    kHop.set(hop, names);
    const ascommon::sstring& by = hops[i].ByDomain.strHost;
    // Only the first hop kept whose receiving host equals the server id gets the verdicts; matched
    // keeps later hops of the same host from repeating them.
    if (!matched && results && by.c_str() && by == results->m_strAuthServId) {
      hop["by"_key] = textValue(results->m_strAuthServId);
      addVerdicts(hop, *results);
      matched = true;
    }
    section["val"_key].append(std::move(hop));
  }
  section["info"_key]["PubIPv4"_key] = publicCount;
  // With no matching hop the verdicts go into an entry of their own, without an "ip". A sender
  // domain alone is not enough for it: spf or dkim must be present.
  if (!matched && results && (!results->m_strSpf.empty() || !results->m_strDkim.empty())) {
    Json::Value entry;
    entry["by"_key] = textValue(results->m_strAuthServId);
    addVerdicts(entry, *results);
    section["val"_key].append(std::move(entry));
  }
  if (const auto others = storedText(store, nsBBItem::EmlOtherIpHeaders)) {
    Json::Value parsed;
    if (parseStored(*others, parsed)) section["extr"_key] = std::move(parsed);
  }
  return 0;
}

// Returns -1 without an item or either box, else 0. The section is written only if an address, a
// sender or the authenticated flag is stored, so "spf_check" and "v" never go out alone.
int32_t addEnvelopeInfo(CEmlItem* item, Json::Value& request, bool spfEnabled) {
  if (!item || !item->itemBox || !item->outputBox) return -1;
  BBInt* out = item->outputBox;
  bool found = false;
  std::optional<std::string> ip;
  const auto extra = storedText(item->itemBox, nsBBItem::EmlExtraReceived);
  if (extra && !extra->empty()) {
    AS_TRACE(AS_TRACE_INFO, "[RTDA] EmlFilterRBLExtraReceivedHeader setting it is present.\n");
    AS_TRACE(AS_TRACE_INFO, "[RTDA] Found EmlFilterRBLExtraReceivedHeader IP value.\n");
    unsigned char isPublic = 0;
    // Only the validity of the address counts: isPublic is not consulted, so a private address is
    // accepted here, whereas checkQueryIp refuses one.
    if (rblclient::isRelevantIP(extra->c_str(), &isPublic)) {
      AS_TRACE(AS_TRACE_INFO,
               "[RTDA] The EmlFilterRBLExtraReceivedHeader IP value is valid and it will be used instead of "
               "envelope IP.\n");
      ip = *extra;
    } else {
      AS_TRACE(AS_TRACE_INFO, "[RTDA] The EmlFilterRBLExtraReceivedHeader IP value is not valid.\n");
    }
  }
  if (!ip) {
    AS_TRACE(AS_TRACE_INFO,
             "[RTDA] EmlFilterRBLExtraReceivedHeader setting it is not present, searching IP in envelope info.\n");
    ip = storedText(out, nsBBOutput::EmlEnvelopeIp);
    if (!ip) AS_TRACE(AS_TRACE_INFO, "[RTDA] Could not get IP from envelope.\n");
  }
  Json::Value* section = nullptr;  // made with the first member
  // Creates "env_info" on first use and reuses the pointer afterwards, so that the early return
  // below leaves no empty member behind.
  auto envelope = [&]() -> Json::Value& { return section ? *section : *(section = &request["env_info"_key]); };
  if (ip) {
    envelope()["ip"_key] = *ip;
    found = true;
  }
  if (const auto* from = storedString(out, nsBBOutput::EmlEnvelopeFrom)) {
    envelope()["from"_key] = textValue(*from);
    found = true;
  } else {
    AS_TRACE(AS_TRACE_INFO, "[RTDA] Could not get [FROM] from envelope.\n");
  }
  if (const auto authenticated = storedByte(out, nsBBOutput::EmlConnectionIsAuthenticated)) {
    envelope()["authenticated"_key] = *authenticated != 0;
  } else {
    AS_TRACE(AS_TRACE_INFO, "[RTDA] Could not get [EmlConnectionIsAuthenticated] from envelope.\n");
    // found covers the address and the sender only; a stored authenticated flag, even 0, is enough
    // to go on.
    if (!found) return 0;
  }
  Json::Value& info = envelope();
  info["spf_check"_key] = spfEnabled;
  info["v"_key] = 1;
  return 0;
}

}  // namespace rtdalib
