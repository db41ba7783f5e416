#include "engines/network/dns_querist.h"

#include <cstdio>
#include <cstring>

#include "common/as_exceptions.h"

namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;
constexpr int kMaxNameLabels = 128;  // a name of 255 bytes has fewer

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void writeU16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

// Moves offset past a name (labels, ending in a zero byte or a compression
// pointer); false when it leaves the packet or is malformed. Pointers are
// not followed: only their two bytes are skipped.
bool skipName(const uint8_t* packet, size_t length, size_t& offset, bool allowPointer) {
  for (int labels = 0; labels <= kMaxNameLabels; ++labels) {
    if (offset >= length) return false;
    uint8_t byte = packet[offset];
    if (byte == 0) {
      ++offset;
      return true;
    }
    if ((byte & 0xC0) == 0xC0) {
      if (!allowPointer || offset + 2 > length) return false;
      offset += 2;
      return true;
    }
    if (byte & 0xC0) return false;  // reserved label kinds
    offset += 1 + static_cast<size_t>(byte);
  }
  return false;
}

uint8_t asciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

int32_t appendAddress(ascommon::CArray<ascommon::sstring>* answers, uint32_t address) {
  if (!answers) return 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address >> 24),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
  ascommon::sstring entry(text);
  if (entry.isNull()) return -2;
  return answers->add(entry);  // dropped when the array cannot grow
}

}  // namespace

int32_t ADNSQuerist::setServers(const ascommon::DnsServerList& servers) {
  ascommon::DnsServerList copy(servers);
  ascommon::platform::CriticalSectionLock hold(lock_);
  servers_ = std::move(copy);
  return 0;
}

ascommon::DnsServerList ADNSQuerist::getServers() {
  ascommon::platform::CriticalSectionLock hold(lock_);
  return servers_;
}

uint16_t ADNSQuerist::nextId() {
  ascommon::platform::CriticalSectionLock hold(lock_);
  return static_cast<uint16_t>(random_());
}

int32_t ADNSQuerist::checkNameLength(const char* name) {
  if (!name) return kDnsBadName;
  return std::strlen(name) <= kMaxQueryName ? 0 : kDnsBadName;
}

int32_t ADNSQuerist::buildRequest(const char* name, SDnsQuery& request) {
  if (!name) return kDnsBadName;
  request.id = nextId();
  request.notResponse = 1;
  request.name = name;
  if (request.name.isNull()) return kDnsNoMemory;
  int32_t result = encodeRequest(request);
  if (result != 0) return result;
  AS_TRACE(AS_TRACE_INFO, "id = %d", request.id);
  return 0;
}

int32_t ADNSQuerist::encodeRequest(SDnsQuery& request) {
  const char* name = request.name.c_str();
  size_t nameLength = request.name.length();
  request.length = 0;
  if (!name || nameLength > kMaxEncodedName) return kDnsBadName;
  uint8_t* p = request.packet;
  std::memset(p, 0, kHeaderSize);
  writeU16(p, request.id);
  p[2] = 0x01;  // recursion desired; a standard query
  writeU16(p + 4, 1);
  size_t at = kHeaderSize;
  for (size_t i = 0; i < nameLength;) {
    size_t end = i;
    while (end < nameLength && name[end] != '.') ++end;
    size_t label = end - i;
    if (label > kMaxLabel) return kDnsBadName;
    if (label > 0) {
      p[at++] = static_cast<uint8_t>(label);
      std::memcpy(p + at, name + i, label);
      at += label;
    }
    i = end + 1;
  }
  p[at++] = 0;
  writeU16(p + at, kTypeA);
  writeU16(p + at + 2, kClassIn);
  at += 4;
  request.questionEnd = at;
  request.length = at;
  return 0;
}

bool ADNSQuerist::parseReply(SDnsQuery& reply) {
  reply.notResponse = reply.answered = reply.authoritative = 0;
  reply.special1 = reply.special2 = reply.hasAddress = 0;
  reply.responseCode = 0;
  reply.address = 0;
  reply.questionEnd = 0;
  const uint8_t* p = reply.packet;
  size_t length = reply.length > sizeof reply.packet ? sizeof reply.packet : reply.length;
  if (length < kHeaderSize) return false;
  reply.id = readU16(p);
  if (!(p[2] & 0x80)) {
    reply.notResponse = 1;
    return false;
  }
  uint16_t questions = readU16(p + 4);
  uint16_t answerCount = readU16(p + 6);
  reply.authoritative = (p[2] & 0x04) || answerCount != 0;
  reply.responseCode = p[3] & 15;
  // Only a reply that repeats the one question can be matched to a request.
  if (questions != 1) return true;
  size_t offset = kHeaderSize;
  if (!skipName(p, length, offset, false) || offset + 4 > length) return false;
  offset += 4;
  reply.questionEnd = offset;
  if (reply.responseCode != 0) return true;
  reply.answered = 1;
  for (uint32_t i = 0; i < answerCount; ++i) {
    if (!skipName(p, length, offset, true) || offset + 10 > length) return false;
    uint16_t type = readU16(p + offset);
    uint16_t klass = readU16(p + offset + 2);
    size_t dataLength = readU16(p + offset + 8);
    offset += 10;
    if (offset + dataLength > length) return false;
    if (type == kTypeA && klass == kClassIn && dataLength == 4) {
      const uint8_t* a = p + offset;
      reply.address = (static_cast<uint32_t>(a[0]) << 24) | (static_cast<uint32_t>(a[1]) << 16) |
                      (static_cast<uint32_t>(a[2]) << 8) | a[3];
      reply.hasAddress = 1;
      reply.special1 = reply.address == kSpecialAddress1;
      reply.special2 = reply.address == kSpecialAddress2;
      return true;
    }
    offset += dataLength;
  }
  return false;  // a listing without an address
}

bool ADNSQuerist::matchesRequest(const SDnsQuery& reply, const SDnsQuery& request) {
  if (reply.id != request.id || reply.questionEnd == 0 || request.questionEnd < kHeaderSize) return false;
  size_t size = request.questionEnd - kHeaderSize;
  if (reply.questionEnd - kHeaderSize != size) return false;
  const uint8_t* a = reply.packet + kHeaderSize;
  const uint8_t* b = request.packet + kHeaderSize;
  for (size_t i = 0; i < size; ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

int32_t ADNSQuerist::checkReply(SDnsQuery& reply, const SDnsQuery& request,
                                ascommon::CArray<ascommon::sstring>* answers) {
  bool parsed = parseReply(reply);
  AS_TRACE(AS_TRACE_INFO, "id = %d; (query_id = %d)", reply.id, request.id);
  if (!parsed || reply.notResponse) return kDnsBadName;
  if (!matchesRequest(reply, request)) return kDnsWrongId;
  if (reply.hasAddress) appendAddress(answers, reply.address);
  if (reply.special1) return kDnsSpecial1;
  if (reply.special2) return kDnsSpecial2;
  if (reply.responseCode != 0) return kDnsNotListed;
  return kDnsListed;
}
