#include "common/binary_streamer.h"

#include <cstdarg>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "common/md5.h"

namespace ascommon {

namespace {

constexpr const char* kNoFile = "invalid reference to file";
constexpr const char* kNoFileScalar = " invalid reference to file";
constexpr const char* kShortWrite = "Cannot write to file";
constexpr const char* kShortWriteScalar = " Cannot write to file";
constexpr uint32_t kTempNameSize = 260;

// A host block released at the end of the scope.
class HostBlock {
 public:
  explicit HostBlock(size_t size) : data_(static_cast<unsigned char*>(hostAllocNoThrow(size ? size : 1))) {}
  ~HostBlock() { hostFree(data_); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  unsigned char* get() const { return data_; }

 private:
  unsigned char* data_;
};

void putU32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t getU32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
         (static_cast<uint32_t>(in[3]) << 24);
}

// True when every byte buffered for the stream reached the file.
bool flushed(CASFile& file) {
  FILE* stream = file.getHandle();
  return stream && std::fflush(stream) == 0 && !std::ferror(stream);
}

// The folder part of a path ("." when it has none).
std::string folderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

std::string systemTempFolder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec || folder.empty()) return "/tmp";
  return folder.native();
}

}  // namespace

// ---- Opening and closing ----------------------------------------------------

CBinaryStreamer::CBinaryStreamer(const char* fileName, uint32_t mode, const char* tempFolder, uint32_t version)
    : mode_(mode), fileName_(fileName), tempFolder_(tempFolder) {
  if (!fileName) AS_THROW(ASFileException, AS_TRACE_ERROR, "invalid argument string");
  if (mode != kModeRead && mode != kModeWrite) AS_THROW(ASException, AS_TRACE_ERROR, "invalid stream mode %u", mode);
  if (fileName_.getLastError() != 0 || tempFolder_.getLastError() != 0)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not allocate the file names");
  header_.version = version;
  if (mode_ == kModeWrite) {
    openWrite();
  } else {
    openRead();
  }
  open_ = true;
}

CBinaryStreamer::~CBinaryStreamer() {
  AS_TRACE(AS_TRACE_INFO, "Closing file [%s]\n", fileName_.c_str() ? fileName_.c_str() : "");
  try {
    if (open_) close();
  } catch (const std::exception& e) {
    AS_TRACE(AS_TRACE_ERROR, "Internal exception thrown when closing file [%s] with message: %s\n",
             fileName_.c_str() ? fileName_.c_str() : "", e.what());
  } catch (...) {
    AS_TRACE(AS_TRACE_ERROR, "Unknown exception thrown when closing file [%s]\n",
             fileName_.c_str() ? fileName_.c_str() : "");
  }
  closeFile();
  removeTempFile();
}

void CBinaryStreamer::makeTempFile(const char* folder) {
  char name[kTempNameSize + 1] = {};
  if (!ascommon::getTempFileName(folder, kTempPrefix, name, kTempNameSize))
    AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not create a temp filename in folder \"%s\"", folder);
  tempFileName_ = name;
  if (tempFileName_.getLastError() != 0) {
    deleteFile(name);
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not allocate the temp file name");
  }
  AS_TRACE(AS_TRACE_INFO, "Bin Streamer temp file: %s\n", name);
}

void CBinaryStreamer::openFile(const char* name, const char* mode) {
  closeFile();
  file_ = new (fileStorage_) CASFile(name, mode);
}

void CBinaryStreamer::closeFile() noexcept {
  if (!file_) return;
  file_->~CASFile();
  file_ = nullptr;
}

void CBinaryStreamer::removeTempFile() noexcept {
  if (tempFileName_.isNull()) return;
  if (fileExists(tempFileName_.c_str(), nullptr)) deleteFile(tempFileName_.c_str());
  tempFileName_.clear();
}

