/*
 * Turns an action number into one change of a mail item's header map. PerformAction runs
 * performAction inside moduleCall; that checks the session record and the item, tests the settings
 * flag for the action, fetches the map and ends in prefixSubject or setOtherHeader. The flags,
 * names and texts come from the session's SPerformerSession, which CreateSessionData builds with
 * defaults and ApplySessionSettings updates, so an action uses what the last apply left. Failures
 * below these entry points are thrown, and a new header belongs to a PendingHeader until the map
 * has accepted it.
 */
#include "orvelbr/performer/eml_performer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_commit.h"

namespace nsEmlModules {

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderOther;
using nsEmlComponents::CHeaderSubject;
using nsEmlComponents::HeaderMap;

namespace {

constexpr const char* kPerformFailure = "Performer %s failed to perform action with message: %s";
// Used both to look up and to add the Subject. prefixSubject has no search without case, so the
// two spellings must stay the same.
constexpr const char* kSubjectKey = "SUBJECT";

// ASCII letters compared without case; every other byte as it is.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A null string equals nothing, not even another null. The equal lengths let one index run over
// both texts.
bool equalNoCase(const ascommon::sstring& a, const ascommon::sstring& b) {
  if (a.length() != b.length() || a.isNull() || b.isNull()) return false;
  for (size_t i = 0; i < a.length(); ++i)
    if (asciiUpper(a.c_str()[i]) != asciiUpper(b.c_str()[i])) return false;
  return true;
}

// The assignment reports a failure through getLastError rather than by throwing, so it is checked
// here and turned into an exception.
void copyString(ascommon::sstring& target, const char* value) {
  target = value;
  if (target.getLastError() != 0) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
}

// The header stored under key, else under a key equal to it without ASCII
// case: a header added under its configured spelling is found again by the
// actions after the one that added it.
CHeader** findHeader(HeaderMap& map, const ascommon::sstring& key) {
  // The whole map is walked only when the exact lookup misses. The result is the slot, not the
  // header, so callers must still check that the slot's pointer is not null.
  if (CHeader** exact = map.lookup(key)) return exact;
  for (HeaderMap::CIterator it(map); it.isValid(); it.next())
    if (equalNoCase(*it.keyPtr(), key)) return it.value();
  return nullptr;
}

// The header map of the item (property 20001), or a throw.
HeaderMap& headerMapOf(CEmlItem* item) {
  // The box hands out a void pointer, which dynamic_cast cannot start from, hence the static step
  // to CBlackBoxObject first. An absent object and one of another type both end in the throw.
  void* stored = item->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr);
  auto* map = stored ? dynamic_cast<HeaderMap*>(static_cast<ascommon::CBlackBoxObject*>(stored)) : nullptr;
  if (!map) AS_THROW(ASException, AS_TRACE_ERROR, "could not get Eml headers map");
  return *map;
}

// Null when the property is absent. The text is the box's own, so the caller neither frees nor
// changes it.
const ascommon::sstring* textProperty(BBInt* box, uint32_t id) {
  return static_cast<const ascommon::sstring*>(box->Get(id, BB_TYPE_TEXT, 1, nullptr));
}

// value as one line, or a throw.
ascommon::sstring oneLine(const char* value) {
  ascommon::sstring line;
  if (nsEmlComponents::singleLineValue(value, line) != 0)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
  return line;
}

// Deletes a header that is not yet in the map when an exception leaves.
struct PendingHeader {
  CHeader* header;
  ~PendingHeader() { delete header; }
  // Call this only after the map has accepted the header. Earlier, a later throw would leak it;
  // left out, the destructor would delete a header the map still points to.
  CHeader* release() {
    CHeader* h = header;
    header = nullptr;
    return h;
  }
};

}  // namespace

CEmlPerformer::CEmlPerformer(const ascommon::sstring& name) {
  m_moduleType = MODULE_TYPE_PERFORMER;
  m_name = name;
  AS_TRACE(AS_TRACE_INFO, "Constructing Mail performer with name [%s]\n", displayName());
}

CEmlPerformer::~CEmlPerformer() {
  AS_TRACE(AS_TRACE_INFO, "About to destruct the Mail Performer with name [%s]\n", displayName());
}

