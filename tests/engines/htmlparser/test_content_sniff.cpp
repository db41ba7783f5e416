// Content sniffing: the signature table, its matcher and the encoding guess.
#include "engines/htmlparser/content_sniff.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/test_host.h"

namespace {

using nsEmlBreakerUtils::getBufferContentType;

// Passes the length along, so samples may contain zero bytes. A result that was never set reads
// "<unset>", which no expected value equals, and so differs from an empty one.
std::string sniff(const std::string& bytes) {
  ascommon::sstring type = getBufferContentType(bytes.data(), bytes.size());
  return type.c_str() ? std::string(type.c_str(), type.length()) : "<unset>";
}

// Takes ints, so values above 0x7F and letters can stand in one list without narrowing errors.
// Zero bytes are kept, and no hex escape can run into the letter behind it.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The data is a std::string because many samples hold zero bytes; the label is only printed when a
// case fails.
struct SniffCase {
  const char* label;
  std::string data;
  const char* expected;
};

class ContentSniff : public orvel_test::TestHostFixture {};

TEST_F(ContentSniff, NullAndEmptyBuffersAreNotApplicable) {
  // Each half of the guard alone: no buffer but a length, then a buffer but no length.
  EXPECT_STREQ(getBufferContentType(static_cast<const char*>(nullptr), 10).c_str(), "n/a");
  EXPECT_STREQ(getBufferContentType("abc", 0).c_str(), "n/a");
}

TEST_F(ContentSniff, WellKnownSignatures) {
  // Plain literals end at their first zero byte, so "ID3\x03\x00" is a sample of four bytes; where
  // later bytes matter, the length is given. The bare "{\rtf1" is six bytes long, so the six-byte
  // signature ends too late to count and only the shorter, general one matches. In the ace sample
  // the mark covers bytes 7 to 13 of 15.
  const SniffCase cases[] = {
      {"png", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'}), "png"},
      {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "pdf"},
      {"zip local header", bytes({'P', 'K', 3, 4, 0x14, 0, 0, 0}), "zip"},
      {"7z", bytes({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}), "7z"},
      {"ole2", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0}), "msdoc"},
      {"rtf1", "{\\rtf1\\ansi\\deff0 text}", "rtf"},
      {"rtf other version", "{\\rtf2 text}", "text/rtf"},
      {"rtf1 of exactly six bytes", "{\\rtf1", "text/rtf"},
      {"gif89a by the bare GIF8 signature", "GIF89a\x01\x00\x01\x00", "gif"},
      {"gif87a", "GIF87a\x01\x00", "gif"},
      {"empty zip", bytes({'P', 'K', 5, 6, 0, 0, 0, 0}), "empty-pkzip"},
      {"spanned zip", bytes({'P', 'K', 7, 8, 0, 0, 0, 0}), "empty-pkzip"},
      {"rar 1.5", bytes({'R', 'a', 'r', '!', 0x1A, 7, 0, 0xCF}), "rar"},
      {"rar 5", bytes({'R', 'a', 'r', '!', 0x1A, 7, 1, 0, 0x33}), "rar"},
      {"cab", std::string("MSCF\0\0\0\0", 8), "cab/mcf"},
      {"mp3 id3", "ID3\x03\x00", "mp3"},
      {"jpeg jfif", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'}), "jpg/jpeg"},
      {"exe", bytes({'M', 'Z', 0x90, 0}), "exe"},
      {"bmp", "BM6\x00\x0C", "bmp"},
      {"vcard", "BEGIN:VCARD\r\nVERSION:3.0\r\n", "vcf"},
      {"ico", bytes({0, 0, 1, 0, 1, 0}), "ico"},
      {"tiff little-endian", bytes({'I', 'I', 0x2A, 0, 8, 0}), "tiff"},
      {"lnk", bytes({'L', 0, 0, 0, 1, 0x14, 2, 0, 0}), "lnk"},
      {"ace at offset 7", std::string("\x12\x34\x56\x78\x9A\xBC\xDE**ACE**\x01", 15), "ace"},
      {"pkzip at offset 30", std::string(30, 'x') + bytes({'P', 4, 'B', 'L', 'I', 'T', 0}), "pkzip"},
      // An earlier entry wins: an OLE2 file is never a zip.
      {"first entry wins", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 'P', 'K', 3, 4, 0}), "msdoc"},
  };
  for (const SniffCase& c : cases) EXPECT_EQ(sniff(c.data), c.expected) << c.label;
}

