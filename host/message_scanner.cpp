#include "host/message_scanner.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/casettings.h"
#include "common/eml_stream.h"
#include "common/files.h"
#include "common/json_compat.h"
#include "common/module_base.h"
#include "common/stowkit_api.h"
#include "host/property_store.h"

namespace orvelhost {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kVerbAnalyse = 1;
constexpr size_t kHeadBytes = 1024;  // enough to tell a message from other files
constexpr const char kTempPrefix[] = ".orvel-scan-";
constexpr const char kInMemoryMaxSizeKey[] = "/eml/streamer/InMemoryMaxSize";

// The verdict categories in the dispatcher's order (their texts are outputs
// EmlMalwareText.. in the same order).
struct Category {
  uint32_t flagKey;
  const char* name;
};
constexpr Category kCategories[] = {{nsBBOutput::EmlMalware, "malware"},     {nsBBOutput::EmlPhishing, "phishing"},
                                    {nsBBOutput::EmlExtortion, "extortion"}, {nsBBOutput::EmlScam, "scam"},
                                    {nsBBOutput::EmlMarketing, "marketing"}, {nsBBOutput::EmlNdr, "ndr"}};

// Hit flags in the output store, named for the verdict when the dispatcher
// leaves its hit-rules text out (it writes it only when every filter runs).
struct HitFlag {
  uint32_t key;
  const char* name;
};
constexpr HitFlag kHitFlags[] = {{nsBBOutput::EmlGtubeHit, "gtube"},
                                 {nsBBOutput::EmlWhitelisted, "whitelist"},
                                 {nsBBOutput::EmlBlacklisted, "blacklist"},
                                 {nsBBOutput::EmlRejectedCharset, "charset"},
                                 {nsBBOutput::EmlTooLarge, "size"},
                                 {nsBBOutput::EmlSexuallyExplicit, "explicit"},
                                 {nsBBOutput::EmlUrlHit, "url"},
                                 {nsBBOutput::EmlSpamImage, "image"},
                                 {nsBBOutput::EmlSurblHit, "surbl"}};

int32_t intOf(BBInt& box, uint32_t id, int32_t fallback) {
  auto* value = static_cast<int32_t*>(box.Get(id, BB_TYPE_INT, 0, nullptr));
  return value ? *value : fallback;
}
bool flagOf(BBInt& box, uint32_t id) {
  auto* value = static_cast<uint8_t*>(box.Get(id, BB_TYPE_BYTE, 0, nullptr));
  return value && *value != 0;
}
std::string textOf(BBInt& box, uint32_t id) {
  if (!box.Has(id)) return {};
  auto* value = static_cast<const char*>(box.Get(id, BB_TYPE_TEXT, 0, nullptr));
  return value ? std::string(value) : std::string();
}

void readVerdict(BBInt& out, ScanVerdict& v) {
  v.spam = flagOf(out, nsBBOutput::EmlSpam);
  v.legit = flagOf(out, nsBBOutput::EmlLegit);
  v.score = intOf(out, nsBBOutput::EmlScore, 0);
  v.threshold = intOf(out, nsBBOutput::EmlThreshold, 0);
  v.level = intOf(out, nsBBOutput::EmlLevel, 0);
  v.stamp = textOf(out, nsBBOutput::EmlSpamStamp);
  v.categories.clear();
  for (size_t i = 0; i < std::size(kCategories); ++i) {
    if (!flagOf(out, kCategories[i].flagKey)) continue;
    v.categories.push_back({kCategories[i].name, textOf(out, nsBBOutput::EmlMalwareText + static_cast<uint32_t>(i))});
  }
  v.hitRules = textOf(out, nsBBOutput::EmlAllFiltersHitRules);
  if (v.hitRules.empty()) {
    for (const HitFlag& hit : kHitFlags) {
      if (!flagOf(out, hit.key)) continue;
      if (!v.hitRules.empty()) v.hitRules += ',';
      v.hitRules += hit.name;
    }
  }
}

std::string systemError(int error) { return std::error_code(error, std::generic_category()).message(); }

// The bytes of a message file, opened once: all of them, or the first limit
// or more when it has that many (size is then the file's size, else the
// bytes read). False with the reason when it cannot be read.
bool readMessage(const std::string& path, uint64_t limit, std::string& bytes, uint64_t& size, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": " + (ec ? ec.message() : "not a regular file");
    return false;
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + systemError(errno ? errno : EIO);
    return false;
  }
  bytes.clear();
  char buffer[64 * 1024];
  bool sized = false;
  while (bytes.size() < limit && (file.read(buffer, sizeof buffer) || file.gcount() > 0)) {
    bytes.append(buffer, static_cast<size_t>(file.gcount()));
    // A file that goes on past its first chunk tells its size before more is
    // read: one at the limit is refused without reading it all.
    if (!sized && file && bytes.size() < limit) {
      sized = true;
      const uint64_t whole = fs::file_size(path, ec);
      if (!ec && whole >= limit) {
        size = whole;
        return true;
      }
    }
  }
  if (file.bad()) {
    error = "cannot read " + path + ": " + systemError(EIO);
    return false;
  }
  size = bytes.size();
  if (size >= limit) {
    const uint64_t whole = fs::file_size(path, ec);
    if (!ec) size = whole;
  }
  return true;
}

