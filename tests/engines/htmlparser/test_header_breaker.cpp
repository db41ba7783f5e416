// The header breaker against a scripted entity: merge rules, caps, modes and
// failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "header_world.h"

using namespace nsEmlComponents;
using orvel_test::BrokenHeaders;
using orvel_test::FakeEntity;
using orvel_test::Libraries;
using orvel_test::str;

namespace {

[[maybe_unused]] Libraries& gLibraries = Libraries::get();

using Fields = std::vector<std::pair<std::string, std::string>>;

class HeaderBreakerTest : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    breaker_ = std::make_unique<CHeaderBreaker>(Libraries::get().conversion());
    breaker_->setRegexLibrary(Libraries::get().regexes());
  }
  void TearDown() override {
    breaker_.reset();
    TestHostFixture::TearDown();
  }

  int32_t run(FakeEntity& entity, BrokenHeaders& out) {
    return breaker_->breakHeaders(&entity, &out.map, &out.array, &out.flags);
  }

  bool traced(const std::string& text) {
    for (const auto& line : host().traces())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<CHeaderBreaker> breaker_;
};

TEST_F(HeaderBreakerTest, MergesRepeatedNames) {
  FakeEntity entity({
      {"Received", "from a (a [198.51.100.1]) by mx1.example; Mon, 2 Jan 2006 15:04:05 -0700"},
      {"Subject", "first"},
      {"To", "a@x.test"},
      {"DKIM-Signature", "v=1; d=first.example; b=x"},
      // Leading blanks of a field joined to the first are dropped as well.
      {"received", " \tfrom b (b [198.51.100.2]) by mx2.example; Mon, 2 Jan 2006 15:00:00 -0700"},
      {"Subject", "second"},
      {"TO", "\n \"B\" <b@y.test>"},
      {"DKIM-Signature", "v=1; d=second.example; b=y"},
      {"X-Mailer", "m"},
  });
  BrokenHeaders out;
  ASSERT_EQ(run(entity, out), 0);
  EXPECT_EQ(out.flags, 0u);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"RECEIVED", "SUBJECT", "TO", "DKIM-SIGNATURE", "X-MAILER"}));
  EXPECT_EQ(out.map.getCount(), 5u);

  auto* received = dynamic_cast<CHeaderReceived*>(out.find("RECEIVED"));
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->GetCount(), 2u);
  EXPECT_EQ(str(received->m_strValueRaw),
            "from a (a [198.51.100.1]) by mx1.example; Mon, 2 Jan 2006 15:04:05 -0700\n"
            "from b (b [198.51.100.2]) by mx2.example; Mon, 2 Jan 2006 15:00:00 -0700");
  ASSERT_EQ(received->getHops().getSize(), 2u);
  EXPECT_EQ(str(received->getHops()[1].ByDomain.strHost), "mx2.example");
  EXPECT_EQ(str(received->m_strName), "Received");  // the first spelling stays

  auto* to = dynamic_cast<CHeaderAddress*>(out.find("TO"));
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->GetCount(), 2u);
  EXPECT_EQ(str(to->m_strValueRaw), "a@x.test;\"B\" <b@y.test>");
  ASSERT_EQ(to->getAddresses().getSize(), 2u);
  EXPECT_EQ(str(to->getAddresses()[1].m_strAddress), "b@y.test");

  CHeader* subject = out.find("SUBJECT");
  EXPECT_EQ(str(subject->m_strValueRaw), "second");
  EXPECT_EQ(subject->GetCount(), 2u);
  EXPECT_EQ(out.array[1], subject);  // in the first one's place

  auto* dkim = dynamic_cast<CHeaderDKIM*>(out.find("DKIM-SIGNATURE"));
  ASSERT_NE(dkim, nullptr);
  EXPECT_EQ(dkim->GetCount(), 2u);
  EXPECT_EQ(str(dkim->m_strD), "first.example");

  // Only an object that holds the last field of its name may be written
  // back into that one field.
  EXPECT_EQ(subject->m_bLastOfName, 1);
  EXPECT_EQ(out.find("X-MAILER")->m_bLastOfName, 1);
  EXPECT_EQ(received->m_bLastOfName, 0);
  EXPECT_EQ(to->m_bLastOfName, 0);
  EXPECT_EQ(dkim->m_bLastOfName, 0);

  // Breaking again reads the same fields (the limits restart the iteration).
  BrokenHeaders again;
  ASSERT_EQ(run(entity, again), 0);
  EXPECT_EQ(again.names(), out.names());
}

