/*
 * Turns the text of a settings file into an SConfig and lays the caller's options over it.
 * readConfigFile loads the file whole and hands it to parseConfig, which starts from the defaults
 * and stops at the first bad line. applyOverrides then builds a new SConfig and leaves both inputs
 * as they were, so an override can be removed later and the file's value shows again.
 */
#include "vlnc_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "engines/rtda/vlnc_api.h"

namespace vlnc {
namespace {

// Taking off '\r' as well lets files with CRLF line ends parse; blanks inside the text stay.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool parseNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t& out) {
  uint64_t value = 0;
  // from_chars takes no sign and no leading blank, reports overflow, and stops at the first
  // non-digit. The end check then refuses "200ms", where it stops after "200".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return false;
  out = value;
  return true;
}

bool validServer(const std::string& url) {
  const bool plain = url.rfind("http://", 0) == 0;
  const bool secure = url.rfind("https://", 0) == 0;
  if (!plain && !secure) return false;
  const size_t hostStart = plain ? 7 : 8;
  if (url.size() <= hostStart) return false;
  // The service name is appended to this URL, and after a '?' or '#' it would no longer be part of
  // the path. The unsigned cast keeps bytes from 0x80 up from counting as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '?' || c == '#') return false;
  return true;
}

}  // namespace

int parseConfig(const std::string& text, SConfig& config, std::string& error) {
  // On an error config keeps the lines read so far, so callers should parse into a local.
  config = SConfig{};
  size_t start = 0;
  int lineNumber = 0;
  // With <= the empty rest after a final newline is one more, skipped line: for "a\n" start goes
  // 0, 2, 3 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    // Comments count only at the start of a line; a '#' after a value belongs to the value.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line == "[vlnc]") continue;
    // Only the first '=' splits, so a password may contain more of them. When a key is repeated,
    // the last line wins.
    const size_t equals = line.find('=');
    auto bad = [&](const char* why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return VLCIRRANE_ERR_INI;
    };
    if (equals == std::string::npos) return bad("no '='");
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    uint64_t number = 0;
    if (key == "server") {
      if (!value.empty() && !validServer(value)) return bad("server is no http:// or https:// URL");
      config.server = value;
    } else if (key == "timeout_ms") {
      if (!parseNumber(value, 1, 600000, number)) return bad("timeout_ms wants 1 to 600000");
      config.timeoutMs = static_cast<uint32_t>(number);
    } else if (key == "max_answer_bytes") {
      if (!parseNumber(value, 1, kMaxAnswerBytesCap, number)) return bad("max_answer_bytes out of range");
      config.maxAnswerBytes = number;
    } else if (key == "use_ssl") {
      if (!parseNumber(value, 0, 1, number)) return bad("use_ssl wants 0 or 1");
      config.useSsl = static_cast<int>(number);
    } else if (key == "ca_file") {
      config.caFile = value;
    } else if (key == "ca_dir") {
      config.caDir = value;
    } else if (key == "proxy") {
      config.proxy = value;
    } else if (key == "proxy_user") {
      config.proxyUser = value;
    } else if (key == "proxy_password") {
      config.proxyPassword = value;
    } else if (key == "client_id") {
      config.clientId = value;
    } else {
      return bad("unknown key");
    }
  }
  return VLCIRRANE_OK;
}

int readConfigFile(const std::string& path, SConfig& config, std::string& error) {
  config = SConfig{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist counts as empty; one that exists but may not be opened is an
    // error.
    if (errno == ENOENT) return VLCIRRANE_OK;
    error = "cannot open " + path;
    return VLCIRRANE_ERR_INI;
  }
  struct stat info {};
  std::string text;
  // Checked on the open descriptor, so it is the same file that is read below. A directory can be
  // opened for reading, but fails here.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kMaxFileBytes;
  if (ok) {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < text.size()) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      if (got < 0 && errno == EINTR) continue;
      // A read of 0 means the file became shorter than fstat said; it is refused rather than
      // parsed cut off.
      if (got <= 0) ok = false;
      else done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  if (!ok) {
    error = "cannot read " + path + " (a regular file of at most 64 KiB)";
    return VLCIRRANE_ERR_INI;
  }
  return parseConfig(text, config, error);
}

SConfig applyOverrides(const SConfig& file, const SOverrides& o) {
  SConfig c = file;
  auto take = [](std::string& into, const std::string& value) {
    // An empty override cannot blank out a value of the file.
    if (!value.empty()) into = value;
  };
  take(c.proxy, o.proxy);
  take(c.proxyUser, o.proxyUser);
  take(c.proxyPassword, o.proxyPassword);
  take(c.clientId, o.clientId);
  take(c.caFile, o.caFile);
  take(c.caDir, o.caDir);
  if (o.useSsl >= 0) c.useSsl = o.useSsl;
  return c;
}

}  // namespace vlnc
