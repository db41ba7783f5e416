// The message contexts the heuristics read a message through.
//
// A heuristic is handed a context handle: an untyped pointer to a
// ContextInterface (never to a derived class's own address: the kinds derive
// from it alone, so both are the same). GetType tells the kind apart.
//
// The five members of the base hold the state of a rule-script interpreter
// that calls heuristics by name; no part of this system reads or fills them.
// A context serves one message on one thread and takes no lock.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/map.h"
#include "common/sstring.h"

class CEmlItem;

enum CContextType : int32_t {
  CONTEXT_TYPE_HTTP = 1,
  CONTEXT_TYPE_EML = 2,
  CONTEXT_TYPE_SEND = 3,
};

// The interpreter's rule state; nothing here creates or reads one.
struct CRule {
  struct StateInfo {
    int32_t state = 0;
    int32_t position = 0;
  };
};

class ContextInterface : public ascommon::CHostAllocated {
 public:
  ContextInterface() = default;
  ContextInterface(const ContextInterface&) = delete;
  ContextInterface& operator=(const ContextInterface&) = delete;
  virtual ~ContextInterface() = default;

  // Fills the context from an item; throws ASException kinds on failure.
  virtual void SetStructs(CEmlItem* item) = 0;
  virtual CContextType GetType() const = 0;

 protected:
  ascommon::CArray<uint64_t, 16> m_arrValues;
  ascommon::CArray<ascommon::sstring, 16> m_arrTexts;
  ascommon::CMap<ascommon::sstring, int> m_mapCounters;
  ascommon::CMap<ascommon::sstring, ascommon::sstring> m_mapVariables;
  ascommon::CArray<CRule::StateInfo, 16> m_arrStates;
};

// The handle as a context of the kind Kind, whose GetType answers type; null
// for a null handle or another kind. Each kind's FromHandle.
template <typename Kind>
Kind* contextOfKind(void* handle, CContextType type) {
  if (!handle) return nullptr;
  auto* context = static_cast<ContextInterface*>(handle);
  return context->GetType() == type ? static_cast<Kind*>(context) : nullptr;
}
