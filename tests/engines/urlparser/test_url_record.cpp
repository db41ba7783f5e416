// The URL record: components, percent decoding, host and port, registered
// domain, validation rules, Base64 flags, the normalised URL and the free
// address helpers.
#include <gtest/gtest.h>

#include <string>

#include "engines/urlparser/url_memo.h"
#include "engines/urlparser/url_record.h"
#include "support/test_host.h"
#include "url_test_util.h"

using ascommon::sstring;
using url_test::str;
using urlutils::TUrl;

namespace {

// A record filled the way the parser fills it: "scheme://authority" followed
// by path, query and fragment, each component set at its position.
TUrl build(const std::string& scheme, const std::string& authority, const std::string& path = "",
           const std::string& query = "", const std::string& fragment = "") {
  std::string text = scheme.empty() ? "" : scheme + "://";
  const size_t authorityStart = text.size();
  text += authority;
  const size_t pathStart = text.size();
  text += path;
  const size_t queryStart = text.size();
  text += query;
  const size_t fragmentStart = text.size();
  text += fragment;
  TUrl u;
  // The setters take a buffer, a start and a length. They all get the same complete text, so the
  // positions stored in the record refer to one string.
  u.setUrlText(text.c_str(), 0, text.size());
  if (!scheme.empty()) u.setScheme(text.c_str(), 0, scheme.size());
  u.setAuthority(text.c_str(), authorityStart, authority.size());
  if (!path.empty()) u.setPath(text.c_str(), pathStart, path.size());
  if (!query.empty()) u.setQuery(text.c_str(), queryStart, query.size());
  if (!fragment.empty()) u.setFragment(text.c_str(), fragmentStart, fragment.size());
  return u;
}

// Adds nothing to the shared fixture. The record tests run under it, while the address helper and
// character class tests further down use plain TEST and do without it.
class UrlRecordTest : public orvel_test::TestHostFixture {};

// The extension is what follows the last dot of the last segment, with its case kept. Trailing
// slashes and dots are passed over first: "/a/b.html/" gives "html" and "/x.y.." gives "y". A dot
// in an earlier segment does not count, so "/dir.d/file" has none.
TEST_F(UrlRecordTest, ExtensionOfTheLastPathSegment) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/a/b.tar.gz", "gz"}, {"/a/b.html/", "html"},     {"/dir/file", ""}, {"/A/B.ZIP", "ZIP"}, {"/x.y..", "y"},
      {"/a.", ""},           {"/.htaccess", "htaccess"}, {"/a", ""},        {"/dir.d/file", ""}, {"/p.php/", "php"},
  };
  for (const Case& c : cases) {
    TUrl u;
    const std::string path = c.path;
    // Setting the path is enough to fill the extension; validate() is not called here.
    EXPECT_EQ(u.setPath(path.c_str(), 0, path.size()), 0);
    EXPECT_EQ(str(u.extension), c.extension) << c.path;
    EXPECT_EQ(str(u.path), c.path);
    EXPECT_EQ(u.pathLength, path.size());
  }
}

// The flag marks a shape, not a number that can be converted. Six hexadecimal characters pass and
// five do not. An 'x' is accepted as the second character after any digit shown ("1x2345") and at
// the very end ("ABCDEFX"), but "12x345" fails.
TEST_F(UrlRecordTest, HexadecimalAuthority) {
  struct Case {
    const char* authority;
    uint8_t hex;
  } cases[] = {
      {"0x7f000001", 1}, {"7f0000", 1},   {"abcde", 0},     {"0X7F00", 1},  {"1x2345", 1},
      {"12x345", 0},     {"deadbeef", 1}, {"dead.beef", 0}, {"ABCDEFX", 1}, {"0x7g0000", 0},
  };
  for (const Case& c : cases) {
    TUrl u;
    const std::string a = c.authority;
    u.setAuthority(a.c_str(), 0, a.size());
    EXPECT_EQ(u.hostIsHex, c.hex) << c.authority;
  }
}

