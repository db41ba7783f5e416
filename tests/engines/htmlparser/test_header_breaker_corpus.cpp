// The header breaker on the real MIME packer: every entity of every message
// of the shared corpus, and messages written for the header kinds.
#include <gtest/gtest.h>

#include <string>

#include "header_world.h"
#include "packer_fixture.h"
#include "runtime/stowkit_binding.h"

using namespace nsEmlComponents;
using orvel_test::BrokenHeaders;
using orvel_test::Libraries;
using orvel_test::str;

namespace {

[[maybe_unused]] Libraries& gLibraries = Libraries::get();

class HeaderBreakerCorpus : public orvel_test::PackerFixture {
 protected:
  void SetUp() override {
    PackerFixture::SetUp();
    if (HasFatalFailure()) return;
    packer_->packer->SetOption(stowkit::kOptWideHeaders, 0);
    breaker_ = std::make_unique<CHeaderBreaker>(Libraries::get().conversion());
    breaker_->setRegexLibrary(Libraries::get().regexes());
  }
  void TearDown() override {
    breaker_.reset();
    packer_->packer->SetOption(stowkit::kOptWideHeaders, 0);
    PackerFixture::TearDown();
  }

  std::unique_ptr<CHeaderBreaker> breaker_;
};

TEST_F(HeaderBreakerCorpus, EveryCorpusMessage) {
  const auto messages = orvel_test::testMessages();
  ASSERT_FALSE(messages.empty()) << "no messages under " << ORVEL_FIXTURES;
  size_t entities = 0;
  for (int wide = 0; wide < 2; ++wide) {
    packer_->packer->SetOption(stowkit::kOptWideHeaders, wide);
    for (const auto& path : messages) {
      const std::string message = orvel_test::readFile(path);
      orvel_test::TreeHandle tree(packer_->packer, message);
      ASSERT_TRUE(tree) << path;
      for (IMimeEntity* entity : orvel_test::allEntities(tree.root())) {
        BrokenHeaders out;
        ASSERT_EQ(breaker_->breakHeaders(entity, &out.map, &out.array, &out.flags), 0) << path;
        EXPECT_EQ(out.array.getSize(), out.map.getCount()) << path;
        EXPECT_EQ(out.flags, 0u) << path;
        const size_t fields = orvel_test::headersOf(entity).size();
        EXPECT_LE(out.array.getSize(), fields) << path;
        uint64_t counted = 0;
        for (const CHeader* header : out.array) {
          counted += header->GetCount();
          EXPECT_EQ(header->GetErrorCode(), 0) << path << " " << str(header->m_strNameUpper);
          EXPECT_FALSE(header->IsConversionFailed()) << path << " " << str(header->m_strNameUpper);
          EXPECT_FALSE(header->m_strValueDecoded.isNull()) << path << " " << str(header->m_strNameUpper);
        }
        EXPECT_LE(counted, fields) << path;
        ++entities;
      }
    }
  }
  EXPECT_GT(entities, messages.size());
  for (const auto& line : host().traces()) {
    EXPECT_EQ(line.text.find("regex search stopped"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("failed with message"), std::string::npos) << line.text;
  }
}

TEST_F(HeaderBreakerCorpus, WrittenMessage) {
  const std::string message =
      "Received: from relay.example (relay.example [198.51.100.7])\r\n"
      "\tby mx.example.org (Postfix) with ESMTP id 4Abc;\r\n"
      "\tMon, 2 Jan 2006 15:04:05 -0700\r\n"
      "Received: from [192.168.1.5] (helo=laptop) by relay.example with esmtpsa;\r\n"
      " Mon, 2 Jan 2006 15:03:00 -0700\r\n"
      "From: =?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>\r\n"
      "To: \"Keld\" <keld@dkuug.dk>,\r\n"
      "  moore@cs.utk.edu\r\n"
      "Cc: undisclosed-recipients:;\r\n"
      "Subject: =?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n"
      "  =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=\r\n"
      "X-Note: Gr\xC3\xBC\xC3\x9F" "e\r\n"
      "Date: Fri, 21 Nov 1997 09:55:06 -0600\r\n"
      "Message-ID: <1234@local.machine.example>\r\n"
      "X-Originating-IP: [203.0.113.50]\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b;1\"\r\n"
      "\r\n"
      "--b;1\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Disposition: attachment; filename=\"a;b.txt\"\r\n"
      "\r\n"
      "body\r\n"
      "--b;1--\r\n";
  orvel_test::TreeHandle tree(packer_->packer, message);
  ASSERT_TRUE(tree);
  BrokenHeaders root;
  ASSERT_EQ(breaker_->breakHeaders(tree.root(), &root.map, &root.array, &root.flags), 0);
  EXPECT_EQ(root.names(),
            (std::vector<std::string>{"RECEIVED", "FROM", "TO", "CC", "SUBJECT", "X-NOTE", "DATE", "MESSAGE-ID",
                                      "X-ORIGINATING-IP", "MIME-VERSION", "CONTENT-TYPE"}));
  auto* received = dynamic_cast<CHeaderReceived*>(root.find("RECEIVED"));
  ASSERT_EQ(received->getHops().getSize(), 2u);
  EXPECT_EQ(str(received->getHops()[0].FromDomain.strAddr), "198.51.100.7");
  EXPECT_EQ(received->getHops()[0].FromDomain.relevant, 1u);
  EXPECT_EQ(str(received->getHops()[0].ByDomain.strHost), "mx.example.org");
  EXPECT_EQ(received->getHops()[0].date.m_valid, 1);
  EXPECT_EQ(str(received->getHops()[1].FromDomain.strAddr), "192.168.1.5");
  EXPECT_EQ(received->getHops()[1].FromDomain.relevant, 0u);

  auto* from = dynamic_cast<CHeaderAddress*>(root.find("FROM"));
  ASSERT_EQ(from->getAddresses().getSize(), 1u);
  EXPECT_EQ(str(from->getAddresses()[0].m_strName), "Andr\xC3\xA9 Pirard");
  EXPECT_EQ(str(from->getAddresses()[0].m_strAddress), "pirard@vm1.ulg.ac.be");
  auto* to = dynamic_cast<CHeaderAddress*>(root.find("TO"));
  ASSERT_EQ(to->getAddresses().getSize(), 2u);
  EXPECT_TRUE(dynamic_cast<CHeaderAddress*>(root.find("CC"))->getAddresses().isEmpty());
  EXPECT_EQ(str(root.find("SUBJECT")->m_strValueDecoded), "If you can read this you understand the example.");
  EXPECT_EQ(str(root.find("X-NOTE")->m_strValueDecoded), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(dynamic_cast<CHeaderDate*>(root.find("DATE"))->getDateData().m_zoneOffset, -360);
  EXPECT_EQ(str(dynamic_cast<CHeaderIdentification*>(root.find("MESSAGE-ID"))->m_strIdentifier),
            "1234@local.machine.example");
  EXPECT_EQ(str(dynamic_cast<CHeaderOther*>(root.find("X-ORIGINATING-IP"))->m_strIP), "203.0.113.50");
  EXPECT_EQ(str(dynamic_cast<CHeaderContentType*>(root.find("CONTENT-TYPE"))->m_strBoundary), "b;1");

  auto children = orvel_test::childrenOf(tree.root());
  ASSERT_EQ(children.size(), 1u);
  BrokenHeaders part;
  ASSERT_EQ(breaker_->breakHeaders(children[0], &part.map, &part.array, &part.flags), 0);
  auto* disposition = dynamic_cast<CHeaderContentDisposition*>(part.find("CONTENT-DISPOSITION"));
  ASSERT_NE(disposition, nullptr);
  EXPECT_EQ(str(disposition->m_strFilename), "a;b.txt");
  EXPECT_EQ(str(dynamic_cast<CHeaderContentType*>(part.find("CONTENT-TYPE"))->m_strCharset), "utf-8");

  // The same message with the packer decoding the values.
  packer_->packer->SetOption(stowkit::kOptWideHeaders, 1);
  orvel_test::TreeHandle wide(packer_->packer, message);
  BrokenHeaders w;
  ASSERT_EQ(breaker_->breakHeaders(wide.root(), &w.map, &w.array, &w.flags), 0);
  EXPECT_EQ(str(w.find("SUBJECT")->m_strCharset), "utf-8");
  EXPECT_EQ(str(w.find("SUBJECT")->m_strValueDecoded), "If you can read this you understand the example.");
  EXPECT_EQ(str(dynamic_cast<CHeaderAddress*>(w.find("FROM"))->getAddresses()[0].m_strName), "Andr\xC3\xA9 Pirard");
}

}  // namespace
