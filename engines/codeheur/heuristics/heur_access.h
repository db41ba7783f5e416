// Small read helpers of the general and nnet rule families, beside the header
// lookups of header_access.h: substring tests and typed access to part
// bodies. Each is a linear scan, a constant-time lookup or a cast; nothing
// here allocates or throws.
#pragma once

#include <cstddef>
#include <cstring>

#include <strings.h>

#include "common/sstring.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"

namespace codeheur {

// Whether text holds needle (byte-wise); an unset or empty text holds nothing.
inline bool holds(const ascommon::sstring& text, const char* needle) {
  size_t at = 0;
  return needle && !text.empty() && text.find(needle, at);
}

// The body of a part as the kind its type code names, or null.
template <class Body>
const Body* bodyAs(const nsEmlComponents::CPart* part, int32_t typeCode) {
  if (!part || !part->m_pBody || part->m_pBody->getType() != typeCode) return nullptr;
  return dynamic_cast<const Body*>(part->m_pBody);
}

// Whether bytes [text, text + length) hold needle, ignoring ASCII case.
// Needles are short words, so the scan is linear in length.
inline bool spanContainsNoCase(const char* text, size_t length, const char* needle) {
  size_t n = std::strlen(needle);
  if (!text || n > length) return false;
  for (size_t i = 0; i + n <= length; ++i)
    if (strncasecmp(text + i, needle, n) == 0) return true;
  return false;
}

}  // namespace codeheur
