// The two rules that also read an outgoing message: the sender's domain in
// the body and the subject's letter-and-digit share, on send contexts built
// from the send storages.
#include <gtest/gtest.h>

#include <string>

#include "engines/assl/httpcontextif.h"
#include "engines/assl/send_world.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/feature/intfeature.h"
#include "support/thrown_text.h"

using namespace orvel_test;

namespace {

// Runs two rules through callHeuristic on send contexts and checks both the returned score and the
// integer left in the feature. A SendInput describes the outgoing message, items_ turns it into a
// context, and run() passes that to engine_. Each test walks a table first, then tries missing
// storages and contexts that are not send contexts.
class SendRules : public ::testing::Test {
 protected:
  void TearDown() override { items_.clear(); }

  float run(const char* rule, void* context, CAFeature* feature = nullptr) {
    return engine_.callHeuristic(rule, &engines_, context, feature);
  }
  float run(const char* rule, const SendInput& input, CAFeature* feature = nullptr) {
    // The cast to the base comes before the conversion to void*, which drops the type: a derived
    // pointer can hold another address than its base part, so handles must go in as
    // ContextInterface*.
    return run(rule, static_cast<ContextInterface*>(items_.context(input)), feature);
  }
  // A null sender is passed on as it is, for the row without a sender entry.
  static SendInput from(const char* sender, const std::string& html) {
    SendInput input;
    input.sender = sender;
    input.html = html;
    return input;
  }

  CCodeHeurEngine engine_;
  SendItems items_;
  // Only its address is used, as the pointer that callHeuristic takes second.
  int engines_ = 0;
};

TEST_F(SendRules, SenderDomainInTheOutgoingBody) {
  struct Case {
    SendInput input;
    float expected;
    const char* why;
  } cases[] = {
      {from("ann@acme-corp.com", "<p>hi</p><p>(c) ACME-Corp.com</p>"), 0.0f, "the domain in the text, any case"},
      {from("ann@acme-corp.com", "<p>hi</p><a href=\"http://shop.acme-corp.com/deals\">deals</a>"), 0.0f,
       "an anchor on a host under the domain"},
      {from("ann@mail.acme-corp.com", "<p>hi</p><a href=\"HTTP://Acme-Corp.com/\">home</a>"), 0.0f,
       "a sender host under the domain, an anchor on the domain"},
      {from("<ann@acme-corp.com>", "<p>write to acme-corp.com</p>"), 0.0f,
       "an address in angle brackets: both brackets go before the search"},
      {from("'ann@acme-corp.com", "<p>acme-corp.com</p>"), 0.0f, "a leading apostrophe goes"},
      {from("ann@acme-corp.com", "<p>hi</p><a href=\"http://other.example.net/\">x</a>"), 1.0f, "the domain nowhere"},
      {from("ann@acme-corp.com", "<p>hi</p><img src=\"http://acme-corp.com/a.png\">"), 1.0f,
       "image sources are not searched"},
      {from("ann@acme-corp.com", "<p>hi</p>"), 1.0f, "no anchors"},
      {from("Ann Example", "<p>Ann Example</p>"), 1.0f, "a sender without an address"},
      {from(nullptr, "<p>acme-corp.com</p>"), 1.0f, "no sender entry"},
  };
  for (const Case& c : cases) {
    // The start value -9 is no possible score, so a rule that leaves the feature unwritten fails
    // the check on its value.
    CIntFeature feature(-9);
    EXPECT_EQ(run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", c.input, &feature), c.expected) << c.why;
    EXPECT_EQ(feature.getValue(), static_cast<int32_t>(c.expected)) << c.why;
  }

  // Storages without contents: nothing to compare, so the domain counts as missing.
  SendInput empty;
  empty.headersCreated = false;
  EXPECT_EQ(run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", empty), 1.0f);
  // The reset brings headersCreated back to its default, so only the html storage is missing in
  // this check.
  empty = SendInput{};
  empty.htmlCreated = false;
  EXPECT_EQ(run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", empty), 1.0f);

  // The rule refuses a null handle (which callHeuristic already refuses) and
  // contexts it cannot read.
  EXPECT_EQ(thrownText([&] { engine_._evaluate("H_MAIL_FROMDOMAIN_NOT_IN_BODY", nullptr, nullptr); }),
            "ASException - MESSAGE: Invalid cInterface = NULL");
  CHttpContextInterface http;
  EXPECT_EQ(thrownText([&] { run("H_MAIL_FROMDOMAIN_NOT_IN_BODY", static_cast<ContextInterface*>(&http)); }),
            "ASException - MESSAGE: Invalid Context Interface type");
}

TEST_F(SendRules, SubjectShareOfLettersAndDigits) {
  // The share is a whole-number percentage, and below 8 it hits. The third subject has six
  // two-byte letters and one a: 13 bytes with one counted letter, 100 / 13 = 7. Its literal is
  // split before the a because a hex escape would otherwise take that letter as another digit.
  struct Case {
    const char* subject;
    float expected;
    const char* why;
  } cases[] = {
      {"a!!!!!!!!!!!!", 1.0f, "13 bytes, 1 letter: 100 / 13 gives 7"},
      {"a!!!!!!!!!!!", 0.0f, "12 bytes, 1 letter: 100 / 12 gives 8"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "a", 1.0f, "letters outside ASCII never count"},
      {"Hello there", 0.0f, "an ordinary subject"},
      {nullptr, 0.0f, "no subject entry"},
  };
  for (const Case& c : cases) {
    SendInput input;
    input.subject = c.subject;
    CIntFeature feature(-9);
    EXPECT_EQ(run("H_MAIL_SUBJECT_ALNUM8", input, &feature), c.expected) << c.why;
    EXPECT_EQ(feature.getValue(), static_cast<int32_t>(c.expected)) << c.why;
  }
  // Missing headers give 0.0 here, while the sender-domain rule answers 1.0 to the same input.
  SendInput noRecord;
  noRecord.headersCreated = false;
  EXPECT_EQ(run("H_MAIL_SUBJECT_ALNUM8", noRecord), 0.0f);

  // Another kind of context answers 0.0 and leaves the feature alone.
  CHttpContextInterface http;
  CIntFeature untouched(-9);
  EXPECT_EQ(run("H_MAIL_SUBJECT_ALNUM8", static_cast<ContextInterface*>(&http), &untouched), 0.0f);
  EXPECT_EQ(untouched.getValue(), -9);
  // A null handle throws, unlike the context of another kind above, which just scores 0.0.
  EXPECT_EQ(thrownText([&] { run("H_MAIL_SUBJECT_ALNUM8", nullptr); }),
            "ASException - MESSAGE: invalid context handle");
}

}  // namespace