// The first bytes of a file and its size, or false with the reason.
bool readHead(const std::string& path, std::string& head, uint64_t& size, std::string& error) {
  if (!readMessage(path, kHeadBytes, head, size, error)) return false;
  if (head.size() > kHeadBytes) head.resize(kHeadBytes);
  return true;
}

bool checkMail(const std::string& name, std::string_view head, std::string& error) {
  if (head.empty()) {
    error = name + ": an empty file is not a mail message";
    return false;
  }
  if (!looksLikeMail(head)) {
    error = name + ": not a mail message (it does not start with a header field)";
    return false;
  }
  return true;
}

// A file beside the target that is removed unless it was moved into place.
class TempFile {
 public:
  ~TempFile() {
    if (!path_.empty()) ascommon::deleteFile(path_.c_str());
  }
  bool create(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    char name[4096] = {};
    if (ec || !ascommon::getTempFileName(folder.c_str(), kTempPrefix, name, sizeof name - 1)) {
      error = "cannot create a file in " + folder.native() + ": " + (ec ? ec.message() : systemError(errno));
      return false;
    }
    path_ = name;
    return true;
  }
  const std::string& path() const { return path_; }
  // Moves the file onto target (atomically: the target is either the old
  // file or the whole new one).
  bool moveTo(const std::string& target, std::string& error) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) {
      error = "cannot write " + target + ": " + ec.message();
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

void setScannerInMemoryLimit(CSettingsStore& settings) {
  if (!settings.find(kInMemoryMaxSizeKey, 0)) settings.set(kInMemoryMaxSizeKey, std::to_string(kScannerInMemoryLimit));
}

uint64_t streamerInMemoryLimit(CASettings& settings) {
  const int32_t limit = settings.GetInt(u"/eml/streamer/InMemoryMaxSize", 0, 0);
  if (limit == 0) return nsEmlModules::EML_DEFAULT_IN_MEMORY_LIMIT;
  if (limit < 0) return stowkit::kMaxMessageSize + 1;
  return static_cast<uint64_t>(limit);
}

CMessageScanner::CMessageScanner(CPluginHost& host, CAStreamer* streamer, uint64_t session, uint64_t inMemoryLimit)
    : host_(host), streamer_(streamer), session_(session), inMemoryLimit_(inMemoryLimit) {}

bool CMessageScanner::readStdin(std::string& bytes, std::string& error) {
  bytes.clear();
  char buffer[64 * 1024];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(std::cin.gcount()));
    if (bytes.size() >= inMemoryLimit_) {
      error = "standard input: the message is larger than the in-memory limit of " + std::to_string(inMemoryLimit_) +
              " bytes (/eml/streamer/InMemoryMaxSize)";
      return false;
    }
  }
  if (std::cin.bad()) {
    error = "cannot read standard input";
    return false;
  }
  return true;
}

bool CMessageScanner::analyse(CEmlItem& item, ScanVerdict& verdict) {
  std::string error;
  const int32_t result = host_.dispatchItem(session_, item, kVerbAnalyse, error);
  readVerdict(*item.outputBox, verdict);
  if (result < 0) {
    verdict.errors = error.empty() ? "analysis failed with " + std::to_string(result) : error;
    return false;
  }
  return true;
}

// The stream refuses a message at the limit too; this says which setting lets it through.
bool CMessageScanner::tooLarge(const std::string& path, ScanVerdict& verdict) const {
  verdict.errors = path + ": the message (" + std::to_string(verdict.bytes) +
                   " bytes) is larger than the in-memory limit of " + std::to_string(inMemoryLimit_) +
                   " bytes (/eml/streamer/InMemoryMaxSize)";
  return false;
}

