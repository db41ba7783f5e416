// The rules that compare the sender's domain with the URL and image hosts,
// on messages broken by the real cloud breaker.
#include <gtest/gtest.h>

#include <string>

#include "common/bb_ids.h"
#include "engines/codeheur/heuristics/heur_world.h"

using namespace orvel_test;

namespace {

// Compares the From domain with the hosts of links and images, and checks its last label for gov
// or edu. from() writes a message around a piece of HTML and link() narrows that to one anchor on
// a given host. The table holds the scores each message must give, and the second test replaces
// the stored From domain by a shorter one and then runs the rules on an empty context.
std::string from(const std::string& sender, const std::string& body) {
  return message({"From: " + sender, "To: bob@example.org", "Content-Type: text/html"},
                 "<html><body><p>hello</p>" + body + "</body></html>\r\n");
}
std::string link(const std::string& sender, const std::string& host) {
  return from(sender, "<a href=\"http://" + host + "/page\">x</a>");
}

class SenderUrlHostRules : public HeurHandleWorld {};

TEST_F(SenderUrlHostRules, Table) {
  const std::string kIn = "H_MAIL_FROMDOMAIN_IN_URLS", kNotIn = "H_MAIL_FROMDOMAIN_NOT_IN_URLS",
                    kSub = "H_MAIL_FROMDOMAIN_IN_URLS_WITH_SUBDOMAIN", kImgIn = "H_MAIL_FROMDOMAIN_IN_IMGS_URLS",
                    kImgNotIn = "H_MAIL_FROMDOMAIN_NOT_IN_IMGS_URLS",
                    kImgSub = "H_MAIL_FROMDOMAIN_IN_IMGS_URLS_WITH_SUBDOMAIN",
                    kGov = "H_MAIL_FROMDOMAIN_TLD_IS_GOV_OR_EDU", kNotGov = "H_MAIL_FROMDOMAIN_TLD_IS_NOT_GOV_OR_EDU";
  const std::string ann = "ann@acme-corp.com";
  struct Case {
    const char* what;
    std::string message;
    std::map<std::string, float> expected;
  } cases[] = {
      {"the same host", link(ann, "acme-corp.com"), {{kIn, 1}, {kNotIn, 0}, {kSub, 0}, {kGov, 0}, {kNotGov, 1}}},
      {"a shop label", link(ann, "shop.acme-corp.com"), {{kIn, 1}, {kNotIn, 0}, {kSub, 1}}},
      {"a one-letter label", link(ann, "a.acme-corp.com"), {{kIn, 1}, {kSub, 1}}},
      {"a www label", link(ann, "www.acme-corp.com"), {{kIn, 1}, {kSub, 0}}},
      {"a new label", link(ann, "new.acme-corp.com"), {{kIn, 1}, {kSub, 0}}},
      {"a ww label", link(ann, "ww.acme-corp.com"), {{kIn, 1}, {kSub, 0}}},
      {"a long label ending in w", link(ann, "shopw.acme-corp.com"), {{kIn, 1}, {kSub, 1}}},
      // The suffix needs no dot before it.
      {"more letters before the domain", link(ann, "myacme-corp.com"), {{kIn, 1}, {kNotIn, 0}, {kSub, 1}}},
      {"one letter before the domain", link(ann, "xacme-corp.com"), {{kIn, 1}, {kSub, 0}}},
      {"sender on a subdomain of the host", link("ann@mail.acme-corp.com", "acme-corp.com"),
       {{kIn, 0}, {kNotIn, 1}, {kSub, 0}}},
      {"another host", link(ann, "other.example.net"), {{kIn, 0}, {kNotIn, 1}, {kSub, 0}}},
      {"no URL", from(ann, ""), {{kIn, 0}, {kNotIn, 0}, {kSub, 0}, {kImgIn, 0}, {kImgNotIn, 0}, {kImgSub, 0}}},
      {"an image on a subdomain", from(ann, "<img src=\"http://img.acme-corp.com/a.png\">"),
       {{kImgIn, 1}, {kImgNotIn, 0}, {kImgSub, 1}}},
      {"an image elsewhere", from(ann, "<img src=\"http://cdn.example.net/a.png\">"),
       {{kImgIn, 0}, {kImgNotIn, 1}, {kImgSub, 0}}},
      {"a From domain of four bytes", link("ann@a.io", "a.io"),
       {{kIn, 0}, {kNotIn, 0}, {kSub, 0}, {kGov, 0}, {kNotGov, 1}}},
      {"a government sender", link("ann@agency.gov", "agency.gov"), {{kGov, 1}, {kNotGov, 0}, {kIn, 1}}},
      {"an education sender", link("ann@uni.edu", "other.example.net"), {{kGov, 1}, {kNotGov, 0}}},
      {"a country label after gov", link("ann@agency.gov.uk", "x.example.net"), {{kGov, 0}, {kNotGov, 1}}},
      {"no From", message({"To: bob@example.org"}, "see http://acme-corp.com/\r\n"),
       {{kIn, 0}, {kNotIn, 0}, {kGov, 0}, {kNotGov, 0}}},
  };
  for (const Case& c : cases) expectResults(context(c.message), c.expected, c.what);
}

TEST_F(SenderUrlHostRules, ShortOrMissingInputsGiveNoHit) {
  // A From domain of three bytes: the top-level rules give nothing either.
  void* handle = context(link("ann@acme-corp.com", "acme-corp.com"));
  // The rules read the From domain from this store, so a length that the message text did not give
  // can be set here.
  BBInt* box = eml(handle)->GetFacilitator()->getBBObject();
  box->Remove(nsBBItem::EmlFromDomain);
  ASSERT_EQ(box->SetText(nsBBItem::EmlFromDomain, "a.b"), 0);
  // Reading the domain back the way a rule can get it makes sure the new text took effect. With
  // the parsed domain, the link to acme-corp.com would have scored 1.
  ASSERT_STREQ(eml(handle)->GetFacilitator()->getFromDomain()->c_str(), "a.b");
  for (const char* rule : {"H_MAIL_FROMDOMAIN_TLD_IS_GOV_OR_EDU", "H_MAIL_FROMDOMAIN_TLD_IS_NOT_GOV_OR_EDU",
                           "H_MAIL_FROMDOMAIN_IN_URLS", "H_MAIL_FROMDOMAIN_NOT_IN_URLS"})
    EXPECT_EQ(run(rule, handle), 0.0f) << rule;

  void* empty = emptyContext();
  // Going through the engine's own table means that a rule added under this prefix is tested too.
  for (const codeheur::HeuristicInfo& row : codeheur::kHeuristics) {
    const std::string name = row.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Names with BODY belong to rules that search the text instead of the URL hosts.
    if (name.rfind("H_MAIL_FROMDOMAIN_", 0) == 0 && name.find("BODY") == std::string::npos) {
      EXPECT_EQ(run(row.name, empty), 0.0f) << row.name;
    }
  }
}

}  // namespace
