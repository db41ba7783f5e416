// The link and image rules on messages broken by the real cloud breaker.
#include <gtest/gtest.h>

#include <string>

#include "engines/codeheur/heuristics/heur_world.h"
#include "engines/codeheur/heuristics/link_text.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

// Checks the link and image rules on short messages, and the string helpers behind them on bare
// strings. The builders put a fragment into an HTML or plain text message, which is then broken
// and handed to the rules as a context. A table row names the rules it cares about with their
// results, so one message can check several rules. Further tests cover the stored feature, an
// empty context and the helpers, which need no message at all.
std::string html(const std::string& body) {
  return message({"From: a@example.com", "Content-Type: text/html"}, "<html><body>" + body + "</body></html>\r\n");
}
// The visible text is a plain word, so the href is the only URL and decides the result.
std::string anchor(const std::string& href) { return html("<a href=\"" + href + "\">here</a>"); }
// There is no Content-Type header, so the body is treated as plain text.
std::string plain(const std::string& body) { return message({"From: a@example.com"}, body); }

class LinkImageRules : public HeurHandleWorld {};

TEST_F(LinkImageRules, Table) {
  const std::string kIp = "H_MAIL_LINK_HAS_IP", kExotic = "H_MAIL_LINK_HAS_EXOTIC_IP";
  // The map holds the rules to check for this message, and a rule that is left out is not checked.
  // In the image row A.JPG and b.Gif count, the jpeg fails because its query ends the URL, and
  // webp and svg are not among the extensions, which gives 2.
  struct Case {
    const char* what;
    std::string message;
    std::map<std::string, float> expected;
  } cases[] = {
      {"only an image", html("<img src=\"http://img.example.com/a.png\">"),
       {{"H_MAIL_HAS_NO_LINK", 1}, {"H_MAIL_GOOD_IMAGES_COUNT", 1}, {kIp, 0}}},
      {"no body link at all", plain("nothing here\r\n"), {{"H_MAIL_HAS_NO_LINK", 1}, {"H_MAIL_GOOD_IMAGES_COUNT", 0}}},
      {"one plain-text URL", plain("see http://www.example.com/a\r\n"),
       {{"H_MAIL_HAS_NO_LINK", 0}, {kIp, 0}, {kExotic, 0}, {"H_MAIL_LINK_DOMAIN_URL_ENCODED", 0},
        {"H_MAIL_LINK_WITH_KKT", 0}}},
      {"an anchor", anchor("http://www.example.com/a"), {{"H_MAIL_HAS_NO_LINK", 0}}},
      {"a URL in html text", html("<p>see http://www.example.com/a now</p>"), {{"H_MAIL_HAS_NO_LINK", 0}}},
      // IPv4 hosts as written.
      {"dotted address", anchor("http://192.168.1.10/x"), {{kIp, 1}, {kExotic, 0}}},
      {"dotted address in text", plain("go http://192.168.1.10/x\r\n"), {{kIp, 1}, {kExotic, 0}}},
      {"one decimal number", anchor("http://3232235786/x"), {{kIp, 1}, {kExotic, 1}}},
      {"address with port", anchor("http://192.168.1.10:8080/x"), {{kIp, 0}, {kExotic, 0}}},
      {"broadcast", anchor("http://255.255.255.255/x"), {{kIp, 1}, {kExotic, 0}}},
      {"broadcast prefix", anchor("http://255.255/x"), {{kIp, 1}, {kExotic, 0}}},
      {"hexadecimal byte", anchor("http://0x7f.0.0.1/x"), {{kIp, 1}, {kExotic, 1}}},
      {"octal byte", anchor("http://0177.0.0.1/x"), {{kIp, 1}, {kExotic, 1}}},
      {"two parts", anchor("http://127.1/x"), {{kIp, 1}, {kExotic, 1}}},
      {"padded bytes", anchor("http://127.000.000.001/x"), {{kIp, 1}, {kExotic, 1}}},
      {"canonical loopback", anchor("http://127.0.0.1/x"), {{kIp, 1}, {kExotic, 0}}},
      {"host name", anchor("http://example.com/x"), {{kIp, 0}, {kExotic, 0}}},
      // Percent signs in the host, the path and the visible text.
      {"escaped host", anchor("http://ex%61mple.com/x"),
       {{"H_MAIL_LINK_DOMAIN_URL_ENCODED", 1}, {"H_MAIL_LINK_WITH_KKT", 1}}},
      {"escape in the anchor path", anchor("http://example.com/a%20b"),
       {{"H_MAIL_LINK_DOMAIN_URL_ENCODED", 0}, {"H_MAIL_LINK_WITH_KKT", 1}}},
      {"escape in a plain-text path", plain("see http://example.com/a%20b\r\n"),
       {{"H_MAIL_LINK_DOMAIN_URL_ENCODED", 0}, {"H_MAIL_LINK_WITH_KKT", 1}}},
      {"escape only in html text", html("<p>see http://ex%61mple.com/a now</p>"),
       {{"H_MAIL_LINK_DOMAIN_URL_ENCODED", 1}, {"H_MAIL_LINK_WITH_KKT", 0}}},
      // Images: the extension ends the decoded URL, in any case.
      {"good and other images",
       html("<img src=\"http://i.example.com/A.JPG\"><img src=\"http://i.example.com/b.Gif\">"
            "<img src=\"http://i.example.com/photo.jpeg?size=2\"><img src=\"http://i.example.com/image.webp\">"
            "<img src=\"http://i.example.com/pic.svg\">"),
       {{"H_MAIL_GOOD_IMAGES_COUNT", 2}, {"H_MAIL_HAS_NO_LINK", 1}}},
      // A URL inside another URL.
      {"redirect", plain("see http://example.com/r?to=http://other.example.org/x\r\n"),
       {{"H_MAIL_LINK_HAS_REDIRECT_URL", 1}}},
      {"no redirect", plain("see http://example.com/r?to=x\r\n"), {{"H_MAIL_LINK_HAS_REDIRECT_URL", 0}}},
  };
  // Each message gets its own context, so no link or image carries over from one row to the next.
  for (const Case& c : cases) expectResults(context(c.message), c.expected, c.what);
}

