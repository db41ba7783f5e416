// The functions the cloud-query writers share with the real-time filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/array.h"
#include "engines/clouddata/cloudutils.h"
#include "support/test_host.h"

namespace {

// Runs CloudUtils' string helpers over tables of inputs: URL tail trimming, splitting, MD5 in hex
// and webmail address normalization. Results go through text() and texts(), which turn the
// project's strings and lists into standard ones that gtest can compare and print. The two tests
// without memory switch host().failAll() on just around the call under test and off again before
// the first expectation.
class CloudShared : public orvel_test::TestHostFixture {};

// A null c_str() becomes a marker, so an unset string never compares equal to an expected empty
// one. Passing the length keeps embedded zero bytes.
std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

std::vector<std::string> texts(const BBStringList& list) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < list.getSize(); ++i) out.push_back(text(list.getAt(i)));
  return out;
}

TEST_F(CloudShared, TrimUrlTail) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://a.com/x./", "http://a.com/x"},
      {"http://a.com/?#,", "http://a.com"},
      {"http://a.com/path", "http://a.com/path"},
      {"/", "/"},      // one byte is never changed
      {".", "."},
      {"//", "/"},     // the first byte stays
      {"a//", "a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ascommon::sstring s(c.in);
    CloudUtils::trimUrlTail(s);
    EXPECT_EQ(text(s), c.out) << c.in;
  }
  ascommon::sstring unset;
  CloudUtils::trimUrlTail(unset);
  EXPECT_TRUE(unset.isNull());
  // A zero byte is not one of the trimmed characters.
  ascommon::sstring zero;
  zero.append("ab\0", 3);
  CloudUtils::trimUrlTail(zero);
  EXPECT_EQ(zero.length(), 3u);
}

// The delimiters are a set of characters, not a sequence, so ", " cuts at either a comma or a
// blank. A null set gives the whole input as one piece.
TEST_F(CloudShared, SplitString) {
  const struct {
    const char* in;
    const char* delimiters;
    std::vector<std::string> out;
  } cases[] = {
      {"alpha  beta", " ", {"alpha", "beta"}},  // two blanks give no empty piece
      {" ,a,,b, ", ", ", {"a", "b"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"one", ",", {"one"}},
      {"a b", nullptr, {"a b"}},
  };
  for (const auto& c : cases) {
    BBStringList out;
    EXPECT_EQ(CloudUtils::splitString(c.in, out, c.delimiters), 0) << c.in;
    EXPECT_EQ(texts(out), c.out) << c.in;
  }
  BBStringList out;
  out.add(ascommon::sstring("kept"));
  // Null input is an error that must leave the list as it was; the comparison at the end covers
  // this call too.
  EXPECT_EQ(CloudUtils::splitString(nullptr, out, ","), -50);
  EXPECT_EQ(CloudUtils::splitString("x,y", out, ","), 0);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"kept", "x", "y"}));  // appends
}

TEST_F(CloudShared, SplitStringReportsAFailedAppend) {
  BBStringList out;
  host().failAll();
  // Pieces longer than the inline buffer need a block.
  const int32_t result = CloudUtils::splitString("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,b", out, ",");
  host().failAll(false);
  // The failure hits the first piece, so the short "b" after it must not be added either.
  EXPECT_EQ(result, -3);
  EXPECT_EQ(out.getSize(), 0u);
}

TEST_F(CloudShared, Md5HexFollowsRfc1321) {
  const struct {
    const char* in;
    const char* hex;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) EXPECT_EQ(text(CloudUtils::getMD5Hex(ascommon::sstring(v.in))), v.hex) << v.in;
  EXPECT_EQ(text(CloudUtils::getMD5Hex(ascommon::sstring())), "d41d8cd98f00b204e9800998ecf8427e");
  // The whole length counts, zero bytes included.
  ascommon::sstring withZero;
  withZero.append("a\0", 2);
  // This is the digest of "a" alone, which a hash that stops at the zero byte would give.
  EXPECT_NE(text(CloudUtils::getMD5Hex(withZero)), "0cc175b9c0f1b6a831c399e269772661");
}

// For the webmail domains the dots and the part from '+' on leave the local part, whose letter
// case stays, while the domain is lower-cased.
TEST_F(CloudShared, NormalizeWebmailAddress) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"john.doe+tag@gmail.com", "johndoe@gmail.com"},
      {"John.Doe@GMail.COM", "JohnDoe@gmail.com"},
      {"j.o.h.n@googlemail.com", "john@googlemail.com"},
      {"+tag@gmail.com", "@gmail.com"},
      {"john.doe+tag@example.com", "john.doe+tag@example.com"},
      // The webmail domain must be the whole domain of the address.
      {"john.doe@notgmail.com", "john.doe@notgmail.com"},
      {"john.doe@gmail.com.example.net", "john.doe@gmail.com.example.net"},
      {"john.doe@mail.gmail.company", "john.doe@mail.gmail.company"},
      {"x@gmail.com@example.org", "x@gmail.com@example.org"},
      {"no-at-sign gmail.com", "no-at-sign gmail.com"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const ascommon::sstring address(c.in);
    // The old content shows that the output is replaced even when the address needs no change or
    // is empty.
    ascommon::sstring out("old");
    EXPECT_EQ(CloudUtils::normalizeWebmailAddress(address, out), 0) << c.in;
    EXPECT_EQ(text(out), c.out) << c.in;
    EXPECT_EQ(text(address), c.in);  // the caller's address is left alone
  }
}

TEST_F(CloudShared, NormalizeWebmailAddressWithoutMemory) {
  const ascommon::sstring address("a.very.long.local.part.for.a.block+x@gmail.com");
  ascommon::sstring out;
  host().failAll();
  const int32_t result = CloudUtils::normalizeWebmailAddress(address, out);
  host().failAll(false);
  EXPECT_EQ(result, -102);
  EXPECT_TRUE(out.empty());
}

}  // namespace
