// Every rule that carries a short code must have a function in the engine the
// cloud filter builds: an unbound coded rule would be missing from every
// request's heuristic codes without anything failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_registry.h"
#include "support/test_host.h"

namespace {

class RuleBindingsTest : public orvel_test::TestHostFixture {};

TEST_F(RuleBindingsTest, EveryCodedRuleIsBound) {
  CCodeHeurEngine engine;
  engine.registerHeuristics();
  ASSERT_EQ(engine.initShortCodes(), 0);
  ASSERT_EQ(engine.shortCodeMap().getCount(), 215u);

  std::vector<std::string> unbound;
  for (codeheur::RuleId id : codeheur::kShortCodeOrder) {
    const codeheur::HeuristicInfo& rule = codeheur::info(id);
    const ascommon::sstring name(rule.name);
    const HeuristicFn* function = engine.functionMap().lookup(name);
    if (!function || !*function) unbound.push_back(rule.name);
    EXPECT_STREQ(engine.getShortCode(name), rule.shortCode) << rule.name;
  }
  EXPECT_EQ(codeheur::kShortCodeOrder.size(), 215u);
  EXPECT_TRUE(unbound.empty()) << unbound.size() << " coded rules unbound, the first " << unbound.front();
  // Nothing the engine is asked to run lacks a definition.
  EXPECT_EQ(host().countTraces("has no definition!"), 0u);
}

}  // namespace
