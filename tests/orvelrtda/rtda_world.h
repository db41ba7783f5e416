// A real-time cloud filter with one session, its client replaced by a
// scripted one, and an item with its two stores.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/json_compat.h"
#include "host/property_store.h"
#include "orvelrtda/rtda_filter.h"
// (after the module declarations it uses)
#include "orvelf/multi_world.h"

namespace orvel_test {

// Answers every request with code and answer, or through respond.
class ScriptedClient final : public AHttpClient {
 public:
  const char* GetVersion() override { return "scripted"; }
  int32_t Request(const ascommon::sstring& url, const ascommon::sstring& body, ascommon::sstring& response,
                  uint32_t timeoutMs, int32_t jsonMode) override {
    ++calls;
    lastUrl = url.c_str() ? url.c_str() : "";
    lastBody = body.c_str() ? body.c_str() : "";
    lastTimeout = timeoutMs;
    if (respond) return respond(response);
    response = answer.c_str();
    return code;
  }
  int32_t SetProxy(const ascommon::sstring&, const ascommon::sstring&, const ascommon::sstring&) override { return 0; }
  void ClearProxy() override {}

  int32_t code = 0;
  std::string answer;
  std::function<int32_t(ascommon::sstring&)> respond;
  std::atomic<int> calls{0};
  std::string lastUrl;
  std::string lastBody;
  uint32_t lastTimeout = 0;
};

struct RtdaItem {
  RtdaItem() {
    item.itemBox = &own;
    item.outputBox = &out;
  }
  int32_t outInt(uint32_t id, int32_t fallback = -12345) {
    auto* v = static_cast<const int32_t*>(out.Get(id, BB_TYPE_INT, 0, nullptr));
    return v ? *v : fallback;
  }
  int ownByte(uint32_t id) {
    auto* v = static_cast<const uint8_t*>(own.Get(id, BB_TYPE_BYTE, 0, nullptr));
    return v ? *v : -1;
  }
  int outByte(uint32_t id) {
    auto* v = static_cast<const uint8_t*>(out.Get(id, BB_TYPE_BYTE, 0, nullptr));
    return v ? *v : -1;
  }
  int32_t ownInt(uint32_t id, int32_t fallback = -12345) {
    auto* v = static_cast<const int32_t*>(own.Get(id, BB_TYPE_INT, 0, nullptr));
    return v ? *v : fallback;
  }
  std::string text(BBInt& box, uint32_t id) {
    auto* s = static_cast<const ascommon::sstring*>(box.Get(id, BB_TYPE_TEXT, 1, nullptr));
    return s && s->c_str() ? s->c_str() : "<none>";
  }
  std::string status() { return text(out, nsBBOutput::EmlCloudStatus); }
  Json::Value details() {
    Json::Value value;
    jsoncompat::parse(text(out, nsBBOutput::EmlCloudDetails), value, false);
    return value;
  }

  orvelhost::CPropertyStore own;
  orvelhost::CPropertyStore out;
  CEmlItem item;
};

class RtdaWorld {
 public:
  explicit RtdaWorld(const std::string& settings = "") : world_(settings, "Eml RTDA") {
    data().clientInterface = &client;
  }
  nsEmlModules::CRTDAFilter& filter() { return *world_.filter; }
  nsEmlModules::SRTDASessionData& data() {
    return *static_cast<nsEmlModules::SRTDASessionData*>(filter().getSessionData(kSession));
  }
  int32_t run(RtdaItem& item, uint32_t verb = 0) { return filter().ProcessEntity(kSession, &item.item, verb); }
  // The last request's body, parsed.
  Json::Value request() {
    Json::Value value;
    jsoncompat::parse(client.lastBody, value, false);
    return value;
  }

  ScriptedClient client;

 private:
  FilterWorld<nsEmlModules::CRTDAFilter> world_;
};

}  // namespace orvel_test
