// URL extraction from text: what is found where, the record each URL gets,
// the caps, failures, text preparation, and the equality of the parser's
// results with a literal byte-by-byte scanner on adversarial and random
// texts (the parser reuses path runs and defers copies; results must not
// change).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engines/urlparser/url_parser.h"
#include "reference_scanner.h"
#include "support/test_host.h"
#include "url_test_util.h"

using url_test::extract;
using url_test::rawUrls;
using url_test::str;
using urlutils::TUrl;
using urlutils::TUrlVector;

namespace {

class UrlParserTest : public orvel_test::TestHostFixture {};

struct Found {
  std::string raw;
  int32_t hostKind;
  std::string host;
  std::string domain;
  std::string flags;  // letters: e embedded, b bareHost, s stripBom, i ideographicDot
};

std::string flagsOf(const TUrl& u) {
  std::string f;
  if (u.embedded) f += 'e';
  if (u.bareHost) f += 'b';
  if (u.stripBom) f += 's';
  if (u.ideographicDot) f += 'i';
  return f;
}

// Text -> the URLs found, in order.
TEST_F(UrlParserTest, ExtractionTable) {
  struct Case {
    std::string text;
    bool allowBare;
    std::vector<Found> found;
  } cases[] = {
      {"Visit example.com.", false, {{"example.com", 0, "example.com", "example.com", ""}}},
      {"see http://0x7f000001/ now", false, {{"http://0x7f000001/", 0, "0x7f000001", "0x7f000001", ""}}},
      {"0x7f000001 alone", false, {}},
      {"localhost and words", false, {}},
      {"http://a.com/r?u=http://b.com/x",
       false,
       {{"http://a.com/r?u=http://b.com/x", 0, "a.com", "a.com", ""}, {"http://b.com/x", 0, "b.com", "b.com", "e"}}},
      {"xhttp://a.com/", false, {{"http://a.com/", 0, "a.com", "a.com", ""}}},
      {"1http://a.com/p", false, {{"http://a.com/p", 0, "a.com", "a.com", ""}}},
      {"go http://[2001:db8::1]:8080/index.html now",
       false,
       {{"http://[2001:db8::1]:8080/index.html", 2, "[2001:db8::1]", "[2001:db8::1]", ""}}},
      {"http://[::1]/", false, {{"http://[::1]/", 2, "[::1]", "[::1]", ""}}},
      {"[::1] and [2001:db8::1]", false, {}},
      {"mail joe@example.com", false, {}},
      {"mail joe@example.com", true, {{"joe@example.com", 0, "joe@example.com", "joe@example.com", "b"}}},
      {"mailto:joe@example.com", true, {{"joe@example.com", 0, "joe@example.com", "joe@example.com", "b"}}},
      {"www.example.org/path", false, {{"www.example.org/path", 0, "example.org", "example.org", ""}}},
      {"example.org", false, {}},
      {"HTTP://WWW.EXAMPLE.CO.UK/x", false, {{"HTTP://WWW.EXAMPLE.CO.UK/x", 0, "EXAMPLE.CO.UK", "example.co.uk", ""}}},
      {"http://192.168.0.1/a", false, {{"http://192.168.0.1/a", 1, "192.168.0.1", "192.168.0.1", ""}}},
      {"https://ex%61mple.com/%7Euser",
       false,
       {{"https://ex%61mple.com/%7Euser", 0, "example.com", "example.com", ""}}},
      {"http%3A%2F%2Fexample.com%2Fx", false, {{"http%3A%2F%2Fexample.com%2Fx", 0, "example.com", "example.com", ""}}},
      {"http://exa\xEF\xBB\xBFmple.com/",
       false,
       {{"http://exa\xEF\xBB\xBFmple.com/", 0, "example.com", "example.com", "s"}}},
      {"example\xE3\x80\x82"
       "com",
       false,
       {{"example\xE3\x80\x82"
         "com",
         0, "example.com", "example.com", "i"}}},
      {"http://a.com:abc", false, {{"http://a.com", 0, "a.com", "a.com", ""}}},
      {"note:see example.com", false, {{"example.com", 0, "example.com", "example.com", ""}}},
      {"a.com:80/x", false, {{"a.com:80/x", 0, "a.com", "a.com", ""}}},
      {"<http://a.com/x>", false, {{"http://a.com/x", 0, "a.com", "a.com", ""}}},
      {"http://a.com/#a#b", false, {{"http://a.com/#a", 0, "a.com", "a.com", ""}}},
      {"http://a.com&b", false, {{"http://a.com", 0, "a.com", "a.com", ""}}},
      {"http:\\\\a.com/x", false, {{"http:\\\\a.com/x", 0, "a.com", "a.com", ""}}},
      {"http://a.b", false, {}},  // fewer than six bytes after ':'
      {"http://www.a.com/www.b.com/",
       false,
       {{"http://www.a.com/www.b.com/", 0, "a.com", "a.com", ""}, {"www.b.com/", 0, "b.com", "b.com", "e"}}},
      {"http://a.com/x\xC3\xA9y", false, {{"http://a.com/x", 0, "a.com", "a.com", ""}}},
      {"foo.com,bar.net;", false, {{"foo.com", 0, "foo.com", "foo.com", ""}, {"bar.net", 0, "bar.net", "bar.net", ""}}},
  };
  for (const Case& c : cases) {
    auto e = extract(c.text, c.allowBare);
    EXPECT_EQ(e.result, 0) << c.text;
    ASSERT_EQ(e.urls.size(), c.found.size()) << c.text;
    for (size_t i = 0; i < c.found.size(); ++i) {
      TUrl& u = e.urls[i];
      const Found& f = c.found[i];
      EXPECT_EQ(str(u.getRawUrl()), f.raw) << c.text;
      EXPECT_EQ(u.hostKind, f.hostKind) << c.text;
      EXPECT_EQ(str(u.getHost()), f.host) << c.text;
      EXPECT_EQ(str(u.getDomain()), f.domain) << c.text;
      EXPECT_EQ(flagsOf(u), f.flags) << c.text;
    }
  }
}

TEST_F(UrlParserTest, ComponentsAndPositions) {
  const std::string text = "Go to HTTP://www.Example.com:8080/a/b.tar.gz?x=1#top now";
  auto e = extract(text);
  ASSERT_EQ(e.urls.size(), 1u);
  TUrl& u = e.urls[0];
  EXPECT_EQ(u.urlStart, 6u);
  EXPECT_EQ(str(u.urlText), "HTTP://www.Example.com:8080/a/b.tar.gz?x=1#top");
  EXPECT_EQ(str(u.scheme), "HTTP");
  EXPECT_EQ(str(u.decodedScheme), "HTTP");
  EXPECT_EQ(str(u.rawAuthority), "www.Example.com:8080");
  EXPECT_EQ(u.authorityStart, 7u);
  EXPECT_EQ(str(u.path), "/a/b.tar.gz");
  EXPECT_EQ(u.pathStart, 27u);
  EXPECT_EQ(str(u.extension), "gz");
  EXPECT_EQ(str(u.query), "?x=1");
  EXPECT_EQ(str(u.fragment), "#top");
  EXPECT_EQ(u.port, 8080);
  EXPECT_EQ(u.hasWww, 1);
  EXPECT_EQ(str(u.getHost()), "Example.com");
  EXPECT_EQ(str(u.getDomain()), "example.com");
  EXPECT_EQ(str(u.getUrl()), "HTTP://www.Example.com:8080/a/b.tar.gz?x=1#top");
  EXPECT_EQ(e.stoppedAt, text.size());
}

TEST_F(UrlParserTest, RawUrlsLongerThan2000AreSkippedWhole) {
  const std::string longUrl = "http://a.com/" + std::string(2100, 'x') + "/www.inner.com/";
  auto e = extract(longUrl + " http://b.com/");
  EXPECT_EQ(rawUrls(e.urls), (std::vector<std::string>{longUrl, "http://b.com/"}));

  const std::string shortUrl = "http://a.com/" + std::string(1900, 'x') + "/www.inner.com/";
  auto inner = extract(shortUrl);
  EXPECT_EQ(rawUrls(inner.urls), (std::vector<std::string>{shortUrl, "www.inner.com/"}));
}

TEST_F(UrlParserTest, DistinctUrlCap) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "http://host" + std::to_string(i) + ".example.com/ ";
  auto e = extract(text);
  ASSERT_EQ(e.urls.size(), 201u);
  EXPECT_EQ(str(e.urls[200].getRawUrl()), "http://host200.example.com/");
  // The scan stopped where it would have resumed: at the last URL's path.
  EXPECT_EQ(e.stoppedAt, text.find("http://host200.example.com/") + std::string("http://host200.example.com").size());

