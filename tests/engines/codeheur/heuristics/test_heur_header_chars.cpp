// Byte classes and lengths of header values, and HTML parts without tags.
#include <gtest/gtest.h>

#include "engines/codeheur/heur_world.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

class HeaderCharsRules : public HeurWorld {};

// The two lengths on either side of the limit: 300 characters do not hit a length rule and 301 do.
// If the limit moves, both constants have to move with it.
const std::string k300(300, 'a');
const std::string k301(301, 'a');
// 30 e-acute characters (60 bytes) in one encoded word.
const std::string kEAcute30 = "=?utf-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOp?=";

// White space between adjacent encoded words is dropped in decoding, so folding adds no characters
// and n words give 30 x n. Seven words make 210 characters in 420 bytes, which would pass the
// limit of 300 if bytes were counted. With 250 letters and a space in front, two words make 250 +
// 1 + 60 = 311.
std::string encodedWords(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "\r\n " : "") + kEAcute30;  // folded lines
  return out;
}

// Builds only the body. The separator lines use the boundary "b", which must match the boundary=b
// in the Content-Type header of the cases. Both parts are HTML, and one tag in either of them is
// enough to turn H_HTML_NO_TAG off: "words" with "<b>x</b>" gives 0, "words" with "more" gives 1.
std::string multipart(const std::string& first, const std::string& second) {
  return "--b\r\nContent-Type: text/html\r\n\r\n" + first + "\r\n--b\r\nContent-Type: text/html\r\n\r\n" + second +
         "\r\n--b--\r\n";
}

