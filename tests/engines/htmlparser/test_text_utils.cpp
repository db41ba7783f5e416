#include "engines/htmlparser/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.h"

using namespace nsEmlBreakerUtils;

namespace {

struct Decoded {
  std::string text;
  SDecodeStatus status;
};

Decoded qp(const std::string& in, size_t cap = 64) {
  std::vector<char> out(cap + 1, 'Z');
  Decoded d;
  EXPECT_EQ(decodeQuotedPrintable(in.data(), in.size(), out.data(), cap, &d.status), 0);
  d.text.assign(out.data(), d.status.written);
  EXPECT_EQ(out[d.status.written], '\0');
  return d;
}

Decoded b64(const std::string& in, size_t cap = 64, bool keepZeros = false) {
  std::vector<char> out(cap, 'Z');
  Decoded d;
  EXPECT_EQ(decodeBase64(in.data(), in.size(), out.data(), cap, &d.status, keepZeros), 0);
  d.text.assign(out.data(), d.status.written);
  EXPECT_EQ(out[d.status.written], '\0');
  return d;
}

TEST(TextUtils, QuotedPrintable) {
  struct Case {
    std::string in;
    std::string out;
    int irregular;
  } cases[] = {
      {"a_b=3Dc", "a b=c", 0},
      {"abc=", "abc", 1},           // a trailing '=' gives nothing
      {"ab=4", "ab", 1},            // one digit is not enough either
      {"x=\r\ny", "xy", 0},         // soft break; the line feed is dropped
      {"x=\ny\tz", "xyz", 0},
      {"=C3=B6", "\xC3\xB6", 0},
      {"=c3=b6", "\xC3\xB6", 0},    // lower-case digits too
      {"=00x", std::string("\0x", 2), 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    Decoded d = qp(c.in);
    EXPECT_EQ(d.text, c.out) << c.in;
    EXPECT_EQ(d.status.irregular, c.irregular) << c.in;
    EXPECT_EQ(d.status.inputConsumed, 1) << c.in;
  }
  // The output fills up before the input is read.
  Decoded full = qp("abcdef", 3);
  EXPECT_EQ(full.text, "abc");
  EXPECT_EQ(full.status.inputConsumed, 0);
  SDecodeStatus status;
  char out[4] = "zz";
  EXPECT_EQ(decodeQuotedPrintable(nullptr, 5, out, 3, &status), 0);
  EXPECT_STREQ(out, "");
}

// The byte-at-a-time reading of a "Q" text, kept here as the reference the
// decoder's runs of plain bytes must agree with.
Decoded qpOneByOne(const std::string& in, size_t cap) {
  Decoded d;
  size_t i = 0;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 32 : c) - 55;
  };
  while (i < in.size() && d.text.size() < cap) {
    const char c = in[i];
    if (c == '=') {
      if (i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
        i += 2;
      } else if (i + 2 < in.size()) {
        d.text.push_back(static_cast<char>(16 * digit(in[i + 1]) + digit(in[i + 2])));
        i += 3;
      } else {
        d.status.irregular = 1;
        i = in.size();
      }
    } else if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else {
      d.text.push_back(c == '_' ? ' ' : c);
      ++i;
    }
  }
  d.status.written = d.text.size();
  d.status.inputConsumed = i >= in.size() ? 1 : 0;
  return d;
}

// Every text of up to five bytes over the bytes that matter, at every
// capacity up to one past the length: runs cut by the capacity, escapes and
// soft breaks right after a run, at the start and at the end.
TEST(TextUtils, QuotedPrintableRunsMatchTheByteAtATimeReading) {
  const std::string alphabet("a=_\n\r\t4\0\xC3", 9);
  std::vector<std::string> texts = {""};
  for (size_t length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts)
      if (t.size() == length - 1)
        for (const char c : alphabet) longer.push_back(t + c);
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  texts.push_back("plain text =3D more_words=\r\nnext line=C3=A9 end=");
  for (const std::string& text : texts) {
    for (size_t cap = 0; cap <= text.size() + 1; ++cap) {
      const Decoded expected = qpOneByOne(text, cap);
      const Decoded got = qp(text, cap);
      ASSERT_EQ(got.text, expected.text) << testing::PrintToString(text) << " cap " << cap;
      ASSERT_EQ(got.status.irregular, expected.status.irregular) << testing::PrintToString(text) << " cap " << cap;
      ASSERT_EQ(got.status.inputConsumed, expected.status.inputConsumed)
          << testing::PrintToString(text) << " cap " << cap;
    }
  }
}

