// The parts breaker on messages unpacked by the real MIME packer.
#include <gtest/gtest.h>

#include "support/blank_entity.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engines/urlparser/html_url_info.h"
#include "parts_world.h"

using namespace nsEmlComponents;
using orvel_test::BrokenParts;
using orvel_test::Libraries;
using orvel_test::str;

namespace {

[[maybe_unused]] Libraries& gLibraries = Libraries::get();

class PartsBreaker : public orvel_test::PartsFixture {
 protected:
  BrokenParts& run(const std::string& message, BrokenParts::Hook hook = nullptr) {
    broken_ = BrokenParts();
    orvel_test::breakMessage(broken_, packer_->packer, message, *headers_, *breaker_, hook);
    return broken_;
  }
};

std::string single(const std::string& contentType, const std::string& body, const std::string& extra = "") {
  std::string m = "From: a@example.com\r\nSubject: t\r\n";
  if (!contentType.empty()) m += "Content-Type: " + contentType + "\r\n";
  return m + extra + "\r\n" + body;
}

const CPartBodyTextPlain* plainOf(const CPart* part) { return dynamic_cast<const CPartBodyTextPlain*>(part->m_pBody); }

TEST_F(PartsBreaker, Settings) {
  CPartsBreaker breaker(nullptr, 5);
  EXPECT_EQ(breaker.getMaxContentSize(), 1024000u);
  EXPECT_EQ(breaker.getEncodedImageMaxSize(), 0);
  EXPECT_EQ(breaker.getEncodedBinaryPartMaxSize(), 0u);
  breaker.setMaxSizeKB(100);
  EXPECT_EQ(breaker.getMaxContentSize(), 1024000u);
  breaker.setMaxSizeKB(2048);
  EXPECT_EQ(breaker.getMaxContentSize(), 2048000u);
  breaker.setMaxSizeKB(UINT64_MAX);
  EXPECT_EQ(breaker.getMaxContentSize(), 2048000u);
}

TEST_F(PartsBreaker, RoadByContentType) {
  struct Case {
    const char* contentType;
    bool forceText;
    int32_t type;
  };
  const Case table[] = {
      {"text/plain; charset=utf-8", false, PART_TYPE_TEXT},
      {"text/html; charset=utf-8", true, PART_TYPE_TEXT},  // forced text
      {"text/html; charset=utf-8", false, PART_TYPE_HTML},
      {"application/x-text-data", false, PART_TYPE_TEXT},  // "text" anywhere
      {"text/enriched", false, PART_TYPE_TEXT},
      {"", false, PART_TYPE_TEXT},  // a root without Content-Type is text/plain
      {"application/octet-stream", false, PART_TYPE_BINARY},
      {"message/rfc822", false, PART_TYPE_BINARY},
  };
  static bool force = false;
  for (const Case& c : table) {
    force = c.forceText;
    auto& broken = run(single(c.contentType, "hello http://example.com/x world\r\n"),
                       [](CPart* part, size_t) { part->m_bForceText = force ? 1 : 0; });
    // message/rfc822 has its message as a child.
    ASSERT_GE(broken.count(), 1u) << c.contentType;
    ASSERT_EQ(broken.results[0], 0) << c.contentType;
    EXPECT_EQ(broken.part(0)->m_pBody->getType(), c.type) << c.contentType;
    if (c.type == PART_TYPE_TEXT) {
      const auto* body = plainOf(broken.part(0));
      EXPECT_EQ(str(body->m_mbsText), "hello http://example.com/x world\r\n") << c.contentType;
      EXPECT_EQ(body->m_vecUrls.size(), 1u) << c.contentType;
      EXPECT_FALSE(body->m_mbsSummary.isNull()) << c.contentType;
      EXPECT_NE(body->m_hBuffMapText, nullptr);
    }
  }
}

TEST_F(PartsBreaker, Charsets) {
  struct Case {
    const char* contentType;
    std::string body;
    const char* charset;
    std::string text;
  };
  const Case table[] = {
      {"text/plain; charset=US-ASCII", "caf\xe9", "CP1250", "caf\xc3\xa9"},
      {"text/plain", "caf\xe9", "CP1250", "caf\xc3\xa9"},
      {"text/plain", "plain ascii", "CP1250", "plain ascii"},
      {"text/plain", "", "CP1250", ""},
      // Undeclared but UTF-8: read as UTF-8, not garbled through CP1250.
      {"text/plain", "caf\xc3\xa9 \xe2\x82\xac", "UTF-8", "caf\xc3\xa9 \xe2\x82\xac"},
      {"text/plain; charset=iso-8859-2", "\xb1", "iso-8859-2", "\xc4\x85"},
      // The same past runs of ASCII longer than a word of eight bytes.
      {"text/plain", "long plain ascii caf\xc3\xa9 then more ascii \xe2\x82\xac", "UTF-8",
       "long plain ascii caf\xc3\xa9 then more ascii \xe2\x82\xac"},
      {"text/plain", "long plain ascii caf\xc3\xa9 then a lone byte \xe9", "CP1250",
       "long plain ascii caf\xc4\x82\xc2\xa9 then a lone byte \xc3\xa9"},
      {"text/plain", "sixteen bytes ab\xc3", "CP1250", "sixteen bytes ab\xc4\x82"},
  };
  for (const Case& c : table) {
    auto& broken = run(single(c.contentType, c.body));
    ASSERT_EQ(broken.count(), 1u);
    const CPart* part = broken.part(0);
    EXPECT_EQ(str(part->m_mbsCharset), c.charset) << c.contentType;
    EXPECT_EQ(str(plainOf(part)->m_mbsText), c.text) << c.contentType;
    EXPECT_EQ(part->m_iConvResult, 0);
  }
}

// The sets whose ASCII text the breaker copies: the library converts every
// ASCII byte of each to itself; others are not copied.
TEST_F(PartsBreaker, SetsThatReadAsciiAsItself) {
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
  const char* copied[] = {"US-ASCII", "utf-8", "CP1250", "windows-1252", "ISO-8859-1", "iso-8859-2",
                          "iso-8859-11", "iso-8859-15", "KOI8-R", "koi8-u", "windows-1258"};
  for (const char* charset : copied) {
    EXPECT_TRUE(readsAsciiAsItself(charset)) << charset;
    std::string out(4 * ascii.size(), '\0');
    size_t inLength = ascii.size(), outLength = out.size();
    EXPECT_EQ(Libraries::get().conversion()->Convert("UTF-8", charset, ascii.data(), &inLength, out.data(),
                                                     &outLength, true),
              ascommon::CStringConversion::kConvertOk)
        << charset;
    EXPECT_EQ(out.substr(0, outLength), ascii) << charset;
  }
  for (const char* charset : {"utf-16", "UTF-7", "iso-2022-jp", "ibm-037", "iso-8859-16", "utf-8 ", "", "x"})
    EXPECT_FALSE(readsAsciiAsItself(charset)) << charset;
  EXPECT_FALSE(readsAsciiAsItself(nullptr));

  // ASCII text in a set that reads it otherwise still goes through the library.
  auto& broken = run(single("text/plain; charset=utf-7", "a+AOk-b"));
  ASSERT_EQ(broken.count(), 1u);
  EXPECT_EQ(str(plainOf(broken.part(0))->m_mbsText), "a\xc3\xa9" "b");
}

TEST_F(PartsBreaker, MultipartTreeAndDepth) {
  // Seven nested multiparts put the innermost text at depth 7.
  std::string message = "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
  std::string closing;
  for (int d = 0; d < 6; ++d) {
    message += "--b" + std::to_string(d) + "\r\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(d + 1) +
               "\"\r\n\r\n";
    closing = "--b" + std::to_string(d) + "--\r\n" + closing;
  }
  message += "--b6\r\nContent-Type: text/plain\r\n\r\ndeep text\r\n--b6--\r\n" + closing;
  auto& broken = run(message);
  ASSERT_EQ(broken.count(), 8u);
  for (uint64_t i = 0; i < 7; ++i) {
    EXPECT_EQ(broken.part(i)->m_pBody->getType(), PART_TYPE_MULTIPART);
    EXPECT_EQ(broken.part(i)->m_uChildCount, 1u);
  }
  const CPart* deep = broken.part(7);
  EXPECT_EQ(deep->m_iDepth, 7);
  EXPECT_EQ(deep->m_pBody->getType(), PART_TYPE_TEXT);
  EXPECT_TRUE(plainOf(deep)->m_mbsText.isNull());  // beyond the depth: left empty
  // Depth 5 is still read.
  EXPECT_FALSE(plainOf(broken.part(5))->m_mbsText.isNull());
  EXPECT_EQ(broken.container->getLeafPartsCount(), 1u);
}

const CPartBodyTextHtml* htmlOf(const CPart* part) { return dynamic_cast<const CPartBodyTextHtml*>(part->m_pBody); }

TEST_F(PartsBreaker, HtmlTextsUrlsAndStyles) {
  const std::string html =
      "<html><head><style>.h{display:none}</style></head><body>"
      "<p style=\"color:#ff0000\">see http://a.example.com/x now</p>"
      "<div class=\"h\">http://a.example.com/x</div>"
      "<img src=\"cid:part1\"><a href=\"http://b.example.com/\">link</a></body></html>";
  auto& broken = run(single("text/html; charset=utf-8", html));
  ASSERT_EQ(broken.results[0], 0);
  const CPartBodyTextHtml* body = htmlOf(broken.part(0));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(str(body->m_mbsRaw), html);
  EXPECT_NE(str(body->m_mbsText).find("see http://a.example.com/x now"), std::string::npos);
  EXPECT_EQ(str(body->m_mbsVisibleText).find("display"), std::string::npos);
  EXPECT_EQ(body->m_bHasInvisibleText, 1);
  EXPECT_EQ(body->m_uHiddenTextUrls, 1u);
  EXPECT_EQ(body->m_uCidImages, 1u);
  ASSERT_NE(body->m_pUrlInfo, nullptr);
  EXPECT_GE(body->m_pUrlInfo->getAnchorUrls().size(), 1u);
  EXPECT_TRUE(body->m_jsonTextColours.isMember("FF0000"));
  EXPECT_EQ(body->m_jsonTextColours["FF0000"].asUInt64(), std::string("see http://a.example.com/x now").size());
  EXPECT_TRUE(body->m_jsonBackgroundColours.isMember("FFFFFF"));
  EXPECT_TRUE(body->m_jsonFontSizes.isMember("16"));
  EXPECT_GT(body->m_uTraceTags, 0u);
  EXPECT_EQ(body->m_mbsMinHash.length(), 216u);
  EXPECT_GT(body->m_uTraceShingles, 0u);
  EXPECT_FALSE(body->m_mbsSummary.isNull());
  EXPECT_NE(body->m_hBuffMapRaw, nullptr);
  EXPECT_EQ(str(body->m_mbslwrText).find("SEE"), std::string::npos);
}

TEST_F(PartsBreaker, InlineImagesWithinBudget) {
  // Each source estimates 4 bytes; with a budget of 8 the second would reach it.
  breaker_->setEncodedImageMaxSize(8);
  const std::string html =
      "<p>x</p><img src=\"data:image/png;base64,AAAA\"><img src=\"data:image/png;base64,BBBB\">";
  auto& broken = run(single("text/html", html));
  ASSERT_EQ(broken.results[0], 0);
  const CPartBodyTextHtml* body = htmlOf(broken.part(0));
  ASSERT_EQ(body->m_vecImages.size(), 1u);
  EXPECT_EQ(body->m_vecImages[0]->index, 0u);
  EXPECT_EQ(body->m_vecImages[0]->size, 3u);
  bool logged = false;
  for (const auto& line : host().traces()) logged |= line.text.find("sumImgSize will be too large") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(PartsBreaker, HtmlBeyondDepthIsEmpty) {
  static const int32_t depth = 6;
  auto& broken = run(single("text/html", "<p>hi http://example.com</p>"),
                     [](CPart* part, size_t) { part->m_iDepth = depth; });
  ASSERT_EQ(broken.results[0], 0);
  const auto* html = dynamic_cast<const CPartBodyTextHtml*>(broken.part(0)->m_pBody);
  ASSERT_NE(html, nullptr);
  EXPECT_TRUE(html->m_mbsText.isNull());
  EXPECT_TRUE(html->m_mbsRaw.isNull());
  EXPECT_EQ(html->m_pUrlInfo, nullptr);
}

TEST_F(PartsBreaker, AlternativeMessage) {
  const std::string message =
      "From: a@example.com\r\nContent-Type: multipart/alternative; boundary=\"xx\"\r\n\r\n"
      "--xx\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n"
      "--xx\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>html</b>\r\n--xx--\r\n";
  auto& broken = run(message);
  ASSERT_EQ(broken.count(), 3u);
  EXPECT_EQ(broken.container->getRootPart(), broken.part(0));
  EXPECT_EQ(broken.part(0)->m_uChildCount, 2u);
  EXPECT_EQ(broken.container->getLeafPartsCount(), 2u);
  EXPECT_EQ(broken.container->getMultipartParts()->getSize(), 1u);
  EXPECT_EQ(broken.container->getTextPlainParts()->getSize(), 1u);
  EXPECT_EQ(broken.container->getTextHtmlParts()->getSize(), 1u);
}

TEST_F(PartsBreaker, MissingBoundaryIsForcedText) {
  auto& broken = run(single("multipart/mixed; boundary=\"never\"", "no delimiter here\r\n"));
  ASSERT_EQ(broken.count(), 1u);
  EXPECT_EQ(broken.part(0)->m_bForceText, 1);
  EXPECT_EQ(broken.part(0)->m_pBody->getType(), PART_TYPE_TEXT);
}

TEST_F(PartsBreaker, LongTextIsCutAtTheLimit) {
  std::string body(2000000, 'a');
  for (size_t i = 0; i < body.size(); i += 100) body[i] = ' ';
  auto& broken = run(single("text/plain; charset=utf-8", body));
  ASSERT_EQ(broken.count(), 1u);
  const auto* text = plainOf(broken.part(0));
  EXPECT_EQ(text->m_mbsText.length(), 1024000u);
  EXPECT_EQ(std::string(text->m_mbsText.c_str(), 200), body.substr(0, 200));
}

TEST_F(PartsBreaker, ImagePartWithoutLibraryFailsAndLeavesNoDanglingRoot) {
  auto& broken = run(single("image/png", "not really a png"));
  EXPECT_EQ(broken.results[0], -3);
  EXPECT_EQ(broken.count(), 0u);
  EXPECT_EQ(broken.container->getRootPart(), nullptr);
}

// A node without headers that announces more bytes than it copies, or no
// size at all.
class ShortEntity final : public orvel_test::BlankEntity {
 public:
  ShortEntity(int32_t announce, int32_t copy) : announce_(announce), copy_(copy) {}
  int32_t GetBody(void* buffer, uint32_t size, int32_t) override {
    if (!buffer) return announce_;
    const int32_t n = std::min<int32_t>(copy_, static_cast<int32_t>(size));
    std::memset(buffer, 'z', static_cast<size_t>(n));
    return n;
  }

 private:
  int32_t announce_;
  int32_t copy_;
};

TEST_F(PartsBreaker, ReadsOnlyTheCopiedBytes) {
  {
    ShortEntity node(100, 4);
    CPart part;
    part.m_pMimeNode = &node;
    part.m_iDepth = 0;
    part.m_mbsContentType = "text/plain";
    ASSERT_EQ(breaker_->breakPart(&part, 0), 0);
    EXPECT_EQ(str(plainOf(&part)->m_mbsText), "zzzz");
    // The text read in place is sized as a copy of the bytes would be.
    EXPECT_EQ(plainOf(&part)->m_mbsText.capacity(), 5u);
    EXPECT_EQ(str(plainOf(&part)->m_mbslwrText), "zzzz");
  }
  {
    // Nothing copied: a set, empty text.
    ShortEntity node(30, 0);
    CPart part;
    part.m_pMimeNode = &node;
    part.m_iDepth = 0;
    part.m_mbsContentType = "text/plain";
    ASSERT_EQ(breaker_->breakPart(&part, 0), 0);
    EXPECT_FALSE(plainOf(&part)->m_mbsText.isNull());
    EXPECT_EQ(plainOf(&part)->m_mbsText.length(), 0u);
  }
  {
    ShortEntity node(200, 40);
    CPart part;
    part.m_pMimeNode = &node;
    part.m_iDepth = 0;
    part.m_mbsContentType = "text/html";
    ASSERT_EQ(breaker_->breakPart(&part, 0), 0);
    const auto* html = dynamic_cast<const CPartBodyTextHtml*>(part.m_pBody);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(str(html->m_mbsRaw), std::string(40, 'z'));
    EXPECT_EQ(html->m_mbsRaw.capacity(), 41u);
    EXPECT_EQ(str(html->m_mbslwrRaw), std::string(40, 'z'));
  }
  {
    ShortEntity node(-1, 0);
    CPart part;
    part.m_pMimeNode = &node;
    part.m_iDepth = 0;
    part.m_mbsContentType = "text/plain";
    EXPECT_LT(breaker_->breakPart(&part, 0), 0);
  }
}

TEST_F(PartsBreaker, EveryCorpusMessage) {
  const auto messages = orvel_test::testMessages();
  ASSERT_FALSE(messages.empty());
  // Images fail without the image library; give every other part a chance.
  size_t parts = 0;
  for (const auto& path : messages) {
    auto& broken = run(orvel_test::readFile(path));
    ASSERT_TRUE(*broken.tree) << path;
    for (size_t i = 0; i < broken.results.size(); ++i) {
      if (broken.results[i] == -3) continue;  // image without the library
      EXPECT_EQ(broken.results[i], 0) << path << " part " << i;
    }
    parts += broken.count();
  }
  EXPECT_GT(parts, messages.size());
}

}  // namespace
