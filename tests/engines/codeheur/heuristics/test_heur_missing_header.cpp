// Missing main headers and the display names and addresses of From and To.
#include <gtest/gtest.h>

#include "common/as_exceptions.h"
#include "engines/codeheur/heur_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

// Checks the rules on absent From, To, Subject and Date headers and on the names and addresses in
// them. Most of the work is in a table: a message is built from a case's headers, one rule runs on
// it, and both the returned value and the stored feature must match. The remaining tests cover a
// context without headers, the traces the rules leave on the fixture's host, and a null context.
class MissingHeaderRules : public HeurWorld {};

const HeurCase kCases[] = {
    {"H_MAIL_HEADER_FROM_MISSING", {"To: b@example.com", "Subject: s"}, 1.0f},
    {"H_MAIL_HEADER_FROM_MISSING", {"From: a@example.com"}, 0.0f},
    {"H_MAIL_HEADER_TO_MISSING", {"From: a@example.com"}, 1.0f},
    {"H_MAIL_HEADER_TO_MISSING", {"To: b@example.com"}, 0.0f},
    {"H_MAIL_HEADER_TO_UNDISCLOSED_RCPTS", {"From: a@example.com"}, 0.0f},
    {"H_MAIL_HEADER_TO_HAS_A_NAME", {"From: a@example.com"}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_MISSING", {"From: a@example.com"}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_MISSING", {"Subject: hello"}, 0.0f},
    {"H_MAIL_HEADER_DATE_MISSING", {"From: a@example.com"}, 1.0f},
    {"H_MAIL_HEADER_DATE_MISSING", {"Date: Mon, 7 Oct 2024 10:00:00 +0000"}, 0.0f},
    // The keyword in capitals is found through the lower-cased value.
    {"H_MAIL_HEADER_TO_UNDISCLOSED_RCPTS", {"To: UNDISCLOSED-RECIPIENTS:;"}, 1.0f},
    {"H_MAIL_HEADER_TO_UNDISCLOSED_RCPTS", {"To: undisclosed recipients <b@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_TO_HAS_A_NAME", {"To: Bob <b@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_TO_HAS_A_NAME", {"To: <b@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_TO_HAS_A_NAME", {"To: c@example.com, \"Bob\" <b@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_NAME_4_WORDS", {"From: Ann Marie Van Dyke <a@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_NAME_4_WORDS", {"From: Ann  Marie\tDyke <a@example.com>"}, 0.0f},
    // Only the first From address counts.
    {"H_MAIL_HEADER_FROM_NAME_4_WORDS", {"From: Ann <a@example.com>, Bo Cy De Ed <b@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_NAME_IN_DOMAIN", {"From: Acmes Shop <sales@acmes-shop.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_NAME_IN_DOMAIN", {"From: ACMES Shop <sales@acmes.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_NAME_IN_DOMAIN", {"From: Bob Ltd <sales@bob.com>"}, 0.0f},
    // The name must stand in the domain, not in the local part.
    {"H_MAIL_HEADER_FROM_NAME_IN_DOMAIN", {"From: Sales Team <sales@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_NAME_IN_DOMAIN", {"From: <acmes@acmes.com>"}, 0.0f},
    {"H_MAIL_HEADER_TO_IN_SUBJ", {"To: bob@example.com", "Subject: For BOB@EXAMPLE.COM only"}, 1.0f},
    {"H_MAIL_HEADER_TO_IN_SUBJ", {"To: bob@example.com", "Subject: For bob only"}, 0.0f},
    {"H_MAIL_HEADER_TO_IN_SUBJ", {"Subject: For bob@example.com"}, 0.0f},
    {"H_MAIL_HEADER_FROM_IS_EQUAL_WITH_REPLAYTO",
     {"From: Ann <a@example.com>", "Reply-To: Ann <a@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_IS_EQUAL_WITH_REPLAYTO",
     {"From: Ann <a@example.com>", "Reply-To: Anna <a@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_IS_EQUAL_WITH_REPLAYTO", {"From: Ann <a@example.com>", "Reply-To: Ann <A@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_IS_EQUAL_WITH_REPLAYTO", {"From: Ann <a@example.com>"}, 0.0f},
    {"H_MAIL_HEADER_FROM_HAS_A_NAME", {"From: <ann@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_HAS_A_NAME", {"From: Ann <ann@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_FROM_HAS_A_NAME", {"From: ann@example.com"}, 0.0f},
    // The first blank lies after the at sign.
    {"H_MAIL_HEADER_FROM_HAS_A_NAME", {"From: Ann<ann@example.com> (the boss)"}, 0.0f},
};

TEST_F(MissingHeaderRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    // front() needs at least one header, so a case with an empty header list must not be added.
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.front());
    // Starts at -7, so for results of 0 as well as 1 the check below shows that the rule wrote the
    // feature.
    CIntFeature feature(-7);
    EXPECT_EQ(run(c.rule, message(c.headers, c.body), &feature), c.expected);
    EXPECT_EQ(feature.getValue(), static_cast<int32_t>(c.expected));
  }
}

TEST_F(MissingHeaderRules, WithoutHeaderMapNothingHits) {
  // The rules for missing headers are in the list on purpose: with no header map at all they
  // answer 0, not 1.
  for (const char* rule : {"H_MAIL_HEADER_FROM_MISSING", "H_MAIL_HEADER_TO_MISSING", "H_MAIL_HEADER_SUBJ_MISSING",
                           "H_MAIL_HEADER_DATE_MISSING", "H_MAIL_HEADER_TO_UNDISCLOSED_RCPTS",
                           "H_MAIL_HEADER_TO_HAS_A_NAME", "H_MAIL_HEADER_FROM_NAME_4_WORDS",
                           "H_MAIL_HEADER_FROM_NAME_IN_DOMAIN", "H_MAIL_HEADER_TO_IN_SUBJ",
                           "H_MAIL_HEADER_FROM_IS_EQUAL_WITH_REPLAYTO", "H_MAIL_HEADER_FROM_HAS_A_NAME"}) {
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
  }
  // Counts over all the runs of the loop above, so a second rule that left this trace would make
  // it 2.
  EXPECT_EQ(host().countTraces("missing headers", AS_TRACE_INFO), 1u);  // the To-in-subject rule's
}

TEST_F(MissingHeaderRules, DateMissingTracesNothingPerMessage) {
  CEmlContextInterface* eml = context(message({"From: a@example.com"}, "hi\r\n"));
  // Comes after context(), so that traces left while the message is broken are dropped and the
  // count below covers the rule's run alone.
  host().clearTraces();
  EXPECT_EQ(run("H_MAIL_HEADER_DATE_MISSING", eml), 1.0f);
  EXPECT_EQ(host().countTraces(""), 0u);
}

TEST_F(MissingHeaderRules, NullContextThrows) {
  // Goes straight to the engine with a null context. That is an error, unlike the context without
  // headers above, which quietly gives 0.
  EXPECT_THROW(engine_->_evaluate("H_MAIL_HEADER_FROM_MISSING", nullptr, nullptr), ASException);
}

}  // namespace
