// A broken item as the filters see it: a header map under 20001 and a parts
// container under 20002 in the host's property store, built by hand from
// headers and text parts, and a filter module set up the way the host does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "host/property_store.h"
#include "host/settings_store.h"
#include "support/test_host.h"

namespace orvel_test {

constexpr uint64_t kSession = (1ull << 33) + 5;

inline nsEmlComponents::CHeader* makeHeader(const char* name, const std::string& decoded,
                                            const char* charset = nullptr) {
  using namespace nsEmlComponents;
  CHeader* header = createHeader(name);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  header->m_strName = name;
  header->m_strNameUpper = upper.c_str();
  header->m_strValueDecoded = decoded.c_str();
  if (charset) {
    if (auto* contentType = dynamic_cast<CHeaderContentType*>(header))
      contentType->m_strCharset = charset;
    else
      header->m_strCharset = charset;
  }
  return header;
}

struct BrokenItem {
  BrokenItem() : headers(nsEmlComponents::kHeaderMapBuckets, false) { item.itemBox = &itemBox; }
  ~BrokenItem() {
    using Iterator = nsEmlComponents::HeaderMap::CIterator;
    for (Iterator it(headers); it; it.next()) delete *it.value();
  }
  BrokenItem(const BrokenItem&) = delete;
  BrokenItem& operator=(const BrokenItem&) = delete;

  void header(const char* name, const std::string& decoded, const char* charset = nullptr) {
    nsEmlComponents::CHeader* h = makeHeader(name, decoded, charset);
    ASSERT_EQ(headers.add(h->m_strNameUpper, h), 0);
    publish();
  }
  void fromHeader(const std::string& address) {
    auto* h = static_cast<nsEmlComponents::CHeaderAddress*>(makeHeader("From", address));
    nsEmlComponents::CHeaderAddress::FullAddress record;
    record.m_strAddress = address.c_str();
    ASSERT_EQ(h->m_arrAddresses.add(record), 0);
    ASSERT_EQ(headers.add(h->m_strNameUpper, h), 0);
    publish();
  }
  // A text part; html selects text/html. charset, when given, goes into the
  // part's Content-Type header.
  nsEmlComponents::CPart* part(bool html, const std::string& text, const char* charset = nullptr) {
    using namespace nsEmlComponents;
    auto* p = new CPart();
    if (html) {
      auto* body = new CPartBodyTextHtml();
      body->m_mbsText = text.c_str();
      body->m_mbsRaw = ("<p>" + text + "</p>").c_str();
      p->m_pBody = body;
    } else {
      auto* body = new CPartBodyTextPlain();
      body->m_mbsText = text.c_str();
      p->m_pBody = body;
    }
    if (charset) {
      CHeader* h = makeHeader("Content-Type", "text/plain", charset);
      EXPECT_EQ(p->m_mapHeaders.add(h->m_strNameUpper, h), 0);
    }
    if (!container.getRootPart()) container.setRootPart(p);
    EXPECT_EQ(container.addPart(p), 0);
    publishParts();
    return p;
  }
  void publish() {
    if (!itemBox.Has(nsBBItem::EmlHeaders)) itemBox.Set(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, &headers);
  }
  void publishParts() {
    if (!itemBox.Has(nsBBItem::EmlParts))
      itemBox.Set(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0, &container);
  }
  // The byte stored under id, or -1 when absent.
  int flag(uint32_t id) {
    if (!itemBox.Has(id)) return -1;
    uint8_t value = 0;
    itemBox.Get(id, BB_TYPE_BYTE, 0, &value, 0);
    return value;
  }

  orvelhost::CPropertyStore itemBox;
  CEmlItem item;
  nsEmlComponents::HeaderMap headers;
  nsBreakerStructs::CPartsContainer container;
};

// A module of the filter family as the host sets it up for one session.
template <typename Filter>
struct FilterWorld {
  explicit FilterWorld(const std::string& settingsText, const char* name) {
    std::string error;
    EXPECT_TRUE(settings.loadText(settingsText, "test", error)) << error;
    filter = new Filter(ascommon::sstring(name));
    filter->m_sharedData = filter->CreateSharedData();
    filter->m_state = MODULE_STATE_SHARED;
    filter->m_settings = &settings;
    EXPECT_EQ(filter->ApplySharedSettings(), 0);
    filter->m_state = MODULE_STATE_READY;
    EXPECT_EQ(filter->m_sessions.add(kSession, nobjSessionInfo{filter->CreateSessionData(), 0}), 0);
    EXPECT_EQ(filter->ApplySessionSettings(kSession), 0);
  }
  ~FilterWorld() {
    filter->teardown();
    delete filter;
  }
  FilterWorld(const FilterWorld&) = delete;
  FilterWorld& operator=(const FilterWorld&) = delete;

  orvelhost::CSettingsStore settings;
  Filter* filter = nullptr;
};

inline bool hasTrace(const TestHost& host, const std::string& text) {
  for (const auto& line : host.traces())
    if (line.text.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace orvel_test
