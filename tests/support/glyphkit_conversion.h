// The built Unicode library (GLYPHKIT_LIBRARY, from glyphkit_test_paths)
// bound once per test program; null when it did not load.
#pragma once

#include <filesystem>
#include <string>

#include "common/string_conversion.h"

namespace orvel_test {

inline ascommon::CStringConversion* glyphkitConversion() {
  static ascommon::CStringConversion instance(false);
  static const bool loaded = [] {
    const std::string folder = std::filesystem::path(GLYPHKIT_LIBRARY).parent_path().string();
    return instance.loadLibrary(ascommon::sstring(folder.c_str())) == 0;
  }();
  return loaded ? &instance : nullptr;
}

}  // namespace orvel_test