// Decoding makes a single pass, so "%2541" becomes "%41" and not "A". Escapes for 00, 7F and the
// UTF-8 bytes C3 A9 stay as written, as do incomplete or malformed ones like "%4" and "%zz1".
TEST_F(UrlRecordTest, PercentDecoding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%41", "A"},     {"a%41", "aA"},   {"%41b", "Ab"},       {"%00x", "%00x"}, {"%7F", "%7F"},
      {"%7E", "~"},     {"%7e", "~"},     {"%4", "%4"},         {"%zz1", "%zz1"}, {"ab", "ab"},
      {"%2541", "%41"}, {"a%2Fb", "a/b"}, {"%C3%A9", "%C3%A9"},
  };
  for (const Case& c : cases) {
    TUrl u;
    sstring out;
    // Malformed escapes are no error: the result is 0 for them too, and the text is passed
    // through.
    EXPECT_EQ(u.percentDecode(sstring(c.in), out), 0);
    EXPECT_EQ(str(out), c.out) << c.in;
    EXPECT_EQ(u.ideographicDot, 0);
  }
}

TEST_F(UrlRecordTest, IdeographicDotsAndByteOrderMarks) {
  TUrl u;
  sstring out;
  // The literal is split after each escape because hexadecimal escapes are greedy: "\x82" directly
  // followed by 'b' would be read as one longer escape. The three-byte characters are U+3002,
  // U+FF0E and U+FF61, and each turns into a single '.'.
  u.percentDecode(sstring("a\xE3\x80\x82"
                          "b\xEF\xBC\x8E"
                          "c\xEF\xBD\xA1"
                          "d"),
                  out);
  EXPECT_EQ(str(out), "a.b.c.d");
  // A flag and not a count: three dots were replaced and the value is 1.
  EXPECT_EQ(u.ideographicDot, 1);

  // With stripBom left at its default the marks survive, although they begin with the same byte EF
  // as two of the dots replaced above.
  TUrl keep;
  keep.percentDecode(sstring("\xEF\xBB\xBFwww.a\xEF\xBB\xBF.com"), out);
  EXPECT_EQ(str(out), "\xEF\xBB\xBFwww.a\xEF\xBB\xBF.com");
  TUrl strip;
  // Has to be set before percentDecode(), which reads it. Both marks then go, the one inside the
  // host as well as the leading one.
  strip.stripBom = 1;
  strip.percentDecode(sstring("\xEF\xBB\xBFwww.a\xEF\xBB\xBF.com"), out);
  EXPECT_EQ(str(out), "www.a.com");
}

