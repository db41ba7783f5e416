// The rules that look for the message's correspondents in its body, on
// messages broken by the real cloud breaker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/heur_world.h"
#include "engines/codeheur/heuristics/sender_in_body.h"
#include "engines/feature/intfeature.h"
#include "support/thrown_text.h"

using namespace orvel_test;

namespace {

// Checks two rules on parsed messages: one scores 1 when the sender's domain is missing from the
// body, the other when a correspondent's address stands in it. The helpers here write the message
// text, context() turns it into a handle, and the table lists the expected score per rule. The
// second test covers features, handles of the wrong kind and the two functions getUrlDomain and
// findInBody called directly.
std::string mail(const std::vector<std::string>& headers, const char* type, const std::string& body) {
  std::vector<std::string> all = headers;
  all.push_back(std::string("Content-Type: ") + type);
  return message(all, body);
}
std::string fromHtml(const std::string& from, const std::string& body) {
  return mail({"From: " + from, "To: bob@example.org"}, "text/html", "<html><body>" + body + "</body></html>\r\n");
}
std::string fromPlain(const std::string& from, const std::string& body) {
  return mail({"From: " + from, "To: bob@example.org"}, "text/plain", body);
}

// A context of another kind than e-mail.
class OtherContext : public ContextInterface {
 public:
  void SetStructs(CEmlItem*) override {}
  CContextType GetType() const override { return CONTEXT_TYPE_HTTP; }
};

class SenderInBodyRules : public HeurHandleWorld {};

TEST_F(SenderInBodyRules, Table) {
  const std::string kNotIn = "H_MAIL_FROMDOMAIN_NOT_IN_BODY", kAddr = "H_MAIL_FROM_ADDR_IN_BODY";
  // A row checks just the rules in its map. Without a usable From address the domain rule scores
  // 0, whereas on a send context the same lack scores 1. Anchors are searched with their escapes
  // decoded, so bob%40example.org in a link counts as the address, but image sources are left out
  // for both rules.
  struct Case {
    const char* what;
    std::string message;
    std::map<std::string, float> expected;
  } cases[] = {
      {"domain in an html footer", fromHtml("Ann <ann@acme-corp.com>", "<p>hi</p><p>(c) Acme-Corp.com</p>"),
       {{kNotIn, 0}, {kAddr, 0}}},
      {"domain only as a subdomain anchor",
       fromHtml("ann@acme-corp.com", "<p>hi</p><a href=\"http://shop.acme-corp.com/deals\">deals</a>"),
       {{kNotIn, 0}}},
      {"sender on a subdomain, link to the domain",
       fromHtml("ann@mail.acme-corp.com", "<p>hi</p><a href=\"http://acme-corp.com/\">home</a>"), {{kNotIn, 0}}},
      {"domain nowhere", fromHtml("ann@acme-corp.com", "<p>hi</p><a href=\"http://other.example.net/\">x</a>"),
       {{kNotIn, 1}, {kAddr, 0}}},
      {"domain only in an image", fromHtml("ann@acme-corp.com", "<p>hi</p><img src=\"http://acme-corp.com/a.png\">"),
       {{kNotIn, 1}}},
      {"plain text in capitals", fromPlain("ann@acme-corp.com", "Visit ACME-CORP.COM today\r\n"), {{kNotIn, 0}}},
      {"plain text without the domain", fromPlain("ann@acme-corp.com", "Visit us today\r\n"), {{kNotIn, 1}}},
      {"no From header", mail({"To: bob@example.org"}, "text/plain", "hello\r\n"), {{kNotIn, 0}, {kAddr, 0}}},
      {"From without a valid address", fromPlain("Ann Example", "hello\r\n"), {{kNotIn, 0}}},
      // The addresses themselves.
      {"recipient quoted in a greeting", fromPlain("ann@acme-corp.com", "Dear bob@example.org,\r\nhello\r\n"),
       {{kAddr, 1}}},
      {"sender in html text, other case", fromHtml("ann@acme-corp.com", "<p>write to ANN@ACME-CORP.COM</p>"),
       {{kAddr, 1}}},
      {"address only in an image source",
       fromHtml("ann@acme-corp.com", "<p>hi</p><img src=\"http://img.example.net/t.png?u=bob@example.org\">"),
       {{kAddr, 0}}},
      {"address in an anchor query",
       fromHtml("ann@acme-corp.com", "<p>hi</p><a href=\"http://track.example.net/u?m=bob%40example.org\">x</a>"),
       {{kAddr, 1}}},
  };
  for (const Case& c : cases) expectResults(context(c.message), c.expected, c.what);
}

TEST_F(SenderInBodyRules, FeaturesContextsAndHelpers) {
  CIntFeature value(-9);
  // The body holds neither the domain nor an address, so the score of 1 means the domain was not
  // found.
  EXPECT_EQ(run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", context(fromPlain("ann@acme-corp.com", "x\r\n")), &value), 1.0f);
  EXPECT_EQ(value.getValue(), 1);
  EXPECT_EQ(run("H_MAIL_FROM_ADDR_IN_BODY", context(fromPlain("ann@acme-corp.com", "bob@example.org\r\n")), &value),
            1.0f);
  EXPECT_EQ(value.getValue(), 1);

  // The sender-domain rule refuses what is not an e-mail context.
  EXPECT_EQ(thrownText([&] { run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", nullptr); }),
            "ASException - MESSAGE: Invalid cInterface = NULL");
  OtherContext other;
  EXPECT_EQ(thrownText([&] { run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", static_cast<ContextInterface*>(&other)); }),
            "ASException - MESSAGE: Invalid Context Interface type");
  // The address rule answers 0 to the context that made the domain rule throw; only a null handle
  // makes it throw.
  EXPECT_EQ(run("H_MAIL_FROM_ADDR_IN_BODY", static_cast<ContextInterface*>(&other)), 0.0f);
  EXPECT_EQ(thrownText([&] { run("H_MAIL_FROM_ADDR_IN_BODY", nullptr); }),
            "ASException - MESSAGE: invalid context handle");
  // An empty e-mail context does not throw and scores like a message without From.
  EXPECT_EQ(run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", emptyContext()), 0.0f);

  // The domain reader: a leading apostrophe goes, the registered domain stays.
  struct Case {
    const char* text;
    const char* domain;
  } domains[] = {{"'ann@mail.acme-corp.com", "acme-corp.com"},
                 {"http://www.shop.example.co.uk/x", "example.co.uk"},
                 {"ann@10.1.2.3", "10.1.2.3"}};
  for (const Case& c : domains) {
    // The old text shows whether the call wrote its output: success must replace it, and the
    // failing call further down must leave it.
    ascommon::sstring text(c.text), domain("old");
    EXPECT_EQ(codeheur::getUrlDomain(text, domain), 0) << c.text;
    EXPECT_STREQ(domain.c_str(), c.domain) << c.text;
  }
  // The first argument is changed in place: the apostrophe is gone from the caller's own string
  // afterwards, so a caller that needs the original has to keep a copy.
  ascommon::sstring text("'x"), domain("old");
  codeheur::getUrlDomain(text, domain);
  EXPECT_STREQ(text.c_str(), "x");
  ascommon::sstring none, kept("old");
  EXPECT_NE(codeheur::getUrlDomain(none, kept), 0);
  EXPECT_STREQ(kept.c_str(), "old");

  codeheur::StringList list;
  list.push_back("acme-corp.com");
  // A null context is allowed and counts as not found.
  EXPECT_EQ(codeheur::findInBody(list, nullptr, true), 0);
  EXPECT_EQ(codeheur::findInBody(list, eml(context(fromPlain("a@b.com", "acme-corp.com\r\n"))), true), 1);
  EXPECT_EQ(codeheur::findInBody(codeheur::StringList(), eml(context(fromPlain("a@b.com", "x\r\n"))), false), 0);
  // Past the searched count a string is not looked for.
  codeheur::StringList many(codeheur::kMaxSearchedStrings, ascommon::sstring("absent.example"));
  void* body = context(fromPlain("a@b.com", "acme-corp.com\r\n"));
  many.push_back("acme-corp.com");
  EXPECT_EQ(codeheur::findInBody(many, eml(body), true), 0);
  // The same string in the last searched place, one index lower, is found in the same body, which
  // pins the limit from both sides.
  many[codeheur::kMaxSearchedStrings - 1] = "acme-corp.com";
  EXPECT_EQ(codeheur::findInBody(many, eml(body), true), 1);
}

}  // namespace
