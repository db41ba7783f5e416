#include "orvelf/bw_filter.h"

#include <new>
#include <string>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/files.h"
#include "common/usstring.h"
#include "engines/htmlparser/bb_facilitator.h"
#include "pattlib/pattliblib.h"

namespace nsEmlModules {

using nsEmlComponents::CBBFacilitator;

namespace {

// Keys of the command and status boxes, and the list numbers of the
// requests.
enum : uint32_t {
  kBoxBlackList = 1001,
  kBoxWhiteList = 1002,
  kBoxBlackCount = 1003,
  kBoxWhiteCount = 1004,
  kListBlack = 2002,  // values of nsBBOutput::EmlBWTargetList
  kListWhite = 2003,
  kStatusWhiteCount = 25001,
  kStatusBlackCount = 25002,
};

uint64_t expressionCount(const CMatchingList& list) {
  return list.exactExpressions().getCount() + list.wildcardExpressions().getSize();
}

bool isWildcard(const ascommon::usstring& text) {
  size_t position = 0;
  return text.find_char(u'*', position) || text.find_char(u'?', position);
}

void setByte(BBInt* store, uint32_t id, int value) { store->Set(id, BB_TYPE_BYTE, 0, value); }

void setText(BBInt* store, uint32_t id, const ascommon::sstring& text) {
  store->SetText(id, text.c_str() ? text.c_str() : "");
}

void exportList(const CMatchingList& list, BBWideStringList& out) {
  using Iterator = ascommon::CMap<ascommon::sstring, int>::CConstIterator;
  auto append = [&](const ascommon::sstring& text) {
    ascommon::usstring wide;
    ascommon::utf8ToUsstring(text, wide, false);
    out.add(wide);  // an element the array cannot take is left out
  };
  for (Iterator it(list.exactExpressions()); it.isValid(); it.next()) append(*it.keyPtr());
  for (const ascommon::sstring& expression : list.wildcardExpressions()) append(expression);
}

const char* listName(int32_t id) { return id == kListWhite ? "White List" : "Black List"; }

bool isListId(int32_t id) { return id == kListWhite || id == kListBlack; }

CMatchingList& listOf(SBWSessionData& data, int32_t id) { return id == kListWhite ? data.whiteList : data.blackList; }

// Verbs 10 to 12 take their request from the item's output store.
BBInt* requestBox(CEmlItem* item) {
  if (!item->outputBox) AS_THROW(ASException, AS_TRACE_ERROR, "extra blackbox not present!");
  return item->outputBox;
}

const int32_t* requestedList(BBInt* request) {
  return static_cast<const int32_t*>(request->Get(nsBBOutput::EmlBWTargetList, BB_TYPE_INT, 0, nullptr));
}

const ascommon::usstring* requestedText(BBInt* request, uint32_t id) {
  return static_cast<const ascommon::usstring*>(request->Get(id, BB_TYPE_WTEXT, 1, nullptr));
}

// The lookup of verbs 0 and 12: the white list, then, without a white match,
// the black list. Stores both flags and the expression that matched (the
// white list's stays when the black list does not match). whiteBarred: a
// white match does not count. traced: the results are traced.
void lookUpLists(SBWSessionData& data, BBInt* store, const ascommon::sstring& address, bool whiteBarred,
                 bool traced) {
  ascommon::sstring matched("");
  ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kReadOnly);
  const bool white = data.whiteList.Match(address, matched) && !whiteBarred;
  setByte(store, nsBBItem::EmlBWWhitelisted, white ? 1 : 0);
  setText(store, nsBBItem::EmlBWMatchedExpression, matched);
  if (traced) AS_TRACE(AS_TRACE_INFO, "The addrFromess was %s found in the WhiteList\n", white ? "" : "not ");
  if (white) return;
  const bool black = data.blackList.Match(address, matched);
  if (traced) AS_TRACE(AS_TRACE_INFO, "The addrFromess was %sfound in the BlackList\n", black ? "" : "not ");
  setByte(store, nsBBItem::EmlBWBlacklisted, black ? 1 : 0);
  setText(store, nsBBItem::EmlBWMatchedExpression, matched);
}

}  // namespace

CBWFilter::CBWFilter(const ascommon::sstring& name) {
  m_moduleType = MODULE_TYPE_FILTER;
  m_name = name;
}

CBWFilter::~CBWFilter() {
  AS_TRACE(AS_TRACE_INFO, "Destructing the Black/White List filter with name %s\n", displayName());
}

