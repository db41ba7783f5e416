// Rules of the bound families evaluated on real messages: each message is
// broken by the cloud breaker, wrapped in an e-mail context and handed to
// one rule of a real engine by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/assl/emlcontextif.h"
#include "engines/clouddata/cloud_world.h"
#include "engines/codeheur/codeheur_engine.h"

namespace orvel_test {

// One row of a rule's table test: the rule, the message, its answer, and why.
struct RuleCase {
  const char* rule;
  std::string message;
  float expected;
  const char* why;
};

class RuleWorld : public CloudWorld {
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

  // A context over the broken message; it lives until the test ends.
  ContextInterface* context(const std::string& message) {
    CEmlItem* it = item(message);
    EXPECT_EQ(breaker_->Break(0, 1, it), 0) << lastErrorMessage();
    auto eml = std::make_unique<CEmlContextInterface>();
    eml->SetStructs(it);
    contexts_.push_back(std::move(eml));
    return contexts_.back().get();
  }
  float rule(const char* name, ContextInterface* context, CAFeature* feature = nullptr) {
    EXPECT_TRUE(engine_->hasHeuristic(name)) << name << " is not bound";
    return engine_->_evaluate(name, context, feature);
  }
  float rule(const char* name, const std::string& message, CAFeature* feature = nullptr) {
    return rule(name, context(message), feature);
  }

  template <size_t N>
  void expectAll(const RuleCase (&cases)[N]) {
    for (const RuleCase& c : cases) EXPECT_EQ(rule(c.rule, c.message), c.expected) << c.rule << ": " << c.why;
  }

  std::unique_ptr<CCodeHeurEngine> engine_;
  std::vector<std::unique_ptr<CEmlContextInterface>> contexts_;
};

// A multipart message of the given type: each part is its headers (lines
// without CRLF) and body.
struct MimePart {
  std::vector<std::string> headers;
  std::string body;
};
inline std::string multipart(const std::vector<std::string>& headers, const std::string& subtype,
                             const std::vector<MimePart>& parts) {
  std::vector<std::string> all = headers;
  all.push_back("MIME-Version: 1.0");
  all.push_back("Content-Type: multipart/" + subtype + "; boundary=\"b0undary\"");
  std::string body;
  for (const MimePart& p : parts) {
    body += "--b0undary\r\n";
    for (const std::string& h : p.headers) body += h + "\r\n";
    body += "\r\n" + p.body + "\r\n";
  }
  body += "--b0undary--\r\n";
  return message(all, body);
}

}  // namespace orvel_test
