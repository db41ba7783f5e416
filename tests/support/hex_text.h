// Bytes as upper-case hex pairs, each followed by a space ("C3 A9 "), for
// failure messages about byte sequences.
#pragma once

#include <cstdio>
#include <string>

namespace orvel_test {

inline std::string hex(const std::string& bytes) {
  std::string text;
  char pair[4];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", c);
    text += pair;
  }
  return text;
}

}  // namespace orvel_test
