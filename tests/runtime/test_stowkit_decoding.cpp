// Transfer decoding of bodies through IMimeEntity::GetBody: the RFC 4648 and
// RFC 2045 examples, and the lenient readings of broken encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/library_suite.h"
#include "runtime/stowkit_binding.h"

using orvel_test::bodyOf;
using orvel_test::StowkitBinding;
using orvel_test::TreeHandle;

namespace {

struct Case {
  std::string encoded;
  std::string decoded;
};

class StowkitDecoding : public orvel_test::LibrarySuite<StowkitBinding> {
 protected:
  static void SetUpTestSuite() { bind(ORVEL_LIB_STOWKIT); }
  void SetUp() override { ASSERT_NE(lib_->packer, nullptr) << ascommon::platform::libraryErrorText(); }

  // The body of a one-part message in that transfer encoding.
  static std::string decode(const std::string& encoding, const std::string& body) {
    const std::string message = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: " + encoding +
                                "\r\n\r\n" + body;
    TreeHandle tree(lib_->packer, message);
    EXPECT_TRUE(tree);
    if (!tree) return {};
    EXPECT_EQ(bodyOf(tree.root(), stowkit::kBodyRaw), body);
    EXPECT_EQ(tree.content(), message);
    return bodyOf(tree.root());
  }
};

TEST_F(StowkitDecoding, Base64TestVectorsOfRfc4648) {
  const std::vector<Case> cases = {
      {"", ""},         {"Zg==", "f"},         {"Zm8=", "fo"},        {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode("base64", c.encoded), c.decoded) << c.encoded;
}

TEST_F(StowkitDecoding, Base64IsReadLeniently) {
  const std::vector<Case> cases = {
      {"Zm9v\r\nYmFy\r\n", "foobar"},            // line breaks
      {"Zm9 vYm\tFy", "foobar"},                 // blanks
      {"Zm9v!@#$%YmFy", "foobar"},               // stray characters
      {"Zm9vYg", "foob"},                        // padding missing
      {"Zm9vYmE", "fooba"},
      {"Zm8=Zm9v", "fofoo"},                     // encodings run together
      {"Zg==\r\nZm8=\r\n", "ffo"},
      {"Z", ""},                                 // a lone character is no byte
      {"====", ""},
      {"AP8A/w==", std::string("\0\xff\0\xff", 4)},  // NUL and 8-bit output
  };
  for (const Case& c : cases) EXPECT_EQ(decode("BASE64", c.encoded), c.decoded) << c.encoded;
}

TEST_F(StowkitDecoding, QuotedPrintableOfRfc2045) {
  const std::vector<Case> cases = {
      // Rule 1: an octet as "=" and two hexadecimal digits.
      {"=3D", "="},
      {"caf=E9 cr=C3=A8me", "caf\xe9 cr\xc3\xa8me"},
      // Rule 3: trailing blanks of an encoded line are transport padding.
      {"hello   \r\nworld\t \r\n", "hello\r\nworld\r\n"},
      // Rule 5: soft line breaks (the example of the rule).
      {"Now's the time =\r\nfor all folk to come=\r\n to the aid of their country.",
       "Now's the time for all folk to come to the aid of their country."},
      {"soft with padding=  \r\nnext", "soft with paddingnext"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode("quoted-printable", c.encoded), c.decoded) << c.encoded;
}

TEST_F(StowkitDecoding, QuotedPrintableIsReadLeniently) {
  const std::vector<Case> cases = {
      {"=3d=c3=a9", "=\xc3\xa9"},          // lower-case digits
      {"100% =ZZ sure", "100% =ZZ sure"},  // not an escape: kept
      {"ends with =4", "ends with =4"},    // a cut escape
      {"a = b", "a = b"},
      {"line1=\nline2\n", "line1line2\n"},  // LF line ends
      {"last line=", "last line"},          // soft break at the end of the data
      {"raw \xe9\xff 8-bit", "raw \xe9\xff 8-bit"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"=\r\n=\r\n", ""},
      {"\r\n\r\n", "\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode("Quoted-Printable", c.encoded), c.decoded) << c.encoded;
}

TEST_F(StowkitDecoding, IdentityAndUnknownEncodingsServeTheBytesAsTheyStand) {
  const std::string body = "begin 644 x\r\n=3D stays\r\n";
  for (const char* encoding : {"7bit", "8bit", "binary", "x-uuencode", "(comment) base65"}) {
    EXPECT_EQ(decode(encoding, body), body) << encoding;
  }
  TreeHandle tree(lib_->packer, "Content-Transfer-Encoding: base64 (the usual)\r\n\r\nZm9v");
  EXPECT_EQ(tree->GetTransferEncoding(), stowkit::kEncodingBase64);
  EXPECT_EQ(bodyOf(tree.root()), "foo");
  TreeHandle other(lib_->packer, "Content-Transfer-Encoding: x-uuencode\r\n\r\nZm9v");
  EXPECT_EQ(other->GetTransferEncoding(), stowkit::kEncodingOther);
}

TEST_F(StowkitDecoding, PartialReadsAndTheDecodedCache) {
  TreeHandle tree(lib_->packer, "Content-Transfer-Encoding: base64\r\n\r\nZm9vYmFy");
  char buffer[4] = {};
  EXPECT_EQ(tree->GetBody(nullptr, 0, stowkit::kBodyDecoded), 6);
  EXPECT_EQ(tree->GetBody(buffer, 3, stowkit::kBodyDecoded), 3);
  EXPECT_EQ(std::string(buffer, 3), "foo");
  EXPECT_EQ(tree->GetBody(buffer, 0, stowkit::kBodyDecoded), 0);
  EXPECT_EQ(bodyOf(tree.root()), "foobar");  // served again from the cache
  EXPECT_EQ(tree->GetBody(buffer, 3, 9), -1);  // unknown flags
}

}  // namespace
