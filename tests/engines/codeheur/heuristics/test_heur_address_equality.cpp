// The name, address and subject equality rules on real messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"

using namespace orvel_test;

namespace {

// Builds the message a row of the table is about: From, To and a fixed Date come first, then the
// optional Subject, then the extra header lines in the order given. The body is constant, so two
// rows for the same rule differ in nothing but their headers.
std::string mail(const std::string& from, const std::string& to, const std::string& subject,
                 const std::vector<std::string>& extra = {}) {
  std::vector<std::string> h = {"From: " + from, "To: " + to, "Date: Mon, 7 Dec 2026 10:00:00 +0000"};
  // An empty subject leaves the header out altogether instead of sending a blank one. The "no
  // subject" row of H_TO_USER_EQUAL_SUBJECT depends on this to test an absent header.
  if (!subject.empty()) h.push_back("Subject: " + subject);
  // Extra entries are complete header lines, and one entry makes one header field. That is how the
  // H_MORE_THAN_ONE_CC rows differ: two "Cc:" entries expect 1, while one entry holding five
  // addresses expects 0.
  h.insert(h.end(), extra.begin(), extra.end());
  return message(h, "body\r\n");
}

// Adds nothing to RuleWorld; it gives the tests their group name and access to the protected
// expectAll.
class AddressEqualityRules : public RuleWorld {};

TEST_F(AddressEqualityRules, EachRuleOnItsMessages) {
  const RuleCase cases[] = {
      {"H_FROM_NAME_EQUAL_SUBJECT", mail("\"Big Offer\" <x@a.example>", "y@b.example", "BIG offer"), 1, "case ignored"},
      {"H_FROM_NAME_EQUAL_SUBJECT", mail("\"Big Offer\" <x@a.example>", "y@b.example", "Big Offers"), 0, "different"},
      {"H_FROM_NAME_EQUAL_SUBJECT",
       mail("\"Big Offer\" <x@a.example>, \"Big Offer\" <z@a.example>", "y@b.example", "Big Offer"), 0, "two From"},
      {"H_FROM_NAME_EQUAL_SUBJECT", mail("x@a.example", "y@b.example", "x@a.example"), 0, "no display name"},
      {"H_TO_USER_EQUAL_SUBJECT", mail("x@a.example", "winner@b.example", "WINNER"), 1, "user in capitals"},
      {"H_TO_USER_EQUAL_SUBJECT", mail("x@a.example", "winner@b.example", ""), 0, "no subject"},
      {"H_TO_USER_EQUAL_SUBJECT", mail("x@a.example", "winner@b.example", "winners"), 0, "different"},
      {"H_FROM_ADDR_EQUAL_TO_ADDR", mail("Me <self@a.example>", "self@a.example", "s"), 1, "to itself"},
      {"H_FROM_ADDR_EQUAL_TO_ADDR", mail("self@a.example", "self@a.example, o@a.example", "s"), 0, "one more To"},
      {"H_FROM_ADDR_EQUAL_TO_ADDR", mail("self@a.example", "other@a.example", "s"), 0, "different"},
      {"H_MORE_THAN_ONE_CC", mail("x@a.example", "y@b.example", "s", {"Cc: c1@b.example", "Cc: c2@b.example"}), 1,
       "two CC lines"},
      {"H_MORE_THAN_ONE_CC",
       mail("x@a.example", "y@b.example", "s", {"Cc: c1@b.example, c2@b.example, c3@b.example, c4@b.example, c5@b.example"}),
       0, "one CC line, five addresses"},
      {"H_HEADERFROM_NAME_EQ_USERNAME", mail("\"John.Smith\" <john_smith@a.example>", "y@b.example", "s"), 1,
       "separators dropped, case folded"},
      {"H_HEADERFROM_NAME_EQ_USERNAME", mail("\"John Smith\" <jsmith@a.example>", "y@b.example", "s"), 0,
       "initial and last name"},
      {"H_HEADERFROM_NAME_EQ_USERNAME", mail("john@a.example", "y@b.example", "s"), 0, "no display name"},
      {"H_FROM_NAME_CONTAINS_TO_DOMAIN", mail("\"Support at TARGET.EXAMPLE\" <x@a.example>", "y@target.example", "s"), 1,
       "recipient's domain in capitals"},
      {"H_FROM_NAME_CONTAINS_TO_DOMAIN", mail("\"Support\" <x@a.example>", "y@target.example", "s"), 0, "not named"},
      {"H_HEADERTO_NAME_EQ_USERNAME", mail("x@a.example", "\"J\" <john@b.example>", "s"), 1, "shorter length compared"},
      {"H_HEADERTO_NAME_EQ_USERNAME", mail("x@a.example", "\"Mary-Ann\" <zz.maryann@b.example>", "s"), 0, "different"},
      {"H_HEADERTO_NAME_EQ_USERNAME", mail("x@a.example", "\"Mary-Ann\" <maryann@b.example>", "s"), 1,
       "separators dropped"},
      {"H_HEADERFROM_NAME_ADDRESS_EQ_ADDRESS", mail("\"x@a.example\" <x@a.example>", "y@b.example", "s"), 1, "same"},
      {"H_HEADERFROM_NAME_IS_EMAIL_ADDRESS", mail("\"x@a.example\" <x@a.example>", "y@b.example", "s"), 1, "same"},
      {"H_HEADERFROM_NAME_ADDRESS_NE_ADDRESS", mail("\"x@a.example\" <x@a.example>", "y@b.example", "s"), 0, "same"},
      {"H_HEADERFROM_NAME_ADDRESS_EQ_ADDRESS", mail("\"X@A.example\" <x@a.example>", "y@b.example", "s"), 0, "capitals"},
      {"H_HEADERFROM_NAME_ADDRESS_NE_ADDRESS", mail("\"X@A.example\" <x@a.example>", "y@b.example", "s"), 1, "capitals"},
      {"H_HEADERFROM_NAME_ADDRESS_NE_ADDRESS", mail("\"bank@other.example\" <x@a.example>", "y@b.example", "s"), 1,
       "another address"},
      {"H_HEADERFROM_NAME_IS_EMAIL_ADDRESS", mail("\"Plain Name\" <x@a.example>", "y@b.example", "s"), 0, "a plain name"},
      {"H_FROM_ADDRESS_HAS_AUTO_REPLY_USER", mail("MAILER-DAEMON@mx.example", "y@b.example", "s"), 1, "mailer-daemon"},
      {"H_FROM_ADDRESS_HAS_AUTO_REPLY_USER", mail("Postmaster@mx.example", "y@b.example", "s"), 1, "postmaster"},
      {"H_FROM_ADDRESS_HAS_AUTO_REPLY_USER", mail("postmasters@mx.example", "y@b.example", "s"), 0, "one more character"},
      {"H_FROM_ADDRESS_HAS_AUTO_REPLY_USER", mail("xmailer-daemon@mx.example", "y@b.example", "s"), 0, "a leading char"},
      {"H_FROM_ADDRESS_HAS_AUTO_REPLY_USER", mail("someone@mx.example", "y@b.example", "s"), 0, "ordinary user"},
  };
  // Rows run in order, each with a context made from its own message. A wrong answer is reported
  // with the row's rule and reason and does not stop the rows after it. A rule name that is not
  // bound fails as well, so a misspelt name can't pass as a 0.
  expectAll(cases);
}

}  // namespace