  // Repeats do not count towards the cap.
  std::string repeats;
  for (int i = 0; i < 500; ++i) repeats += "http://same.example.com/ ";
  EXPECT_EQ(extract(repeats).urls.size(), 500u);
}

TEST_F(UrlParserTest, InvalidUtf8BetweenUrlsStopsTheScan) {
  auto e = extract("http://a.com/ \xC3( http://b.com/");
  EXPECT_EQ(e.result, -50);
  EXPECT_EQ(rawUrls(e.urls), (std::vector<std::string>{"http://a.com/"}));
  bool traced = false;
  for (const auto& line : host().traces()) {
    traced = traced || line.text.find("[HTMLPARSER] Invalid input; couldn't extract urls") != std::string::npos;
  }
  EXPECT_TRUE(traced);

  // Inside an authority it ends the candidate, which is kept; the scan then
  // resumes at the authority's end and meets it between URLs.
  auto inside = extract("http://a.com\xC3(");
  EXPECT_EQ(inside.result, -50);
  EXPECT_EQ(rawUrls(inside.urls), (std::vector<std::string>{"http://a.com"}));
}

TEST_F(UrlParserTest, EmptyAndNullInput) {
  urlutils::URLParser parser;
  parser.init(nullptr);
  TUrlVector out;
  size_t length = 0;
  EXPECT_EQ(parser.extractUrls("", length, out, false), 0);
  length = 5;
  EXPECT_EQ(parser.extractUrls(nullptr, length, out, false), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(out.empty());
}

TEST_F(UrlParserTest, AppendsAfterExistingRecords) {
  urlutils::URLParser parser;
  parser.init(nullptr);
  TUrlVector out;
  std::string first = "http://a.com/x";
  size_t length = first.size();
  parser.extractUrls(first.c_str(), length, out, false);
  std::string second = "http://b.com/";
  length = second.size();
  parser.extractUrls(second.c_str(), length, out, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].embedded, 0);  // the marking stays within one text
}