// URL components -> (valid, host kind, host, domain, flags).
TEST_F(UrlRecordTest, ValidationTable) {
  struct Case {
    const char* scheme;
    const char* authority;
    const char* path;
    bool valid;
    int32_t hostKind;
    const char* host;
    const char* domain;
    uint8_t hasWww;
    uint8_t bareHost;
  } cases[] = {
      {"http", "www.Example.com:8080", "/a", true, 0, "Example.com", "example.com", 1, 0},
      {"http", "Mail.Example.Co.Uk", "", true, 0, "Mail.Example.Co.Uk", "example.co.uk", 0, 0},
      {"http", "Example.CO.UK", "", true, 0, "Example.CO.UK", "example.co.uk", 0, 0},
      {"http", "a.b.c.example.de", "/", true, 0, "a.b.c.example.de", "example.de", 0, 0},
      {"http", "192.168.1.20", "/", true, 1, "192.168.1.20", "192.168.1.20", 0, 0},
      {"http", "[2001:db8::1]:8080", "/", true, 2, "[2001:db8::1]", "[2001:db8::1]", 0, 0},
      {"http", "[2001:db8::1]", "/", true, 2, "[2001:db8::1]", "[2001:db8::1]", 0, 0},
      {"http", "[::1]", "", true, 2, "[::1]", "[::1]", 0, 0},
      {"http", "3232235777", "/", true, 0, "3232235777", "3232235777", 0, 0},
      {"http", "0x7f000001", "/", true, 0, "0x7f000001", "0x7f000001", 0, 0},
      {"http", "0x00000001", "/", false, 0, "0x00000001", "", 0, 0},  // first byte 0
      {"ftp", "3232235777", "/", false, 0, "3232235777", "", 0, 0},   // a scheme of 3: no numeric host
      {"", "3232235777", "", false, 0, "3232235777", "", 0, 0},
      {"http", "a.com:65535", "/", false, 0, "", "", 0, 0},
      {"http", "a.com:65534", "/", true, 0, "a.com", "a.com", 0, 0},
      {"http", "a.com:80x", "/p", true, 0, "a.com", "a.com", 0, 0},  // one character after the digits
      {"http", "a.com:80xy", "/p", false, 0, "", "", 0, 0},          // more, with a path
      {"", "www.example.org", "", true, 0, "example.org", "example.org", 1, 0},
      {"", "example.net", "", true, 0, "example.net", "example.net", 0, 0},
      {"", "example.org", "", false, 0, "example.org", "example.org", 0, 0},  // not a bare-domain ending
      {"", "shop.example.com.br", "", true, 0, "shop.example.com.br", "example.com.br", 0, 0},
      {"", "joe@example.com", "", false, 0, "joe@example.com", "joe@example.com", 0, 1},
      {"", "joe@example", "", false, 0, "joe@example", "", 0, 0},
      {"http", "joe@example.com", "/", true, 0, "joe@example.com", "joe@example.com", 0, 0},
      {"http", "a..b.com", "/", true, 0, "a..b.com", "b.com", 0, 0},
      {"http", "a.b..com", "/", false, 0, "a.b..com", "", 0, 0},
      {"http", "a...com", "/", false, 0, "a...com", "", 0, 0},
      {"", "a..example.com", "", false, 0, "a..example.com", "", 0, 0},  // no "http" in the text
      {"http", "localhost", "/", false, 0, "localhost", "", 0, 0},
      {"gopher", "example.com", "/", false, 0, "", "", 0, 0},
      {"http", "", "/", false, 0, "", "", 0, 0},
      {"http", "example.com.", "", true, 0, "example.com", "example.com", 0, 0},
  };
  for (const Case& c : cases) {
    TUrl u = build(c.scheme, c.authority, c.path);
    const std::string label = std::string(c.scheme) + "://" + c.authority + c.path;
    EXPECT_EQ(u.validate(), c.valid) << label;
    // The invalid rows all carry kind 0, so as the table stands the kind is compared for valid
    // rows only. Give an invalid row a nonzero kind to have it checked.
    if (c.valid || c.hostKind) {
      EXPECT_EQ(u.hostKind, c.hostKind) << label;
    }
    // An empty host in the table means "not compared", not "expected to be empty". The rows with a
    // refused port therefore say nothing about the host that remains.
    if (*c.host) {
      EXPECT_EQ(str(u.getHost()), c.host) << label;
    }
    // The same convention holds for the domain: "localhost" and "a.b..com" make no claim about it.
    if (*c.domain) {
      EXPECT_EQ(str(u.getDomain()), c.domain) << label;
    }
    EXPECT_EQ(u.hasWww, c.hasWww) << label;
    EXPECT_EQ(u.bareHost, c.bareHost) << label;
  }
}

TEST_F(UrlRecordTest, PortAndTextAfterIt) {
  TUrl u = build("http", "a.com:8080");
  ASSERT_TRUE(u.validate());
  EXPECT_EQ(u.port, 8080);

  // Without path, query or fragment the text after the port is cut off the
  // authority and the URL text.
  TUrl cut = build("http", "a.com:80xyz");
  // validate() changes the record here, so the texts below must be read after it. In the table
  // above, "a.com:80xy" followed by "/p" is refused instead of cut.
  ASSERT_TRUE(cut.validate());
  EXPECT_EQ(str(cut.decodedAuthority), "a.com:80");
  EXPECT_EQ(str(cut.urlText), "http://a.com:80");
  EXPECT_EQ(str(cut.getHost()), "a.com");

  // A query behind the same authority is enough to turn the cut into a refusal.
  TUrl query = build("http", "a.com:80xyz", "", "?q=1");
  EXPECT_FALSE(query.validate());
}

