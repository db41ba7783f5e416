// Compiled extract regexes of the header kinds: one regex with the names of
// the groups it captures, and the search of a list of them for one group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "pattlib/iregex.h"

namespace pattlib {
struct SLibrary;
}

namespace nsEmlComponents {

struct SRegexAndGroupsInfo : public ascommon::CHostAllocated {
  int32_t groupCount = 0;
  ascommon::sstring* groupNames = nullptr;  // groupCount owned names
  IRegex* regex = nullptr;                  // owned through the regex library
  // Features of a text (a caller's bit set, see matchNamedGroup) without
  // which the regex cannot match; 0: none.
  uint32_t needs = 0;
  // Null, or a literal (ASCII, case ignored) that ends every match, with no
  // assertion after it: the search then reads the text only up to the end of
  // the literal's last occurrence (no match ends later) and is skipped when
  // the literal does not occur.
  const char* trailer = nullptr;
};

using RegexInfoList = ascommon::CArray<SRegexAndGroupsInfo*>;

// A new regex of the library holding pattern (compiled with flag 1, its
// result not looked at: a pattern the engine refuses matches nothing) and the
// group names of a ';'-separated list. Null for null arguments or when
// memory or the library fails (whatever was made is released).
SRegexAndGroupsInfo* compileRegexInfo(pattlib::SLibrary* library, const char* pattern, const char* groupNames);
// Releases the regex through the library and frees the names and the record.
void releaseRegexInfo(pattlib::SLibrary* library, SRegexAndGroupsInfo* info);

// Searches the entries of list in order for the named group: the first entry
// whose regex matches with a non-empty capture of that group replaces result
// (trace "[=%d=] FromDomain.strAddr : [old] '%s' [new] '%s'") and ends the
// search; 1 then. 0 without a result: no list (traced), a null or incomplete
// entry (traced, ends the search), no match, or no memory for the results.
// An entry whose needs are not all in features is not searched (it could not
// match); an entry with a trailer searches only the text up to its end.
// Entries of up to kStackGroups names are searched without allocating.
inline constexpr int32_t kStackGroups = 8;
int32_t matchNamedGroup(const RegexInfoList* list, const char* text, size_t length, const char* groupName,
                        ascommon::sstring& result, uint32_t features = ~0u);

// Whether some entry's regex matches somewhere in the text (IRegex slot 5);
// false without a list (traced).
bool matchesRegexList(const RegexInfoList* list, const char* text, size_t length);

}  // namespace nsEmlComponents
