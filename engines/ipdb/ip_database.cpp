#include "engines/ipdb/ip_database.h"

#include <cstdio>
#include <exception>

#include "common/as_exceptions.h"
#include "common/binary_streamer.h"
#include "common/files.h"

namespace {

// Chains stay short: past this many hosts per bucket the table grows.
constexpr uint32_t kHostsPerBucket = 8;
constexpr uint32_t kMaxBuckets = 1u << 20;

struct SParsedAddress {
  uint32_t parts[4] = {};
  uint32_t prefix = 0;
  bool hasPrefix = false;
  uint32_t address() const { return (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]; }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of at most `limit` at text; false for no digit, a sign
// or a larger value.
bool readNumber(const char*& text, uint32_t limit, uint32_t* value) {
  if (!isDigit(*text)) return false;
  uint32_t number = 0;
  for (; isDigit(*text); ++text) {
    number = number * 10 + static_cast<uint32_t>(*text - '0');
    if (number > limit) return false;
  }
  *value = number;
  return true;
}

bool parseText(const char* text, SParsedAddress* out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *text++ != '.') return false;
    if (!readNumber(text, 255, &out->parts[i])) return false;
  }
  if (*text == '/') {
    const char* prefix = text + 1;
    if (*prefix == '+' || *prefix == '-') return false;
    if (isDigit(*prefix)) {
      if (!readNumber(prefix, 32, &out->prefix)) return false;
      out->hasPrefix = true;
    }
  }
  return true;
}

bool inNetwork(uint32_t address, const NetworkAddress& network) {
  if (network.prefix == 0) return true;
  uint32_t mask = network.prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> network.prefix);
  return ((address ^ network.address) & mask) == 0;
}

}  // namespace

bool CIpDatabase::parseNetwork(const char* text, uint32_t* address, uint32_t* prefix, bool* hasPrefix) {
  SParsedAddress parsed;
  if (!parseText(text, &parsed)) return false;
  *address = parsed.address();
  *prefix = parsed.hasPrefix ? parsed.prefix : 32;
  if (hasPrefix) *hasPrefix = parsed.hasPrefix;
  return true;
}

int32_t CIpDatabase::parseIPv4(const char* text, uint32_t* out) {
  if (!out) return kParseError;
  *out = 0;
  SParsedAddress parsed;
  if (!parseText(text, &parsed)) return kParseError;
  *out = parsed.address();
  return 0;
}

int32_t CIpDatabase::addLocked(const NetworkAddress& record) {
  if (record.prefix != 32) return networks_.add(record);
  if (hosts_.lookup(record.address)) return 0;
  uint32_t buckets = hosts_.getBucketCount();
  if (hosts_.getCount() >= buckets * kHostsPerBucket && buckets < kMaxBuckets) hosts_.initHashTable(buckets * 4);
  return hosts_.add(record.address, true);
}

int32_t CIpDatabase::addAddress(const NetworkAddress& record) {
  if (record.prefix > 32) return kBadAddress;
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kExclusive);
  return addLocked(record);
}

int32_t CIpDatabase::Add(const char* text) {
  uint32_t address, prefix;
  if (!parseNetwork(text, &address, &prefix, nullptr)) return kBadAddress;
  return addAddress(NetworkAddress{address, static_cast<uint16_t>(prefix)});
}

bool CIpDatabase::containsAddress(uint32_t address) const {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kReadOnly);
  if (hosts_.lookup(address)) return true;
  for (const NetworkAddress& network : networks_)
    if (inNetwork(address, network)) return true;
  return false;
}

bool CIpDatabase::Contains(const char* text) const {
  if (!text) return false;
  uint32_t address;
  if (parseIPv4(text, &address) != 0) {
    AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] Error while parsing line %s", text);
    return false;
  }
  return containsAddress(address);
}

void CIpDatabase::clear() {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kExclusive);
  hosts_.removeAll();
  networks_.removeAll();
}

uint64_t CIpDatabase::hostCount() const {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kReadOnly);
  return hosts_.getCount();
}

uint64_t CIpDatabase::networkCount() const {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kReadOnly);
  return networks_.getSize();
}

