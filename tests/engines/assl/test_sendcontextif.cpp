// The send context over the storages of an outgoing message.
#include "engines/assl/sendcontextif.h"

#include <gtest/gtest.h>

#include <string>

#include "engines/assl/emlcontextif.h"
#include "engines/assl/httpcontextif.h"
#include "engines/assl/send_world.h"
#include "engines/urlparser/html_url_info.h"
#include "support/thrown_text.h"

using namespace orvel_test;

namespace {

// Fills a SENDContextInterface from hand-built items through SetStructs and reads back what it
// holds. SendItems turns a SendInput into a ready context, or into a bare item for the calls that
// are expected to throw. The rule under test is that a missing storage throws, while a storage
// with no contents leaves a null field. The handle test goes the other way, from an untyped
// pointer back to the context.
constexpr const char kNoHeaders[] =
    "ASBadPtrException - MESSAGE: [SENDContextInterface::SetStructs]Send headers are not initialized!";
constexpr const char kNoHtml[] =
    "ASBadPtrException - MESSAGE: [SENDContextInterface::SetStructs]Send HTML Part is not initialized!";

class SendContext : public ::testing::Test {
 protected:
  SendItems items_;
};

TEST_F(SendContext, BorrowsTheStoragesContents) {
  SendInput input;
  input.subject = "Offer";
  input.sender = "ann@example.com";
  input.html = "<p>see <a href=\"http://example.com/x\">here</a></p>";
  SENDContextInterface* send = items_.context(input);
  EXPECT_EQ(send->GetType(), CONTEXT_TYPE_SEND);
  ASSERT_NE(send->GetSendHeaders(), nullptr);
  ASSERT_NE(send->GetSendHtmlPart(), nullptr);
  EXPECT_STREQ(send->GetSendHeaders()->getSubject()->getText().c_str(), "Offer");
  EXPECT_STREQ(send->GetSendHeaders()->getFrom()->getText().c_str(), "ann@example.com");
  EXPECT_NE(std::string(send->GetSendHtmlPart()->m_mbsText.c_str()).find("here"), std::string::npos);
  ASSERT_NE(send->GetSendHtmlPart()->m_pUrlInfo, nullptr);
  // The one href in the HTML above gives one anchor URL.
  EXPECT_EQ(send->GetSendHtmlPart()->m_pUrlInfo->getAnchorUrls().size(), 1u);

  // Storages whose contents were never created give null fields, not errors.
  SendInput empty;
  empty.headersCreated = false;
  empty.htmlCreated = false;
  SENDContextInterface* bare = items_.context(empty);
  EXPECT_EQ(bare->GetSendHeaders(), nullptr);
  EXPECT_EQ(bare->GetSendHtmlPart(), nullptr);
}

TEST_F(SendContext, MissingStoragesThrowAndKeepWhatWasRead) {
  SENDContextInterface context;
  SendInput noHtml;
  noHtml.htmlStored = false;
  EXPECT_EQ(thrownText([&] { context.SetStructs(items_.item(noHtml)); }), kNoHtml);
  EXPECT_NE(context.GetSendHeaders(), nullptr);  // stored before the second read threw
  EXPECT_EQ(context.GetSendHtmlPart(), nullptr);

  SendInput noHeaders;
  noHeaders.headersStored = false;
  // A fresh context is needed here: the first one already holds headers, so a null check on it
  // would fail whatever this call did.
  SENDContextInterface other;
  EXPECT_EQ(thrownText([&] { other.SetStructs(items_.item(noHeaders)); }), kNoHeaders);
  EXPECT_EQ(other.GetSendHeaders(), nullptr);
  // No item or no store: nothing to read the headers from.
  EXPECT_EQ(thrownText([&] { other.SetStructs(nullptr); }), kNoHeaders);
  CEmlItem storeless;
  EXPECT_EQ(thrownText([&] { other.SetStructs(&storeless); }), kNoHeaders);
}

TEST_F(SendContext, HandlesAreTurnedByTheirKind) {
  EXPECT_EQ(SENDContextInterface::FromHandle(nullptr), nullptr);
  EXPECT_EQ(thrownText([] { SENDContextInterface::FromHandleChecked(nullptr); }),
            "ASException - MESSAGE: invalid context handle");
  SENDContextInterface send;
  CEmlContextInterface eml;
  CHttpContextInterface http;
  // Convert to the base class before going to void*: the handle carries no type, and a pointer to
  // the derived object need not have the same address as its ContextInterface part.
  void* sendHandle = static_cast<ContextInterface*>(&send);
  EXPECT_EQ(SENDContextInterface::FromHandle(sendHandle), &send);
  EXPECT_EQ(SENDContextInterface::FromHandleChecked(sendHandle), &send);
  // A live context of another kind gives null, just as a null handle does, so callers of
  // FromHandle cannot tell the two cases apart.
  EXPECT_EQ(SENDContextInterface::FromHandle(static_cast<ContextInterface*>(&eml)), nullptr);
  EXPECT_EQ(SENDContextInterface::FromHandle(static_cast<ContextInterface*>(&http)), nullptr);
  EXPECT_EQ(CEmlContextInterface::FromHandle(sendHandle), nullptr);
}

}  // namespace
