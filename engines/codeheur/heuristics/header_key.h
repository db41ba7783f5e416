// Header names as map keys made once: headerKey<"FROM">() is the key for the
// "FROM" entry, built on first use and kept, so a lookup by a constant name
// copies and measures nothing. The names fit the string's inline buffer: a
// key never allocates, and it outlives every allocator table.
#pragma once

#include <cstddef>

#include "common/sstring.h"

namespace codeheur {

// A string literal as a template argument.
template <size_t N>
struct NameLiteral {
  char text[N];
  consteval NameLiteral(const char (&name)[N]) {  // NOLINT(google-explicit-constructor): a literal
    for (size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

template <NameLiteral Name>
const ascommon::sstring& headerKey() {
  static_assert(sizeof(Name.text) <= ascommon::sstring::kSmallSize, "a key must fit the inline buffer");
  static const ascommon::sstring key(Name.text);
  return key;
}

}  // namespace codeheur
