#include "orvelbr/streamer/eml_stream.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/as_exceptions.h"
#include "common/files.h"
#include "common/host_alloc.h"
#include "common/platform.h"
#include "common/string_conversion.h"
#include "orvelbr/streamer/packer_holder.h"

namespace nsEmlModules {

namespace {

constexpr int kWriteTries = 3;
// Hidden, so that a folder scan passes over one a crash left, and named for
// whose it is.
constexpr const char* kTempPrefix = ".orvel-eml-";

// Closes a C stream and frees a host block on every path.
struct FileCloser {
  FILE* file = nullptr;
  ~FileCloser() {
    if (file) std::fclose(file);
  }
};
struct HostBlock {
  char* data = nullptr;
  ~HostBlock() { ascommon::hostFree(data); }
};

// The folder part of a path ("." when it has none).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write-back replaces: a symbolic link is followed, so that the
// message it points at is rewritten and the link stays a link.
std::string writeTarget(const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    fs::path target = fs::canonical(path, ec);
    if (!ec) return target.native();
  }
  return path;
}

// Writes the whole block into a new file; false (the file removed) when any
// part of the write, the flush or the close fails.
bool writeWhole(const char* name, const char* content, uint64_t length) {
  FILE* file = ascommon::fopenUtf8(name, "wb");
  if (!file) return false;
  bool ok = length == 0 || std::fwrite(content, 1, static_cast<size_t>(length), file) == length;
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

CEmlStream::CEmlStream() : m_filePath("") {}

CEmlStream::CEmlStream(uint64_t inMemoryLimit, bool extractRawBody)
    : m_filePath(""), m_inMemoryLimit(inMemoryLimit), m_extractRawBody(extractRawBody ? 1 : 0) {}

CEmlStream::~CEmlStream() {
  try {
    close();
  } catch (const ASFileException& e) {
    AS_TRACE(AS_TRACE_ERROR, "ASFileException thrown: %s\n", e.what());
    AS_SET_ERR(AS_ERR_FILE, "%s", e.what());
  } catch (const ASException& e) {
    AS_TRACE(AS_TRACE_ERROR, "ASException thrown: %s\n", e.what());
    AS_SET_ERR(AS_ERR_INTERNAL, "%s", e.what());
  } catch (...) {
    AS_TRACE(AS_TRACE_ERROR, "Unknown exception thrown!\n");
    AS_SET_ERR(AS_ERR_FATAL, "Unknown exception thrown!");
  }
  if (m_holder) {
    // A tree still open here would outlive the packer's library.
    if (m_root && m_packer) m_packer->Close(m_root, nullptr, 0, 0, 0);
    m_root = nullptr;
    m_holder->removeUser();
    m_holder = nullptr;
  }
}

int32_t CEmlStream::GetEntitySubtype() { return m_subtype; }

IMimeEntity* CEmlStream::GetMimeRoot() { return m_root; }

IMessagePacker* CEmlStream::GetPacker() { return m_holder ? m_packer : nullptr; }

// ---- Opening -----------------------------------------------------------------

void CEmlStream::open(PackerHolder* holder, void* source, uint64_t size, int32_t subtype) {
  switch (subtype) {
    case EML_SUBTYPE_FILE:
      openFile(static_cast<const char*>(source), holder);
      break;
    case EML_SUBTYPE_FILE_W:
      openFileW(static_cast<const char16_t*>(source), holder);
      break;
    case EML_SUBTYPE_MIME_OBJECT:
      openMimeObject(static_cast<IMimeEntity*>(source));
      break;
    case EML_SUBTYPE_BUFFER:
    case EML_SUBTYPE_BYTES:
      openMemory(static_cast<char*>(source), size, subtype, holder);
      break;
    case EML_SUBTYPE_EMPTY:
      m_subtype = EML_SUBTYPE_EMPTY;
      break;
    case EML_SUBTYPE_FILE_NO_WRITE:
      openFile(static_cast<const char*>(source), holder);
      m_subtype = EML_SUBTYPE_FILE_NO_WRITE;
      break;
    case EML_SUBTYPE_FILE_W_NO_WRITE:
      openFileW(static_cast<const char16_t*>(source), holder);
      m_subtype = EML_SUBTYPE_FILE_W_NO_WRITE;
      break;
    default:
      AS_THROW(ASInternalException, AS_TRACE_ERROR, "Unknown EML Entity Subtype %d", subtype);
  }
}

void CEmlStream::becomeUser(PackerHolder* holder) {
  m_packer = holder->addUser();
  m_holder = holder;
}

void CEmlStream::openFile(const char* path, PackerHolder* holder) {
  if (!path) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid file name in the eml stream");
  if (!holder) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid MIME packer in the eml stream");
  AS_TRACE(AS_TRACE_ERROR, "EML STREAM: Streaming file %s\n", path);

  m_filePath = path;
  if (m_filePath.getLastError() != 0) AS_THROW(ASMemException, AS_TRACE_ERROR, "Could not allocate eml buffer");
  becomeUser(holder);
  if (!m_packer)
    AS_THROW(ASException, AS_TRACE_ERROR, "MIME packer does not support VFS! Update stowkit.dll / libstowkit.so!");

  uint64_t size = UINT64_MAX;
  if (!ascommon::fileExists(path, &size)) size = UINT64_MAX;
  // The packer takes no more than kMaxMessageSize bytes: a larger file is
  // refused before its bytes are read into memory.
  uint64_t limit = m_inMemoryLimit;
  if (limit > stowkit::kMaxMessageSize + 1) limit = stowkit::kMaxMessageSize + 1;
  if (size < limit) {
    unpackFile(size);
    m_subtype = EML_SUBTYPE_FILE;
    return;
  }
  if (size != UINT64_MAX)
    AS_THROW(ASException, AS_TRACE_ERROR,
             "File size for %s (%" PRIu64 " bytes) exceeds the maximum size allowed for memory unpacking (%" PRIu64
             " bytes)",
             path, size, limit);
  AS_THROW(ASException, AS_TRACE_ERROR, "File %s does not exist", path);
}

void CEmlStream::unpackFile(uint64_t size) {
  AS_TRACE(AS_TRACE_INFO, "Trying to use in-memory packer\n");
  if (m_extractRawBody) m_packer->SetOption(stowkit::kOptKeepRawBody, 1);

  HostBlock buffer;
  buffer.data = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(size) + 1));
  if (!buffer.data) AS_THROW(ASMemException, AS_TRACE_ERROR, "Could not allocate eml buffer");
  FileCloser file;
  // A directory opens for reading here but holds no message.
  if (ascommon::isFile(m_filePath.c_str())) file.file = ascommon::fopenUtf8(m_filePath.c_str(), "rb");
  if (!file.file) AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not open eml file");
  if (size != 0 && std::fread(buffer.data, 1, static_cast<size_t>(size), file.file) != size)
    AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not read from eml file");
  buffer.data[size] = '\0';
  m_size = size;
  std::fclose(file.file);
  file.file = nullptr;