int32_t CBWFilter::ApplySessionSettings(uint64_t session) {
  return settingsCall(*this, true, [&]() -> int32_t {
    nobjSessionInfo* info = m_sessions.lookup(session);
    auto* data = info ? static_cast<SBWSessionData*>(info->sessionData) : nullptr;
    if (!data) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid data structure pointer received");
    auto* shared = static_cast<SBWSharedData*>(m_sharedData);
    if (!shared) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid shared data structure pointer received");
    data->whiteList.Init(&shared->conversion, shared->regexLibrary);
    data->blackList.Init(&shared->conversion, shared->regexLibrary);
    info->enabled = 1;
    return 0;
  });
}

bool CBWFilter::IsEnabled(uint64_t session) {
  if (settingInt(u"/eml/global/AllFiltersEnabled", 0, session) == 1) return true;
  return settingInt(u"/eml/filter/bwfilter/Enabled", 1, session) == 1;
}

void* CBWFilter::CreateSharedData() { return new (std::nothrow) SBWSharedData(); }

void CBWFilter::ReleaseSharedData(void* data) {
  auto* shared = static_cast<SBWSharedData*>(data);
  if (!shared) return;
  if (shared->regexLibrary) pattlib::unloadLibrary(shared->regexLibrary);
  shared->conversion.unloadLibrary();
  delete shared;
}

int32_t CBWFilter::ApplySharedSettings() {
  return settingsCall(*this, false, [&]() -> int32_t {
    auto* shared = static_cast<SBWSharedData*>(m_sharedData);
    if (!shared) AS_THROW(ASException, AS_TRACE_ERROR, "invalid pointer to shared data");
    try {
      // Unset, the shared-libraries folder is the plug-in's own, never the
      // working directory.
      auto folderSetting = [&]() {
        const char* value = m_settings ? m_settings->GetString(u"/eml/global/SharedLibsPathNew", 0) : nullptr;
        return value && *value ? ascommon::sstring(value) : ascommon::pluginFolder();
      };
      const ascommon::sstring regexFolder = folderSetting();
      const ascommon::sstring unicodeFolder = folderSetting();
      if (!(regexFolder == shared->regexFolder)) {
        if (shared->regexLibrary) pattlib::unloadLibrary(shared->regexLibrary);
        shared->regexLibrary = pattlib::loadLibrary(regexFolder, nullptr);
        if (!shared->regexLibrary)
          AS_THROW(ASException, AS_TRACE_ERROR, "Could not get a valid handle to pattlib Library from path %s",
                   regexFolder.c_str());
        shared->regexFolder = regexFolder;
      }
      if (!(unicodeFolder == shared->unicodeFolder)) {
        shared->conversion.loadLibrary(unicodeFolder);
        shared->unicodeFolder = unicodeFolder;
      }
    } catch (const ASException& e) {
      AS_TRACE(AS_TRACE_ERROR, "could not initialize shared data structure\n");
      AS_TRACE(AS_TRACE_ERROR, "%s\n", e.what());
      throw;
    }
    return 0;
  });
}

void* CBWFilter::CreateSessionData() { return new (std::nothrow) SBWSessionData(); }

void CBWFilter::ReleaseSessionData(void* data) { delete static_cast<SBWSessionData*>(data); }

int32_t CBWFilter::GetStatus(uint64_t session, BBInt* box) {
  if (!box) {
    AS_TRACE(AS_TRACE_WARNING, "NULL pointer passed as argument\n");
    return -101;
  }
  ascommon::auto_locker guard(&m_lock, ascommon::auto_locker::kReadOnly);
  nobjSessionInfo* info = m_sessions.lookup(session);
  auto* data = info ? static_cast<SBWSessionData*>(info->sessionData) : nullptr;
  if (!data) {
    AS_TRACE(AS_TRACE_WARNING, "invalid reference to data structure\n");
    return -103;
  }
  ascommon::auto_locker lists(&data->lock, ascommon::auto_locker::kReadOnly);
  box->Set(kStatusBlackCount, BB_TYPE_COUNT, 0, expressionCount(data->blackList));
  box->Set(kStatusWhiteCount, BB_TYPE_COUNT, 0, expressionCount(data->whiteList));
  return 0;
}

int32_t CBWFilter::Reserved9() { return 0; }

// Verbs 11 and 12 work on commands, not on a message.
uint8_t CBWFilter::GetRequiredBreaker(uint32_t verb) {
  return (verb == 11 || verb == 12) ? BREAK_NONE : BREAK_HEADERS;
}

