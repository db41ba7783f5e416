// Runs the built orvel-scan as a user would, through the shell, and keeps
// what it printed (standard error along with standard output); reads back
// the messages it wrote.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

struct ScanRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
};

// args are already quoted for the shell; prefix (shell text too) comes
// before the program: "ulimit -f 8;", a command that runs it as another user.
inline ScanRun runScanner(const std::string& args, const std::string& prefix = {}) {
  ScanRun run;
  const std::string command = prefix + " '" + ORVEL_SCAN_EXE + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) run.out.append(buffer.data(), got);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The whole file, empty when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry name of a folder, sorted: to see that a scan leaves no stray
// file behind.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
