// Shared set-up of the header tests: the real Unicode and regex libraries
// loaded once per program, a header made and broken the way the header
// breaker does it, and a scripted MIME entity.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/stowkit_api.h"
#include "common/string_conversion.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"
#include "pattlib/pattliblib.h"
#include "support/blank_entity.h"
#include "support/test_host.h"

namespace orvel_test {

// The Unicode library and the regex library, loaded from the build once.
class Libraries {
 public:
  static Libraries& get() {
    static Libraries instance;
    return instance;
  }
  ascommon::CStringConversion* conversion() { return &conversion_; }
  pattlib::SLibrary* regexes() { return regexes_; }

 private:
  Libraries() : conversion_(false) {
    const std::string glyphkit = std::filesystem::path(GLYPHKIT_LIBRARY).parent_path().string();
    loaded_ = conversion_.loadLibrary(ascommon::sstring(glyphkit.c_str())) == 0;
    const std::string pattlib = std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().string();
    regexes_ = pattlib::loadLibrary(ascommon::sstring(pattlib.c_str()), nullptr);
  }
  ~Libraries() {
    if (regexes_) pattlib::unloadLibrary(regexes_);
  }

  ascommon::CStringConversion conversion_;
  pattlib::SLibrary* regexes_ = nullptr;
  bool loaded_ = false;
};

// A header as the breaker makes it: factory, names, raw value, regex list of
// the kind, conversion, parse.
inline nsEmlComponents::CHeader* brokenHeader(nsEmlComponents::CHeaderBreaker& breaker, const char* name,
                                              const std::string& raw,
                                              ascommon::CStringConversion* conversion = nullptr) {
  using namespace nsEmlComponents;
  if (!conversion) conversion = Libraries::get().conversion();
  CHeader* header = createHeader(name);
  ascommon::sstring upper(name);
  for (size_t i = 0; i < upper.length(); ++i)
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 32);
  header->m_strName = name;
  header->m_strNameUpper = upper;
  header->SetRawValue(raw.c_str());
  header->SetRegexInfo(breaker.regexListForKind(header->m_iType));
  header->ConvertValue(conversion);
  header->Break(conversion);
  return header;
}

inline std::string str(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

// An entity that hands out a scripted list of fields the way the packer
// does: limits restart the iteration, NextHeader writes at most the limits
// handed out. It has no children and no body.
class FakeEntity final : public BlankEntity {
 public:
  explicit FakeEntity(std::vector<std::pair<std::string, std::string>> fields, bool wide = false)
      : fields_(std::move(fields)), wide_(wide) {}

  int32_t GetContentType(char*, uint32_t) override { return stowkit::kStowkitErrInvalid; }
  int32_t GetCharMode() override { return wide_ ? stowkit::kCharModeWide : stowkit::kCharModeNarrow; }
  int32_t NextHeader(char* name, char* value) override {
    if (cursor_ >= fields_.size()) {
      cursor_ = 0;
      return 0;
    }
    const auto& [n, v] = fields_[cursor_++];
    copy(n, name, maxName_);
    copy(v, value, maxValue_);
    return 1;
  }
  int32_t GetHeaderLimits(uint32_t* maxName, uint32_t* maxValue) override {
    cursor_ = 0;
    maxName_ = limitOverride_ ? limitOverride_ : 1;
    maxValue_ = limitOverride_ ? limitOverride_ : 1;
    if (!limitOverride_) {
      for (const auto& [n, v] : fields_) {
        maxName_ = std::max<uint32_t>(maxName_, static_cast<uint32_t>(units(n)));
        maxValue_ = std::max<uint32_t>(maxValue_, static_cast<uint32_t>(units(v)));
      }
    }
    *maxName = maxName_;
    *maxValue = maxValue_;
    ++limitCalls;
    return 0;
  }
  int32_t NextChild(IMimeEntity** child) override {
    *child = nullptr;
    return 0;
  }
  int32_t GetSize(uint32_t* size) override {
    *size = 0;
    return 0;
  }
  int32_t GetHeaderCount() override { return static_cast<int32_t>(fields_.size()); }
  int32_t GetHeader(int32_t, char*, uint32_t, char*, uint32_t) override { return 0; }
  int32_t GetTransferEncoding() override { return stowkit::kEncodingIdentity; }
  int32_t GetOffsets(uint64_t*, uint64_t*, uint64_t*) override { return 0; }
  // The narrow script is UTF-8: its UTF-16 form is handed out.
  int32_t NextHeaderWide(char16_t* name, char16_t* value) override {
    if (cursor_ >= fields_.size()) {
      cursor_ = 0;
      return 0;
    }
    const auto& [n, v] = fields_[cursor_++];
    copyWide(n, name, maxName_);
    copyWide(v, value, maxValue_);
    return 1;
  }

  void overrideLimits(uint32_t limit) { limitOverride_ = limit; }
  int limitCalls = 0;

 private:
  static std::u16string utf16(const std::string& s) {
    std::vector<char16_t> out(s.size() + 1);
    size_t n = out.size();
    ascommon::utf8ToUcs(s.data(), s.size(), out.data(), &n, false);
    return std::u16string(out.data(), n);
  }
  size_t units(const std::string& s) const { return wide_ ? std::max(s.size(), utf16(s).size()) : s.size(); }
  static void copy(const std::string& s, char* out, uint32_t max) {
    const size_t n = std::min<size_t>(s.size(), max);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
  }
  static void copyWide(const std::string& s, char16_t* out, uint32_t max) {
    const std::u16string w = utf16(s);
    const size_t n = std::min<size_t>(w.size(), max);
    std::memcpy(out, w.data(), n * sizeof(char16_t));
    out[n] = u'\0';
  }

  std::vector<std::pair<std::string, std::string>> fields_;
  bool wide_;
  size_t cursor_ = 0;
  uint32_t maxName_ = 0;
  uint32_t maxValue_ = 0;
  uint32_t limitOverride_ = 0;
};

// The map and array of one entity, their headers freed with them.
struct BrokenHeaders {
  nsEmlComponents::HeaderMap map{nsEmlComponents::kHeaderMapBuckets, false};
  nsEmlComponents::HeaderArray array;
  uint32_t flags = 0xFFFF;
  ~BrokenHeaders() {
    for (nsEmlComponents::CHeader* header : array) delete header;
  }
  nsEmlComponents::CHeader* find(const char* upperName) {
    nsEmlComponents::CHeader** stored = map.lookup(ascommon::sstring(upperName));
    return stored ? *stored : nullptr;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const nsEmlComponents::CHeader* header : array) out.push_back(str(header->m_strNameUpper));
    return out;
  }
};

}  // namespace orvel_test
