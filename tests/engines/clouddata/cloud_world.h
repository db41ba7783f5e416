// Messages broken by the real cloud breaker (streamer, MIME packer, header
// and parts breakers), whose items then hold the cloud-query properties;
// typed reads of those properties.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "host/property_store.h"
#include "orvelbr/breaker/cloud_breaker.h"
#include "orvelbr/breaker_world.h"
#include "runtime/stowkit_binding.h"
#include "support/test_messages.h"

namespace orvel_test {

inline std::string textOf(const ascommon::sstring& s) {
  return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>";
}

// Reads of one item's store.
struct Props {
  BBInt* box;

  bool has(uint32_t id) const { return box->Has(id); }
  std::optional<std::vector<std::string>> list(uint32_t id) const {
    auto* stored = static_cast<const BBStringList*>(box->Get(id, BB_TYPE_LIST, 1, nullptr));
    if (!stored) return std::nullopt;
    std::vector<std::string> out;
    for (uint64_t i = 0; i < stored->getSize(); ++i) out.push_back(textOf(stored->getAt(i)));
    return out;
  }
  std::optional<std::string> text(uint32_t id) const {
    auto* stored = static_cast<const ascommon::sstring*>(box->Get(id, BB_TYPE_TEXT, 1, nullptr));
    if (!stored) return std::nullopt;
    return textOf(*stored);
  }
  std::optional<int32_t> integer(uint32_t id) const {
    auto* stored = static_cast<const int32_t*>(box->Get(id, BB_TYPE_INT, 0, nullptr));
    if (!stored) return std::nullopt;
    return *stored;
  }
  std::optional<int> byte(uint32_t id) const {
    auto* stored = static_cast<const uint8_t*>(box->Get(id, BB_TYPE_BYTE, 0, nullptr));
    if (!stored) return std::nullopt;
    return *stored;
  }
};

// Every cloud-query property of a store as text, by id (the breaking steps'
// own 21232 and 21253 left out).
inline std::map<uint32_t, std::string> snapshot(orvelhost::CPropertyStore& store) {
  std::map<uint32_t, std::string> out;
  const Props p{&store};
  for (uint32_t id = 21146; id <= 21342; ++id) {
    if (id == nsBBItem::EmlAttachmentInfo || id == nsBBItem::EmlHeadersFlags) continue;
    switch (store.typeOf(id)) {
      case BB_TYPE_BYTE: out[id] = std::to_string(*p.byte(id)); break;
      case BB_TYPE_INT: out[id] = std::to_string(*p.integer(id)); break;
      case BB_TYPE_TEXT: out[id] = *p.text(id); break;
      case BB_TYPE_LIST: {
        std::string joined;
        const auto list = p.list(id);
        for (const std::string& s : *list) joined += s + "\n";
        out[id] = joined;
        break;
      }
      case -1: break;
      default: out[id] = "type " + std::to_string(store.typeOf(id)); break;
    }
  }
  return out;
}

class CloudWorld : public BreakerWorld {
 protected:
  // The item of the message broken to the level (headers and body by default).
  CEmlItem* brokenItem(const std::string& message, uint8_t level = 1) {
    CEmlItem* it = item(message);
    EXPECT_EQ(breaker_->Break(0, level, it), 0) << lastErrorMessage();
    return it;
  }
  // Its item store.
  Props broken(const std::string& message, uint8_t level = 1) { return Props{brokenItem(message, level)->itemBox}; }
};

// A message of the given headers (each line without its CRLF) and body.
inline std::string message(const std::vector<std::string>& headers, const std::string& body) {
  std::string out;
  for (const std::string& h : headers) out += h + "\r\n";
  return out + "\r\n" + body;
}

}  // namespace orvel_test
