// URL and image-URL properties of broken messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "cloud_world.h"

using namespace orvel_test;
using Texts = std::vector<std::string>;

namespace {

// Breaks small messages and checks the URL properties that come out. SetUp applies the breaker, so
// a test can call plain, html or broken at once and read the returned Props by property id. plain
// and html each build a message with a single body, while tests that need several parts write the
// multipart text themselves or use kAlternative.
class UrlProperties : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no test breaks messages
    // without an applied breaker.
    ASSERT_EQ(applyBreaker(), 0);
  }
  // Sends no Content-Type header at all. The subject is a parameter so that a URL can be placed
  // there instead of in the body.
  Props plain(const std::string& body, const std::string& subject = "hi") {
    return broken(message({"From: a@example.com", "To: b@example.com", "Subject: " + subject}, body));
  }
  Props html(const std::string& body) {
    return broken(message({"From: a@example.com", "Subject: hi", "Content-Type: text/html"}, body));
  }
};

// Adds a line break after each part's text, because callers pass text without one and a delimiter
// must start its own line.
const std::string kAlternative(const std::string& plain, const std::string& html) {
  return message({"From: a@example.com", "Subject: hi", "MIME-Version: 1.0",
                  "Content-Type: multipart/alternative; boundary=\"B\""},
                 "--B\r\nContent-Type: text/plain\r\n\r\n" + plain + "\r\n--B\r\nContent-Type: text/html\r\n\r\n" +
                     html + "\r\n--B--\r\n");
}

TEST_F(UrlProperties, TwoPlusThreeUrlsInterleaveByHost) {
  const Props p = plain("http://bbb.org/2 http://aaa.com/2 http://bbb.org/3 http://aaa.com/1 http://bbb.org/1\r\n");
  // The list is built in rounds over the sorted hosts, each giving its next URL in sorted order.
  // Round one takes aaa.com/1 and bbb.org/1, round two takes aaa.com/2 and bbb.org/2, and the
  // third has only bbb.org/3 left.
  EXPECT_EQ(p.list(nsBBItem::EmlUrls),
            (Texts{"http://aaa.com/1", "http://bbb.org/1", "http://aaa.com/2", "http://bbb.org/2", "http://bbb.org/3"}));
  EXPECT_EQ(p.list(nsBBItem::EmlUrlDomains), (Texts{"aaa.com", "bbb.org"}));
  EXPECT_EQ(p.integer(nsBBItem::EmlUrlOccurrences), 5);
  EXPECT_EQ(p.integer(nsBBItem::EmlUrlDistinct), 5);
  // Host occurrences count one per URL, so five URLs on two hosts give 5 and 2.
  EXPECT_EQ(p.integer(nsBBItem::EmlHostOccurrences), 5);
  EXPECT_EQ(p.integer(nsBBItem::EmlHostDistinct), 2);
  EXPECT_EQ(p.list(nsBBItem::EmlBareIps), Texts{});
}

TEST_F(UrlProperties, DottedQuadWithAndWithoutScheme) {
  const Props bare = plain("call 192.0.2.7 now\r\n");
  // An address without a scheme goes to the bare address list only and leaves the URL and host
  // counts at 0. With a scheme, as below, it counts as a URL and as its host, and not as a bare
  // address.
  EXPECT_EQ(bare.list(nsBBItem::EmlBareIps), Texts{"192.0.2.7"});
  EXPECT_EQ(bare.list(nsBBItem::EmlUrls), Texts{});
  EXPECT_EQ(bare.integer(nsBBItem::EmlUrlOccurrences), 0);
  EXPECT_EQ(bare.integer(nsBBItem::EmlHostOccurrences), 0);

  const Props scheme = plain("call http://192.0.2.7/x now\r\n");
  EXPECT_EQ(scheme.list(nsBBItem::EmlBareIps), Texts{});
  EXPECT_EQ(scheme.list(nsBBItem::EmlUrls), Texts{"http://192.0.2.7/x"});
  EXPECT_EQ(scheme.list(nsBBItem::EmlUrlDomains), Texts{"192.0.2.7"});
  EXPECT_EQ(scheme.integer(nsBBItem::EmlUrlOccurrences), 1);
  EXPECT_EQ(scheme.integer(nsBBItem::EmlHostOccurrences), 1);
}

TEST_F(UrlProperties, TrailingDotAndSlashAreTrimmed) {
  const Props p = plain("see http://example.com/page./ and http://example.com/other?\r\n");
  // Trimming repeats: "page./" loses the slash and then the dot, and "other?" loses its question
  // mark. Both URLs share a host, so they come out sorted and not in text order.
  EXPECT_EQ(p.list(nsBBItem::EmlUrls), (Texts{"http://example.com/other", "http://example.com/page"}));
}

TEST_F(UrlProperties, TheSameUrlInPlainAndHtmlCountsTwiceOnce) {
  const Props p = broken(kAlternative("go http://example.com/deal now",
                                      "<p><a href=\"http://example.com/deal\">deal</a></p>"));
  // The text part and the link's href each add one occurrence, while the distinct count and the
  // list merge them.
  EXPECT_EQ(p.integer(nsBBItem::EmlUrlOccurrences), 2);
  EXPECT_EQ(p.integer(nsBBItem::EmlUrlDistinct), 1);
  EXPECT_EQ(p.list(nsBBItem::EmlUrls), Texts{"http://example.com/deal"});
}

TEST_F(UrlProperties, HostsAreLowerCasedAfterOrdering) {
  // 'Z' is 0x5A and 'a' is 0x61, so Zeta sorts ahead of alpha. Lowering the hosts before the sort
  // would reverse the expected list.
  const Props p = plain("http://Zeta.example/ http://alpha.example/\r\n");
  // Upper case sorts first and keeps its place once lowered.
  EXPECT_EQ(p.list(nsBBItem::EmlUrlDomains), (Texts{"zeta.example", "alpha.example"}));
}

