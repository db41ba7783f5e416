// What the fuzz targets share: the run-time libraries of the build (found
// in ORVEL_FUZZ_LIBS, the folder the build writes them to), loaded once per
// process, and the split of an input into parts.
//
// A finding is whatever the sanitizers report (ASan, UBSan; libFuzzer's own
// leak, timeout and memory checks): the targets assert nothing themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sstring.h"
#include "common/stowkit_api.h"
#include "common/string_conversion.h"
#include "pattlib/pattliblib.h"
#include "runtime/stowkit_binding.h"

namespace orvel_fuzz {

inline std::string libraryPath(const char* file) { return std::string(ORVEL_FUZZ_LIBS) + "/" + file; }

// The MIME packer of libstowkit.so (null when it does not load).
inline IMessagePacker* packer() {
  static orvel_test::StowkitBinding* const binding = new orvel_test::StowkitBinding(libraryPath("libstowkit.so").c_str());
  return binding->packer;
}

// The Unicode conversion over libglyphkit.so.
inline ascommon::CStringConversion* conversion() {
  static ascommon::CStringConversion* const c = [] {
    auto* made = new ascommon::CStringConversion(false);
    made->loadLibrary(ascommon::sstring(ORVEL_FUZZ_LIBS));
    return made;
  }();
  return c;
}

// The regex library over libpattlib.so.
inline pattlib::SLibrary* regexes() {
  static pattlib::SLibrary* const r = pattlib::loadLibrary(ascommon::sstring(ORVEL_FUZZ_LIBS), nullptr);
  return r;
}

// The input up to the first line feed, and the rest.
inline void splitFirstLine(const uint8_t* data, size_t size, std::string_view& first, std::string_view& rest) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t end = all.find('\n');
  first = all.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
}

}  // namespace orvel_fuzz
