// Search steps shared by the byte string (sstring) and the wide string
// (usstring): the same rules over char and char16_t units.
#pragma once

#include <cstddef>

namespace ascommon::stringcommon {

// The offset in text where search(text, needle) finds needle; false when
// either is unset or nothing is found (position is then left as it was).
template <typename Unit, typename Search>
bool findWith(const Unit* text, const Unit* needle, size_t& position, Search search) {
  if (needle == nullptr || text == nullptr) return false;
  const Unit* found = search(text, needle);
  if (found == nullptr) return false;
  position = static_cast<size_t>(found - text);
  return true;
}

// The offset of the last unit equal to `unit` among the first length units
// of text; false when text is unset or holds no such unit.
template <typename Unit>
bool findLast(const Unit* text, size_t length, Unit unit, size_t& position) {
  if (text == nullptr) return false;
  for (size_t i = length; i > 0; --i) {
    if (text[i - 1] == unit) {
      position = i - 1;
      return true;
    }
  }
  return false;
}

}  // namespace ascommon::stringcommon
