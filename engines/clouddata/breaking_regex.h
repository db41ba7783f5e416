// One named extraction expression of the cloud breaker ("asextract.ini"):
// the section name, which is also the capture-group name and the JSON member
// of the values it extracts, the pattern and its compiled form.
//
// A plain record: the list that holds it owns it and releases its compiled
// expression (the record's destructor does not). Readers such as the shape
// summaries use only the name and the compiled expression, whose const
// operations any number of threads may call at once.
#pragma once

#include <cstdint>
#include <vector>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/clouddata/required_bytes.h"
#include "pattlib/iregex.h"

class CBreakingRegex : public ascommon::CHostAllocated {
 public:
  uint32_t m_maxHits = 1;       // matches taken from one text
  ascommon::sstring m_name;     // section and capture-group name
  ascommon::sstring m_pattern;  // the expression as read
  IRegex* m_regex = nullptr;    // compiled; null until compiled
  uint8_t m_caseSensitive = 0;  // the section carries the flag "s"
  // What every match holds (requiredByteSets of the pattern): a text
  // without it is not searched.
  std::vector<CloudUtils::ByteSet> m_required;
  // Where in a text its search may start (findAnchor of the pattern).
  CloudUtils::SAnchor m_anchor;
};

// The extraction set: entry pointers, growth step 64.
using CBreakingRegexList = ascommon::CArray<CBreakingRegex*, 64>;
