// Presence and absence of named headers.
#include <gtest/gtest.h>

#include "engines/codeheur/heur_world.h"

using namespace orvel_test;

namespace {

// Checks the rules that hit when a named header is present or missing, through one table of
// messages and a loop over the mailing list names. A result is 1 for a hit and 0 otherwise, and no
// feature is passed. Most rows pair a message that hits with one that differs in a header and does
// not. The last test covers the case without a header map, where even the rules for missing
// headers must stay at 0.
class HeaderPresenceRules : public HeurWorld {};

const char* const kListNames[] = {"List", "List-Archive", "List-Help", "List-Id", "List-Owner", "List-Post",
                                  "List-Subscribe", "List-Unsubscribe", "List-URL", "Mailing-List", "X-List"};

// The reply rule wants "re" in either case with the colon right behind it, so "re" and "Re : your
// order" do not hit. In-Reply-To or References makes the same subject a genuine reply. The
// multipart row is the one row with its own body, which contains the boundary b that its header
// announces.
const HeurCase kCases[] = {
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: RE: your order"}, 1.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: re:"}, 1.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: re"}, 0.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: RE: your order", "In-Reply-To: <a@example.com>"}, 0.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: Re: your order", "References: <a@example.com>"}, 0.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: Re : your order"}, 0.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: Fwd: your order"}, 0.0f},
    {"H_SUBJECT_HEADER_FAKE_RE", {"Subject: =?utf-8?B?UmU6IHlvdXIgb3JkZXI=?="}, 0.0f},  // decodes to "Re: ..."
    {"H_NO_XMAILER_OR_USER_AGENT", {"Subject: s"}, 1.0f},
    {"H_NO_XMAILER_OR_USER_AGENT", {"User-Agent: ua"}, 0.0f},
    {"H_NO_XMAILER_OR_USER_AGENT", {"X-Mailer: m"}, 0.0f},
    {"H_NO_MAILING_LIST_HEADERS", {"Subject: s"}, 1.0f},
    {"H_NO_MAILING_LIST_HEADERS", {"List-Unsubscribe: <mailto:off@example.com>"}, 0.0f},
    {"H_LIST_UNSUBSCRIBE_HEADER", {"List-Unsubscribe: <mailto:off@example.com>"}, 1.0f},
    {"H_LIST_UNSUBSCRIBE_HEADER", {"List-Id: <list.example.com>"}, 0.0f},
    {"H_NO_DKIM_HEADERS", {"Subject: s"}, 1.0f},
    {"H_NO_DKIM_HEADERS", {"DomainKey-Signature: a=rsa-sha1; d=example.com; s=s; b=abc"}, 0.0f},
    {"H_NO_DKIM_HEADERS", {"DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=s; bh=abc; b=abc"}, 0.0f},
    {"H_NO_MESSAGE_ID", {"Subject: s"}, 1.0f},
    {"H_NO_MESSAGE_ID", {"Message-ID: <a@example.com>"}, 0.0f},
    {"H_NO_REPLY_TO", {"Subject: s"}, 1.0f},
    {"H_NO_REPLY_TO", {"Reply-To: a@example.com"}, 0.0f},
    {"H_NO_MULTIPART", {"Subject: s"}, 1.0f},
    {"H_NO_MULTIPART", {"Content-Type: text/plain"}, 1.0f},
    {"H_NO_MULTIPART", {"Content-Type: multipart/alternative; boundary=b"}, 0.0f, "--b\r\n\r\nhi\r\n--b--\r\n"},
};

TEST_F(HeaderPresenceRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    // The last header is the one that tells similar rows apart, such as the In-Reply-To row from
    // the plain reply subject. back() needs a header list that is not empty.
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.back());
    EXPECT_EQ(run(c.rule, message(c.headers, c.body)), c.expected);
  }
}

// A message with just a Subject hits this rule in the table above, so a 0 here comes from the
// added list header alone.
TEST_F(HeaderPresenceRules, EachOfTheElevenListNames) {
  for (const char* name : kListNames) {
    EXPECT_EQ(run("H_NO_MAILING_LIST_HEADERS", message({"Subject: s", std::string(name) + ": x"}, "hi\r\n")), 0.0f)
        << name;
  }
  // X-List-Tag begins with the listed name X-List but still leaves the hit, so names are compared
  // whole and not by prefix.
  EXPECT_EQ(run("H_NO_MAILING_LIST_HEADERS", message({"Subject: s", "X-List-Tag: x"}, "hi\r\n")), 1.0f);
}

// Several of these rules hit on a message that has just a Subject. Without a map they return 0, so
// missing header data is not taken for a missing header.
TEST_F(HeaderPresenceRules, WithoutHeaderMapNothingHits) {
  for (const char* rule : {"H_SUBJECT_HEADER_FAKE_RE", "H_NO_XMAILER_OR_USER_AGENT", "H_NO_MAILING_LIST_HEADERS",
                           "H_NO_DKIM_HEADERS", "H_LIST_UNSUBSCRIBE_HEADER", "H_NO_MESSAGE_ID", "H_NO_REPLY_TO",
                           "H_NO_MULTIPART"})
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
}

}  // namespace
