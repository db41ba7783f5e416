// 7z archives for the archive tests: made at test time by the 7zz program
// (Debian's 7zip package) from files written into a mkdtemp folder, or
// written byte by byte (start header and a plain or encoded header) where
// a test needs fields no archiver writes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace orvel_test {

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file (name relative to the folder, UTF-8; a name ending in '/' is a
// folder) and its bytes.
using SevenZFile = std::pair<std::string, std::string>;

// Runs 7zz with the switches over the files, written into a new folder; the
// archive's bytes, or "" when 7zz failed (reported as a test failure).
inline std::string make7z(const std::vector<SevenZFile>& files, const std::string& switches) {
  TempDir dir("orvel-7z");
  EXPECT_FALSE(dir.path().empty());
  const std::filesystem::path content = dir.path() / "in";
  std::filesystem::create_directories(content);
  for (const SevenZFile& f : files) {
    const std::filesystem::path path = content / std::filesystem::u8path(f.first);
    if (!f.first.empty() && f.first.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << f.second;
  }
  const std::filesystem::path archive = dir.path() / "out.7z";
  const std::string command = "cd '" + content.string() + "' && LC_ALL=C.UTF-8 7zz a -bso0 -bsp0 -y " + switches +
                              " '" + archive.string() + "' . > '" + (dir.path() / "log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command << "\n" << readAll(dir.path() / "log");
  return status == 0 ? readAll(archive) : std::string();
}

inline void put7zNumber(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    if (v < (uint64_t{1} << (7 * (i + 1)))) {
      s += static_cast<char>(((0xFF00u >> i) & 0xFF) | static_cast<uint32_t>(v >> (8 * i)));
      for (int j = 0; j < i; ++j) s += static_cast<char>((v >> (8 * j)) & 0xFF);
      return;
    }
  }
  s += static_cast<char>(0xFF);
  for (int j = 0; j < 8; ++j) s += static_cast<char>((v >> (8 * j)) & 0xFF);
}

inline void put7z32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put7z64(std::string& s, uint64_t v) {
  put7z32(s, static_cast<uint32_t>(v));
  put7z32(s, static_cast<uint32_t>(v >> 32));
}

inline uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Start header, pack data, then the next header (with its right CRCs).
inline std::string sevenZWithHeader(const std::string& packed, const std::string& header, uint8_t major = 0) {
  std::string tail;
  put7z64(tail, packed.size());
  put7z64(tail, header.size());
  put7z32(tail, crcOf(header));
  std::string out = std::string("7z\xBC\xAF\x27\x1C", 6);
  out += static_cast<char>(major);
  out += static_cast<char>(4);
  put7z32(out, crcOf(tail));
  return out + tail + packed + header;
}

// The streams of one Copy folder over one pack stream of packSize bytes
// that claims unpackSize bytes.
inline std::string copyFolderStreams(uint64_t packSize, uint64_t unpackSize) {
  std::string s;
  s += '\x06';  // pack info
  put7zNumber(s, 0);
  put7zNumber(s, 1);
  s += '\x09';
  put7zNumber(s, packSize);
  s += '\x00';
  s += std::string("\x07\x0B\x01\x00", 4);  // unpack info: one folder, not external
  s += std::string("\x01\x01\x00", 3);      // one simple coder, id size 1: Copy
  s += '\x0C';
  put7zNumber(s, unpackSize);
  s += '\x00';
  return s;
}

// A plain header of one file named "a" in a Copy folder.
inline std::string plainCopyHeader(uint64_t packSize, uint64_t unpackSize) {
  std::string h = "\x01\x04";
  h += copyFolderStreams(packSize, unpackSize);
  h += '\x00';                                              // end of the streams
  // Files: one, its name "a" (not external, UTF-16 with a NUL unit), end of
  // the files, end of the header.
  h += std::string("\x05\x01\x11\x05\x00" "a\x00\x00\x00" "\x00\x00", 11);
  return h;
}

// An encoded header whose one Copy folder claims unpackSize bytes.
inline std::string encodedCopyHeader(uint64_t packSize, uint64_t unpackSize) {
  std::string h = "\x17";
  h += copyFolderStreams(packSize, unpackSize);
  h += '\x00';
  return h;
}

}  // namespace orvel_test
