// The page rules, called by name through the engine on HTTP contexts built
// from page items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/assl/emlcontextif.h"
#include "engines/assl/http_page_world.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristics/httpheur.h"
#include "support/thrown_text.h"

using namespace orvel_test;

namespace {

// Checks the page rules by calling them through the engine on contexts made from small page
// descriptions. A test fills in just the fields its rule reads, such as parsed text, size, URL or
// raw page, and the fixture turns them into a context and calls the rule by name. The seal rule
// takes most of the cases, because it combines the page's domain with a search through the raw
// text. The last test goes through all the names listed here and fixes what happens with null
// handles, with a mail context and with a page context that was never filled.
const char* const kRules[] = {"H_FEW_WORDS",        "H_LONG_SIZE",       "H_PROTOCOL_IS_HTTP",
                              "H_PROTOCOL_IS_HTTPS", "H_PROTOCOL_IS_FTP", "H_PROTOCOL_IS_FILE",
                              "H_PROTOCOL_IS_RES",   "H_URL_HAS_WWW",     "H_HAS_VERISIGN"};

// Builds n distinct words with one blank between them and none at the ends: words(3) is "w0 w1
// w2". The count can therefore be added to that of a prefix.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " w" : "w") + std::to_string(i);
  return out;
}

// A seal script of the seal service naming dn.
std::string seal(const std::string& dn) {
  // The name appears twice, but the rule reads the dn parameter. The ampersand behind it ends the
  // value.
  return "<script src=\"https://seal.verisign.com/getseal?host_name=" + dn + "&dn=" + dn + "&lang=en\"></script>";
}

// Contexts come from pages_, which keeps them until TearDown clears it, so a context pointer is
// valid within its own test.
class HttpRules : public ::testing::Test {
 protected:
  void TearDown() override { pages_.clear(); }

  float call(const char* rule, void* context) { return callWith(rule, &engines_, context); }
  float callWith(const char* rule, void* engines, void* context) {
    // Without this check, a misspelled rule name would be harder to tell from a rule that went
    // wrong. It is EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(engine_.hasHeuristic(rule)) << rule;
    return engine_.callHeuristic(rule, engines, context, nullptr);
  }
  float call(const char* rule, const PageInput& page, int32_t maxLength = -1) {
    // The parameter is a void pointer, so the pointer is first converted to the base class. A base
    // part may lie at another address than the whole object, and the cast back relies on getting
    // the same type.
    return call(rule, static_cast<ContextInterface*>(pages_.context(page, maxLength)));
  }
  PageInput page(const std::string& url, const std::string& raw = "<p>x</p>") {
    PageInput p;
    p.url = url;
    p.raw = raw;
    return p;
  }

  CCodeHeurEngine engine_;
  HttpPages pages_;
  int engines_ = 0;  // any caller's handle: the rules only require one
};

// Fewer than 20 tokens is a hit. In the run of separators there are 2 + 17 = 19 tokens, and an
// empty one would make 20 and lose the hit. The last row has ten letters split by ten different
// joints plus 10 words, exactly 20, so a separator that failed to split would lower the count and
// turn the 0 into a hit.
TEST_F(HttpRules, FewWordsCountsTokensOfTheParsedText) {
  struct Case {
    std::string parsed;
    float expected;
    const char* why;
  } cases[] = {
      {words(19), 1.0f, "19 words"},
      {words(20), 0.0f, "20 words"},
      {"", 1.0f, "an empty text has no token"},
      {"one.two,three " + words(16), 1.0f, "a dot and a comma separate: 19 tokens"},
      {"one.two,three " + words(17), 0.0f, "a dot and a comma separate: 20 tokens"},
      {"a;;;!!??..,,\t\r\n   b " + words(17), 1.0f, "a run of separators gives no empty token"},
      {"a;b!c?d\te\rf\ng h.i,j " + words(10), 0.0f, "every separator counts"},
  };
  for (const Case& c : cases) {
    PageInput p;
    p.parsed = c.parsed;
    EXPECT_EQ(call("H_FEW_WORDS", p), c.expected) << c.why;
  }
}