// A signature counts only when it ends strictly before the end of the buffer.
TEST_F(ContentSniff, SignatureMustEndBeforeTheLastByte) {
  const std::string zip = bytes({'P', 'K', 3, 4});
  // Offset 0 plus 4 bytes is 4, which is not below the size of 4. One more byte of any value makes
  // it count.
  EXPECT_EQ(sniff(zip), "n/a");  // four bytes with controls: binary, no signature
  EXPECT_EQ(sniff(zip + "x"), "zip");

  const std::string png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  // Only says what it must not be; the signature is complete but fills the buffer to its end.
  EXPECT_NE(sniff(png), "png");
  EXPECT_EQ(sniff(png + '\0'), "png");

  // The second iso signature lies 32769 bytes in.
  std::string iso(32769, '\0');
  // 32769 + 5 is 32774, exactly the buffer's size, so the mark is not accepted yet. The byte
  // pushed below makes it 32775.
  iso += "CD001";
  EXPECT_EQ(sniff(iso), "n/a");
  iso.push_back('\x01');
  EXPECT_EQ(sniff(iso), "iso");
}

TEST_F(ContentSniff, MatcherTriesEverySignatureInOrder) {
  const uint8_t one[] = {'a', 'b'};
  const uint8_t two[] = {'c', 'd'};
  // Each entry is an offset, a length and the bytes. The first does not fit the buffer, the second
  // does at offset 2, so a matcher that gave up after one miss would answer 0.
  const nsEmlBreakerUtils::SContentSignature signatures[] = {{0, 2, one}, {2, 2, two}};
  const uint8_t buffer[] = {'x', 'x', 'c', 'd', 'z'};
  EXPECT_EQ(nsEmlBreakerUtils::matchSignatures(buffer, sizeof(buffer), signatures, 2), 1);
  EXPECT_EQ(nsEmlBreakerUtils::matchSignatures(buffer, 4, signatures, 2), 0);  // 2 + 2 is not below 4
  // With a count of 1 the entry that would match is not looked at.
  EXPECT_EQ(nsEmlBreakerUtils::matchSignatures(buffer, sizeof(buffer), signatures, 1), 0);
  // Offsets far past the buffer are refused, not read.
  const nsEmlBreakerUtils::SContentSignature far[] = {{UINT64_MAX - 1, 2, one}};
  // UINT64_MAX - 1 plus 2 wraps round to 0, which is below the buffer's size. A check that simply
  // added offset and length would let this through and read far outside the buffer.
  EXPECT_EQ(nsEmlBreakerUtils::matchSignatures(buffer, sizeof(buffer), far, 1), 0);
}

TEST_F(ContentSniff, TableHasItsTwentyFiveEntriesWithDistinctNames) {
  size_t count = 0;
  const nsEmlBreakerUtils::SContentType* table = nsEmlBreakerUtils::contentTypeTable(&count);
  ASSERT_EQ(count, 25u);
  // A set drops duplicates, so 25 names in it mean that no two entries share one.
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    names.insert(table[i].name);
    // An entry without signatures could never match, and one with more than the maximum would be
    // read past the end of its array.
    EXPECT_GE(table[i].count, 1u);
    EXPECT_LE(table[i].count, nsEmlBreakerUtils::SContentType::kMaxSignatures);
  }
  EXPECT_EQ(names.size(), 25u);
  // The order is part of the behaviour, because the first match wins. The general text/rtf stands
  // last, so that the more exact rtf entry is tried before it.
  EXPECT_STREQ(table[0].name, "msdoc");
  EXPECT_STREQ(table[24].name, "text/rtf");
}

