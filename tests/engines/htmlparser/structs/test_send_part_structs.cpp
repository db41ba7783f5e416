// The storage of an outgoing message: text preparation (base64, UTF-8 or a
// conversion over the real Unicode library), the send headers and the send
// HTML body.
#include "engines/htmlparser/structs/send_part_structs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/as_exceptions.h"
#include "common/base64.h"
#include "engines/urlparser/html_url_info.h"
#include "pattlib/pattliblib.h"
#include "support/glyphkit_conversion.h"
#include "support/test_host.h"

using namespace nsSendComponents;
using orvel_test::glyphkitConversion;

namespace {

std::string textOf(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

const ascommon::sstring kUtf8("UTF8");

TEST(SendTextPreparation, Base64UnicodeAndConversion) {
  ascommon::CStringConversion* glyphkit = glyphkitConversion();
  ASSERT_NE(glyphkit, nullptr);
  ascommon::CStringConversion unloaded(false);
  struct Case {
    std::string buffer;
    const char* charset;
    ascommon::CStringConversion* converter;
    int32_t encoding;
    int32_t result;
    const char* text;  // the target afterwards
    const char* why;
  } cases[] = {
      {"PGI+aMOpPC9iPg==", "UTF8", glyphkit, kTransferBase64, 0, "<b>h\xc3\xa9</b>", "base64, taken as it is"},
      {"PGI+aMOpPC9iPg==", "ISO-8859-1", glyphkit, 1, 0, "PGI+aMOpPC9iPg==", "another code: not decoded"},
      {"caf\xc3\xa9", "UTF-8", nullptr, 0, 0, "caf\xc3\xa9", "UTF-8 with a hyphen is taken as it is too"},
      {"caf\xc3\xa9", "utf-8", nullptr, 0, 0, "caf\xc3\xa9", "in any letter case"},
      {"caf\xc3\xa9", "utf8", nullptr, 0, 0, "caf\xc3\xa9", "the short name in any case"},
      {"caf\xe9", "ISO-8859-1", glyphkit, 0, 0, "caf\xc3\xa9", "converted"},
      {"caf\xe9", "ISO-8859-1", nullptr, 0, kErrInvalid, "old", "a conversion needs a converter"},
      {"caf\xe9", "ISO-8859-1", &unloaded, 0, kErrConversion, "old", "a failed conversion keeps the target"},
      {"ab\0cd", "ISO-8859-1", glyphkit, 0, 0, "ab", "the text ends at a NUL"},
      {"", "UTF8", glyphkit, kTransferBase64, 0, "", "an empty base64 buffer"},
      {"aGk=\n!!!", "UTF8", glyphkit, kTransferBase64, 0, "hi", "decoding stops at the first other byte"},
  };
  for (const Case& c : cases) {
    ascommon::sstring target("old");
    // The NUL case keeps its bytes: five of them.
    const std::string buffer = std::string(c.why) == "the text ends at a NUL" ? std::string("ab\0cd", 5) : c.buffer;
    EXPECT_EQ(processTextBuffer(buffer.data(), buffer.size(), target, ascommon::sstring(c.charset), c.converter,
                                c.encoding),
              c.result)
        << c.why;
    EXPECT_EQ(textOf(target), c.text) << c.why;
  }
  ascommon::sstring target;
  EXPECT_EQ(convertToUtf8(nullptr, 3, kUtf8, glyphkit, target), kErrInvalid);
  EXPECT_EQ(processTextBuffer(nullptr, 3, target, kUtf8, glyphkit, 0), kErrInvalid);

  // Bytes the charset does not define: the partial conversion is kept.
  orvel_test::TestHost host;
  ascommon::sstring partial("old");
  EXPECT_EQ(processTextBuffer("ab\x81\x82", 4, partial, ascommon::sstring("US-ASCII"), glyphkit, 0), 0);
  EXPECT_EQ(textOf(partial).substr(0, 2), "ab");
  EXPECT_EQ(host.countTraces("PART_TYPE_HTML_SEND partially converted from 'US-ASCII'", AS_TRACE_DIAG), 1u);
}

TEST(SendHeaders, EntriesArePreparedInOrder) {
  ascommon::CStringConversion* glyphkit = glyphkitConversion();
  ASSERT_NE(glyphkit, nullptr);
  SendHeadersBlackboxStorage storage;
  EXPECT_EQ(storage.getHeaders(), nullptr);
  ASSERT_EQ(storage.create(), 0);
  SendHeaders& headers = *storage.getHeaders();
  EXPECT_EQ(headers.getSubject(), nullptr);
  EXPECT_EQ(headers.init("Prix \xe9t\xe9", "ann@example.com", ascommon::sstring("ISO-8859-1"), glyphkit, 0), 0);
  ASSERT_NE(headers.getSubject(), nullptr);
  EXPECT_EQ(headers.getSubject()->getKind(), SendHeaderEntry::kSubject);
  EXPECT_EQ(textOf(headers.getSubject()->getText()), "Prix \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(headers.getFrom()->getKind(), SendHeaderEntry::kSender);
  EXPECT_EQ(textOf(headers.getFrom()->getText()), "ann@example.com");
  EXPECT_EQ(headers.getSubject()->getWordHash(), nullptr);  // no word hash unless asked for

  // An empty subject stops the work: the sender is not prepared, the subject
  // entry stays as made.
  SendHeaders empty;
  EXPECT_EQ(empty.init("", "ann@example.com", kUtf8, glyphkit, 0), kErrInvalid);
  ASSERT_NE(empty.getSubject(), nullptr);
  EXPECT_EQ(textOf(empty.getSubject()->getText()), "<unset>");
  EXPECT_EQ(empty.getFrom(), nullptr);
  EXPECT_EQ(empty.init("x", "y", kUtf8, nullptr, 0), kErrInvalid);
  // Only the given texts make entries; a second init replaces them.
  SendHeaders senderOnly;
  EXPECT_EQ(senderOnly.init(nullptr, "bob@example.com", kUtf8, glyphkit, 0), 0);
  EXPECT_EQ(senderOnly.getSubject(), nullptr);
  EXPECT_EQ(textOf(senderOnly.getFrom()->getText()), "bob@example.com");
  EXPECT_EQ(senderOnly.init(nullptr, "eve@example.com", kUtf8, glyphkit, 0), 0);
  EXPECT_EQ(textOf(senderOnly.getFrom()->getText()), "eve@example.com");

  SendHeaderEntry entry(SendHeaderEntry::kSubject);
  EXPECT_EQ(entry.setText(nullptr), kErrInvalid);
  EXPECT_EQ(entry.setText(""), kErrInvalid);
  EXPECT_EQ(entry.setText("cheap watches cheap"), 0);
  EXPECT_EQ(entry.buildWordHash(), 0);
  ASSERT_NE(entry.getTokens(), nullptr);
  EXPECT_EQ(entry.getTokens()->GetTokenCount(), 3u);
  ASSERT_NE(entry.getWordHash(), nullptr);
  EXPECT_EQ(entry.getWordHash()->GetTokenCount(), 3u);
  EXPECT_EQ(entry.buildWordHash(), 0);  // built again, the first released
}

class SendHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().string();
    regexes_ = pattlib::loadLibrary(ascommon::sstring(folder.c_str()), nullptr);
    glyphkit_ = glyphkitConversion();
    ASSERT_NE(glyphkit_, nullptr);
    ASSERT_EQ(storage_->create(), 0);
  }
  void TearDown() override {
    storage_.reset();  // the body's maps go before their library
    if (regexes_) pattlib::unloadLibrary(regexes_);
  }
  PartBodyTextHtmlSend& part() { return *storage_->getPart(); }

  pattlib::SLibrary* regexes_ = nullptr;
  ascommon::CStringConversion* glyphkit_ = nullptr;
  std::unique_ptr<SendHtmlBlackboxStorage> storage_ = std::make_unique<SendHtmlBlackboxStorage>();
};

TEST_F(SendHtml, InitPreparesTheBodyLikeAReceivedHtmlPart) {
  // The body comes base64-encoded.
  const std::string html = "<p>Hello <a href=\"http://Example.com/Deal\">Big DEAL</a></p><img src=\"http://i.example.com/x.png\">";
  std::string encoded(static_cast<size_t>(ascommon::base64EncodedLength(static_cast<int32_t>(html.size()))), '\0');
  encoded.resize(static_cast<size_t>(ascommon::base64Encode(encoded.data(), html.data(), static_cast<int32_t>(html.size())) - 1));
  ASSERT_EQ(part().init(encoded.data(), encoded.size(), kUtf8, regexes_, glyphkit_, kTransferBase64), 0);
  EXPECT_EQ(textOf(part().m_mbsRaw), html);
  EXPECT_EQ(textOf(part().m_mbslwrRaw).find("big deal"), textOf(part().m_mbsRaw).find("Big DEAL"));
  EXPECT_NE(textOf(part().m_mbsText).find("Hello"), std::string::npos);
  EXPECT_NE(textOf(part().m_mbslwrText).find("big deal"), std::string::npos);
  ASSERT_NE(part().m_pUrlInfo, nullptr);
  EXPECT_EQ(part().m_pUrlInfo->getAnchorUrls().size(), 1u);
  EXPECT_EQ(part().m_pUrlInfo->getImageUrls().size(), 1u);
  EXPECT_EQ(part().m_oTokenizedText.GetTokenCount(), 3u);  // hello big deal
  for (uint32_t group = 0; group < CWordGroupTables::kTables; ++group)
    EXPECT_NE(part().m_oWordGroups.find(group), nullptr) << group;
  if (regexes_) {
    EXPECT_NE(part().m_hBuffMapText, nullptr);
    EXPECT_NE(part().m_hBuffMapLwrText, nullptr);
    EXPECT_NE(part().m_hBuffMapRaw, nullptr);
    EXPECT_NE(part().m_hBuffMapLwrRaw, nullptr);
  }
  // Its own type code, apart from the received parts' codes.
  EXPECT_EQ(part().getType(), PART_TYPE_HTML_SEND);
  EXPECT_EQ(part().getTypeHtml(), PART_TYPE_HTML_SEND);
  EXPECT_NE(part().getType(), nsEmlComponents::PART_TYPE_ARCHIVE);
  EXPECT_STREQ(nsEmlComponents::partTypeName(part().getType()), "n/a");

  // Ranges of the parsed text map back to the raw HTML.
  const std::string text = textOf(part().m_mbsText);
  int32_t start = static_cast<int32_t>(text.find("Big"));
  int32_t length = 3;
  ASSERT_EQ(part().mapToRawRange(start, length), 0);
  EXPECT_EQ(html.substr(static_cast<size_t>(start), static_cast<size_t>(length)), "Big");
  start = static_cast<int32_t>(part().getPositions().getSize());
  length = 1;
  EXPECT_EQ(part().mapToRawRange(start, length), kErrBeyondPositions);
  EXPECT_EQ(start, static_cast<int32_t>(part().getPositions().getSize()));

  // The setters replace what init made.
  EXPECT_EQ(part().setSummary(ascommon::sstring("BWWE")), 0);
  EXPECT_EQ(textOf(part().m_mbsSummary), "BWWE");
  EXPECT_EQ(part().setText(ascommon::sstring("other")), 0);
  EXPECT_EQ(textOf(part().m_mbsText), "other");
}

TEST_F(SendHtml, ConversionsAndLowerCasingFailures) {
  // Converted from the named charset.
  const std::string latin = "<p>caf\xe9</p>";
  ASSERT_EQ(part().init(latin.data(), latin.size(), ascommon::sstring("ISO-8859-1"), regexes_, glyphkit_, 0), 0);
  EXPECT_EQ(textOf(part().m_mbsRaw), "<p>caf\xc3\xa9</p>");

  // A conversion that fails stops init before anything else is made.
  SendHtmlBlackboxStorage failed;
  ASSERT_EQ(failed.create(), 0);
  ascommon::CStringConversion unloaded(false);
  EXPECT_EQ(failed.getPart()->init(latin.data(), latin.size(), ascommon::sstring("ISO-8859-1"), nullptr, &unloaded, 0),
            kErrConversion);
  EXPECT_EQ(failed.getPart()->m_pUrlInfo, nullptr);

  // Raw bytes that are not UTF-8 cannot be lower-cased: that is reported and
  // the raw text is used as it is; the body's text itself is valid.
  orvel_test::TestHost host;
  SendHtmlBlackboxStorage invalid;
  ASSERT_EQ(invalid.create(), 0);
  const std::string raw = "<p>Fine</p><a href=\"http://x.example/\xff\">Go</a>";
  EXPECT_EQ(invalid.getPart()->init(raw.data(), raw.size(), kUtf8, nullptr, glyphkit_, 0), 0);
  EXPECT_EQ(host.countTraces("Eroare la apel pBody->m_mbslwrRaw.tolower_UTF8 (iRet=-50)", AS_TRACE_DIAG), 1u);
  EXPECT_EQ(textOf(invalid.getPart()->m_mbslwrRaw), raw);
  EXPECT_EQ(invalid.getPart()->m_mbslwrRaw.getLastError(), 0);
  EXPECT_NE(textOf(invalid.getPart()->m_mbslwrText).find("fine"), std::string::npos);

  // A text that is not UTF-8 cannot be lower-cased either: init answers -3.
  SendHtmlBlackboxStorage badText;
  ASSERT_EQ(badText.create(), 0);
  const std::string bad = "<p>caf\xe9</p>";
  EXPECT_EQ(badText.getPart()->init(bad.data(), bad.size(), kUtf8, nullptr, glyphkit_, 0), kErrLowerCase);
}

}  // namespace
