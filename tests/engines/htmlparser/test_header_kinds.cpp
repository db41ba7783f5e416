// The kinds' parses, one table each, on headers made the way the breaker
// makes them (real Unicode and regex libraries).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/phrasematch/tokenized_text.h"
#include "engines/phrasematch/word_groups_hash.h"
#include "header_world.h"

using namespace nsEmlComponents;
using orvel_test::Libraries;
using orvel_test::str;

namespace {

[[maybe_unused]] Libraries& gLibraries = Libraries::get();

class HeaderKinds : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    ASSERT_NE(Libraries::get().regexes(), nullptr);
    breaker_ = std::make_unique<CHeaderBreaker>(Libraries::get().conversion());
    breaker_->setRegexLibrary(Libraries::get().regexes());
  }
  void TearDown() override {
    // An ordinary value never drives a built-in regex to its limits.
    for (const auto& line : host().traces()) EXPECT_EQ(line.text.find("regex search stopped"), std::string::npos) << line.text;
    breaker_.reset();
    TestHostFixture::TearDown();
  }

  template <class Kind>
  std::unique_ptr<Kind> broken(const char* name, const std::string& raw) {
    CHeader* header = orvel_test::brokenHeader(*breaker_, name, raw);
    Kind* kind = dynamic_cast<Kind*>(header);
    EXPECT_NE(kind, nullptr) << name;
    if (!kind) delete header;
    return std::unique_ptr<Kind>(kind);
  }

  bool traced(const std::string& text) {
    for (const auto& line : host().traces())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<CHeaderBreaker> breaker_;
};

// ---- Addresses ---------------------------------------------------------------