TEST_F(HeaderBreakerTest, NameCaps) {
  Fields fields;
  for (int i = 0; i < 130; ++i) fields.push_back({"H-" + std::to_string(i), "v"});
  FakeEntity plain(fields);
  BrokenHeaders out;
  ASSERT_EQ(run(plain, out), 0);
  EXPECT_EQ(out.array.getSize(), 128u);
  EXPECT_EQ(out.flags, kHeaderFlagCapReached);
  EXPECT_EQ(out.find("H-128"), nullptr);

  // "X-" names after the hundredth are dropped, even a repeat of one kept before.
  Fields mixed;
  mixed.push_back({"X-Early", "1"});
  for (int i = 0; i < 99; ++i) mixed.push_back({"H-" + std::to_string(i), "v"});
  mixed.push_back({"X-Early", "2"});
  mixed.push_back({"X-Late", "3"});
  mixed.push_back({"H-Late", "4"});
  FakeEntity withX(mixed);
  BrokenHeaders x;
  ASSERT_EQ(run(withX, x), 0);
  EXPECT_EQ(x.flags, kHeaderFlagXDropped);
  EXPECT_EQ(str(x.find("X-EARLY")->m_strValueRaw), "1");
  EXPECT_EQ(x.find("X-EARLY")->GetCount(), 1u);
  EXPECT_EQ(x.find("X-EARLY")->m_bLastOfName, 0);  // the dropped repeat is the last
  EXPECT_EQ(x.find("H-LATE")->m_bLastOfName, 1);
  EXPECT_EQ(x.find("X-LATE"), nullptr);
  EXPECT_NE(x.find("H-LATE"), nullptr);

  Fields both = fields;
  both.insert(both.begin() + 110, {"X-After", "v"});
  FakeEntity capped(both);
  BrokenHeaders b;
  ASSERT_EQ(run(capped, b), 0);
  EXPECT_EQ(b.flags, kHeaderFlagXDropped | kHeaderFlagCapReached);
}

TEST_F(HeaderBreakerTest, ImportantHeadersSurviveTheCap) {
  Fields fields;
  for (int i = 0; i < 128; ++i) fields.push_back({"Junk-" + std::to_string(i), "v"});
  const Fields important = {
      {"From", "Sender <sender@example.test>"},
      {"To", "rcpt@example.test"},
      {"Subject", "hello"},
      {"Date", "Mon, 2 Jan 2006 15:04:05 -0700"},
      {"Received", "from a (a [198.51.100.1]) by mx.example.org"},
      {"Content-Type", "text/plain; charset=utf-8"},
      {"Message-ID", "<id@example.test>"},
      {"DKIM-Signature", "v=1; d=example.test"},
      {"Authentication-Results", "mx.example.org; spf=pass"},
  };
  fields.insert(fields.end(), important.begin(), important.end());
  fields.push_back({"Cc", "other@example.test"});
  fields.push_back({"Junk-Late", "v"});
  fields.push_back({"Received", "from b (b [198.51.100.2]) by mx.example.org"});
  FakeEntity entity(fields);
  BrokenHeaders out;
  ASSERT_EQ(run(entity, out), 0);
  EXPECT_EQ(out.flags, kHeaderFlagCapReached);
  for (const auto& [name, value] : important) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(out.find(upper.c_str()), nullptr) << name;
  }
  EXPECT_EQ(out.find("CC"), nullptr);
  EXPECT_EQ(out.find("JUNK-LATE"), nullptr);
  EXPECT_EQ(out.array.getSize(), 128u + important.size());
  EXPECT_EQ(out.find("RECEIVED")->GetCount(), 2u);
  auto* from = dynamic_cast<CHeaderAddress*>(out.find("FROM"));
  ASSERT_EQ(from->getAddresses().getSize(), 1u);
}