TEST_F(LinkImageRules, FeaturesAndMissingData) {
  // One feature serves three calls. It starts at a value no rule returns, so the first call must
  // write its 0, and the second must replace that with 1.
  CIntFeature value(-9);
  EXPECT_EQ(run("H_MAIL_HAS_NO_LINK", context(plain("see http://www.example.com/a\r\n")), &value), 0.0f);
  EXPECT_EQ(value.getValue(), 0);
  EXPECT_EQ(run("H_MAIL_LINK_HAS_IP", context(anchor("http://10.1.2.3/")), &value), 1.0f);
  EXPECT_EQ(value.getValue(), 1);
  EXPECT_EQ(run("H_MAIL_GOOD_IMAGES_COUNT", context(html("<img src=\"http://i.example.com/a.png\">")), &value),
            1.0f);
  EXPECT_EQ(value.getValue(), 1);

  // Without parts or adapter nothing is found; no link at all is a hit.
  void* empty = emptyContext();
  // This rule asks for the absence of links, so it is the one that hits when there is nothing to
  // look at.
  EXPECT_EQ(run("H_MAIL_HAS_NO_LINK", empty), 1.0f);
  for (const char* rule : {"H_MAIL_LINK_HAS_IP", "H_MAIL_LINK_HAS_EXOTIC_IP", "H_MAIL_LINK_DOMAIN_URL_ENCODED",
                           "H_MAIL_LINK_WITH_KKT", "H_MAIL_GOOD_IMAGES_COUNT", "H_MAIL_LINK_HAS_REDIRECT_URL"})
    EXPECT_EQ(run(rule, empty), 0.0f) << rule;
}

// The extension must include its dot and end the string: ".png" passes with nothing before the
// dot, while "jpg" has no dot and "a.jpg?x=1" ends in a query. Letter case does not matter.
TEST(LinkText, ExtensionsAndForms) {
  struct Case {
    const char* url;
    bool image;
  } images[] = {{"a.jpeg", true}, {"a.JPG", true}, {"x/b.Bmp", true}, {".png", true},  {"a.ico", true},
                {"a.tif", true},  {"a.gif", true}, {"a.jpg?x=1", false}, {"jpg", false}, {"a.webp", false},
                {"", false}};
  for (const Case& c : images) EXPECT_EQ(codeheur::hasImageExtension(c.url), c.image) << c.url;
  // A default-constructed string is a case of its own beside the empty literal in the table, and
  // must be accepted too.
  EXPECT_FALSE(codeheur::hasImageExtension(ascommon::sstring()));

  EXPECT_TRUE(codeheur::isDottedIpHttpUrl("http://1.2.3.4/x"));
  // Text behind the fourth number is ignored.
  EXPECT_TRUE(codeheur::isDottedIpHttpUrl("http://1.2.3.4a"));
  // A sign, a blank before a number and a number too large for an integer all pass. A true result
  // therefore means four dotted parts that start like numbers, not a usable address. Callers must
  // not take it for a range check.
  EXPECT_TRUE(codeheur::isDottedIpHttpUrl("http://-1. 2.3.99999999999999999999"));
  EXPECT_FALSE(codeheur::isDottedIpHttpUrl("http://1.2.3"));
  // The scheme has to be http; the same address under https is refused.
  EXPECT_FALSE(codeheur::isDottedIpHttpUrl("https://1.2.3.4"));
  EXPECT_FALSE(codeheur::isDottedIpHttpUrl("http://a.b.c.d"));
  EXPECT_FALSE(codeheur::isDottedIpHttpUrl(ascommon::sstring()));
  EXPECT_TRUE(codeheur::hasPercentChar("a%b"));
  EXPECT_FALSE(codeheur::hasPercentChar("ab"));
}

}  // namespace