void CBWFilter::LoadList(BBInt* box, uint32_t id, CMatchingList& list) {
  auto* expressions = static_cast<const BBWideStringList*>(box->Get(id, BB_TYPE_WLIST, 1, nullptr));
  if (!expressions) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid data obtained from blackbox");
  for (const ascommon::usstring& wide : *expressions) {
    const int32_t kind = isWildcard(wide) ? CMatchingList::kWildcard : CMatchingList::kExact;
    ascommon::sstring expression;
    ascommon::usstringToSstring(wide, expression);
    switch (list.Add(expression, kind)) {
      case -50:
        AS_TRACE(AS_TRACE_INFO, "element already present in the list\n");
        break;
      case -12:
        AS_TRACE(AS_TRACE_INFO, "failed to compile a regular expression with the given string\n");
        break;
      case -22:
        AS_THROW(ASException, AS_TRACE_ERROR, "the matching list was not properly initialized");
      case -10:
        AS_THROW(ASMemException, AS_TRACE_ERROR, "Could not add element to the blacklist");
      default:
        break;
    }
  }
}

void CBWFilter::processCommand(SBWSessionData& data, uint32_t command, BBInt* box) {
  switch (command) {
    case 5: {
      if (!box) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "I/O blackbox pointer is NULL");
      ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kExclusive);
      data.blackList.ClearExact();
      data.whiteList.ClearExact();
      data.blackList.ClearWildcards();
      data.whiteList.ClearWildcards();
      LoadList(box, kBoxBlackList, data.blackList);
      LoadList(box, kBoxWhiteList, data.whiteList);
      return;
    }
    case 8: {
      if (!box) {
        AS_TRACE(AS_TRACE_INFO, "cannot output results because I/O blackbox pointer is NULL\n");
        return;
      }
      ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kReadOnly);
      BBWideStringList black;
      BBWideStringList white;
      exportList(data.blackList, black);
      exportList(data.whiteList, white);
      box->SetList(kBoxBlackList, &black);
      box->SetList(kBoxWhiteList, &white);
      return;
    }
    case 9: {
      if (!box) {
        AS_TRACE(AS_TRACE_INFO, "cannot output results because I/O blackbox pointer is NULL\n");
        return;
      }
      ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kReadOnly);
      box->Set(kBoxBlackCount, BB_TYPE_INT, 0, static_cast<int>(expressionCount(data.blackList)));
      box->Set(kBoxWhiteCount, BB_TYPE_INT, 0, static_cast<int>(expressionCount(data.whiteList)));
      return;
    }
    default:
      AS_TRACE(AS_TRACE_INFO, "this command is not supported\n");
      return;
  }
}

int32_t CBWFilter::ProcessCommand(uint64_t session, uint32_t command, BBInt* box) {
  return moduleCall(*this, ModuleLock::None, "Module %s failed to process command with message: %s", [&]() -> int32_t {
    nobjSessionInfo* info = m_sessions.lookup(session);
    auto* data = info ? static_cast<SBWSessionData*>(info->sessionData) : nullptr;
    if (!data) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid data structure pointer received");
    processCommand(*data, command, box);
    return 0;
  });
}

