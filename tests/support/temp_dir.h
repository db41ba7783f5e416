// A new folder of a test's own (mkdtemp through the platform layer), removed
// with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "common/platform.h"

namespace orvel_test {

class TempDir {
 public:
  explicit TempDir(const char* prefix = "orvel-test") {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).native();
    if (ascommon::platform::createUniqueDirectory(name.data())) path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvel_test
