// Heuristics on real messages: each message is broken by the cloud breaker
// the way the live road breaks it, an e-mail context is filled over the item
// and one rule of a real engine is evaluated on it by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/assl/emlcontextif.h"
#include "engines/clouddata/cloud_world.h"
#include "engines/codeheur/codeheur_engine.h"

namespace orvel_test {

// The breaker, a real engine and the contexts made over broken items.
class HeurEngineWorld : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
    engine_ = std::make_unique<CCodeHeurEngine>();
  }
  void TearDown() override {
    contexts_.clear();
    engine_.reset();
    CloudWorld::TearDown();
  }

  std::unique_ptr<CCodeHeurEngine> engine_;
  std::vector<std::unique_ptr<CEmlContextInterface>> contexts_;
};

// Rules run by name on contexts given as the e-mail context itself.
class HeurWorld : public HeurEngineWorld {
 protected:
  CEmlContextInterface* context(CEmlItem* broken) {
    contexts_.push_back(std::make_unique<CEmlContextInterface>());
    contexts_.back()->SetStructs(broken);
    return contexts_.back().get();
  }
  CEmlContextInterface* context(const std::string& message) { return context(brokenItem(message)); }
  float run(const char* rule, CEmlContextInterface* eml, CAFeature* feature = nullptr) {
    return engine_->_evaluate(rule, static_cast<ContextInterface*>(eml), feature);
  }
  float run(const char* rule, const std::string& message, CAFeature* feature = nullptr) {
    return run(rule, context(message), feature);
  }
  // The rule on a context that holds no message at all.
  float runEmpty(const char* rule) {
    CEmlContextInterface empty;
    return run(rule, &empty);
  }
};

// One row of a rule table: the rule, the message's headers (body "hi"
// unless given) and the result expected.
struct HeurCase {
  const char* rule;
  std::vector<std::string> headers;
  float expected;
  std::string body = "hi\r\n";
};

}  // namespace orvel_test
