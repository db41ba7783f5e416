// Conversion flags of header values and the shape of the subject.
#include <gtest/gtest.h>

#include "common/as_services.h"
#include "engines/codeheur/heur_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

class HeaderConversionRules : public HeurWorld {
 protected:
  // The message's header of that name, to mark as the message model would.
  static nsEmlComponents::CHeader* header(CEmlContextInterface* eml, const char* upperName) {
    // The map is keyed by upper-case names, so "X-Note" is found as "X-NOTE". The result points at
    // the header the context itself holds, which is why a flag set through it is seen by rules run
    // on the same context.
    nsEmlComponents::CHeader** entry = eml->GetHeadersMap()->lookup(upperName);
    return entry ? *entry : nullptr;
  }
};

// The two failure rules have only zero rows here; their hits are tested in
// FlagsOfExtensionHeaders, which sets the flags by hand.
const HeurCase kCases[] = {
    // An invalid UTF-8 sequence left in the value is a partial conversion.
    {"H_MAIL_HEADER_PARTIAL_CONVERTED", {"Subject: =?utf-8?B?Yf9i?="}, 1.0f},
    {"H_MAIL_HEADER_PARTIAL_CONVERTED", {"Subject: plain", "X-Note: =?utf-8?B?Yf9i?="}, 0.0f},
    {"H_MAIL_HEADER_PARTIAL_CONVERTED", {"Subject: plain"}, 0.0f},
    {"H_MAIL_HEADER_FAILED_CONVERSION", {"Subject: plain"}, 0.0f},
    {"H_MAIL_HEADER_FAILED_LOWER_FOR_DECODED", {"Subject: plain"}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_ENCODED", {"Subject: =?utf-8?B?aGVsbG8=?="}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_ENCODED", {"Subject: hello"}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_ENCODED", {"From: a@example.com"}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_HAS_URL", {"Subject: see http://www.example.com/offer now"}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_HAS_URL", {"Subject: see the offer now"}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject: Win now! \t "}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject: Really?"}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject: Note:"}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject: (win)"}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject: say \"win\""}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject: =?utf-8?B?d2FpdOKApg==?="}, 0.0f},  // U+2026
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"Subject:    "}, 0.0f},
    {"H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION", {"From: a@example.com"}, 0.0f},
};

TEST_F(HeaderConversionRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    // Names the last header because that is the one that sets a row apart: "X-Note" follows a
    // plain subject that other rows share.
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.back());
    CIntFeature feature(-1);
    EXPECT_EQ(run(c.rule, message(c.headers, c.body), &feature), c.expected);
    // These rules store a 0 as well as a 1: the feature starts at -1, so a rule that stored only
    // its hits would fail on the zero rows.
    EXPECT_EQ(feature.getValue(), static_cast<int32_t>(c.expected));
  }
}

// Failed conversion and lower-casing count in "X-" headers too; a partial
// conversion there does not.
TEST_F(HeaderConversionRules, FlagsOfExtensionHeaders) {
  CEmlContextInterface* eml = context(message({"Subject: plain", "X-Note: text"}, "hi\r\n"));
  nsEmlComponents::CHeader* note = header(eml, "X-NOTE");
  ASSERT_NE(note, nullptr);
  // The flags are set on a context that is already built, so the rules below must run on this same
  // one; a new context would hold new headers without the marks.
  note->m_bFailed = 1;
  note->m_bLowerFailed = 1;
  note->m_bPartial = 1;
  EXPECT_EQ(run("H_MAIL_HEADER_FAILED_CONVERSION", eml), 1.0f);
  EXPECT_EQ(run("H_MAIL_HEADER_FAILED_LOWER_FOR_DECODED", eml), 1.0f);
  EXPECT_EQ(run("H_MAIL_HEADER_PARTIAL_CONVERTED", eml), 0.0f);
  // Has to come after the check for 0: from here on the subject is marked too, and that alone
  // makes the rule hit.
  header(eml, "SUBJECT")->m_bPartial = 1;
  EXPECT_EQ(run("H_MAIL_HEADER_PARTIAL_CONVERTED", eml), 1.0f);
}

TEST_F(HeaderConversionRules, TraceLines) {
  CEmlContextInterface* eml = context(message({"Subject: plain"}, "hi\r\n"));
  // Drops whatever building the context has traced, so the counts below cover only the rule calls.
  host().clearTraces();
  for (const char* rule : {"H_MAIL_HEADER_PARTIAL_CONVERTED", "H_MAIL_HEADER_FAILED_CONVERSION",
                           "H_MAIL_HEADER_FAILED_LOWER_FOR_DECODED"}) {
    // Each rule runs once with a message and once without, and traces its line both times, hence
    // the count of 2.
    run(rule, eml);
    runEmpty(rule);
  }
  for (const char* line : {"- pfMailHeaderPartialConverted\n", "- pfMailHeaderFailedConversion\n",
                           "- pfMailHeaderFailedLower4Decoded\n"})
    EXPECT_EQ(host().countTraces(line, AS_TRACE_INFO), 2u) << line;
  // Must stay ahead of the next loop, because traces add up. The three rules above do not report
  // missing headers, while each of the three subject rules below does so once, which makes 3.
  EXPECT_EQ(host().countTraces("missing headers"), 0u);
  for (const char* rule : {"H_MAIL_HEADER_SUBJ_ENCODED", "H_MAIL_HEADER_SUBJ_HAS_URL",
                           "H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION"})
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
  EXPECT_EQ(host().countTraces("- missing headers\n", AS_TRACE_INFO), 3u);
}

}  // namespace
