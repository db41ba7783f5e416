// Messages broken by the real cloud breaker (streamer, MIME packer, header
// and parts breakers), whose items then hold the cloud-query properties;
// typed reads of those properties.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "host/property_store.h"
#include "orvelbr/breaker/cloud_breaker.h"
#include "orvelbr/streamer_support.h"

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

class CloudWorld : public StreamerFixture {
 protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    ASSERT_EQ(apply(), 0) << lastErrorMessage();
    const std::string libs = std::filesystem::path(ORVEL_LIB_STOWKIT).parent_path().native();
    breaker_ = std::make_unique<nsEmlModules::CCloudBreaker>(ascommon::sstring("Eml Cloud Breaker"));
    breaker_->m_settings = &settings_;
    breaker_->m_sharedData = breaker_->CreateSharedData();
    ASSERT_NE(breaker_->m_sharedData, nullptr);
    setting("/eml/global/SharedLibsPathNew", libs);
    setting("/eml/global/SharedDataPath", data_.path().native());
  }
  void TearDown() override {
    for (auto& item : items_) {
      if (item->itemBox) breaker_->ClearBreak(0, 0, item.get());
      delete item->stream;
    }
    items_.clear();
    boxes_.clear();
    if (breaker_) {
      breaker_->ReleaseSharedData(breaker_->m_sharedData);
      breaker_->m_sharedData = nullptr;
      breaker_.reset();
    }
    StreamerFixture::TearDown();
  }

  int32_t applyBreaker() { return breaker_->ApplySharedSettings(); }

  // A new item over the message; not broken.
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

  // The message broken to the level (headers and body by default).
  Props broken(const std::string& message, uint8_t level = 1) {
    CEmlItem* it = item(message);
    EXPECT_EQ(breaker_->Break(0, level, it), 0) << lastErrorMessage();
    return Props{it->itemBox};
  }

  TempDir data_;
  std::unique_ptr<nsEmlModules::CCloudBreaker> breaker_;
  std::vector<std::unique_ptr<orvelhost::CPropertyStore>> boxes_;
  std::vector<std::unique_ptr<CEmlItem>> items_;
};

// A message of the given headers (each line without its CRLF) and body.
inline std::string message(const std::vector<std::string>& headers, const std::string& body) {
  std::string out;
  for (const std::string& h : headers) out += h + "\r\n";
  return out + "\r\n" + body;
}

}  // namespace orvel_test
