#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/as_exceptions.h"
#include "common/host_alloc.h"
#include "common/host_string.h"
#include "common/platform.h"

namespace fs = std::filesystem;

namespace ascommon {

namespace {

// Whether the calling thread's last failure was a library load or lookup, so
// that getLastErrorText answers the loader's text instead of errno's.
thread_local bool tLastFailureWasLibrary = false;

void noteFileCall() { tLastFailureWasLibrary = false; }

// Records a filesystem error as the thread's last error number.
void keepError(const std::error_code& ec) {
  if (ec) errno = ec.value();
}

}  // namespace

FILE* fopenUtf8(const char* path, const char* mode) {
  noteFileCall();
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(path, mode);
}

bool fileExists(const char* path, uint64_t* size) {
  noteFileCall();
  if (!path) return false;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    keepError(ec);
    return false;
  }
  if (size) {
    uint64_t bytes = 0;
    if (fs::is_regular_file(status)) {
      uintmax_t n = fs::file_size(path, ec);
      if (!ec) bytes = n;
    }
    *size = bytes;
  }
  return true;
}

bool isFile(const char* path) {
  noteFileCall();
  if (!path) return false;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  keepError(ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool deleteFile(const char* path) {
  noteFileCall();
  if (!path) return false;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    errno = EISDIR;
    return false;
  }
  bool removed = fs::remove(path, ec);
  keepError(ec);
  return removed && !ec;
}

bool moveFile(const char* from, const char* to) {
  noteFileCall();
  if (!from || !to) return false;
  std::error_code ec;
  fs::rename(from, to, ec);
  keepError(ec);
  return !ec;
}

bool copyFile(const char* from, const char* to) {
  noteFileCall();
  if (!from || !to) return false;
  std::error_code ec;
  bool copied = fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  keepError(ec);
  return copied && !ec;
}

void takePermissions(const char* temp, const char* target) {
  std::error_code ec;
  fs::file_status status = fs::status(target, ec);
  fs::perms perms = !ec && fs::exists(status) ? status.permissions() & fs::perms::mask
                                              : fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read;
  fs::permissions(temp, perms, ec);
}

namespace {

// folder + "/" + the first three characters of prefix + "XXXXXX".
std::string uniqueTemplate(const char* folder, const char* prefix) {
  std::string t(*folder ? folder : ".");
  if (t.back() != '/') t.push_back('/');
  t.append(prefix, ::strnlen(prefix, 3));
  t += "XXXXXX";
  return t;
}

}  // namespace

bool getTempFileName(const char* folder, const char* prefix, char* output, uint32_t size) {
  noteFileCall();
  if (size == 0 || !folder || !prefix || !output) return false;
  std::string path = uniqueTemplate(folder, prefix);
  if (!platform::createUniqueFile(path.data())) return false;
  if (path.size() > size) {
    std::remove(path.c_str());
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(output, path.data(), path.size());
  if (path.size() < size) output[path.size()] = '\0';
  return true;
}

int setCurrentDir(const char* path) {
  noteFileCall();
  if (!path) return -3;
  std::error_code ec;
  fs::current_path(path, ec);
  keepError(ec);
  return ec ? -3 : 0;
}

int getCurrentDir(char* output, uint32_t size) {
  noteFileCall();
  if (!output || size == 0) return -1;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) {
    keepError(ec);
    return -3;
  }
  const std::string& text = current.native();
  if (text.size() + 1 > size) {
    errno = ERANGE;
    return -3;
  }
  std::memcpy(output, text.c_str(), text.size() + 1);
  return 0;
}

void* loadLibraryUtf8(const char* path) {
  void* module = platform::loadLibrary(path);
  tLastFailureWasLibrary = module == nullptr;
  return module;
}

void* getProcAddress(void* module, const char* name) {
  void* entry = platform::librarySymbol(module, name);
  tLastFailureWasLibrary = entry == nullptr;
  return entry;
}

bool freeLibrary(void* module) {
  bool freed = platform::freeLibrary(module);
  tLastFailureWasLibrary = !freed;
  return freed;
}

namespace {
// An address inside the binary this code is linked into.
const char kPluginAnchor = 0;
}  // namespace

sstring pluginFolder() {
  char folder[4096];
  if (!platform::moduleFolderOf(&kPluginAnchor, folder, sizeof folder)) return sstring();
  return sstring(folder);
}

char* getLastErrorText(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return nullptr;
  buffer[size - 1] = '\0';
  if (size < 2) return nullptr;
  const char* text = nullptr;
  char scratch[512];
  if (tLastFailureWasLibrary)
    text = platform::libraryErrorText();
  else
    text = platform::errorText(-1, scratch, sizeof scratch);
  if (!text || !*text) return nullptr;
  std::snprintf(buffer, size - 1, "%s", text);
  return buffer;
}

namespace {

// Matches a name against a glob of '*' and '?' in linear time (the last '*'
// seen is the only back-off point).
bool globMatch(const char* glob, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*glob == '?' || (*glob && *glob == *name)) {
      ++glob;
      ++name;
    } else if (*glob == '*') {
      star = glob++;
      resume = name;
    } else if (star) {
      glob = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*glob == '*') ++glob;
  return *glob == '\0';
}

// Calls found(fullPath) for every non-directory entry matching pattern;
// stops and answers found's first non-zero result.
template <typename Found>
int32_t walkMatches(const char* pattern, Found&& found) {
  std::string text(pattern);
  size_t slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  std::string glob = slash == std::string::npos ? text : text.substr(slash + 1);
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!globMatch(glob.c_str(), name.c_str())) continue;
    std::error_code kindError;
    if (it->is_directory(kindError)) continue;
    std::string full = folder + name;
    if (int32_t r = found(full)) return r;
  }
  return 0;
}

}  // namespace