bool CMessageScanner::scan(const ScanInput& input, ScanVerdict& verdict) {
  verdict = ScanVerdict{};
  verdict.file = input.path;
  clearLastError();  // what a failure reports below is about this message
  const bool fromStdin = input.path == kStdinName;
  std::string bytes;
  if (fromStdin) {
    if (!readStdin(bytes, verdict.errors)) return false;
    verdict.bytes = bytes.size();
    if (!checkMail("standard input", bytes.substr(0, kHeadBytes), verdict.errors)) return false;
  } else if (input.target.empty()) {
    // Read once here: the stream gets the bytes rather than opening the file again.
    if (!readMessage(input.path, inMemoryLimit_, bytes, verdict.bytes, verdict.errors)) return false;
    if (!checkMail(input.path, std::string_view(bytes).substr(0, kHeadBytes), verdict.errors)) return false;
    if (verdict.bytes >= inMemoryLimit_) return tooLarge(input.path, verdict);
    return analyseStream(input, bytes.data(), bytes.size(), nsEmlModules::EML_SUBTYPE_BYTES, verdict);
  } else {
    std::string head;
    if (!readHead(input.path, head, verdict.bytes, verdict.errors)) return false;
    if (!checkMail(input.path, head, verdict.errors)) return false;
    if (verdict.bytes >= inMemoryLimit_) return tooLarge(input.path, verdict);
  }
  if (!input.target.empty()) return analyseWritten(input, fromStdin ? &bytes : nullptr, verdict);

  return analyseStream(input, bytes.data(), bytes.size(), nsEmlModules::EML_SUBTYPE_BYTES, verdict);
}

bool CMessageScanner::analyseStream(const ScanInput& input, void* source, uint64_t size, int32_t subtype,
                                    ScanVerdict& verdict) {
  orvelhost::CPropertyStore itemBox;
  orvelhost::CPropertyStore outBox;
  CEmlItem item;
  item.itemBox = &itemBox;
  item.outputBox = &outBox;
  item.stream = streamer_->CreateStream(session_, source, size, subtype);
  if (!item.stream) {
    verdict.errors = input.path + ": " + lastErrorMessage();
    return false;
  }
  const bool analysed = analyse(item, verdict);
  clearLastError();
  delete item.stream;  // released through its virtual destructor; a file stream writes back here
  if (subtype == nsEmlModules::EML_SUBTYPE_FILE && lastErrorCode() != 0) {
    verdict.errors = "cannot write " + input.target + ": " + lastErrorMessage();
    return false;
  }
  return analysed;
}

// The message goes through a copy beside its target: the stream writes the
// repacked message into the copy when it is destroyed, and only a copy that
// was analysed and written whole replaces the target.
bool CMessageScanner::analyseWritten(const ScanInput& input, const std::string* bytes, ScanVerdict& verdict) {
  // A link stays a link: the file it leads to is the one replaced.
  std::error_code ec;
  fs::path target(input.target);
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  TempFile copy;
  if (!copy.create(target.has_parent_path() ? target.parent_path() : fs::path("."), verdict.errors)) return false;
  ec.clear();
  if (bytes) {
    std::ofstream out(copy.path(), std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    out.close();
    if (!out) ec = std::make_error_code(std::errc::io_error);
  } else {
    fs::copy_file(input.path, copy.path(), fs::copy_options::overwrite_existing, ec);
  }
  if (ec) {
    verdict.errors = "cannot copy " + input.path + " beside " + input.target + ": " + ec.message();
    return false;
  }

  // The stream writes the repacked message into the copy.
  if (!analyseStream(input, const_cast<char*>(copy.path().c_str()), copy.path().size(),
                     nsEmlModules::EML_SUBTYPE_FILE, verdict))
    return false;
  // The written file keeps the permissions of the file it replaces, else of
  // the message it came from.
  const std::string& model = fs::exists(target, ec) ? target.native() : input.path;
  ascommon::takePermissions(copy.path().c_str(), model.c_str());
  if (!copy.moveTo(target.native(), verdict.errors)) return false;
  verdict.written = input.target;
  return true;
}

std::string verdictJson(const ScanVerdict& v) {
  Json::Value o(Json::objectValue);
  o["file"] = v.file;
  o["spam"] = v.spam;
  o["legit"] = v.legit;
  o["score"] = v.score;
  o["threshold"] = v.threshold;
  o["level"] = v.level;
  Json::Value categories(Json::objectValue);
  for (const ScanCategory& c : v.categories) categories[c.name] = c.text;
  o["categories"] = categories;
  o["hitRules"] = v.hitRules;
  o["stamp"] = v.stamp;
  if (!v.written.empty()) o["written"] = v.written;
  o["errors"] = v.errors;
  jsoncompat::FastWriter writer;
  std::string line = writer.write(o);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string verdictLine(const ScanVerdict& v) {
  std::string line = v.file + ": " + (v.spam ? "spam" : "legit") + " score=" + std::to_string(v.score) +
                     " threshold=" + std::to_string(v.threshold) + " level=" + std::to_string(v.level) +
                     " rules=" + v.hitRules;
  if (!v.categories.empty()) {
    line += " categories=";
    for (size_t i = 0; i < v.categories.size(); ++i) line += (i ? "," : "") + v.categories[i].name;
  }
  if (!v.written.empty()) line += " written=" + v.written;
  return line;
}

}  // namespace orvelhost
