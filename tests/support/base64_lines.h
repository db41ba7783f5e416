// Bytes as a MIME base64 body: lines of 76 characters, each ending in CRLF.
#pragma once

#include <cstdint>
#include <string>

#include "common/base64.h"

namespace orvel_test {

inline std::string base64Lines(const std::string& bytes) {
  std::string out(static_cast<size_t>(ascommon::base64EncodedLength(static_cast<int32_t>(bytes.size()))) + 1, '\0');
  const int32_t n = ascommon::base64Encode(out.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string wrapped;
  for (size_t i = 0; i < out.size(); i += 76) wrapped += out.substr(i, 76) + "\r\n";
  return wrapped;
}

}  // namespace orvel_test
