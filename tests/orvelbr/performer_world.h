// A performer module as the host sets it up (shared data, settings, one
// session) and an item whose header map (property 20001) the test fills the
// way the header breaker does. The map owns its headers, as the item's map
// does: the world frees them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"
#include "host/property_store.h"
#include "host/settings_store.h"
#include "orvelbr/performer/eml_performer.h"
#include "support/test_host.h"

namespace orvel_test {

constexpr uint64_t kPerformerSession = (1ull << 33) + 5;  // a session id beyond 32 bits
inline const ascommon::sstring kPerformerModuleName("Eml Performer Module for the Mail Entity Type");

inline std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

inline std::string lastError() {
  const char* message = AS_GET_ERR()->getMessage();
  return message ? message : "";
}

inline void freeHeaders(nsEmlComponents::HeaderMap& map) {
  for (nsEmlComponents::HeaderMap::CIterator it(map); it.isValid(); it.next()) delete *it.value();
}

struct PerformerWorld {
  PerformerWorld() {
    performer = std::make_unique<nsEmlModules::CEmlPerformer>(kPerformerModuleName);
    performer->m_settings = &settings;
    performer->m_sharedData = performer->CreateSharedData();
    performer->m_state = MODULE_STATE_READY;
    EXPECT_EQ(performer->m_sessions.add(kPerformerSession, nobjSessionInfo{performer->CreateSessionData(), 1}), 0);
    item.itemBox = &itemBox;
    item.outputBox = &outBox;
    map = new nsEmlComponents::HeaderMap(nsEmlComponents::kHeaderMapBuckets, false);
    EXPECT_EQ(itemBox.Set(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, static_cast<void*>(map)), 0);
  }
  ~PerformerWorld() {
    performer->teardown();
    performer.reset();
    if (map) {
      freeHeaders(*map);
      delete map;
    }
  }
  PerformerWorld(const PerformerWorld&) = delete;
  PerformerWorld& operator=(const PerformerWorld&) = delete;

  // Settings text as the host loads it, then the session's settings pass.
  int32_t configure(const std::string& settingsText) {
    std::string error;
    EXPECT_TRUE(settings.loadText(settingsText, "test", error)) << error;
    return performer->ApplySessionSettings(kPerformerSession);
  }
  nsEmlModules::SPerformerSession& session() { return *performer->sessionRecord(kPerformerSession); }
  int32_t perform(uint32_t action) { return performer->PerformAction(kPerformerSession, &item, action); }

  // A header as the breaker stores it: its kind's object, both names, the
  // raw value, under the upper-cased name.
  nsEmlComponents::CHeader* addHeader(const char* name, const char* raw) {
    nsEmlComponents::CHeader* header = nsEmlComponents::createHeader(name);
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    header->m_strName = name;
    header->m_strNameUpper = upper.c_str();
    header->SetRawValue(raw);
    EXPECT_EQ(map->add(ascommon::sstring(upper.c_str()), header), 0);
    return header;
  }
  nsEmlComponents::CHeader* find(const char* key) {
    nsEmlComponents::CHeader** stored = map->lookup(ascommon::sstring(key));
    return stored ? *stored : nullptr;
  }
  // The raw value stored under exactly that key, "<absent>" without one.
  std::string value(const char* key) {
    nsEmlComponents::CHeader* header = find(key);
    return header ? text(header->m_strValueRaw) : "<absent>";
  }
  // Every key of the map, sorted.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (nsEmlComponents::HeaderMap::CIterator it(*map); it.isValid(); it.next()) out.push_back(text(*it.keyPtr()));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> modifiedKeys() const {
    std::vector<std::string> out;
    for (nsEmlComponents::HeaderMap::CIterator it(*map); it.isValid(); it.next())
      if ((*it.value())->m_bModified) out.push_back(text(*it.keyPtr()));
    std::sort(out.begin(), out.end());
    return out;
  }

  void setScore(int32_t score) { ASSERT_EQ(outBox.Set(nsBBOutput::EmlScore, BB_TYPE_INT, 0, score), 0); }
  void setOutText(uint32_t id, const std::string& value) { ASSERT_EQ(outBox.SetText(id, value.c_str()), 0); }
  void setItemText(uint32_t id, const std::string& value) { ASSERT_EQ(itemBox.SetText(id, value.c_str()), 0); }

  orvelhost::CSettingsStore settings;
  std::unique_ptr<nsEmlModules::CEmlPerformer> performer;
  orvelhost::CPropertyStore itemBox;
  orvelhost::CPropertyStore outBox;
  CEmlItem item;
  nsEmlComponents::HeaderMap* map = nullptr;
};

// A PerformerWorld per test inside a TestHost: a host block left behind
// fails the test.
class PerformerTest : public TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    world_ = std::make_unique<PerformerWorld>();
  }
  void TearDown() override {
    world_.reset();
    TestHostFixture::TearDown();
  }
  PerformerWorld& w() { return *world_; }

  bool traced(const std::string& needle) {
    for (const TraceLine& line : host().traces())
      if (line.text.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  std::unique_ptr<PerformerWorld> world_;
};

}  // namespace orvel_test
