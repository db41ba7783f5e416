// Rules of the real engine run on messages broken by the real cloud breaker:
// each message becomes an item, an e-mail context over it, and the rule's
// result (with or without a feature).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/assl/emlcontextif.h"
#include "engines/codeheur/heur_world.h"

namespace orvel_test {

class HeurHandleWorld : public HeurEngineWorld {
 protected:
  void SetUp() override {
    HeurEngineWorld::SetUp();
    ASSERT_EQ(engine_->initShortCodes(), 0);
  }

  // The context of the broken message (null, with a failure, when it cannot be built).
  void* context(const std::string& text) {
    CEmlItem* it = brokenItem(text);
    contexts_.push_back(std::make_unique<CEmlContextInterface>());
    EXPECT_NO_THROW(contexts_.back()->SetStructs(it));
    return static_cast<ContextInterface*>(contexts_.back().get());
  }
  // A context that was never filled: no headers, parts or adapter.
  void* emptyContext() {
    contexts_.push_back(std::make_unique<CEmlContextInterface>());
    return static_cast<ContextInterface*>(contexts_.back().get());
  }
  CEmlContextInterface* eml(void* handle) { return CEmlContextInterface::FromHandle(handle); }

  float run(const char* rule, void* handle, CAFeature* feature = nullptr) {
    return engine_->_evaluate(rule, handle, feature);
  }
  // Every rule's expected result on the context, named in failures by what.
  void expectResults(void* handle, const std::map<std::string, float>& expected, const std::string& what) {
    for (const auto& [rule, value] : expected) EXPECT_EQ(run(rule.c_str(), handle), value) << what << ": " << rule;
  }
};

}  // namespace orvel_test
