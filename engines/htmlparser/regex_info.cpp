#include "engines/htmlparser/regex_info.h"

#include <cstring>
#include <new>

#include "common/as_services.h"
#include "pattlib/pattliblib.h"

namespace nsEmlComponents {

namespace {

#define ORVEL_NO_LIST "pArrayRegexAndGroupsInfo este NULL\n"
#define ORVEL_NULL_ENTRY "pointer NULL in structurile folosite la extragerea cu regexuri\n"

const char* printable(const ascommon::sstring& s) { return s.c_str() ? s.c_str() : ""; }

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The last c in the first `limit` bytes of text, or null.
const char* lastByte(const char* text, size_t limit, char c) {
  return limit > 0 ? static_cast<const char*>(memrchr(text, c, limit)) : nullptr;
}

// The end of the last occurrence of trailer (ASCII case ignored) in the
// length bytes of text, or 0 when it does not occur. Only the places of its
// first byte, in either case, are tried, from the end back; each case is
// searched once.
size_t endOfLast(const char* text, size_t length, const char* trailer) {
  const size_t n = std::strlen(trailer);
  if (n == 0) return length;
  if (length < n) return 0;
  const char lower = asciiLower(trailer[0]);
  const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 32) : lower;
  size_t limit = length - n + 1;  // the starts still to try are [0, limit)
  const char* lastLower = lastByte(text, limit, lower);
  const char* lastUpper = upper != lower ? lastByte(text, limit, upper) : nullptr;
  while (lastLower || lastUpper) {
    const char* at = !lastUpper || (lastLower && lastLower > lastUpper) ? lastLower : lastUpper;
    size_t i = 1;
    while (i < n && asciiLower(at[i]) == asciiLower(trailer[i])) ++i;
    if (i == n) return static_cast<size_t>(at - text) + n;
    limit = static_cast<size_t>(at - text);
    if (at == lastLower) lastLower = lastByte(text, limit, lower);
    else lastUpper = lastByte(text, limit, upper);
  }
  return 0;
}

}  // namespace

SRegexAndGroupsInfo* compileRegexInfo(pattlib::SLibrary* library, const char* pattern, const char* groupNames) {
  if (!library || !pattern || !groupNames) return nullptr;
  IRegex* regex = pattlib::newRegEx(library);
  if (!regex) return nullptr;
  regex->setPattern(pattern, std::strlen(pattern), 1);

  int32_t count = 1;
  for (const char* p = groupNames; *p; ++p)
    if (*p == ';') ++count;
  auto* info = new (std::nothrow) SRegexAndGroupsInfo;
  ascommon::sstring* names = info ? new (std::nothrow) ascommon::sstring[static_cast<size_t>(count)] : nullptr;
  if (!names) {
    delete info;
    pattlib::deleteRegEx(library, regex);
    return nullptr;
  }
  const char* start = groupNames;
  for (int32_t i = 0; i < count; ++i) {
    const char* end = std::strchr(start, ';');
    const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    names[i].assign(start, length);
    if (names[i].getLastError() != 0) {
      delete[] names;
      delete info;
      pattlib::deleteRegEx(library, regex);
      return nullptr;
    }
    start = end ? end + 1 : start + length;
  }
  info->groupCount = count;
  info->groupNames = names;
  info->regex = regex;
  return info;
}

void releaseRegexInfo(pattlib::SLibrary* library, SRegexAndGroupsInfo* info) {
  if (!info) return;
  if (info->regex) pattlib::deleteRegEx(library, info->regex);
  delete[] info->groupNames;
  delete info;
}

int32_t matchNamedGroup(const RegexInfoList* list, const char* text, size_t length, const char* groupName,
                        ascommon::sstring& result, uint32_t features) {
  if (!list) {
    AS_TRACE(AS_TRACE_ERROR, ORVEL_NO_LIST);
    return 0;
  }
  if (!text || !groupName) return 0;
  // The bounded length of the last trailer looked for (entries share one).
  const char* boundTrailer = nullptr;
  size_t bound = 0;
  for (uint64_t i = 0; i < list->getSize(); ++i) {
    const SRegexAndGroupsInfo* info = (*list)[i];
    if (!info || !info->regex || !info->groupNames || info->groupCount <= 0) {
      AS_TRACE(AS_TRACE_ERROR, ORVEL_NULL_ENTRY);
      return 0;
    }
    if ((info->needs & ~features) != 0) continue;
    size_t searched = length;
    if (info->trailer) {
      if (info->trailer != boundTrailer) {
        boundTrailer = info->trailer;
        bound = endOfLast(text, length, boundTrailer);
      }
      if (bound == 0) continue;
      searched = bound;
    }
    const size_t count = static_cast<size_t>(info->groupCount);
    const char* stackNames[kStackGroups];
    SRegexGroupMatch stackGroups[kStackGroups];
    const bool onStack = count <= static_cast<size_t>(kStackGroups);
    auto* names = onStack ? stackNames
                          : static_cast<const char**>(ascommon::hostAllocNoThrow(count * sizeof(const char*)));
    auto* groups = onStack ? stackGroups
                           : static_cast<SRegexGroupMatch*>(ascommon::hostAllocNoThrow(count * sizeof(SRegexGroupMatch)));
    const auto release = [&] {
      if (onStack) return;
      ascommon::hostFree(names);
      ascommon::hostFree(groups);
    };
    if (!names || !groups) {
      release();
      AS_TRACE(AS_TRACE_ERROR, "nu a putut fi alocata memorie pentru pRegExGroupOutData\n");
      return 0;
    }
    for (size_t g = 0; g < count; ++g) {
      names[g] = info->groupNames[g].c_str() ? info->groupNames[g].c_str() : "";
      groups[g] = SRegexGroupMatch{nullptr, 0, {}};
    }
    int32_t found = 0;
    if (info->regex->matchGroups(text, searched, info->groupCount, names, groups)) {
      for (size_t g = 0; g < count && !found; ++g) {
        if (std::strcmp(names[g], groupName) != 0 || !groups[g].start || groups[g].length <= 0) continue;
        ascommon::sstring value;
        value.assign(groups[g].start, static_cast<size_t>(groups[g].length));
        if (value.getLastError() != 0) break;
        AS_TRACE(AS_TRACE_INFO, "[=%d=] FromDomain.strAddr : [old] '%s' [new] '%s'\n", static_cast<int>(i),
                 printable(result), printable(value));
        result = value;
        found = 1;
      }
    }
    release();
    if (found) return 1;
  }
  return 0;
}

bool matchesRegexList(const RegexInfoList* list, const char* text, size_t length) {
  if (!list) {
    AS_TRACE(AS_TRACE_ERROR, ORVEL_NO_LIST);
    return false;
  }
  if (!text) return false;
  for (uint64_t i = 0; i < list->getSize(); ++i) {
    const SRegexAndGroupsInfo* info = (*list)[i];
    if (!info || !info->regex) {
      AS_TRACE(AS_TRACE_ERROR, ORVEL_NULL_ENTRY);
      return false;
    }
    if (info->regex->isMatch(text, length, 0)) return true;
  }
  return false;
}

}  // namespace nsEmlComponents