int32_t listFiles(const char* pattern, CArray<sstring>& files) {
  noteFileCall();
  if (!pattern) return -1;
  return walkMatches(pattern, [&](const std::string& full) {
    sstring entry(full.c_str(), full.size());
    if (entry.getLastError()) return entry.getLastError();
    return files.add(std::move(entry));
  });
}

// ---- Wide twins -----------------------------------------------------------
// Each converts its UTF-16 arguments to UTF-8 (strictly: a path that is no
// valid UTF-16 names no file) and calls the UTF-8 form.

namespace {

struct WidePath {
  explicit WidePath(const char16_t* path) : ok(utf16ToUtf8(path, text)) {
    if (!ok) errno = EINVAL;
  }
  const char* c_str() const { return ok ? text.c_str() : nullptr; }
  HostString text;
  bool ok;
};

// Copies a UTF-8 path into a wide buffer of size units, terminated.
bool toWideOutput(const HostString& path, char16_t* output, uint32_t size) {
  HostU16String wide;
  if (!utf8ToUtf16(path.c_str(), wide) || wide.size() + 1 > size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::char_traits<char16_t>::copy(output, wide.c_str(), wide.size() + 1);
  return true;
}

}  // namespace

FILE* fopenW(const char16_t* path, const char16_t* mode) {
  WidePath p(path), m(mode);
  return p.ok && m.ok ? fopenUtf8(p.c_str(), m.c_str()) : nullptr;
}

bool fileExistsW(const char16_t* path, uint64_t* size) {
  WidePath p(path);
  return p.ok && fileExists(p.c_str(), size);
}

bool isFileW(const char16_t* path) {
  WidePath p(path);
  return p.ok && isFile(p.c_str());
}

bool deleteFileW(const char16_t* path) {
  WidePath p(path);
  return p.ok && deleteFile(p.c_str());
}

bool moveFileW(const char16_t* from, const char16_t* to) {
  WidePath f(from), t(to);
  return f.ok && t.ok && moveFile(f.c_str(), t.c_str());
}

bool copyFileW(const char16_t* from, const char16_t* to) {
  WidePath f(from), t(to);
  return f.ok && t.ok && copyFile(f.c_str(), t.c_str());
}

bool getTempFileNameW(const char16_t* folder, const char16_t* prefix, char16_t* output, uint32_t size) {
  noteFileCall();
  if (size == 0 || !output) return false;
  WidePath f(folder), p(prefix);
  if (!f.ok || !p.ok) return false;
  std::string path = uniqueTemplate(f.c_str(), p.c_str());
  if (!platform::createUniqueFile(path.data())) return false;
  if (!toWideOutput(HostString(path.c_str()), output, size)) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

int makeTempDirW(const char16_t* folder, const char16_t* prefix, char16_t* output, uint32_t size) {
  noteFileCall();
  if (size == 0 || !output) return -3;
  WidePath f(folder), p(prefix);
  if (!f.ok || !p.ok) return -3;
  // The name and the directory come into being together, so no other
  // process can take the name in between.
  std::string path = uniqueTemplate(f.c_str(), p.c_str());
  if (!platform::createUniqueDirectory(path.data())) return -3;
  if (!toWideOutput(HostString(path.c_str()), output, size)) {
    std::error_code ec;
    fs::remove(path, ec);
    return -3;
  }
  return 0;
}

int32_t listFilesW(const char16_t* pattern, CArray<usstring>& files) {
  WidePath p(pattern);
  if (!pattern) return -1;
  if (!p.ok) return 0;  // no valid name matches
  return walkMatches(p.c_str(), [&](const std::string& full) {
    HostU16String wide;
    if (!utf8ToUtf16(full.c_str(), wide)) return 0;  // a name that is no UTF-8 has no wide form
    usstring entry(wide.c_str(), wide.size());
    if (entry.getLastError()) return entry.getLastError();
    return files.add(std::move(entry));
  });
}

int removeDirW(const char16_t* path, bool recursive) {
  noteFileCall();
  WidePath p(path);
  if (!p.ok) return -3;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(p.c_str(), ec))) return -3;
  if (recursive) {
    // Links below are removed, never followed.
    fs::remove_all(p.c_str(), ec);
  } else {
    fs::remove(p.c_str(), ec);
  }
  keepError(ec);
  return ec ? -3 : 0;
}

