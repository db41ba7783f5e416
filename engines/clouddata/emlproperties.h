// The message-properties record: seven one-byte facts of a message, computed
// once per item and kept in its store (21211..21216, 21235) so that the cloud
// breaker, the cloud request and the heuristics' e-mail context see the same
// values; and the part-kind counters of the cloud request ("ms").
//
// A property already in the store is taken as it is and never recomputed.
// Work is linear in the number of parts and headers. No state of its own:
// calls on different items may run at once; one item, one thread.
#pragma once

#include <cstdint>

#include "common/bbint.h"
#include "common/json_compat.h"

// Value of a byte that was not computed.
inline constexpr uint8_t kEmlPropertyNotComputed = 0x7F;

struct SEmlProperties {
  uint8_t charsetGroup = kEmlPropertyNotComputed;     // 21211: 1 East Asian, 2 Cyrillic, 3 other
  uint8_t leafParts = kEmlPropertyNotComputed;        // 21213: leaf parts modulo 256
  uint8_t partsClass = kEmlPropertyNotComputed;       // 21235: 0 below 2 leaves, 1 for 2, 2 for 3, 3 for more
  uint8_t urlCount = kEmlPropertyNotComputed;         // 21214: entries of 21223, at most 255
  uint8_t hasAttachment = kEmlPropertyNotComputed;    // 21212
  uint8_t hasListHeaders = kEmlPropertyNotComputed;   // 21216
  uint8_t quotedPrintable = kEmlPropertyNotComputed;  // 21215
};

namespace emlproperties {

using ::SEmlProperties;
inline constexpr uint8_t kNotComputed = kEmlPropertyNotComputed;

// Fills the record from the store, computing and storing what is missing.
// 0; -1 (record all kNotComputed, nothing stored) when the header map or the
// parts container is missing.
int32_t getEmlProperties(BBInt* store, SEmlProperties& properties);

// getEmlProperties into a scratch record, so that all seven are stored.
void storeEmlProperties(BBInt* store);

// Adds the part-kind counters ("b", "bi", "tp", "th", "m", "e", "a", "o"),
// then "v" = 1 and "parts" = the leaf-part count, to value; nothing without
// the parts container or parts.
void addMessageStructure(BBInt* store, Json::Value& value);

// The single values, each into a byte.
uint8_t leafPartsOf(uint64_t leafParts);
uint8_t partsClassOf(uint64_t leafParts);
uint8_t urlCountOf(uint64_t urls);

}  // namespace emlproperties
