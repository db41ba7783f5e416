// The e-mail context: what the heuristics see of one broken message.
//
// Contract:
// - SetStructs takes, from the item's store, the header map (20001), its
//   "SUBJECT" entry, the parts container (20002), a black-box adapter over
//   the store (owned) and the seven message properties, computing and storing
//   in the item those not yet stored. It is the only write into the item.
// - Everything but the adapter and the properties belongs to the item: the
//   pointers stay valid while the item is alive and unchanged.
// - A second SetStructs over the same store keeps everything; over another
//   store it rebuilds everything.
// - Failures: ASMemException "could not alloc facilitator"; ASException
//   "invalid black box - could not get headers and parts!" when the store
//   lacks the header map or the parts container (the adapter is freed).
// - A rule family may keep one memo in the context: what it derives from the
//   message once and several of its rules read. SetStructs over another store
//   drops it with the rest.
// - One context, one message, one thread; no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "common/array.h"
#include "common/json_compat.h"
#include "common/sstring.h"
#include "engines/assl/contextif.h"
#include "engines/clouddata/emlproperties.h"
#include "engines/htmlparser/bb_facilitator.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"

class CEmlContextInterface : public ContextInterface {
 public:
  using HeadersMap = ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>;

  CEmlContextInterface() = default;
  ~CEmlContextInterface() override;

  void SetStructs(CEmlItem* item) override;
  CContextType GetType() const override { return CONTEXT_TYPE_EML; }

  // The handle as an e-mail context; null for null or another kind.
  static CEmlContextInterface* FromHandle(void* handle);
  // As FromHandle; a null handle throws ASException "invalid context handle".
  static CEmlContextInterface* FromHandleChecked(void* handle);

  HeadersMap* GetHeadersMap() const { return m_pHeadersMap; }
  nsBreakerStructs::CPartsContainer* GetParts() const { return m_pParts; }
  nsEmlComponents::CBBFacilitator* GetFacilitator() const { return m_pFacilitator; }
  // The header map's stored value for "SUBJECT", or null.
  nsEmlComponents::CHeader** GetSubjectHeader() const { return m_ppSubject; }
  const emlproperties::SEmlProperties* GetEmlProperties() const { return &m_properties; }
  // The extracted-values JSON (21228), parsed on the first call and kept for
  // the context's message: null when absent, empty or not JSON. Several rules
  // read it; one parse serves them all.
  const Json::Value& GetExtractedValues();

  // The item's dirty byte; both throw ASException "invalid reference to dirty
  // flag" before a successful SetStructs.
  void SetDirtyFlag(uint8_t value);
  uint8_t GetDirtyFlag() const;

  // The rule families' memo (a type of the family's own, told apart by
  // dynamic_cast), or null; setting one replaces the one held.
  class CRuleMemo : public ascommon::CHostAllocated {
   public:
    virtual ~CRuleMemo() = default;
  };
  CRuleMemo* GetRuleMemo() const { return m_pRuleMemo.get(); }
  void SetRuleMemo(std::unique_ptr<CRuleMemo> memo) { m_pRuleMemo = std::move(memo); }

  // A memo of one result: kept only when the text could be copied.
  void SetResult(const ascommon::sstring& text, float score);
  bool GetResult(ascommon::sstring& text, float& score) const;
  bool HasResult() const { return m_bHasResult; }

 private:
  void _dropFacilitator() noexcept;

  HeadersMap* m_pHeadersMap = nullptr;
  nsEmlComponents::CHeader** m_ppSubject = nullptr;
  nsBreakerStructs::CPartsContainer* m_pParts = nullptr;
  nsEmlComponents::CBBFacilitator* m_pFacilitator = nullptr;
  uint8_t* m_pDirtyFlag = nullptr;
  emlproperties::SEmlProperties m_properties;
  bool m_bHasResult = false;
  ascommon::sstring m_strResult;
  float m_fResultScore = 0.0f;
  ascommon::CArray<void*, 2> m_arrPointers;
  bool m_bExtractedParsed = false;
  Json::Value m_jsonExtracted;
  std::unique_ptr<CRuleMemo> m_pRuleMemo;
};
