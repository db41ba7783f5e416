// The message stream an item carries (CEmlItem::stream): made by the
// streamer module, read by the breakers and filters, destroyed by the host
// through its virtual destructor. Slot order is shared: do not reorder.
#pragma once

#include <cstdint>

#include "common/host_alloc.h"
#include "common/sstring.h"

class IMimeEntity;
class IMessagePacker;

namespace nsEmlModules {

// Entity subtypes (the kind of source a stream is made from, the subtype
// argument of CAStreamer::CreateStream):
//   1 / 2  file, UTF-8 / UTF-16 path: the repacked message replaces the file
//          (through a temporary file in the same folder and a rename, so a
//          failed write leaves the original in place);
//   3      a tree the caller built: neither owned nor closed;
//   4      NUL-terminated text in a caller buffer of the given capacity: the
//          repacked message is copied back when it fits with its terminator;
//   5      no source: an empty stream;
//   6      message bytes of the given length: the tree is closed, nothing written;
//   7 / 8  as 1 / 2, but nothing is written back.
enum : int32_t {
  EML_SUBTYPE_NONE = -1,
  EML_SUBTYPE_FILE = 1,
  EML_SUBTYPE_FILE_W = 2,
  EML_SUBTYPE_MIME_OBJECT = 3,
  EML_SUBTYPE_BUFFER = 4,
  EML_SUBTYPE_EMPTY = 5,
  EML_SUBTYPE_BYTES = 6,
  EML_SUBTYPE_FILE_NO_WRITE = 7,
  EML_SUBTYPE_FILE_W_NO_WRITE = 8,
};

// Messages read from files (subtypes 1, 2, 7, 8) are unpacked only below this
// many bytes, unless "/eml/streamer/InMemoryMaxSize" sets another limit.
inline constexpr uint64_t EML_DEFAULT_IN_MEMORY_LIMIT = 0x100000;

}  // namespace nsEmlModules

class CAStream : public ascommon::CHostAllocated {
 public:
  CAStream() = default;
  virtual ~CAStream() = default;
  CAStream(const CAStream&) = delete;
  CAStream& operator=(const CAStream&) = delete;

  // The kind of source the stream was made from (1..8), -1 before one was opened.
  virtual int32_t GetEntitySubtype() = 0;
  // The message's raw body (the bytes after the root's header block) into
  // out: 0, or -700 not kept, -552 the packer's raw-body file is missing,
  // -801 no memory.
  virtual int32_t GetRawBody(ascommon::sstring& out) = 0;

  int32_t getRawBody(ascommon::sstring& out) { return GetRawBody(out); }
};

namespace nsEmlModules {

class CAEmlStream : public CAStream {
 public:
  // The root entity of the unpacked message; null when none.
  virtual IMimeEntity* GetMimeRoot() = 0;
  // The packer that built the tree; null when the stream has none.
  virtual IMessagePacker* GetPacker() = 0;

  IMimeEntity* getMimeRoot() { return GetMimeRoot(); }
  IMessagePacker* getPacker() { return GetPacker(); }
};

}  // namespace nsEmlModules
