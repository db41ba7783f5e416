// Body canonicalisation and body hashes against RFC 6376 §3.4.5 and the
// RFC 8463 Appendix A message, the tag readers, the check's verdicts, and
// the relaxed and simple header canonicalisation of the h= list.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <memory>
#include <string>

#include "engines/dkim/dkim.h"
#include "engines/htmlparser/header.h"
#include "support/test_host.h"

namespace {

using dkim::TypeCanonBody;

std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

std::string canonical(const std::string& body, TypeCanonBody canon) {
  ascommon::sstring out;
  EXPECT_EQ(dkim::canonicalizeBody(body.data(), body.size(), canon, out), 0);
  return text(out);
}

// The body of the RFC 8463 Appendix A example.
const std::string kRfc8463Body = "Hi.\r\n\r\nWe lost the game.  Are you hungry yet?\r\n\r\nJoe.\r\n";

class DkimTest : public orvel_test::TestHostFixture {
 protected:
  std::string bodyHash(const std::string& body, const char* a, const char* c, int32_t l = 0) {
    nsEmlComponents::CHeaderDKIM header;
    header.m_strA = a;
    header.m_strC = c;
    header.m_iL = l;
    ascommon::sstring out;
    const int32_t r = dkim::computeBodyHash(&header, ascommon::sstring(body.data(), body.size()), out);
    return r == 0 ? text(out) : "error " + std::to_string(r) + " [" + text(out) + "]";
  }
};

TEST_F(DkimTest, Rfc6376ExampleCanonicalForms) {
  const std::string body = " C \r\nD \t E\r\n\r\n\r\n";
  EXPECT_EQ(canonical(body, dkim::kCanonBodyRelaxed), " C\r\nD E\r\n");
  EXPECT_EQ(canonical(body, dkim::kCanonBodySimple), " C \r\nD \t E\r\n");
}

TEST_F(DkimTest, CanonicalFormsOfEdgeBodies) {
  struct Case {
    std::string body, simple, relaxed;
  };
  const Case cases[] = {
      {"", "\r\n", ""},
      {"\r\n\r\n", "\r\n", ""},
      {"  \r\n\t\r\n", "  \r\n\t\r\n", ""},  // blank lines are empty only once relaxed
      {"abc", "abc\r\n", "abc\r\n"},        // a last line without its line end gets one
      {"a\nb\n\n", "a\r\nb\r\n", "a\r\nb\r\n"},  // bare LF counts as CRLF
      {"a \r\nb", "a \r\nb\r\n", "a\r\nb\r\n"},
      {"text\r\n  \r\n", "text\r\n  \r\n", "text\r\n"},
      {"a\x0b\x0c  b\r\n", "a\x0b\x0c  b\r\n", "a\x0b\x0c b\r\n"},  // VT and FF are not whitespace
      {"a\rb\r\n", "a\rb\r\n", "a\rb\r\n"},                          // a lone CR is a byte of its line
      {std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical(c.body, dkim::kCanonBodySimple), c.simple) << c.body;
    EXPECT_EQ(canonical(c.body, dkim::kCanonBodyRelaxed), c.relaxed) << c.body;
  }
  ascommon::sstring out;
  EXPECT_EQ(dkim::canonicalizeBody("x", 1, static_cast<TypeCanonBody>(7), out), -50);
}

TEST_F(DkimTest, PublishedBodyHashes) {
  struct Case {
    std::string body;
    const char *a, *c, *bh;
  };
  const Case cases[] = {
      {kRfc8463Body, "ed25519-sha256", "relaxed/relaxed", "2jUSOH9NhtVGCQWNr9BrIAPreKQjO6Sn7XIkfJVOzv8="},
      {kRfc8463Body, "rsa-sha256", "simple/simple", "4bLNXImK9drULnmePzZNEBleUanJCX5PIsDIFoH4KTQ="},
      {"", "rsa-sha1", "simple/simple", "uoq1oCgLlTqpdDX/iUbLy7J1Wic="},
      {"", "rsa-sha256", "relaxed/relaxed", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      // Trailing whitespace lines vanish under relaxed.
      {"text\r\n  \r\n", "rsa-sha256", "simple/relaxed", "eDCyaw7m810RhFf0TmGWGkTYiT/1GwL4/PCOGIr3ew4="},
      {" C \r\nD \t E\r\n\r\n\r\n", "rsa-sha256", "relaxed/relaxed", "unak6JHq0wL+Q1HP7dW1tjBx9FLA6DffoZ0qrLwbbpo="},
      {" C \r\nD \t E\r\n\r\n\r\n", "RSA-SHA1", "relaxed/simple", "CSbuGGcoeYJFyw+cZO2DPFHmfCo="},
      // "relaxed" alone names the header form; the body stays simple.
      {" C \r\nD \t E\r\n", "rsa-sha256", "relaxed", "NOeivbQlDH9TmNKJUw7D53wZfsk8YMZ/hTuVVwTgi8s="},
      {" C \r\nD \t E\r\n", "rsa-sha256", "", "NOeivbQlDH9TmNKJUw7D53wZfsk8YMZ/hTuVVwTgi8s="},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyHash(c.body, c.a, c.c), c.bh) << c.body << " " << c.a << " " << c.c;
}

TEST_F(DkimTest, LengthTagLimitsOnlyWhenInsideTheBody) {
  // l=5 is "Hi.\r\n"; a limit past the canonical body, 0 and a negative one hash everything.
  EXPECT_EQ(bodyHash(kRfc8463Body, "rsa-sha256", "simple/simple", 5), "UrA8rmgY3eNBotmDWtzAmHyn5RyZv8Gea45sNGsP0zw=");
  for (int32_t l : {0, -3, static_cast<int32_t>(kRfc8463Body.size() + 1)})
    EXPECT_EQ(bodyHash(kRfc8463Body, "rsa-sha256", "simple/simple", l), "4bLNXImK9drULnmePzZNEBleUanJCX5PIsDIFoH4KTQ=")
        << l;
  EXPECT_EQ(bodyHash(kRfc8463Body, "rsa-sha256", "simple/simple", static_cast<int32_t>(kRfc8463Body.size())),
            "4bLNXImK9drULnmePzZNEBleUanJCX5PIsDIFoH4KTQ=");
}

TEST_F(DkimTest, UnknownAlgorithmIsAnError) {
  EXPECT_EQ(bodyHash("x\r\n", "rsa-md5", "simple/simple"), "error -50 []");
  EXPECT_EQ(bodyHash("x\r\n", "", "simple/simple"), "error -50 []");
}

TEST_F(DkimTest, TagReaders) {
  struct Algorithm {
    const char* a;
    dkim::TypeSigningAlgorithm expected;
  };
  for (const Algorithm& c : {Algorithm{"RSA-SHA1", dkim::kAlgorithmSha1}, {"rsa-sha256", dkim::kAlgorithmSha256},
                             {"sha2", dkim::kAlgorithmSha256}, {"rsa-md5", dkim::kAlgorithmUnknown}})
    EXPECT_EQ(dkim::getSigningAlgorithm(c.a), c.expected) << c.a;
  // c= text, body form, header form.
  struct Canon {
    const char* c;
    dkim::TypeCanonBody body;
    dkim::TypeCanonHeader header;
  };
  const Canon cases[] = {
      {"Simple/Relaxed", dkim::kCanonBodyRelaxed, dkim::kCanonHeaderSimple},
      {"relaxed/simple", dkim::kCanonBodySimple, dkim::kCanonHeaderRelaxed},
      {"relaxed/", dkim::kCanonBodySimple, dkim::kCanonHeaderRelaxed},
      {"RELAXED", dkim::kCanonBodySimple, dkim::kCanonHeaderRelaxed},
      {"rel/simple", dkim::kCanonBodySimple, dkim::kCanonHeaderRelaxed},  // a prefix of "relaxed"
      {"/relaxed", dkim::kCanonBodyRelaxed, dkim::kCanonHeaderSimple},
      {"other", dkim::kCanonBodySimple, dkim::kCanonHeaderSimple},
  };
  for (const Canon& c : cases) {
    EXPECT_EQ(dkim::getBodyCanonicalization(c.c), c.body) << c.c;
    EXPECT_EQ(dkim::getHeaderCanonicalization(c.c), c.header) << c.c;
  }
}

TEST_F(DkimTest, CheckSetsPassFailOrError) {
  nsEmlComponents::HeaderMap headers;
  Json::Value json;
  EXPECT_EQ(dkim::checkBodyHash(headers, "body\r\n", json), 0);
  EXPECT_TRUE(json.isNull());  // no signature: nothing

  auto* header = new nsEmlComponents::CHeaderDKIM();
  header->m_strA = "rsa-sha256";
  header->m_strC = "relaxed/relaxed";
  header->m_strBH = "2jUSOH9NhtVGCQWNr9BrIAPreKQjO6Sn7XIkfJVOzv8=";
  ASSERT_EQ(headers.add(ascommon::sstring("DKIM-SIGNATURE"), header), 0);
  dkim::checkBodyHash(headers, ascommon::sstring(kRfc8463Body.data(), kRfc8463Body.size()), json);
  EXPECT_EQ(json["check"].asString(), "PASS");
  // A second blank next to a blank passes relaxed and fails simple.
  const std::string doubled = "Hi.\r\n\r\nWe lost  the game.  Are you hungry yet?\r\n\r\nJoe.\r\n";
  dkim::checkBodyHash(headers, ascommon::sstring(doubled.data(), doubled.size()), json);
  EXPECT_EQ(json["check"].asString(), "PASS");
  header->m_strC = "relaxed/simple";
  dkim::checkBodyHash(headers, ascommon::sstring(doubled.data(), doubled.size()), json);
  EXPECT_EQ(json["check"].asString(), "FAIL");
  header->m_strA = "rsa-md5";
  dkim::checkBodyHash(headers, ascommon::sstring(doubled.data(), doubled.size()), json);
  EXPECT_EQ(json["check"].asString(), "ERROR");
  delete header;
}

// RFC 6376 §3.4.2: folds removed, whitespace runs one SP, none at either end;
// only SP and HTAB are whitespace, as in the body.
TEST_F(DkimTest, FoldWhitespaceIsTheRelaxedHeaderValue) {
  const struct {
    std::string value;
    std::string folded;
  } cases[] = {
      {"X", "X"},
      {"Y\t\r\n\tZ  ", "Y Z"},  // the RFC's example header B
      {"  lead and trail \t", "lead and trail"},
      {"a \t  b\t\tc", "a b c"},
      {"line\r\n continued\n\tagain", "line continued again"},
      {"\r\n x", "x"},
      {"a\vb\fc", "a\vb\fc"},
      {" \t \r\n ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    ascommon::sstring out("stale");
    EXPECT_EQ(dkim::foldWhitespace(ascommon::sstring(c.value.data(), c.value.size()), out), 0) << c.value;
    EXPECT_EQ(c.folded.empty() && !out.c_str() ? std::string() : text(out), c.folded) << c.value;
  }
}

class DkimHeaderHash : public DkimTest {
 protected:
  void SetUp() override {
    DkimTest::SetUp();
    headers_ = std::make_unique<nsEmlComponents::HeaderMap>(64);
    signature_ = std::make_unique<nsEmlComponents::CHeaderDKIM>();
    add("A", "X");
    add("B ", "Y\t\r\n\tZ  ");  // "B : Y<TAB>CRLF<TAB>Z  " as parsed
    signature_->m_strA = "rsa-sha256";
    signature_->m_strC = "relaxed/relaxed";
    signature_->m_strH = "a:b";
  }
  // Everything goes before the fixture counts the host's blocks.
  void TearDown() override {
    for (nsEmlComponents::HeaderMap::CIterator it(*headers_); it.isValid(); it.next()) delete *it.value();
    headers_.reset();
    signature_.reset();
    DkimTest::TearDown();
  }
  void add(const char* name, const char* raw) {
    auto* header = new nsEmlComponents::CHeader();
    header->m_strName = name;
    std::string upper(name);
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    header->m_strNameUpper = upper.c_str();
    header->m_strValueRaw = raw;
    ASSERT_EQ(headers_->add(header->m_strNameUpper, header), 0);
  }
  std::string canonicalHeaders() {
    ascommon::sstring out;
    const int32_t r = dkim::canonicalizeHeaders(signature_.get(), *headers_, out);
    return r == 0 ? (out.c_str() ? text(out) : "") : "error " + std::to_string(r);
  }
  std::string headerHash() {
    ascommon::sstring out;
    const int32_t r = dkim::computeHeaderHash(signature_.get(), *headers_, out);
    return r == 0 ? text(out) : "error " + std::to_string(r) + " [" + (out.c_str() ? text(out) : "") + "]";
  }
  std::unique_ptr<nsEmlComponents::HeaderMap> headers_;
  std::unique_ptr<nsEmlComponents::CHeaderDKIM> signature_;
};

// The example of RFC 6376 §3.4.5.
TEST_F(DkimHeaderHash, Rfc6376ExampleRelaxed) {
  EXPECT_EQ(canonicalHeaders(), "a:X\r\nb:Y Z\r\n");
  EXPECT_EQ(headerHash(), "Z+ZkX9PGzwcyuYxUmzhcD9WG92HNtA8pY1aFJZFrvSI=");
  signature_->m_strA = "rsa-sha1";
  EXPECT_EQ(headerHash(), "pwaCp6vewGfdzg7Wl5skYwTp+ig=");
}

// Simple keeps name and value as stored (the parser has dropped the blanks
// after the colon, so this is the RFC's form less those).
TEST_F(DkimHeaderHash, SimpleKeepsTheStoredText) {
  signature_->m_strC = "simple/relaxed";
  EXPECT_EQ(canonicalHeaders(), "A:X\r\nB :Y\t\r\n\tZ  \r\n");
  signature_->m_strC = "";  // no c= is simple
  EXPECT_EQ(headerHash(), "k9tWROTt8MBrQclKraAYXzuS4wE1azg8tsVlded68Z0=");
}

TEST_F(DkimHeaderHash, ListOrderAbsentNamesAndErrors) {
  signature_->m_strH = "::B:missing::A:";  // empty names skipped, absent ones too
  EXPECT_EQ(canonicalHeaders(), "b:Y Z\r\na:X\r\n");
  signature_->m_strH = "a:A";  // one header per name: given twice
  EXPECT_EQ(canonicalHeaders(), "a:X\r\na:X\r\n");
  signature_->m_strH = "";
  EXPECT_EQ(canonicalHeaders(), "");
  EXPECT_EQ(headerHash(), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");  // SHA-256 of nothing
  signature_->m_strA = "rsa-md5";
  EXPECT_EQ(headerHash(), "error -50 []");
  ascommon::sstring out("stale");
  EXPECT_EQ(dkim::computeHeaderHash(nullptr, *headers_, out), -50);
  EXPECT_EQ(dkim::canonicalizeHeaders(nullptr, *headers_, out), -50);
}

}  // namespace
