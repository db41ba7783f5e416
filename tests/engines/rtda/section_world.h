// Items for the request-section builders: hand-filled stores, or messages
// broken by the real cloud breaker with an output store beside.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/json_compat.h"
#include "host/property_store.h"
#include "engines/clouddata/cloud_world.h"

namespace orvel_test {

inline void putText(BBInt& box, uint32_t id, const std::string& text) { box.Set(id, BB_TYPE_TEXT, 0, text.c_str()); }
inline void putInt(BBInt& box, uint32_t id, int32_t value) { box.Set(id, BB_TYPE_INT, 0, value); }
inline void putByte(BBInt& box, uint32_t id, int value) { box.Set(id, BB_TYPE_BYTE, 0, value); }
inline void putList(BBInt& box, uint32_t id, const std::vector<std::string>& entries) {
  BBStringList list;
  for (const std::string& entry : entries) list.add(ascommon::sstring(entry.c_str()));
  box.Set(id, BB_TYPE_LIST, 1, &list);
}
// n texts "<prefix>0", "<prefix>1", ...
inline std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}
inline std::string compact(const Json::Value& value) { return jsoncompat::FastWriter().write(value); }

// An item with an empty item store and output store.
struct StoreItem {
  StoreItem() {
    item.itemBox = &own;
    item.outputBox = &out;
  }
  orvelhost::CPropertyStore own;
  orvelhost::CPropertyStore out;
  CEmlItem item;
};

// Messages broken by the cloud breaker; each item gets an output store.
class SectionWorld : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
  }
  // The broken item, with an output store.
  CEmlItem* brokenItem(const std::string& text) {
    CEmlItem* it = CloudWorld::brokenItem(text);
    outputs_.push_back(std::make_unique<orvelhost::CPropertyStore>());
    it->outputBox = outputs_.back().get();
    return it;
  }
  void TearDown() override {
    CloudWorld::TearDown();
    outputs_.clear();
  }
  std::vector<std::unique_ptr<orvelhost::CPropertyStore>> outputs_;
};

}  // namespace orvel_test
