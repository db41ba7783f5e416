// "chars", its "Topics", "hsum" and "dkim": the stored JSON texts of the
// text statistics, header summaries and DKIM findings, inserted as JSON.
#include <string>
#include <utility>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"

namespace rtdalib {

using namespace jsoncompat::literals;

namespace {

// The parsed JSON of a stored text; false when absent or unreadable.
bool storedJson(BBInt* store, uint32_t id, Json::Value& value) {
  const auto text = storedText(store, id);
  return text && parseStored(store, id, *text, value);
}

// The members every statistics text holds: its total and its groups, in
// the form the reader reads them onto.
const Json::Value& statisticsShape() {
  static const Json::Value shape = [] {
    static constexpr const char* kGroups[] = {"European",   "PhoneticSymbols", "African",   "MiddleEastern",
                                              "CentralAsian", "SouthAsian",    "SoutheastAsian", "Philippine",
                                              "EastAsian",  "American",        "Other"};
    Json::Value value(Json::objectValue);
    value["Total"_key] = Json::Value();
    Json::Value& groups = value["Groups"_key] = Json::Value(Json::objectValue);
    for (const char* name : kGroups) groups[Json::StaticString(name)] = Json::Value();
    return value;
  }();
  return shape;
}

// The statistics glyphkit stored: their fixed shape read the quick way, any
// other text by the JSON reader.
bool storedStatistics(BBInt* store, Json::Value& value) {
  const auto text = storedText(store, nsBBItem::EmlCharStatistics);
  if (!text) return false;
  return jsoncompat::parseCounts(text->data(), text->size(), value, statisticsShape()) ||
         jsoncompat::parseCounts(text->data(), text->size(), value) || parseStored(*text, value);
}

}  // namespace

int32_t addCharacterInfo(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  Json::Value& section = request["chars"_key];
  Json::Value parsed;
  // "val" gains members below, so only an object can become it.
  if (storedStatistics(store, parsed) && jsoncompat::isObject(parsed)) {
    section["v"_key] = 2;
    section["val"_key] = std::move(parsed);
  }
  Json::Value& val = section["val"_key];
  const struct {
    uint32_t id;
    Json::StaticString member;
  } styles[] = {
      {nsBBItem::EmlHtmlTextColors, "HtmlTextColor"_key},
      {nsBBItem::EmlHtmlBackgroundColors, "HtmlTextBgColor"_key},
      {nsBBItem::EmlHtmlFontSizes, "HtmlFontSize"_key},
  };
  for (const auto& style : styles) {
    Json::Value value;
    if (storedJson(store, style.id, value)) val[style.member] = std::move(value);
  }
  Json::Value& words = val["Words"_key];
  static const jsoncompat::MemberSet kWords{"body", "body_visible", "subj"};
  Json::Value counts[] = {storedInt(store, nsBBItem::EmlBodyWordCount).value_or(-1),
                          storedInt(store, nsBBItem::EmlBody2WordCount).value_or(-1),
                          storedInt(store, nsBBItem::EmlSubjectWordCount).value_or(-1)};
  kWords.set(words, counts);
  if (const auto name = storedInt(store, nsBBItem::EmlFromNameWordCount); name && *name != -1) words["fname"_key] = *name;
  return 0;
}

int32_t addTopics(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox || !jsoncompat::isObject(request)) return 0;
  Json::Value topics;
  if (!storedJson(item->itemBox, nsBBItem::EmlTopics, topics) || !topics.isObject()) return 0;
  Json::Value& chars = request["chars"_key];
  if (!jsoncompat::isObject(chars)) return 0;
  Json::Value& val = chars["val"_key];
  if (!jsoncompat::isObject(val)) return 0;
  val["Topics"_key] = std::move(topics);
  return 0;
}

int32_t addHeaderSummaries(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox) return 0;
  Json::Value value;
  Json::Value* section = nullptr;  // made with the first summary
  auto summaries = [&]() -> Json::Value& {
    if (!section) {
      section = &request["hsum"_key];
      (*section)["v"_key] = 1;
    }
    return *section;
  };
  if (storedJson(item->itemBox, nsBBItem::EmlAddressPatterns, value)) summaries()["val"_key] = std::move(value);
  if (storedJson(item->itemBox, nsBBItem::EmlHeaderCounters, value)) summaries()["stats"_key] = std::move(value);
  return 0;
}

int32_t addDkim(CEmlItem* item, Json::Value& request) {
  if (!item || !item->itemBox || !item->outputBox) return -1;
  const auto text = storedText(item->itemBox, nsBBItem::EmlDkimInfo);
  if (!text || text->empty()) return 0;
  Json::Value parsed;
  if (!parseStored(item->itemBox, nsBBItem::EmlDkimInfo, *text, parsed) || !parsed.isObject()) return 0;
  bool found = false;
  Json::Value* section = nullptr;  // made with the first member
  auto dkim = [&]() -> Json::Value& { return section ? *section : *(section = &request["dkim"_key]); };
  for (auto it = parsed.begin(), last = parsed.end(); it != last; ++it) {  // ascending byte order
    const std::string name = it.name();
    const Json::Value& value = *it;
    if (jsoncompat::isObject(value)) {
      static constexpr char kMd5[] = "md5";
      const Json::Value* md5 = value.isObject() ? value.find(kMd5, kMd5 + sizeof kMd5 - 1) : nullptr;
      if (md5 && md5->isString()) {
        dkim()[name] = *md5;
        found = true;
      }
    } else if (value.isInt()) {
      dkim()[name] = value.asInt();
    } else if (name == "attr_list" || name == "attr_i" || name == "attr_s") {
      // Texts as they are; a number too large for an integer, or a list,
      // has no text form here and stays out.
      if (value.isString()) {
        dkim()[name] = value;
      } else if (value.isBool()) {
        dkim()[name] = value.asBool() ? "true" : "false";
      }
    }
  }
  if (found) dkim()["v"_key] = 1;
  return 0;
}

}  // namespace rtdalib
