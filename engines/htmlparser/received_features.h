// What a Received line holds that the from-IP patterns need: a cheap scan
// that tells which of the patterns cannot match, so that only the others are
// searched. Every feature is a necessary condition of the patterns that need
// it, so skipping a pattern whose needs are missing never changes the result.
//
// Every pattern starts at "from" (ASCII case ignored, as the patterns are
// compiled), so the other features are looked for after the first "from".
// The scan is linear in the line (at most a few steps per byte) and
// allocates nothing; any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsEmlComponents {

enum EReceivedFeature : uint32_t {
  kReceivedFrom = 1u << 0,      // "from"
  kReceivedBy = 1u << 1,        // "by" after it
  kReceivedHelo = 1u << 2,      // "helo=" after it
  kReceivedParens = 1u << 3,    // '(' and ')' after it
  kReceivedBrackets = 1u << 4,  // '[' and ']' after it
  kReceivedIPv4 = 1u << 5,      // the text of ([0-9]{1,3}\.){3}[0-9]{1,3} after it
  kReceivedIPv6 = 1u << 6,      // the text of ([A-Fa-f0-9]{1,4}::?){4,7}[A-Fa-f0-9]{1,4} after it
};
// Every feature: what a caller passes that does not want to skip anything.
inline constexpr uint32_t kAllReceivedFeatures = ~0u;

// The features of length bytes of line (NUL bytes are ordinary bytes here).
uint32_t receivedLineFeatures(const char* line, size_t length);

}  // namespace nsEmlComponents