TEST_F(UrlParserTest, EscapeTable) {
  urlutils::URLParser parser;
  parser.init(nullptr);
  int entries = 0;
  for (int c = 0; c < 256; ++c) entries += parser.escapeOf(static_cast<unsigned char>(c)) != nullptr;
  EXPECT_EQ(entries, 19);
  EXPECT_STREQ(parser.escapeOf('/'), "%2f");
  EXPECT_STREQ(parser.escapeOf('*'), "%2a");
  EXPECT_STREQ(parser.escapeOf('.'), "%2e");
  EXPECT_EQ(parser.escapeOf('a'), nullptr);
}

// ---- Equality with the literal scanner ----

void expectSameAsReference(const std::string& text, bool allowBare) {
  TUrlVector expected;
  url_test::ReferenceScanner reference(text, allowBare);
  const int32_t expectedResult = reference.run(expected);
  auto e = extract(text, allowBare);
  ASSERT_EQ(e.result, expectedResult) << text;
  ASSERT_EQ(e.urls.size(), expected.size()) << text;
  for (size_t i = 0; i < expected.size(); ++i) {
    TUrl& a = e.urls[i];
    TUrl& b = expected[i];
    SCOPED_TRACE(text + " / URL " + std::to_string(i));
    EXPECT_EQ(str(a.urlText), str(b.urlText));
    EXPECT_EQ(a.urlStart, b.urlStart);
    EXPECT_EQ(str(a.scheme), str(b.scheme));
    EXPECT_EQ(str(a.decodedScheme), str(b.decodedScheme));
    EXPECT_EQ(str(a.rawAuthority), str(b.rawAuthority));
    EXPECT_EQ(str(a.path), str(b.path));
    EXPECT_EQ(str(a.extension), str(b.extension));
    EXPECT_EQ(str(a.query), str(b.query));
    EXPECT_EQ(str(a.fragment), str(b.fragment));
    EXPECT_EQ(a.schemeStart, b.schemeStart);
    EXPECT_EQ(a.authorityStart, b.authorityStart);
    EXPECT_EQ(a.pathStart, b.pathStart);
    EXPECT_EQ(a.queryStart, b.queryStart);
    EXPECT_EQ(a.fragmentStart, b.fragmentStart);
    EXPECT_EQ(a.hostIsHex, b.hostIsHex);
    EXPECT_EQ(a.stripBom, b.stripBom);
    EXPECT_EQ(a.ideographicDot, b.ideographicDot);
    EXPECT_EQ(a.embedded, b.embedded);
    EXPECT_EQ(a.hostKind, b.hostKind);
    EXPECT_EQ(a.bareHost, b.bareHost);
    EXPECT_EQ(a.atInBase64Query, b.atInBase64Query);
    EXPECT_EQ(a.atInBase64Path, b.atInBase64Path);
    EXPECT_EQ(a.httpInBase64Path, b.httpInBase64Path);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(str(a.host), str(b.host));
    EXPECT_EQ(str(a.getDomain()), str(b.getDomain()));
    EXPECT_EQ(str(a.getUrl()), str(b.getUrl()));
  }
}