TEST_F(HttpRules, LongSizeAndTheSchemeRules) {
  PageInput p;
  // The size is set as a number of its own, so no page of that length has to be built. The limit
  // of 204800 bytes counts as long, one byte less does not.
  p.size = 204799;
  EXPECT_EQ(call("H_LONG_SIZE", p), 0.0f);
  p.size = 204800;
  EXPECT_EQ(call("H_LONG_SIZE", p), 1.0f);
  // With a limit of 1000 the rule sees 1000 and not 204800, so a context limit below the threshold
  // rules out a hit.
  EXPECT_EQ(call("H_LONG_SIZE", p, 1000), 0.0f);  // the size is capped at the context's limit

  struct Case {
    const char* url;
    const char* hit;  // the one scheme rule that hits, or null
    float www;
  } cases[] = {
      {"http://www.example.com/", "H_PROTOCOL_IS_HTTP", 1.0f},
      {"https://example.com/login", "H_PROTOCOL_IS_HTTPS", 0.0f},
      {"ftp://ftp.example.com/pub/", "H_PROTOCOL_IS_FTP", 0.0f},
      {"file:///home/user/page.html", "H_PROTOCOL_IS_FILE", 0.0f},
      {"res://shell.dll/page.htm", "H_PROTOCOL_IS_RES", 0.0f},
      {"HTTPS://WWW.EXAMPLE.COM/", "H_PROTOCOL_IS_HTTPS", 1.0f},
      {"www.example.com/path", nullptr, 1.0f},  // no scheme: kind 0
  };
  for (const Case& c : cases) {
    void* context = static_cast<ContextInterface*>(pages_.context(page(c.url)));
    // Each scheme rule runs on each URL, so http must not hit for https or the other way round.
    // The null test comes first in the condition because building a std::string from a null
    // pointer is undefined.
    for (const char* rule : {"H_PROTOCOL_IS_HTTP", "H_PROTOCOL_IS_HTTPS", "H_PROTOCOL_IS_FTP", "H_PROTOCOL_IS_FILE",
                             "H_PROTOCOL_IS_RES"})
      EXPECT_EQ(call(rule, context), c.hit && std::string(c.hit) == rule ? 1.0f : 0.0f) << c.url << " " << rule;
    EXPECT_EQ(call("H_URL_HAS_WWW", context), c.www) << c.url;
  }
}

