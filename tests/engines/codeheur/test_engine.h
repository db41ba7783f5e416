// An engine whose rules are bound to test functions of its own, for the
// engine's tests: every rule (or a chosen set) returns a fixed value, or
// reads the context.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/as_exceptions.h"
#include "engines/assl/emlcontextif.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/rule_families.h"

namespace orvel_test {

class TestEngine : public CCodeHeurEngine {
 public:
  // Starts with no rule bound, whichever families the engine binds: the
  // engine's own behaviour is tested on functions of the test's choosing.
  TestEngine() { clearFunctions(); }

  // A registration run that keeps the functions bound so far and binds no
  // family rule (hides the engine's own).
  void registerHeuristics() {
    std::vector<std::pair<ascommon::sstring, HeuristicFn>> plain;
    std::vector<std::pair<ascommon::sstring, ParamHeuristicFn>> param;
    for (FunctionMap::CConstIterator it(functionMap()); it.isValid(); it.next())
      plain.emplace_back(*it.keyPtr(), *it.value());
    for (ParamFunctionMap::CConstIterator it(paramFunctionMap()); it.isValid(); it.next())
      param.emplace_back(*it.keyPtr(), *it.value());
    CCodeHeurEngine::registerHeuristics();
    clearFunctions();
    for (const auto& [name, fn] : plain) const_cast<FunctionMap&>(functionMap()).add(name, fn);
    for (const auto& [name, fn] : param) const_cast<ParamFunctionMap&>(paramFunctionMap()).add(name, fn);
  }

  using Plain = float (TestEngine::*)(void*, void*, CAFeature*);
  using Param = float (TestEngine::*)(void*, void*, CAFeature*, const ascommon::sstring&);

  // Binds every rule without function: plain rules to `plain`, parameterised
  // ones to `param`.
  void bindAll(Plain plain = &TestEngine::hit, Param param = &TestEngine::paramHit) {
    for (size_t i = 0; i < codeheur::kHeuristicCount; ++i) bind(static_cast<codeheur::RuleId>(i), plain, param);
  }
  int32_t bind(codeheur::RuleId id, Plain plain, Param param = &TestEngine::paramHit) {
    codeheur::RuleBinding binding{id, nullptr, nullptr};
    if (codeheur::info(id).parameterised) binding.paramFunction = static_cast<ParamHeuristicFn>(param);
    else binding.function = static_cast<HeuristicFn>(plain);
    return _bindRule(binding);
  }

  float hit(void*, void*, CAFeature*) { return 1.0f; }
  float noHit(void*, void*, CAFeature*) { return 0.0f; }
  float nan(void*, void*, CAFeature*) { return std::numeric_limits<float>::quiet_NaN(); }
  float minusZero(void*, void*, CAFeature*) { return -0.0f; }
  float throws(void*, void*, CAFeature*) { throw ASException("ASException - MESSAGE: rule broke"); }
  float throwsOther(void*, void*, CAFeature*) { throw 42; }
  // Echoes the handles it was given.
  float engines(void* engines, void*, CAFeature*) { return engines ? 1.0f : 0.0f; }
  // The parameter's length plus one, so that an empty parameter still hits.
  float paramHit(void*, void*, CAFeature*, const ascommon::sstring& parameter) {
    lastParameter = parameter.c_str() ? parameter.c_str() : "<unset>";
    return static_cast<float>(parameter.length() + 1);
  }
  // Reads the message: the number of parts, and whether it has an attachment.
  float partsCount(void*, void* context, CAFeature*) {
    CEmlContextInterface* eml = CEmlContextInterface::FromHandle(context);
    if (!eml || !eml->GetParts() || !eml->GetParts()->getParts()) return 0.0f;
    return static_cast<float>(eml->GetParts()->getParts()->getSize());
  }
  float multipart(void* e, void* context, CAFeature* f) { return partsCount(e, context, f) > 1.0f ? 1.0f : 0.0f; }
  float attachment(void*, void* context, CAFeature*) {
    CEmlContextInterface* eml = CEmlContextInterface::FromHandle(context);
    return eml && eml->GetEmlProperties()->hasAttachment == 1 ? 1.0f : 0.0f;
  }

  std::string lastParameter;

 private:
  // The maps are this engine's own (not const objects): emptying them is sound.
  void clearFunctions() {
    const_cast<FunctionMap&>(functionMap()).removeAll();
    const_cast<ParamFunctionMap&>(paramFunctionMap()).removeAll();
  }
};

// The first rule that no family binds, or null when every rule is bound.
inline const codeheur::HeuristicInfo* firstUnboundRule() {
  std::vector<bool> bound(codeheur::kHeuristicCount, false);
  for (const codeheur::RuleFamily& family : codeheur::boundRuleFamilies())
    for (const codeheur::RuleBinding& binding : family.rules) bound[static_cast<size_t>(binding.id)] = true;
  for (size_t i = 0; i < codeheur::kHeuristicCount; ++i)
    if (!bound[i]) return &codeheur::kHeuristics[i];
  return nullptr;
}

}  // namespace orvel_test