bool CEmlPerformer::IsEnabled(uint64_t) { return true; }

// A block that holds nothing: the performer has no module-wide state.
void* CEmlPerformer::CreateSharedData() { return ascommon::hostAllocNoThrow(4); }

// Pairs with hostAllocNoThrow in CreateSharedData; the block must go back to the same allocator.
void CEmlPerformer::ReleaseSharedData(void* data) { ascommon::hostFree(data); }

int32_t CEmlPerformer::ApplySharedSettings() { return 0; }

void* CEmlPerformer::CreateSessionData() {
  auto* s = new (std::nothrow) SPerformerSession();
  if (!s) return nullptr;
  // A default text that could not be allocated is left null and does not throw, so each one is
  // checked and an incomplete record is given up. A new text in SPerformerSession belongs in this
  // list as well.
  const ascommon::sstring* texts[] = {&s->spamTag,    &s->phishTag,       &s->headerName,          &s->spamValue,
                                      &s->legitValue, &s->asslHeaderName, &s->spamStampHeaderName, &s->pmHeaderName};
  for (const ascommon::sstring* text : texts) {
    if (text->isNull()) {
      delete s;
      return nullptr;
    }
  }
  return s;
}

// The cast matters: deleting through a void pointer would not run the destructors of the strings.
void CEmlPerformer::ReleaseSessionData(void* data) { delete static_cast<SPerformerSession*>(data); }

int32_t CEmlPerformer::GetStatus(uint64_t, BBInt*) { return 0; }
int32_t CEmlPerformer::Reserved9() { return 0; }

uint8_t CEmlPerformer::GetRequiredBreaker(uint32_t) { return BREAK_HEADERS_BODY; }

// ---- Settings -------------------------------------------------------------------

int32_t CEmlPerformer::ApplySessionSettings(uint64_t session) {
  return settingsCall(*this, true, [this, session] { return applySessionSettings(session); });
}

// Fills the session record in two passes, flags first and texts second, because each text is read
// only if its flag is on. A throw from a text copy leaves the flags and the earlier texts already
// changed.
int32_t CEmlPerformer::applySessionSettings(uint64_t session) {
  SPerformerSession* s = sessionRecord(session);
  if (!s) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "CEmlPerformer - could not get data struct");

  auto flag = [&](const char16_t* key, int32_t fallback) -> uint8_t {
    // Only the value 1 turns a feature on; 0, 2 or -1 all give 0.
    return settingInt(key, fallback, session) == 1 ? 1 : 0;
  };
  s->tagSpamSubject = flag(u"/eml/performer/TagSpamSubject", 0);
  s->tagPhishSubject = flag(u"/eml/performer/TagPhishSubject", 0);
  s->addHeader = flag(u"/eml/performer/AddHeader", 0);
  s->addAsslHeader = flag(u"/eml/performer/AddASSLHeader", 0);
  // The only flag whose fallback is 1, matching the default in SPerformerSession.
  s->spamStampEnabled = flag(u"/eml/performer/SpamStampEnabled", 1);
  s->addPmHeader = flag(u"/eml/performer/AddPMHeader", 0);

  // A text is taken only while its feature is on; otherwise it keeps its
  // earlier value.
  auto text = [&](uint8_t on, const char16_t* key, ascommon::sstring& target) {
    if (!on || !m_settings) return;
    // A null answer keeps the earlier text, but an empty one is copied. An empty header name then
    // makes setOtherHeader write nothing.
    if (const char* value = m_settings->GetString(key, session)) copyString(target, value);
  };
  text(s->tagSpamSubject, u"/eml/performer/SpamTag", s->spamTag);
  // With this flag off, the phishing action uses spamTag instead. It then gets past its gate only
  // if tagSpamSubject is on, which is also the condition for reading SpamTag.
  text(s->tagPhishSubject, u"/eml/performer/PhishTag", s->phishTag);
  // One flag covers the name and both templates, since the two verdict actions write the same
  // header.
  text(s->addHeader, u"/eml/performer/HeaderName", s->headerName);
  text(s->addHeader, u"/eml/performer/ASHeaderSpamValue", s->spamValue);
  text(s->addHeader, u"/eml/performer/ASHeaderLegitValue", s->legitValue);
  text(s->addAsslHeader, u"/eml/performer/ASSLHeaderName", s->asslHeaderName);
  text(s->spamStampEnabled, u"/eml/performer/SpamStampHeaderName", s->spamStampHeaderName);
  text(s->addPmHeader, u"/eml/performer/PMHeaderName", s->pmHeaderName);
  return 0;
}