void CBinaryStreamer::openWrite() {
  // The values go to a new file beside the target (same file system, so the
  // rename at close replaces the target in one step).
  const std::string folder = folderOf(fileName_.c_str());
  makeTempFile(folder.c_str());
  AS_TRACE(AS_TRACE_INFO, "Opening file [%s] for write\n", fileName_.c_str());
  try {
    openFile(tempFileName_.c_str(), "wb");
    std::memset(header_.md5, 0, sizeof header_.md5);
    std::memset(header_.description, 0, sizeof header_.description);
    std::memcpy(header_.description, kDescription, std::strlen(kDescription));
    header_.word1 = 0;
    header_.word2 = 0;
    writeHeader(*file_, header_);
  } catch (...) {
    closeFile();
    removeTempFile();
    throw;
  }
}

void CBinaryStreamer::openRead() {
  const std::string folder = tempFolder_.empty() ? systemTempFolder() : std::string(tempFolder_.c_str());
  makeTempFile(folder.c_str());
  AS_TRACE(AS_TRACE_INFO, "Opening file [%s] for read\n", fileName_.c_str());
  try {
    descrambleCopy(fileName_.c_str(), tempFileName_.c_str());
    verifyTempFile();
    openFile(tempFileName_.c_str(), "rb");
    // Past the header, through the stream itself.
    readBytes(header_.md5, sizeof header_.md5);
    readBytes(header_.description, kDescriptionSize);
    header_.description[kDescriptionSize] = '\0';
    header_.word1 = readU32();
    header_.word2 = readU32();
    header_.version = readU32();
  } catch (const std::exception& e) {
    AS_TRACE(AS_TRACE_INFO, "Exception [%s], removing streamer temp file...\n", e.what());
    closeFile();
    removeTempFile();
    throw;
  } catch (...) {
    AS_TRACE(AS_TRACE_INFO, "Evil non-std exception, removing streamer temp file...\n");
    closeFile();
    removeTempFile();
    throw;
  }
}

void CBinaryStreamer::close() {
  if (!open_ || !file_) return;
  open_ = false;
  if (mode_ == kModeWrite) {
    finishWrite();
    return;
  }
  closeFile();
  removeTempFile();
}

void CBinaryStreamer::finishWrite() {
  const bool complete = flushed(*file_);
  closeFile();
  try {
    if (!complete) AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not write the entire file [%s]", fileName_.c_str());
    if (writeFailed_)
      AS_THROW(ASFileException, AS_TRACE_ERROR, "A write to file [%s] failed; the file is left unchanged",
               fileName_.c_str());
    updateChecksum();
    descrambleCopy(tempFileName_.c_str(), tempFileName_.c_str());  // scrambles: the same XOR
    takePermissions(tempFileName_.c_str(), fileName_.c_str());
    if (!moveFile(tempFileName_.c_str(), fileName_.c_str()))
      AS_THROW(ASFileException, AS_TRACE_ERROR, "Could not replace file [%s]", fileName_.c_str());
    tempFileName_.clear();
  } catch (...) {
    removeTempFile();
    throw;
  }
}

// ---- Header, digest and scrambling ------------------------------------------

void CBinaryStreamer::writeHeader(CASFile& file, const Header& header) {
  unsigned char words[12];
  putU32(words, header.word1);
  putU32(words + 4, header.word2);
  putU32(words + 8, header.version);
  FILE* stream = file.getHandle();
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0 || file.write(header.md5, sizeof header.md5, 1) != 1 ||
      file.write(header.description, kDescriptionSize, 1) != 1 || file.write(words, 4, 1) != 1 ||
      file.write(words + 4, 4, 1) != 1 || file.write(words + 8, 4, 1) != 1)
    AS_THROW(ASException, AS_TRACE_ERROR, "Could not write header component from file");
}

