// Zip archives written byte by byte for the archive tests: members stored,
// deflated (zlib, raw) or under any method number, with every field the
// readers test open to a wrong value.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel_test {

inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

inline uint32_t zlibCrc(const std::string& data) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate (no zlib header), level 9.
inline std::string rawDeflate(const std::string& data) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct ZipMember {
  std::string name;
  std::string data;
  uint16_t method = 8;             // 0 stored, 8 deflated, others: data as is
  uint32_t externalAttributes = 0x20;
  std::optional<uint32_t> crc = std::nullopt;   // default: the data's
  std::optional<uint32_t> size = std::nullopt;  // default: the data's size
  size_t cutPacked = 0;            // bytes dropped from the end of the packed data
};

struct ZipLayout {
  std::string prefix;                          // other data in front
  std::string comment;                         // after the end record
  std::optional<uint16_t> commentLengthField = std::nullopt;  // default: comment size
  std::string junk;                            // after the comment
  uint16_t disk = 0;
  uint16_t directoryDisk = 0;
};

inline std::string buildZip(const std::vector<ZipMember>& members, const ZipLayout& layout = {}) {
  std::string zip;
  std::string central;
  for (const ZipMember& m : members) {
    std::string packed = m.method == 8 ? rawDeflate(m.data) : m.data;
    packed.resize(packed.size() - std::min(m.cutPacked, packed.size()));
    const uint32_t crc = m.crc.value_or(zlibCrc(m.data));
    const uint32_t size = m.size.value_or(static_cast<uint32_t>(m.data.size()));
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    put32(zip, 0x04034b50);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, m.method);
    put32(zip, 0x00210000);
    put32(zip, crc);
    put32(zip, static_cast<uint32_t>(packed.size()));
    put32(zip, size);
    put16(zip, static_cast<uint32_t>(m.name.size()));
    put16(zip, 0);
    zip += m.name + packed;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, m.method);
    put32(central, 0x00210000);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(packed.size()));
    put32(central, size);
    put16(central, static_cast<uint32_t>(m.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, m.externalAttributes);
    put32(central, offset);
    central += m.name;
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(zip.size());
  zip += central;
  put32(zip, 0x06054b50);
  put16(zip, layout.disk);
  put16(zip, layout.directoryDisk);
  put16(zip, static_cast<uint32_t>(members.size()));
  put16(zip, static_cast<uint32_t>(members.size()));
  put32(zip, static_cast<uint32_t>(central.size()));
  put32(zip, directoryOffset);
  put16(zip, layout.commentLengthField.value_or(static_cast<uint16_t>(layout.comment.size())));
  return layout.prefix + zip + layout.comment + layout.junk;
}

}  // namespace orvel_test
