// The Received-header and date rules on real messages.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "engines/codeheur/heuristics/rule_world.h"

using namespace orvel_test;

namespace {

// Builds raw messages from Received hops and dates and checks the score that each named rule gives
// them. hop() writes one header line, mail() puts such lines above four fixed headers, and
// dateIn() with dated() makes dates that move with the clock. The first test is a table of
// messages, the second tries the words below one at a time on two hops. The last one swaps a
// header object inside a parsed context, so it has to put the real one back before it ends.
const char* kWords[] = {"dsl",    "cable",  "catv",     "ddns",   "dhcp",     "dial",   "docsis",
                        "dynamic", "dynip", "modem",    "ppp",    "resident", "resnet", "bredband",
                        "client", "fixed",  "pool",     "static", "user"};

// The fixed names, rdns.example.net and mx.example.org, hold none of the words in kWords, so a
// word hit can come only from helo.
std::string hop(const std::string& helo, const std::string& addr, const std::string& date = "Mon, 7 Dec 2026 10:00:00 +0000") {
  return "Received: from " + helo + " (rdns.example.net [" + addr + "]) by mx.example.org with SMTP; " + date;
}

// The extra headers go first and keep their order, so with several hops the first element is the
// topmost Received header. The default domains differ, so the cases about a shared From and To
// domain must pass both addresses.
std::string mail(const std::vector<std::string>& extra, const std::string& from = "a@example.com",
                 const std::string& to = "b@example.org") {
  std::vector<std::string> h = extra;
  h.push_back("From: " + from);
  h.push_back("To: " + to);
  h.push_back("Subject: s");
  h.push_back("Date: Mon, 7 Dec 2026 10:00:00 +0000");
  return message(h, "body\r\n");
}

// A date the given minutes (and 30 seconds, against a minute turning over
// during the test) from now, in UTC.
std::string dateIn(long minutes) {
  // The half minute points away from now: dateIn(129601) lies 7776060 + 30 seconds ahead and still
  // counts as 129601 whole minutes after a few seconds of test time.
  std::time_t t = std::time(nullptr) + minutes * 60 + (minutes >= 0 ? 30 : -30);
  std::tm tm{};
  // The fields must be UTC because the text below ends in a fixed +0000; local time would shift
  // the date by the zone's offset.
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

// With no Received header, the Date header is the only date a rule can find here.
std::string dated(const std::string& date) {
  return message({"From: a@example.com", "To: b@example.org", "Subject: s", "Date: " + date}, "body\r\n");
}

class ReceivedRules : public RuleWorld {};

TEST_F(ReceivedRules, HopsAndNames) {
  const RuleCase cases[] = {
      {"H_HAS_ONE_RECV", mail({hop("a.example.net", "192.0.2.1")}), 1, "one hop"},
      {"H_HAS_ONE_RECV", mail({hop("a.example.net", "192.0.2.1"), hop("b.example.net", "192.0.2.2")}), 0, "two hops"},
      {"H_HAS_ONE_RECV", mail({}), 0, "no Received"},
      {"H_IP_IN_HOSTNAME_RECV", mail({hop("host-203-0-113-7.example.net", "203.0.113.7")}), 1, "hyphenated address"},
      {"H_IP_IN_HOSTNAME_RECV",
       mail({hop("mx.example.org", "192.0.2.1"), hop("203-0-113-7.pool.example.net", "203.0.113.7")}), 1,
       "a later hop decides"},
      {"H_IP_IN_HOSTNAME_RECV", mail({hop("203.0.113.7", "203.0.113.7")}), 0, "the address itself"},
      {"H_IP_IN_HOSTNAME_RECV", mail({hop("[203.0.113.7]", "203.0.113.7")}), 0, "an address literal"},
      {"H_IP_IN_HOSTNAME_RECV", mail({hop("mail203", "203.0.113.7")}), 0, "ends with the first number only"},
      {"H_IP_IN_HOSTNAME_RECV", mail({hop("mail.example.net", "203.0.113.7")}), 0, "no address in the name"},
      {"H_IP_IN_HOSTNAME_RECV",
       mail({"Received: by mx.example.org with SMTP; Mon, 7 Dec 2026 10:00:00 +0000"}), 0, "no announced name"},
      {"H_RECV_CONTAINS_DSL_LIKE_WORDS", mail({hop("host.ADSL.example.net", "192.0.2.9")}), 1, "capitals"},
      {"H_RECV_CONTAINS_DSL_LIKE_WORDS", mail({hop("mail.example.net", "192.0.2.9")}), 0, "no word"},
      {"H_RECV_CONTAINS_DSL_LIKE_WORDS", mail({}), 0, "no Received"},
      {"H_RECV_CONTAINS_DSL_LIKE_WORDS",
       mail({hop("pool-1.example.net", "192.0.2.9"), hop("mail.example.net", "192.0.2.8")}), 1, "topmost hop"},
      {"H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS",
       mail({hop("pool-1.example.net", "192.0.2.9"), hop("mail.example.net", "192.0.2.8")}), 0,
       "topmost hop is not the last"},
      {"H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS",
       mail({hop("mail.example.net", "192.0.2.8"), hop("pool-1.example.net", "192.0.2.9")}), 1, "the last hop"},
      {"H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS", mail({}), 0, "no hop"},

      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("a.example.net", "192.0.2.1")}, "x@corp.example", "y@corp.example"),
       1, "same domain, Received never names it"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("mx.corp.example", "192.0.2.1")}, "x@corp.example", "y@corp.example"),
       0, "Received names it"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED",
       mail({hop("a.example.net", "192.0.2.1"), "Cc: z@corp.example"}, "x@corp.example", "y@corp.example"), 0, "a CC"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED",
       mail({hop("a.example.net", "192.0.2.1")}, "x@corp.example", "y@corp.example, w@corp.example"), 0, "two To"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("a.example.net", "192.0.2.1")}, "x@corp.example", "nobody"), 0,
       "To without at sign"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("a.example.net", "192.0.2.1")}, "x@other.example", "y@corp.example"),
       0, "From does not hold the To domain"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({}, "x@corp.example", "y@corp.example"), 0, "no Received"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED",
       mail({hop("web1.mail.yahoo.net", "192.0.2.1")}, "x@yahoo.co.uk", "y@yahoo.co.uk"), 0, "yahoo word"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("a.example.net", "192.0.2.1")}, "x@yahoo.co.uk", "y@yahoo.co.uk"),
       1, "yahoo word absent"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("mail-x.google.com", "192.0.2.1")}, "x@gmail.com", "y@gmail.com"),
       0, "gmail recipient, google relay"},
      {"H_FROM_AND_TO_DOMAIN_NOT_IN_RECEIVED", mail({hop("bay1.hotmail.com", "192.0.2.1")}, "x@msn.com", "y@msn.com"), 0,
       "msn recipient, hotmail relay"},
  };
  expectAll(cases);
}

