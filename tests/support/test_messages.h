// The messages tests and benchmarks walk: the project's own fixture messages
// (ORVEL_FIXTURES, every *.eml file) and, when it is there, the shared corpus
// (ORVEL_CORPUS/mime, every file but its licence). A missing corpus is not a
// failure: testMessages() then says so once per process, on standard output,
// and answers the fixtures alone. Lists are sorted by path, fixtures first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvel_test {

inline std::filesystem::path corpusFolder() { return std::filesystem::path(ORVEL_CORPUS) / "mime"; }

inline bool haveCorpus() {
  std::error_code ec;
  return std::filesystem::is_directory(corpusFolder(), ec);
}

// The regular files of folder that keep(path) accepts, sorted.
template <typename Keep>
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, Keep keep) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && keep(entry.path())) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::filesystem::path> fixtureMessages() {
  return filesIn(ORVEL_FIXTURES, [](const std::filesystem::path& p) { return p.extension() == ".eml"; });
}

// Empty without a corpus.
inline std::vector<std::filesystem::path> corpusMessages() {
  return filesIn(corpusFolder(), [](const std::filesystem::path& p) { return p.filename() != "LICENSE"; });
}

inline std::vector<std::filesystem::path> testMessages() {
  std::vector<std::filesystem::path> out = fixtureMessages();
  if (haveCorpus()) {
    const auto corpus = corpusMessages();
    out.insert(out.end(), corpus.begin(), corpus.end());
  } else {
    static const bool said = [] {
      std::printf("no message corpus at %s: running on the fixture messages only\n", corpusFolder().c_str());
      std::fflush(stdout);
      return true;
    }();
    (void)said;
  }
  return out;
}

// How many messages testMessages() must find at least: every fixture, and
// the corpus's 32 when it is there.
inline size_t expectedMessageCount() { return fixtureMessages().size() + (haveCorpus() ? 32 : 0); }

}  // namespace orvel_test