TEST_F(HeaderBreakerTest, SkippedNamesAndConversionFailures) {
  FakeEntity entity({
      {"Bad Name", "skipped"},
      {"From", "J\xFCrgen <j@example.test>"},
      {"Subject", "Caf\xE9"},
  });
  BrokenHeaders out;
  ASSERT_EQ(run(entity, out), 0);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"FROM", "SUBJECT"}));
  EXPECT_EQ(str(out.find("SUBJECT")->m_strValueDecoded), "Caf\xC3\xA9");  // CP1250

  // A conversion that fails keeps the header, readable and flagged.
  ascommon::CStringConversion unloaded(false);
  CHeaderBreaker failing(&unloaded);
  failing.setRegexLibrary(Libraries::get().regexes());
  BrokenHeaders kept;
  ASSERT_EQ(failing.breakHeaders(&entity, &kept.map, &kept.array, &kept.flags), 0);
  EXPECT_EQ(kept.names(), (std::vector<std::string>{"FROM", "SUBJECT"}));
  CHeader* subject = kept.find("SUBJECT");
  EXPECT_TRUE(subject->IsConversionFailed());
  EXPECT_EQ(subject->GetErrorCode(), 0);
  EXPECT_EQ(str(subject->m_strValueDecoded), "Caf\xEF\xBF\xBD");
  auto* from = dynamic_cast<CHeaderAddress*>(kept.find("FROM"));
  ASSERT_EQ(from->getAddresses().getSize(), 1u);
  EXPECT_EQ(str(from->getAddresses()[0].m_strAddress), "j@example.test");
}

TEST_F(HeaderBreakerTest, WideMode) {
  FakeEntity entity({{"Subject", "Gr\xC3\xBC\xC3\x9F" "e =?x?Q?y?="}, {"From", "\xE5\xBC\xA0 <z@example.test>"}}, true);
  BrokenHeaders out;
  ASSERT_EQ(run(entity, out), 0);
  CHeader* subject = out.find("SUBJECT");
  EXPECT_EQ(str(subject->m_strCharset), "utf-8");
  EXPECT_EQ(str(subject->m_strValueDecoded), "Gr\xC3\xBC\xC3\x9F" "e =?x?Q?y?=");
  EXPECT_EQ(str(subject->m_strlwrValueDecoded), "gr\xC3\xBC\xC3\x9F" "e =?x?q?y?=");
  auto* from = dynamic_cast<CHeaderAddress*>(out.find("FROM"));
  ASSERT_EQ(from->getAddresses().getSize(), 1u);
  EXPECT_EQ(str(from->getAddresses()[0].m_strName), "\xE5\xBC\xA0");
}

TEST_F(HeaderBreakerTest, Failures) {
  FakeEntity entity(Fields{{"Subject", "x"}});
  BrokenHeaders out;
  CHeaderBreaker none(nullptr);
  EXPECT_EQ(none.breakHeaders(&entity, &out.map, &out.array, &out.flags), -11);
  EXPECT_TRUE(traced("Error Invalid Iconv pointer"));
  EXPECT_EQ(out.map.getCount(), 0u);
  EXPECT_EQ(out.flags, 0xFFFFu);  // not written
  EXPECT_EQ(breaker_->breakHeaders(nullptr, &out.map, &out.array, &out.flags), -1);

  FakeEntity huge(Fields{{"Subject", "x"}});
  huge.overrideLimits(0x7FFFFFFF);  // no packer hands out such fields
  EXPECT_EQ(run(huge, out), -10);
  host().failAll();
  EXPECT_EQ(run(entity, out), -10);
  host().failAll(false);
  EXPECT_TRUE(traced("Allocation error creating buffers"));
  EXPECT_EQ(out.map.getCount(), 0u);

  // No flags pointer is fine.
  BrokenHeaders ok;
  EXPECT_EQ(breaker_->breakHeaders(&entity, &ok.map, &ok.array, nullptr), 0);
  EXPECT_EQ(ok.array.getSize(), 1u);
}

