// The e-mail expression of the shape summaries: the extraction set's entry
// named exactly "email", searched for its capture group of the same name.
#pragma once

#include "engines/clouddata/breaking_regex.h"
#include "pattlib/iregex.h"

namespace summarize {

inline constexpr const char* kEmailGroupName = "email";

// The first entry named "email"; null without a set or such an entry.
inline const CBreakingRegex* findEmailEntry(const CBreakingRegexList* extraction) {
  if (!extraction) return nullptr;
  for (const CBreakingRegex* entry : *extraction) {
    if (entry && entry->m_name.length() == 5 && entry->m_name.compare(kEmailGroupName) == 0) return entry;
  }
  return nullptr;
}

// The compiled expression of that entry; null without a set, without such
// an entry, or when that entry was not compiled.
inline const IRegex* findEmailExpression(const CBreakingRegexList* extraction) {
  const CBreakingRegex* entry = findEmailEntry(extraction);
  return entry ? entry->m_regex : nullptr;
}

}  // namespace summarize