void CBinaryStreamer::readHeader(CASFile& file, Header& header) {
  unsigned char words[12];
  FILE* stream = file.getHandle();
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0 || file.read(header.md5, sizeof header.md5, 1) != 1 ||
      file.read(header.description, kDescriptionSize, 1) != 1 || file.read(words, 4, 1) != 1 ||
      file.read(words + 4, 4, 1) != 1 || file.read(words + 8, 4, 1) != 1)
    AS_THROW(ASException, AS_TRACE_ERROR, "Could not read header component from file");
  header.description[kDescriptionSize] = '\0';
  header.word1 = getU32(words);
  header.word2 = getU32(words + 4);
  header.version = getU32(words + 8);
}

void CBinaryStreamer::ComputeCRC(const void* buffer, uint32_t length, unsigned char digest[16]) {
  if (!buffer || !digest) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Invalid parameters in ComputeCRC");
  MD5Context context;
  md5Init(&context);
  md5Update(&context, buffer, length);
  md5Final(digest, &context);
}

void CBinaryStreamer::verifyTempFile() {
  CASFile file(tempFileName_.c_str(), "rb");
  readHeader(file, header_);
  const uint64_t size = file.size() - kHeaderSize;  // the header was there, so size >= 128
  HostBlock body(size);
  if (!body.get())
    AS_THROW(ASException, AS_TRACE_ERROR, "Cannot allocate enough memory for the entire file [%s], size needed: %d",
             tempFileName_.c_str(), static_cast<int>(size));
  if (size != 0 && file.read(body.get(), size, 1) != 1)
    AS_THROW(ASException, AS_TRACE_ERROR, "Unable to read from file [%s]", tempFileName_.c_str());
  file.close();
  unsigned char digest[16];
  ComputeCRC(body.get(), static_cast<uint32_t>(size), digest);
  for (int i = 0; i < 16; ++i) {
    if (digest[i] != header_.md5[i])
      AS_THROW(ASException, AS_TRACE_ERROR, "File CRC does not match with its stored CRC! [%s] position %d",
               tempFileName_.c_str(), i);
  }
}

void CBinaryStreamer::updateChecksum() {
  const char* name = tempFileName_.c_str();
  Header finished = header_;  // what this stream wrote; only the digest changes
  CASFile in(name, "rb");
  Header onDisk{};
  readHeader(in, onDisk);  // leaves the stream at the body
  if (in.size() > kMaxFileSize)
    AS_THROW_CODE(ASFileException, AS_TRACE_ERROR, kFileErrorCode, "File [%s] is larger than %u bytes", name,
                  static_cast<unsigned>(kMaxFileSize));
  const uint64_t size = in.size() - kHeaderSize;
  HostBlock body(size);
  if (!body.get())
    AS_THROW(ASException, AS_TRACE_ERROR, "Cannot allocate enough memory for the entire file [%s], size needed: %d",
             name, static_cast<int>(size));
  if (size != 0 && in.read(body.get(), size, 1) != 1)
    AS_THROW(ASException, AS_TRACE_ERROR, "Unable to read from file [%s]", name);
  in.close();
  ComputeCRC(body.get(), static_cast<uint32_t>(size), finished.md5);
  CASFile out(name, "wb");
  writeHeader(out, finished);
  if ((size != 0 && out.write(body.get(), size, 1) != 1) || !flushed(out))
    AS_THROW(ASException, AS_TRACE_ERROR, "Could not write the entire file during crc [%s]", name);
  header_ = finished;
}

void CBinaryStreamer::descrambleCopy(const char* source, const char* destination) {
  uint64_t size = 0;
  if (!source || !destination || !fileExists(source, &size))
    AS_THROW_CODE(ASFileException, AS_TRACE_ERROR, kFileErrorCode, "Could not access file [%s]",
                  source ? source : "");
  if (size > kMaxFileSize)
    AS_THROW_CODE(ASFileException, AS_TRACE_ERROR, kFileErrorCode, "File [%s] is larger than %u bytes", source,
                  static_cast<unsigned>(kMaxFileSize));
  HostBlock buffer(size);
  if (!buffer.get())
    AS_THROW_CODE(ASFileException, AS_TRACE_ERROR, kFileErrorCode, "Not enough memory to read the entire file [%s]",
                  source);
  {
    CASFile in(source, "rb");
    if (size != 0 && in.read(buffer.get(), size, 1) != 1)
      AS_THROW_CODE(ASFileException, AS_TRACE_ERROR, kFileErrorCode, "Could not read entire file [%s]", source);
  }
  for (uint64_t i = 0; i < size; ++i) buffer.get()[i] ^= kScramble;
  CASFile out(destination, "wb");
  if ((size != 0 && out.write(buffer.get(), size, 1) != 1) || !flushed(out))
    AS_THROW(ASException, AS_TRACE_ERROR, "Could not write to file [%s]", destination);
}

