#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/sha.h"
#include "support/rfc1321_vectors.h"

using namespace ascommon;

namespace {

std::string hex(const unsigned char* bytes, int32_t count) {
  std::vector<char> text(2 * count + 1);
  toHexLower(bytes, count, text.data());
  return text.data();
}

std::string md5Of(const std::string& data) {
  MD5Context context;
  md5Init(&context);
  md5Update(&context, data.data(), static_cast<uint32_t>(data.size()));
  unsigned char digest[16];
  md5Final(digest, &context);
  return hex(digest, 16);
}

std::string sha1Of(const std::string& data) {
  unsigned char digest[20];
  sha1(data.data(), static_cast<uint32_t>(data.size()), digest);
  return hex(digest, 20);
}

std::string sha256Of(const std::string& data) {
  unsigned char digest[32];
  sha256(data.data(), static_cast<uint32_t>(data.size()), digest);
  return hex(digest, 32);
}

// SHA-256 fed in pieces of `piece` bytes.
std::string sha256InPieces(const std::string& data, size_t piece) {
  SHA256Context context;
  EXPECT_EQ(sha256Init(&context), 0);
  for (size_t at = 0; at < data.size(); at += piece)
    sha256Update(&context, data.data() + at, static_cast<uint32_t>(std::min(piece, data.size() - at)));
  unsigned char digest[32];
  sha256Final(&context, digest);
  EXPECT_EQ(std::memcmp(digest, context.digest, 32), 0) << "digest not kept in the context";
  return hex(digest, 32);
}

std::string md5InPieces(const std::string& data, size_t piece) {
  MD5Context context;
  md5Init(&context);
  for (size_t at = 0; at < data.size(); at += piece)
    md5Update(&context, data.data() + at, static_cast<uint32_t>(std::min(piece, data.size() - at)));
  unsigned char digest[16];
  md5Final(digest, &context);
  return hex(digest, 16);
}

const std::string kMillionA(1000000, 'a');
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

}  // namespace

TEST(Md5, Rfc1321Vectors) {
  for (const auto& c : orvel_test::kRfc1321Vectors) EXPECT_EQ(md5Of(c.text), c.hex) << '"' << c.text << '"';
}

TEST(Md5, PiecesOfAnySizeGiveTheOneShotDigest) {
  const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  for (size_t piece = 1; piece <= digits.size(); ++piece)
    EXPECT_EQ(md5InPieces(digits, piece), "57edf4a22be3c955ac49da2e2107b67a") << "pieces of " << piece;
  EXPECT_EQ(md5InPieces(kMillionA, 997), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalZeroesTheContext) {
  MD5Context context;
  md5Init(&context);
  md5Update(&context, "abc", 3);
  unsigned char digest[16];
  md5Final(digest, &context);
  MD5Context zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

TEST(Md5, HexIsThirtyTwoLowerCaseDigits) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},  // bytes past a zero count
  };
  for (const Case& c : cases) {
    sstring text = md5Hex(c.input.data(), static_cast<uint32_t>(c.input.size()));
    EXPECT_EQ(text.getLastError(), 0);
    ASSERT_NE(text.c_str(), nullptr);
    EXPECT_EQ(text.length(), 32u);
    EXPECT_STREQ(text.c_str(), c.digest);
  }
}

TEST(Sha1, Fips180Vectors) {
  EXPECT_EQ(sha1Of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Of(k448), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1Of(k896), "a49b2446a02c645bf419f995b67091253a04a259");
  EXPECT_EQ(sha1Of(kMillionA), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, LengthsAroundTheBlockEdges) {
  // 55 bytes close in one block, 56 need a second; 64 fill one exactly.
  struct Case {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha1Of(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Sha256, Fips180Vectors) {
  EXPECT_EQ(sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Of(k448), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256Of(k896), "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  EXPECT_EQ(sha256Of(kMillionA), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesOfAnySizeGiveTheOneShotDigest) {
  for (size_t piece = 1; piece <= k896.size(); ++piece)
    EXPECT_EQ(sha256InPieces(k896, piece),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1")
        << "pieces of " << piece;
  EXPECT_EQ(sha256InPieces(kMillionA, 997),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The closing blocks carry the length in bits as 64 bits: from 512 MiB on
// (2^29 bytes, 2^32 bits) a 32-bit count would wrap and give wrong digests.
TEST(ShaClosingBlocks, LengthFieldIsSixtyFourBits) {
  struct Case {
    uint32_t tail;
    uint64_t messageBytes;
    uint32_t size;
    unsigned char length[8];
  } cases[] = {
      {0, 0, 64, {0, 0, 0, 0, 0, 0, 0, 0}},
      {3, 3, 64, {0, 0, 0, 0, 0, 0, 0, 0x18}},
      {55, 55, 64, {0, 0, 0, 0, 0, 0, 0x01, 0xb8}},
      {56, 56, 128, {0, 0, 0, 0, 0, 0, 0x01, 0xc0}},
      {63, 127, 128, {0, 0, 0, 0, 0, 0, 0x03, 0xf8}},
      {0, uint64_t(1) << 29, 64, {0, 0, 0, 0x01, 0, 0, 0, 0}},          // 512 MiB
      {5, (uint64_t(1) << 29) + 5, 64, {0, 0, 0, 0x01, 0, 0, 0, 0x28}},
      {63, 0xFFFFFFFFu, 128, {0, 0, 0, 0x07, 0xff, 0xff, 0xff, 0xf8}},  // the largest one-shot input
  };
  unsigned char tail[64];
  for (int i = 0; i < 64; ++i) tail[i] = static_cast<unsigned char>(0xA0 + i);
  for (const Case& c : cases) {
    unsigned char out[128];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(detail::shaClosingBlocks(tail, c.tail, c.messageBytes, out), c.size) << c.tail;
    EXPECT_EQ(std::memcmp(out, tail, c.tail), 0);
    EXPECT_EQ(out[c.tail], 0x80);
    for (uint32_t i = c.tail + 1; i < c.size - 8; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
    EXPECT_EQ(std::memcmp(out + c.size - 8, c.length, 8), 0) << "length field for " << c.messageBytes;
  }
}

TEST(ToHexLower, DigitsAndEmptyCounts) {
  const unsigned char bytes[] = {0x00, 0xff, 0x0a, 0xb7};
  char out[16];
  EXPECT_EQ(toHexLower(bytes, 4, out), 8);
  EXPECT_STREQ(out, "00ff0ab7");
  for (int32_t count : {0, -1}) {
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(toHexLower(bytes, count, out), 0);
    EXPECT_STREQ(out, "");
  }
}
