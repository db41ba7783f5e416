#include "host/message_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>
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
#include "host/target_file.h"
#include "host/wide_text.h"

namespace orvelhost {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kVerbAnalyse = 1;
constexpr size_t kHeadBytes = 1024;  // enough to tell a message from other files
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

// A file's bytes in a block of their own: read straight into it, not
// zero-filled first nor passed through a chunk buffer.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// The bytes of a message file, opened once: all of them, or, when it has
// limit bytes or more, its first 64 KiB (size is then the file's size, else
// the bytes read). False with the reason when it cannot be read.
bool readMessage(const std::string& path, uint64_t limit, FileBytes& bytes, uint64_t& size, std::string& error) {
  constexpr size_t kChunk = 64 * 1024;
  // Opened without waiting (a FIFO would block a plain open) and without
  // taking a terminal, then told from what is not a regular file by the
  // descriptor itself: one look at the file, not two.
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read " + path + ": " + systemError(errno ? errno : EIO);
    return false;
  }
  struct stat status {};
  const bool stated = ::fstat(fd, &status) == 0;
  if (stated && !S_ISREG(status.st_mode)) {
    ::close(fd);
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  const uint64_t whole = stated ? static_cast<uint64_t>(status.st_size) : 0;
  // A file at the limit is refused without reading it all; one that grows
  // while it is read goes on into larger blocks.
  const bool atLimit = stated && whole >= limit;
  size_t want = atLimit ? std::min<uint64_t>(whole, kChunk) : whole + 1;
  bytes.data = std::make_unique_for_overwrite<char[]>(want);
  bytes.size = 0;
  int readError = 0;
  for (;;) {
    if (bytes.size == want) {
      if (atLimit || bytes.size >= limit) break;
      const size_t larger = want + std::max(want / 2, kChunk);
      auto block = std::make_unique_for_overwrite<char[]>(larger);
      std::memcpy(block.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(block);
      want = larger;
    }
    const ssize_t got = ::read(fd, bytes.data.get() + bytes.size, want - bytes.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readError = errno ? errno : EIO;
      break;
    }
    if (got == 0) break;
    bytes.size += static_cast<size_t>(got);
  }
  ::close(fd);
  if (readError != 0) {
    error = "cannot read " + path + ": " + systemError(readError);
    return false;
  }
  if (atLimit) {
    size = whole;
    return true;
  }
  size = bytes.size;
  if (size >= limit) {
    std::error_code ec;
    const uint64_t now = fs::file_size(path, ec);
    if (!ec) size = now;
  }
  return true;
}

// The first bytes of a file and its size, or false with the reason.
bool readHead(const std::string& path, std::string& head, uint64_t& size, std::string& error) {
  FileBytes bytes;
  if (!readMessage(path, kHeadBytes, bytes, size, error)) return false;
  head.assign(bytes.data.get(), std::min(bytes.size, kHeadBytes));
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
      // One byte more tells a message at the limit from a larger one.
      const bool larger = bytes.size() > inMemoryLimit_ || std::cin.peek() != std::char_traits<char>::eof();
      error = std::string("standard input: the message is ") + (larger ? "larger than" : "not smaller than") +
              " the in-memory limit of " + std::to_string(inMemoryLimit_) + " bytes (/eml/streamer/InMemoryMaxSize)";
      return false;
    }
  }
  if (std::cin.bad()) {
    error = "cannot read standard input: " + systemError(errno ? errno : EIO);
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
  verdict.errors = path + ": the message (" + std::to_string(verdict.bytes) + " bytes) is " +
                   (verdict.bytes == inMemoryLimit_ ? "not smaller than" : "larger than") + " the in-memory limit of " +
                   std::to_string(inMemoryLimit_) + " bytes (/eml/streamer/InMemoryMaxSize)";
  return false;
}

bool CMessageScanner::scan(const ScanInput& input, ScanVerdict& verdict) {
  verdict = ScanVerdict{};
  verdict.file = input.path;
  clearLastError();  // what a failure reports below is about this message
  if (!input.error.empty()) {
    verdict.errors = input.error;
    return false;
  }
  const bool fromStdin = input.path == kStdinName;
  std::string bytes;
  if (fromStdin) {
    if (!readStdin(bytes, verdict.errors)) return false;
    verdict.bytes = bytes.size();
    if (!checkMail("standard input", bytes.substr(0, kHeadBytes), verdict.errors)) return false;
  } else if (input.target.empty()) {
    // Read once here: the stream gets the bytes rather than opening the file again.
    FileBytes file;
    if (!readMessage(input.path, inMemoryLimit_, file, verdict.bytes, verdict.errors)) return false;
    if (!checkMail(input.path, file.view().substr(0, kHeadBytes), verdict.errors)) return false;
    if (verdict.bytes >= inMemoryLimit_) return tooLarge(input.path, verdict);
    return analyseStream(input, file.data.get(), file.size, nsEmlModules::EML_SUBTYPE_BYTES, verdict);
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
  errno = 0;
  delete item.stream;  // released through its virtual destructor; a file stream writes back here
  const int writeError = errno;
  if (subtype == nsEmlModules::EML_SUBTYPE_FILE && lastErrorCode() != 0) {
    // The system's reason when the write-back left one (a full disk), else the plug-in's.
    verdict.errors = "cannot write " + input.target + ": " + (writeError ? systemError(writeError) : lastErrorMessage());
    return false;
  }
  return analysed;
}

// The message goes through a copy beside its target: the stream writes the
// repacked message into the copy when it is destroyed, and only a copy that
// was analysed and written whole, and given the owner and mode of the file it
// replaces, replaces the target, and only while the target is still the file
// it was when the message was read.
bool CMessageScanner::analyseWritten(const ScanInput& input, const std::string* bytes, ScanVerdict& verdict) {
  std::error_code ec;
  fs::path target(input.target);
  const bool inPlace = input.base.empty();
  // In place a link stays a link: the file it leads to is the one replaced.
  // Under --out a link is replaced itself: nothing is written through it.
  if (inPlace && fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  const std::string& name = input.target;
  if (!makeTargetFolder(input.base, target, verdict.errors)) return false;

  // What the target is before anything is read: a change to it from here on
  // is another program's, and the scan leaves it alone then.
  FileIdentity before;
  if (!identityAt(target.native(), before)) {
    verdict.errors = "cannot write " + name + ": " + systemError(errno);
    return false;
  }
  FileIdentity source;  // the message read, when it is a file
  int input_fd = -1;
  if (!bytes) {
    input_fd = ::open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (input_fd < 0 || ::fstat(input_fd, &status) != 0) {
      verdict.errors = "cannot read " + input.path + ": " + systemError(errno);
      if (input_fd >= 0) ::close(input_fd);
      return false;
    }
    source = identityOf(status);
    if (inPlace) before = source;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{input_fd};

  CTempFile copy;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!copy.create(folder)) {
    verdict.errors = "cannot create a file in " + folder.native() + ": " + systemError(errno);
    return false;
  }
  if (bytes) {
    if (!copy.write(bytes->data(), bytes->size()) || !copy.close()) {
      verdict.errors = "cannot write " + name + ": " + systemError(errno);
      return false;
    }
  } else {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(input_fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        verdict.errors = "cannot read " + input.path + ": " + systemError(errno);
        return false;
      }
      if (got == 0) break;
      if (!copy.write(buffer, static_cast<size_t>(got))) {
        verdict.errors = "cannot write " + name + ": " + systemError(errno);
        return false;
      }
    }
    if (!copy.close()) {
      verdict.errors = "cannot write " + name + ": " + systemError(errno);
      return false;
    }
  }

  // The stream writes the repacked message into the copy.
  if (!analyseStream(input, const_cast<char*>(copy.path().c_str()), copy.path().size(),
                     nsEmlModules::EML_SUBTYPE_FILE, verdict)) {
    // The copy is an internal name: the message is named instead.
    for (size_t at; (at = verdict.errors.find(copy.path())) != std::string::npos;)
      verdict.errors.replace(at, copy.path().size(), name);
    return false;
  }
  // The written file keeps the owner, group and mode of the file it
  // replaces; a new file takes the mode of the message it came from.
  FileIdentity model;
  const bool replacing = before.exists && before.regular;
  if (replacing) {
    model = before;
  } else if (!bytes) {
    model = source;
  } else {
    model.owner = ::geteuid();
    model.group = ::getegid();
    model.mode = 0644;
  }
  std::string why;
  if (!copy.takeOwnerAndMode(model, replacing, why)) {
    verdict.errors = "cannot write " + name + ": " + why + "; it is left as it was";
    return false;
  }
  aboutToReplace(target.native());
  FileIdentity now;
  if (!identityAt(target.native(), now)) {
    verdict.errors = "cannot write " + name + ": " + systemError(errno);
    return false;
  }
  if (!sameFile(before, now)) {
    verdict.errors = name + " was changed by another program during the scan; it is left as it was";
    return false;
  }
  if (!copy.moveTo(target.native())) {
    verdict.errors = "cannot write " + name + ": " + systemError(errno);
    return false;
  }
  verdict.written = input.target;
  return true;
}

std::string visibleText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string verdictJson(const ScanVerdict& v) {
  // JSON text is UTF-8: a byte of a name that is not becomes U+FFFD.
  const auto utf8 = [](const std::string& text) { return toUtf8(toUtf16(text)); };
  Json::Value o(Json::objectValue);
  o["file"] = utf8(v.file);
  o["spam"] = v.spam;
  o["legit"] = v.legit;
  o["score"] = v.score;
  o["threshold"] = v.threshold;
  o["level"] = v.level;
  Json::Value categories(Json::objectValue);
  for (const ScanCategory& c : v.categories) categories[c.name] = utf8(c.text);
  o["categories"] = categories;
  o["hitRules"] = utf8(v.hitRules);
  o["stamp"] = utf8(v.stamp);
  if (!v.written.empty()) o["written"] = utf8(v.written);
  o["errors"] = utf8(v.errors);
  jsoncompat::FastWriter writer;
  std::string line = writer.write(o);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string verdictLine(const ScanVerdict& v) {
  std::string line = visibleText(v.file) + ": " + (v.spam ? "spam" : "legit") + " score=" + std::to_string(v.score) +
                     " threshold=" + std::to_string(v.threshold) + " level=" + std::to_string(v.level) +
                     " rules=" + v.hitRules;
  if (!v.categories.empty()) {
    line += " categories=";
    for (size_t i = 0; i < v.categories.size(); ++i) line += (i ? "," : "") + v.categories[i].name;
  }
  if (!v.written.empty()) line += " written=" + visibleText(v.written);
  return line;
}

}  // namespace orvelhost
