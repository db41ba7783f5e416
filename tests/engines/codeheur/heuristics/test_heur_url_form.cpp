// URL form rules: extensions, domains, host labels, hacked-site directories
// and the base64 counters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engines/codeheur/heuristics/body_world.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/urlparser/url_record.h"

using namespace orvel_test;

namespace {

// Checks rules that look at the shape of URLs, from three sources: the URL records of the text
// parts, the stored host and URL lists, and the stored counters. Most tests break a message or set
// a property and compare the names from hits() with a list in rule order. One test runs many rules
// on a single shared context and uses plainRecordForms() before and after, to show that the rules
// leave the item's records unchanged.
class UrlForm : public BodyWorld {
 protected:
  // The cached host and domain of every URL record of the text/plain parts.
  static std::vector<std::string> plainRecordForms(CEmlItem* it) {
    std::vector<std::string> forms;
    nsBreakerStructs::CPartsContainer* container = parts(it);
    // An item without plain parts gives an empty list, which still compares equal before and
    // after.
    if (!container || !container->getTextPlainParts()) return forms;
    for (const nsEmlComponents::CPart* part : *container->getTextPlainParts()) {
      // The parts hold their body by a base pointer, so a body of another kind gives null here and
      // is skipped.
      const auto* body = dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody);
      if (!body) continue;
      for (const urlutils::TUrl& url : body->m_vecUrls) {
        // c_str() can be null for a string never filled, and building a std::string from null is
        // undefined, so an empty text takes its place. Each URL adds two entries, host and then
        // domain.
        forms.emplace_back(url.host.c_str() ? url.host.c_str() : "");
        forms.emplace_back(url.domain.c_str() ? url.domain.c_str() : "");
      }
    }
    return forms;
  }
};

