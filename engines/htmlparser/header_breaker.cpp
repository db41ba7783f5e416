#include "engines/htmlparser/header_breaker.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/as_services.h"
#include "common/stowkit_api.h"
#include "common/string_conversion.h"
#include "engines/htmlparser/received_features.h"

namespace nsEmlComponents {

namespace {

// One IPv4 address and nothing else that holds a digit. The same texts and
// the same capture as "^([^0-9]+){0,5}(?<IP>...)([^0-9]+){0,5}$", whose
// nested repeats exhaust the match limit on ordinary values.
const char kOtherPattern[] = R"re(^[^0-9]*(?<IP>([0-9]{1,3}\.){3}([0-9]{1,3}))[^0-9]*$)re";

const char kAddressPattern[] = R"re(^([0-9a-zA-Z_][0-9a-zA-Z_.=+-]*@([0-9a-zA-Z_-]+\.)+[a-zA-Z]{2,12})$)re";

// The from IP of a Received line: six IPv4 and six IPv6 forms, the more
// specific first, each with what a line must hold for it to match.
// A pattern that ends with "by" names it as its trailer: its search stops
// after the line's last "by".
struct SReceivedPattern {
  const char* pattern;
  uint32_t needs;
  const char* trailer;
};
constexpr uint32_t kFromBy = kReceivedFrom | kReceivedBy;
const SReceivedPattern kReceivedPatterns[] = {
    {R"re(from([^\r\n]*?)(\()([^\r\n]*?)(\[)([^\r\n]*?[^\r\n\.0-9])?(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^\r\n\.0-9][^\r\n]*?)?(\])([^\r\n]*?)helo=([^\r\n]*?)(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedHelo | kReceivedParens | kReceivedBrackets | kReceivedIPv4, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n]*?)(\[)([^\r\n]*?[^\r\n:A-Fa-f0-9])?(?<IP_FROM>([A-Fa-f0-9]{1,4}::?){4,7}([A-Fa-f0-9]{1,4}))([^\r\n:A-Fa-f0-9][^\r\n]*?)?(\])([^\r\n]*?)helo=([^\r\n]*?)(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedHelo | kReceivedParens | kReceivedBrackets | kReceivedIPv6, "by"},
    {R"re(from([^\r\n]*?)(\[)([^\r\n]*?[^\r\n\.0-9])?(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^\r\n\.0-9][^\r\n]*?)?(\])([^\r\n]*?)(\()([^\r\n]*?)helo=([^\r\n]*?)(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedHelo | kReceivedParens | kReceivedBrackets | kReceivedIPv4, "by"},
    {R"re(from([^\r\n]*?)(\[)([^\r\n]*?[^\r\n:A-Fa-f0-9])?(?<IP_FROM>([A-Fa-f0-9]{1,4}::?){4,7}([A-Fa-f0-9]{1,4}))([^\r\n:A-Fa-f0-9][^\r\n]*?)?(\])([^\r\n]*?)(\()([^\r\n]*?)helo=([^\r\n]*?)(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedHelo | kReceivedParens | kReceivedBrackets | kReceivedIPv6, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n\)]*?)(\))([^\r\n\(]*?)(\()([^\r\n]*?[^\r\n\.0-9])?(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^\r\n\.0-9][^\r\n]*?)?(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedParens | kReceivedIPv4, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n]*?)(\[)([^\r\n]*?[^\r\n\.0-9])?(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^\r\n\.0-9][^\r\n]*?)?(\])([^\r\n]*?)(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedParens | kReceivedBrackets | kReceivedIPv4, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n]*?)(\[)([^\r\n]*?[^\r\n:A-Fa-f0-9])?(?<IP_FROM>([A-Fa-f0-9]{1,4}::?){4,7}([A-Fa-f0-9]{1,4}))([^\r\n:A-Fa-f0-9][^\r\n]*?)?(\])([^\r\n]*?)(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedParens | kReceivedBrackets | kReceivedIPv6, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n\)]*?)(\))([^\r\n\(]*?)(\()([^\r\n]*?[^\r\n:A-Fa-f0-9])?(?<IP_FROM>([A-Fa-f0-9]{1,4}::?){4,7}([A-Fa-f0-9]{1,4}))([^\r\n:A-Fa-f0-9][^\r\n]*?)?(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedParens | kReceivedIPv6, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n]*?[^\r\n\.0-9])?(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^\r\n\.0-9][^\r\n]*?)?(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedParens | kReceivedIPv4, "by"},
    {R"re(from([^\r\n]*?)(\()([^\r\n]*?[^\r\n:A-Fa-f0-9])?(?<IP_FROM>([A-Fa-f0-9]{1,4}::?){4,7}([A-Fa-f0-9]{1,4}))([^\r\n:A-Fa-f0-9][^\r\n]*?)?(\))([^\r\n]*?)by)re",
     kFromBy | kReceivedParens | kReceivedIPv6, "by"},
    {R"re(from([^\r\n]*?[^0-9\.])(?<IP_FROM>([0-9]{1,3}\.){3}([0-9]{1,3}))([^0-9\.]|$))re",
     kReceivedFrom | kReceivedIPv4, nullptr},
    {R"re(from([^\r\n]*?[^A-Fa-f0-9:])(?<IP_FROM>([A-Fa-f0-9]{1,4}::?){4,7}([A-Fa-f0-9]{1,4}))([^A-Fa-f0-9:]|$))re",
     kReceivedFrom | kReceivedIPv6, nullptr},
};

// Fields kept past the name cap: the ones the analysis relies on.
const char* const kKeptPastCap[] = {"From",       "To",       "Subject",        "Date",
                                    "Received",   "Content-Type", "Message-ID", "DKIM-Signature",
                                    "Authentication-Results"};

bool keptPastCap(const char* name) {
  for (const char* kept : kKeptPastCap)
    if (strcasecmp(kept, name) == 0) return true;
  return false;
}

// The map key of a field name: ASCII letters upper-cased.
ascommon::sstring upperKey(const char* name) {
  ascommon::sstring key(name);
  if (char* p = key.data())
    std::transform(p, p + key.length(), p, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return key;
}

void releaseList(pattlib::SLibrary* library, RegexInfoList& list) {
  for (SRegexAndGroupsInfo* info : list) releaseRegexInfo(library, info);
  list.removeAll();
}

void compileInto(pattlib::SLibrary* library, RegexInfoList& list, const char* pattern, const char* groups,
                 uint32_t needs = 0, const char* trailer = nullptr) {
  SRegexAndGroupsInfo* info = compileRegexInfo(library, pattern, groups);
  if (info) {
    info->needs = needs;
    info->trailer = trailer;
  }
  if (list.add(info) != 0) releaseRegexInfo(library, info);
}

void destroyHeader(CHeader* header) { delete header; }

}  // namespace

void freeHeaderBuffers(SHeaderBuffers& buffers) {
  ascommon::hostFree(buffers.name);
  ascommon::hostFree(buffers.value);
  ascommon::hostFree(buffers.wideName);
  ascommon::hostFree(buffers.wideValue);
  buffers = SHeaderBuffers{};
}

CHeaderBreaker::CHeaderBreaker(ascommon::CStringConversion* conversion) : m_pConversion(conversion) {}

CHeaderBreaker::~CHeaderBreaker() { _releaseRegexes(); }

void CHeaderBreaker::setStringConversion(ascommon::CStringConversion* conversion) { m_pConversion = conversion; }

void CHeaderBreaker::_releaseRegexes() {
  releaseList(m_pRegexLibrary, m_receivedRegexes);
  releaseList(m_pRegexLibrary, m_addressRegexes);
  releaseList(m_pRegexLibrary, m_otherRegexes);
}

void CHeaderBreaker::setRegexLibrary(pattlib::SLibrary* library) {
  if (library == m_pRegexLibrary) return;
  _releaseRegexes();
  m_pRegexLibrary = library;
  if (!library) return;
  compileInto(library, m_otherRegexes, kOtherPattern, "IP");
  compileInto(library, m_addressRegexes, kAddressPattern, "Email");
  for (const SReceivedPattern& received : kReceivedPatterns)
    compileInto(library, m_receivedRegexes, received.pattern, "IP_FROM", received.needs, received.trailer);
}

RegexInfoList* CHeaderBreaker::regexListForKind(int32_t kind) {
  switch (kind) {
    case kHeaderReceived:
      return &m_receivedRegexes;
    case kHeaderAddress:
      return &m_addressRegexes;
    case kHeaderOther:
      return &m_otherRegexes;
    case kHeaderBase:
    case kHeaderDate:
    case kHeaderContentType:
    case kHeaderContentDisposition:
    case kHeaderIdentification:
    case kHeaderSubject:
      return nullptr;
    default:
      AS_TRACE(AS_TRACE_INFO, "tip header necunoscut : header_type = %d\n", kind);
      return nullptr;
  }
}

int32_t CHeaderBreaker::breakHeaders(IMimeEntity* entity, HeaderMap* map, HeaderArray* array, uint32_t* flags) {
  AS_TRACE(AS_TRACE_INFO, "BEGINF<<\n");
  if (!m_pConversion) {
    AS_TRACE(AS_TRACE_ERROR, "Error Invalid Iconv pointer\n");
    return -11;
  }
  if (!entity || !map || !array) return -1;

  SHeaderBuffers buffers;
  entity->GetHeaderLimits(&buffers.maxName, &buffers.maxValue);
  // The packer never hands out longer fields; larger limits are not believed.
  const bool believable = buffers.maxName <= stowkit::kMaxHeaderValue && buffers.maxValue <= stowkit::kMaxHeaderValue;
  const size_t narrowName = 4 * static_cast<size_t>(buffers.maxName) + 1;
  const size_t narrowValue = 4 * static_cast<size_t>(buffers.maxValue) + 1;
  if (believable) {
    buffers.name = static_cast<char*>(ascommon::hostAllocNoThrow(narrowName));
    buffers.value = static_cast<char*>(ascommon::hostAllocNoThrow(narrowValue));
    buffers.wideName =
        static_cast<char16_t*>(ascommon::hostAllocNoThrow((static_cast<size_t>(buffers.maxName) + 1) * sizeof(char16_t)));
    buffers.wideValue = static_cast<char16_t*>(
        ascommon::hostAllocNoThrow((static_cast<size_t>(buffers.maxValue) + 1) * sizeof(char16_t)));
  }
  if (!buffers.name || !buffers.value || !buffers.wideName || !buffers.wideValue) {
    AS_TRACE(AS_TRACE_INFO, "Allocation error creating buffers\n");
    freeHeaderBuffers(buffers);
    return -10;
  }

  AS_TRACE(AS_TRACE_INFO, "Begin interation through headers\n");
  const bool wide = entity->GetCharMode() == stowkit::kCharModeWide;
  uint32_t result = 0;
  uint32_t kept = 0;
  // The map slots of the names in order of first appearance: a slot stays
  // where it is while its key is in the map, and follows a replaced header.
  // Most entities have a few names: a small step keeps the block small.
  ascommon::CArray<CHeader**, 16> order;

  while (true) {
    if (wide) {
      if (!entity->NextHeaderWide(buffers.wideName, buffers.wideValue)) break;
      buffers.wideName[buffers.maxName] = u'\0';
      buffers.wideValue[buffers.maxValue] = u'\0';
      size_t nameUnits = 0, valueUnits = 0;
      while (buffers.wideName[nameUnits]) ++nameUnits;
      while (buffers.wideValue[valueUnits]) ++valueUnits;
      size_t written = narrowName - 1;
      ascommon::ucsToUtf8(buffers.wideName, nameUnits, buffers.name, &written);
      buffers.name[written] = '\0';
      written = narrowValue - 1;
      ascommon::ucsToUtf8(buffers.wideValue, valueUnits, buffers.value, &written);
      buffers.value[written] = '\0';
    } else {
      if (!entity->NextHeader(buffers.name, buffers.value)) break;
      buffers.name[buffers.maxName] = '\0';
      buffers.value[buffers.maxValue] = '\0';
    }
    const char* name = buffers.name;
    // A field passed over after one of its name was kept: that object no
    // longer holds the last field of the name.
    auto passOver = [&] {
      if (CHeader** stored = map->lookup(upperKey(name))) (*stored)->m_bLastOfName = 0;
    };

    if (kept >= kMaxNames) {
      result |= kHeaderFlagCapReached;
      if (!keptPastCap(name)) {
        passOver();
        continue;
      }
    }
    if (kept >= kMaxNamesBeforeXDrop && (name[0] == 'X' || name[0] == 'x') && name[1] == '-') {
      result |= kHeaderFlagXDropped;
      passOver();
      continue;
    }
    if (std::strchr(name, ' ')) continue;

    ascommon::sstring key = upperKey(name);
    // A further field of a name whose header gathers them (Received, the
    // address lists) or keeps the first (DKIM) goes to that header: no
    // header of its own is made only to be dropped.
    CHeader** stored = map->lookup(key);
    if (stored) {
      CHeader* existing = *stored;
      const int32_t kind = existing->m_iType;
      if (kind == kHeaderReceived || kind == kHeaderAddress || kind == kHeaderDKIM) {
        if (kind == kHeaderReceived) {
          existing->AppendRawValue(CHeader::rawValueStart(buffers.value), true);
        } else if (kind == kHeaderAddress) {
          existing->AppendRawValue(";", false);
          existing->AppendRawValue(CHeader::rawValueStart(buffers.value), false);
        }
        existing->m_bLastOfName = 0;
        existing->IncrementCount();
        continue;
      }
    }
    // The header is made with the name and takes the key; the map's node
    // holds the one copy made.
    CHeader* header = createHeader(name, &key);
    if (!header) continue;
    const ascommon::sstring& headerKey = header->m_strNameUpper;
    header->SetRawValue(buffers.value);
    if (wide) header->m_strCharset = "utf-8";
    header->SetRegexInfo(regexListForKind(header->m_iType));

    header->m_bLastOfName = 1;
    if (!stored) {
      CHeader** slot = nullptr;
      if (map->add(headerKey, header) != 0) {
        destroyHeader(header);
        AS_TRACE(AS_TRACE_ERROR, "Error assigning %s Header to map\n", name);
      } else if (!(slot = map->lookup(headerKey)) || order.add(slot) != 0) {
        // Without its place in the order it would never be converted.
        map->removeKey(headerKey);
        destroyHeader(header);
        AS_TRACE(AS_TRACE_ERROR, "Error assigning %s Header to map\n", name);
      }
      ++kept;
      continue;
    }
    // Any other kind: the last field of the name replaces the header.
    CHeader* existing = *stored;
    header->AddCount(existing->GetCount());
    *stored = header;
    destroyHeader(existing);
  }

  for (CHeader** slot : order) {
    CHeader* header = *slot;
    // The header's own key is the map's: the node was copied from it.
    const ascommon::sstring& key = header->m_strNameUpper;
    header->ConvertValue(m_pConversion);
    header->Break(m_pConversion);
    bool drop = false;
    if (header->GetErrorCode() != 0) {
      AS_TRACE(AS_TRACE_WARNING, "Header:[%s] failed with message: %s\n", key.c_str(),
               header->m_strErrorMessage.c_str() ? header->m_strErrorMessage.c_str() : "");
      drop = true;
    } else if (array->add(header) != 0) {
      drop = true;
    }
    if (drop) {
      const int32_t removed = map->removeKey(key);
      destroyHeader(header);
      if (removed == -2) {
        freeHeaderBuffers(buffers);
        return -2;
      }
    }
  }

  AS_TRACE(AS_TRACE_INFO, "ENDF>>\n");
  if (flags) *flags = result;
  freeHeaderBuffers(buffers);
  return 0;
}

}  // namespace nsEmlComponents