TEST_F(ReceivedRules, EveryDynamicWordOnAnyHopAndTheLastHop) {
  for (const char* word : kWords) {
    const std::string name = std::string("h1.") + word + ".example.net";
    // Two hops are needed to tell the rules apart: with the word in the topmost one, the any-hop
    // rule hits and the last-hop rule must not.
    const std::string top = mail({hop(name, "192.0.2.9"), hop("mail.example.net", "192.0.2.8")});
    const std::string last = mail({hop("mail.example.net", "192.0.2.8"), hop(name, "192.0.2.9")});
    EXPECT_EQ(rule("H_RECV_CONTAINS_DSL_LIKE_WORDS", top), 1.0f) << word;
    EXPECT_EQ(rule("H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS", top), 0.0f) << word;
    EXPECT_EQ(rule("H_RECV_CONTAINS_DSL_LIKE_WORDS", last), 1.0f) << word;
    EXPECT_EQ(rule("H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS", last), 1.0f) << word;
  }
}

// 129600 minutes are 90 days. The second check lies 90 days and 30 seconds ahead and must still
// score 0, so a limit exact to the second would fail it.
TEST_F(ReceivedRules, DatesInTheFuture) {
  EXPECT_EQ(rule("H_HEADERDATE_IN_FUTURE", dated(dateIn(129601))), 1.0f);
  EXPECT_EQ(rule("H_HEADERDATE_IN_FUTURE", dated(dateIn(129600))), 0.0f);
  EXPECT_EQ(rule("H_HEADERDATE_IN_FUTURE", dated(dateIn(0))), 0.0f);
  EXPECT_EQ(rule("H_HEADERDATE_IN_FUTURE", dated("not a date at all")), 0.0f);
  // The near date stands on top and the far one below it, so the rule has to look past the first
  // hop.
  EXPECT_EQ(rule("H_HEADERRECEIVED_IN_FUTURE",
                 mail({hop("a.example.net", "192.0.2.1", dateIn(0)), hop("b.example.net", "192.0.2.2", dateIn(129601))})),
            1.0f);
  // A date that cannot be read counts as no hit, just as in the Date header.
  EXPECT_EQ(rule("H_HEADERRECEIVED_IN_FUTURE",
                 mail({hop("a.example.net", "192.0.2.1", dateIn(129600)), hop("b.example.net", "192.0.2.2", "garbage")})),
            0.0f);
  EXPECT_EQ(rule("H_HEADERRECEIVED_IN_FUTURE", mail({})), 0.0f);
}

TEST_F(ReceivedRules, AReceivedHeaderOfAnotherKindIsNoHit) {
  // Unswapped, this message has one hop, its address in the name and the word pool, so the zeros
  // below come from the swap alone.
  void* ctx = context(mail({hop("host-203-0-113-7.pool.example.net", "203.0.113.7")}));
  CEmlContextInterface* e = CEmlContextInterface::FromHandle(ctx);
  // The lookup gives the address of the map's own slot, so writing through it changes what the
  // rules find.
  nsEmlComponents::CHeader** entry = e->GetHeadersMap()->lookup(ascommon::sstring("RECEIVED"));
  ASSERT_NE(entry, nullptr);
  nsEmlComponents::CHeaderOther other;
  // The map points at a local object from here until the real pointer is put back; leaving it
  // there would give later readers a dead object.
  nsEmlComponents::CHeader* real = *entry;
  *entry = &other;
  // EXPECT rather than ASSERT lets the loop run on after a failure, so the line that restores the
  // entry is still reached.
  for (const char* name : {"H_HAS_ONE_RECV", "H_IP_IN_HOSTNAME_RECV", "H_RECV_CONTAINS_DSL_LIKE_WORDS",
                           "H_FIRST_RECV_CONTAINS_DSL_LIKE_WORDS", "H_HEADERRECEIVED_IN_FUTURE"})
    EXPECT_EQ(rule(name, ctx), 0.0f) << name;
  *entry = real;
  // The same context hits again once the entry is back.
  EXPECT_EQ(rule("H_IP_IN_HOSTNAME_RECV", ctx), 1.0f);
}

}  // namespace
