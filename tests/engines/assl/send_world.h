// Outgoing messages as a preparing component leaves them: the send headers
// and the send HTML body in their storages, in an item's own store; and send
// contexts built over such items. Texts are given as UTF-8 ("UTF8" charset).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/string_conversion.h"
#include "engines/assl/sendcontextif.h"
#include "engines/htmlparser/structs/send_part_structs.h"
#include "host/property_store.h"

namespace orvel_test {

struct SendInput {
  const char* subject = "Hello there";  // null: no subject entry
  const char* sender = "ann@example.com";  // null: no sender entry
  std::string html = "<html><body><p>hello</p></body></html>";
  bool headersStored = true;   // the headers storage is in the store
  bool headersCreated = true;  // its record was created
  bool htmlStored = true;
  bool htmlCreated = true;
};

class SendItems {
 public:
  CEmlItem* item(const SendInput& input) {
    auto store = std::make_unique<orvelhost::CPropertyStore>();
    const ascommon::sstring charset("UTF8");
    if (input.headersStored) {
      headers_.push_back(std::make_unique<nsSendComponents::SendHeadersBlackboxStorage>());
      auto& storage = *headers_.back();
      if (input.headersCreated) {
        EXPECT_EQ(storage.create(), 0);
        EXPECT_EQ(storage.getHeaders()->init(input.subject, input.sender, charset, &converter_, 0), 0);
      }
      store->Set(nsBBItem::EmlSendHeaders, BB_TYPE_OBJECT, 0, static_cast<ascommon::CBlackBoxObject*>(&storage));
    }
    if (input.htmlStored) {
      html_.push_back(std::make_unique<nsSendComponents::SendHtmlBlackboxStorage>());
      auto& storage = *html_.back();
      if (input.htmlCreated) {
        EXPECT_EQ(storage.create(), 0);
        EXPECT_EQ(storage.getPart()->init(input.html.data(), input.html.size(), charset, nullptr, &converter_, 0), 0);
      }
      store->Set(nsBBItem::EmlSendHtmlPart, BB_TYPE_OBJECT, 0, static_cast<ascommon::CBlackBoxObject*>(&storage));
    }
    items_.push_back(std::make_unique<CEmlItem>());
    items_.back()->itemBox = store.get();
    stores_.push_back(std::move(store));
    return items_.back().get();
  }

  // A context over the message, filled.
  SENDContextInterface* context(const SendInput& input) {
    contexts_.push_back(std::make_unique<SENDContextInterface>());
    contexts_.back()->SetStructs(item(input));
    return contexts_.back().get();
  }

  void clear() {
    contexts_.clear();
    items_.clear();
    stores_.clear();
    headers_.clear();
    html_.clear();
  }
  ~SendItems() { clear(); }

 private:
  // UTF-8 texts need no conversion library; the converter only has to exist.
  ascommon::CStringConversion converter_{false};
  std::vector<std::unique_ptr<nsSendComponents::SendHeadersBlackboxStorage>> headers_;
  std::vector<std::unique_ptr<nsSendComponents::SendHtmlBlackboxStorage>> html_;
  std::vector<std::unique_ptr<orvelhost::CPropertyStore>> stores_;
  std::vector<std::unique_ptr<CEmlItem>> items_;
  std::vector<std::unique_ptr<SENDContextInterface>> contexts_;
};

}  // namespace orvel_test