std::string repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST_F(UrlParserTest, SameResultsAsTheLiteralScannerOnAdversarialTexts) {
  const std::vector<std::string> texts = {
      repeat("a.b/", 600),
      repeat("x.com/", 400),
      "http://a.com/" + repeat("a.b?c.d/", 300),
      "http://a.com/" + repeat("a.b/c.d#e.f/", 200),
      "http://a.com/" + repeat("x.com?", 300),
      repeat("a.b?", 500),
      repeat("a.b#", 500),
      repeat("w.x/y.z?", 300) + repeat("q.r#", 200),
      "http://a.com/" + repeat("http://b.com/", 150),
      repeat("a.b%2fc.d%3fe.f%23", 200),
      repeat("a.b/\xEF\xBB\xBF", 300),
      repeat("a.b/\xE3\x80\x82x", 300),
      repeat("www.a.b/", 300),
      repeat("http://x.net/", 250),
      repeat("0x7f000001/", 200),
      "http://a.com/" + repeat("a..b.c/", 200),
      repeat("a.b/%", 300),
      repeat("a.b/" + std::string(40, 'q'), 100),
  };
  for (const std::string& text : texts) {
    expectSameAsReference(text, false);
    expectSameAsReference(text, true);
  }
}

TEST_F(UrlParserTest, SameResultsAsTheLiteralScannerOnRandomTexts) {
  static const char* const kPieces[] = {
      "http://",
      "https://",
      "ftp://",
      "www.",
      "a",
      "b1",
      "Z",
      ".",
      ".com",
      ".net",
      ".co.uk",
      "/",
      "?",
      "#",
      "=",
      "&",
      "%2e",
      "%2F",
      "%3f",
      "%23",
      "%41",
      "%3A",
      ":",
      ":80",
      " ",
      "\n",
      "@",
      "[",
      "]",
      "[::1]",
      "\xEF\xBB\xBF",
      "\xE3\x80\x82",
      "x.y/",
      "..",
      "0x7f000001",
      "-",
      "_",
      "'",
      "!",
      "\xC3\xA9",
      "\\\\",
      "mailto:",
      "joe@",
      "1",
      "dXNlckBleGFtcGxlLmNvbQ",
      "aHR0cDovL2V2aWwuZXhhbXBsZS94",
      "\xC3(",
  };
  std::mt19937 random(12345);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(1, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = count(random);
    for (int i = 0; i < n; ++i) text += kPieces[piece(random)];
    expectSameAsReference(text, round % 2 == 0);
    if (HasFatalFailure()) return;
  }
}

// Every ASCII byte after words in each state a word can end in: idle runs,
// schemes, authorities with and without a dot or "//", hexadecimal hosts,
// escapes, and the byte twice or at the very end.
TEST_F(UrlParserTest, SameResultsAsTheLiteralScannerWithEveryAsciiByteEndingAWord) {
  static const char* const kWords[] = {"word",       "ab1",     "a-b+c",       "http://host", "x.com",
                                       "deadbeef12", "0x7f0001", "1abc",       "%41bc",       "http://a.b/c",
                                       "joe@x.org",  "www.a.io", "a.b%2ec",    "9",           "z"};
  for (int c = 0; c < 0x80; ++c) {
    const std::string end(1, static_cast<char>(c));
    std::string text;
    for (const char* word : kWords) text += std::string(word) + end;
    for (const char* word : kWords) text += std::string(word) + end + end + "q";
    expectSameAsReference(text, false);
    expectSameAsReference(text, true);
    for (const char* word : kWords) {
      expectSameAsReference(std::string(word) + end, true);
      expectSameAsReference(end + word + end + "http://e.net", false);
    }
    if (HasFatalFailure()) return;
  }
}