TEST(TextUtils, Base64) {
  struct Case {
    std::string in;
    std::string out;
    int irregular;
  } cases[] = {
      {"SGVsbG8=", "Hello", 0},
      {"SGVsbG8", "Hel", 1},         // the rest is ignored
      {"AAAA", "", 0},               // three zero bytes are not written
      {"SGVsb", "Hel", 1},           // five characters: the first four only
      {"SG!s", "H`,", 1},            // a byte outside the alphabet counts as 0
      {"abc", "", 1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    Decoded d = b64(c.in);
    EXPECT_EQ(d.text, c.out) << c.in;
    EXPECT_EQ(d.status.irregular, c.irregular) << c.in;
    EXPECT_EQ(d.status.inputConsumed, 1);
  }
  // Fewer than outCap - 1 bytes are written.
  EXPECT_EQ(b64("SGVsbG8=", 4).text, "Hel");
  // Binary content keeps its zero bytes; padding still gives nothing.
  EXPECT_EQ(b64("AAAA", 64, true).text, std::string(3, '\0'));
  EXPECT_EQ(b64("AGgAaQ==", 64, true).text, std::string("\0h\0i", 4));
  EXPECT_EQ(b64("SGk=", 64, true).text, "Hi");
}

TEST(TextUtils, TrimSkipAndUrlChars) {
  char empty[] = "";
  EXPECT_EQ(trimSet(empty, " "), empty);
  char text[] = "  \tab c\t ";
  char* trimmed = trimSet(text, " \t");
  EXPECT_STREQ(trimmed, "ab c");
  EXPECT_EQ(trimmed, text + 3);
  char all[] = "   ";
  EXPECT_STREQ(trimSetVariant(all, " "), "");
  char skip[] = "\r\n x";
  EXPECT_STREQ(skipSet(skip, " \r\n"), "x");
  EXPECT_EQ(trimSet(nullptr, " "), nullptr);
  for (char c : std::string("azAZ09/:\\")) EXPECT_TRUE(isUrlChar(c)) << c;
  for (char c : std::string(".-_ ?#@")) EXPECT_FALSE(isUrlChar(c)) << c;
}

TEST(TextUtils, SplitParameter) {
  struct Case {
    std::string token;
    const char* name;
    const char* value;
  } cases[] = {
      {" charset =  \"utf 8;x\"", "charset", "utf 8;x"},
      {"boundary=abc def", "boundary", "abc def"},
      {"  \"text/plain\" ", "text/plain", nullptr},
      {"name=", "name", nullptr},
      {"=value", nullptr, "value"},
  };
  for (const Case& c : cases) {
    std::string token = c.token;
    char* context = nullptr;
    char* value = reinterpret_cast<char*>(1);
    char* name = splitParameter(token.data(), &context, &value);
    if (c.name) {
      ASSERT_NE(name, nullptr) << c.token;
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr) << c.token;
    }
    if (c.value) {
      ASSERT_NE(value, nullptr) << c.token;
      EXPECT_STREQ(value, c.value);
    } else {
      EXPECT_EQ(value, nullptr) << c.token;
    }
  }
  char* context = nullptr;
  char* value = nullptr;
  EXPECT_EQ(splitParameter(nullptr, &context, &value), nullptr);
}

class UrlTextUtils : public orvel_test::TestHostFixture {};

// The copy-and-lower helper against the plain path (a copy, then
// UTF8_tolower(true) when it holds text): content, length and error agree
// for ASCII, Unicode, invalid UTF-8, embedded zeros, empty and unset strings,
// and a target that already records an error.
TEST_F(UrlTextUtils, LowerCopyMatchesThePlainPath) {
  struct Case {
    const char* label;
    std::string text;  // "\x01unset" stands for an unset string
    bool targetError;
  } cases[] = {
      {"ascii", "Hello WORLD 123 [@`{]", false},
      {"long ascii", std::string(300, 'Q') + "MiXeD cAsE tail", false},
      {"short", "AZ", false},
      {"unicode", "\xC3\x89T\xC3\x89 \xCE\xA3\xCE\x91 ASCII", false},
      {"long unicode", std::string(40, 'X') + "\xC3\x89", false},
      {"invalid", "ABC\xFF\xFE" "def", false},
      {"zeros", std::string("AB\0CD\0", 6) + std::string(30, 'E'), false},
      {"empty", "", false},
      {"unset", "\x01unset", false},
      {"earlier error", "KEEP UPPER", true},
  };
  for (const Case& c : cases) {
    ascommon::sstring source;
    if (c.text != "\x01unset") source.assign(c.text.data(), c.text.size());
    ascommon::sstring plain, fast;
    if (c.targetError) {
      plain.setLastError(-2);
      fast.setLastError(-2);
    }
    plain = source;
    if (plain.getLastError() == 0 && plain.c_str() && plain.length() > 0) plain.UTF8_tolower(true);
    lowerCopy(fast, source);
    EXPECT_EQ(fast.isNull(), plain.isNull()) << c.label;
    EXPECT_EQ(fast.length(), plain.length()) << c.label;
    EXPECT_EQ(fast.getLastError(), plain.getLastError()) << c.label;
    if (plain.c_str()) {
      ASSERT_NE(fast.c_str(), nullptr) << c.label;
      EXPECT_EQ(std::string(fast.c_str(), fast.length()), std::string(plain.c_str(), plain.length())) << c.label;
      EXPECT_EQ(fast.c_str()[fast.length()], '\0') << c.label;
    }
  }
}