// ---- Actions --------------------------------------------------------------------

int32_t CEmlPerformer::PerformAction(uint64_t session, CEmlItem* item, uint32_t action) {
  return moduleCall(*this, ModuleLock::None, kPerformFailure,
                    [&] { return performAction(session, item, action); });
}

int32_t CEmlPerformer::performAction(uint64_t session, CEmlItem* item, uint32_t action) {
  // This first switch sorts out unknown actions before a pointer is checked, so they return 0 even
  // without a session record or an item. It also picks the error text for a missing record.
  const char* missingRecord;
  switch (action) {
    case kPerformTagSpam:
    case kPerformTagPhishing:
    case kPerformSpamHeader:
    case kPerformLegitHeader:
    case kPerformStampHeader:
    case kPerformAllFiltersHeader:
      missingRecord = "CEmlPerformer - could not get data struct";
      break;
    case kPerformHitRulesHeader:
    case kPerformPmHeader:
      missingRecord = "could not get data struct";
      break;
    default:
      AS_TRACE(AS_TRACE_INFO, "CEmlPerformer::PerformAction - unknown action to perform\n");
      return 0;
  }

  SPerformerSession* s = sessionRecord(session);
  if (!s) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "%s", missingRecord);
  if (!item) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "CEmlPerformer - could not get pItem");
  // Tested before the gate, so an item without its boxes is reported even when the feature is off.
  if (!item->itemBox || !item->outputBox)
    AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "CEmlPerformer - could not get internal/IO bbox");

  bool gate = false;
  switch (action) {
    case kPerformTagSpam: gate = s->tagSpamSubject; break;
    // Either flag opens the gate. With only tagSpamSubject on, a phishing message gets the spam
    // tag, "[spam]" by default; with tagPhishSubject on it gets "[phishing]".
    case kPerformTagPhishing: gate = s->tagPhishSubject || s->tagSpamSubject; break;
    case kPerformSpamHeader:
    case kPerformLegitHeader:
    case kPerformAllFiltersHeader: gate = s->addHeader; break;
    case kPerformHitRulesHeader: gate = s->addAsslHeader; break;
    case kPerformStampHeader: gate = s->spamStampEnabled; break;
    case kPerformPmHeader: gate = s->addPmHeader; break;
  }
  if (!gate) return 0;
  // Fetched only after the gate, because headerMapOf throws when the item has no map, and a
  // feature that is off must not fail for that.
  HeaderMap& map = headerMapOf(item);

  switch (action) {
    case kPerformTagSpam:
      prefixSubject(map, s->spamTag);
      break;
    case kPerformTagPhishing:
      prefixSubject(map, s->tagPhishSubject ? s->phishTag : s->spamTag);
      break;
    case kPerformSpamHeader:
    case kPerformLegitHeader: {
      // The local copy keeps the text alive while setOtherHeader reads it through c_str(). It is
      // empty when the score is absent, and setOtherHeader then leaves the map alone.
      const ascommon::sstring value =
          expandTemplate(item, action == kPerformSpamHeader ? s->spamValue : s->legitValue);
      setOtherHeader(map, s->headerName, value.c_str());
      break;
    }
    case kPerformHitRulesHeader: {
      const ascommon::sstring* rules = textProperty(item->itemBox, nsBBItem::EmlSignatureHitRules);
      if (!rules) {
        AS_TRACE(AS_TRACE_INFO, "hit rules are not present!\n");
        return 0;
      }
      setOtherHeader(map, s->asslHeaderName, rules->c_str());
      break;
    }
    case kPerformStampHeader:
    case kPerformAllFiltersHeader:
    case kPerformPmHeader: {
      // Box and id must be chosen together: the PM value lies in the item box, the stamp and the
      // all-filters rules in the output box.
      BBInt* box = action == kPerformPmHeader ? item->itemBox : item->outputBox;
      const uint32_t id = action == kPerformStampHeader ? uint32_t{nsBBOutput::EmlSpamStamp}
                          : action == kPerformPmHeader  ? uint32_t{nsBBItem::EmlPmValue}
                                                        : uint32_t{nsBBOutput::EmlAllFiltersHitRules};
      const ascommon::sstring* found = textProperty(box, id);
      if (!found) return 0;
      // The stored text is read in place: nothing below writes to the store.
      if (action == kPerformAllFiltersHeader) {
        // This header's name is fixed, but the action still depends on the AddHeader flag through
        // the gate.
        setOtherHeader(map, ascommon::sstring(kAllFiltersHeaderName), found->c_str());
      } else {
        setOtherHeader(map, action == kPerformStampHeader ? s->spamStampHeaderName : s->pmHeaderName, found->c_str());
      }
      break;
    }
  }
  // Reached only past the gate and with the source text found; the early returns above leave the
  // flag as it was.
  item->dirty = 1;
  return 0;
}

