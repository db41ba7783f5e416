/*
 * Keeps settings as text under a pair of session and key, where session 0 holds the global values.
 * Files and --set assignments are parsed into the same store that the setters fill, and a lookup
 * tries the session first, then the global value. Every successful lookup marks its entry as read,
 * which later lets unreadValues list the settings that nothing asked for. Values are not checked
 * as numbers when stored: GetInt does that on use and keeps the first refusal for refusedNumber.
 */
#include "host/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/wide_text.h"

namespace orvelhost {

namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Splits "KEY = VALUE"; false with a reason when the line is no assignment.
bool splitAssignment(const std::string& line, std::string& key, std::string& value, std::string& reason) {
  // Only the first '=' splits the line, so a value may contain more of them.
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    reason = "expected KEY = VALUE";
    return false;
  }
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  // The five characters of "/eml/" alone name no setting.
  if (key.rfind("/eml/", 0) != 0 || key.size() == 5) {
    reason = "key must begin with /eml/: \"" + key + "\"";
    return false;
  }
  // Quotes go after trimming, so they protect blanks inside them: " a " in quotes keeps both its
  // blanks. A single quote character fails the size test and is refused below as unterminated.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  } else if (!value.empty() && value.front() == '"') {
    reason = "unterminated quoted value";
    return false;
  }
  return true;
}

// "[session N]" or "[global]"; false with a reason otherwise.
bool parseSection(const std::string& line, uint64_t& session, std::string& reason) {
  // The caller passes a trimmed line that begins with '[', so back() has a character to read, and
  // a lone "[" is refused here.
  if (line.back() != ']') {
    reason = "unterminated section header";
    return false;
  }
  std::string inner = trim(line.substr(1, line.size() - 2));
  if (inner == "global") {
    session = 0;
    return true;
  }
  if (inner.rfind("session", 0) == 0) {
    std::string number = trim(inner.substr(7));
    char* end = nullptr;
    errno = 0;
    unsigned long long id = std::strtoull(number.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the number round, so "-1" has to be caught by its
    // first character. Zero is refused because it stands for the global values, and errno catches
    // a number too large.
    if (!number.empty() && *end == '\0' && errno == 0 && id != 0 && number[0] != '-') {
      session = id;
      return true;
    }
    reason = "session id must be a positive number: \"" + number + "\"";
    return false;
  }
  reason = "unknown section \"" + inner + "\"";
  return false;
}

}  // namespace

bool CSettingsStore::loadFile(const std::string& path, std::string& error) {
  std::error_code ec;
  // On Linux a folder can be opened as a stream and then yields no text, which would pass for an
  // empty settings file.
  if (std::filesystem::is_directory(path, ec)) {
    error = path + ": a folder is not a settings file";
    return false;
  }
  // Cleared so that the message below cannot report an error left by an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the settings file: " +
            std::error_code(errno ? errno : EIO, std::generic_category()).message();
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return loadText(text.str(), path, error);
}

bool CSettingsStore::loadText(const std::string& text, const std::string& origin, std::string& error) {
  // A byte-order mark is no part of the first line.
  std::istringstream lines(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
  std::string raw;
  // A section header holds until the next one; lines before the first header are global.
  uint64_t session = 0;
  // Blank lines and comments are counted too, so that number matches the line in the file.
  // Assignments before a bad line are already stored when this returns false.
  for (unsigned number = 1; std::getline(lines, raw); ++number) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string reason;
    if (line[0] == '[') {
      if (!parseSection(line, session, reason)) {
        error = origin + ":" + std::to_string(number) + ": " + reason;
        return false;
      }
      continue;
    }
    std::string key, value;
    if (!splitAssignment(line, key, value, reason)) {
      error = origin + ":" + std::to_string(number) + ": " + reason;
      return false;
    }
    set(key, value, session, origin + ":" + std::to_string(number));
  }
  return true;
}

bool CSettingsStore::assign(const std::string& assignment, std::string& error) {
  std::string key, value, reason;
  if (!splitAssignment(assignment, key, value, reason)) {
    error = "--set " + assignment + ": " + reason;
    return false;
  }
  set(key, value, 0, "--set " + assignment);
  return true;
}

void CSettingsStore::set(const std::string& key, const std::string& value, uint64_t session,
                         const std::string& origin) {
  // emplace leaves an existing entry alone, so the old one has to go first for the last assignment
  // to win. This ends the life of pointers that find, GetString or GetWString gave out for that
  // entry.
  values_.erase({session, key});
  values_.emplace(std::make_pair(session, key), Value(value, toUtf16(value), origin));
}

