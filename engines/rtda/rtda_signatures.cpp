// "fipr", "fipr_sign", "fuzzy" and "hts": the text signatures the cloud
// breaker computed, copied as they are stored.
#include <string>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"

namespace rtdalib {
namespace {

// section[modeMember] = the mode, section[textMember] = the signature, only
// when both are stored.
void addPair(BBInt* store, Json::Value& section, uint32_t textId, uint32_t modeId, const char* textMember,
             const char* modeMember) {
  const auto text = storedText(store, textId);
  const auto mode = storedInt(store, modeId);
  if (!text || !mode) return;
  section[modeMember] = *mode;
  section[textMember] = *text;
}

}  // namespace

int32_t addFingerprints(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  Json::Value& section = request["fipr"];
  section["v"] = 3;
  const auto words = storedInt(store, nsBBItem::EmlBodyWordCount);
  if (words) {
    request["chars"]["words"] = *words;
    // The body fingerprint travels only with its word count beside it.
    addPair(store, section, nsBBItem::EmlBodyFingerprint, nsBBItem::EmlBodyFingerprintMode, "bd", "bdzo");
  }
  addPair(store, section, nsBBItem::EmlBodyFingerprint2, nsBBItem::EmlBodyFingerprint2Mode, "bd_new", "bdzo_new");
  addPair(store, section, nsBBItem::EmlSubjectFingerprint, nsBBItem::EmlSubjectFingerprintMode, "subj", "subjzo");
  return 0;
}

int32_t addFingerprintSigns(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  Json::Value& section = request["fipr_sign"];
  section["v"] = 1;
  if (const auto from = storedText(store, nsBBItem::EmlFromNameFingerprint)) section["from"] = *from;
  if (const auto domain = storedText(store, nsBBItem::EmlFromDomainFingerprint)) section["fromd"] = *domain;
  addPair(store, section, nsBBItem::EmlPartsFingerprint, nsBBItem::EmlPartsFingerprintMode, "bd", "bdzo");
  return 0;
}

int32_t addFuzzy(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  const auto signature = storedText(item->itemBox, nsBBItem::EmlFuzzyBody);
  const auto blockSize = storedInt(item->itemBox, nsBBItem::EmlFuzzyBodyBlockSize);
  if (!signature || !blockSize || signature->empty()) return 0;
  Json::Value& section = request["fuzzy"];
  section["val"] = *signature;
  section["bs"] = *blockSize;
  section["v"] = 1;
  return 0;
}

int32_t addHtmlTextSign(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  const auto sign = storedText(item->itemBox, nsBBItem::EmlHtmlTraceSign);
  const auto tags = storedInt(item->itemBox, nsBBItem::EmlHtmlTraceTags);
  const auto shingles = storedInt(item->itemBox, nsBBItem::EmlHtmlTraceShingles);
  if (!sign || !tags || !shingles) return 0;
  Json::Value& section = request["hts"];
  section["tcount"] = *tags;
  section["sc"] = *shingles;
  section["bd"] = *sign;
  section["v"] = 1;
  return 0;
}

}  // namespace rtdalib
