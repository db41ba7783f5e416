// What breaking messages needs in a benchmark: the built MIME packer, and
// the Unicode and regex libraries loaded from their build folders.
#pragma once

#include <filesystem>

#include "common/sstring.h"
#include "common/string_conversion.h"
#include "pattlib/pattliblib.h"
#include "runtime/stowkit_binding.h"

namespace bench_breaking {

struct Libraries {
  orvel_test::StowkitBinding packer{ORVEL_LIB_STOWKIT};
  ascommon::CStringConversion conversion{false};
  pattlib::SLibrary* regexes = nullptr;

  Libraries() {
    conversion.loadLibrary(
        ascommon::sstring(std::filesystem::path(GLYPHKIT_LIBRARY).parent_path().string().c_str()));
    regexes = pattlib::loadLibrary(
        ascommon::sstring(std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().string().c_str()), nullptr);
  }
  ~Libraries() {
    if (regexes) pattlib::unloadLibrary(regexes);
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;
};

}  // namespace bench_breaking
