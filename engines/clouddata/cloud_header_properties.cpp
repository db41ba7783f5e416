// Header-shape writers of the cloud-query sequence: counts of the header
// block and of each address header's addresses (21311), and the letter
// patterns of the first From, To and Reply-To addresses (21252).
#include <new>
#include <string>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "engines/clouddata/address_pattern.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"

namespace CloudUtils {

using namespace jsoncompat::literals;

// Walks the stored header array once and writes the result as JSON text. When the item or its
// array is absent it returns -501 and writes nothing; otherwise it returns 0, even for an array
// with no countable header.
int32_t setHeaderCounters(CEmlItem* item) {
  auto* array = item ? storedHeaderArray(item->itemBox) : nullptr;
  if (!array) {
    AS_TRACE(AS_TRACE_ERROR, "[SET HEADERS COUNTER] Invalid headers\n");
    return -501;
  }
  Json::Value counters(Json::objectValue);
  uint64_t total = 0, unique = 0;
  for (uint64_t i = 0; i < array->getSize(); ++i) {
    CHeader* header = array->getData()[i];
    // The name is already upper case, so a single test for "X-" is enough.
    if (!header || header->m_strNameUpper.empty()) continue;
    const char* name = header->m_strNameUpper.c_str();
    if (name[0] == 'X' && name[1] == '-') continue;
    // One per array entry that passes the filters, while total adds the entry's own count: two
    // entries with counts 3 and 1 give unique 2 and total 4.
    ++unique;
    total += header->GetCount();
    auto* address = dynamic_cast<nsEmlComponents::CHeaderAddress*>(header);
    if (!address) continue;
    const ascommon::sstring code = nsEmlComponents::getAddressHeaderCode(name);
    // The subscript creates "addr" on first use, so the member is absent when no address header
    // has a code.
    if (!code.empty())
      counters["addr"_key][std::string(code.c_str(), code.length())] =
          Json::UInt64(address->getAddresses().getSize());
  }
  counters["total"_key] = Json::UInt64(total);
  counters["unique"_key] = Json::UInt64(unique);
  std::string json = jsoncompat::FastWriter().write(counters);
  item->itemBox->Set(nsBBItem::EmlHeaderCounters, BB_TYPE_TEXT, 0, json.c_str());
  // Both values are moved away here, so this has to follow the Set call that still reads json.
  jsoncompat::rememberParsed(item->itemBox, nsBBItem::EmlHeaderCounters, std::move(json), std::move(counters));
  return 0;
}

// Returns 0 on every path; running out of memory while encoding leaves the id unwritten.
int32_t setAddressPatterns(HeaderMap* headers, BBInt* store) {
  if (!headers || !store) return 0;
  ascommon::sstring from, to, replyTo;
  try {
    CAddressPattern encoder(100);
    encoder.encodeHeaders(*headers, from, to, replyTo);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Starts as a JSON null and becomes an object with the first non-empty pattern, so three empty
  // patterns are written as null, not as an empty object.
  Json::Value patterns;
  const struct {
    const char* key;
    const ascommon::sstring& pattern;
  } members[] = {{"f", from}, {"t", to}, {"r", replyTo}};
  // StaticString keeps the key's pointer without copying it, which works because the keys are
  // literals.
  for (const auto& m : members)
    if (!m.pattern.empty()) patterns[Json::StaticString(m.key)] = std::string(m.pattern.c_str(), m.pattern.length());
  std::string json = jsoncompat::FastWriter().write(patterns);
  store->Set(nsBBItem::EmlAddressPatterns, BB_TYPE_TEXT, 0, json.c_str());
  jsoncompat::rememberParsed(store, nsBBItem::EmlAddressPatterns, std::move(json), std::move(patterns));
  return 0;
}

}  // namespace CloudUtils
