// "url", "img_url", "img" and "bin": what the message links to and carries.
#include <algorithm>
#include <string>
#include <utility>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"

namespace rtdalib {

using namespace jsoncompat::literals;

namespace {

// Attachment names sent, whatever the attachment limit.
constexpr uint64_t kMaxAttachmentPaths = 5;

// Takes at most count entries, fewer when the list is shorter. A null value becomes an array with
// the first append and stays null when there is nothing to add.
void appendFirst(Json::Value& array, const BBStringList& list, uint64_t count) {
  for (uint64_t i = 0; i < count && i < list.getSize(); ++i) array.append(textValue(list[i]));
}

}  // namespace

// A limit below 1 turns the section off. Otherwise "count" tells the full number and "val" holds
// the first entries: 25 links with a limit of 10 give count 25 and 10 values.
int32_t addUrls(CEmlItem* item, Json::Value& request, int32_t limit) {
  if (limit < 1 || !item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  const auto n = static_cast<uint64_t>(limit);
  if (const BBStringList* urls = CloudUtils::storedList(store, nsBBItem::EmlUrls)) {
    if (urls->getSize() > 0) {
      Json::Value& section = request["url"_key];
      section["v"_key] = 2;
      // Capped because the JSON member is a signed int while the list size is 64-bit.
      section["count"_key] = static_cast<Json::Int>(std::min<uint64_t>(urls->getSize(), INT32_MAX));
      appendFirst(section["val"_key], *urls, n);
    }
    const auto hidden = storedInt(store, nsBBItem::EmlHiddenUrls);
    // This can create the section by itself: an empty list with hidden links gives "hcount"
    // without "count" or "val".
    if (hidden && *hidden != 0) request["url"_key]["hcount"_key] = *hidden;
  }
  if (const BBStringList* bare = CloudUtils::storedList(store, nsBBItem::EmlBareIps); bare && bare->getSize() > 0) {
    Json::Value& section = request["url"_key];
    section["v"_key] = 2;
    // One more than "val" takes: the position reaching the limit is the last.
    appendFirst(section["valg"_key], *bare, n + 1);
  }
  return 0;
}

int32_t addImageUrls(CEmlItem* item, Json::Value& request, int32_t limit) {
  if (limit < 1 || !item || !item->itemBox) return 0;
  const BBStringList* urls = CloudUtils::storedList(item->itemBox, nsBBItem::EmlImageUrls);
  if (!urls || urls->getSize() == 0) return 0;
  Json::Value& section = request["img_url"_key];
  section["v"_key] = 1;
  section["count"_key] = static_cast<Json::Int>(std::min<uint64_t>(urls->getSize(), INT32_MAX));
  appendFirst(section["val"_key], *urls, static_cast<uint64_t>(limit));
  return 0;
}

int32_t addImages(CEmlItem* item, Json::Value& request, int32_t) {
  if (!item || !item->itemBox) return 0;
  const auto text = storedText(item->itemBox, nsBBItem::EmlImagesJson);
  // A JSON null written with its line feed counts as no images and is dropped before the parser
  // runs.
  if (!text || *text == "null\n") return 0;
  Json::Value parsed;
  if (!parseStored(item->itemBox, nsBBItem::EmlImagesJson, *text, parsed)) return 0;
  // Stored JSON that parses but has no "img" member still sends "img" as null.
  Json::Value images;
  if (parsed.isObject() && parsed.isMember("img")) images = std::move(parsed["img"]);
  request["img"_key] = std::move(images);
  return 0;
}

int32_t addAttachments(CEmlItem* item, Json::Value& request, int32_t limit) {
  if (limit < 1 || !item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  const auto text = storedText(store, nsBBItem::EmlAttachmentInfo);
  if (!text) return 0;
  Json::Value parsed;
  parseStored(store, nsBBItem::EmlAttachmentInfo, *text, parsed);  // what could be read is used
  // Named so that all can refer to it: without a "val" array its size of 0 applies, and the
  // section goes out with count 0.
  Json::Value empty;
  // The parsed entries are moved into the request, not copied.
  Json::Value& all = parsed.isObject() && parsed.isMember("val") && parsed["val"].isArray() ? parsed["val"] : empty;
  Json::Value& section = request["bin"_key];
  section["v"_key] = 3;
  section["count"_key] = static_cast<Json::Int>(all.size());
  const Json::ArrayIndex taken = std::min<Json::ArrayIndex>(all.size(), static_cast<Json::ArrayIndex>(limit));
  for (Json::ArrayIndex i = 0; i < taken; ++i) {
    // An entry without "info" is appended as null, which keeps position i of "val" in step with
    // position i of the stored list.
    Json::Value info;
    if (all[i].isObject() && all[i].isMember("info")) info = std::move(all[i]["info"]);
    if (info.isObject()) info.removeMember("filename");
    section["val"_key].append(std::move(info));
  }
  const BBStringList* names = CloudUtils::storedList(store, nsBBItem::EmlAttachmentNames);
  // Bounded by kMaxAttachmentPaths rather than limit: with a limit of 1 and seven names, five are
  // sent.
  if (names && names->getSize() > 0) appendFirst(section["paths"_key], *names, kMaxAttachmentPaths);
  return 0;
}

}  // namespace rtdalib
