/*
 * Derives small facts about a message from the header map and parts container in its store, and
 * counts its parts by kind into JSON. getEmlProperties resets the record, then fills it field by
 * field: a stored value wins, otherwise a helper computes it and the result is stored for later
 * callers. The helpers look up headers of the message and its parts through headerOf, and valueIs
 * compares the values. Because stored values stay, the first call fixes what later calls see.
 * addMessageStructure works apart from those values and reads the parts directly.
 */
#include "engines/clouddata/emlproperties.h"

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/sqmdutils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"

namespace emlproperties {

using namespace jsoncompat::literals;


namespace {

using nsBreakerStructs::CPartsArray;
using nsBreakerStructs::CPartsContainer;
using nsEmlComponents::CHeader;
using HeaderMap = ascommon::CMap<ascommon::sstring, CHeader*>;

// One of these present is enough, so the order does not affect the answer.
constexpr const char* kListHeaders[] = {"LIST-HELP", "LIST-UNSUBSCRIBE", "LIST-SUBSCRIBE", "LIST-ID",
                                        "MAILING-LIST", "LIST-POST", "LIST-URL", "LIST-OWNER",
                                        "LIST-ARCHIVE", "LIST", "X-LIST"};

// A missing entry and an entry holding a null pointer both come back as null.
CHeader* headerOf(const HeaderMap& headers, const char* name) {
  CHeader* const* found = headers.lookup(ascommon::sstring(name));
  return found ? *found : nullptr;
}

// The header's raw value after leading blanks, ASCII case ignored, begins
// with prefix (whole: equals it, trailing blanks and line ends aside).
bool valueIs(const CHeader* header, const char* expected, bool prefixOnly) {
  if (!header || header->m_strValueRaw.isNull()) return false;
  const char* value = header->m_strValueRaw.c_str();
  while (*value == ' ' || *value == '\t') ++value;
  // Only the header side is folded, so expected must be given in lower case. A value that ends
  // early meets its terminator here, which differs from *expected, so the loop never reads past
  // the end.
  for (; *expected; ++value, ++expected) {
    char c = *value;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *expected) return false;
  }
  // The whole-value form accepts " Quoted-Printable" with a line end after it, but not the same
  // text followed by a parameter.
  if (prefixOnly) return true;
  while (*value == ' ' || *value == '\t' || *value == '\r' || *value == '\n') ++value;
  return *value == '\0';
}

// Asks the message headers first, then the HTML parts, then the plain-text parts. Only East Asian
// or Cyrillic ends the search; any other answer moves on, so a later Cyrillic part still decides
// when the message headers name another charset.
int32_t charsetGroup(const HeaderMap& headers, CPartsContainer& parts) {
  int32_t group = sqmdutils::getCharsetGroup(&headers);
  if (group == sqmdutils::kCharsetEastAsian || group == sqmdutils::kCharsetCyrillic) return group;
  if (const CPartsArray* html = parts.getTextHtmlParts())
    for (const nsEmlComponents::CPart* part : *html) {
      group = part ? sqmdutils::getCharsetGroup(&part->m_mapHeaders) : 0;
      if (group == sqmdutils::kCharsetEastAsian || group == sqmdutils::kCharsetCyrillic) return group;
    }
  const CPartsArray* plain = parts.getTextPlainParts();
  if (!plain) return sqmdutils::kCharsetOther;
  for (const nsEmlComponents::CPart* part : *plain) {
    group = part ? sqmdutils::getCharsetGroup(&part->m_mapHeaders) : 0;
    if (group == sqmdutils::kCharsetEastAsian || group == sqmdutils::kCharsetCyrillic) return group;
  }
  return sqmdutils::kCharsetOther;
}

uint8_t hasAttachment(CPartsContainer& parts) {
  const CPartsArray* all = parts.getParts();
  // A missing parts array ends the loop at once and the answer is 0.
  for (uint64_t i = 0; all && i < all->getSize(); ++i) {
    const nsEmlComponents::CPart* part = all->getData()[i];
    if (part && valueIs(headerOf(part->m_mapHeaders, "CONTENT-DISPOSITION"), "attachment;", true)) return 1;
  }
  return 0;
}

uint8_t hasListHeaders(const HeaderMap& headers) {
  for (const char* name : kListHeaders)
    if (headerOf(headers, name)) return 1;
  return 0;
}

uint8_t isQuotedPrintable(const HeaderMap& headers, CPartsContainer& parts) {
  const char* const name = "CONTENT-TRANSFER-ENCODING";
  if (valueIs(headerOf(headers, name), "quoted-printable", false)) return 1;
  // Only text parts are consulted besides the message header; either list may be null.
  for (const CPartsArray* list : {parts.getTextHtmlParts(), parts.getTextPlainParts()})
    for (uint64_t i = 0; list && i < list->getSize(); ++i) {
      const nsEmlComponents::CPart* part = list->getData()[i];
      if (part && valueIs(headerOf(part->m_mapHeaders, name), "quoted-printable", false)) return 1;
    }
  return 0;
}

// The URL list has to be in the store before the properties are first computed. Without it the
// count is 0, and that 0 is stored and kept.
uint8_t urlCount(BBInt* store) {
  const BBStringList* urls = CloudUtils::storedList(store, nsBBItem::EmlUrls);
  return urlCountOf(urls ? urls->getSize() : 0);
}

}  // namespace