TEST_F(UrlRecordTest, SchemeCheckKeepsTheRecognisedName) {
  // The recognised name may stand at the end of the scheme. "xhttp" passes, schemeStart moves from
  // 0 to 1, and the raw URL then begins at "http", without the 'x'.
  TUrl junk = build("xhttp", "example.com", "/");
  ASSERT_TRUE(junk.validate());
  EXPECT_EQ(junk.schemeStart, 1u);
  EXPECT_EQ(str(junk.getDecodedScheme()), "http");
  EXPECT_EQ(str(junk.getRawUrl()), "http://example.com/");

  // Recognition ignores case but does not rewrite the text, so code that compares the stored
  // scheme must allow for "HTTPS".
  TUrl https = build("HTTPS", "example.com", "/");
  ASSERT_TRUE(https.validate());
  EXPECT_EQ(str(https.decodedScheme), "HTTPS");
  EXPECT_EQ(https.schemeStart, 0u);

  // The check works on the decoded scheme: "%68" is 'h'.
  TUrl escaped = build("%68ttp", "example.com", "/");
  ASSERT_TRUE(escaped.validate());
  EXPECT_EQ(str(escaped.decodedScheme), "http");

  // "sftp" is not kept as a name of its own. It is handled like "xhttp": one character is skipped
  // and "ftp" remains.
  TUrl ftp = build("sftp", "example.com", "/");
  ASSERT_TRUE(ftp.validate());
  EXPECT_EQ(str(ftp.decodedScheme), "ftp");
  EXPECT_EQ(ftp.schemeStart, 1u);
}

TEST_F(UrlRecordTest, Base64Flags) {
  // "user@example.com" and "http://evil.example/x" in Base64.
  TUrl query = build("http", "a.com", "/", "dXNlckBleGFtcGxlLmNvbQ==");
  // The Base64 flags are set by validate(), so it has to run before they are read.
  ASSERT_TRUE(query.validate());
  EXPECT_EQ(query.atInBase64Query, 1);

  // The query as the parser stores it begins with '?': decoding starts after it.
  TUrl marked = build("http", "a.com", "/", "?dXNlckBleGFtcGxlLmNvbQ==");
  ASSERT_TRUE(marked.validate());
  EXPECT_EQ(marked.atInBase64Query, 1);
  // The flags are not negative, so a sum of 0 means that both are 0.
  EXPECT_EQ(marked.atInBase64Path + marked.httpInBase64Path, 0);

  // "hello!" has no at sign; "?a@b" is too short to be looked at.
  for (const char* plain : {"?aGVsbG8h", "?YUBi"}) {
    TUrl other = build("http", "a.com", "/", plain);
    ASSERT_TRUE(other.validate());
    EXPECT_EQ(other.atInBase64Query, 0) << plain;
  }

  // The path check decodes the text after the last '/', here 22 characters without the "=="
  // padding, which is not required.
  TUrl path = build("http", "a.com", "/r/dXNlckBleGFtcGxlLmNvbQ");
  ASSERT_TRUE(path.validate());
  EXPECT_EQ(path.atInBase64Path, 1);
  EXPECT_EQ(path.httpInBase64Path, 0);

  // The decoded text starts with "http" and contains no '@', so this row and the one before show
  // that the two path flags are set independently.
  TUrl redirect = build("http", "a.com", "/go/aHR0cDovL2V2aWwuZXhhbXBsZS94");
  ASSERT_TRUE(redirect.validate());
  EXPECT_EQ(redirect.httpInBase64Path, 1);
  EXPECT_EQ(redirect.atInBase64Path, 0);

  // A last '/' within the last two characters stops the path check.
  TUrl tail = build("http", "a.com", "/dXNlckBleGFtcGxlLmNvbQ/x");
  ASSERT_TRUE(tail.validate());
  EXPECT_EQ(tail.atInBase64Path, 0);

  // Bytes from 0x80 in the decoded text clear the check.
  TUrl binary = build("http", "a.com", "/r/QP9A");  // 40 FF 40
  // 0x40 is '@', so the decoded text has two at signs and the flag still stays 0.
  ASSERT_TRUE(binary.validate());
  EXPECT_EQ(binary.atInBase64Path, 0);

  TUrl invalid = build("", "example.org", "", "dXNlckBleGFtcGxlLmNvbQ==");
  EXPECT_FALSE(invalid.validate());
  // The query holds the same encoded address as above, but the record is invalid, and the flag is
  // not set.
  EXPECT_EQ(invalid.atInBase64Query, 0);
}