// ---- Time stamps -----------------------------------------------------------

namespace {
constexpr int64_t kMicro = 1000000;
}

int timeStamp(STimeStamp* stamp) {
  if (!stamp) return -1;
  stamp->counter = static_cast<int64_t>(platform::performanceCounter());
  return 0;
}

int timeDiff(const STimeStamp* later, const STimeStamp* earlier, STimeStamp* result) {
  if (!later || !earlier || !result) return -1;
  // 64-bit throughout: a 32-bit microsecond count overflows after ~2,147 s.
  const int64_t frequency = static_cast<int64_t>(platform::performanceFrequency());
  const int64_t delta = later->counter - earlier->counter;
  const int64_t micros = delta / frequency * kMicro + delta % frequency * kMicro / frequency;
  result->seconds = static_cast<int32_t>(micros / kMicro);
  result->microseconds = static_cast<int32_t>(micros % kMicro);
  return 0;
}

int timeAdd(const STimeStamp* a, const STimeStamp* b, STimeStamp* result) {
  if (!a || !b || !result) return -1;
  int64_t micros = static_cast<int64_t>(a->microseconds) + b->microseconds;
  result->seconds = static_cast<int32_t>(static_cast<int64_t>(a->seconds) + b->seconds + micros / kMicro);
  result->microseconds = static_cast<int32_t>(micros % kMicro);
  return 0;
}

int timeDivide(const STimeStamp* a, int32_t divisor, STimeStamp* result) {
  if (!a || !result) return -1;
  if (divisor == 0 || divisor == 1) {
    *result = *a;
    return 0;
  }
  result->seconds = a->seconds / divisor;
  result->microseconds = static_cast<int32_t>(
      ((static_cast<int64_t>(a->seconds) % divisor) * kMicro + a->microseconds) / divisor);
  return 0;
}

// ---- CASFile ---------------------------------------------------------------

CASFile::CASFile(const char* fileName, const char* mode) {
  if (!fileName || !mode) AS_THROW(ASException, AS_TRACE_ERROR, "CASFile constructor - invalid input");
  stream_ = fopenUtf8(fileName, mode);
  if (!stream_) {
    char text[256];
    const char* reason = platform::errorText(-1, text, sizeof text);
    AS_THROW_CODE(ASException, AS_TRACE_ERROR, -551, "could not open %s: %s", fileName, reason ? reason : "");
  }
  fileExists(fileName, &size_);
  open_ = true;
}

CASFile::~CASFile() { close(); }

void CASFile::close() {
  if (!open_) return;
  std::fclose(stream_);
  stream_ = nullptr;
  open_ = false;
}

size_t CASFile::write(const void* buffer, size_t elementSize, size_t count) {
  if (!buffer) AS_THROW(ASException, AS_TRACE_ERROR, "CASFile::write - invalid input buffer");
  return open_ ? std::fwrite(buffer, elementSize, count, stream_) : 0;
}

size_t CASFile::read(void* buffer, size_t elementSize, size_t count) {
  if (!buffer) AS_THROW(ASException, AS_TRACE_ERROR, "CASFile::read - invalid input buffer");
  return open_ ? std::fread(buffer, elementSize, count, stream_) : 0;
}

char* CASFile::gets(char* buffer, int size) {
  if (!buffer) AS_THROW(ASException, AS_TRACE_ERROR, "CASFile::gets - invalid input buffer");
  return open_ ? std::fgets(buffer, size, stream_) : nullptr;
}

}  // namespace ascommon
