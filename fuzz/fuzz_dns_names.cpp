// The DNS query-name helpers on arbitrary text: the input (cut at its first
// NUL, as the C strings they take are) goes through every helper into
// buffers of every small size and of sizes just around what each result
// needs, each an exact heap block so that a byte written past the bound is
// seen; then along the road a block-list query takes (host and path, escaped,
// dotted) and back (unescaped).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engines/network/dns_names.h"

namespace {

using Helper = int32_t (*)(const char*, char*, size_t);

// Runs helper into a block of exactly size bytes (none for 0) and answers
// its text when it succeeded.
std::string into(Helper helper, const char* text, size_t size, bool* ok) {
  std::unique_ptr<char[]> block(size ? new char[size] : nullptr);
  char empty = 'x';
  char* output = size ? block.get() : &empty;
  if (size) std::memset(output, 'x', size);
  *ok = helper(text, output, size) == 0;
  // A failed escape leaves what fitted, terminated: read either way.
  const std::string out = size ? std::string(output, strnlen(output, size)) : std::string();
  return *ok ? out : std::string();
}

void everyBound(Helper helper, const char* text, size_t length) {
  bool ok = false;
  for (size_t size = 0; size <= 8; ++size) into(helper, text, size, &ok);
  // At most three output bytes per input byte, a dot per 50 of them and the
  // terminator: the bounds near each of those sizes.
  for (const size_t need : {length, length + length / kDnsLabelSplit, 3 * length, 3 * length + 3 * length / kDnsLabelSplit}) {
    for (size_t size = need > 2 ? need - 2 : 0; size <= need + 2; ++size) into(helper, text, size, &ok);
  }
  // Null arguments.
  char one[1];
  helper(nullptr, one, sizeof one);
  helper(text, nullptr, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Query names are short; past a few kilobytes only the copying grows.
  if (size > 4096) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* text = input.c_str();
  const size_t length = std::strlen(text);
  for (const Helper helper : {urlToHostPath, escapeDnsName, dotDnsName, unescapeDnsName}) everyBound(helper, text, length);
  for (size_t i = 0; i < size; ++i) isDnsEscapedChar(input[i]);

  // The query road: host and path, escaped, dotted, then back.
  bool ok = false;
  const std::string host = into(urlToHostPath, text, length + 1, &ok);
  if (!ok) return 0;
  const std::string escaped = into(escapeDnsName, host.c_str(), 3 * host.size() + 1, &ok);
  if (!ok) return 0;
  const std::string dotted = into(dotDnsName, escaped.c_str(), escaped.size() + escaped.size() / kDnsLabelSplit + 1, &ok);
  if (!ok) return 0;
  into(unescapeDnsName, dotted.c_str(), dotted.size() + 1, &ok);
  into(unescapeDnsName, escaped.c_str(), escaped.size() + 1, &ok);
  return 0;
}
