// The host's settings: module-wide values and per-session overrides, loaded
// from settings files and "KEY=VALUE" assignments.
//
// Settings file format (UTF-8 text, one entry per line):
//   # comment            (also "; comment"; blank lines are ignored)
//   /eml/area/Key = value
//   [session 7]          values below apply to session 7 only
//   [global]             back to module-wide values
// A value is the rest of the line with surrounding blanks removed; a value in
// double quotes keeps its blanks. A '#' or ';' after a value is part of the
// value: comments take a line of their own. Keys begin with "/eml/". A
// byte-order mark before the first line is passed over. A session read
// answers the session's own value, else the module-wide one.
//
// The store keeps where each value was given (file and line, or --set) and
// whether any read asked for it, so that the host can name a value nothing
// reads (a misspelt key) and a value a numeric read could not take.
//
// Threads: reads may come from any number of threads at once; values are
// set before the reads begin.
#pragma once

#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/casettings.h"

namespace orvelhost {

class CSettingsStore final : public CASettings {
 public:
  // Loads a settings file; on failure answers false with "FILE:LINE: reason"
  // (or "FILE: reason" for one that cannot be read, or is a folder).
  bool loadFile(const std::string& path, std::string& error);
  // Parses settings text; errors name `origin` and the line.
  bool loadText(const std::string& text, const std::string& origin, std::string& error);
  // One "KEY=VALUE" assignment (module-wide).
  bool assign(const std::string& assignment, std::string& error);

  // origin says where the value was given (empty: by the program itself).
  void set(const std::string& key, const std::string& value, uint64_t session = 0, const std::string& origin = {});
  const std::string* find(const std::string& key, uint64_t session) const;

  // One line per value given in a file or with --set that no read has asked
  // for: "ORIGIN: nothing reads the setting KEY" (" of session N" added for
  // a session's value), in key order.
  std::vector<std::string> unreadValues() const;
  // The first value a numeric read could not take: "ORIGIN: the setting KEY
  // wants a whole number, not "VALUE""; empty when there was none. (The read
  // itself answered its default.)
  std::string refusedNumber() const;

  int32_t SetString(const char16_t* key, const char* value, uint64_t session) override;
  int32_t SetWString(const char16_t* key, const char16_t* value, uint64_t session) override;
  int32_t SetInt(const char16_t* key, int32_t value, uint64_t session) override;
  int32_t Remove(const char16_t* key, uint64_t session) override;
  const char16_t* GetWString(const char16_t* key, uint64_t session) override;
  const char* GetString(const char16_t* key, uint64_t session) override;
  int32_t GetInt(const char16_t* key, int32_t defaultValue, uint64_t session) override;

 private:
  struct Value {
    Value(std::string t, std::u16string w, std::string o) : text(std::move(t)), wide(std::move(w)), origin(std::move(o)) {}
    Value(const Value& other) : text(other.text), wide(other.wide), origin(other.origin), read(other.read.load()) {}
    std::string text;
    std::u16string wide;
    std::string origin;
    mutable std::atomic<bool> read{false};
  };
  const Value* lookup(const char16_t* key, uint64_t session) const;

  // (session, key) -> value; session 0 holds the module-wide values.
  std::map<std::pair<uint64_t, std::string>, Value> values_;
  mutable std::mutex refusedMutex_;
  mutable std::string refused_;
};

}  // namespace orvelhost
