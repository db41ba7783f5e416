#include "engines/codeheur/codeheur_engine.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/as_exceptions.h"
#include "common/md5.h"
#include "engines/codeheur/rule_families.h"

namespace {

using codeheur::RuleBinding;
using codeheur::RuleId;

// The binding of each rule, by rule id, from the bound families.
using BindingIndex = std::array<const RuleBinding*, codeheur::kHeuristicCount>;

BindingIndex bindingsOf(std::span<const codeheur::RuleFamily> families) {
  BindingIndex index{};
  for (const codeheur::RuleFamily& family : families) {
    for (const RuleBinding& binding : family.rules) {
      const size_t at = static_cast<size_t>(binding.id);
      if (index[at])
        AS_THROW(ASInternalException, AS_TRACE_ERROR, "Rule [%s] is bound twice (family [%s])",
                 codeheur::kHeuristics[at].name, family.name);
      index[at] = &binding;
    }
  }
  return index;
}

[[noreturn]] void throwNotRegistered(const char* what, const char* name) {
  AS_THROW(ASMemException, AS_TRACE_ERROR, "could not register the %s of rule [%s]", what, name);
}

}  // namespace

CCodeHeurEngine::CCodeHeurEngine() { registerHeuristics(); }

// The members go in reverse order of declaration: extension map first.
CCodeHeurEngine::~CCodeHeurEngine() = default;

void CCodeHeurEngine::registerHeuristics() {
  const BindingIndex bindings = bindingsOf(codeheur::boundRuleFamilies());
  for (size_t i = 0; i < codeheur::kHeuristicCount; ++i) {
    const codeheur::HeuristicInfo& row = codeheur::kHeuristics[i];
    const ascommon::sstring name(row.name);
    if (!name.c_str()) throwNotRegistered("name", row.name);
    // -451 is a rule registered by an earlier run: nothing to do.
    if (const RuleBinding* binding = bindings[i]) {
      const int32_t added = row.parameterised ? m_mapParamFunctions.add(name, binding->paramFunction)
                                              : m_mapFunctions.add(name, binding->function);
      if (added == -2) throwNotRegistered("function", row.name);
    }
    if (m_mapFeatureTypes.add(name, row.featureType) == -2) throwNotRegistered("feature type", row.name);
    if (_addMd5Tag(name) == -2) throwNotRegistered("tag", row.name);
    if (bindings[i] || hasHeuristic(name))
      AS_TRACE(AS_TRACE_INFO, "Rule [%s] bound to function [%s]\n", row.name, row.function);
    else
      AS_TRACE(AS_TRACE_INFO, "Rule [%s] registered, function [%s] not bound\n", row.name, row.function);
  }
  if (_initExtensionCategories() == -2)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not register the extension categories");
}

int32_t CCodeHeurEngine::_addMd5Tag(const ascommon::sstring& name) {
  const char* text = name.c_str() ? name.c_str() : "";
  ascommon::MD5Context md5;
  unsigned char digest[16];
  ascommon::md5Init(&md5);
  ascommon::md5Update(&md5, text, static_cast<uint32_t>(std::strlen(text)));
  ascommon::md5Final(digest, &md5);
  char tag[8];
  std::snprintf(tag, sizeof tag, "%02x%02x%02x", digest[0], digest[1], digest[2]);
  return m_mapTags.add(name, ascommon::sstring(tag, 6));  // six bytes: kept inline
}

int32_t CCodeHeurEngine::initShortCodes() {
  m_mapShortCodes.removeAll();
  int32_t result = 0;
  for (RuleId id : codeheur::kShortCodeOrder) {
    const codeheur::HeuristicInfo& row = codeheur::info(id);
    const ascommon::sstring name(row.name);
    const int32_t added = name.c_str() ? m_mapShortCodes.add(name, ascommon::sstring(row.shortCode)) : -2;
    if (added != 0) {
      AS_TRACE(AS_TRACE_ERROR, "Short code [%s] of rule [%s] not loaded (%d); the later codes stay out\n",
               row.shortCode, row.name, added);
      result = added;
      break;
    }
  }
  bindCodedRules();
  return result;
}

void CCodeHeurEngine::bindCodedRules() {
  m_codedRulesReady = false;
  m_codedRules.removeAll();
  if (m_codedRules.setSize(m_mapShortCodes.getCount()) != 0) return;  // evaluated through the maps
  for (ShortCodeMap::CConstIterator it(m_mapShortCodes); it.isValid(); it.next()) {
    const ascommon::sstring* name = it.keyPtr();
    const HeuristicFn* function = m_mapFunctions.lookup(*name);
    const ParamHeuristicFn* paramFunction = function ? nullptr : m_mapParamFunctions.lookup(*name);
    if (m_codedRules.add(SCodedRule{name, it.value(), function ? *function : nullptr,
                                    paramFunction ? *paramFunction : nullptr}) != 0)
      return;
  }
  m_codedRulesReady = true;
}

