// Character statistics, HTML trace sign and style properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "cloud_world.h"

using namespace orvel_test;

namespace {

// Hand-built HTML parts.
class StyleWriters : public TestHostFixture {
 protected:
  // Members would otherwise be destroyed after the base class's TearDown() has run. Releasing the
  // parts and the store here makes them go while the host fixture is still up.
  void TearDown() override {
    parts_.reset();
    store_.reset();
    TestHostFixture::TearDown();
  }
  // The part is handed to the container and the test never deletes it. The returned body is for
  // filling in styles before a writer runs, and must not be used once TearDown() has reset parts_.
  nsEmlComponents::CPartBodyTextHtml* addHtml() {
    auto* part = new nsEmlComponents::CPart();
    auto* body = new nsEmlComponents::CPartBodyTextHtml();
    part->m_pBody = body;
    EXPECT_EQ(parts_->addPart(part), 0);
    return body;
  }
  Props props() { return Props{store_.get()}; }

  std::unique_ptr<nsBreakerStructs::CPartsContainer> parts_ = std::make_unique<nsBreakerStructs::CPartsContainer>();
  std::unique_ptr<orvelhost::CPropertyStore> store_ = std::make_unique<orvelhost::CPropertyStore>();
};

TEST_F(StyleWriters, TheRichestTraceSignAbove200Shingles) {
  // The higher shingle count wins, and at 300 against 300 the first part keeps its place. With 150
  // and 180 no part passes the limit of 200, so nothing is written; 201 is just enough.
  const struct {
    uint64_t first, second;
    std::optional<std::string> sign;
  } cases[] = {{250, 300, "second"}, {300, 300, "first"}, {150, 180, std::nullopt}, {200, 201, "second"}};
  for (const auto& c : cases) {
    nsBreakerStructs::CPartsContainer parts;
    orvelhost::CPropertyStore store;
    for (const auto& [shingles, name] : {std::pair{c.first, "first"}, std::pair{c.second, "second"}}) {
      auto* part = new nsEmlComponents::CPart();
      auto* body = new nsEmlComponents::CPartBodyTextHtml();
      body->m_uTraceShingles = shingles;
      // Tags are derived from the shingles, 300 giving 307, so the check below shows that both
      // numbers come from the part whose sign was chosen. In the tie the numbers are equal, and
      // the name alone tells the parts apart.
      body->m_uTraceTags = static_cast<uint32_t>(shingles + 7);
      body->m_mbsMinHash = name;
      part->m_pBody = body;
      ASSERT_EQ(parts.addPart(part), 0);
    }
    EXPECT_EQ(CloudUtils::setHtmlTraceSign(&parts, &store), 0);
    const Props p{&store};
    EXPECT_EQ(p.text(nsBBItem::EmlHtmlTraceSign), c.sign) << c.first << "/" << c.second;
    if (c.sign) {
      const uint64_t shingles = *c.sign == "first" ? c.first : c.second;
      EXPECT_EQ(p.integer(nsBBItem::EmlHtmlTraceShingles), static_cast<int32_t>(shingles));
      EXPECT_EQ(p.integer(nsBBItem::EmlHtmlTraceTags), static_cast<int32_t>(shingles + 7));
    } else {
      // Without a sign its two counters are left out as well, so the store stays empty.
      EXPECT_EQ(store.Count(), 0u);
    }
  }
}

TEST_F(StyleWriters, TheTenCommonestColoursSummedAcrossParts) {
  nsEmlComponents::CPartBodyTextHtml* a = addHtml();
  nsEmlComponents::CPartBodyTextHtml* b = addHtml();
  // Eleven colours: 000001..000009 with 10..90, 00000A and 00000B tied at 5
  // for the last place; 000001 also in the second part.
  for (int i = 1; i <= 9; ++i) a->m_jsonTextColours["00000" + std::to_string(i)] = Json::UInt(10 * i);
  // Each part brings one of the two tied colours. There are ten places for eleven colours, and at
  // 5 each the one earlier in key order, 00000A, stays.
  a->m_jsonTextColours["00000A"] = Json::UInt(5);
  b->m_jsonTextColours["00000B"] = Json::UInt(5);
  // Added to the 10 in the first part this makes 1010, which shows that sums are formed across
  // parts before the ten are chosen. The text lists them in key order, not by count.
  b->m_jsonTextColours["000001"] = Json::UInt(1000);
  EXPECT_EQ(CloudUtils::setHtmlTextColors(parts_.get(), store_.get()), 0);
  EXPECT_EQ(props().text(nsBBItem::EmlHtmlTextColors),
            "{\"000001\":1010,\"000002\":20,\"000003\":30,\"000004\":40,\"000005\":50,\"000006\":60,"
            "\"000007\":70,\"000008\":80,\"000009\":90,\"00000A\":5}\n");
  // A larger sum later in key order takes the smallest entry's place.
  b->m_jsonTextColours["00000B"] = Json::UInt(6);
  EXPECT_EQ(CloudUtils::setHtmlTextColors(parts_.get(), store_.get()), 0);
  // With 6 against 5 the colour 00000B now takes the place of 00000A. The second call also
  // replaces the text that the first one stored.
  EXPECT_NE(props().text(nsBBItem::EmlHtmlTextColors)->find("\"00000B\":6"), std::string::npos);
  EXPECT_EQ(props().text(nsBBItem::EmlHtmlTextColors)->find("00000A"), std::string::npos);
}

TEST_F(StyleWriters, BackgroundsAndFontSizesAndNothingWithoutStyles) {
  nsEmlComponents::CPartBodyTextHtml* a = addHtml();
  // An HTML part without styles is no error: each writer returns 0 and stores nothing, not even an
  // empty object.
  EXPECT_EQ(CloudUtils::setHtmlTextColors(parts_.get(), store_.get()), 0);
  EXPECT_EQ(CloudUtils::setHtmlBackgroundColors(parts_.get(), store_.get()), 0);
  EXPECT_EQ(CloudUtils::setHtmlFontSizes(parts_.get(), store_.get()), 0);
  EXPECT_EQ(store_->Count(), 0u);
  a->m_jsonBackgroundColours["FFFFFF"] = Json::UInt(12);
  a->m_jsonFontSizes["16"] = Json::UInt(12);
  // The keys are text, so "16" comes before "9" in the stored JSON although the number is larger.
  a->m_jsonFontSizes["9"] = Json::UInt(3);
  EXPECT_EQ(CloudUtils::setHtmlBackgroundColors(parts_.get(), store_.get()), 0);
  EXPECT_EQ(CloudUtils::setHtmlFontSizes(parts_.get(), store_.get()), 0);
  EXPECT_EQ(props().text(nsBBItem::EmlHtmlBackgroundColors), "{\"FFFFFF\":12}\n");
  EXPECT_EQ(props().text(nsBBItem::EmlHtmlFontSizes), "{\"16\":12,\"9\":3}\n");
  // Each writer reads its own map of the body: filling in backgrounds and font sizes does not
  // bring out text colours.
  EXPECT_FALSE(store_->Has(nsBBItem::EmlHtmlTextColors));
}

class TextStatistics : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    ASSERT_EQ(applyBreaker(), 0);
  }
};