TEST_F(UrlProperties, SubjectUrlsCountLikeBodyUrls) {
  // The path decodes to a URL.
  const std::string url = "http://example.com/r/aHR0cDovL2V2aWwuZXhhbXBsZS5uZXQveA==";
  const Props inBody = plain(url + "\r\n");
  // The body is kept free of links, so whatever is counted comes from the subject.
  const Props inSubject = plain("no links here\r\n", "look " + url);
  for (uint32_t id : {nsBBItem::EmlUrlOccurrences, nsBBItem::EmlUrlDistinct, nsBBItem::EmlUrlEmbedded,
                      nsBBItem::EmlUrlsAddressInQuery, nsBBItem::EmlUrlsAddressInPath, nsBBItem::EmlUrlsUrlInPath})
    EXPECT_EQ(inBody.integer(id), inSubject.integer(id)) << id;
  // The loop above only compares the two messages, and two zeros would pass it. These checks pin
  // the value at 1.
  EXPECT_EQ(inSubject.integer(nsBBItem::EmlUrlOccurrences), 1);
  EXPECT_EQ(inSubject.integer(nsBBItem::EmlUrlsUrlInPath), 1);
  EXPECT_EQ(inBody.list(nsBBItem::EmlUrls), inSubject.list(nsBBItem::EmlUrls));
}

TEST_F(UrlProperties, ImageUrlsAndShortImageHosts) {
  const Props p = html(
      "<img src=\"http://img.example.com/a.png\"><img src=\"http://img.example.com/a.png/\">"
      "<img src=\"http://a.io/b.png\"><img src=\"http://img.example.com/a.png\">");
  // Image URLs keep a final slash, unlike link URLs, so "a.png" and "a.png/" are two entries. The
  // four tags give 4 occurrences, but the repeated "a.png" is listed once.
  EXPECT_EQ(p.list(nsBBItem::EmlImageUrls),
            (Texts{"http://a.io/b.png", "http://img.example.com/a.png", "http://img.example.com/a.png/"}));
  EXPECT_EQ(p.integer(nsBBItem::EmlImageUrlOccurrences), 4);
  EXPECT_EQ(p.integer(nsBBItem::EmlImageUrlHttpCount), 3);
  // "a.io" has fewer than 6 bytes.
  EXPECT_EQ(p.list(nsBBItem::EmlImageUrlDomains), Texts{"img.example.com"});
  // Image URLs are not link URLs.
  EXPECT_EQ(p.integer(nsBBItem::EmlUrlOccurrences), 0);
}

TEST_F(UrlProperties, MessagePropertiesSeeThisMessagesUrls) {
  // A text yields at most 201 URLs: two parts of 150.
  std::string first, second;
  // Each part stays below the limit of 201, and the numbers 0 to 149 and 150 to 299 do not
  // overlap. All 300 URLs are thus found and distinct.
  for (int i = 0; i < 150; ++i) first += "http://example.com/" + std::to_string(i) + " ";
  for (int i = 150; i < 300; ++i) second += "http://example.com/" + std::to_string(i) + " ";
  const Props p = broken(message({"From: a@example.com", "Subject: hi", "MIME-Version: 1.0",
                                  "Content-Type: multipart/mixed; boundary=\"B\""},
                                 "--B\r\nContent-Type: text/plain\r\n\r\n" + first +
                                     "\r\n--B\r\nContent-Type: text/plain\r\n\r\n" + second + "\r\n--B--\r\n"));
  EXPECT_EQ(p.integer(nsBBItem::EmlUrlDistinct), 300);
  EXPECT_EQ(p.list(nsBBItem::EmlUrls)->size(), 300u);
  // This count stops at 255 although the list holds all 300. A count that wrapped in one byte
  // would show 44.
  EXPECT_EQ(p.integer(nsBBItem::EmlPropUrlCount), 255);
}

// Built by hand: an HTML part whose URL information is absent.
class UrlWriters : public TestHostFixture {};

TEST_F(UrlWriters, HiddenUrlsCountWithoutUrlInformation) {
  nsBreakerStructs::CPartsContainer parts;
  orvelhost::CPropertyStore store;
  // Different values in the two parts make the expected 7 provable only by a sum, not by taking
  // the first or the last part.
  for (uint32_t hidden : {3u, 4u}) {
    auto* part = new nsEmlComponents::CPart();
    auto* body = new nsEmlComponents::CPartBodyTextHtml();
    body->m_uHiddenTextUrls = hidden;
    // The body is handed to the part and the part to the container, and the test deletes neither.
    part->m_pBody = body;
    part->m_iDepth = 0;
    ASSERT_EQ(parts.addPart(part), 0);
  }
  // The first argument may be null, and the hidden count is still written.
  EXPECT_EQ(CloudUtils::setUrlProperties(nullptr, &parts, &store), 0);
  EXPECT_EQ(Props{&store}.integer(nsBBItem::EmlHiddenUrls), 7);
  EXPECT_EQ(Props{&store}.list(nsBBItem::EmlUrls), Texts{});
  EXPECT_EQ(CloudUtils::setImageUrlProperties(&parts, &store), 0);
  EXPECT_EQ(Props{&store}.integer(nsBBItem::EmlImageUrlOccurrences), 0);

  orvelhost::CPropertyStore none;
  // Without a container both writers report success but write nothing, so the store stays empty.
  EXPECT_EQ(CloudUtils::setUrlProperties(nullptr, nullptr, &none), 0);
  EXPECT_EQ(CloudUtils::setImageUrlProperties(nullptr, &none), 0);
  EXPECT_EQ(none.Count(), 0u);
}

}  // namespace
