#include "engines/codeheur/heuristics/message_memo.h"

#include <typeinfo>

namespace codeheur {

MessageMemo* MessageMemo::of(CEmlContextInterface* eml, const CCodeHeurEngine& engine) {
  const nsBreakerStructs::CPartsArray* parts = bodyheur::allParts(eml);
  // The class is final: its type compares for less than a cast searches.
  CEmlContextInterface::CRuleMemo* held = eml->GetRuleMemo();
  auto* memo = held && typeid(*held) == typeid(MessageMemo) ? static_cast<MessageMemo*>(held) : nullptr;
  if (memo && memo->m_engine == &engine && memo->m_parts == parts) return memo;
  std::unique_ptr<MessageMemo> made(new (std::nothrow) MessageMemo);
  if (!made) return nullptr;
  made->m_engine = &engine;
  made->m_parts = parts;
  memo = made.get();
  eml->SetRuleMemo(std::move(made));
  return memo;
}

}  // namespace codeheur
