// The rule families' memo in the e-mail context: what several rules derive
// from the same message, worked out by the first of them and read by the
// others during the engine's walk over the rules.
//
// The context keeps one memo; this one holds a section per family that
// needs one (a type of the family's own), each made on its first use. The
// memo belongs to the engine and the parts array it was made for: another
// engine, or the context's parts array changed, starts it afresh. A family
// that cannot have its section kept (no memory) works out the section into
// a local of its own, as without a memo. One context, one thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "engines/assl/emlcontextif.h"
#include "engines/codeheur/heuristics/body_support.h"

class CCodeHeurEngine;

namespace codeheur {

// A family's section of the memo.
using MemoSection = CEmlContextInterface::CRuleMemo;

enum class MemoSlot : size_t { kAttachments, kTextPartUrls, kCount };

class MessageMemo final : public CEmlContextInterface::CRuleMemo {
 public:
  // The memo of the context for this engine and its current parts array,
  // made (empty) when it has none or one of another engine or parts array;
  // null when it cannot be allocated.
  static MessageMemo* of(CEmlContextInterface* eml, const CCodeHeurEngine& engine);

  MemoSection* section(MemoSlot slot) const { return m_sections[static_cast<size_t>(slot)].get(); }
  void setSection(MemoSlot slot, std::unique_ptr<MemoSection> made) {
    m_sections[static_cast<size_t>(slot)] = std::move(made);
  }

 private:
  const CCodeHeurEngine* m_engine = nullptr;
  const nsBreakerStructs::CPartsArray* m_parts = nullptr;
  std::array<std::unique_ptr<MemoSection>, static_cast<size_t>(MemoSlot::kCount)> m_sections;
};

// The family's section of the context's memo, filled by fill(section) on its
// first use; local is filled and answered when it cannot be kept.
template <class Section, class Fill>
const Section& memoSection(CEmlContextInterface* eml, const CCodeHeurEngine& engine, MemoSlot slot, Section& local,
                           Fill&& fill) {
  MessageMemo* memo = MessageMemo::of(eml, engine);
  if (memo)
    if (const auto* kept = static_cast<const Section*>(memo->section(slot))) return *kept;
  std::unique_ptr<Section> made(memo ? new (std::nothrow) Section : nullptr);
  Section& target = made ? *made : local;
  fill(target);
  if (!made) return local;
  const Section& kept = *made;
  memo->setSection(slot, std::move(made));
  return kept;
}

}  // namespace codeheur
