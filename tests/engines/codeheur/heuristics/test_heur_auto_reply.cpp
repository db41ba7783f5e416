// The auto-reply, report and part-structure rules on real messages.
#include "engines/codeheur/heuristics/heur_auto_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"

using namespace orvel_test;

namespace {

// Headers common to the messages here. They hold no MIME lines, because the helpers and rows add
// their own and a second Content-Type would make the message ambiguous.
const std::vector<std::string> kBase = {"From: a@example.com", "To: b@example.org", "Subject: s",
                                        "Date: Mon, 7 Dec 2026 10:00:00 +0000"};

// Appends headers to a copy of kBase, leaving the shared list unchanged for later rows. A row that
// declares a multipart type has to pass a body with matching boundaries.
std::string with(const std::vector<std::string>& more, const std::string& body = "body\r\n") {
  std::vector<std::string> h = kBase;
  h.insert(h.end(), more.begin(), more.end());
  return message(h, body);
}

// A delivery report (RFC 3464): human part, delivery-status part, returned headers.
std::string report(const std::string& reportType, const std::string& statusType = "message/delivery-status") {
  std::vector<std::string> h = kBase;
  h.push_back("MIME-Version: 1.0");
  h.push_back("Content-Type: multipart/report; report-type=" + reportType + "; boundary=\"rb\"");
  // The two parameters feed different rules. reportType ends up in the root's Content-Type, which
  // H_MAIN_CT_DELIVERY_STATUS is tested on, and statusType in the second part's. The third part's
  // type stays fixed and accounts for the "returned headers part" hit.
  return message(h,
                 "--rb\r\nContent-Type: text/plain\r\n\r\nDelivery failed.\r\n"
                 "--rb\r\nContent-Type: " + statusType + "\r\n\r\nReporting-MTA: dns; mx.example.org\r\n\r\n"
                 "Final-Recipient: rfc822; c@example.net\r\nAction: failed\r\nStatus: 5.1.1\r\n"
                 "--rb\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: b@example.org\r\nSubject: hi\r\n"
                 "--rb--\r\n");
}

// Gives the text parts first, then the attachments, with numbered contents and file names so that
// no two parts are alike. The result has texts + attachments entries: (3, 3) makes six, just over
// the limit of five.
std::vector<MimePart> textAndAttachments(int texts, int attachments) {
  std::vector<MimePart> out;
  for (int i = 0; i < texts; ++i) out.push_back({{"Content-Type: text/plain"}, "text " + std::to_string(i)});
  for (int i = 0; i < attachments; ++i)
    out.push_back({{"Content-Type: application/octet-stream", "Content-Disposition: attachment; filename=\"f" +
                                                                  std::to_string(i) + ".bin\"",
                    "Content-Transfer-Encoding: base64"},
                   "QUJD"});
  return out;
}

// Adds nothing to RuleWorld. Its one test runs the bound rules by table and then calls a function
// of the heuristics directly.
class AutoReplyRules : public RuleWorld {};

TEST_F(AutoReplyRules, EachRuleOnItsMessages) {
  // Two containers hold 2 + 3 = 5 content parts, which is not more than five, but counting the
  // containers too gives at least 7. The inner boundaries differ from the one multipart() uses, so
  // an inner closing line does not end the outer message. Each inner body stops without a CRLF
  // because multipart() adds it.
  const std::string nested = multipart(
      kBase, "mixed",
      {{{"Content-Type: multipart/alternative; boundary=\"in1\""},
        "--in1\r\nContent-Type: text/plain\r\n\r\na\r\n--in1\r\nContent-Type: text/html\r\n\r\n<p>b</p>\r\n--in1--"},
       {{"Content-Type: multipart/related; boundary=\"in2\""},
        "--in2\r\nContent-Type: text/plain\r\n\r\nc\r\n--in2\r\nContent-Type: text/plain\r\n\r\nd\r\n--in2\r\n"
        "Content-Type: text/plain\r\n\r\ne\r\n--in2--"}});
  // Case is treated differently within one header: "Delivery-Status" as the report type still
  // hits, while MULTIPART/REPORT as the media type does not. For H_PH_CT_MESSAGE_RFC822 the
  // position decides: an embedded message/rfc822 part hits, but the same type on the root does
  // not.
  const RuleCase cases[] = {
      {"H_MAIN_CT_DELIVERY_STATUS", report("delivery-status"), 1, "delivery report"},
      {"H_MAIN_CT_DELIVERY_STATUS", report("Delivery-Status"), 1, "report-type in any case"},
      {"H_MAIN_CT_DELIVERY_STATUS", report("disposition-notification"), 0, "another report type"},
      {"H_MAIN_CT_DELIVERY_STATUS",
       with({"MIME-Version: 1.0", "Content-Type: MULTIPART/REPORT; report-type=delivery-status; boundary=\"rb\""},
            "--rb\r\nContent-Type: text/plain\r\n\r\nx\r\n--rb--\r\n"),
       0, "media type in capitals"},
      {"H_PH_CT_MESSAGE_DELIVERY_STATUS", report("delivery-status"), 1, "second part is delivery-status"},
      {"H_PH_CT_MESSAGE_DELIVERY_STATUS", report("delivery-status", "message/feedback-report"), 1, "feedback report"},
      {"H_PH_CT_MESSAGE_DELIVERY_STATUS", with({}), 0, "ordinary message"},
      {"H_PH_CT_MESSAGE_RFC822", report("delivery-status"), 1, "returned headers part"},
      {"H_PH_CT_MESSAGE_RFC822",
       multipart(kBase, "mixed",
                 {{{"Content-Type: text/plain"}, "fwd"},
                  {{"Content-Type: message/rfc822"}, "From: c@example.net\r\nSubject: inner\r\n\r\ninner body"}}),
       1, "an embedded message"},
      {"H_PH_CT_MESSAGE_RFC822", with({"MIME-Version: 1.0", "Content-Type: message/rfc822"}, "From: c@example.net\r\n\r\nx"),
       0, "the root itself is the message"},
      {"H_HEADER_PRECEDENCE_IS_AUTO_REPLY", with({"Precedence: AUTO_REPLY"}), 1, "capitals"},
      {"H_HEADER_PRECEDENCE_IS_AUTO_REPLY", with({"Precedence: bulk"}), 0, "bulk"},
      {"H_HEADER_PRECEDENCE_IS_AUTO_REPLY", with({}), 0, "absent"},
      {"H_HEADER_AUTO_SUBMITTED_IS_AUTO_REPLIED", with({"Auto-Submitted: auto-replied"}), 1, "auto-replied"},
      {"H_HEADER_AUTO_SUBMITTED_IS_AUTO_REPLIED", with({"Auto-Submitted: auto-generated"}), 0, "auto-generated"},
      {"H_HEADER_AUTO_SUBMITTED_IS_AUTO_REPLIED", with({}), 0, "absent"},
      {"H_MORE_THAN_5_PARTS_NEW", multipart(kBase, "mixed", textAndAttachments(3, 3)), 1, "six content parts"},
      {"H_MORE_THAN_5_PARTS_NEW", nested, 0, "five content parts in containers"},
      {"H_MORE_THAN_5_PARTS_NEW", with({}), 0, "one part"},
      {"H_PART_MISSING_END_BOUNDARY",
       with({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"zz\""},
            "--zz\r\nContent-Type: text/plain\r\n\r\nno closing boundary\r\n"),
       1, "the closing boundary is missing"},
      {"H_PART_MISSING_END_BOUNDARY", multipart(kBase, "mixed", textAndAttachments(1, 1)), 0, "closed"},
  };
  expectAll(cases);

  // The unbound body counts every part, containers included.
  EXPECT_EQ(nnetheur::MoreThan5Parts(nullptr, context(nested), nullptr), 1.0f);
  // Four content parts and their root container make five, which is still not more than five.
  EXPECT_EQ(nnetheur::MoreThan5Parts(nullptr, context(multipart(kBase, "mixed", textAndAttachments(2, 2))), nullptr), 0.0f);
  // The direct call has no engine around it, so this shows that the function itself rejects a null
  // handle by throwing.
  EXPECT_THROW(nnetheur::MoreThan5Parts(nullptr, nullptr, nullptr), ASException);
}

}  // namespace