// The non-ASCII rule looks at the header as sent: a raw 8-bit byte in the subject hits, an encoded
// word does not, and "X-" headers are passed over in either letter case. The currency rows follow
// from comparing single bytes: U+00A4 and U+00E4 both end in the byte 0xA4 in UTF-8, while the
// euro sign is E2 82 AC and has no such byte. A row without a fourth value uses the default body
// of HeurCase.
const HeurCase kCases[] = {
    {"H_MAIL_HEADER_NON_ASCII_CHARS", {"Subject: caf\xc3\xa9"}, 1.0f},
    {"H_MAIL_HEADER_NON_ASCII_CHARS", {"Subject: cafe", "X-Note: caf\xc3\xa9"}, 0.0f},
    {"H_MAIL_HEADER_NON_ASCII_CHARS", {"Subject: cafe", "x-note: caf\xc3\xa9"}, 0.0f},
    {"H_MAIL_HEADER_NON_ASCII_CHARS", {"Subject: =?utf-8?B?Y2Fmw6Q=?="}, 0.0f},
    {"H_MAIL_SUBJECT_SPECIAL_CHARS", {"Subject: !!!!!!!!"}, 0.0f},  // 8 bytes: too short
    {"H_MAIL_SUBJECT_SPECIAL_CHARS", {"Subject: abcdefg!?$"}, 1.0f},  // 3 of 10
    {"H_MAIL_SUBJECT_SPECIAL_CHARS", {"Subject: abcdefgh!?"}, 0.0f},  // 2 of 10
    {"H_MAIL_SUBJECT_SPECIAL_CHARS", {"Subject: abcdefg:[]"}, 0.0f},  // not in the set
    {"H_MAIL_CONTENT_TYPE_NON_ASCII_CHARS", {"Content-Type: text/plain; name=\"caf\xe9.txt\""}, 1.0f},
    {"H_MAIL_CONTENT_TYPE_NON_ASCII_CHARS", {"Content-Type: text/plain; name=\"cafe.txt\""}, 0.0f},
    {"H_MAIL_CONTENT_TYPE_DISP_N_CHARS", {"Content-Disposition: attachment; filename=\"" + k301 + "\""}, 1.0f},
    {"H_MAIL_CONTENT_TYPE_DISP_N_CHARS", {"Content-Type: text/plain; name=\"" + k301 + "\""}, 1.0f},
    {"H_MAIL_CONTENT_TYPE_DISP_N_CHARS", {"Content-Disposition: attachment; filename=\"a.txt\""}, 0.0f},
    {"H_MAIL_SUBJECT_N_CHARS", {"Subject: " + k301}, 1.0f},
    {"H_MAIL_SUBJECT_N_CHARS", {"Subject: " + k300}, 0.0f},
    // 210 characters in 420 bytes: measured in characters.
    {"H_MAIL_SUBJECT_N_CHARS", {"Subject: " + encodedWords(7)}, 0.0f},
    {"H_MAIL_SUBJECT_N_CHARS", {"Subject: " + std::string(250, 'a') + " " + encodedWords(2)}, 1.0f},  // 311
    {"H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL", {"Subject: only $5"}, 1.0f},
    {"H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL", {"Subject: =?utf-8?B?cHJpY2UgwqQgbm93?="}, 1.0f},  // U+00A4
    {"H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL", {"Subject: =?utf-8?B?w6RiY2Q=?="}, 1.0f},  // U+00E4 ends in 0xA4
    {"H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL", {"Subject: =?utf-8?B?b25seSDigqw1?="}, 0.0f},  // the euro sign
    // Seven characters in twelve bytes: the dollar at byte 11 is not scanned.
    {"H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL", {"Subject: =?utf-8?B?w6nDqcOpw6nDqSAk?="}, 0.0f},
    {"H_MAIL_FROM_N_CHARS", {"From: \"" + k301 + "\" <a@example.com>"}, 1.0f},
    {"H_MAIL_FROM_N_CHARS", {"From: a@example.com", "Subject: " + k301}, 0.0f},
    {"H_MAIL_HEADER_N_CHARS", {"Message-ID: <" + k301 + "@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_N_CHARS", {"Return-Path: <" + k301 + "@example.com>"}, 1.0f},
    {"H_MAIL_HEADER_N_CHARS", {"Keywords: " + k301}, 0.0f},
    {"H_MAIL_HEADER_N_CHARS", {"Message-ID: <a@example.com>"}, 0.0f},
    {"H_HTML_NO_TAG", {"Content-Type: text/html"}, 1.0f, "just words\r\n"},
    {"H_HTML_NO_TAG", {"Content-Type: text/html"}, 0.0f, "<p>words</p>\r\n"},
    {"H_HTML_NO_TAG", {"Content-Type: multipart/alternative; boundary=b"}, 0.0f, multipart("words", "<b>x</b>")},
    {"H_HTML_NO_TAG", {"Content-Type: multipart/alternative; boundary=b"}, 1.0f, multipart("words", "more")},
    {"H_HTML_NO_TAG", {"Content-Type: text/plain"}, 0.0f, "just words\r\n"},
};

TEST_F(HeaderCharsRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    // Cut to 60 characters because some rows carry headers of more than 300. Every row needs at
    // least one header, since front() on an empty list is undefined.
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.front().substr(0, 60));
    EXPECT_EQ(run(c.rule, message(c.headers, c.body)), c.expected);
  }
}

// The message is made to hit both storing rules at once, through the raw bytes in the subject and
// the long Message-ID.
TEST_F(HeaderCharsRules, TheTwoStoringRulesFillTheirFeature) {
  CEmlContextInterface* eml = context(message({"Subject: caf\xc3\xa9", "Message-ID: <" + k301 + "@x>"}, "hi\r\n"));
  for (const char* rule : {"H_MAIL_HEADER_NON_ASCII_CHARS", "H_MAIL_HEADER_N_CHARS"}) {
    // A new feature for each rule, so a 1 stored by the first cannot pass for a store by the
    // second.
    CIntFeature feature(-1);
    EXPECT_EQ(run(rule, eml, &feature), 1.0f) << rule;
    EXPECT_EQ(feature.getValue(), 1) << rule;
  }
  // This rule returns 0 but does not store it: the feature would read 0 instead of -1 if it did.
  // The subject is only five bytes long, below the length the rule needs.
  CIntFeature untouched(-1);
  EXPECT_EQ(run("H_MAIL_SUBJECT_SPECIAL_CHARS", eml, &untouched), 0.0f);
  EXPECT_EQ(untouched.getValue(), -1);
}

