// The body rules over items broken by the real cloud breaker: one engine
// with the plug-in's rule families, properties set or removed on an item's
// store, and one rule run on a fresh e-mail context of the item.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "engines/assl/emlcontextif.h"
#include "engines/clouddata/cloud_world.h"
#include "engines/codeheur/codeheur_engine.h"

namespace orvel_test {

class BodyWorld : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
  }

  static void setInt(CEmlItem* it, uint32_t id, std::optional<int32_t> value) {
    it->itemBox->Remove(id);
    if (value) {
      ASSERT_EQ(it->itemBox->Set(id, BB_TYPE_INT, 0, int(*value)), 0);
    }
  }
  static void setText(CEmlItem* it, uint32_t id, std::optional<std::string> value) {
    it->itemBox->Remove(id);
    const ascommon::sstring text(value ? value->c_str() : "");
    if (value) {
      ASSERT_EQ(it->itemBox->Set(id, BB_TYPE_TEXT, 1, &text), 0);
    }
  }
  static void setList(CEmlItem* it, uint32_t id, const std::vector<std::string>& values) {
    it->itemBox->Remove(id);
    BBStringList list;
    for (const std::string& v : values) list.add(ascommon::sstring(v.data(), v.size()));
    ASSERT_EQ(it->itemBox->Set(id, BB_TYPE_LIST, 1, &list), 0);
  }

  // One rule on a new context of the item; a parameter goes through the
  // outside caller's entry.
  float run(const std::string& rule, CEmlItem* it, const char* parameter = nullptr) {
    CEmlContextInterface context;
    context.SetStructs(it);
    void* handle = static_cast<ContextInterface*>(&context);
    if (parameter) return engine_.callHeuristic(rule.c_str(), parameter, &engine_, handle, nullptr);
    return engine_._evaluate(rule.c_str(), handle, nullptr);
  }

  // The rules of the list that hit the item.
  std::vector<std::string> hits(const std::vector<std::string>& rules, CEmlItem* it) {
    std::vector<std::string> out;
    for (const std::string& rule : rules)
      if (run(rule, it) != 0.0f) out.push_back(rule);
    return out;
  }

  // The body of the item's first HTML part, to set a measure the parser
  // computed to an exact edge.
  static nsEmlComponents::CPartBodyTextHtml* firstHtmlBody(CEmlItem* it) {
    nsBreakerStructs::CPartsContainer* container = parts(it);
    if (!container || !container->getTextHtmlParts() || container->getTextHtmlParts()->getSize() == 0) return nullptr;
    const nsEmlComponents::CPart* part = container->getTextHtmlParts()->getAt(0);
    return const_cast<nsEmlComponents::CPartBodyTextHtml*>(
        dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody));
  }

  CCodeHeurEngine engine_;
};

// A two-part message: a text/plain and a text/html alternative.
inline std::string alternative(const std::string& plain, const std::string& html,
                               const std::vector<std::string>& extraHeaders = {}) {
  std::vector<std::string> headers = {"From: Ann <ann@example.com>", "To: bob@example.org", "Subject: hello",
                                      "MIME-Version: 1.0", "Content-Type: multipart/alternative; boundary=\"b1\""};
  headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
  return message(headers, "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + plain +
                              "\r\n--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--b1--\r\n");
}
inline std::string plainOnly(const std::string& text, const std::vector<std::string>& extraHeaders = {}) {
  std::vector<std::string> headers = {"From: Ann <ann@example.com>", "To: bob@example.org", "Subject: hello"};
  headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
  return message(headers, text);
}
inline std::string htmlOnly(const std::string& html) {
  return message({"From: Ann <ann@example.com>", "To: bob@example.org", "Subject: hello", "MIME-Version: 1.0",
                  "Content-Type: text/html; charset=utf-8"},
                 html);
}

}  // namespace orvel_test
