// Writes the generated messages the whole-message benchmarks scan
// (bench/message_folders.h) into a folder, under the same names, so that a
// check outside the benchmarks can scan exactly those messages.
#include <cstdio>
#include <filesystem>

#include "message_folders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  orvel_bench::GeneratedFolder generated;
  if (!generated.failure().empty()) {
    std::fprintf(stderr, "%s\n", generated.failure().c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  std::filesystem::copy(generated.folder(), argv[1], std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  return 0;
}