TEST_F(TextStatistics, NamesTheScriptsOfTheText) {
  const std::string body = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "  // Japanese
                           "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "               // Russian
                           "hello world\r\n";
  const Props p = broken(message({"From: a@example.com", "Subject: hi", "Content-Type: text/plain; charset=utf-8"},
                                 body));
  const std::optional<std::string> stats = p.text(nsBBItem::EmlCharStatistics);
  ASSERT_TRUE(stats.has_value());
  Json::Value root;
  ASSERT_TRUE(jsoncompat::parse(*stats, root, false)) << *stats;
  // Looks for the script names in the raw text, so the test does not depend on how the JSON is
  // laid out or on the exact counts.
  for (const char* script : {"Hiragana", "Cyrillic", "Latin"})
    EXPECT_NE(stats->find(script), std::string::npos) << script << " in " << *stats;
}

TEST_F(TextStatistics, ASubjectThatIsAUrlAloneStillRuns) {
  // The body is empty and the subject is nothing but a URL, so there is hardly any text of its own
  // to count. The property must still be written.
  const Props p = broken(message({"Subject: http://example.com/x"}, ""));
  EXPECT_TRUE(p.has(nsBBItem::EmlCharStatistics));
}

TEST_F(TextStatistics, UrlStatisticsOnlyWhenAsked) {
  CEmlItem* it = item(message({"Subject: see http://example.com/a"}, "and http://example.org/b\r\n"));
  ASSERT_EQ(breaker_->Break(0, 1, it), 0);
  EXPECT_FALSE(it->itemBox->Has(nsBBItem::EmlUrlCharStatistics));  // the sequence leaves it
  auto* headers = dynamic_cast<nsEmlComponents::HeaderMap*>(
      static_cast<ascommon::CBlackBoxObject*>(it->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr)));
  auto* parts = dynamic_cast<nsBreakerStructs::CPartsContainer*>(
      static_cast<ascommon::CBlackBoxObject*>(it->itemBox->Get(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0, nullptr)));
  ASSERT_TRUE(headers && parts);
  // The converter is null here too, yet the result is -50, so missing headers and parts are
  // noticed before a missing converter, which gives -1 in the next call.
  EXPECT_EQ(CloudUtils::SetURLCharacterStatistics(nullptr, nullptr, it->itemBox, nullptr), -50);
  EXPECT_EQ(CloudUtils::SetURLCharacterStatistics(headers, parts, it->itemBox, nullptr), -1);
  EXPECT_EQ(CloudUtils::SetURLCharacterStatistics(headers, parts, it->itemBox, &breaker_->shared()->converter), 0);
  const std::optional<std::string> stats = Props{it->itemBox}.text(nsBBItem::EmlUrlCharStatistics);
  ASSERT_TRUE(stats.has_value());
  EXPECT_NE(stats->find("Latin"), std::string::npos) << *stats;

  urlutils::TUrlVector urls(1);
  // The copy starts at this offset into the record's text, so "xx" is dropped. Calling twice shows
  // that the text already there, the "<", is kept and that URLs follow each other with no
  // separator.
  urls[0].schemeStart = 2;
  urls[0].urlText = "xxhttp://a.b";
  ascommon::sstring joined("<");
  CloudUtils::appendUrlTexts(urls, joined);
  CloudUtils::appendUrlTexts(urls, joined);
  EXPECT_EQ(textOf(joined), "<http://a.bhttp://a.b");
}

class UrlSpans : public TestHostFixture {};

TEST_F(UrlSpans, BlanksEachRecordFromItsScheme) {
  urlutils::TUrlVector urls(2);
  urls[0].urlStart = 4;
  urls[0].schemeStart = 2;  // "xxhttp://a.b" written, the URL from "http"
  urls[0].urlText = "xxhttp://a.b";
  // The text has 20 characters, so a start of 30 lies outside it and the record must be skipped,
  // not cut to fit.
  urls[1].urlStart = 30;  // past the end: left alone
  urls[1].urlText = "http://c.d";
  ascommon::sstring text("see xxhttp://a.b now");
  CloudUtils::blankUrlSpans(urls, text);
  EXPECT_EQ(textOf(text), "see xx           now");
  ascommon::sstring unset;
  CloudUtils::blankUrlSpans(urls, unset);
  // A null string stays null and is not turned into an empty one.
  EXPECT_TRUE(unset.isNull());
}

}  // namespace