TEST_F(UrlRecordTest, NormalisedUrl) {
  TUrl plain = build("http", "a.com", "/x%41");
  ASSERT_TRUE(plain.validate());
  EXPECT_EQ(str(plain.getUrl()), "http://a.com/xA");
  // getUrl() stores its result in the record, and built marks that this has been done.
  EXPECT_EQ(plain.built, 1);
  EXPECT_EQ(str(plain.getDecodedUrl()), "http://a.com/xA");
  EXPECT_EQ(str(plain.getDecodedPath()), "/xA");

  // A decoded URL of 3000 characters: scheme, "://" and the raw authority.
  TUrl threeThousand = build("http", "example.com", "/" + std::string(3000 - 19, 'p'));
  ASSERT_TRUE(threeThousand.validate());
  ASSERT_EQ(threeThousand.getDecodedUrl().length(), 3000u);
  EXPECT_EQ(str(threeThousand.getUrl()), "http://example.com");

  TUrl exactly = build("http", "example.com", "/" + std::string(2048 - 19, 'p'));
  ASSERT_TRUE(exactly.validate());
  // 19 + 2029 = 2048 characters are still returned whole, path included.
  EXPECT_EQ(exactly.getUrl().length(), 2048u);

  // Scheme and authority of 2049 characters or more: no usable URL.
  TUrl huge = build("http", std::string(2041, 'a') + ".com", "/");
  // Here even the fallback is too long: 7 + 2041 + 4 = 2052 characters. The record is nevertheless
  // valid, so callers must expect an empty URL after a successful validate().
  ASSERT_TRUE(huge.validate());
  EXPECT_TRUE(huge.getUrl().empty());
  // The empty result counts as computed too; built being 1 does not promise that there is text.
  EXPECT_EQ(huge.built, 1);
}

TEST_F(UrlRecordTest, RawTextAccessors) {
  TUrl u = build("http", "www.example.com", "/p", "?q", "#f");
  ASSERT_TRUE(u.validate());
  EXPECT_EQ(str(u.getRawUrl()), "http://www.example.com/p?q#f");
  EXPECT_EQ(str(u.getUrlFromScheme()), "http://www.example.com/p?q#f");
  EXPECT_EQ(str(u.getAuthorityAndRest()), "example.com/p?q#f");
  // The components include their leading '/', '?' or '#', so they can be joined again without
  // adding separators.
  EXPECT_EQ(str(u.path), "/p");
  EXPECT_EQ(str(u.query), "?q");
  EXPECT_EQ(str(u.fragment), "#f");
}

TEST_F(UrlRecordTest, ClearAndCopies) {
  TUrl u = build("http", "www.example.com", "/x.html", "?dXNlckBleGFtcGxlLmNvbQ==");
  ASSERT_TRUE(u.validate());
  // These two calls fill the computed forms, so that the copies below have something to carry
  // over.
  u.getUrl();
  u.getDomain();
  u.setEmbedded(true);
  u.entityInHost = 1;
  u.encodedDomain = 1;

  TUrl copy(u);
  EXPECT_EQ(str(copy.getUrl()), str(u.getUrl()));
  // Reads the field and not getDomain(), which could compute the value anew and hide a form that
  // was not copied.
  EXPECT_EQ(str(copy.domain), "example.com");
  EXPECT_TRUE(copy.isEmbedded());
  EXPECT_EQ(copy.entityInHost, 1);
  EXPECT_EQ(copy.encodedDomain, 1);
  EXPECT_EQ(str(copy.extension), "html");

  TUrl assigned;
  assigned = copy;
  EXPECT_EQ(assigned.hasWww, 1);
  EXPECT_EQ(str(assigned.host), "example.com");

  // Clearing comes after the copies were checked, because copy was compared with u while u still
  // had its content.
  u.clear();
  const TUrl fresh;
  for (const sstring* s :
       {&u.scheme, &u.decodedScheme, &u.rawAuthority, &u.path, &u.extension, &u.query, &u.fragment, &u.urlText,
        &u.decodedAuthority, &u.decodedUrl, &u.host, &u.domain, &u.decodedPath, &u.normalizedUrl}) {
    EXPECT_TRUE(s->empty());
  }
  // Positions and lengths are unsigned and small, so the sum is 0 when each of them is 0. A new
  // field of this kind has to be added here by hand, as do new texts and flags in their lists.
  EXPECT_EQ(u.urlStart + u.schemeStart + u.schemeLength + u.authorityStart + u.authorityLength + u.pathStart +
                u.pathLength + u.queryStart + u.queryLength + u.fragmentStart + u.fragmentLength,
            0u);
  EXPECT_EQ(u.hostIsHex + u.stripBom + u.entityInHost + u.ideographicDot + u.embedded + u.bareHost + u.atInBase64Query +
                u.atInBase64Path + u.httpInBase64Path + u.built + u.hasWww + u.encodedDomain,
            0);
  // Compared with a new record, so the test does not fix which value hostKind starts with.
  EXPECT_EQ(u.hostKind, fresh.hostKind);
  EXPECT_EQ(u.port, 0);
}