// A hit needs a listed page domain and a dn that belongs to that same domain; a dn of another
// listed bank is not enough. The text from the seal domain up to the line end is searched for the
// dn. Without a line end a tab closes it, and without a tab a blank does. A candidate without a
// matching dn does not stop the search, so a later seal can still hit.
TEST_F(HttpRules, TheSealMustNameTheListedPageDomain) {
  struct Case {
    std::string url;
    std::string raw;
    float expected;
    const char* why;
  } cases[] = {
      {"https://www.chase.com/login", "<p>hi</p>" + seal("www.chase.com"), 1.0f, "a host under the listed domain"},
      {"https://www.chase.com/login", seal("chase.com"), 1.0f, "the listed domain itself"},
      {"https://www.chase.com/login", seal("WWW.CHASE.COM"), 1.0f, "letter case does not matter"},
      {"https://www.example.com/", seal("www.example.com"), 0.0f, "an unlisted domain"},
      {"https://www.chase.com/", seal("www.wellsfargo.com"), 0.0f, "another listed domain"},
      {"https://www.chase.com/", "<p>no seal</p>", 0.0f, "no seal"},
      {"https://www.chase.com/", "x verisign.com/a\n" + seal("www.chase.com"), 1.0f,
       "a seal without dn, then one with it"},
      {"https://www.chase.com/", "<p>x</p> verisign.com", 0.0f, "the seal domain ends the page"},
      {"https://www.chase.com/", "verisign.com?a dn=www.chase.com\n", 1.0f,
       "the line end is searched first: the blank does not end the candidate"},
      {"https://www.chase.com/", "verisign.com?a dn=www.chase.com", 0.0f,
       "without a line end or tab the first blank ends it"},
      {"https://www.chase.com/", "verisign.com?a\tb dn=www.chase.com", 0.0f, "then the first tab ends it"},
      {"https://www.chase.com/", "VERISIGN.COM?dn=www.chase.com\n", 0.0f, "the seal domain is matched exactly"},
      {"https://www.chase.com/", "verisign.com\ndn=www.chase.com\n", 0.0f, "the dn value must be on its line"},
      {"https://www.chase.com/", std::string(5000, 'x') + "verisign.com?" + std::string(5000, ' ') + "x\n" +
                                     "verisign.com?dn=www.chase.com\n",
       1.0f, "a long line without dn, then the seal"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("H_HAS_VERISIGN", page(c.url, c.raw)), c.expected) << c.why;

  // Each listed domain can hit.
  for (std::string_view domain : httpheur::kBankDomains) {
    const std::string host = "www." + std::string(domain);
    EXPECT_EQ(call("H_HAS_VERISIGN", page("https://" + host + "/", seal(host))), 1.0f) << domain;
  }

  // Many seals on one long line before the one that names the page.
  std::string many;
  // Makes a line of 20000 times 13 bytes with no line end or tab, so each seal domain is a
  // candidate that ends at its blank without a dn. The search must get past them all to the real
  // seal.
  for (int i = 0; i < 20000; ++i) many += "verisign.com ";
  EXPECT_EQ(call("H_HAS_VERISIGN", page("https://www.chase.com/", many + seal("www.chase.com"))), 1.0f);

  // The value runs to an ampersand or a quote, and a text without dn gives an empty string.
  EXPECT_EQ(httpheur::extractDnValue("a dn=www.x.com&b"), "www.x.com");
  EXPECT_EQ(httpheur::extractDnValue("dn=a'b"), "a");
  EXPECT_EQ(httpheur::extractDnValue("no value here"), "");
  EXPECT_TRUE(httpheur::isBankDomain("ebay.co.uk"));
  // The lookup is by exact letters, unlike the whole rule, which accepts a dn in capitals.
  EXPECT_FALSE(httpheur::isBankDomain("EBAY.COM"));
}

TEST_F(HttpRules, HandlesAndContextsOfOtherKinds) {
  void* context = static_cast<ContextInterface*>(pages_.context(PageInput{}));
  CEmlContextInterface eml;
  CHttpContextInterface empty;  // never filled: no text, no URL
  for (const char* rule : kRules) {
    // With both handles null the message names the engines handle, so that one is checked before
    // the context.
    EXPECT_EQ(thrownText([&] { callWith(rule, nullptr, nullptr); }), "ASException - MESSAGE: invalid engines handle")
        << rule;
    EXPECT_EQ(thrownText([&] { callWith(rule, nullptr, context); }), "ASException - MESSAGE: invalid engines handle")
        << rule;
    EXPECT_EQ(thrownText([&] { call(rule, nullptr); }), "ASException - MESSAGE: invalid context handle") << rule;
    // The engine's own evaluation passes no engines handle: the rule refuses it.
    EXPECT_EQ(thrownText([&] { engine_._evaluate(rule, context, nullptr); }),
              "ASException - MESSAGE: invalid engines handle")
        << rule;
    // A context of another kind gives 0 and no exception. The few words rule also gives 0 for the
    // unfilled page context, although a page with an empty text hits, so having no text differs
    // from having an empty one.
    EXPECT_EQ(call(rule, static_cast<ContextInterface*>(&eml)), 0.0f) << rule;
    EXPECT_EQ(call(rule, static_cast<ContextInterface*>(&empty)), 0.0f) << rule;
    EXPECT_EQ(engine_.getShortCode(rule), nullptr) << rule;
  }
}

}  // namespace
