// Reading the item's stored values for the request builders: texts as
// std::string, string lists, bytes and integers, each absent when the store
// lacks it. Pointers stay the store's; one item, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bbint.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "common/sstring.h"

namespace rtdalib {

inline std::string toStd(const ascommon::sstring& text) {
  return text.c_str() ? std::string(text.c_str(), text.length()) : std::string();
}

// A JSON string of text's bytes, made without a std::string between.
inline Json::Value textValue(const ascommon::sstring& text) {
  const char* begin = text.c_str() ? text.c_str() : "";
  return Json::Value(begin, begin + text.length());
}

// The stored text itself (the store's), or null.
inline const ascommon::sstring* storedString(BBInt* store, uint32_t id) {
  return store ? static_cast<const ascommon::sstring*>(store->Get(id, BB_TYPE_TEXT, 1, nullptr)) : nullptr;
}

inline std::optional<std::string> storedText(BBInt* store, uint32_t id) {
  const ascommon::sstring* text = storedString(store, id);
  if (!text) return std::nullopt;
  return toStd(*text);
}

inline std::optional<int32_t> storedInt(BBInt* store, uint32_t id) {
  const auto* value = store ? static_cast<const int32_t*>(store->Get(id, BB_TYPE_INT, 0, nullptr)) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

inline std::optional<uint8_t> storedByte(BBInt* store, uint32_t id) {
  const auto* value = store ? static_cast<const uint8_t*>(store->Get(id, BB_TYPE_BYTE, 0, nullptr)) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

// The JSON of a stored text; the null value (and false) when it does not
// parse or nests too deep. value holds what the reader could read.
inline bool parseStored(const std::string& text, Json::Value& value) {
  try {
    return jsoncompat::parse(text, value, false);
  } catch (const std::exception&) {
    value = Json::Value();
    return false;
  }
}

// parseStored of text, the text stored under id; the value its writer left
// beside the store is taken instead when there is one.
inline bool parseStored(BBInt* store, uint32_t id, const std::string& text, Json::Value& value) {
  return jsoncompat::takeParsed(store, id, text.data(), text.size(), value) || parseStored(text, value);
}

}  // namespace rtdalib