  m_root = m_packer->Unpack(buffer.data, size, true);
  if (!m_root) AS_THROW(ASException, AS_TRACE_ERROR, "Stowkiter failed to unpack in-memory eml");
}

void CEmlStream::openFileW(const char16_t* path, PackerHolder* holder) {
  if (!path) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid file name in the eml stream");
  size_t units = 0;
  while (path[units] != 0) ++units;
  ascommon::sstring narrow;
  ascommon::ucsToSstring(path, units, narrow);
  if (narrow.isNull() || narrow.getLastError() != 0)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "Could not allocate eml buffer");
  openFile(narrow.c_str(), holder);
  m_subtype = EML_SUBTYPE_FILE_W;
}

void CEmlStream::openMemory(char* buffer, uint64_t size, int32_t subtype, PackerHolder* holder) {
  if (!buffer) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid file name in the eml stream");
  if (!holder) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid MIME packer in the eml stream");
  m_filePath = "";
  becomeUser(holder);
  m_buffer = buffer;
  m_bufferSize = size;
  if (!m_packer) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid MIME packer in the eml stream 2");
  if (m_extractRawBody) m_packer->SetOption(stowkit::kOptKeepRawBody, 1);

  // The text of a caller buffer ends at its first NUL, and never past its capacity.
  const uint64_t length =
      subtype == EML_SUBTYPE_BUFFER ? ::strnlen(buffer, size > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(size)) : size;
  m_size = length;
  m_root = m_packer->Unpack(buffer, length, true);
  if (!m_root) AS_THROW(ASException, AS_TRACE_ERROR, "Stowkiter failed to unpack in-memory eml");
  m_subtype = subtype;
}

void CEmlStream::openMimeObject(IMimeEntity* entity) {
  if (!entity) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid mime packer object");
  m_filePath = "";
  m_holder = nullptr;
  m_root = entity;
  m_subtype = EML_SUBTYPE_MIME_OBJECT;
}

// ---- Closing -----------------------------------------------------------------

