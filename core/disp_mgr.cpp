#include "core/disp_mgr.h"

#include <cinttypes>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/sstring.h"

namespace orvelcore {

namespace {

const char* textOf(const ascommon::sstring* name) {
  return name && name->c_str() ? name->c_str() : "";
}

bool sameName(const ascommon::sstring* name, const CAModule* module) {
  return name && module && name->compare(module->displayName()) == 0;
}

template <typename M>
int32_t indexOf(const std::vector<M*>& modules, const ascommon::sstring* name) {
  for (size_t i = 0; i < modules.size(); ++i)
    if (sameName(name, modules[i])) return static_cast<int32_t>(i);
  return -1;
}

bool enabledFor(CAModule* module, uint64_t session) {
  return module->m_state == MODULE_STATE_READY && module->isSessionEnabled(session);
}

}  // namespace

void CDispMgrImpl::addModule(CAModule* module) {
  if (!module) return;
  switch (module->m_moduleType) {
    case MODULE_TYPE_FILTER:
      addFilter(static_cast<CAFilter*>(module));
      break;
    case MODULE_TYPE_DISPATCHER:
      addDispatcher(static_cast<CADispatcher*>(module));
      break;
    case MODULE_TYPE_PERFORMER:
      addPerformer(static_cast<CAPerformer*>(module));
      break;
    case MODULE_TYPE_BREAKER:
      if (!breaker_) {
        breaker_ = static_cast<CABreaker*>(module);
        break;
      }
      addOther(module);
      break;
    default:
      addOther(module);
      break;
  }
}

void CDispMgrImpl::addFilter(CAFilter* filter) {
  if (filter) filters_.push_back(filter);
}

void CDispMgrImpl::addDispatcher(CADispatcher* dispatcher) {
  if (dispatcher) dispatchers_.push_back(dispatcher);
}

void CDispMgrImpl::addPerformer(CAPerformer* performer) {
  if (performer) performers_.push_back(performer);
}

void CDispMgrImpl::addOther(CAModule* module) {
  if (module) others_.push_back(module);
}

void CDispMgrImpl::clear() {
  filters_.clear();
  dispatchers_.clear();
  performers_.clear();
  others_.clear();
  breaker_ = nullptr;
}

int32_t CDispMgrImpl::findModule(const ascommon::sstring* name, int32_t kind) const {
  int32_t index = -1;
  if (kind == kFilter)
    index = indexOf(filters_, name);
  else if (kind == kPerformer)
    index = indexOf(performers_, name);
  else
    AS_TRACE(AS_TRACE_INFO, "Invalid filter type\n");
  if (index < 0)
    AS_TRACE(AS_TRACE_DIAG, "WARNING: the required %s [%s] was not found\n", kind == kFilter ? "filter" : "performer",
             textOf(name));
  return index;
}

int32_t CDispMgrImpl::findDispatcher(uint32_t entityType) const {
  for (size_t i = 0; i < dispatchers_.size(); ++i)
    if (dispatchers_[i]->GetEntityType() == entityType) return static_cast<int32_t>(i);
  AS_THROW(ASInternalException, AS_TRACE_ERROR, "Cound not find a suitable dispatcher for this entity type: %d",
           static_cast<int>(entityType));
}

void CDispMgrImpl::breakItem(uint64_t session, CEmlItem* item, uint8_t id) {
  // A level the item has no record for cannot be broken (nor marked failed).
  if (id >= CEmlItem::kBreakerRecords) AS_THROW(ASException, AS_TRACE_ERROR, "Error breaking the item");
  SBreakerRecord& record = item->records[id];
  if (record.broken) {
    item->currentBreaker = id;
    return;
  }
  if (record.failed) AS_THROW(ASException, AS_TRACE_ERROR, "Error breaking the item");
  try {
    if (!breaker_) AS_THROW(ASException, AS_TRACE_ERROR, "Error breaking the item");
    // The error state is read after Break to learn whether it failed: start
    // it clean, so that an earlier call's error does not count against it.
    AS_GET_ERR()->setCode(0);
    breaker_->Break(session, id, item);
    item->dirty = 0;
    item->currentBreaker = id;
    if (AS_GET_ERR()->getCode() != 0) AS_THROW(ASException, AS_TRACE_ERROR, "Error breaking the item");
  } catch (...) {
    record = SBreakerRecord{0, id, 1};
    if (item->itemBox) {
      item->itemBox->Set(nsBBItem::EmlBreakFailed, BB_TYPE_BYTE, 0, 1);
      item->itemBox->Set(nsBBItem::EmlBreakFailedAlso, BB_TYPE_BYTE, 0, 1);
    }
    throw;
  }
}

void CDispMgrImpl::switchBreakers(uint64_t session, CEmlItem* item) {
  if (!breaker_) return;
  const uint8_t current = item->currentBreaker;
  // Commit before any clear: clearing a lower level frees the headers a
  // higher level shares with it, and the changes would be lost.
  const bool dirty = item->dirty != 0;
  if (dirty && current < CEmlItem::kBreakerRecords) {
    breaker_->Commit(session, current, item);
    AS_TRACE(AS_TRACE_INFO, "Have committed on breaker %d\n", current);
    item->dirty = 0;
  }
  for (uint8_t id = 0; id < CEmlItem::kBreakerRecords; ++id) {
    if (dirty && id == current) {
      continue;
    } else if (item->records[id].broken) {
      breaker_->ClearBreak(session, id, item);
      item->records[id] = SBreakerRecord{0, id, 0};
    }
  }
}

int32_t CDispMgrImpl::PassToDispatcher(uint64_t session, CEmlItem* item, uint32_t verb) {
  if (!item) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid Item handle!");
  CADispatcher* dispatcher = dispatchers_[findDispatcher(item->entityType)];
  AS_TRACE(AS_TRACE_INFO, "Now passing the item to its dispatcher\n");
  return dispatcher->Dispatch(session, item, verb, this);
}

int32_t CDispMgrImpl::PassToFilter(uint64_t session, const ascommon::sstring* name, CEmlItem* item, uint32_t verb,
                                   SFilterTiming* timing) {
  if (!item) AS_THROW(ASException, AS_TRACE_ERROR, "Invalid Item handle in DispMgr Pass to filter");
  int32_t index = findModule(name, kFilter);
  if (index < 0) return DISPMGR_FILTER_NOT_FOUND;
  CAFilter* filter = filters_[index];
  AS_TRACE(AS_TRACE_INFO, "Dispatcher wants filter [%s]\n", textOf(name));
  if (!enabledFor(filter, session)) {
    AS_TRACE(AS_TRACE_INFO, "Filter [%s] is disabled, returning.\n", textOf(name));
    return DISPMGR_FILTER_DISABLED;
  }

  const uint8_t required = filter->GetRequiredBreaker(verb);
  if (required != item->currentBreaker) {
    AS_TRACE(AS_TRACE_INFO, "Changing breaker to [%d]\n", required);
    if (item->dirty) {
      switchBreakers(session, item);
      AS_TRACE(AS_TRACE_INFO, "Have committed because we are switching breakers and the item was dirty\n");
    }
    ascommon::STimeStamp before{};
    if (timing) ascommon::timeStamp(&before);
    breakItem(session, item, required);
    if (timing) {
      ascommon::STimeStamp after{};
      ascommon::timeStamp(&after);
      ascommon::timeDiff(&after, &before, &timing->breakTime);
      if (item->outputBox)
        item->outputBox->Set(nsBBOutput::EmlBreakTime, BB_TYPE_DOUBLE, 0,
                             timing->breakTime.seconds + timing->breakTime.microseconds / 1e6);
    }
  } else {
    AS_TRACE(AS_TRACE_INFO, "Same breaker needed, doing nothing...\n");
  }

  ascommon::STimeStamp before{};
  if (timing) ascommon::timeStamp(&before);
  AS_TRACE(AS_TRACE_INFO, "Now passing to filter [%s]\n", textOf(name));
  filter->ProcessEntity(session, item, verb);
  if (timing) {
    ascommon::STimeStamp after{};
    ascommon::timeStamp(&after);
    ascommon::timeDiff(&after, &before, &timing->filterTime);
  }
  return DISPMGR_FILTER_RAN;
}

int32_t CDispMgrImpl::PassToPerformer(uint64_t session, const ascommon::sstring* name, CEmlItem* item,
                                      uint32_t action) {
  if (!item) AS_THROW(ASException, AS_TRACE_ERROR, "Invalid Item handle in DispMgr Pass to performer");
  int32_t index = findModule(name, kPerformer);
  if (index < 0) return index;
  CAPerformer* performer = performers_[index];
  AS_TRACE(AS_TRACE_INFO, "Dispatcher wants performer [%s]\n", textOf(name));
  const uint8_t required = performer->GetRequiredBreaker(action);
  if (required != item->currentBreaker) {
    AS_TRACE(AS_TRACE_INFO, "Changing breaker to [%d]\n", required);
    if (item->dirty) {
      switchBreakers(session, item);
      AS_TRACE(AS_TRACE_INFO, "Have committed because we are switching breakers and the item was dirty\n");
    }
    breakItem(session, item, required);
  } else {
    AS_TRACE(AS_TRACE_INFO, "Same breaker needed, doing nothing...\n");
  }
  AS_TRACE(AS_TRACE_INFO, "Now passing to performer [%s]\n", textOf(name));
  return performer->PerformAction(session, item, action);
}

int32_t CDispMgrImpl::PassCommandToDispatcher(uint64_t session, uint32_t entityType, uint32_t command, BBInt* box) {
  CADispatcher* dispatcher = dispatchers_[findDispatcher(entityType)];
  return dispatcher->DispatchCommand(session, command, box, this);
}

bool CDispMgrImpl::IsFilterEnabled(const ascommon::sstring* name, uint64_t session) {
  int32_t index = findModule(name, kFilter);
  return index >= 0 && filters_[index]->isSessionEnabled(session);
}

int32_t CDispMgrImpl::PassCommandToFilter(uint64_t session, const ascommon::sstring* name, uint32_t command,
                                          BBInt* box) {
  int32_t index = findModule(name, kFilter);
  if (index < 0) return index;
  CAFilter* filter = filters_[index];
  if (enabledFor(filter, session)) return filter->ProcessCommand(session, command, box);
  AS_TRACE(AS_TRACE_INFO, "Filter [%s] is disabled, returning.\n", textOf(name));
  return DISPMGR_FILTER_DISABLED;
}

int32_t CDispMgrImpl::GetModuleStatus(uint64_t session, const ascommon::sstring* name, BBInt* box) {
  if (!box) {
    AS_TRACE(AS_TRACE_INFO, "NULL argument\n");
    return AS_ERR_INVALID_INPUT;
  }
  CAModule* found = nullptr;
  int32_t index;
  if ((index = indexOf(filters_, name)) >= 0)
    found = filters_[index];
  else if ((index = indexOf(others_, name)) >= 0)
    found = others_[index];
  else if ((index = indexOf(dispatchers_, name)) >= 0)
    found = dispatchers_[index];
  else if ((index = indexOf(performers_, name)) >= 0)
    found = performers_[index];
  else if (sameName(name, breaker_))
    found = breaker_;
  if (!found) return DISPMGR_FILTER_NOT_FOUND;
  if (!found->isSessionEnabled(session)) return 0;
  return found->GetStatus(session, box);
}

void CDispMgrImpl::ReleaseItem(uint64_t session, CEmlItem* item) {
  if (!item) AS_THROW(ASException, AS_TRACE_ERROR, "Invalid Item handle in DispMgr Release Item");
  const bool dirty = item->dirty != 0;
  const uint8_t current = item->currentBreaker;
  switchBreakers(session, item);
  if (dirty && breaker_ && current < CEmlItem::kBreakerRecords) {
    breaker_->ClearBreak(session, current, item);
    item->records[current] = SBreakerRecord{0, current, 0};
  }
}

void CDispMgrImpl::ForwardCommand(uint64_t, uint32_t, BBInt*) {}

int32_t CDispMgrImpl::Reserved9() { return 0; }

}  // namespace orvelcore
