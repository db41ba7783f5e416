// The library's settings: the values of "vlnc.ini" (format in vlnc.ini.md)
// and the options the caller set, which win over the file's.
//
// readConfigFile reads a file of at most kMaxFileBytes; lines are linear to
// parse. Not thread-safe by itself: the entries hold their lock around it.
#pragma once

#include <cstdint>
#include <string>

namespace vlnc {

inline constexpr uint64_t kMaxFileBytes = 64 * 1024;
inline constexpr uint32_t kDefaultTimeoutMs = 2000;
inline constexpr uint64_t kDefaultMaxAnswerBytes = 1024 * 1024;
inline constexpr uint64_t kMaxAnswerBytesCap = 64 * 1024 * 1024;

struct SConfig {
  std::string server;  // "http://host[:port][/path]" or "https://..."; empty: none
  uint32_t timeoutMs = kDefaultTimeoutMs;
  uint64_t maxAnswerBytes = kDefaultMaxAnswerBytes;
  std::string caFile;
  std::string caDir;
  std::string proxy;
  std::string proxyUser;
  std::string proxyPassword;
  std::string clientId;
  int useSsl = 0;

  bool operator==(const SConfig&) const = default;
};

// Empty texts and -1 leave the file's value.
struct SOverrides {
  std::string proxy;
  std::string proxyUser;
  std::string proxyPassword;
  std::string clientId;
  std::string caFile;
  std::string caDir;
  int useSsl = -1;
};

// VLCIRRANE_OK with config filled (a missing file is an empty one: no
// server), or VLCIRRANE_ERR_INI with the reason in error.
int readConfigFile(const std::string& path, SConfig& config, std::string& error);

// Parses the text of a settings file, as readConfigFile.
int parseConfig(const std::string& text, SConfig& config, std::string& error);

SConfig applyOverrides(const SConfig& file, const SOverrides& overrides);

}  // namespace vlnc
