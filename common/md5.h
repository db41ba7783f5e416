// MD5 (RFC 1321) over caller buffers, without allocation.
//
// A digest of several pieces takes the three steps; md5Final zeroes the
// context, so it must be initialised again before reuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/sstring.h"

namespace ascommon {

struct MD5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits processed, low word first
  unsigned char buffer[64];
};

void md5Init(MD5Context* context);
void md5Update(MD5Context* context, const void* data, uint32_t length);
// Pads, writes the 16 digest bytes in RFC order and zeroes the context.
void md5Final(unsigned char digest[16], MD5Context* context);

// The 32 lower-case hexadecimal digits of the data's MD5. The string's last
// error is -2 (and the string unset) when its block could not be allocated.
sstring md5Hex(const void* data, uint32_t length);

// The same digits of data of any length into out (33 bytes, zero-terminated),
// hashed a gigabyte at a time.
void md5HexInto(const void* data, size_t length, char out[33]);

}  // namespace ascommon
