// The link, address and HTML attachment rules on real messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"

using namespace orvel_test;

namespace {

// Checks the rules for misleading links, similar recipients, single-domain bodies and redirecting
// HTML attachments, on complete messages. Small builders wrap a fragment into a message, so each
// row of the table shows just the part that matters to its rule. These four headers are the base
// of the link and attachment messages, while the recipient rows build their own to vary To and Cc.
// A second test reads the traces the host collected, to see how often a rule reported.
const std::vector<std::string> kBase = {"From: a@example.com", "To: b@example.org", "Subject: s",
                                        "Date: Mon, 7 Dec 2026 10:00:00 +0000"};

// The HTML is the second part, behind a plain text part, so a rule has to look past the first one.
// Extra headers go to the HTML part and not to the message.
std::string htmlPart(const std::string& body, const std::vector<std::string>& partHeaders = {}) {
  std::vector<std::string> h = {"Content-Type: text/html"};
  h.insert(h.end(), partHeaders.begin(), partHeaders.end());
  return multipart(kBase, "mixed", {{{"Content-Type: text/plain"}, "see below"}, {h, body}});
}

std::string html(const std::string& body) { return htmlPart("<html><body>" + body + "</body></html>"); }

std::string recipients(const std::string& to, const std::string& cc = "") {
  std::vector<std::string> h = {"From: a@example.com", "To: " + to, "Subject: s"};
  // An empty cc adds no Cc header at all, so those rows test a missing header and not an empty
  // one.
  if (!cc.empty()) h.push_back("Cc: " + cc);
  return message(h, "body\r\n");
}

// An empty disposition leaves the header out. The parameter hides the function html, so the text
// goes into the part as given, without another html and body around it.
std::string attachedHtml(const std::string& disposition, const std::string& html) {
  std::vector<std::string> h;
  if (!disposition.empty()) h.push_back("Content-Disposition: " + disposition);
  return htmlPart(html, h);
}

class LinkRules : public RuleWorld {};

TEST_F(LinkRules, EachRuleOnItsMessages) {
  const std::string refresh =
      "<html><head><meta http-equiv=\"Refresh\" content=\"0; url=http://phish.example.net/\"></head><body>x</body></html>";
  // The same script is used in four rows that differ in the disposition alone. It hits just for
  // the lower-case word attachment, so the rule depends on how the part is declared as well as on
  // its content.
  const std::string script = "<html><body><script>function go(){}</script></body></html>";
  const RuleCase cases[] = {
      {"H_DIFFERENT_HREF_TEXT_DOMAIN", html("<a href=\"http://evil.example.net/x\">http://www.mybank.com/login</a>"), 1,
       "text names another domain"},
      {"H_DIFFERENT_HREF_TEXT_DOMAIN", html("<a href=\"http://login.mybank.com/x\">https://www.mybank.com/</a>"), 0,
       "same registered domain"},
      {"H_DIFFERENT_HREF_TEXT_DOMAIN", html("<a href=\"http://evil.example.net/x\">click here</a>"), 0, "plain words"},
      {"H_DIFFERENT_HREF_TEXT_DOMAIN", html("<a href=\"http://evil.example.net/x\">https://localhost</a>"), 0,
       "a dotless text"},
      {"H_DIFFERENT_HREF_TEXT_DOMAIN", html("no links"), 0, "no link"},

      {"H_DICTIONARY_EMAIL_ADDRESSES", recipients("john@x.example, johnny@y.example, johnson@z.example"), 1,
       "three To with one prefix"},
      {"H_DICTIONARY_EMAIL_ADDRESSES", recipients("john@x.example, johnny@y.example", "johnson@z.example"), 1,
       "two To and one Cc"},
      {"H_DICTIONARY_EMAIL_ADDRESSES", recipients("john@x.example, johnny@y.example"), 0, "two alone"},
      {"H_DICTIONARY_EMAIL_ADDRESSES", recipients("john@x.example, mary@y.example, paul@z.example"), 0,
       "different prefixes"},

      {"H_BODY_SINGLE_DOMAIN",
       message(kBase, "see http://www.shop.example.com/a and http://cdn.shop.example.com/b?x=1 now\r\n"), 1,
       "one registered domain"},
      {"H_BODY_SINGLE_DOMAIN",
       message(kBase, "see http://www.shop.example.com/a and http://other.example.net/b now\r\n"), 0, "two domains"},
      {"H_BODY_SINGLE_DOMAIN", message(kBase, "no links at all\r\n"), 0, "no URL"},

      {"H_HTML_ATTACH_URL_OUTSIDE_TAG", attachedHtml("attachment; filename=\"a.html\"", refresh), 1,
       "refresh meta to a URL"},
      {"H_HTML_ATTACH_URL_OUTSIDE_TAG", attachedHtml("attachment; filename=\"a.html\"", script), 1, "script function"},
      {"H_HTML_ATTACH_URL_OUTSIDE_TAG", attachedHtml("inline; filename=\"a.html\"", script), 0, "inline"},
      {"H_HTML_ATTACH_URL_OUTSIDE_TAG", attachedHtml("", script), 0, "no disposition"},
      {"H_HTML_ATTACH_URL_OUTSIDE_TAG", attachedHtml("Attachment; filename=\"a.html\"", script), 0,
       "disposition in capitals"},
      {"H_HTML_ATTACH_URL_OUTSIDE_TAG",
       attachedHtml("attachment; filename=\"a.html\"", "<html><body><p>harmless</p></body></html>"), 0,
       "nothing that redirects"},
  };
  expectAll(cases);
}

TEST_F(LinkRules, EachMisleadingPartTracesAtDebugLevel) {
  // Both parts of the message are this same text, so the expected two traces show that the rule
  // goes on after its first hit, while its result stays 1.
  const std::string part = "<html><body><a href=\"http://evil.example.net/x\">http://www.mybank.com/</a></body></html>";
  const std::string twoParts = multipart(kBase, "mixed", {{{"Content-Type: text/html"}, part}, {{"Content-Type: text/html"}, part}});
  // The host collects traces, so older ones must go before the call whose traces are counted.
  host().clearTraces();
  EXPECT_EQ(rule("H_DIFFERENT_HREF_TEXT_DOMAIN", twoParts), 1.0f);
  EXPECT_EQ(host().countTraces("[H_DIFFERENT_HREF_TEXT_DOMAIN] Hit: Href domain", AS_TRACE_INFO), 2u);
  // The search text is shorter here, so a hit reported at error level would be counted whatever
  // words follow.
  EXPECT_EQ(host().countTraces("[H_DIFFERENT_HREF_TEXT_DOMAIN] Hit", AS_TRACE_ERROR), 0u);
}

}  // namespace
