// Sender, recipient and Received writers of the cloud-query sequence: who
// sent the message (address hash, domains, whether sender and recipient
// coincide) and by which hosts (the extra Received header, each hop's
// sending address, other headers that carry an IP address).
#include <string>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/json_compat.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/phrasematch/tokenized_text.h"
#include "engines/phrasematch/word_groups_hash.h"

namespace CloudUtils {

namespace {

using nsEmlComponents::CHeaderAddress;

// Headers of another kind hold no parsed address.
const CHeaderAddress::AddressList* addressesOf(CHeader* header) {
  // A null header gives null too, because dynamic_cast passes null through. The list belongs to
  // the header and lives no longer than it.
  auto* address = dynamic_cast<CHeaderAddress*>(header);
  return address ? &address->getAddresses() : nullptr;
}

// The lower-cased text after the first '@' of the header's first address.
int32_t setDomainOf(CHeader* header, BBInt* store, uint32_t id) {
  const auto* addresses = addressesOf(header);
  // Every early exit leaves the id unset and still returns 0, so the return value does not tell
  // whether a domain was stored.
  if (!header || header->m_strValueRaw.isNull() || !addresses || addresses->isEmpty()) return 0;
  const ascommon::sstring& address = addresses->getData()[0].m_strAddress;
  size_t at = 0;
  if (!address.find_char('@', at)) return 0;
  ascommon::sstring domain(address.c_str() + at + 1, address.length() - at - 1);
  if (domain.getLastError() != 0) return 0;
  domain.UTF8_tolower(true);  // a failure (invalid UTF-8 among them) leaves the text as it was
  storeText(store, id, domain);
  return 0;
}

// Compared from the last bytes backwards: the first unequal pair says no,
// an equal '@' says yes, running off either text says no.
bool sameDomain(const ascommon::sstring& a, const ascommon::sstring& b) {
  if (a.empty() || b.empty()) return false;
  for (size_t i = a.length(), j = b.length(); i > 0 && j > 0; --i, --j) {
    const char x = a.c_str()[i - 1];
    if (x != b.c_str()[j - 1]) return false;
    if (x == '@') return true;
  }
  return false;
}

}  // namespace

// Hashes all addresses of the header as one text, so their order and number affect the result. The
// store must not be null.
int32_t setFromHash(CHeader* from, BBInt* store) {
  const auto* addresses = addressesOf(from);
  if (!addresses) return 0;
  ascommon::sstring joined;
  // Joined without a separator: "a@x" and "b@y" are hashed as "a@xb@y".
  for (uint64_t i = 0; i < addresses->getSize(); ++i) joined.append(addresses->getData()[i].m_strAddress);
  // A header without address text stores nothing, and neither does a failed append, which would
  // yield the hash of a partial text.
  if (joined.empty() || joined.getLastError() != 0) return 0;
  storeText(store, nsBBItem::EmlFromHash, getMD5Hex(joined));
  return 0;
}

// setFromDomainFingerprint reads this id back from the store, so this has to run before it.
int32_t setFromDomain(CHeader* from, BBInt* store) { return setDomainOf(from, store, nsBBItem::EmlFromDomain); }

int32_t setToDomain(CHeader* to, BBInt* store) { return setDomainOf(to, store, nsBBItem::EmlToDomain); }

int32_t setReplyToDomain(CHeader* replyTo, BBInt* store) {
  return setDomainOf(replyTo, store, nsBBItem::EmlReplyToDomain);
}

int32_t setSameFromTo(CHeader* from, HeaderMap* headers, BBInt* store) {
  CHeader** toHeader = headers ? headers->lookup(ascommon::sstring("TO")) : nullptr;
  // Without a To header both ids stay unset, whereas a From without addresses writes two zeros
  // below. Readers can thus tell "not compared" from "different".
  if (!toHeader) return 0;
  const auto* fromAddresses = addressesOf(from);
  if (!fromAddresses || fromAddresses->isEmpty()) {
    storeByte(store, nsBBItem::EmlSameFromTo, 0);
    storeByte(store, nsBBItem::EmlSameFromToDomain, 0);
    return 0;
  }
  const ascommon::sstring& f = fromAddresses->getData()[0].m_strAddress;
  const auto* toAddresses = addressesOf(*toHeader);
  const ascommon::sstring empty("");
  // t is a reference, so the fallback has to be a named object that lives as long as t does.
  const ascommon::sstring& t = toAddresses && !toAddresses->isEmpty() ? toAddresses->getData()[0].m_strAddress : empty;
  uint8_t sameAddress = 0;
  // The whole address is sought among all To addresses, stopping at the first match, while the
  // domain check below uses just the first To address. A sender listed second among recipients of
  // another domain gives 1 and 0.
  for (uint64_t i = 0; toAddresses && !f.empty() && i < toAddresses->getSize() && !sameAddress; ++i) {
    const ascommon::sstring& candidate = toAddresses->getData()[i].m_strAddress;
    sameAddress = !candidate.empty() && candidate == f ? 1 : 0;
  }
  storeByte(store, nsBBItem::EmlSameFromTo, sameAddress);
  storeByte(store, nsBBItem::EmlSameFromToDomain, sameDomain(f, t) ? 1 : 0);
  return 0;
}

// Works in three steps that store as they go: the extra header, the list of hop addresses, then
// the other headers with an IP address. A result of -501 comes from the last step, so values from
// the first two may already be in the store.
int32_t setReceivedProperties(HeaderMap* headers, BBInt* store, const ascommon::sstring* extraReceivedName) {
  if (!headers || !store) return 0;
  BBStringList received;
  if (extraReceivedName && !extraReceivedName->empty()) {
    CHeader** extra = headers->lookup(*extraReceivedName);
    if (extra && *extra && !(*extra)->m_strValueRaw.isNull()) {
      // Skips leading blanks, so a header made up of spaces and tabs counts as empty.
      const char* value = (*extra)->m_strValueRaw.c_str();
      while (*value == ' ' || *value == '\t') ++value;
      if (!*value) {
        AS_TRACE(AS_TRACE_ERROR, "extra received header was empty\n");
      } else {
        // Message content: debug level only.
        AS_TRACE(AS_TRACE_INFO, "extra received header contains: [%.200s]\n", value);
        const ascommon::sstring text(value);
        storeText(store, nsBBItem::EmlExtraReceived, text);
        // Added before the hops, so the full text of the extra header is the first entry of the
        // list.
        if (text.getLastError() == 0) received.add(text);
      }
    }
  }
  if (CHeader** header = headers->lookup(ascommon::sstring("RECEIVED"))) {
    // If the stored header is of another class the loop is skipped, and the list holds at most the
    // extra header's text.
    if (auto* hops = dynamic_cast<nsEmlComponents::CHeaderReceived*>(*header))
      for (uint64_t i = 0; i < hops->getHops().getSize(); ++i) {
        const ascommon::sstring& address = hops->getHops().getData()[i].FromDomain.strAddr;
        if (!address.empty()) received.add(address);  // a failed append drops the entry
      }
    // Stored whenever a Received entry exists, even if the list is empty. Without that entry the
    // list is not stored, though the extra text has been, under its own id.
    storeList(store, nsBBItem::EmlReceivedAddresses, received);
  }

  auto* array = storedHeaderArray(store);
  if (!array) {
    AS_TRACE(AS_TRACE_ERROR, "Invalid headers\n");
    return -501;
  }
  Json::Value others(Json::arrayValue);
  for (uint64_t i = 0; i < array->getSize(); ++i) {
    auto* other = dynamic_cast<nsEmlComponents::CHeaderOther*>(array->getData()[i]);
    if (!other || other->m_strIP.length() < 6) continue;
    Json::Value entry(Json::objectValue);
    entry["name"] = std::string(other->m_strNameUpper.c_str() ? other->m_strNameUpper.c_str() : "");
    entry["ip"] = std::string(other->m_strIP.c_str(), other->m_strIP.length());
    others.append(entry);
  }
  // When no header qualifies the id stays unset; no empty array is written.
  if (others.size() > 0) {
    const std::string json = jsoncompat::StyledWriter().write(others);
    store->Set(nsBBItem::EmlOtherIpHeaders, BB_TYPE_TEXT, 0, json.c_str());
  }
  return 0;
}

namespace {

// Whether the single words of a body hold the phrase; a body that was never
// indexed has no table and holds none.
bool containsWords(const CWordGroupTables& tables, const CTokenHashArray& phrase) {
  const CWordGroupsHash* singles = tables.find(0);
  return singles && singles->Contains(phrase);
}

}  // namespace

// Splits each address into a phrase of tokens and looks that phrase up in the word tables of the
// text bodies, returning at the first hit. The bodies must have been indexed beforehand, or the
// answer is false.
bool isAddressInBody(CHeader* header, CPartsContainer* parts) {
  const auto* addresses = addressesOf(header);
  if (!addresses || !parts) return false;
  nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts();
  nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts();
  for (uint64_t i = 0; i < addresses->getSize(); ++i) {
    const ascommon::sstring& address = addresses->getData()[i].m_strAddress;
    // Declared inside the loop so that each address starts with an empty phrase.
    CTokenHashArray phrase;
    // An address that can't be tokenised is passed over, and the remaining ones are still tried.
    if (phrase.Tokenize(address.c_str(), address.length()) != 0) continue;
    // The null test in the loop condition lets a message without plain parts go straight on to its
    // HTML parts.
    for (uint64_t p = 0; plain && p < plain->getSize(); ++p) {
      const nsEmlComponents::CPart* part = plain->getAt(p);
      auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody) : nullptr;
      if (body && containsWords(body->m_oWordGroups, phrase)) return true;
    }
    for (uint64_t p = 0; html && p < html->getSize(); ++p) {
      const nsEmlComponents::CPart* part = html->getAt(p);
      auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
      if (body && containsWords(body->m_oWordGroups, phrase)) return true;
    }
  }
  return false;
}

}  // namespace CloudUtils