// ---- Header writes ----------------------------------------------------------------

ascommon::sstring CEmlPerformer::expandTemplate(CEmlItem* item, const ascommon::sstring& pattern) {
  // With a score of 7, "Yes ($score)" becomes "Yes (7)". Unknown markers are copied as they stand.
  if (pattern.empty()) {
    AS_TRACE(AS_TRACE_INFO, "received an empty input string\n");
    return ascommon::sstring("");
  }
  // The method is public and static, so it checks the item and its box itself and does not rely on
  // performAction.
  const int32_t* score = item && item->outputBox ? static_cast<const int32_t*>(item->outputBox->Get(
                                                       nsBBOutput::EmlScore, BB_TYPE_INT, 0, nullptr))
                                                 : nullptr;
  if (!score) {
    AS_TRACE(AS_TRACE_INFO, "could not get score from output blackbox\n");
    return ascommon::sstring("");
  }
  // The longest 32-bit value, "-2147483648", takes 11 characters and the terminator, so 16 bytes
  // hold it and scoreLength is the full length.
  char scoreText[16];
  const int scoreLength = std::snprintf(scoreText, sizeof scoreText, "%d", static_cast<int>(*score));
  // No category is filled: "$categ" expands to nothing.
  const char* const categoryText = "";

  // The output decides where the walk stops: an expansion is longer than the
  // marker it replaces, so counting template characters would not bound it.
  char buffer[kTemplateMaxOutput + 1] = {};
  size_t written = 0;
  auto put = [&](const char* bytes, size_t length) {
    // written never passes kTemplateMaxOutput, so the subtraction cannot wrap. A piece that does
    // not fit is cut: with 1020 characters written, "-12345" adds only "-12".
    const size_t room = kTemplateMaxOutput - written;
    const size_t n = length < room ? length : room;
    std::memcpy(buffer + written, bytes, n);
    written += n;
  };
  const char* p = pattern.c_str();
  const size_t n = pattern.length();
  for (size_t i = 0; i < n && written < kTemplateMaxOutput;) {
    // The length test keeps memcmp inside the template. A "$scor" at its very end fails the test
    // and is copied one character at a time.
    if (n - i >= 6 && std::memcmp(p + i, "$score", 6) == 0) {
      put(scoreText, static_cast<size_t>(scoreLength));
      i += 6;
    } else if (n - i >= 6 && std::memcmp(p + i, "$categ", 6) == 0) {
      put(categoryText, std::strlen(categoryText));
      i += 6;
    } else {
      put(p + i, 1);
      ++i;
    }
  }
  // The buffer began as zeros and has one byte beyond the output limit, so the text is terminated
  // even when full.
  ascommon::sstring result(buffer);
  if (result.getLastError() != 0) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
  return result;
}