// ---- Checks and blocks ------------------------------------------------------

void CBinaryStreamer::requireWritable() {
  if (mode_ != kModeWrite) AS_THROW(ASException, AS_TRACE_ERROR, "wrong stream mode: read-only");
  if (!file_) AS_THROW(ASException, AS_TRACE_ERROR, "%s", kNoFile);
}

void CBinaryStreamer::requireReadable() {
  if (mode_ != kModeRead) AS_THROW(ASException, AS_TRACE_ERROR, "wrong stream mode: write-only");
  if (!file_) AS_THROW(ASException, AS_TRACE_ERROR, "%s", kNoFile);
}

void CBinaryStreamer::writeBlock(const void* data, size_t size, const char* noFile, const char* shortWrite) {
  if (!file_) AS_THROW(ASException, AS_TRACE_ERROR, "%s", noFile);
  if (file_->write(data, size, 1) != 1) {
    writeFailed_ = true;
    AS_THROW(ASException, AS_TRACE_ERROR, "%s", shortWrite);
  }
}

void CBinaryStreamer::readBlock(void* data, size_t size) {
  if (!file_) AS_THROW(ASException, AS_TRACE_ERROR, "%s", kNoFile);
  if (file_->read(data, size, 1) != 1) AS_THROW(ASException, AS_TRACE_ERROR, "cannot read from file");
}

// ---- Writing ------------------------------------------------------------------

void CBinaryStreamer::writeU16(uint16_t value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  writeBlock(bytes, sizeof bytes, kNoFileScalar, kShortWriteScalar);
}

void CBinaryStreamer::writeI16(int16_t value) {
  const uint16_t bits = static_cast<uint16_t>(value);
  const unsigned char bytes[2] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8)};
  writeBlock(bytes, sizeof bytes, kNoFileScalar, kShortWriteScalar);
}

void CBinaryStreamer::writeU32(uint32_t value) {
  unsigned char bytes[4];
  putU32(bytes, value);
  writeBlock(bytes, sizeof bytes, kNoFileScalar, kShortWriteScalar);
}

void CBinaryStreamer::writeI32(int32_t value) { writeU32(static_cast<uint32_t>(value)); }

void CBinaryStreamer::writeByte(uint8_t value) {
  requireWritable();
  writeBlock(&value, 1, kNoFile, kShortWrite);
}

uint32_t CBinaryStreamer::writeBytes(const void* buffer, uint32_t count) {
  requireWritable();
  if (!buffer) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  writeBlock(buffer, count, kNoFile, kShortWrite);
  return count;
}

uint32_t CBinaryStreamer::writeU16Array(const uint16_t* values, uint32_t count) {
  requireWritable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) writeU16(values[i]);
  return count * 2;
}

uint32_t CBinaryStreamer::writeI16Array(const int16_t* values, uint32_t count) {
  requireWritable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) writeI16(values[i]);
  return count * 2;
}

uint32_t CBinaryStreamer::writeU32Array(const uint32_t* values, uint32_t count) {
  requireWritable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) writeU32(values[i]);
  return count * 4;
}

uint32_t CBinaryStreamer::writeI32Array(const int32_t* values, uint32_t count) {
  requireWritable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) writeI32(values[i]);
  return count * 4;
}