// Bytes requested from the host while in force (the requests go on to the
// table it replaced).
class ByteCounter {
 public:
  ByteCounter() {
    _as_save_services(&saved_);
    as_service_table table = saved_;
    table._as_new = &onNew;
    previous() = &saved_;
    bytes() = 0;
    _as_install_services(&table);
  }
  ~ByteCounter() { _as_install_services(&saved_); }
  static uint64_t& bytes() {
    static uint64_t count = 0;
    return count;
  }

 private:
  static as_service_table*& previous() {
    static as_service_table* table = nullptr;
    return table;
  }
  static void* onNew(uint64_t size, uint8_t throwFlag) {
    bytes() += size;
    return previous()->_as_new(size, throwFlag);
  }
  as_service_table saved_{};
};

// Nested candidates of a long dotted path neither walk the path again nor
// copy it: what they allocate does not grow with the path.
TEST_F(UrlParserTest, NestedInvalidCandidatesCopyNothingLong) {
  for (int segments : {50, 330}) {
    const std::string text = "q " + repeat("ab.cd/", segments);  // nested candidates, none valid
    uint64_t bytes = 0;
    {
      ByteCounter counter;
      auto e = extract(text);
      EXPECT_TRUE(e.urls.empty());
      bytes = ByteCounter::bytes();
    }
    // Copying each candidate's rest of the path would take about
    // segments / 2 times the text.
    EXPECT_LT(bytes, 8 * text.size() + 4096) << segments << " segments";
  }
}

// ---- Text preparation ----

std::string prepare(const std::string& in, bool escapeSpaces, urlutils::EntityRangeVector* ranges = nullptr,
                    size_t capacity = 0) {
  if (capacity == 0) capacity = in.size() * 3 + 1;
  std::string out(capacity, '\x7F');
  size_t length = 0;
  EXPECT_EQ(urlutils::prepareText(in.data(), in.size(), out.data(), capacity, &length, ranges, escapeSpaces), 0);
  EXPECT_EQ(out[length], '\0');
  return out.substr(0, length);
}

TEST_F(UrlParserTest, PrepareText) {
  EXPECT_EQ(prepare(std::string("a\0b", 3), false), "ab");
  EXPECT_EQ(prepare("\t\r\na\t\t b\n", false), "a b ");
  EXPECT_EQ(prepare(" a  b", true), "%20a%20%20b");
  EXPECT_EQ(prepare("a\tb", true), "a b");
  EXPECT_EQ(prepare("a%20\tb", true), "a%20 b");
  EXPECT_EQ(prepare("x&amp;y&lt;&#65;&zwnj;&bogus;&", false), "x&y<A&bogus;&");

  urlutils::EntityRangeVector ranges;
  EXPECT_EQ(prepare("a&amp;b&copy;&zwnj;c", false, &ranges),
            "a&b\xC2\xA9"
            "c");
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].start, 1);
  EXPECT_EQ(ranges[0].length, 1);
  EXPECT_EQ(ranges[1].start, 3);
  EXPECT_EQ(ranges[1].length, 2);
  EXPECT_EQ(ranges[2].start, 5);
  EXPECT_EQ(ranges[2].length, 0);

  // The capacity bounds the output, a terminator included.
  EXPECT_EQ(prepare("abcdef", false, nullptr, 4), "abc");
  EXPECT_EQ(prepare("a b", true, nullptr, 4), "a");
  EXPECT_EQ(prepare("&copy;", false, nullptr, 2), "\xC2");
}

TEST_F(UrlParserTest, EntityRangesMarkTheHost) {
  std::string prepared = prepare("see http://one.com and http://tw&#111;.com/&amp;", false);
  urlutils::EntityRangeVector ranges;
  prepared = prepare("see http://one.com and http://tw&#111;.com/&amp;", false, &ranges);
  auto e = extract(prepared);
  ASSERT_EQ(e.urls.size(), 2u);
  urlutils::markEntitiesInHost(e.urls, ranges);
  EXPECT_EQ(e.urls[0].entityInHost, 0);
  EXPECT_EQ(e.urls[1].entityInHost, 1);
  EXPECT_EQ(str(e.urls[1].getHost()), "two.com");
}

}  // namespace