void CEmlPerformer::setOtherHeader(HeaderMap& map, const ascommon::sstring& name, const char* value) {
  if (name.empty() || !value || !*value) return;
  // Two copies of the name: key is upper-cased for the search, ownCase keeps the configured
  // spelling for a header that has to be added.
  ascommon::sstring ownCase(name);
  ascommon::sstring key(name);
  if (ownCase.getLastError() != 0 || key.getLastError() != 0)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
  for (size_t i = 0; i < key.length(); ++i) key[i] = asciiUpper(key[i]);
  // Built before the map is touched, so a failure here leaves the existing header unchanged.
  const ascommon::sstring line = oneLine(value);

  if (CHeader** found = findHeader(map, key)) {
    CHeader* header = *found;
    // Guards against a configured name that belongs to another kind of header: "Subject" would
    // find the subject header under "SUBJECT", and this throws rather than overwrite it.
    if (!header || header->GetType() != nsEmlComponents::kHeaderOther)
      AS_THROW(ASException, AS_TRACE_ERROR, "the search returned an invalid header");
    header->SetRawValue(line.c_str());
    if (header->GetErrorCode() != 0) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
    // Set only after the new value was accepted, so a failed write is not marked as a change.
    header->m_bModified = 1;
    // Our own header: the sender's copies of it are replaced, none kept beside.
    header->m_bLastOfName = 0;
    return;
  }

  // From here until release() each throw deletes the new header.
  PendingHeader pending{new (std::nothrow) CHeaderOther()};
  if (!pending.header) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not allocate memory for header");
  CHeader* header = pending.header;
  header->SetRawValue(line.c_str());
  // The key is the name the commit writes, so it keeps the configured case.
  header->m_strNameUpper = ownCase;
  header->m_strName = ownCase;
  // The header's own error code is read for the value, while the two name strings are asked for
  // their errors one by one.
  if (header->GetErrorCode() != 0 || header->m_strNameUpper.getLastError() != 0 ||
      header->m_strName.getLastError() != 0)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
  header->m_bModified = 1;
  // A non-zero result means the map did not take the header, so pending still owns it and the
  // throw frees it.
  if (map.add(ownCase, header) != 0) AS_THROW(ASException, AS_TRACE_ERROR, "could not add header to headers map");
  pending.release();
}

void CEmlPerformer::prefixSubject(HeaderMap& map, const ascommon::sstring& tag) {
  const ascommon::sstring key(kSubjectKey);
  if (CHeader** found = map.lookup(key)) {
    CHeader* header = *found;
    if (!header || header->GetType() != nsEmlComponents::kHeaderSubject)
      AS_THROW(ASException, AS_TRACE_ERROR, "the lookup returned an invalid header (it is not a subject header)");
    // The new text is put together apart from the header, since the old value is needed for it.
    // "[spam]" before "Hello" gives "[spam]Hello". No check looks for an earlier tag, so a
    // phishing tag added afterwards gives "[phishing][spam]Hello".
    ascommon::sstring text(tag.c_str() ? tag.c_str() : "");
    if (text.getLastError() != 0) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not set string value");
    // A Subject without a raw value ends up holding the tag alone.
    if (!header->m_strValueRaw.isNull()) {
      text.append(header->m_strValueRaw);
      if (text.getLastError() != 0)
        AS_THROW(ASException, AS_TRACE_ERROR, "an error occured while adding the spam tag");
    }
    // The temporary that oneLine returns lives until the end of this statement, so its pointer is
    // valid for the whole call.
    header->SetRawValue(oneLine(text.c_str()).c_str());
    if (header->GetErrorCode() != 0)
      AS_THROW(ASException, AS_TRACE_ERROR, "%s", header->m_strErrorMessage.c_str() ? header->m_strErrorMessage.c_str() : "");
    header->m_bModified = 1;
    return;
  }

  // The message has no Subject in the map, so one is made, with the same ownership rule as in
  // setOtherHeader.
  PendingHeader pending{new (std::nothrow) CHeaderSubject()};
  if (!pending.header) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not allocate CHeaderSubject*");
  CHeader* header = pending.header;
  header->SetRawValue(oneLine(tag.c_str()).c_str());
  if (header->GetErrorCode() != 0)
    AS_THROW(ASException, AS_TRACE_ERROR, "%s", header->m_strErrorMessage.c_str() ? header->m_strErrorMessage.c_str() : "");
  header->m_strNameUpper = key;
  header->m_strName = "Subject";
  header->m_bModified = 1;
  // Stored under the key that the lookup above uses, so a later tag action finds this Subject and
  // prefixes it instead of adding a second one.
  if (map.add(key, header) != 0)
    AS_THROW(ASException, AS_TRACE_ERROR, "could not add subject header to headers map");
  pending.release();
}

}  // namespace nsEmlModules
