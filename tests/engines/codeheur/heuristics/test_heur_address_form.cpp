// The form of the sender and reply addresses, look-alike domains and the
// From domain among the Received hosts.
#include <gtest/gtest.h>

#include "common/as_exceptions.h"
#include "engines/codeheur/heur_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

// Runs the address rules in three ways: over a table of header lists, with a feature object to see
// what gets stored, and without usable input. HeurWorld supplies the engine and the message
// helpers; nothing is added here.
class AddressFormRules : public HeurWorld {};

// "example.com" with "rn" standing in for the "m". Addresses are ASCII (the
// address pattern takes no other bytes), so look-alikes are ASCII too.
const std::string kLookAlike = "exarnple.com";

std::string hop(const std::string& host, const std::string& ip) {
  // The date is split over two adjacent literals that the language joins; the space after "Oct"
  // has to stay in the first one.
  return "Received: from " + host + " (" + host + " [" + ip + "]) by mx.example.org with ESMTP id 1; Mon, 7 Oct "
         "2024 10:00:00 +0000";
}

// This table has to stay below kLookAlike, because objects in one source file are initialised in
// the order they are defined and the rows copy that string. The Received rows start from
// relay.acmes.com, which hits for a sender at acmes.com, and then change one thing at a time: the
// first label, the depth of the host name, the sending address, the display name or the sender's
// domain. In the long-domain row, 27 letters plus ".com" make the 31 bytes that no longer hit.
const HeurCase kCases[] = {
    {"H_FROM_WO_AT_SIGN", {"From: Ann Smith"}, 1.0f},
    {"H_FROM_WO_AT_SIGN", {"From: Ann <ann@example.com>"}, 0.0f},
    {"H_FROM_WO_AT_SIGN", {"To: ann@example.com"}, 0.0f},
    {"H_MAIL_HEADER_FROM_NO_VALID_ADDRESS", {"From: Ann Smith"}, 1.0f},
    {"H_MAIL_HEADER_FROM_NO_VALID_ADDRESS", {"From: Ann <ann@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_NO_VALID_ADDRESS", {"To: Ann Smith"}, 0.0f},
    {"H_MAIL_HEADER_REPLYTO_NO_VALID_ADDRESS", {"Reply-To: nobody"}, 1.0f},
    {"H_MAIL_HEADER_REPLYTO_NO_VALID_ADDRESS", {"Reply-To: a@example.com"}, 0.0f},
    {"H_MAIL_HEADER_FROM_SIMILAR_TO", {"From: a@" + kLookAlike, "To: b@example.com"}, 1.0f},
    {"H_MAIL_HEADER_FROM_SIMILAR_TO", {"From: a@example.com", "To: b@example.com"}, 0.0f},  // alike as written
    {"H_MAIL_HEADER_FROM_SIMILAR_TO", {"From: a@" + kLookAlike, "To: a@" + kLookAlike}, 0.0f},  // identical values
    {"H_MAIL_HEADER_FROM_SIMILAR_TO", {"From: a@example.net", "To: b@example.com"}, 0.0f},
    {"H_MAIL_HEADER_FROM_SIMILAR_TO", {"From: a@" + kLookAlike}, 0.0f},
    {"H_MAIL_HEADER_FROM_SIMILAR_REPLYTO", {"From: a@" + kLookAlike, "Reply-To: b@example.com"}, 1.0f},
    {"H_MAIL_HEADER_REPLYTO_SIMILAR_TO", {"Reply-To: a@" + kLookAlike, "To: b@example.com"}, 1.0f},
    {"H_MAIL_HEADER_REPLYTO_SIMILAR_TO", {"From: a@" + kLookAlike, "To: b@example.com"}, 0.0f},
    {"H_FROM_ADDRESS_NOT_OK", {"From: Ann <*abcd@example.com>"}, 1.0f},
    {"H_FROM_ADDRESS_NOT_OK", {"From: Ann <abcd@example.com>"}, 0.0f},   // nothing stray
    {"H_FROM_ADDRESS_NOT_OK", {"From: Ann <*abcd@" + std::string(27, 'e') + ".com>"}, 0.0f},  // 31-byte domain
    {"H_FROM_ADDRESS_NOT_OK", {"From: <*abcd@example.com> x"}, 0.0f},  // ">" is not the last byte
    {"H_FROM_ADDRESS_NOT_OK", {"From: Ann <*abcd@@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("relay.acmes.com", "203.0.113.5"), "From: Ann <ann@acmes.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("mail.acmes.com", "203.0.113.5"), "From: Ann <ann@acmes.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("smtp2.acmes.com", "203.0.113.5"), "From: Ann <ann@acmes.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("a.relay.acmes.com", "203.0.113.5"), "From: Ann <ann@acmes.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("relay.acmes.com", "10.1.2.3"), "From: Ann <ann@acmes.com>"}, 0.0f},  // a private sending address
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("relay.acmes.com", "203.0.113.5"), "From: acmes.com team <ann@acmes.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME",
     {hop("relay.acmes.com", "203.0.113.5"), "From: Ann <ann@other.com>"}, 0.0f},
};

TEST_F(AddressFormRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    // The trace names the rule and the first header, since several rows share a rule. front()
    // needs a non-empty list, so a new row must have at least one header.
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.front());
    EXPECT_EQ(run(c.rule, message(c.headers, c.body)), c.expected);
  }
}

// The routine-based rules store their integer, the others nothing.
TEST_F(AddressFormRules, Features) {
  // One context serves the three rules below, so they read the same message: a look-alike sender
  // domain, but a well-formed address.
  CEmlContextInterface* eml = context(message({"From: a@" + kLookAlike, "To: b@example.com"}, "hi\r\n"));
  // Starting at -1 tells a stored 0 from a feature that was not touched. After the runs the three
  // hold 1, 0 and -1.
  CIntFeature similar(-1), valid(-1), other(-1);
  EXPECT_EQ(run("H_MAIL_HEADER_FROM_SIMILAR_TO", eml, &similar), 1.0f);
  EXPECT_EQ(similar.getValue(), 1);
  EXPECT_EQ(run("H_MAIL_HEADER_FROM_NO_VALID_ADDRESS", eml, &valid), 0.0f);
  EXPECT_EQ(valid.getValue(), 0);
  // This rule also answers 0, like the one before it, yet leaves its feature alone; the feature
  // shows the difference, not the answer.
  EXPECT_EQ(run("H_FROM_WO_AT_SIGN", eml, &other), 0.0f);
  EXPECT_EQ(other.getValue(), -1);
}

TEST_F(AddressFormRules, WithoutHeaderMapNothingHitsAndNullContextThrows) {
  // These are the eight rules of the table above; a rule added there belongs here too.
  for (const char* rule : {"H_FROM_WO_AT_SIGN", "H_MAIL_HEADER_FROM_NO_VALID_ADDRESS",
                           "H_MAIL_HEADER_REPLYTO_NO_VALID_ADDRESS", "H_MAIL_HEADER_FROM_SIMILAR_TO",
                           "H_MAIL_HEADER_FROM_SIMILAR_REPLYTO", "H_MAIL_HEADER_REPLYTO_SIMILAR_TO",
                           "H_FROM_ADDRESS_NOT_OK", "H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME"}) {
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
    // The engine is called directly because the null has to reach the rule as its handle. The
    // expectation is that the exception passes through the engine to the caller and is not turned
    // into a 0.
    EXPECT_THROW(engine_->_evaluate(rule, nullptr, nullptr), ASException) << rule;
  }
}

}  // namespace
