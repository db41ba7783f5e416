// The heuristics engine: the registry and evaluator of the 254 named rules.
//
// Contract:
// - Building the engine registers every rule of heuristic_list.h: its
//   function (when its family is bound, rule_families.h), its feature type
//   and its MD5 tag (the first three digest bytes of the name, in hex), then
//   fills the extension categories (98 extensions). registerHeuristics may
//   run again and changes nothing. A node that cannot be allocated throws
//   ASMemException: no rule is left silently unregistered.
// - initShortCodes fills the short-code map (215 codes, in the order of the
//   code sequence). After it the engine is only read: any number of threads
//   may call getHitCodes, _evaluate and the lookups at once, each with a
//   context of its own. The engine takes no lock; the rules must not change it.
// - getHitCodes runs every coded rule on the context, in map order (bucket
//   by bucket, each chain in insertion order), and answers the codes of those
//   whose result is not 0.0 (NaN hits, +0.0 and -0.0 do not). A rule that
//   throws is traced and counts as no hit; the other rules keep their codes.
// - Work per call: one walk of the 215 codes, whose functions initShortCodes
//   looked up once (a rule bound later, by _bindRule, is looked up per call).
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/map.h"
#include "common/sstring.h"
#include "engines/codeheur/heuristic_registry.h"
#include "engines/feature/cafeature.h"

// What one getHitCodes call could not do.
struct SHitCodesReport {
  uint32_t rulesFailed = 0;   // rules that threw (each traced), counted as no hit
  uint32_t codesDropped = 0;  // hit codes left out because the result could not grow
};

class CCodeHeurEngine : public ascommon::CHostAllocated {
 public:
  using FunctionMap = ascommon::CMap<ascommon::sstring, HeuristicFn>;
  using ShortCodeMap = ascommon::CMap<ascommon::sstring, ascommon::sstring>;
  using ParamFunctionMap = ascommon::CMap<ascommon::sstring, ParamHeuristicFn>;
  using FeatureTypeMap = ascommon::CMap<ascommon::sstring, CAFeatureType>;
  using TagMap = ascommon::CMap<ascommon::sstring, ascommon::sstring>;
  using ExtensionMap = ascommon::CMap<ascommon::sstring, unsigned int>;

  CCodeHeurEngine();
  CCodeHeurEngine(const CCodeHeurEngine&) = delete;
  CCodeHeurEngine& operator=(const CCodeHeurEngine&) = delete;
  virtual ~CCodeHeurEngine();

  void registerHeuristics();
  // Adds the rule's tag: 0, -451 when present, -2 without memory.
  int32_t _addMd5Tag(const ascommon::sstring& name);
  // Empties and fills the short-code map: 0, or the first failing
  // insertion's result (-2 or -451; the later codes stay out, traced).
  int32_t initShortCodes();

  ascommon::CArray<ascommon::sstring, 64> getHitCodes(void* context, SHitCodesReport* report = nullptr);
  // One rule with a null engines handle (a parameterised one with an empty
  // parameter). A name without function throws ASException "A heuristic
  // function is called from the script but has no definition!".
  float _evaluate(const ascommon::sstring& name, void* context, CAFeature* feature);
  // One rule for an outside caller: null engines or context handles throw.
  float callHeuristic(const ascommon::sstring& name, const ascommon::sstring& parameter, void* engines,
                      void* context, CAFeature* feature);
  float callHeuristic(const ascommon::sstring& name, void* engines, void* context, CAFeature* feature);

  // Rules with a function (plain or parameterised).
  bool hasHeuristic(const ascommon::sstring& name) const;
  // FEATURE_TYPE_VALUE (0) for a name that is not registered.
  CAFeatureType getFeatureType(const ascommon::sstring& name) const;
  // Into the engine's maps; null for an unknown name / a rule without code.
  const char* getMd5Tag(const ascommon::sstring& name) const;
  const char* getShortCode(const ascommon::sstring& name) const;

  // The category word of a lower-case extension, or null.
  const unsigned int* extensionCategory(const ascommon::sstring& extension) const {
    return m_mapExtensions.lookup(extension);
  }

  const FunctionMap& functionMap() const { return m_mapFunctions; }
  const ShortCodeMap& shortCodeMap() const { return m_mapShortCodes; }
  const ParamFunctionMap& paramFunctionMap() const { return m_mapParamFunctions; }
  const FeatureTypeMap& featureTypeMap() const { return m_mapFeatureTypes; }
  const TagMap& tagMap() const { return m_mapTags; }
  const ExtensionMap& extensionMap() const { return m_mapExtensions; }

  // The rules, one member each; a family's file defines its members.
#define ORVEL_DECLARE_RULE(name, function, type, code) \
  float function(void* engines, void* context, CAFeature* feature);
#define ORVEL_DECLARE_PARAM_RULE(name, function, type, code) \
  float function(void* engines, void* context, CAFeature* feature, const ascommon::sstring& parameter);
  ORVEL_HEURISTICS(ORVEL_DECLARE_RULE, ORVEL_DECLARE_PARAM_RULE)
#undef ORVEL_DECLARE_RULE
#undef ORVEL_DECLARE_PARAM_RULE

 protected:
  // Gives a registered rule without function its function: 0, -451 when it
  // has one, -101 when the binding lacks the function of the rule's kind, -2
  // without memory. For engines that bind rules of their own.
  int32_t _bindRule(const codeheur::RuleBinding& binding);
  // Adds the 98 extensions: 0, or -2 when a node could not be allocated.
  int32_t _initExtensionCategories();

 private:
  FunctionMap m_mapFunctions;
  ShortCodeMap m_mapShortCodes;
  ParamFunctionMap m_mapParamFunctions;
  FeatureTypeMap m_mapFeatureTypes;
  TagMap m_mapTags;
  ExtensionMap m_mapExtensions;

  // The short-code map's entries in its order, with their functions (both
  // null: none, _evaluate then throws). Made by initShortCodes; usable only
  // while m_codedRulesReady (cleared by a later binding or a failed build).
  struct SCodedRule {
    const ascommon::sstring* name;
    const ascommon::sstring* code;
    HeuristicFn function;
    ParamHeuristicFn paramFunction;
  };
  void bindCodedRules();
  ascommon::CArray<SCodedRule, 256> m_codedRules;
  bool m_codedRulesReady = false;
};