// With nothing to look at, these rules answer 0 and do not throw. A new rule in this group has to
// be added to the list by hand.
TEST_F(HeaderCharsRules, WithoutMessageNothingHits) {
  for (const char* rule : {"H_MAIL_HEADER_NON_ASCII_CHARS", "H_MAIL_SUBJECT_SPECIAL_CHARS",
                           "H_MAIL_CONTENT_TYPE_NON_ASCII_CHARS", "H_MAIL_CONTENT_TYPE_DISP_N_CHARS",
                           "H_MAIL_SUBJECT_N_CHARS", "H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL", "H_MAIL_FROM_N_CHARS",
                           "H_MAIL_HEADER_N_CHARS", "H_HTML_NO_TAG"})
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
}

// Each header the length rules name, at the length that hits and one below,
// beside long headers they do not name.
TEST_F(HeaderCharsRules, EveryNamedHeaderCountsAndNoOther) {
  // The names run from 4 to 25 characters and share one limit, so the rules measure the value
  // without the name. The values are plain letters even for Date or Content-Type, so a value that
  // does not parse still counts by its length.
  const struct {
    const char* rule;
    std::vector<std::string> names;
  } rules[] = {
      {"H_MAIL_HEADER_N_CHARS",
       {"Content-Transfer-Encoding", "Content-Description", "MIME-Version", "Date", "Reply-To", "Message-ID",
        "Return-Path"}},
      {"H_MAIL_CONTENT_TYPE_DISP_N_CHARS", {"Content-Type", "Content-Disposition"}},
      {"H_MAIL_SUBJECT_N_CHARS", {"Subject"}},
      {"H_MAIL_FROM_N_CHARS", {"From"}},
  };
  const char* others[] = {"Keywords", "X-Mailer", "Comments", "To"};
  for (const auto& r : rules) {
    for (const std::string& name : r.names) {
      EXPECT_EQ(run(r.rule, message({name + ": " + k301}, "hi\r\n")), 1.0f) << r.rule << " " << name;
      EXPECT_EQ(run(r.rule, message({name + ": " + k300}, "hi\r\n")), 0.0f) << r.rule << " " << name;
    }
    // Runs once per rule, outside the loop over names. The value is the one that hits in a named
    // header, so a 0 here can only come from the header's name.
    for (const char* other : others)
      EXPECT_EQ(run(r.rule, message({std::string(other) + ": " + k301}, "hi\r\n")), 0.0f) << r.rule << " " << other;
  }
}

// The word-at-a-time test against a byte loop: every length around the word
// size, the 8-bit byte at every position (first word, later words, the tail)
// and the bytes on either side of 0x80.
TEST(HasHighByte, AgreesWithAByteLoopAtEveryPositionAndLength) {
  // A default view has a null data pointer, so the function must return before it reads anything.
  EXPECT_FALSE(codeheur::hasHighByte(std::string_view()));
  // Length 25 is three 8-byte words and a tail of one byte, so the 8-bit byte also lands in a word
  // that is neither first nor last.
  for (size_t length = 0; length <= 25; ++length) {
    for (size_t at = 0; at <= length; ++at) {  // at == length: no 8-bit byte
      // 0x7F is the control: the byte is replaced but its top bit is clear, so the expected answer
      // stays false. 0x80 is the lowest value that counts.
      for (unsigned char high : {0x7F, 0x80, 0xC3, 0xFF}) {
        std::string text(length, 'a');
        if (at < length) text[at] = static_cast<char>(high);
        bool expected = false;
        // The cast is needed where char is signed: there 0x80 and above are negative and would
        // never compare as high.
        for (char c : text) expected = expected || static_cast<unsigned char>(c) >= 0x80;
        // The plus promotes the byte to int, so a failure prints a number instead of a raw
        // character.
        EXPECT_EQ(codeheur::hasHighByte(text), expected) << "length " << length << " at " << at << " byte " << +high;
      }
    }
  }
}

}  // namespace
