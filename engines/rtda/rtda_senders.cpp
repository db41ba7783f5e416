// "header", the extracted-value sections, "email" and the "od" sender
// members: addresses and domains as MD5 hexadecimal digests.
#include <string>
#include <string_view>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"
#include "engines/urlparser/html_url_info.h"

namespace rtdalib {

using namespace jsoncompat::literals;

namespace {

// Addresses the HTML parts add to "email"."val", counted with those the
// extraction step put there.
constexpr Json::ArrayIndex kMaxEmails = 10;
constexpr size_t kMaxParentDomains = 2;

std::string md5Hex(const std::string& text) { return toStd(CloudUtils::getMD5Hex(ascommon::sstring(text.data(), text.size()))); }

// The digest of an address lower-cased and webmail-normalised; empty when
// normalisation fails (the address is then left out, never sent as it is).
std::string addressDigest(const char* text, size_t length) {
  ascommon::sstring address(text, length);
  address.UTF8_tolower(true);  // invalid UTF-8 stays as it was
  ascommon::sstring normalized;
  if (CloudUtils::normalizeWebmailAddress(address, normalized) != 0) return {};
  return md5Hex(toStd(normalized));
}

// Appends one digest per usable address to "header"."<member>". The section is first touched
// inside the loop, so a header that is absent, or has no address that can be normalised, adds
// nothing to the request.
void addAddressDigests(CloudUtils::HeaderMap& headers, const char* name, const char* member, Json::Value& request) {
  nsEmlComponents::CHeader** found = headers.lookup(ascommon::sstring(name));
  // lookup gives a pointer to the map's slot, so absence is tested first; the cast then turns a
  // header of another class into null.
  const auto* header = found ? dynamic_cast<const nsEmlComponents::CHeaderAddress*>(*found) : nullptr;
  if (!header) return;
  const auto& addresses = header->getAddresses();
  for (uint64_t i = 0; i < addresses.getSize(); ++i) {
    const ascommon::sstring& text = addresses[i].m_strAddress;
    if (text.empty()) continue;
    const std::string digest = addressDigest(text.c_str(), text.length());
    if (digest.empty()) continue;
    Json::Value& section = request["header"_key];
    section[member].append(digest);
    section["v"_key] = 2;
  }
}

// compare clamps the length to the name's end, so a name shorter than the prefix, such as "q"
// against "qq", is simply unequal.
bool startsWith(const std::string& name, std::string_view prefix) { return name.compare(0, prefix.size(), prefix) == 0; }

// "od"."<member>" = the digest of a stored domain, "od"."<extra>" the digests
// of its parent domains, which are also stored under parentsId.
// member and extra are literals.
void addDomain(CEmlItem* item, Json::Value& request, uint32_t domainId, const char* member, const char* extra,
               uint32_t parentsId, const char* missing) {
  if (!item || !item->itemBox) return;
  const auto domain = storedText(item->itemBox, domainId);
  if (!domain || domain->empty()) {
    AS_TRACE(AS_TRACE_INFO, "%s\n", missing);
    return;
  }
  Json::Value& od = request["od"_key];
  // Json::StaticString keeps the pointer instead of copying the name, which is why member and
  // extra have to outlive the request.
  od[Json::StaticString(member)] = md5Hex(*domain);
  if (!extra) return;
  const std::vector<std::string> parents = parentDomains(*domain);
  // Leaves before the extra member is made: "example.com" has no parents, so it gets neither an
  // empty digest list in the request nor a stored list.
  if (parents.empty()) return;
  BBStringList list;
  Json::Value& digests = od[Json::StaticString(extra)];
  // The request gets the digests and the item's store the plain names, both in the order
  // parentDomains gives.
  for (const std::string& parent : parents) {
    digests.append(md5Hex(parent));
    list.add(ascommon::sstring(parent.data(), parent.size()));
  }
  CloudUtils::storeList(item->itemBox, parentsId, list);
}

// "od"."<member>" = a stored text (already a digest or a signature).
void addStoredText(CEmlItem* item, Json::Value& request, uint32_t id, const char* member, const char* missing) {
  const auto text = item ? storedText(item->itemBox, id) : std::nullopt;
  // Only absence is tested: unlike in addDomain, a stored but empty text is still copied.
  if (!text) {
    AS_TRACE(AS_TRACE_INFO, "%s\n", missing);
    return;
  }
  request["od"_key][member] = *text;
}

}  // namespace

// Scans from the right and passes over the last dot, since only the top label follows it. In
// "a.b.c.d" the dot at 5 is passed over, the dot at 3 gives "c.d" and the dot at 1 gives "b.c.d".
// With five labels the scan stops after the second parent.
std::vector<std::string> parentDomains(const std::string& domain) {
  std::vector<std::string> parents;
  bool lastLabel = true;
  // The test reads i before lowering it, so index 0 is still visited and an empty domain ends the
  // loop at once.
  for (size_t i = domain.size(); i-- > 0 && parents.size() < kMaxParentDomains;) {
    if (domain[i] != '.') continue;
    if (lastLabel) {
      lastLabel = false;
      continue;
    }
    parents.push_back(domain.substr(i + 1));
  }
  return parents;
}

int32_t addHeaderAddresses(CEmlItem* item, Json::Value& request) {
  CloudUtils::HeaderMap* headers = item ? CloudUtils::storedHeaderMap(item->itemBox) : nullptr;
  if (!headers) return 0;
  addAddressDigests(*headers, "FROM", "from", request);
  addAddressDigests(*headers, "REPLY-TO", "replyto", request);
  return 0;
}

// Turns each member of the stored JSON object into the request section of the same name, choosing
// the treatment by the name's prefix. A kind that matches no prefix is passed on unhashed, so a
// new kind holding personal values needs its own branch here.
int32_t addExtractedValues(CEmlItem* item, Json::Value& request) {
  const auto text = item ? storedText(item->itemBox, nsBBItem::EmlExtractedValues) : std::nullopt;
  if (!text) return 0;
  Json::Value parsed;
  parseStored(item->itemBox, nsBBItem::EmlExtractedValues, *text, parsed);
  if (!parsed.isObject()) return 0;
  // The names are a separate list, so moving a value out of parsed below does not disturb the
  // loop.
  for (const std::string& name : parsed.getMemberNames()) {
    Json::Value& values = parsed[name];  // moved into the request where taken whole
    Json::Value& section = request[name];
    if (startsWith(name, "email")) {
      section["v"] = 1;
      // The array test sits in the loop condition, so a value of another kind gives no rounds and
      // is never indexed.
      for (Json::ArrayIndex i = 0; values.isArray() && i < values.size(); ++i) {
        if (!values[i].isString()) continue;
        const char* begin = nullptr;
        const char* end = nullptr;
        // getString gives both ends of the text, so its length does not depend on a terminating
        // zero.
        values[i].getString(&begin, &end);
        const std::string digest = addressDigest(begin, static_cast<size_t>(end - begin));
        if (!digest.empty()) section["val"].append(digest);
      }
    } else if (startsWith(name, "qq") || startsWith(name, "phone") || startsWith(name, "btc")) {
      const bool coin = startsWith(name, "btc");
      for (Json::ArrayIndex i = 0; values.isArray() && i < values.size(); ++i) {
        const Json::Value& value = values[i];
        if (!value.isObject()) continue;
        // Only the digest of a value travels, never its raw text.
        if (value.isMember("md5") && value["md5"].isString()) section["val"].append(value["md5"]);
        if (coin && value.isMember("type")) section["type"].append(value["type"]);
      }
      if (section.isMember("val")) {
        section["v"] = 2;
      } else if (section.empty()) {
        // request[name] above already made the member, so one that gained nothing is removed
        // again. The section reference is dead from here on.
        request.removeMember(name);
      }
    } else {
      section["v"] = 1;
      section["val"] = std::move(values);
    }
  }
  return 0;
}

// Collects address matches from the link data of the HTML parts and adds their digests to "email",
// the section addExtractedValues also writes to.
int32_t addHtmlEmails(CEmlItem* item, Json::Value& request) {
  nsBreakerStructs::CPartsContainer* parts = item ? CloudUtils::storedPartsContainer(item->itemBox) : nullptr;
  if (!parts) return -3;
  nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
  if (!html) return -3;
  for (uint64_t i = 0; i < html->getSize(); ++i) {
    const nsEmlComponents::CPart* part = html->getAt(i);
    const auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
    // Skipping here, before "email" is touched, keeps a message without matches free of an empty
    // section.
    if (!body || !body->m_pUrlInfo || body->m_pUrlInfo->getBareHostUrls().empty()) continue;
    Json::Value& section = request["email"_key];
    // If addExtractedValues ran first, its "v" 1 is replaced by 2, and its digests count in the
    // duplicate check and the limit below.
    section["v"_key] = 2;
    for (const urlutils::TUrl* match : body->m_pUrlInfo->getBareHostUrls()) {
      if (!match || !match->isBareHost()) continue;
      // Hashed as found, without the lower-casing and normalisation of addressDigest, so two
      // matches differing only in case count as two.
      const std::string digest = md5Hex(toStd(match->urlText));
      Json::Value& values = section["val"_key];
      bool listed = false;
      for (Json::ArrayIndex k = 0; values.isArray() && k < values.size() && !listed; ++k)
        listed = values[k].isString() && values[k].asString() == digest;
      // With 9 digests present a new one becomes the tenth and the next is dropped. Entries
      // already beyond the limit stay, as nothing is cut off.
      if (!listed && values.size() < kMaxEmails) values.append(digest);
      if (values.isNull()) section.removeMember("val");
    }
  }
  return 0;
}

int32_t addFromMd5(CEmlItem* item, Json::Value& request) {
  addStoredText(item, request, nsBBItem::EmlFromHash, "from", "[RTDA] Could not get from md5 from BB");
  return 0;
}

int32_t addFromDomain(CEmlItem* item, Json::Value& request) {
  addDomain(item, request, nsBBItem::EmlFromDomain, "fromDomain", "fromDomainExtra", nsBBItem::EmlFromParentDomains,
            "[RTDA] Could not get from domain from blackbox");
  return 0;
}

int32_t addToDomain(CEmlItem* item, Json::Value& request) {
  // The null extra makes addDomain return before it looks for parents, so the id 0 is never used
  // for storing.
  addDomain(item, request, nsBBItem::EmlToDomain, "toDomain", nullptr, 0, "[RTDA] Could not get to domain from blackbox");
  return 0;
}

int32_t addReplyToDomain(CEmlItem* item, Json::Value& request) {
  addDomain(item, request, nsBBItem::EmlReplyToDomain, "replyToDomain", "replyToDomainExtra",
            nsBBItem::EmlReplyToParentDomains, "[RTDA] Could not get reply-to domain from blackbox");
  return 0;
}

int32_t addFuzzySubject(CEmlItem* item, Json::Value& request) {
  // The signature goes beside the sender members in "od", not into "fipr" with the Subject
  // fingerprint.
  addStoredText(item, request, nsBBItem::EmlSubjectFuzzy, "fuzzySubj", "[RTDA] Could not get fuzzy subject from BB");
  return 0;
}

}  // namespace rtdalib
