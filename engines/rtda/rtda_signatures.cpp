// "fipr", "fipr_sign", "fuzzy" and "hts": the text signatures the cloud
// breaker computed, copied as they are stored.
#include <string>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/assl/emlcontextif.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"

namespace rtdalib {

using namespace jsoncompat::literals;

namespace {

// section[modeMember] = the mode, section[textMember] = the signature, only
// when both are stored.
void addPair(BBInt* store, Json::Value& section, uint32_t textId, uint32_t modeId, Json::StaticString textMember,
             Json::StaticString modeMember) {
  // Both halves are looked up before either is written, so a text without its mode leaves the
  // section as it was. A stored mode of 0 counts as present, because only presence is tested.
  const ascommon::sstring* text = storedString(store, textId);
  const auto mode = storedInt(store, modeId);
  if (!text || !mode) return;
  section[modeMember] = *mode;
  section[textMember] = textValue(*text);
}

}  // namespace

int32_t addFingerprints(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  // The section and its "v" are made before any lookup, so an item with a store but no
  // fingerprints still sends "fipr" with "v" alone.
  Json::Value& section = request["fipr"_key];
  section["v"_key] = 3;
  const auto words = storedInt(store, nsBBItem::EmlBodyWordCount);
  // Tests presence, not value: a stored count of 0 is sent and still lets the body fingerprint
  // through.
  if (words) {
    request["chars"_key]["words"_key] = *words;
    // The body fingerprint travels only with its word count beside it.
    addPair(store, section, nsBBItem::EmlBodyFingerprint, nsBBItem::EmlBodyFingerprintMode, "bd"_key, "bdzo"_key);
  }
  // This pair and the Subject pair do not depend on the word count.
  addPair(store, section, nsBBItem::EmlBodyFingerprint2, nsBBItem::EmlBodyFingerprint2Mode, "bd_new"_key,
          "bdzo_new"_key);
  addPair(store, section, nsBBItem::EmlSubjectFingerprint, nsBBItem::EmlSubjectFingerprintMode, "subj"_key,
          "subjzo"_key);
  return 0;
}

int32_t addFingerprintSigns(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  // addHeuristicCodes puts "heur" into this same section but sets no "v"; the version comes from
  // here.
  Json::Value& section = request["fipr_sign"_key];
  section["v"_key] = 1;
  if (const auto* from = storedString(store, nsBBItem::EmlFromNameFingerprint)) section["from"_key] = textValue(*from);
  if (const auto* domain = storedString(store, nsBBItem::EmlFromDomainFingerprint))
    section["fromd"_key] = textValue(*domain);
  // Uses the member names "bd" and "bdzo" as "fipr" does, but here they carry the parts
  // fingerprint.
  addPair(store, section, nsBBItem::EmlPartsFingerprint, nsBBItem::EmlPartsFingerprintMode, "bd"_key, "bdzo"_key);
  return 0;
}

int32_t addFuzzy(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  const auto signature = storedText(item->itemBox, nsBBItem::EmlFuzzyBody);
  const auto blockSize = storedInt(item->itemBox, nsBBItem::EmlFuzzyBodyBlockSize);
  if (!signature || !blockSize || signature->empty()) return 0;
  static const jsoncompat::MemberSet kFuzzy{"val", "bs", "v"};
  // The values pair with the names above by position: the signature is "val", the block size "bs"
  // and 1 is "v". Changing one list means changing the other.
  Json::Value values[] = {*signature, *blockSize, 1};
  kFuzzy.set(request["fuzzy"_key], values);
  return 0;
}

int32_t addHtmlTextSign(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  const auto sign = storedText(item->itemBox, nsBBItem::EmlHtmlTraceSign);
  const auto tags = storedInt(item->itemBox, nsBBItem::EmlHtmlTraceTags);
  const auto shingles = storedInt(item->itemBox, nsBBItem::EmlHtmlTraceShingles);
  // An empty signature still passes here, unlike in addFuzzy, since only presence is tested.
  if (!sign || !tags || !shingles) return 0;
  static const jsoncompat::MemberSet kSign{"tcount", "sc", "bd", "v"};
  Json::Value values[] = {*tags, *shingles, *sign, 1};
  kSign.set(request["hts"_key], values);
  return 0;
}

// Builds the e-mail context for the item, asks the engine for its hit codes and adds them as one
// array. Both stages turn a standard exception into -50, leaving "heur" unset.
int32_t addHeuristicCodes(CEmlItem* item, Json::Value& request, CCodeHeurEngine* engine) {
  if (!engine || !item) return 0;
  // One context per message, on this thread only.
  CEmlContextInterface context;
  try {
    context.SetStructs(item);
  } catch (const std::exception& e) {
    AS_TRACE(AS_TRACE_WARNING, "[RTDA] no heuristic codes: %s\n", e.what());
    return -50;
  }
  // The engine catches what a rule throws; anything else still must not
  // leave the module.
  try {
    const ascommon::CArray<ascommon::sstring, 64> codes = engine->getHitCodes(&context);
    // Returns before the request is touched, so an item without hits does not gain a "fipr_sign"
    // section from this call.
    if (codes.getSize() == 0) return 0;
    Json::Value heur(Json::arrayValue);
    for (uint64_t i = 0; i < codes.getSize(); ++i) {
      const ascommon::sstring& code = codes.getAt(i);
      // c_str() can be null, and the range constructor below needs a real pointer even for length
      // 0.
      const char* text = code.c_str() ? code.c_str() : "";
      heur.append(Json::Value(text, text + code.length()));
    }
    // The array is filled aside and moved in last, so a throw while copying codes leaves no
    // partial list in the request.
    request["fipr_sign"_key]["heur"_key] = std::move(heur);
  } catch (const std::exception& e) {
    AS_TRACE(AS_TRACE_WARNING, "[RTDA] no heuristic codes: %s\n", e.what());
    return -50;
  }
  return 0;
}

}  // namespace rtdalib