TEST_F(HeaderBreakerTest, ThousandsOfRepeats) {
  Fields fields;
  for (int i = 0; i < 5000; ++i) {
    fields.push_back({"Received", "from h" + std::to_string(i) + " (h [198.51.100." + std::to_string(i % 250) +
                                      "]) by mx.example.org; Mon, 2 Jan 2006 15:04:05 -0700"});
    fields.push_back({"To", "u" + std::to_string(i) + "@example.test"});
  }
  FakeEntity entity(fields);
  BrokenHeaders out;
  ASSERT_EQ(run(entity, out), 0);
  auto* received = dynamic_cast<CHeaderReceived*>(out.find("RECEIVED"));
  auto* to = dynamic_cast<CHeaderAddress*>(out.find("TO"));
  ASSERT_NE(received, nullptr);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(received->GetCount(), 5000u);
  EXPECT_EQ(received->getHops().getSize(), 5000u);
  EXPECT_EQ(to->GetCount(), 5000u);
  EXPECT_EQ(to->getAddresses().getSize(), 5000u);
  EXPECT_EQ(str(to->getAddresses()[4999].m_strAddress), "u4999@example.test");
}

TEST_F(HeaderBreakerTest, RegexLists) {
  ASSERT_EQ(breaker_->regexListForKind(kHeaderReceived)->getSize(), 12u);
  ASSERT_EQ(breaker_->regexListForKind(kHeaderAddress)->getSize(), 1u);
  ASSERT_EQ(breaker_->regexListForKind(kHeaderOther)->getSize(), 1u);
  for (int32_t kind : {kHeaderBase, kHeaderDate, kHeaderContentType, kHeaderContentDisposition,
                       kHeaderIdentification, kHeaderSubject})
    EXPECT_EQ(breaker_->regexListForKind(kind), nullptr) << kind;
  host().clearTraces();
  EXPECT_EQ(breaker_->regexListForKind(kHeaderDKIM), nullptr);
  EXPECT_EQ(breaker_->regexListForKind(kHeaderAuthResults), nullptr);
  EXPECT_TRUE(traced("tip header necunoscut : header_type = 10"));
  for (SRegexAndGroupsInfo* info : *breaker_->regexListForKind(kHeaderReceived)) {
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->groupCount, 1);
    EXPECT_EQ(str(info->groupNames[0]), "IP_FROM");
    EXPECT_GT(info->regex->captureCount(), 0);  // every built-in pattern compiles
  }

  pattlib::SLibrary* library = breaker_->getRegexLibrary();
  breaker_->setRegexLibrary(library);  // the same library: nothing changes
  EXPECT_EQ(breaker_->regexListForKind(kHeaderReceived)->getSize(), 12u);
  breaker_->setRegexLibrary(nullptr);
  EXPECT_EQ(breaker_->getRegexLibrary(), nullptr);
  EXPECT_TRUE(breaker_->regexListForKind(kHeaderReceived)->isEmpty());
  breaker_->setRegexLibrary(library);
  EXPECT_EQ(breaker_->regexListForKind(kHeaderAddress)->getSize(), 1u);

  // A list with a group-name list of several names.
  SRegexAndGroupsInfo* info = compileRegexInfo(library, "(?<a>x)(?<b>y)", "a;b");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->groupCount, 2);
  EXPECT_EQ(str(info->groupNames[1]), "b");
  RegexInfoList list;
  list.add(info);
  ascommon::sstring found("old");
  EXPECT_EQ(matchNamedGroup(&list, "xy", 2, "b", found), 1);
  EXPECT_EQ(str(found), "y");
  EXPECT_EQ(matchNamedGroup(&list, "zz", 2, "b", found), 0);
  list.add(nullptr);
  EXPECT_EQ(matchNamedGroup(&list, "zz", 2, "b", found), 0);
  EXPECT_TRUE(traced("pointer NULL in structurile folosite la extragerea cu regexuri"));
  releaseRegexInfo(library, info);
  EXPECT_EQ(compileRegexInfo(nullptr, "x", "a"), nullptr);
}

}  // namespace