ascommon::CArray<ascommon::sstring, 64> CCodeHeurEngine::getHitCodes(void* context, SHitCodesReport* report) {
  SHitCodesReport local;
  SHitCodesReport& seen = report ? *report : local;
  seen = SHitCodesReport();
  ascommon::CArray<ascommon::sstring, 64> hits;
  // One rule: its result, a hit's code appended; a throw counts as no hit.
  auto run = [&](const ascommon::sstring& name, const ascommon::sstring& code, auto evaluate) {
    float result = 0.0f;
    try {
      result = evaluate();
    } catch (const std::exception& e) {
      ++seen.rulesFailed;
      AS_TRACE(AS_TRACE_ERROR, "Rule [%s] failed and counts as no hit: %s\n", name.c_str(), e.what());
      return;
    } catch (...) {
      ++seen.rulesFailed;
      AS_TRACE(AS_TRACE_ERROR, "Rule [%s] failed and counts as no hit\n", name.c_str());
      return;
    }
    if (!(result != 0.0f)) return;  // NaN is unequal to everything: a hit
    if (hits.add(code) != 0) {
      ++seen.codesDropped;
      AS_TRACE(AS_TRACE_ERROR, "Hit code [%s] of rule [%s] left out: out of memory\n", code.c_str(), name.c_str());
    }
  };
  if (m_codedRulesReady) {
    const ascommon::sstring empty("");
    for (const SCodedRule& rule : m_codedRules) {
      run(*rule.name, *rule.code, [&]() -> float {
        if (rule.function) return (this->*rule.function)(nullptr, context, nullptr);
        if (rule.paramFunction) return (this->*rule.paramFunction)(nullptr, context, nullptr, empty);
        return _evaluate(*rule.name, context, nullptr);  // throws: no definition
      });
    }
    return hits;
  }
  // The map is read in place: its order is the order a copy of its keys
  // would have, and walking it needs no memory.
  for (ShortCodeMap::CConstIterator it(m_mapShortCodes); it.isValid(); it.next())
    run(*it.keyPtr(), *it.value(), [&] { return _evaluate(*it.keyPtr(), context, nullptr); });
  return hits;
}

float CCodeHeurEngine::_evaluate(const ascommon::sstring& name, void* context, CAFeature* feature) {
  if (const HeuristicFn* function = m_mapFunctions.lookup(name)) return (this->**function)(nullptr, context, feature);
  if (const ParamHeuristicFn* function = m_mapParamFunctions.lookup(name)) {
    const ascommon::sstring empty("");
    return (this->**function)(nullptr, context, feature, empty);
  }
  AS_THROW(ASException, AS_TRACE_ERROR, "A heuristic function is called from the script but has no definition!");
}

float CCodeHeurEngine::callHeuristic(const ascommon::sstring& name, const ascommon::sstring& parameter,
                                     void* engines, void* context, CAFeature* feature) {
  if (!engines) AS_THROW(ASException, AS_TRACE_WARNING, "invalid engines handle");
  if (!context) AS_THROW(ASException, AS_TRACE_WARNING, "invalid context handle");
  if (const HeuristicFn* function = m_mapFunctions.lookup(name)) return (this->**function)(engines, context, feature);
  if (const ParamHeuristicFn* function = m_mapParamFunctions.lookup(name))
    return (this->**function)(engines, context, feature, parameter);
  AS_THROW(ASException, AS_TRACE_ERROR, "A heuristic function is called from the script but has no definition!");
}

float CCodeHeurEngine::callHeuristic(const ascommon::sstring& name, void* engines, void* context,
                                     CAFeature* feature) {
  const ascommon::sstring empty("");
  return callHeuristic(name, empty, engines, context, feature);
}

bool CCodeHeurEngine::hasHeuristic(const ascommon::sstring& name) const {
  return m_mapFunctions.lookup(name) || m_mapParamFunctions.lookup(name);
}

CAFeatureType CCodeHeurEngine::getFeatureType(const ascommon::sstring& name) const {
  const CAFeatureType* type = m_mapFeatureTypes.lookup(name);
  return type ? *type : FEATURE_TYPE_VALUE;
}

const char* CCodeHeurEngine::getMd5Tag(const ascommon::sstring& name) const {
  const ascommon::sstring* tag = m_mapTags.lookup(name);
  return tag ? tag->c_str() : nullptr;
}

const char* CCodeHeurEngine::getShortCode(const ascommon::sstring& name) const {
  const ascommon::sstring* code = m_mapShortCodes.lookup(name);
  return code ? code->c_str() : nullptr;
}

int32_t CCodeHeurEngine::_bindRule(const RuleBinding& binding) {
  m_codedRulesReady = false;  // a rule bound now is looked up per call
  const codeheur::HeuristicInfo& row = codeheur::info(binding.id);
  const ascommon::sstring name(row.name);
  if (row.parameterised ? !binding.paramFunction : !binding.function) return -101;
  if (hasHeuristic(name)) return -451;
  return row.parameterised ? m_mapParamFunctions.add(name, binding.paramFunction)
                           : m_mapFunctions.add(name, binding.function);
}