void CEmlStream::close() {
  if (!m_holder || !m_packer || !m_root) return;
  switch (m_subtype) {
    case EML_SUBTYPE_FILE:
    case EML_SUBTYPE_FILE_W: {
      char* content = nullptr;
      const int64_t length = repack(&content);
      try {
        writeBack(content, static_cast<uint64_t>(length));
      } catch (...) {
        m_packer->ReleaseContent(content);
        throw;
      }
      m_packer->ReleaseContent(content);
      break;
    }
    case EML_SUBTYPE_BUFFER: {
      char* content = nullptr;
      const int64_t length = repack(&content);
      copyBack(content, length);
      m_packer->ReleaseContent(content);
      break;
    }
    case EML_SUBTYPE_BYTES:
    case EML_SUBTYPE_FILE_NO_WRITE:
    case EML_SUBTYPE_FILE_W_NO_WRITE:
      m_packer->Close(m_root, nullptr, 0, 0, 0);
      m_root = nullptr;
      break;
    default:
      break;
  }
}

int64_t CEmlStream::repack(char** content) {
  *content = nullptr;
  const int64_t length = m_packer->GetContent(m_root, content, true);
  // The tree now lives with the block (or was freed with a failure).
  m_root = nullptr;
  if (!*content || length < 0) {
    if (*content) m_packer->ReleaseContent(*content);
    *content = nullptr;
    AS_THROW(ASException, AS_TRACE_ERROR, "Could not received new email content from Stowkiter");
  }
  return length;
}

void CEmlStream::writeBack(const char* content, uint64_t length) {
  // The message is never truncated in place: the new content goes to a new
  // file beside it (same file system) that replaces it in one rename, so a
  // failed write leaves the original whole.
  const std::string target = writeTarget(m_filePath.c_str());
  const std::string folder = folderOf(target);
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    std::string name = folder + "/" + kTempPrefix + "XXXXXX";
    if (!ascommon::platform::createUniqueFile(name.data()))
      AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not open the email file '%s' for repacking", m_filePath.c_str());
    const char* temp = name.c_str();
    if (!writeWhole(temp, content, length)) {
      ascommon::deleteFile(temp);
      continue;
    }
    ascommon::takePermissions(temp, target.c_str());
    if (!ascommon::moveFile(temp, target.c_str())) {
      ascommon::deleteFile(temp);
      AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not replace the email file '%s'", m_filePath.c_str());
    }
    return;
  }
  AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not write into the email file '%s'", m_filePath.c_str());
}

void CEmlStream::copyBack(const char* content, int64_t length) {
  // The length is the packer's, not the text's: the block may hold NUL bytes.
  const uint64_t needed = static_cast<uint64_t>(length) + 1;
  if (needed <= m_bufferSize) {
    std::memcpy(m_buffer, content, static_cast<size_t>(length));
    m_buffer[length] = '\0';
    return;
  }
  // The code is negative (a failure) and its size is the capacity needed,
  // terminator included.
  const int32_t code = needed > static_cast<uint64_t>(INT32_MAX) ? INT32_MIN : -static_cast<int32_t>(needed);
  AS_SET_ERR(code, "Insuficient buffer size");
}

// ---- Raw body ----------------------------------------------------------------

int32_t CEmlStream::GetRawBody(ascommon::sstring& out) {
  if (!out.isNull()) {
    std::memset(out.data(), 0, out.capacity());
    out.setLength(0);
  }
  if (!m_extractRawBody) {
    AS_TRACE(AS_TRACE_ERROR, "[EML STREAM ] m_bExtractRawBody is false \n");
    return EML_RAW_BODY_NOT_KEPT;
  }
  if (!m_root || !m_holder || !m_packer) return EML_RAW_BODY_NOT_KEPT;

  char name[stowkit::kRawBodyNameSize] = {};
  const int32_t named = m_packer->Command(stowkit::kCmdRawBodyFile, m_root, name, sizeof name);
  name[sizeof name - 1] = '\0';
  FileCloser file;
  if (named > 0) file.file = ascommon::fopenUtf8(name, "rb");
  if (!file.file) {
    AS_TRACE(AS_TRACE_ERROR, "[EML STREAM ] Raw file not found \n");
    return EML_RAW_BODY_FILE_MISSING;
  }
  long end = -1;
  if (std::fseek(file.file, 0, SEEK_END) == 0) end = std::ftell(file.file);
  std::rewind(file.file);
  // The raw body is part of a message the packer accepted: never larger.
  uint64_t length = end > 0 ? static_cast<uint64_t>(end) : 0;
  if (length > stowkit::kMaxMessageSize) length = stowkit::kMaxMessageSize;

  HostBlock block;
  block.data = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(length) + 1));
  if (!block.data) return EML_RAW_BODY_NO_MEMORY;
  const size_t read = length ? std::fread(block.data, 1, static_cast<size_t>(length), file.file) : 0;
  std::fclose(file.file);
  file.file = nullptr;
  block.data[read] = '\0';
  if (out.assign(block.data, read) != 0) return EML_RAW_BODY_NO_MEMORY;
  return 0;
}

}  // namespace nsEmlModules
