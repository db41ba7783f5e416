/*
 * Copies the main stream to the output and, after each branch opcode, asks an adaptive range
 * decoder whether the operand was moved out. If so, four bytes come from the CALL or JMP stream
 * and go back as a relative displacement; if not, the operand simply follows in the main stream.
 */
#include "engines/archiveutils/bcj2.h"

namespace nsArchiveUtils {

namespace {

constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kModelBits = 11;
constexpr uint32_t kModelTotal = 1u << kModelBits;
constexpr uint32_t kMoveBits = 5;

// A CALL (E8), a JMP (E9) or a Jcc (0F 8x).
bool isJump(uint8_t previous, uint8_t b) { return (b & 0xFE) == 0xE8 || (previous == 0x0F && (b & 0xF0) == 0x80); }

}  // namespace

int32_t bcj2Decode(const SByteSpan inputs[4], uint8_t* out, size_t outSize) {
  const SByteSpan& main = inputs[0];
  const SByteSpan& rc = inputs[3];
  size_t mainPos = 0, callPos = 0, jumpPos = 0, rcPos = 0, outPos = 0;
  uint16_t probs[2 + 256];
  for (uint16_t& p : probs) p = kModelTotal >> 1;
  if (rc.size < 5) return 1;
  uint32_t code = 0;
  uint32_t range = 0xFFFFFFFFu;
  for (; rcPos < 5; ++rcPos) code = (code << 8) | rc.data[rcPos];

  uint8_t previous = 0;
  for (;;) {
    uint8_t b = 0;
    bool jump = false;
    while (outPos < outSize) {
      if (mainPos >= main.size) return 1;
      b = main.data[mainPos++];
      out[outPos++] = b;
      if (isJump(previous, b)) {
        jump = true;
        break;
      }
      previous = b;
    }
    if (!jump || outPos == outSize) return outPos == outSize ? 0 : 1;

    // E8 has one probability per preceding byte; E9 and the Jcc opcodes share one each.
    uint16_t& prob = b == 0xE8 ? probs[previous] : b == 0xE9 ? probs[256] : probs[257];
    // At the start, bound is 0x1FFFFF * 1024 = 0x7FFFFC00; a code below it moves prob from 1024 to
    // 1056, otherwise to 992.
    const uint32_t bound = (range >> kModelBits) * prob;
    bool converted;
    if (code < bound) {
      range = bound;
      prob = static_cast<uint16_t>(prob + ((kModelTotal - prob) >> kMoveBits));
      converted = false;
    } else {
      range -= bound;
      code -= bound;
      prob = static_cast<uint16_t>(prob - (prob >> kMoveBits));
      converted = true;
    }
    if (range < kTop) {
      if (rcPos >= rc.size) return 1;
      range <<= 8;
      code = (code << 8) | rc.data[rcPos++];
    }
    if (!converted) {
      previous = b;
      continue;
    }
    const SByteSpan& targets = b == 0xE8 ? inputs[1] : inputs[2];
    size_t& pos = b == 0xE8 ? callPos : jumpPos;
    if (targets.size - pos < 4) return 1;
    const uint8_t* t = targets.data + pos;
    pos += 4;
    const uint32_t absolute = (static_cast<uint32_t>(t[0]) << 24) | (static_cast<uint32_t>(t[1]) << 16) |
                              (static_cast<uint32_t>(t[2]) << 8) | t[3];
    // The stored target is absolute and big-endian, the operand relative to the byte after it.
    // Target 0x1000 at outPos 0x100 gives 0xEFC, written FC 0E 00 00.
    const uint32_t relative = absolute - static_cast<uint32_t>(outPos + 4);
    for (int i = 0; i < 4; ++i) {
      // The output may end inside an operand, which still counts as complete.
      if (outPos == outSize) return 0;
      out[outPos++] = static_cast<uint8_t>(relative >> (8 * i));
    }
    previous = static_cast<uint8_t>(relative >> 24);
  }
}

}  // namespace nsArchiveUtils