int32_t CIpDatabase::Load(const ascommon::sstring& fileName, const ascommon::sstring& tempFolder) {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kExclusive);
  hosts_.removeAll();
  networks_.removeAll();
  try {
    uint64_t fileSize = 0;
    if (!fileName.isNull()) ascommon::fileExists(fileName.c_str(), &fileSize);
    ascommon::CBinaryStreamer file(fileName.c_str(), ascommon::CBinaryStreamer::kModeRead, tempFolder.c_str(),
                                   0);
    uint32_t major = file.readU32();
    uint32_t minor = file.readU32();
    if (major != kMajorVersion || minor != kMinorVersion) {
      AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] Version Error. File is %d.%d, and looking for %d.%d",
               static_cast<int>(major), static_cast<int>(minor), static_cast<int>(kMajorVersion),
               static_cast<int>(kMinorVersion));
      file.close();
      return kFileError;
    }
    bool failed = false;
    uint32_t hostCount = file.readU32();
    if (uint64_t{hostCount} * 4 > fileSize) failed = true;
    for (uint32_t i = 0; i < hostCount && !failed; ++i)
      failed = addLocked(NetworkAddress{file.readU32(), 32}) != 0;
    uint32_t networkCount = failed ? 0 : file.readU32();
    if (uint64_t{networkCount} * 6 > fileSize || networks_.setSize(networkCount) != 0) failed = true;
    for (uint32_t i = 0; i < networkCount && !failed; ++i) {
      NetworkAddress network;
      network.address = file.readU32();
      network.prefix = file.readU16();
      failed = network.prefix > 32 || addLocked(network) != 0;
    }
    file.close();
    if (!failed) {
      AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] %d hosts addresses loaded", static_cast<int>(hosts_.getCount()));
      AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] %d network addresses loaded",
               static_cast<int>(networks_.getSize()));
      return 0;
    }
  } catch (const std::exception&) {
  }
  AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] Error on reading the data file");
  return kFileError;
}

int32_t CIpDatabase::Save(const ascommon::sstring& fileName, const ascommon::sstring& tempFolder) const {
  ascommon::auto_locker hold(&lock_, ascommon::auto_locker::kReadOnly);
  try {
    ascommon::CArray<uint32_t> hosts;
    if (hosts_.getKeys(hosts) != 0) throw ASMemException();
    ascommon::CBinaryStreamer file(fileName.c_str(), ascommon::CBinaryStreamer::kModeWrite, tempFolder.c_str(),
                                   kMajorVersion);
    file.writeU32(kMajorVersion);
    file.writeU32(kMinorVersion);
    file.writeU32(static_cast<uint32_t>(hosts.getSize()));
    for (uint32_t host : hosts) file.writeU32(host);
    file.writeU32(static_cast<uint32_t>(networks_.getSize()));
    for (const NetworkAddress& network : networks_) {
      file.writeU32(network.address);
      file.writeU16(network.prefix);
    }
    file.close();
    return 0;
  } catch (const std::exception&) {
  }
  AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] Error on writing the data file");
  return kFileError;
}

int32_t CIpDatabase::Train(const char* path) {
  FILE* file = path ? ascommon::fopenUtf8(path, "r") : nullptr;
  if (!file) {
    AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] Error on opening the file for training.");
    return kFileError;
  }
  char line[kMaxTrainLine];
  while (std::fgets(line, sizeof line, file)) {
    SParsedAddress parsed;
    if (!parseText(line, &parsed)) {
      AS_TRACE(AS_TRACE_ERROR, "[IPDB Engine] Read error on line [%s]", line);
      continue;
    }
    NetworkAddress record{parsed.address(), static_cast<uint16_t>(parsed.hasPrefix ? parsed.prefix : 32)};
    addAddress(record);
    AS_TRACE(AS_TRACE_INFO, "[IPDB Engine] Processed IP:%u.%u.%u.%u/%u into: %u/%u", parsed.parts[0],
             parsed.parts[1], parsed.parts[2], parsed.parts[3], parsed.hasPrefix ? parsed.prefix : 0,
             record.address, static_cast<unsigned>(record.prefix));
  }
  std::fclose(file);
  return 0;
}