TEST_F(ContentSniff, TextGetsTheEncodingName) {
  // These samples match no signature, so the answer is "text/" and the guessed encoding. Some
  // literals are split, or spell the letter e as \x65, because a hex escape would otherwise
  // swallow the e. The UTF-16 samples give their length, as every second byte is zero.
  const SniffCase cases[] = {
      {"ascii", "Plain seven-bit text.\r\nSecond line.\r\n", "text/us-ascii"},
      {"utf-8", "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n", "text/utf-8"},
      {"utf-8 with bom", "\xEF\xBB\xBFhello\n", "text/utf-8"},
      {"latin-1", "Caf\xE9 cr\xE8me br\xFBl\xE9\x65\n", "text/iso-8859-1"},
      {"utf-16le", std::string("\xFF\xFEh\0e\0l\0l\0o\0\n\0", 14), "text/utf-16le"},
      {"utf-16be", std::string("\xFE\xFF\0h\0e\0l\0l\0o\0\n", 14), "text/utf-16be"},
      {"utf-7", "+/v8-Hello", "text/utf-7"},
      {"8-bit outside latin-1", "caf\x81\x82 ok\n", "text/unknown-8bit"},
      {"ebcdic", "\xC8\x85\x93\x93\x96\x40\xE6\x96\x99\x93\x84\x15", "text/ebcdic"},
  };
  for (const SniffCase& c : cases) EXPECT_EQ(sniff(c.data), c.expected) << c.label;
}

TEST_F(ContentSniff, BinaryIsNotApplicable) {
  EXPECT_EQ(sniff(bytes({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 'a', 'b', 'c'})), "n/a");
  EXPECT_EQ(sniff(bytes({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03})), "n/a");  // gzip
  // UTF-32 is no text encoding of the list.
  EXPECT_EQ(sniff(std::string("\xFF\xFE\0\0h\0\0\0i\0\0\0", 12)), "n/a");
}

TEST_F(ContentSniff, GuessAnswersKindAndCharset) {
  // The same two strings are used for all three calls, so each call has to overwrite the answers
  // of the one before.
  ascommon::sstring charset;
  ascommon::sstring kind;
  const std::string text = "hello";
  // The return value tells text (1) from binary (0). Kind and charset joined by a slash give the
  // "text/us-ascii" that sniff sees.
  EXPECT_EQ(nsEmlBreakerUtils::guessCharset(reinterpret_cast<const uint8_t*>(text.data()), text.size(), charset,
                                            kind),
            1);
  EXPECT_STREQ(kind.c_str(), "text");
  EXPECT_STREQ(charset.c_str(), "us-ascii");

  const std::string binary = bytes({0, 1, 2, 3, 4});
  EXPECT_EQ(nsEmlBreakerUtils::guessCharset(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(),
                                            charset, kind),
            0);
  EXPECT_STREQ(kind.c_str(), "binary");
  EXPECT_STREQ(charset.c_str(), "binary");

  // A null buffer is answered as binary even with a length of 4; nothing is read from it.
  EXPECT_EQ(nsEmlBreakerUtils::guessCharset(nullptr, 4, charset, kind), 0);
  EXPECT_STREQ(kind.c_str(), "binary");
}

// Only the start of a large text is examined; the answer still comes.
TEST_F(ContentSniff, LargeTextIsGuessedFromItsStart) {
  std::string big(4 << 20, 'a');
  // Breaks the 4 MiB into lines of 80 letters, with newlines at 80, 161 and so on, so the sample
  // looks like ordinary text and not like one endless line.
  for (size_t i = 80; i < big.size(); i += 81) big[i] = '\n';
  EXPECT_EQ(sniff(big), "text/us-ascii");
}

}  // namespace