TEST_F(UrlRecordTest, DomainOfInvalidUtf8HostStaysEmpty) {
  // C3 opens a two-byte sequence, but '(' cannot continue it. getHost() returns the bytes
  // unchanged, whereas getDomain() gives an empty text. Neither needs validate() to have run.
  TUrl u = build("http", "a.\xC3(.com", "/");
  EXPECT_EQ(str(u.getHost()), "a.\xC3(.com");
  EXPECT_TRUE(u.getDomain().empty());
}

// Exactly four numbers up to 255 are required. One leading dot is accepted, two or a trailing one
// are not; "00" passes as a number and "01" does not. The last row has a number beyond 32 bits,
// which must be refused and not wrap round into range.
TEST(UrlAddressHelpers, IPv4) {
  struct Case {
    const char* text;
    bool ipv4;
  } cases[] = {
      {"1.2.3.4", true},   {"255.255.255.255", true}, {"0.0.0.0", true},
      {".1.2.3.4", true},  {"00.1.2.3", true},        {"256.1.1.1", false},
      {"01.2.3.4", false}, {"1.2.3", false},          {"1.2.3.4.5", false},
      {"1..2.3", false},   {"1.2.3.4.", false},       {"..1.2.3.4", false},
      {" 1.2.3.4", false}, {"+1.2.3.4", false},       {"1.2.3.4a", false},
      {"", false},         {"3232235777", false},     {"1.2.3.99999999999", false},
  };
  for (const Case& c : cases) EXPECT_EQ(urlutils::isIPv4(c.text, std::strlen(c.text)), c.ipv4) << c.text;
}

