#include "engines/network/dns_servers.h"

#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "common/inet_addr.h"

namespace {

constexpr size_t kMaxLineLength = 512;
constexpr uint64_t kMaxServers = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The dotted text of the server a "nameserver" line names, into out (16
// bytes); false for any other line and for a server that is no IPv4 address.
bool nameserverOf(const char* line, char out[16]) {
  while (isBlank(*line)) ++line;
  static constexpr char kKeyword[] = "nameserver";
  if (std::strncmp(line, kKeyword, sizeof kKeyword - 1) != 0) return false;
  line += sizeof kKeyword - 1;
  if (!isBlank(*line)) return false;
  while (isBlank(*line)) ++line;
  size_t length = 0;
  while (line[length] && !isBlank(line[length]) && line[length] != '#' && line[length] != ';') ++length;
  uint32_t address;
  if (length == 0 || !ascommon::parseInetAddr(line, length, &address)) return false;
  std::snprintf(out, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return true;
}

}  // namespace

int32_t getSystemDnsServers(ascommon::DnsServerList& list, const char* path) {
  FILE* file = path ? ascommon::fopenUtf8(path, "r") : nullptr;
  if (!file) return -4;
  char line[kMaxLineLength];
  uint64_t taken = 0;
  bool midLine = false;  // the buffer holds the rest of a long line
  int32_t result = 0;
  while (taken < kMaxServers && std::fgets(line, sizeof line, file)) {
    bool complete = std::strchr(line, '\n') != nullptr || std::feof(file);
    bool skip = midLine;
    midLine = !complete;
    char text[16];
    if (skip || !nameserverOf(line, text)) continue;
    ascommon::DNS_SERVER_DATA server;
    server.address = text;
    if (server.address.isNull() || list.add(server) != 0) {
      result = -2;
      break;
    }
    ++taken;
  }
  std::fclose(file);
  return result;
}