void CBinaryStreamer::writeString(const sstring& text) {
  requireWritable();
  if (text.isNull()) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  writeBlock(text.c_str(), text.length(), kNoFile, kShortWrite);
}

void CBinaryStreamer::writeFormatted(const char* format, ...) {
  requireWritable();
  if (!format) AS_THROW(ASException, AS_TRACE_ERROR, "invalid format string");
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(file_->getHandle(), format, args);
  va_end(args);
  if (written < 0) {
    writeFailed_ = true;
    AS_THROW(ASException, AS_TRACE_ERROR, "%s", kShortWrite);
  }
}

void CBinaryStreamer::writeSizedString(const sstring& text) {
  requireWritable();
  if (text.isNull()) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  writeU32(static_cast<uint32_t>(text.length()));
  if (text.length() != 0) writeString(text);
}

// ---- Reading ------------------------------------------------------------------

uint16_t CBinaryStreamer::readU16() {
  requireReadable();
  unsigned char bytes[2];
  readBlock(bytes, sizeof bytes);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

int16_t CBinaryStreamer::readI16() { return static_cast<int16_t>(readU16()); }

uint32_t CBinaryStreamer::readU32() {
  requireReadable();
  unsigned char bytes[4];
  readBlock(bytes, sizeof bytes);
  return getU32(bytes);
}

int32_t CBinaryStreamer::readI32() { return static_cast<int32_t>(readU32()); }

uint8_t CBinaryStreamer::readByte() {
  requireReadable();
  uint8_t value = 0;
  readBlock(&value, 1);
  return value;
}

uint32_t CBinaryStreamer::readBytes(void* buffer, uint32_t count) {
  requireReadable();
  if (!buffer) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  readBlock(buffer, count);
  return count;
}

uint32_t CBinaryStreamer::readU16Array(uint16_t* values, uint32_t count) {
  requireReadable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) values[i] = readU16();
  return count;
}

uint32_t CBinaryStreamer::readI16Array(int16_t* values, uint32_t count) {
  requireReadable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) values[i] = readI16();
  return count;
}

uint32_t CBinaryStreamer::readU32Array(uint32_t* values, uint32_t count) {
  requireReadable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) values[i] = readU32();
  return count;
}

uint32_t CBinaryStreamer::readI32Array(int32_t* values, uint32_t count) {
  requireReadable();
  if (!values) AS_THROW(ASException, AS_TRACE_ERROR, "invalid argument string");
  for (uint32_t i = 0; i < count; ++i) values[i] = readI32();
  return count;
}

uint32_t CBinaryStreamer::readString(sstring& text, uint32_t length) {
  requireReadable();
  // A length from the file itself is not trusted: nothing beyond what the
  // file still holds is allocated.
  const long position = std::ftell(file_->getHandle());
  if (position < 0 || static_cast<uint64_t>(length) > file_->size() - static_cast<uint64_t>(position))
    AS_THROW(ASException, AS_TRACE_ERROR, "cannot read from file");
  HostBlock buffer(static_cast<size_t>(length) + 1);
  if (!buffer.get()) AS_THROW(ASException, AS_TRACE_ERROR, "could not allocate temporary buffer");
  std::memset(buffer.get(), 0, static_cast<size_t>(length) + 1);
  readBlock(buffer.get(), length);
  if (std::memchr(buffer.get(), 0, length) != nullptr)
    AS_THROW(ASException, AS_TRACE_ERROR, "read string contains terminating characters!");
  if (text.assign(reinterpret_cast<const char*>(buffer.get()), length) != 0)
    AS_THROW(ASException, AS_TRACE_ERROR, "problems duplicating string");
  return length;
}

uint32_t CBinaryStreamer::readSizedString(sstring& text) {
  const uint32_t length = readU32();
  if (length == 0) {
    text = "";
    return 0;
  }
  return readString(text, length);
}

bool CBinaryStreamer::eof() const {
  FILE* stream = file_ ? file_->getHandle() : nullptr;
  return stream && std::feof(stream) != 0;
}

}  // namespace ascommon