struct Address {
  std::string name;
  std::string address;
  bool nameIsAddress;
  bool operator==(const Address&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Address& a) {
  return out << "{'" << a.name << "' <" << a.address << "> " << a.nameIsAddress << "}";
}

std::vector<Address> addressesOf(const CHeaderAddress& h) {
  std::vector<Address> out;
  for (const auto& a : h.getAddresses()) out.push_back({str(a.m_strName), str(a.m_strAddress), a.m_bNameIsAddress != 0});
  return out;
}

TEST_F(HeaderKinds, AddressLists) {
  struct Case {
    std::string raw;
    std::vector<Address> expected;
    bool malformed;
  } cases[] = {
      {"\"John Doe\" <John.Doe@Example.COM>, bare@example.org",
       {{"John Doe", "john.doe@example.com", false}, {"", "bare@example.org", false}}, false},
      // Two words before a bare address: the first word is refused, the final
      // step finds the word with the at sign.
      {"John Doe jd@example.com", {{"", "jd@example.com", false}}, false},
      {"Mary Smith <mary@x.test>", {{"Mary Smith", "mary@x.test", false}}, false},
      {"<only@angle.test>", {{"", "only@angle.test", false}}, false},
      {"\"evil@bank.example\" <real@spam.test>", {{"evil@bank.example", "real@spam.test", true}}, false},
      {"\"unclosed <a@b.test>", {}, true},
      {"Joe <joe@a.test", {{"Joe", "joe@a.test", false}}, true},
      {"\"Jo<e\" <joe@a.test>", {{"Jo<e", "joe@a.test", false}}, true},
      {"not an address", {}, false},
      // Comments (RFC 5322 A.5): a trailing one is passed over; one inside
      // the address makes it invalid.
      {"john@example.com (John Doe)", {{"", "john@example.com", false}}, false},
      {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", {}, false},
      // Groups (RFC 5322 A.1.3): the group's name joins the first display name.
      {"A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
       {{"A Group:Ed Jones", "c@a.test", false}, {"", "joe@where.test", false}, {"John", "jdoe@one.test", false}},
       false},
      {"Undisclosed recipients:;", {}, false},
      // Repeated headers are joined with ';'.
      {"a@x.test;b@y.test", {{"", "a@x.test", false}, {"", "b@y.test", false}}, false},
      {"<a@x.test>;\"B\" <b@y.test>", {{"", "a@x.test", false}, {"B", "b@y.test", false}}, false},
      {"=?utf-8?Q?J=C3=BCrgen?= <j@example.de>", {{"J\xC3\xBCrgen", "j@example.de", false}}, false},
      // Text after an address is passed over up to the next separator.
      {"<a@x.test> (c), \"B\" <b@y.test> junk ; c@z.test",
       {{"", "a@x.test", false}, {"B", "b@y.test", false}, {"", "c@z.test", false}}, false},
      // A stray '>' cuts the only word; the final step splits the raw text on it.
      {"a>b w@v.test", {{"", "w@v.test", false}}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderAddress>("To", c.raw);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(addressesOf(*h), c.expected) << c.raw;
    EXPECT_EQ(h->isMalformed(), c.malformed) << c.raw;
    EXPECT_EQ(h->GetErrorCode(), 0) << c.raw;
  }
  EXPECT_TRUE(traced("[CHeaderAddress] Address [not] is invalid"));

  auto from = broken<CHeaderAddress>("From", "Bob <Bob@Example.com>");
  ASSERT_EQ(from->getAddresses().getSize(), 1u);
  const auto& record = from->getAddresses()[0];
  EXPECT_EQ(record.m_bNormalized, 1);
  EXPECT_FALSE(record.m_strNormalized.empty());
  EXPECT_EQ(from->m_pConversion, Libraries::get().conversion());

  // Without the regex library no address is valid.
  CHeaderBreaker bare(Libraries::get().conversion());
  std::unique_ptr<CHeader> none(orvel_test::brokenHeader(bare, "From", "a@b.test"));
  EXPECT_TRUE(static_cast<CHeaderAddress*>(none.get())->getAddresses().isEmpty());
  CHeaderAddress listless;
  listless.SetRawValue("a@b.test");
  listless.ConvertValue(Libraries::get().conversion());
  listless.Break(Libraries::get().conversion());
  EXPECT_TRUE(listless.getAddresses().isEmpty());
  EXPECT_TRUE(traced("pArrayRegexAndGroupsInfo este NULL"));

  CHeaderAddress::FullAddress filled;
  char address[] = " x@y.test> rest";
  EXPECT_EQ(CHeaderAddress::fillFullAddress(filled, address, false), 0);
  EXPECT_EQ(str(filled.m_strAddress), "x@y.test");
  char display[] = "  Name Here \t";
  EXPECT_EQ(CHeaderAddress::fillFullAddress(filled, display, true), 0);
  EXPECT_EQ(str(filled.m_strName), "Name Here");
}

TEST_F(HeaderKinds, ThousandsOfAddresses) {
  std::string raw;
  for (int i = 0; i < 3000; ++i) raw += "User " + std::to_string(i) + " <u" + std::to_string(i) + "@example.test>, ";
  auto h = broken<CHeaderAddress>("To", raw);
  ASSERT_EQ(h->getAddresses().getSize(), 3000u);
  EXPECT_EQ(str(h->getAddresses()[2999].m_strAddress), "u2999@example.test");
  EXPECT_EQ(str(h->getAddresses()[2999].m_strName), "User 2999");
}

// Every record keeps its own strings however often the list grew under it:
// counts around each growth of the list, names and addresses too long to be
// stored inline, mixed case normalised before it is lowered.
TEST_F(HeaderKinds, AddressRecordsSurviveGrowth) {
  ascommon::CStringConversion* conversion = Libraries::get().conversion();
  for (int count : {1, 2, 3, 4, 5, 7, 8, 11, 12, 17, 18, 64, 65}) {
    std::string raw;
    for (int i = 0; i < count; ++i) {
      if (i % 3 == 2) raw += "Mailbox.Number." + std::to_string(i) + "@Lists.Example.TEST; ";
      else raw += "\"Display Name Number " + std::to_string(i) + "\" <Mailbox.Number." + std::to_string(i) + "@Lists.Example.TEST>, ";
    }
    auto h = broken<CHeaderAddress>("To", raw);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->getAddresses().getSize(), static_cast<uint64_t>(count)) << raw;
    for (int i = 0; i < count; ++i) {
      const auto& record = h->getAddresses()[i];
      const std::string mixed = "Mailbox.Number." + std::to_string(i) + "@Lists.Example.TEST";
      EXPECT_EQ(str(record.m_strName), i % 3 == 2 ? "" : "Display Name Number " + std::to_string(i)) << count;
      EXPECT_EQ(str(record.m_strAddress), "mailbox.number." + std::to_string(i) + "@lists.example.test") << count;
      EXPECT_EQ(record.m_bNameIsAddress, 0) << count;
      char normalized[1024];
      size_t written = 0;
      ASSERT_EQ(conversion->visualNormalizationUTF8_v1(mixed.c_str(), mixed.size(), normalized, sizeof normalized, &written), 0);
      EXPECT_EQ(record.m_bNormalized, 1) << count;
      EXPECT_EQ(str(record.m_strNormalized), std::string(normalized, written)) << count << " " << i;
    }
  }
}

// ---- Received ------------------------------------------------------------------

struct Hop {
  std::string helo, host, addr;
  uint64_t relevant;
  std::string by;
  bool operator==(const Hop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Hop& h) {
  return out << "{helo '" << h.helo << "' host '" << h.host << "' addr '" << h.addr << "' relevant " << h.relevant
             << " by '" << h.by << "'}";
}

TEST_F(HeaderKinds, ReceivedHops) {
  struct Case {
    std::string raw;
    Hop expected;
  } cases[] = {
      {"from mailhost (HELO helo.example.com) (192.0.2.5) by mx.example.org with SMTP; Mon, 2 Jan 2006 "
       "15:04:05 -0700",
       {"helo.example.com", "mailhost", "192.0.2.5", 0, "mx.example.org"}},
      {"from helo.name (Real.Host.Example [198.51.100.7]) by mx.example.org (Postfix) with ESMTP id ABC; Tue, "
       "3 Jan 2006 10:00:00 +0000",
       {"helo.name", "real.host.example", "198.51.100.7", 1, "mx.example.org"}},
      {"from [203.0.113.9] (helo=Mail.Example.NET) by mx.example.org with esmtp (Exim 4.92) id 1abc",
       {"", "[203.0.113.9]", "203.0.113.9", 1, "mx.example.org"}},
      {"from client.example (EHLO Client.Example) (198.51.100.20) by smtp.example.com with ESMTPSA",
       {"client.example", "client.example", "198.51.100.20", 1, "smtp.example.com"}},
      {"from a.example (a.example [10.1.2.3]) by b.example with SMTP", {"a.example", "a.example", "10.1.2.3", 0, "b.example"}},
      // Comments that were not examined do not hide the by clause.
      {"from a.example (a.example [198.51.100.7]) (using TLSv1.3 with cipher TLS_AES_256_GCM_SHA384 (256/256 "
       "bits)) (No client certificate requested) by mx.example.org (Postfix) with ESMTPS id 4Xyz",
       {"a.example", "a.example", "198.51.100.7", 1, "mx.example.org"}},
      {"from a.example (b.example [198.51.100.7] (may be forged)) by mx.example.org",
       {"a.example", "b.example", "198.51.100.7", 1, "mx.example.org"}},
      {"from mail.example.com (mail.example.com [2001:db8:85a3::8a2e:370:7334]) by mx.example.org",
       {"mail.example.com", "mail.example.com", "2001:db8:85a3::8a2e:370:7334", 0, "mx.example.org"}},
      {"by mx.example.org (Postfix, from userid 1000) id 123; Thu, 5 Jan 2006 01:02:03 +0100",
       {"", "", "", 0, "mx.example.org"}},
      {"(qmail 12345 invoked by uid 0); 2 Jan 2006 10:00:00 -0000", {"", "", "", 0, ""}},
      {"from x.example by abc with SMTP", {"", "x.example", "", 0, ""}},  // a by host needs 4 characters
      {"FROM loud.example (loud.example [198.51.100.9]) BY MX.Example.ORG", {"loud.example", "loud.example", "198.51.100.9", 1, "MX.Example.ORG"}},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderReceived>("Received", c.raw);
    ASSERT_EQ(h->getHops().getSize(), 1u) << c.raw;
    const auto& d = h->getHops()[0];
    auto text = [](const ascommon::sstring& s) { return s.isNull() ? std::string() : str(s); };
    Hop got{text(d.FromDomain.strHeloName), text(d.FromDomain.strHost), text(d.FromDomain.strAddr),
            d.FromDomain.relevant, text(d.ByDomain.strHost)};
    EXPECT_EQ(got, c.expected) << c.raw;
  }

  auto h = broken<CHeaderReceived>(
      "Received",
      "from a (a [198.51.100.1]) by b.example; Mon, 2 Jan 2006 15:04:05 -0700\n"
      "from c (c [192.168.0.1]) by d.example with SMTP id 77 ; Tue, 3 Jan 2006 16:00:00 +0000 (UTC)");
  ASSERT_EQ(h->getHops().getSize(), 2u);
  const auto& first = h->getHops()[0];
  EXPECT_EQ(str(first.strRoute), "from a (a [198.51.100.1]) by b.example");
  EXPECT_EQ(str(first.strRest), "");
  EXPECT_EQ(first.date.m_valid, 1);
  EXPECT_EQ(first.date.m_zoneOffset, -420);
  const auto& second = h->getHops()[1];
  EXPECT_EQ(str(second.strRest), "with SMTP id 77");
  EXPECT_EQ(str(second.FromDomain.strAddr), "192.168.0.1");
  EXPECT_EQ(second.FromDomain.relevant, 0u);
  EXPECT_EQ(second.date.m_day, 3);
  EXPECT_EQ(second.date.m_zoneOffset, 0);
}

TEST_F(HeaderKinds, ThousandsOfHops) {
  std::string raw;
  for (int i = 0; i < 2000; ++i) {
    if (i) raw += "\n";
    raw += "from h" + std::to_string(i) + ".example (h.example [198.51.100." + std::to_string(i % 250) +
           "]) by mx.example.org with ESMTP id " + std::to_string(i) + "; Mon, 2 Jan 2006 15:04:05 -0700";
  }
  auto h = broken<CHeaderReceived>("Received", raw);
  ASSERT_EQ(h->getHops().getSize(), 2000u);
  EXPECT_EQ(str(h->getHops()[1999].FromDomain.strAddr), "198.51.100.249");

  // Every hop kept in order as the list grows past its blocks.
  for (int count : {7, 8, 9, 16, 17, 40}) {
    std::string lines;
    for (int i = 0; i < count; ++i)
      lines += "from h" + std::to_string(i) + ".example (h.example [198.51.100." + std::to_string(i) +
               "]) by mx" + std::to_string(i) + ".example.org; Mon, 2 Jan 2006 15:04:05 -0700\n";
    auto hops = broken<CHeaderReceived>("Received", lines);
    ASSERT_EQ(hops->getHops().getSize(), static_cast<uint64_t>(count));
    for (int i = 0; i < count; ++i) {
      const auto& hop = hops->getHops()[static_cast<uint64_t>(i)];
      EXPECT_EQ(str(hop.FromDomain.strAddr), "198.51.100." + std::to_string(i)) << count;
      EXPECT_EQ(str(hop.ByDomain.strHost), "mx" + std::to_string(i) + ".example.org") << count;
      EXPECT_EQ(hop.date.m_day, 2) << count;
    }
  }
}

// ---- Dates -----------------------------------------------------------------------

TEST_F(HeaderKinds, Dates) {
  struct Case {
    std::string raw;
    bool valid;
    int year, month, day, hour, minute, second, zone, obsolete;
  } cases[] = {
      // RFC 5322 Appendix A.
      {"Fri, 21 Nov 1997 09:55:06 -0600", true, 97, 10, 21, 9, 55, 6, -360, 0},
      {"Tue, 1 Jul 2003 10:52:37 +0200", true, 103, 6, 1, 10, 52, 37, 120, 0},
      {"Thu,\n      13\n        Feb\n          1969\n      23:32\n               -0330 (Newfoundland Time)", true,
       69, 1, 13, 23, 32, 0, -210, 0},
      {"21 Nov 97 09:55:06 GMT", true, 97, 10, 21, 9, 55, 6, 0, 1},  // obsolete year and zone
      // Comments inside the time are not read: the minute is taken as 0 and
      // the zone position holds "55".
      {"Fri, 21 Nov 1997 09(comment):   55  :  06 -0600", true, 97, 10, 21, 9, 0, 0, 0, 0},
      {"Mon 2 Jan 2006 15:04:05 EST", true, 106, 0, 2, 15, 4, 5, -300, 1},
      {"32 Jan 2020 10:00:00 +0000", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"", true, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderDate>("Date", c.raw);
    const DateData& d = h->getDateData();
    EXPECT_EQ(d.m_valid, c.valid ? 1 : 0) << c.raw;
    if (!c.valid) continue;
    EXPECT_EQ(d.m_year, c.year) << c.raw;
    EXPECT_EQ(d.m_month, c.month) << c.raw;
    EXPECT_EQ(d.m_day, c.day) << c.raw;
    EXPECT_EQ(d.m_hour, c.hour) << c.raw;
    EXPECT_EQ(d.m_minute, c.minute) << c.raw;
    EXPECT_EQ(d.m_second, c.second) << c.raw;
    EXPECT_EQ(d.m_zoneOffset, c.zone) << c.raw;
    EXPECT_EQ(d.m_obsolete, c.obsolete) << c.raw;
    EXPECT_EQ(h->GetErrorCode(), 0);
  }
}

// ---- Content-Type and Content-Disposition -------------------------------------------

TEST_F(HeaderKinds, ContentType) {
  struct Case {
    std::string raw;
    std::string type, charset, boundary, name;
  } cases[] = {
      {"text/plain; charset=\"us;ascii\"", "text/plain", "us;ascii", "<unset>", "<unset>"},
      {"multipart/mixed; boundary=\"----=_Part_1 x\"", "multipart/mixed", "<unset>", "----=_Part_1 x", "<unset>"},
      {"application/pdf; name=\"a b;c.pdf\"", "application/pdf", "<unset>", "<unset>", "a b;c.pdf"},
      {"text/html;charset=UTF-8", "text/html", "UTF-8", "<unset>", "<unset>"},
      {"charset=utf-8; text/plain", "text/plain", "utf-8", "<unset>", "<unset>"},
      {"text/plain; TYPE=image/png", "text/plain", "<unset>", "<unset>", "<unset>"},
      {"Type=image/png; charset=x", "image/png", "x", "<unset>", "<unset>"},
      {"text/plain\n\tcharset=koi8-r", "text/plain", "koi8-r", "<unset>", "<unset>"},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderContentType>("Content-Type", c.raw);
    EXPECT_EQ(str(h->m_strType), c.type) << c.raw;
    EXPECT_EQ(str(h->m_strCharset), c.charset) << c.raw;
    EXPECT_EQ(str(h->m_strBoundary), c.boundary) << c.raw;
    EXPECT_EQ(str(h->m_strName), c.name) << c.raw;
    EXPECT_EQ(str(h->m_strName2), c.name) << c.raw;
  }
}

TEST_F(HeaderKinds, ContentDisposition) {
  struct Case {
    std::string raw;
    std::string type, filename;
  } cases[] = {
      {"attachment; filename=\"report;v2.pdf\"", "attachment", "report;v2.pdf"},
      {"inline; attachment", "attachment", "<unset>"},
      {"attachment; FILENAME=plain.txt; size=10", "attachment", "plain.txt"},
      {"attachment; filename=\"=?utf-8?Q?na=C3=AFve.txt?=\"", "attachment", "na\xC3\xAFve.txt"},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderContentDisposition>("Content-Disposition", c.raw);
    EXPECT_EQ(str(h->m_strType), c.type) << c.raw;
    EXPECT_EQ(str(h->m_strFilename), c.filename) << c.raw;
    EXPECT_EQ(str(h->m_strFilename2), c.filename) << c.raw;
  }
}

// ---- Identification -------------------------------------------------------------

TEST_F(HeaderKinds, Identifiers) {
  struct Case {
    std::string raw;
    std::string id;
  } cases[] = {
      {"<1234@local.machine.example>", "1234@local.machine.example"},
      {"<a> <b>", "a> <b"},
      {"  \t<x@y>  ", "x@y"},
      {"no-brackets@x", "no-brackets@x"},
      {"", "<unset>"},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderIdentification>("Message-ID", c.raw);
    EXPECT_EQ(str(h->m_strIdentifier), c.id) << c.raw;
  }
}

// ---- DKIM-Signature -----------------------------------------------------------------

TEST_F(HeaderKinds, DkimTags) {
  // RFC 6376 3.5, as the packer delivers it (unfolded).
  const std::string rfc =
      "v=1; a=rsa-sha256; d=example.net; s=brisbane; c=simple; q=dns/txt; i=@eng.example.net; t=1117574938; "
      "x=1118006938; h=from:to:subject:date; z=From:foo@eng.example.net|To:joe@example.com| "
      "Subject:demo=20run|Date:July=205,=202005=203:44:08=20PM=20-0700; "
      "bh=MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTI=; "
      "b=dzdVyOfAKCdLXdJOc9G2q8LoXSlEniSbav+yuU4zGeeruD00lszZ VoG4ZHRNiYzR";
  auto h = broken<CHeaderDKIM>("DKIM-Signature", rfc);
  EXPECT_EQ(str(h->m_strV), "1");
  EXPECT_EQ(str(h->m_strA), "rsa-sha256");
  EXPECT_EQ(str(h->m_strD), "example.net");
  EXPECT_EQ(str(h->m_strS), "brisbane");
  EXPECT_EQ(str(h->m_strC), "simple");
  EXPECT_EQ(str(h->m_strQ), "dns/txt");
  EXPECT_EQ(str(h->m_strI), "@eng.example.net");
  EXPECT_EQ(str(h->m_strT), "1117574938");
  EXPECT_EQ(str(h->m_strX), "1118006938");
  EXPECT_EQ(str(h->m_strH), "from:to:subject:date");
  EXPECT_EQ(str(h->m_strBH), "MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTI=");
  EXPECT_EQ(str(h->m_strB), "dzdVyOfAKCdLXdJOc9G2q8LoXSlEniSbav+yuU4zGeeruD00lszZVoG4ZHRNiYzR");
  EXPECT_EQ(str(h->m_strTagList), "v-a-d-s-c-q-i-t-x-h-bh-b");
  EXPECT_EQ(h->m_u64TagCount, 12u);
  EXPECT_EQ(h->m_iL, 0);
  EXPECT_TRUE(traced("[DKIM Header] Parse error! Header : z is unidentified"));

  struct Case {
    std::string raw;
    std::string list;
    uint64_t count;
    int32_t l;
  } cases[] = {
      {"v=1; a=rsa-sha256; zz=1; b=abc", "v-a-b", 3, 0},  // the '-' before zz is not doubled
      {"v=1; l=1234x; b=x", "v-l-b", 3, 1234},
      {"v=1; a=; b=x", "v-b", 2, 0},
      {"V=1; BH=x", "V-BH", 2, 0},
      {"v=1; a=rsa-sha256; q=dns; unknown=2", "v-a-q-", 3, 0},
  };
  for (const Case& c : cases) {
    auto d = broken<CHeaderDKIM>("DKIM-Signature", c.raw);
    EXPECT_EQ(str(d->m_strTagList), c.list) << c.raw;
    EXPECT_EQ(d->m_u64TagCount, c.count) << c.raw;
    EXPECT_EQ(d->m_iL, c.l) << c.raw;
  }
  EXPECT_TRUE(traced("[DKIM Header] Parse error! Header : a has no value"));
}

// ---- Authentication-Results --------------------------------------------------------------

TEST_F(HeaderKinds, AuthenticationResults) {
  struct Case {
    std::string raw;
    std::string servId, spf, dkim, mailFrom;
  } cases[] = {
      // RFC 8601 Appendix B.
      {"example.org 1; none", "example.org", "", "", ""},
      {"example.com; spf=pass smtp.mailfrom=example.net", "example.com", "pass", "", "example.net"},
      {"example.com; auth=pass (cram-md5) smtp.auth=sender@example.net; spf=pass smtp.mailfrom=example.net",
       "example.com", "pass", "", "example.net"},
      {"example.com; sender-id=pass header.from=example.com", "example.com", "", "", ""},
      {"mx.example.org; spf=pass (sender SPF authorized) smtp.mailfrom=Sender@Example.NET; dkim=pass (good "
       "signature) header.d=example.net; dkim=fail header.d=other.example",
       "mx.example.org", "pass", "pass", "example.net"},
      {"(comment first) mx.test; SPF=SoftFail", "mx.test", "softfail", "", ""},
      {"mx.test; from=evil.example spf=fail smtp.mailfrom=good.example", "mx.test", "fail", "", "evil.example"},
      {"mx.test;dkim=neutral (unclosed comment", "mx.test", "", "neutral", ""},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderAuthResults>("Authentication-Results", c.raw);
    EXPECT_EQ(str(h->m_strAuthServId), c.servId) << c.raw;
    EXPECT_EQ(str(h->m_strSpf), c.spf) << c.raw;
    EXPECT_EQ(str(h->m_strDkim), c.dkim) << c.raw;
    EXPECT_EQ(str(h->m_strMailFromDomain), c.mailFrom) << c.raw;
  }
  ascommon::sstring key, value;
  CHeaderAuthResults::splitToken("smtp.mailfrom=a@b.example", key, value);
  EXPECT_EQ(str(key), "smtp.mailfrom");
  EXPECT_EQ(str(value), "b.example");
  CHeaderAuthResults::splitToken("none", key, value);
  EXPECT_EQ(str(key), "none");
  EXPECT_EQ(str(value), "");
}

// ---- Other headers -------------------------------------------------------------------------

TEST_F(HeaderKinds, OriginatingAddresses) {
  struct Case {
    const char* name;
    std::string raw;
    std::string ip;
  } cases[] = {
      {"X-Originating-IP", "[203.0.113.50]", "203.0.113.50"},
      {"X-Originating-IP", "[10.0.0.1]", ""},                     // private
      {"X-Sender-IP", "198.51.100.7", "198.51.100.7"},
      {"X-Source-Address", "from host 198.51.100.8 port", "198.51.100.8"},
      {"X-Connecting-IP", "198.51.100.9", "198.51.100.9"},
      {"X-External-IP", "198.51.100.10", "198.51.100.10"},
      {"X-IP", "198.51.100.7", ""},                               // no mark of origin
      {"X-Originating-IP", "[203.0.113.50] noted by the relay", ""},  // longer than 24 bytes
      {"X-Originating-IP", "1.2.3.4 port 25", ""},                // other digits
      {"X-Mailer", "198.51.100.7", ""},
  };
  for (const Case& c : cases) {
    auto h = broken<CHeaderOther>(c.name, c.raw);
    EXPECT_EQ(h->m_strIP.isNull() ? "" : str(h->m_strIP), c.ip) << c.name << ": " << c.raw;
  }
}

// ---- Subject -------------------------------------------------------------------------------

TEST_F(HeaderKinds, SubjectWords) {
  auto h = broken<CHeaderSubject>("Subject", "Hello, World! =?utf-8?Q?Caf=C3=A9_Ol=C3=A9?=");
  ASSERT_NE(h->m_pTokenizedText, nullptr);
  ASSERT_NE(h->m_pWordGroupsHash, nullptr);
  EXPECT_EQ(h->m_pTokenizedText->GetTokenCount(), 4u);
  EXPECT_EQ(h->m_pTokenizedText->GetFirstToken()->hash, wordHash("hello", 5));
  CTokenHashArray phrase;
  ASSERT_EQ(phrase.Tokenize("caf\xC3\xA9 ol\xC3\xA9", 10), 0);
  EXPECT_TRUE(h->m_pWordGroupsHash->Contains(phrase));
  EXPECT_EQ(h->m_pWordGroupsHash->GetTokenCount(), 4u);

  EXPECT_TRUE(h->getUrls().empty());

  auto withUrls = broken<CHeaderSubject>(
      "Subject", "=?utf-8?Q?Gewinn_auf_http://win.example.com/claim?= and www.second.example.org now");
  ASSERT_EQ(withUrls->getUrls().size(), 2u);
  EXPECT_EQ(str(withUrls->m_vecUrls[0].getRawUrl()), "http://win.example.com/claim");
  EXPECT_EQ(str(withUrls->m_vecUrls[1].getHost()), "second.example.org");

  auto empty = broken<CHeaderSubject>("Subject", "");
  ASSERT_NE(empty->m_pTokenizedText, nullptr);
  EXPECT_EQ(empty->m_pTokenizedText->GetTokenCount(), 0u);
  EXPECT_TRUE(empty->getUrls().empty());
}

}  // namespace
