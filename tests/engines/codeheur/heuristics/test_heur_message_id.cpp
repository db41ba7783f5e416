// The Message-ID and webmail sender rules on real messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"

using namespace orvel_test;

namespace {

// Builds a message from a sender, a recipient, a Message-ID and further headers, the four things
// the rules in this test compare. The Message-ID and webmail rules relate the domains of these
// fields to each other, and the Return-Path rule looks at added headers. The table below starts
// each group with rows that differ from a hit in as little as possible, so a result can be traced
// to one field. All messages share the same subject, date and body, which play no part in the
// results.
std::string mail(const std::string& from, const std::string& to, const std::string& messageId,
                 const std::vector<std::string>& extra = {}) {
  std::vector<std::string> h = {"From: " + from, "To: " + to, "Subject: s", "Date: Mon, 7 Dec 2026 10:00:00 +0000"};
  // An empty id leaves the header out, so the row without a Message-ID tests a missing header and
  // not an empty value.
  if (!messageId.empty()) h.push_back("Message-ID: " + messageId);
  // The added headers come last, after the Message-ID, so a rule that looks for support in other
  // headers has to read past it.
  h.insert(h.end(), extra.begin(), extra.end());
  return message(h, "body\r\n");
}

class MessageIdRules : public RuleWorld {};

// H_MSGID_DOMAIN hits when a webmail sender has a Message-ID from a domain with no tie to it.
// Known partner domains, list or group headers, and an id without an at sign or a dotted domain
// all prevent the hit. So does a mention elsewhere: mx.other.net reduces to other.net, which the
// Received line contains in relay.other.net, and the result is 0. A sender such as corp.example is
// not examined at all.
TEST_F(MessageIdRules, EachRuleOnItsMessages) {
  // The recipient rule wants the user and the domain in the id, as in victim.target.example.77,
  // exactly one To, and an id that does not carry the sender's domain. For the webmail pair the
  // direction matters: yahoo to gmail hits, gmail to gmail does not, and either kind of signature
  // clears it. The Return-Path must be exactly the two brackets. Its rows carry a Content-Type
  // because the rule gives 0 without one, which would hide the reason a row is meant to show.
  const RuleCase cases[] = {
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", "<123@mx.aol.com>"), 0, "sender's own domain"},
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", "<123@bulk.spamhost.net>"), 1, "unrelated domain"},
      {"H_MSGID_DOMAIN", mail("x@google.com", "y@example.org", "<123@mail.gmail.com>"), 0, "google: gmail association"},
      {"H_MSGID_DOMAIN", mail("x@yahoo.com", "y@example.org", "<123@news.gmane.org>"), 0, "yahoo: gmane association"},
      {"H_MSGID_DOMAIN", mail("x@hotmail.com", "y@example.org", "<BAY1-W2@phx.gbl>"), 0, "hotmail: internal domain"},
      {"H_MSGID_DOMAIN", mail("x@mail.ru", "y@example.org", "<1@other.net>"), 1, "the sixth prefix"},
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", "<1@other.net>", {"List-Unsubscribe: <mailto:u@l.example>"}),
       0, "a LIST- header"},
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", "<1@other.net>", {"X-Google-Group-Id: 7"}), 0,
       "a GROUP header"},
      {"H_MSGID_DOMAIN",
       mail("x@aol.com", "y@example.org", "<1@mx.other.net>",
            {"Received: from relay.other.net (r [192.0.2.1]) by mx.example.org; Mon, 7 Dec 2026 10:00:00 +0000"}),
       0, "another header names the registered domain"},
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", "<12345>"), 0, "no at sign"},
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", "<123@localhost>"), 0, "no dot in the domain"},
      {"H_MSGID_DOMAIN", mail("x@corp.example", "y@example.org", "<1@other.net>"), 0, "not a webmail sender"},
      {"H_MSGID_DOMAIN", mail("x@aol.com", "y@example.org", ""), 0, "no Message-ID"},

      {"H_TO_DOMAIN_IN_MESSAGEID", mail("x@sender.example", "victim@target.example", "<victim.target.example.77@host>"), 1,
       "recipient's user and domain"},
      {"H_TO_DOMAIN_IN_MESSAGEID",
       mail("x@sender.example", "victim@target.example", "<victim.target.example@sender.example>"), 0, "sender's domain"},
      {"H_TO_DOMAIN_IN_MESSAGEID", mail("x@sender.example", "victim@target.example", "<abc.target.example@host>"), 0,
       "no user name"},
      {"H_TO_DOMAIN_IN_MESSAGEID",
       mail("x@sender.example", "victim@target.example, v2@target.example", "<victim.target.example@host>"), 0, "two To"},

      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY", mail("x@yahoo.com", "y@gmail.com", "<1@web.example>"), 1, "yahoo to gmail"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY", mail("x@gmail.com", "y@example.org", "<1@web.example>"), 1, "gmail to other"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY", mail("x@gmail.com", "y@gmail.com", "<1@web.example>"), 0, "gmail to gmail"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY",
       mail("x@yahoo.com", "y@gmail.com", "<1@web.example>", {"DKIM-Signature: v=1; d=yahoo.com; s=s; b=x"}), 0, "DKIM"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY",
       mail("x@yahoo.com", "y@gmail.com", "<1@web.example>", {"DomainKey-Signature: a=rsa-sha1; d=yahoo.com"}), 0,
       "DomainKey"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY",
       mail("x@yahoo.com", "y@gmail.com", "<1@web.example>", {"List-Unsubscribe: <mailto:u@l.example>"}), 0, "a list"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY", mail("x@gmail.com", "y@example.org", "<1@mail.google.com>"), 0,
       "Message-ID at google"},
      {"H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY", mail("x@corp.example", "y@example.org", "<1@web.example>"), 0, "other sender"},

      {"H_RETPATH_EMPTY", mail("x@corp.example", "y@example.org", "<1@a.example>", {"Return-Path: <>", "Content-Type: text/plain"}),
       1, "empty Return-Path"},
      {"H_RETPATH_EMPTY",
       mail("x@corp.example", "y@example.org", "<1@a.example>", {"Return-Path: < >", "Content-Type: text/plain"}), 0,
       "a blank between the brackets"},
      {"H_RETPATH_EMPTY",
       mail("MAILER-DAEMON@mx.example", "y@example.org", "<1@a.example>", {"Return-Path: <>", "Content-Type: text/plain"}),
       0, "mailer-daemon"},
      {"H_RETPATH_EMPTY",
       mail("x@corp.example", "y@example.org", "<1@a.example>",
            {"Return-Path: <>", "Content-Type: multipart/report; report-type=delivery-status; boundary=z"}),
       0, "delivery-status report"},
      {"H_RETPATH_EMPTY", mail("x@corp.example", "y@example.org", "<1@a.example>", {"Return-Path: <>"}), 0,
       "no Content-Type"},
      {"H_RETPATH_EMPTY",
       mail("x@corp.example", "y@example.org", "<1@a.example>", {"Return-Path: <x@corp.example>", "Content-Type: text/plain"}),
       0, "a real Return-Path"},
  };
  // Runs the rows one by one with the text at the end of each as its label, so a new case needs
  // just a new row with a reason that can be told from the others.
  expectAll(cases);
}

}  // namespace