TEST_F(UrlForm, TextPartUrlWalk) {
  const std::vector<std::string> rules = {
      "H_URL_ENDS_IN_ARCHIVE",   "H_URL_ENDS_IN_SCRIPT",
      "H_URL_ENDS_IN_OFFICE",    "H_URL_ENDS_IN_HTML_PHP",
      "H_URL_ENDS_IN_HTML",      "H_URL_ENDS_IN_PHP",
      "H_URL_DOMAIN_HOST_CONTAINS_BLOGSPOT", "H_URL_SUBDOMAIN_HOST_CONTAINS_MIN_4_NUM",
      "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"};
  const auto link = [](const std::string& url) { return htmlOnly("<a href=\"" + url + "\">x</a>"); };
  // The number rule wants four digits in a row: ab1234cd hits, 12-34-56 has six digits but only
  // runs of two. The alphanumeric rule needs every label before the domain to fit, so my-shop
  // spoils mail.example.com in either order, while a host with no such label, like example.com,
  // neither hits nor spoils. Extensions are compared with case, so pack.ZIP is no archive.
  struct Case {
    std::string message;
    std::vector<std::string> hits;
  } cases[] = {
      {link("http://example.com/files/pack.zip"), {"H_URL_ENDS_IN_ARCHIVE"}},
      {link("http://example.com/files/pack.ZIP"), {}},
      {link("http://example.com/files/run.exe"), {"H_URL_ENDS_IN_SCRIPT"}},
      {link("http://example.com/files/a.rtf"), {}},
      {link("http://example.com/files/a.docx"), {"H_URL_ENDS_IN_OFFICE"}},
      {link("http://example.com/a.php"), {"H_URL_ENDS_IN_HTML_PHP", "H_URL_ENDS_IN_PHP"}},
      {link("http://example.com/a.htm"), {"H_URL_ENDS_IN_HTML_PHP", "H_URL_ENDS_IN_HTML"}},
      {link("http://example.com/dir/"), {}},
      {plainOnly("see http://example.com/files/pack.zip now\r\n"), {"H_URL_ENDS_IN_ARCHIVE"}},
      {link("http://myblog.blogspot.com/post"), {"H_URL_DOMAIN_HOST_CONTAINS_BLOGSPOT", "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {link("http://blogspot.example.com/post"), {"H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {link("http://12345.example.com/"), {"H_URL_SUBDOMAIN_HOST_CONTAINS_MIN_4_NUM", "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {link("http://ab1234cd.example.com/"), {"H_URL_SUBDOMAIN_HOST_CONTAINS_MIN_4_NUM", "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {link("http://12-34-56.example.com/"), {}},
      {link("http://192.168.10.1/"), {"H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {link("http://mail.example.com/"), {"H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {htmlOnly("<a href=\"http://mail.example.com/\">x</a><a href=\"http://my-shop.example.com/\">y</a>"), {}},
      {htmlOnly("<a href=\"http://my-shop.example.com/\">y</a><a href=\"http://mail.example.com/\">x</a>"), {}},
      {link("http://example.com/"), {}},
      {link("http://www.example.com/"), {}},  // the host is taken without "www."
      // A URL repeated is tested once; what follows the repeats still counts.
      {plainOnly("a http://mail.example.com/x b http://mail.example.com/x c http://mail.example.com/x\r\n"
                 "d http://example.com/files/pack.zip\r\n"),
       {"H_URL_ENDS_IN_ARCHIVE", "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
      {plainOnly("a http://mail.example.com/ b http://mail.example.com/ c http://my-shop.example.com/\r\n"), {}},
      {plainOnly("a http://12345.example.com/ b http://12345.example.com/\r\n"),
       {"H_URL_SUBDOMAIN_HOST_CONTAINS_MIN_4_NUM", "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"}},
  };
  // Leaving out the first 60 bytes keeps the common headers out of the failure text. substr throws
  // when the start lies past the end, so a message here must have at least 60 bytes.
  for (const Case& c : cases) EXPECT_EQ(hits(rules, brokenItem(c.message)), c.hits) << c.message.substr(60);
  // URLs only in the Subject are not walked.
  CEmlItem* subject = brokenItem(message({"From: a@example.com", "To: b@example.org",
                                          "Subject: get http://example.com/files/pack.zip"},
                                         "no links\r\n"));
  EXPECT_EQ(hits(rules, subject), std::vector<std::string>{});
}

// The walk's rules and the attachment rules keep what they read of one
// message in the context side by side: one context answers as a new one per
// rule, in either order and interleaved, and the item's URL records are left
// as they were.
TEST_F(UrlForm, OneContextAnswersAsANewContextPerRule) {
  // Walk rules and attachment rules are mixed on purpose, so that each kind runs between calls of
  // the other and would show if it overwrote the other's kept data.
  const std::vector<std::string> rules = {
      "H_URL_ENDS_IN_ARCHIVE", "H_CT_ATTACHED_ARCHIVE", "H_URL_DOMAIN_HOST_CONTAINS_BLOGSPOT",
      "H_CT_HAS_ATTACHMENT", "H_URL_SUBDOMAIN_HOST_CONTAINS_MIN_4_NUM", "H_URL_ENDS_IN_PHP",
      "H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM", "H_CT_ATTACHED_SCRIPT", "H_URL_ENDS_IN_HTML"};
  // Gives both kinds of rule something to read: two URLs in the text part and an attached run.exe.
  const std::string attached =
      message({"From: a@example.com", "To: b@example.org", "Subject: s", "MIME-Version: 1.0",
               "Content-Type: multipart/mixed; boundary=\"m\""},
              "--m\r\nContent-Type: text/plain\r\n\r\nget http://12345.blogspot.com/a.php and "
              "http://www.mail.example.com/pack.zip\r\n--m\r\nContent-Type: application/octet-stream; "
              "name=\"run.exe\"\r\n\r\nMZxxxxxxxxxxxxxxxxxxxxxxxx\r\n--m--\r\n");
  const std::string messages[] = {
      attached,
      htmlOnly("<a href=\"http://my-shop.example.com/\">y</a><a href=\"http://mail.example.com/x.htm\">x</a>"),
      plainOnly("a http://12345.example.com/ b http://12345.example.com/ c http://myblog.blogspot.com/\r\n"),
      plainOnly("no links\r\n"),
  };
  // A second engine on the same context meets what engine_ left there, so its answers must not
  // depend on which engine filled the context.
  CCodeHeurEngine other;
  // Lives through all the messages, so SetStructs has to drop what was kept for the one before;
  // otherwise a later message would get the answers of an earlier one.
  CEmlContextInterface shared;
  for (const std::string& text : messages) {
    SCOPED_TRACE(text.substr(60));
    CEmlItem* it = brokenItem(text);
    // Taken before any rule runs on the item, since hits() on the next line already runs them all.
    const std::vector<std::string> before = plainRecordForms(it);
    const std::vector<std::string> expected = hits(rules, it);
    shared.SetStructs(it);
    void* handle = static_cast<ContextInterface*>(&shared);
    std::vector<std::string> forward, backward, byOther;
    for (const std::string& rule : rules)
      if (engine_._evaluate(rule.c_str(), handle, nullptr) != 0.0f) forward.push_back(rule);
    // Runs the rules from last to first but inserts each hit at the front, so the result is back
    // in rule order and can be compared directly.
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule)
      if (engine_._evaluate(rule->c_str(), handle, nullptr) != 0.0f) backward.insert(backward.begin(), *rule);
    for (const std::string& rule : rules)
      if (other._evaluate(rule.c_str(), handle, nullptr) != 0.0f) byOther.push_back(rule);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(byOther, expected);
    // The rules resolved copies: the records' cached forms are as they were.
    EXPECT_EQ(plainRecordForms(it), before);
  }
}

TEST_F(UrlForm, StoredListsAndCounters) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  // One host ending in .gov or .edu is enough, but something must stand before the dot, the case
  // must match, and a country label after gov ends the match.
  struct HostCase {
    std::vector<std::string> hosts;
    float hit;
  } hostCases[] = {{{"www.example.gov"}, 1}, {{"example.org", "cs.example.edu"}, 1}, {{".gov"}, 0},
                   {{"example.gov.uk"}, 0},  {{"example.GOV"}, 0},                   {{}, 0}};
  for (const HostCase& c : hostCases) {
    setList(it, nsBBItem::EmlUrlDomains, c.hosts);
    EXPECT_EQ(run("H_URL_DOMAIN_TLD_IS_GOV_OR_EDU", it), c.hit) << (c.hosts.empty() ? "" : c.hosts.back());
  }
  // Directories such as wp-content and cgi-bin give the hit, but the end of the URL can cancel it:
  // x.jpg scores 0, x.JPG still scores 1, and so does a path with no extension under cgi-bin. A
  // bare /admin at the end scores 0.
  struct UrlCase {
    std::string url;
    float hit;
  } urlCases[] = {
      {"http://example.com/wp-content/x.php", 1}, {"http://example.com/wp-content/x.jpg", 0},
      {"http://example.com/admin", 0},            {"http://example.com/css/x.JPG", 1},
      {"http://example.com/js/a.js?img=b.png", 0}, {"http://example.com/cgi-bin/run", 1},
      {"http://example.com/plain/page", 0},
  };
  for (const UrlCase& c : urlCases) {
    // The plain URL in front gives no hit itself, so the rule has to go on to the second one.
    setList(it, nsBBItem::EmlUrls, {"http://other.example/", c.url});
    EXPECT_EQ(run("H_URL_POSSIBLY_HACKED", it), c.hit) << c.url;
  }
  struct Counter {
    const char* rule;
    uint32_t id;
  } counters[] = {{"H_URL_FAKE_PARAM_EMAIL", nsBBItem::EmlUrlsAddressInQuery},
                  {"H_URL_ENCODED_EMAIL", nsBBItem::EmlUrlsAddressInPath},
                  {"H_URL_ENCODED_REDIRECT", nsBBItem::EmlUrlsUrlInPath}};
  for (const Counter& c : counters) {
    // Absent and zero both mean no hit, so a message whose counter was never written scores like
    // one with nothing counted.
    for (auto [value, hit] : {std::pair{std::optional<int32_t>(), 0.0f}, {0, 0.0f}, {1, 1.0f}}) {
      setInt(it, c.id, value);
      EXPECT_EQ(run(c.rule, it), hit) << c.rule;
    }
  }
}

// The query flag counted from real URLs: the query is Base64 from the byte
// after its '?'.
TEST_F(UrlForm, AddressHiddenInTheQuery) {
  // All three rules run on each message, so a query address that was also counted for the path
  // would show up as an extra hit.
  const std::vector<std::string> rules = {"H_URL_FAKE_PARAM_EMAIL", "H_URL_ENCODED_EMAIL", "H_URL_ENCODED_REDIRECT"};
  // The two queries differ in what they decode to: only text with an address in it may hit, so
  // valid Base64 alone is not enough. Each is tried as plain text and as an anchor.
  struct Case {
    std::string message;
    std::vector<std::string> hits;
  } cases[] = {
      // "a@b.com" and "hello!"
      {plainOnly("go to http://www.example.net/p?YUBiLmNvbQ== now\r\n"), {"H_URL_FAKE_PARAM_EMAIL"}},
      {htmlOnly("<a href=\"http://www.example.net/p?YUBiLmNvbQ==\">x</a>"), {"H_URL_FAKE_PARAM_EMAIL"}},
      {plainOnly("go to http://www.example.net/p?aGVsbG8h now\r\n"), {}},
      {htmlOnly("<a href=\"http://www.example.net/p?aGVsbG8h\">x</a>"), {}},
  };
  for (const Case& c : cases) {
    CEmlItem* it = brokenItem(c.message);
    EXPECT_EQ(hits(rules, it), c.hits) << c.message.substr(60);
    // The breaker must write a 0 when it finds no address. An absent counter reads as -1 and
    // fails, although the rule itself would score 0 either way.
    EXPECT_EQ(Props{it->itemBox}.integer(nsBBItem::EmlUrlsAddressInQuery).value_or(-1), c.hits.empty() ? 0 : 1);
  }
}

}  // namespace
