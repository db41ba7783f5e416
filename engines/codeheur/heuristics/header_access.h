// Reading the header map for the header rule families.
//
// A header is present when the map has an entry for its upper-cased name and
// the entry holds a header object. Lookups copy the key once; every helper
// is a constant-time map lookup or a linear walk of one value. No state, no
// lock: callers run on their own context.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/sstring.h"
#include "common/string_utils.h"
#include "engines/assl/emlcontextif.h"
#include "engines/codeheur/heuristics/header_key.h"
#include "engines/htmlparser/header.h"

namespace codeheur {

using HeadersMap = CEmlContextInterface::HeadersMap;
using FullAddress = nsEmlComponents::CHeaderAddress::FullAddress;

// The bytes of a string; empty for an unset one.
inline std::string_view bytesOf(const ascommon::sstring& s) {
  return s.c_str() ? std::string_view(s.c_str(), s.length()) : std::string_view();
}

// Whether the map has an entry for the name, whatever it holds. Name: a
// string, or a HeaderKey (which brings its hash).
template <class Name>
bool hasEntry(const HeadersMap& map, const Name& upperName) {
  return lookupName(map, upperName) != nullptr;
}

// The header object of a present header, else null.
template <class Name>
nsEmlComponents::CHeader* findHeader(const HeadersMap* map, const Name& upperName) {
  if (!map) return nullptr;
  nsEmlComponents::CHeader* const* entry = lookupName(*map, upperName);
  return entry ? *entry : nullptr;
}

// A present header of the address kind, else null.
template <class Name>
const nsEmlComponents::CHeaderAddress* findAddressHeader(const HeadersMap* map, const Name& upperName) {
  const nsEmlComponents::CHeader* header = findHeader(map, upperName);
  if (!header || header->GetType() != nsEmlComponents::kHeaderAddress) return nullptr;
  return static_cast<const nsEmlComponents::CHeaderAddress*>(header);
}

// Upper-cased names of extension headers begin with "X-".
inline bool isExtensionHeader(const ascommon::sstring& upperName) { return bytesOf(upperName).starts_with("X-"); }

// Whether some header of the map satisfies test(name, header); header
// objects that are null are skipped.
template <typename Test>
bool anyHeader(const HeadersMap& map, Test&& test) {
  for (HeadersMap::CConstIterator it(map); it.isValid(); it.next()) {
    const nsEmlComponents::CHeader* header = *it.value();
    if (header && test(*it.keyPtr(), *header)) return true;
  }
  return false;
}

// Some byte of 0x80 or above (tested a word at a time).
inline bool hasHighByte(std::string_view text) { return !ascommon::isAsciiBuffer(text.data(), text.size()); }

}  // namespace codeheur