const std::string* CSettingsStore::find(const std::string& key, uint64_t session) const {
  auto it = values_.find({session, key});
  // Session 7 without a value of its own gets the global one; a lookup for session 0 has nothing
  // further to try.
  if (it == values_.end() && session != 0) it = values_.find({0, key});
  if (it == values_.end()) return nullptr;
  // Only the entry that answered is marked: a global value hidden by a session's own stays unread.
  it->second.read.store(true, std::memory_order_relaxed);
  return &it->second.text;
}

std::vector<std::string> CSettingsStore::unreadValues() const {
  std::vector<std::pair<std::string, std::string>> unread;  // (key, line)
  for (const auto& [where, value] : values_) {
    // Values stored by SetString, SetWString and SetInt are given no origin, so they bring no
    // warning.
    if (value.origin.empty() || value.read.load(std::memory_order_relaxed)) continue;
    const auto& [session, key] = where;
    unread.emplace_back(key, value.origin + ": nothing reads the setting " + key +
                                 (session ? " of session " + std::to_string(session) : std::string()));
  }
  std::sort(unread.begin(), unread.end());
  std::vector<std::string> lines;
  for (auto& entry : unread) lines.push_back(std::move(entry.second));
  return lines;
}

std::string CSettingsStore::refusedNumber() const {
  // Returns a copy made under the lock, since GetInt may be recording a refusal on another thread.
  std::lock_guard<std::mutex> lock(refusedMutex_);
  return refused_;
}

const CSettingsStore::Value* CSettingsStore::lookup(const char16_t* key, uint64_t session) const {
  if (!key) return nullptr;
  std::string narrow = toUtf8(key);
  auto it = values_.find({session, narrow});
  if (it == values_.end() && session != 0) it = values_.find({0, narrow});
  if (it == values_.end()) return nullptr;
  it->second.read.store(true, std::memory_order_relaxed);
  return &it->second;
}

int32_t CSettingsStore::SetString(const char16_t* key, const char* value, uint64_t session) {
  if (!key || !value) return -1;
  set(toUtf8(key), value, session);
  return 0;
}

int32_t CSettingsStore::SetWString(const char16_t* key, const char16_t* value, uint64_t session) {
  if (!key || !value) return -1;
  set(toUtf8(key), toUtf8(value), session);
  return 0;
}

int32_t CSettingsStore::SetInt(const char16_t* key, int32_t value, uint64_t session) {
  if (!key) return -1;
  set(toUtf8(key), std::to_string(value), session);
  return 0;
}

int32_t CSettingsStore::Remove(const char16_t* key, uint64_t session) {
  if (!key) return -1;
  // Removes just the entry of this session, with no fall back to the global one, which shows
  // through again afterwards. Removing what is not there gives -1.
  return values_.erase({session, toUtf8(key)}) ? 0 : -1;
}

const char16_t* CSettingsStore::GetWString(const char16_t* key, uint64_t session) {
  const Value* v = lookup(key, session);
  // The wide text was made when the value was set, so the pointer stays good until the entry is
  // replaced or removed.
  return v ? v->wide.c_str() : nullptr;
}

const char* CSettingsStore::GetString(const char16_t* key, uint64_t session) {
  const Value* v = lookup(key, session);
  return v ? v->text.c_str() : nullptr;
}

int32_t CSettingsStore::GetInt(const char16_t* key, int32_t defaultValue, uint64_t session) {
  const Value* v = lookup(key, session);
  // An empty value gives the default without being recorded as a refusal.
  if (!v || v->text.empty()) return defaultValue;
  // Decimal, or hexadecimal with 0x; a value that is no 32-bit integer
  // counts as absent.
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(v->text.c_str(), &end, 0);
  // The range spans signed and unsigned 32-bit numbers: 0xFFFFFFFF is 4294967295, passes, and
  // comes back as -1 from the cast below. "12ab" stops at 'a' and is refused.
  if (*end != '\0' || errno != 0 || n < INT32_MIN || n > UINT32_MAX) {
    std::lock_guard<std::mutex> lock(refusedMutex_);
    // The first refusal is kept; later ones still return their default but leave the message as it
    // is.
    if (refused_.empty()) {
      const std::string name = toUtf8(key);
      refused_ = (v->origin.empty() ? std::string() : v->origin + ": ") + "the setting " + name +
                 " wants a whole number, not \"" + v->text + "\"";
    }
    return defaultValue;
  }
  return static_cast<int32_t>(n);
}

}  // namespace orvelhost
