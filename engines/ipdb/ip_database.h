// The IP database: a set of IPv4 hosts and networks with a membership test
// (the cloud filter's skip-IP list), which can also be saved to and loaded
// from the system's binary data files and learnt from a text file.
//
// Addresses are written a.b.c.d or a.b.c.d/prefix: four decimal parts of at
// most 255 each, a prefix of 0 to 32; no sign, no blank inside. Blanks before
// the address and any text after it are ignored ("1.2.3.4/" is the host
// 1.2.3.4). A prefix of 32 makes a host; any other a network, which matches
// every address whose first prefix bits equal its own (the stored address's
// other bits play no part; prefix 0 matches every address). Networks are kept
// in insertion order, duplicates included.
//
// Data file body (inside the binary data file, little-endian): major 1, minor
// 0, the host count and each host address (u32), the network count and each
// network (u32 address, u16 prefix). Counts that the file cannot hold are
// refused before anything is allocated for them.
//
// Threads: any number of readers (Contains, containsAddress, Save, the
// counts) may run at once, and beside one writer (Add, addAddress, clear,
// Load, Train), which has the lists to itself; both go through the
// database's own reader/writer lock. Lookups are a hash probe and a walk of
// the networks.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/map.h"
#include "common/shared_locker.h"
#include "common/sstring.h"

struct NetworkAddress {
  uint32_t address = 0;
  uint16_t prefix = 32;
};

class CIpDatabase : public ascommon::CHostAllocated {
 public:
  static constexpr int32_t kBadAddress = -801;
  static constexpr int32_t kParseError = -550;
  static constexpr int32_t kFileError = -13;
  static constexpr uint32_t kMajorVersion = 1;
  static constexpr uint32_t kMinorVersion = 0;
  static constexpr int kMaxTrainLine = 200;  // 199 characters and the terminator

  CIpDatabase() = default;
  CIpDatabase(const CIpDatabase&) = delete;
  CIpDatabase& operator=(const CIpDatabase&) = delete;

  // A host or network text: 0, -801 (null or no address), -2 (memory).
  int32_t Add(const char* text);
  int32_t addAddress(const NetworkAddress& record);
  // A host text (a prefix is ignored); false for null and, traced, for a
  // text that is no address.
  bool Contains(const char* text) const;
  bool containsAddress(uint32_t address) const;
  void clear();

  // The address of a.b.c.d: 0, or -550 (*out is 0).
  static int32_t parseIPv4(const char* text, uint32_t* out);
  // The address and the prefix of a host or network text (32 without one);
  // false for a text that is no address.
  static bool parseNetwork(const char* text, uint32_t* address, uint32_t* prefix, bool* hasPrefix);

  int32_t Load(const ascommon::sstring& fileName, const ascommon::sstring& tempFolder);
  int32_t Save(const ascommon::sstring& fileName, const ascommon::sstring& tempFolder) const;
  int32_t Train(const char* path);

  uint64_t hostCount() const;
  uint64_t networkCount() const;

 private:
  int32_t addLocked(const NetworkAddress& record);

  mutable ascommon::shared_locker lock_;
  ascommon::CMap<uint32_t, bool> hosts_;
  ascommon::CArray<NetworkAddress, 64> networks_;
};
