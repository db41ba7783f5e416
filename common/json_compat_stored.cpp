#include "common/json_compat_stored.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace jsoncompat {

namespace {

// Far below the reader's own nesting cap, which a kept value must not reach.
constexpr int kMaxDepth = 64;
// Values kept per thread: an item's writers store about ten.
constexpr size_t kMaxKept = 32;

bool hasComments(const Json::Value& value) {
  for (int placement = 0; placement < Json::numberOfCommentPlacement; ++placement)
    if (value.hasComment(static_cast<Json::CommentPlacement>(placement))) return true;
  return false;
}

bool toParsedForm(Json::Value& value, int depth) {
  if (depth > kMaxDepth || hasComments(value)) return false;
  switch (value.type()) {
    case Json::intValue:
      // The reader keeps signed only what fits a signed 32-bit integer or is
      // negative.
      if (value.asLargestInt() > Json::LargestInt(Json::Value::maxInt))
        value = Json::Value(static_cast<Json::LargestUInt>(value.asLargestInt()));
      return true;
    case Json::uintValue:
      if (value.asLargestUInt() <= Json::LargestUInt(Json::Value::maxInt))
        value = Json::Value(static_cast<Json::LargestInt>(value.asLargestUInt()));
      return true;
    case Json::realValue:
      return false;  // its text need not read back to the same number
    case Json::arrayValue: {
      Json::ArrayIndex next = 0;
      for (auto it = value.begin(); it != value.end(); ++it, ++next)
        if (it.index() != next || !toParsedForm(*it, depth + 1)) return false;
      return true;
    }
    case Json::objectValue:
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!toParsedForm(*it, depth + 1)) return false;
      return true;
    default:
      return true;  // null, strings and booleans read back as they are
  }
}

struct SKept {
  const void* store;
  uint32_t id;
  std::string text;
  Json::Value value;
};

std::vector<SKept>& kept() {
  thread_local std::vector<SKept> list;
  return list;
}

std::vector<SKept>::iterator find(std::vector<SKept>& list, const void* store, uint32_t id) {
  return std::find_if(list.begin(), list.end(),
                      [&](const SKept& entry) { return entry.store == store && entry.id == id; });
}

}  // namespace

bool toParsedForm(Json::Value& value) { return toParsedForm(value, 0); }

void rememberParsed(const void* store, uint32_t id, std::string text, Json::Value&& value) {
  Json::Value taken(std::move(value));
  value = Json::Value();
  std::vector<SKept>& list = kept();
  if (auto it = find(list, store, id); it != list.end()) list.erase(it);
  if (!store) return;
  if (list.size() >= kMaxKept) list.erase(list.begin());
  list.push_back(SKept{store, id, std::move(text), std::move(taken)});
}

bool takeParsed(const void* store, uint32_t id, const char* text, size_t length, Json::Value& value) {
  std::vector<SKept>& list = kept();
  auto it = find(list, store, id);
  if (it == list.end()) return false;
  const bool same = text && it->text.size() == length && std::memcmp(it->text.data(), text, length) == 0;
  // Brought into the parsed form only now: most values kept are never taken
  // (no request is built on the defaults road).
  const bool given = same && toParsedForm(it->value);
  if (given) value = std::move(it->value);
  list.erase(it);  // taken, or written over since
  return given;
}

}  // namespace jsoncompat
