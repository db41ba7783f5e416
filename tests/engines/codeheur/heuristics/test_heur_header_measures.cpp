// Measures of the header block and the subject.
#include <gtest/gtest.h>

#include "engines/codeheur/heur_world.h"
#include "engines/feature/intfeature.h"
#include "engines/feature/ustringfeature.h"

using namespace orvel_test;

namespace {

// Checks the header and subject measures by calling each rule by name on a message built from
// header lines. The measures in the case table return a number and also store it in an integer
// feature, and the table test compares both with one expected value. The date format measure
// stores text instead, so it has a test of its own, where the returned number is the length of
// that text. The last test calls all eight rules through runEmpty and looks at the returned number
// alone.
class HeaderMeasureRules : public HeurWorld {};

// The hop that names spamfilters decides the received count rows. With it last the result is 2,
// and with it first 0. With it second and fourth the result is again 2, which is neither its first
// index (1) nor its last (3), but the number of plain hops ahead of its last occurrence.
const std::string kFilterHop = "Received: from relay1.spamfilters.example (relay1 [203.0.113.9]) by mx.example.org";
const std::string kPlainHop1 = "Received: from a.example.net (a [198.51.100.1]) by b.example.net";
const std::string kPlainHop2 = "Received: from c.example.net (c [198.51.100.2]) by d.example.net";

// Each row holds the rule, the headers and the expected value. Lengths are in bytes: six two-byte
// letters and an "a" make 13 bytes, so 100 / 13 gives 7, while seven characters would give 14.
// That "a" is a separate literal because it is a hex digit and would otherwise be read into the
// escape before it.
const HeurCase kCases[] = {
    // From, To, Subject, Date and X-Mailer; Received and X-Other are left out.
    {"H_MAIL_HEADERS_COUNT",
     {"From: a@example.com", "To: b@example.com", "Subject: s", "Date: Mon, 7 Oct 2024 10:00:00 +0000", kPlainHop1,
      kPlainHop2, kPlainHop1, "X-Mailer: m", "X-Other: o"},
     5.0f},
    {"H_MAIL_HEADER_MESSAGEID_LENGTH", {"Message-ID: <abcd@example.com>"}, 4.0f},
    {"H_MAIL_HEADER_MESSAGEID_LENGTH", {"Message-ID: <abcdef>"}, 8.0f},  // no at sign: the whole value
    {"H_MAIL_HEADER_MESSAGEID_LENGTH", {"Message-ID: abc@example.com"}, 3.0f},
    {"H_MAIL_HEADER_MESSAGEID_LENGTH", {"Subject: s"}, 0.0f},
    {"H_MAIL_HEADER_SUBJECT_LENGTH", {"Subject: hello"}, 5.0f},
    {"H_MAIL_HEADER_SUBJECT_LENGTH", {"From: a@example.com"}, 0.0f},
    {"H_MAIL_SUBJECT_SEPARATORS_COUNT", {"Subject: hello, world!"}, 2.0f},  // the blank is exempt
    {"H_MAIL_SUBJECT_SEPARATORS_COUNT", {"Subject: caf\xc3\xa9"}, 2.0f},    // 8-bit bytes count
    {"H_MAIL_SUBJECT_SEPARATORS_COUNT", {"Subject: a\fb"}, 1.0f},           // a form feed counts
    {"H_MAIL_SUBJECT_MAX_LEN_WORD", {"Subject: ab cde f"}, 3.0f},
    {"H_MAIL_SUBJECT_MAX_LEN_WORD", {"Subject: ab,cdefg"}, 5.0f},  // a run that reaches the end
    {"H_MAIL_SUBJECT_MAX_LEN_WORD", {"Subject: !!! ??"}, 0.0f},
    {"H_MAIL_SUBJECT_ALNUM8", {"Subject: a!!!!!!!!!!!!"}, 1.0f},  // 100 / 13 gives 7
    {"H_MAIL_SUBJECT_ALNUM8", {"Subject: a!!!!!!!!!!!"}, 0.0f},   // 100 / 12 gives 8
    {"H_MAIL_SUBJECT_ALNUM8", {"Subject: \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "a"}, 1.0f},
    {"H_MAIL_SUBJECT_ALNUM8", {"From: a@example.com"}, 0.0f},
    {"H_MAIL_HEADER_RECEIVED_COUNT", {kPlainHop1, kPlainHop2, kFilterHop}, 2.0f},
    {"H_MAIL_HEADER_RECEIVED_COUNT", {kFilterHop, kPlainHop1, kPlainHop2}, 0.0f},  // nothing mentions it later
    {"H_MAIL_HEADER_RECEIVED_COUNT", {kPlainHop1, kFilterHop, kPlainHop2, kFilterHop}, 2.0f},
    {"H_MAIL_HEADER_RECEIVED_COUNT", {kPlainHop1, kPlainHop2}, 0.0f},
    {"H_MAIL_HEADER_RECEIVED_COUNT", {"Subject: s"}, 0.0f},
};

TEST_F(HeaderMeasureRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    // front() needs at least one header, so a row may not have an empty header list.
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.front());
    // No row expects -1, so a rule that returns 0 without storing it fails the feature check.
    CIntFeature feature(-1);
    const float result = run(c.rule, message(c.headers, c.body), &feature);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(feature.getValue(), static_cast<int32_t>(c.expected));
  }
}

// Letters and digits are dropped and the rest is kept in order: the GMT date leaves a comma, four
// blanks, two colons and a blank, so the rule returns 8. The numeric zone adds its plus sign and
// gives 9.
TEST_F(HeaderMeasureRules, DateFormat) {
  struct {
    const char* date;
    const char* format;
  } cases[] = {
      {"Date: Mon, 7 Oct 2024 10:00:00 GMT", ",    :: "},
      {"Date: Mon, 7 Oct 2024 10:00:00 +0000", ",    :: +"},
  };
  for (const auto& c : cases) {
    CUtf8StringFeature feature;
    EXPECT_EQ(run("H_MAIL_HEADER_DATE_FORMAT", message({c.date}, "hi\r\n"), &feature),
              static_cast<float>(std::strlen(c.format)));
    EXPECT_EQ(textOf(feature.getValue()), c.format) << c.date;
  }
  // The old text shows that a message without a Date resets the feature, and the reset value has
  // to be null.
  CUtf8StringFeature none(ascommon::sstring("old"));
  EXPECT_EQ(run("H_MAIL_HEADER_DATE_FORMAT", message({"Subject: s"}, "hi\r\n"), &none), 0.0f);
  EXPECT_TRUE(none.getValue().isNull());
}

TEST_F(HeaderMeasureRules, WithoutHeaderMapEveryMeasureIsZero) {
  for (const char* rule : {"H_MAIL_HEADERS_COUNT", "H_MAIL_HEADER_MESSAGEID_LENGTH", "H_MAIL_HEADER_SUBJECT_LENGTH",
                           "H_MAIL_SUBJECT_SEPARATORS_COUNT", "H_MAIL_SUBJECT_MAX_LEN_WORD", "H_MAIL_SUBJECT_ALNUM8",
                           "H_MAIL_HEADER_DATE_FORMAT", "H_MAIL_HEADER_RECEIVED_COUNT"})
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
}

}  // namespace
