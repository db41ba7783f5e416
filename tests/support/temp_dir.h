// A folder of the caller's own under the system's temporary folder ($TMPDIR
// or /tmp), made with mkdtemp so that two runs at once never share one, and
// removed with everything in it when the object goes. path() is empty when
// the folder could not be made; the name's prefix only says who made it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvel_test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "orvel") {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).native();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes text into the named file and answers its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::string target = file(name);
    std::ofstream(target, std::ios::binary) << text;
    return target;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace orvel_test