int32_t getEmlProperties(BBInt* store, SEmlProperties& properties) {
  // Reset before the lookups, so a failed call hands back no values from an earlier message.
  properties = SEmlProperties();
  HeaderMap* headers = CloudUtils::storedHeaderMap(store);
  CPartsContainer* parts = CloudUtils::storedPartsContainer(store);
  if (!headers || !parts) {
    AS_TRACE(AS_TRACE_ERROR, "Error when getting the parts or headers\n");
    return -1;
  }
  // Taken from the store when there, else computed once and stored.
  auto take = [store](uint32_t id, uint8_t& field, auto compute) {
    int32_t stored = 0;
    // When Has succeeds but the value cannot be read as an int, the field is computed again.
    if (store->Has(id) && store->Get(id, BB_TYPE_INT, 0, &stored, 0)) {
      field = static_cast<uint8_t>(stored & 0xFF);
      return;
    }
    // The work is passed as a callable, so parts and headers are walked only for properties the
    // store lacks.
    field = compute();
    CloudUtils::storeInt(store, id, field);
  };
  // Read once so that the class and the byte-sized count come from the same number.
  const uint64_t leaves = parts->getLeafPartsCount();
  take(nsBBItem::EmlPropCharsetGroup, properties.charsetGroup,
       [&] { return static_cast<uint8_t>(charsetGroup(*headers, *parts)); });
  take(nsBBItem::EmlPropPartsClass, properties.partsClass, [&] { return partsClassOf(leaves); });
  take(nsBBItem::EmlPropLeafParts, properties.leafParts, [&] { return leafPartsOf(leaves); });
  take(nsBBItem::EmlPropHasAttachment, properties.hasAttachment, [&] { return hasAttachment(*parts); });
  take(nsBBItem::EmlPropListHeaders, properties.hasListHeaders, [&] { return hasListHeaders(*headers); });
  take(nsBBItem::EmlPropUrlCount, properties.urlCount, [&] { return urlCount(store); });
  take(nsBBItem::EmlPropQuotedPrintable, properties.quotedPrintable,
       [&] { return isQuotedPrintable(*headers, *parts); });
  return 0;
}

// The status is dropped: with headers or parts missing nothing is stored, and the caller is not
// told.
void storeEmlProperties(BBInt* store) {
  SEmlProperties scratch;
  getEmlProperties(store, scratch);
}

// The counters add to what value already holds, so a second call on the same value doubles them.
void addMessageStructure(BBInt* store, Json::Value& value) {
  CPartsContainer* parts = CloudUtils::storedPartsContainer(store);
  const CPartsArray* all = parts ? parts->getParts() : nullptr;
  // Members can be set only on an object or on a null value, which turns into an object at the
  // first member.
  if (!all || !(value.isNull() || value.isObject())) return;
  const uint64_t leaves = parts->getLeafPartsCount();
  for (uint64_t i = 0; i < all->getSize(); ++i) {
    const nsEmlComponents::CPart* part = all->getData()[i];
    // Parts without a body are not counted, not even as "o".
    if (!part || !part->m_pBody) continue;
    const char* member = "o";
    switch (part->m_pBody->getType()) {
      case nsEmlComponents::PART_TYPE_BINARY: {
        // A body that reports the binary type but fails the cast counts as plain "b".
        auto* binary = dynamic_cast<const nsEmlComponents::CPartBodyBinary*>(part->m_pBody);
        member = binary && binary->m_bIsImage ? "bi" : "b";
        break;
      }
      case nsEmlComponents::PART_TYPE_TEXT: member = "tp"; break;
      case nsEmlComponents::PART_TYPE_HTML: member = "th"; break;
      case nsEmlComponents::PART_TYPE_MULTIPART: member = "m"; break;
      case nsEmlComponents::PART_TYPE_EML_ATT: member = "e"; break;
      case nsEmlComponents::PART_TYPE_ARCHIVE: member = "a"; break;
      default: break;
    }
    // member is one of the literals above.
    value[Json::StaticString(member)] = Json::UInt(value.get(member, Json::UInt(0)).asUInt() + 1);
  }
  // A null value for which no part was counted stays null, with no "v" or "parts" added.
  if (value.isObject() && value.size() > 0) {
    value["v"_key] = Json::UInt(1);
    value["parts"_key] = Json::UInt(static_cast<uint32_t>(leaves));
  }
}

// Wraps: 256 leaves give 0 and 257 give 1.
uint8_t leafPartsOf(uint64_t leafParts) { return static_cast<uint8_t>(leafParts & 0xFF); }

// Must get the full count, not the byte from leafPartsOf: 257 leaves are class 3, while their
// byte, 1, would give class 0.
uint8_t partsClassOf(uint64_t leafParts) {
  if (leafParts < 2) return 0;
  if (leafParts == 2) return 1;
  if (leafParts == 3) return 2;
  return 3;
}

// Saturates instead of wrapping: 300 URLs give 255, so a large count never looks small.
uint8_t urlCountOf(uint64_t urls) { return urls > 255 ? 255 : static_cast<uint8_t>(urls); }

}  // namespace emlproperties