// Without "::" there must be eight groups of at most four hexadecimal digits; "::" may appear
// once. Brackets are optional but must come as a pair. A dotted IPv4 tail is refused.
TEST(UrlAddressHelpers, IPv6) {
  struct Case {
    const char* text;
    bool ipv6;
  } cases[] = {
      {"::", true},
      {"::1", true},
      {"[::1]", true},
      {"2001:db8::1", true},
      {"[2001:db8::1]", true},
      {"1:2:3:4:5:6:7:8", true},
      {"[1:2:3:4:5:6:7:8]", true},
      {"1:2:3:4:5:6:7", false},
      {"1::2::3", false},
      {"12345::1", false},
      {"fffff::", false},
      {"ffff::", true},
      {"[::1", false},
      {"[::1x", false},
      {"::1]", false},
      {"1:2:3:4:5:6:7:", false},
      {":1:2", false},
      {"::ffff:1.2.3.4", false},
      {"g::1", false},
      {"", false},
      {"[]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(urlutils::isIPv6(c.text, std::strlen(c.text)), c.ipv6) << c.text;
}

TEST(UrlAddressHelpers, HostType) {
  // The last argument decides whether a whole number may count as an IPv4 address.
  EXPECT_EQ(urlutils::getHostType("1.2.3.4", 7, false), 1);
  EXPECT_EQ(urlutils::getHostType("[::1]", 5, false), 2);
  EXPECT_EQ(urlutils::getHostType("3232235777", 10, false), 0);
  // 3232235777 is 0xC0A80101, that is 192.168.1.1.
  EXPECT_EQ(urlutils::getHostType("3232235777", 10, true), 1);
  EXPECT_EQ(urlutils::getHostType("0x7f000001", 10, true), 1);
  EXPECT_EQ(urlutils::getHostType("0x0000001", 9, true), 0);    // first byte 0
  EXPECT_EQ(urlutils::getHostType("12345", 5, true), 0);        // shorter than 6
  EXPECT_EQ(urlutils::getHostType("0xffffffff", 10, true), 0);  // inet_addr's failure value
  EXPECT_EQ(urlutils::getHostType("example.com", 11, true), 0);
}

TEST(UrlAddressHelpers, ByteOrderMarkCount) {
  EXPECT_EQ(urlutils::countUtf8Bom("", 0), 0u);
  EXPECT_EQ(urlutils::countUtf8Bom("\xEF\xBB\xBF", 3), 1u);
  EXPECT_EQ(urlutils::countUtf8Bom("\xEF\xBB", 2), 0u);
  // 1 + 3 + 3 + 1 + 3 = 11 bytes: two marks side by side and one after ASCII are all counted.
  EXPECT_EQ(urlutils::countUtf8Bom("a\xEF\xBB\xBF\xEF\xBB\xBFz\xEF\xBB\xBF", 11), 3u);
  // The scan steps 3 bytes at any byte from 0x80 with two more after it.
  EXPECT_EQ(urlutils::countUtf8Bom("\xEF\xEF\xBB\xBF", 4), 0u);
  // The step from C3 covers C3 A9 EF and lands on BB, inside the mark, which is therefore missed.
  // In the next line 'z' fills the step, and the scan lands exactly on EF.
  EXPECT_EQ(urlutils::countUtf8Bom("\xC3\xA9\xEF\xBB\xBF", 5), 0u);
  EXPECT_EQ(urlutils::countUtf8Bom("\xC3\xA9z\xEF\xBB\xBF", 6), 1u);
  // C3 has only one byte after it, so a mark cannot begin there and the scan must not read past
  // the end.
  EXPECT_EQ(urlutils::countUtf8Bom("ab\xC3\xA9", 4), 0u);
  // Marks at every offset after ASCII of every length up to two words, and
  // the three-byte step carried across word boundaries.
  for (size_t ascii = 0; ascii <= 17; ++ascii) {
    // The first mark is counted. The second is hidden by the C3 before it, whose step takes C3 EF
    // BB and leaves only BF. For ascii = 10 the text is 10 + 3 + 1 + 4 = 18 bytes long.
    const std::string text = std::string(ascii, 'a') + "\xEF\xBB\xBF" + std::string(ascii % 9, 'b') + "\xC3\xEF\xBB\xBF";
    EXPECT_EQ(urlutils::countUtf8Bom(text.data(), text.size()), 1u) << ascii;
    // One byte less makes the last step end exactly at the end of the text; the count must not
    // change.
    EXPECT_EQ(urlutils::countUtf8Bom(text.data(), text.size() - 1), 1u) << ascii;
  }
}

TEST(UrlAddressHelpers, PercentEncode) {
  sstring out;
  // '/' is escaped as well, so this suits a single value and not a complete URL. Each byte of a
  // UTF-8 character gets its own escape, with upper-case digits.
  EXPECT_EQ(urlutils::percentEncode(sstring("aZ09 /\xC3\xA9"), out), 0);
  EXPECT_EQ(str(out), "aZ09%20%2F%C3%A9");
  // out still holds the previous result, so this also shows that it is replaced and not appended
  // to.
  EXPECT_EQ(urlutils::percentEncode(sstring(""), out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(UrlCharClasses, Table) {
  using urlutils::charClass;
  EXPECT_EQ(charClass('q'), urlutils::kUrlClassLetter);
  EXPECT_EQ(charClass('Q'), urlutils::kUrlClassLetter);
  EXPECT_EQ(charClass('7'), urlutils::kUrlClassDigit);
  // '&' is absent although RFC 3986 lists it as a sub-delimiter; this table puts it in
  // kUrlClassOther, as the loop further down checks.
  for (char c : std::string("!$'()*+,;=")) EXPECT_EQ(charClass(c), urlutils::kUrlClassSubDelim) << c;
  for (char c : std::string("-._~")) EXPECT_EQ(charClass(c), urlutils::kUrlClassMark) << c;
  for (char c : std::string(" \"<>[]^`{|}")) EXPECT_EQ(charClass(c), urlutils::kUrlClassBreak) << c;
  for (char c : std::string("#%&/:?@\\\x7F\x01")) EXPECT_EQ(charClass(c), urlutils::kUrlClassOther) << c;
  EXPECT_EQ(charClass(0xC3), urlutils::kUrlClassOther);
}

// Records of one URL at two places are alike; a difference in any field
// but the position tells them apart.
TEST_F(UrlRecordTest, SameAsIgnoresOnlyThePosition) {
  const url_test::Extraction e =
      url_test::extract("a http://www.example.com/p?q=1 b http://www.example.com/p?q=1 c http://www.example.com/p?q=2");
  ASSERT_EQ(e.urls.size(), 3u);
  // Makes sure the positions really differ; otherwise the next check would prove nothing about
  // ignoring them.
  EXPECT_NE(e.urls[0].urlStart, e.urls[1].urlStart);
  EXPECT_TRUE(e.urls[0].sameAs(e.urls[1]));
  EXPECT_FALSE(e.urls[0].sameAs(e.urls[2]));

  TUrl changed(e.urls[1]);
  changed.urlStart = 999;
  EXPECT_TRUE(changed.sameAs(e.urls[0]));
  changed.setEmbedded(true);
  EXPECT_FALSE(changed.sameAs(e.urls[0]));
  // A new copy for each field, since changed already differs by its embedded flag and would fail
  // the comparison anyway.
  TUrl computed(e.urls[1]);
  computed.domain = sstring("other.example");  // a cached form makes a difference too
  EXPECT_FALSE(computed.sameAs(e.urls[0]));
  TUrl port(e.urls[1]);
  port.port = 8080;
  EXPECT_FALSE(port.sameAs(e.urls[0]));
}

TEST_F(UrlRecordTest, MemoFindsLikeRecordsAndCapsVariants) {
  const url_test::Extraction e = url_test::extract("x http://a.example.com/1 y http://a.example.com/1 z http://b.example.org/");
  ASSERT_EQ(e.urls.size(), 3u);
  urlutils::TUrlMemo<int> memo;
  // An unknown record gives a null pointer, so the result must be tested before it is read.
  EXPECT_EQ(memo.find(e.urls[0]), nullptr);
  const int* kept = memo.add(e.urls[0], 7);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, 7);
  // Found although only the first record was added: the second differs from it in position alone.
  ASSERT_NE(memo.find(e.urls[1]), nullptr);
  EXPECT_EQ(*memo.find(e.urls[1]), 7);
  EXPECT_EQ(*memo.add(e.urls[1], 8), 7);  // a like record keeps the first value
  // Looking up does not insert. This record takes up no place among the variants added below.
  EXPECT_EQ(memo.find(e.urls[2]), nullptr);

  // Variants of one URL text (here: other ports) up to the cap are kept apart.
  std::vector<TUrl> variants(urlutils::TUrlMemo<int>::kMaxVariants + 1, e.urls[2]);
  // Ports from 1 upwards make every variant differ from the others while the URL text stays the
  // same.
  for (size_t i = 0; i < variants.size(); ++i) variants[i].port = static_cast<int32_t>(i + 1);
  for (size_t i = 0; i < variants.size(); ++i) {
    const int* value = memo.add(variants[i], static_cast<int>(i));
    if (i < urlutils::TUrlMemo<int>::kMaxVariants) {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, static_cast<int>(i));
    } else {
      // Only the last variant gets here. add() returns null once the cap is reached and stores
      // nothing, so callers need a way to go on without a kept value.
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(memo.find(variants[i]), nullptr);
    }
  }
  // The refusal does not push out earlier variants: the second one still has its value 1.
  EXPECT_EQ(*memo.find(variants[1]), 1);
}

}  // namespace