void CBWFilter::processEntity(SBWSessionData& data, CEmlItem* item, uint32_t verb) {
  BBInt* store = item->itemBox;
  switch (verb) {
    case 0: {
      CBBFacilitator bb(store);
      bb.init();
      const CBBFacilitator::AddressArray* from = bb.getFromAddresses();
      if (!from || from->isEmpty()) {
        AS_TRACE(AS_TRACE_INFO, "could not obtain From Address\n");
        return;
      }
      const ascommon::sstring& sender = (*from)[0].m_strAddress;
      // The product trusts the From header: a sender writing to itself is
      // not let through by the white list.
      bool fromIsTo = false;
      const CBBFacilitator::AddressArray* to = bb.getToAddresses();
      if (to && !to->isEmpty() && (*to)[0].m_strAddress == sender) {
        fromIsTo = true;
        setByte(store, nsBBItem::EmlBWFromIsTo, 1);
      }
      setByte(store, nsBBItem::EmlBWWhitelisted, 0);
      setByte(store, nsBBItem::EmlBWBlacklisted, 0);
      if (!sender.c_str()) return;
      lookUpLists(data, store, sender, fromIsTo, true);
      return;
    }
    case 6:
    case 7: {
      CBBFacilitator bb(store);
      bb.init();
      const CBBFacilitator::AddressArray* from = bb.getFromAddresses();
      if (!from || from->isEmpty()) {
        AS_TRACE(AS_TRACE_INFO, "could not obtain From Address\n");
        return;
      }
      ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kExclusive);
      const ascommon::sstring& address = (*from)[0].m_strAddress;
      if (!address.c_str()) return;
      if (verb == 6)
        AS_TRACE(AS_TRACE_INFO, "adding %s to black list\n", address.c_str());
      else
        AS_TRACE(AS_TRACE_INFO, "adding %s to white list\n", address.c_str());
      const int32_t result = (verb == 6 ? data.blackList : data.whiteList).Add(address, CMatchingList::kExact);
      if (result != 0 && result != -50) {
        if (verb == 6) AS_THROW(ASMemException, AS_TRACE_ERROR, "Problems adding an element to the blacklist");
        AS_THROW(ASMemException, AS_TRACE_ERROR, "Problems adding an element to the whitelist");
      }
      setText(store, nsBBItem::EmlBWAddedAddress, address);
      return;
    }
    case 10: {
      BBInt* request = requestBox(item);
      const int32_t* target = requestedList(request);
      const ascommon::usstring* name = requestedText(request, nsBBOutput::EmlBWHeaderName);
      if (!target) AS_THROW(ASException, AS_TRACE_ERROR, "list to insert addrFromesses not specified");
      if (!name) AS_THROW(ASException, AS_TRACE_ERROR, "addrFromess header not specified");
      const int32_t listId = *target;
      CBBFacilitator bb(store);
      bb.init();
      ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kExclusive);
      std::string upper = name->to_sstring().c_str() ? name->to_sstring().c_str() : "";
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      int32_t code = 0;
      nsEmlComponents::CHeaderAddress* header = bb.getAddressHeader(upper.c_str(), &code);
      if (!header)
        AS_THROW(ASException, AS_TRACE_ERROR, "header with name %s does not exist or is not an address header[ code %d]",
                 upper.c_str(), code);
      if (!isListId(listId)) AS_THROW(ASException, AS_TRACE_ERROR, "list to insert addresses incorrectly specified");
      CMatchingList& list = listOf(data, listId);
      for (const auto& record : header->getAddresses()) {
        const char* address = record.m_strAddress.c_str();
        AS_TRACE(AS_TRACE_INFO, "adding %s from %s header to %s\n", address ? address : "", upper.c_str(),
                 listName(listId));
        const int32_t result = list.Add(record.m_strAddress, CMatchingList::kExact);
        if (result != 0 && result != -50)
          AS_THROW(ASException, AS_TRACE_ERROR, "Problems adding an element to the %s", listName(listId));
      }
      return;
    }
    case 11: {
      BBInt* request = requestBox(item);
      const int32_t* target = requestedList(request);
      const ascommon::usstring* wide = requestedText(request, nsBBOutput::EmlBWAddress);
      if (!target) AS_THROW(ASException, AS_TRACE_ERROR, "list to insert addrFromess not specified");
      if (!wide) AS_THROW(ASException, AS_TRACE_ERROR, "addrFromess to insert not specified");
      const int32_t listId = *target;
      if (!isListId(listId)) AS_THROW(ASException, AS_TRACE_ERROR, "list to insert addrFromess incorrectly specified");
      ascommon::sstring address;
      ascommon::usstringToSstring(*wide, address);
      ascommon::auto_locker guard(&data.lock, ascommon::auto_locker::kExclusive);
      const int32_t result = listOf(data, listId).Add(address, CMatchingList::kExact);
      if (result != 0 && result != -50)
        AS_THROW(ASException, AS_TRACE_ERROR, "problems adding addrFromess (%s) to the %s",
                 address.c_str() ? address.c_str() : "", listName(listId));
      AS_TRACE(AS_TRACE_INFO, "successfully added addrFromess (%s) to the %s\n", address.c_str(), listName(listId));
      return;
    }
    case 12: {
      const ascommon::usstring* wide = requestedText(requestBox(item), nsBBOutput::EmlBWAddress);
      if (!wide) AS_THROW(ASException, AS_TRACE_ERROR, "addrFromess to query not specified");
      setByte(store, nsBBItem::EmlBWWhitelisted, 0);
      setByte(store, nsBBItem::EmlBWBlacklisted, 0);
      if (!wide->c_str() || wide->c_str()[0] == 0) return;
      ascommon::sstring address;
      ascommon::usstringToSstring(*wide, address);
      lookUpLists(data, store, address, false, false);
      return;
    }
    default:
      AS_TRACE(AS_TRACE_INFO, "this command is not supported\n");
      return;
  }
}

int32_t CBWFilter::ProcessEntity(uint64_t session, CEmlItem* item, uint32_t verb) {
  return moduleCall(*this, ModuleLock::None, "Module %s failed to process entity with message: %s", [&]() -> int32_t {
    if (!item || !item->itemBox) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pointer to the item");
    nobjSessionInfo* info = m_sessions.lookup(session);
    auto* data = info ? static_cast<SBWSessionData*>(info->sessionData) : nullptr;
    if (!data) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "CBWFilter - Invalid data structure pointer");
    processEntity(*data, item, verb);
    return 0;
  });
}

}  // namespace nsEmlModules
