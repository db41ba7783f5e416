// The one concrete message stream: the MIME tree the packer built from an
// item's message, and what is needed to write a changed message back to
// where it came from when the stream is destroyed.
//
// The kinds of source (entity subtypes) are listed in common/eml_stream.h.
// A stream over a file or a buffer counts as a user of the holder's packer
// from its opening until its destruction, so the packer stays loaded under
// its tree.
#pragma once

#include <cstdint>

#include "common/eml_stream.h"
#include "common/sstring.h"
#include "common/stowkit_api.h"

class PackerHolder;

namespace nsEmlModules {

// Codes of GetRawBody.
enum : int32_t {
  EML_RAW_BODY_NOT_KEPT = -700,
  EML_RAW_BODY_FILE_MISSING = -552,
  EML_RAW_BODY_NO_MEMORY = -801,
};

class CEmlStream final : public CAEmlStream {
 public:
  // An empty stream: no holder or root, empty path, subtype -1, limit, flag
  // and size 0.
  CEmlStream();
  // An empty stream with the streamer's in-memory limit and raw-body choice.
  CEmlStream(uint64_t inMemoryLimit, bool extractRawBody);
  // Writes back or closes by subtype and ends the use of the packer. Never
  // throws: a failure is traced and reported through _as_set_err (-201 for
  // file failures, -104 for other ASException, -105 for anything else).
  ~CEmlStream() override;

  int32_t GetEntitySubtype() override;
  int32_t GetRawBody(ascommon::sstring& out) override;
  IMimeEntity* GetMimeRoot() override;
  IMessagePacker* GetPacker() override;

  const ascommon::sstring* getFilePath() const { return &m_filePath; }
  uint64_t getSize() const { return m_size; }

  void setExtractRawBody(uint8_t extract) { m_extractRawBody = extract ? 1 : 0; }
  void setInMemoryLimit(uint64_t limit) { m_inMemoryLimit = limit; }

  // Opens the source of the subtype; throws the ASException family. The
  // holder may be null for subtypes 3 and 5.
  void open(PackerHolder* holder, void* source, uint64_t size, int32_t subtype);

 private:
  void openFile(const char* path, PackerHolder* holder);
  void openFileW(const char16_t* path, PackerHolder* holder);
  void openMemory(char* buffer, uint64_t size, int32_t subtype, PackerHolder* holder);
  void openMimeObject(IMimeEntity* entity);
  // Starts using the holder's packer.
  void becomeUser(PackerHolder* holder);
  void unpackFile(uint64_t size);

  // The write-back or close of the subtype.
  void close();
  // The repacked message of the tree (handed over to the block), or a throw.
  int64_t repack(char** content);
  void writeBack(const char* content, uint64_t length);
  void copyBack(const char* content, int64_t length);

  PackerHolder* m_holder = nullptr;
  IMimeEntity* m_root = nullptr;
  ascommon::sstring m_filePath;
  char* m_buffer = nullptr;
  uint64_t m_bufferSize = 0;
  int32_t m_subtype = EML_SUBTYPE_NONE;
  uint64_t m_inMemoryLimit = 0;
  uint64_t m_extractRawBody = 0;
  uint64_t m_size = 0;
  // The holder's current packer when this stream became its user.
  IMessagePacker* m_packer = nullptr;
};

}  // namespace nsEmlModules
