// The cloud breaker over real messages: the streamer's packer makes each
// item's stream from message bytes, the breaker (with its shared data over
// the built run-time libraries and a data folder of its own) breaks it, and
// the dispatcher manager clears and commits it the way the host does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "core/disp_mgr.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/parts_container.h"
#include "host/property_store.h"
#include "orvelbr/breaker/cloud_breaker.h"
#include "orvelbr/streamer_support.h"

namespace orvel_test {

// Gives each test a cloud breaker of its own next to a working streamer, and items that are ready
// to break. SetUp applies the streamer's settings first, because item() makes its streams with
// that streamer; then it gives the breaker shared data and folder settings and registers it with
// the manager. A test usually adds settings, calls applyBreaker(), makes an item and breaks it
// through breaker_ or manager_. TearDown clears every break before it frees the breaker and the
// streamer.
class BreakerWorld : public StreamerFixture {
 protected:
  static constexpr uint64_t kSession = 7;

  void SetUp() override {
    StreamerFixture::SetUp();
    ASSERT_EQ(apply(), 0) << lastErrorMessage();
    libs_ = std::filesystem::path(ORVEL_LIB_STOWKIT).parent_path().native();
    breaker_ = std::make_unique<nsEmlModules::CCloudBreaker>(ascommon::sstring("Eml Cloud Breaker"));
    breaker_->m_settings = &settings_;
    breaker_->m_sharedData = breaker_->CreateSharedData();
    ASSERT_NE(breaker_->m_sharedData, nullptr);
    setting("/eml/global/SharedLibsPathNew", libs_);
    setting("/eml/global/SharedDataPath", data_.path().native());
    manager_.setBreaker(breaker_.get());
  }
  void TearDown() override {
    for (auto& item : items_) {
      // The break is cleared while the stream, the property store and the breaker all still exist;
      // the stream goes next, as the item does not delete it.
      if (item->itemBox) breaker_->ClearBreak(kSession, 0, item.get());
      delete item->stream;
    }
    items_.clear();
    boxes_.clear();
    manager_.clear();
    breaker_->ReleaseSharedData(breaker_->m_sharedData);
    breaker_->m_sharedData = nullptr;
    breaker_.reset();
    StreamerFixture::TearDown();
  }

  int32_t applyBreaker() { return breaker_->ApplySharedSettings(); }

  // The item only borrows its box and stream: boxes_ owns the box and TearDown deletes the stream.
  // The returned pointer stays valid when later items grow the vector, since only the unique_ptr
  // moves.
  CEmlItem* item(const std::string& message) {
    auto box = std::make_unique<orvelhost::CPropertyStore>();
    auto it = std::make_unique<CEmlItem>();
    it->itemBox = box.get();
    it->stream = createFromBytes(message);
    EXPECT_NE(it->stream, nullptr) << lastErrorMessage();
    boxes_.push_back(std::move(box));
    items_.push_back(std::move(it));
    return items_.back().get();
  }

  static void* prop(CEmlItem* it, uint32_t id) { return it->itemBox->Get(id, BB_TYPE_OBJECT, 0, nullptr); }
  // The box hands out void*, so the pointer goes through CBlackBoxObject before the dynamic_cast.
  // An object of another class gives null, just like an absent property.
  static nsBreakerStructs::CPartsContainer* parts(CEmlItem* it) {
    void* p = prop(it, nsBBItem::EmlParts);
    return p ? dynamic_cast<nsBreakerStructs::CPartsContainer*>(static_cast<ascommon::CBlackBoxObject*>(p)) : nullptr;
  }
  static nsEmlComponents::HeaderMap* headers(CEmlItem* it) {
    void* p = prop(it, nsBBItem::EmlHeaders);
    return p ? dynamic_cast<nsEmlComponents::HeaderMap*>(static_cast<ascommon::CBlackBoxObject*>(p)) : nullptr;
  }
  // A narrow-text property, or "<absent>".
  static std::string textProp(CEmlItem* it, uint32_t id) {
    const auto* s = static_cast<const ascommon::sstring*>(it->itemBox->Get(id, BB_TYPE_TEXT, 1, nullptr));
    return s && s->c_str() ? std::string(s->c_str(), s->length()) : "<absent>";
  }

  std::string libs_;
  TempDir data_;
  std::unique_ptr<nsEmlModules::CCloudBreaker> breaker_;
  orvelcore::CDispMgrImpl manager_;
  std::vector<std::unique_ptr<orvelhost::CPropertyStore>> boxes_;
  std::vector<std::unique_ptr<CEmlItem>> items_;
};

}  // namespace orvel_test