TEST_F(UrlTextUtils, UnescapeEntry) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  } cases[] = {
      {"http://a.com/%41%2f", "http://a.com/A/", true},
      {"http://a.com/&#65;b", "http://a.com/Ab", true},
      {"x&#046;y", "x.y", false},          // '.' is decoded but is no letter, digit, '/', ':' or '\'
      {"x&#1234y", "x{y", false},          // three characters (123 is '{'), the fourth dropped
      {"a&b", "a&b", false},
      {"%00%80%zz", "%zz", false},         // 0 and 0x80 give nothing; no hexadecimal digits stay as they are
      {"&#10;", "", false},                // below 32
  };
  for (const Case& c : cases) {
    ExtractedUrl entry;
    entry.url = c.in;
    bool changed = false;
    ASSERT_EQ(unescapeUrlEntry(entry, &changed), 0) << c.in;
    EXPECT_STREQ(entry.url.c_str(), c.out) << c.in;
    EXPECT_EQ(changed, c.changed) << c.in;
  }
  ExtractedUrl entry;
  entry.url = "http://a-long-enough-host.example/%41";  // past the inline buffer
  host().failAll();
  EXPECT_EQ(unescapeUrlEntry(entry, nullptr), -10);
  host().failAll(false);
}

std::vector<std::string> httpUrls(const char* text) {
  ExtractedUrlList list;
  EXPECT_EQ(ExtractURLs_HTTP(text, 0, list), 0) << text;
  std::vector<std::string> out;
  for (const ExtractedUrl& e : list) out.push_back(e.url.c_str());
  return out;
}

TEST_F(UrlTextUtils, ExtractHttp) {
  using V = std::vector<std::string>;
  EXPECT_EQ(httpUrls("see <a href=\"http://example.com/a b\">x</a>"), V{"http://example.com/a"});
  EXPECT_EQ(httpUrls("Visit www.example.com."), V{"www.example.com"});
  EXPECT_EQ(httpUrls("HTTPS://Example.com/path), and http://x.org/%41"),
            (V{"HTTPS://Example.com/path", "http://x.org/A"}));
  EXPECT_EQ(httpUrls("www.host.com:8080/x"), V{"www.host.com"});  // a ':' before the first '/' ends it
  EXPECT_EQ(httpUrls("http:// and www. alone"), V{});
  EXPECT_EQ(httpUrls("<http://a.example/x>"), V{"http://a.example/x"});
  EXPECT_EQ(httpUrls("\"www.open-quote.com"), V{"www.open-quote.co"});  // no closing quote: before the last byte
  EXPECT_EQ(httpUrls(""), V{});

  ExtractedUrlList list;
  ASSERT_EQ(ExtractURLs_HTTP("x http://a.b/c y", 0, list), 0);
  ASSERT_EQ(list.getSize(), 1u);
  EXPECT_EQ(list[0].start, 2u);
  EXPECT_EQ(list[0].length, 12u);
  bool traced = false;
  for (const auto& line : host().traces())
    traced |= line.text.find("Unused param nsEmlBreakerUtils::ExtractURLs_HTTP :: iInLen") != std::string::npos;
  EXPECT_TRUE(traced);
}

TEST_F(UrlTextUtils, ExtractHttpOnHostileText) {
  // Many unterminated quoted candidates and colons: each byte is looked at a
  // bounded number of times (the test would take minutes otherwise).
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\"www.a:";
  ExtractedUrlList list;
  EXPECT_EQ(ExtractURLs_HTTP(text.c_str(), 0, list), 0);
  EXPECT_EQ(list.getSize(), 20000u);
  std::string angles(200000, '<');
  angles += "www.x.com";
  ExtractedUrlList more;
  EXPECT_EQ(ExtractURLs_HTTP(angles.c_str(), 0, more), 0);
  EXPECT_EQ(more.getSize(), 1u);
}

}  // namespace
