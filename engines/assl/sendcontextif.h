// The send context: what the heuristics see of a message being sent.
//
// No part of this system builds one: a component that prepares outgoing
// messages stores the two send storages (engines/htmlparser/structs/
// send_part_structs.h) in an item's own store under nsBBItem::EmlSendHeaders
// and EmlSendHtmlPart, builds the context and calls SetStructs; the rules
// that accept a send context (the sender domain in the body, the subject's
// letter-and-digit share) then read it.
//
// Contract:
// - SetStructs borrows the storages' send headers and HTML body; the item
//   keeps the storages alive while the context is used. Either may be null
//   when its storage was never created.
// - A missing storage throws ASBadPtrException after a level 1 trace line:
//   "[SENDContextInterface::SetStructs]Send headers are not initialized!"
//   (also for a null item or store), then "...Send HTML Part is not
//   initialized!"; the headers are kept when only the body is missing.
// - One context, one message, one thread; no lock.
#pragma once

#include "engines/assl/contextif.h"
#include "engines/htmlparser/structs/send_part_structs.h"

class SENDContextInterface : public ContextInterface {
 public:
  SENDContextInterface() = default;
  ~SENDContextInterface() override = default;

  void SetStructs(CEmlItem* item) override;
  CContextType GetType() const override { return CONTEXT_TYPE_SEND; }

  // The handle as a send context; null for null or another kind.
  static SENDContextInterface* FromHandle(void* handle);
  // As FromHandle; a null handle throws ASException "invalid context handle".
  static SENDContextInterface* FromHandleChecked(void* handle);

  nsSendComponents::SendHeaders* GetSendHeaders() const { return m_pSendHeaders; }
  nsSendComponents::PartBodyTextHtmlSend* GetSendHtmlPart() const { return m_pSendHtmlPart; }

 private:
  nsSendComponents::SendHeaders* m_pSendHeaders = nullptr;
  nsSendComponents::PartBodyTextHtmlSend* m_pSendHtmlPart = nullptr;
};
