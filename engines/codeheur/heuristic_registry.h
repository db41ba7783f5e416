// The registry of the heuristics: one row per rule of heuristic_list.h
// (name, member function, feature type, short code), the order in which the
// short codes enter the engine, and the binding of rules to their functions.
//
// Binding. A rule is registered under its name from the start; it gets its
// function when its family binds it. A family is a file of its own under
// engines/codeheur/heuristics/ that defines its member functions and one
// array of HEUR_BIND rows, listed once in rule_families.cpp:
//
//   const codeheur::RuleBinding kStructureRules[] = {
//       HEUR_BIND(H_MAIL_SIZE, pfMailSize),
//       HEUR_BIND_PARAM(H_MAIL_ASSERT_URLS_COUNT, pfMailBodyAssertUrlsCount),
//   };
//
// HEUR_BIND checks at compile time that the function is the one the list
// names for the rule and that its kind (plain or parameterised) matches. An
// unbound rule has no function: it is not evaluated, and nothing stands in
// for it.
//
// Everything here is constant: readers need no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engines/codeheur/heuristic_list.h"
#include "engines/feature/cafeature.h"

class CCodeHeurEngine;

// A plain rule: (engines handle, context handle, feature or null) -> result.
using HeuristicFn = float (CCodeHeurEngine::*)(void* engines, void* context, CAFeature* feature);
// A parameterised rule: the same and the parameter text.
using ParamHeuristicFn = float (CCodeHeurEngine::*)(void* engines, void* context, CAFeature* feature,
                                                    const ascommon::sstring& parameter);

namespace codeheur {

enum class RuleId : uint16_t {
#define ORVEL_RULE_ID(name, function, type, code) name,
  ORVEL_HEURISTICS(ORVEL_RULE_ID, ORVEL_RULE_ID)
#undef ORVEL_RULE_ID
};

struct HeuristicInfo {
  const char* name;
  const char* function;  // the member's name, as the registration trace shows it
  CAFeatureType featureType;
  const char* shortCode;  // "" without code
  bool parameterised;
};

inline constexpr HeuristicInfo kHeuristics[] = {
#define ORVEL_RULE_ROW(name, function, type, code) {#name, #function, CAFeatureType(type), code, false},
#define ORVEL_PARAM_RULE_ROW(name, function, type, code) {#name, #function, CAFeatureType(type), code, true},
    ORVEL_HEURISTICS(ORVEL_RULE_ROW, ORVEL_PARAM_RULE_ROW)
#undef ORVEL_RULE_ROW
#undef ORVEL_PARAM_RULE_ROW
};

inline constexpr size_t kHeuristicCount = std::size(kHeuristics);
inline constexpr size_t kShortCodeCount = 215;
static_assert(kHeuristicCount == 254);

constexpr const HeuristicInfo& info(RuleId id) { return kHeuristics[static_cast<size_t>(id)]; }

// The code sequence: "a"-"z"; "A", "B", "E"-"V", "X", "Y", "Z"; "aa"-"az"
// without "aj"; "Aa"-"Az"; "AA"-"AZ"; "ba"-"bz" with "br" before "bq";
// "Ba"-"Bz"; "ca"-"cz"; "Cb"-"Cl".
using ShortCode = std::array<char, 3>;
consteval std::array<ShortCode, kShortCodeCount> codeSequence() {
  std::array<ShortCode, kShortCodeCount> out{};
  size_t n = 0;
  auto one = [&](char c) { out[n++] = ShortCode{c, 0, 0}; };
  auto two = [&](char first, char second) { out[n++] = ShortCode{first, second, 0}; };
  for (char c = 'a'; c <= 'z'; ++c) one(c);
  for (char c = 'A'; c <= 'Z'; ++c)
    if (c != 'C' && c != 'D' && c != 'W') one(c);
  for (char c = 'a'; c <= 'z'; ++c)
    if (c != 'j') two('a', c);
  for (char c = 'a'; c <= 'z'; ++c) two('A', c);
  for (char c = 'A'; c <= 'Z'; ++c) two('A', c);
  for (char c = 'a'; c <= 'z'; ++c) two('b', c == 'q' ? 'r' : c == 'r' ? 'q' : c);
  for (char c = 'a'; c <= 'z'; ++c) two('B', c);
  for (char c = 'a'; c <= 'z'; ++c) two('c', c);
  for (char c = 'b'; c <= 'l'; ++c) two('C', c);
  if (n != kShortCodeCount) throw "the code sequence must hold 215 codes";
  return out;
}

// The coded rules in the order their codes enter the engine: the rule that
// carries the i-th code of the sequence comes i-th.
consteval std::array<RuleId, kShortCodeCount> shortCodeOrder() {
  constexpr auto sequence = codeSequence();
  std::array<RuleId, kShortCodeCount> out{};
  size_t coded = 0;
  for (const HeuristicInfo& row : kHeuristics)
    if (row.shortCode[0]) ++coded;
  if (coded != kShortCodeCount) throw "215 rules must carry a short code";
  for (size_t i = 0; i < kShortCodeCount; ++i) {
    size_t found = 0;
    for (size_t r = 0; r < kHeuristicCount; ++r) {
      if (std::string_view(kHeuristics[r].shortCode) == std::string_view(sequence[i].data())) {
        out[i] = static_cast<RuleId>(r);
        ++found;
      }
    }
    if (found != 1) throw "every code of the sequence belongs to exactly one rule";
  }
  return out;
}

inline constexpr std::array<RuleId, kShortCodeCount> kShortCodeOrder = shortCodeOrder();

// One rule bound to its member function (exactly one of the two is set).
struct RuleBinding {
  RuleId id;
  HeuristicFn function;
  ParamHeuristicFn paramFunction;
};

consteval RuleBinding bindRule(RuleId id, HeuristicFn function, std::string_view functionName) {
  if (info(id).parameterised) throw "a parameterised rule is bound with HEUR_BIND_PARAM";
  if (functionName != info(id).function) throw "the rule is bound to another function than the list names";
  return RuleBinding{id, function, nullptr};
}

consteval RuleBinding bindParamRule(RuleId id, ParamHeuristicFn function, std::string_view functionName) {
  if (!info(id).parameterised) throw "a plain rule is bound with HEUR_BIND";
  if (functionName != info(id).function) throw "the rule is bound to another function than the list names";
  return RuleBinding{id, nullptr, function};
}

#define HEUR_BIND(rule, function) \
  ::codeheur::bindRule(::codeheur::RuleId::rule, &CCodeHeurEngine::function, #function)
#define HEUR_BIND_PARAM(rule, function) \
  ::codeheur::bindParamRule(::codeheur::RuleId::rule, &CCodeHeurEngine::function, #function)

// The bindings of one rule family.
struct RuleFamily {
  const char* name;
  std::span<const RuleBinding> rules;
};

}  // namespace codeheur
