// Header names as map keys made once: headerKey<"FROM">() is the key for the
// "FROM" entry, built on first use and kept with its hash, so a lookup by a
// constant name copies, measures and hashes nothing. The names fit the
// string's inline buffer: a key never allocates, and it outlives every
// allocator table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/map.h"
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

// A key and the hash the maps give it by default.
class HeaderKey : public ascommon::sstring {
 public:
  explicit HeaderKey(const char* name) : ascommon::sstring(name), m_hash(hash()) {}
  uint32_t keyHash() const { return m_hash; }

 private:
  uint32_t m_hash;
};

template <NameLiteral Name>
const HeaderKey& headerKey() {
  static_assert(sizeof(Name.text) <= ascommon::sstring::kSmallSize, "a key must fit the inline buffer");
  static const HeaderKey key(Name.text);
  return key;
}

// The map's value for a name; a key made once brings its hash along.
template <class V>
const V* lookupName(const ascommon::CMap<ascommon::sstring, V>& map, const ascommon::sstring& name) {
  return map.lookup(name);
}
template <class V>
const V* lookupName(const ascommon::CMap<ascommon::sstring, V>& map, const HeaderKey& key) {
  return map.lookup(key, key.keyHash());
}

}  // namespace codeheur
