// The 7z archive database: what the archive header describes (pack streams,
// folders with their coders, files with names, sizes and CRCs), read by our
// own parser of the published 7z header format.
//
// Caps, all tested before the allocation they bound: every count is bounded
// by the header bytes left to describe it, files by kMaxFiles, coders by
// kMaxCoders per folder, streams by kMaxStreams per folder. Pack streams are
// checked to lie inside the archive data. Parsing is iterative and linear in
// the header size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host_alloc.h"

namespace nsArchiveUtils {

template <typename T>
using HostVector = std::vector<T, ascommon::host_allocator<T>>;

struct SSzCoder {
  uint64_t method = 0;  // the method id bytes, big-endian
  uint32_t numInStreams = 1;
  uint32_t numOutStreams = 1;
  HostVector<uint8_t> properties;
};

struct SSzBindPair {
  uint32_t inIndex;
  uint32_t outIndex;
};

struct SSzFolder {
  HostVector<SSzCoder> coders;
  HostVector<SSzBindPair> bindPairs;
  HostVector<uint32_t> packedStreams;  // folder in-stream indices fed by pack streams
  HostVector<uint64_t> unpackSizes;    // per out stream
  uint32_t firstPackStream = 0;        // archive pack stream of packedStreams[0]
  uint32_t mainOutStream = 0;          // the out stream no coder consumes
  bool crcDefined = false;
  uint32_t crc = 0;
  uint32_t numUnpackStreams = 1;

  uint64_t unpackSize() const { return unpackSizes.empty() ? 0 : unpackSizes[mainOutStream]; }
};

struct SSzFile {
  bool hasStream = true;
  bool isDir = false;
  bool crcDefined = false;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint32_t folder = 0xFFFFFFFFu;
  uint64_t offsetInFolder = 0;
  size_t nameOffset = 0;  // into names (UTF-16 units); names[nameOffset..] ends with a NUL unit
};

struct SSzDatabase {
  static constexpr uint32_t kMaxFiles = 1u << 16;
  static constexpr uint32_t kMaxCoders = 4;
  static constexpr uint32_t kMaxStreams = 8;

  HostVector<uint64_t> packOffsets;  // from the start of the archive data
  HostVector<uint64_t> packSizes;
  HostVector<SSzFolder> folders;
  HostVector<SSzFile> files;
  HostVector<char16_t> names;
  HostVector<uint64_t> unpackPositions;  // files + 1 running totals, when there are files
  uint64_t dataStart = 32;               // the position after the start header

  void clear() { *this = SSzDatabase(); }
};

// Property ids of the 7z header.
enum : uint64_t {
  k7zIdEnd = 0,
  k7zIdHeader = 1,
  k7zIdArchiveProperties = 2,
  k7zIdAdditionalStreamsInfo = 3,
  k7zIdMainStreamsInfo = 4,
  k7zIdFilesInfo = 5,
  k7zIdPackInfo = 6,
  k7zIdUnpackInfo = 7,
  k7zIdSubStreamsInfo = 8,
  k7zIdSize = 9,
  k7zIdCRC = 10,
  k7zIdFolder = 11,
  k7zIdCodersUnpackSize = 12,
  k7zIdNumUnpackStream = 13,
  k7zIdEmptyStream = 14,
  k7zIdEmptyFile = 15,
  k7zIdName = 17,
  k7zIdEncodedHeader = 23,
  k7zIdDummy = 25,
};

// Reads the first property id of a header buffer: 0 or ARCHIVE_ERR_DATA.
int32_t readPropertyId(const uint8_t* header, size_t size, uint64_t* id);

// Reads the streams description of an encoded header (the buffer starts at
// its id) into
// db's pack streams and folders; archiveSize bounds the pack streams.
int32_t readEncodedHeader(const uint8_t* header, size_t size, uint64_t archiveSize, SSzDatabase* db);

// Reads a plain header (the buffer starts at its id) into db. 0 or an
// EArchiveCodes value.
int32_t readArchiveHeader(const uint8_t* header, size_t size, uint64_t archiveSize, SSzDatabase* db);

}  // namespace nsArchiveUtils
