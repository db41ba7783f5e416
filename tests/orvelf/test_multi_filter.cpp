#include "orvelf/multi_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engines/htmlparser/bb_facilitator.h"
#include "multi_world.h"
#include "sized_entity.h"

namespace orvel_test {
namespace {

using nsEmlModules::CMultiFilter;
namespace mf = nsEmlModules;

const std::string kGtube = "XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X";

class MultiFilterTest : public ::testing::Test {
 protected:
  FilterWorld<CMultiFilter>& start(const std::string& settings = "") {
    world_.emplace(settings, "Eml Multipurpose Filter");
    return *world_;
  }
  int32_t run(uint32_t verb) { return world_->filter->ProcessEntity(kSession, &item_.item, verb); }
  mf::SMultiSessionData& data() {
    return *static_cast<mf::SMultiSessionData*>(world_->filter->getSessionData(kSession));
  }

  TestHost host_;
  BrokenItem item_;
  std::optional<FilterWorld<CMultiFilter>> world_;
};

// ---- Facilitator -------------------------------------------------------------

TEST_F(MultiFilterTest, FacilitatorWithoutPartsHasEmptyTextArrays) {
  item_.header("Subject", "hello");
  nsEmlComponents::CBBFacilitator bb(&item_.itemBox);
  EXPECT_EQ(bb.init(), 0);
  EXPECT_EQ(bb.getPartsContainer(), nullptr);
  EXPECT_TRUE(bb.getTextPlainTexts()->isEmpty());
  EXPECT_TRUE(bb.getTextHtmlTexts()->isEmpty());
  ASSERT_NE(bb.getSubject(), nullptr);
  EXPECT_STREQ(bb.getSubject()->c_str(), "hello");
}

TEST_F(MultiFilterTest, FacilitatorCollectsTextsAndRawHtml) {
  item_.part(false, "plain words");
  nsEmlComponents::CPart* html = item_.part(true, "html words");
  nsEmlComponents::CBBFacilitator bb(&item_.itemBox);
  ASSERT_EQ(bb.init(), 0);
  ASSERT_EQ(bb.getTextPlainTexts()->getSize(), 1u);
  ASSERT_EQ(bb.getTextHtmlTexts()->getSize(), 1u);
  EXPECT_STREQ((*bb.getTextPlainTexts())[0], "plain words");
  EXPECT_STREQ((*bb.getTextHtmlTexts())[0], "html words");
  auto* body = static_cast<nsEmlComponents::CPartBodyTextHtml*>(html->m_pBody);
  ASSERT_EQ(bb.getTextHtmlRawTexts()->getSize(), 1u);
  EXPECT_EQ((*bb.getTextHtmlRawTexts())[0], &body->m_mbsRaw);
}

TEST_F(MultiFilterTest, FacilitatorHeaderLookups) {
  item_.header("Subject", "hello");
  nsEmlComponents::CBBFacilitator bb(&item_.itemBox);
  int32_t error = 7;
  EXPECT_EQ(bb.getAddressHeader("From", &error), nullptr);
  EXPECT_EQ(error, -400);  // init not run: no header map yet
  ASSERT_EQ(bb.init(), 0);
  EXPECT_EQ(bb.getAddressHeader("Subject", &error), nullptr);
  EXPECT_EQ(error, -401);
  EXPECT_EQ(bb.getAddressHeader("From", &error), nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_NE(bb.getHeader("subject", &error), nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(bb.getFromAddresses(), nullptr);
}

// ---- Defaults and verbs ------------------------------------------------------

TEST_F(MultiFilterTest, DefaultsWriteOnlyGtubeAndShares) {
  start();
  EXPECT_EQ(data().japaneseMinPercent, 20);
  EXPECT_EQ(data().allowedAsianPercent, 100);
  EXPECT_EQ(data().allowedCyrillicPercent, 100);
  EXPECT_EQ(data().maxFileSize, 0);
  EXPECT_TRUE(world_->filter->isSessionEnabled(kSession));
  item_.header("Subject", "sexually explicit", "shift_jis");
  item_.part(false, kGtube)->m_pMimeNode = nullptr;
  for (uint32_t verb = 1804; verb <= 1809; ++verb) EXPECT_EQ(run(verb), 0) << verb;
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiGtubeHit), 1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiSexuallyExplicit), -1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCharsetHit), -1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiTooLarge), -1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiAsianShare), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCyrillicShare), 0);
}

TEST_F(MultiFilterTest, DisabledSettingLeavesSessionDisabled) {
  start("/eml/filter/multi/Enabled = 0\n");
  EXPECT_FALSE(world_->filter->isSessionEnabled(kSession));
}

TEST_F(MultiFilterTest, UnknownVerbsWriteNothing) {
  start();
  item_.part(false, kGtube);
  for (uint32_t verb : {1803u, 1810u}) {
    host_.clearTraces();
    EXPECT_EQ(run(verb), 0);
    EXPECT_TRUE(hasTrace(host_, "MultiFilter invalid verb"));
  }
  EXPECT_EQ(item_.itemBox.Has(nsBBItem::EmlMultiGtubeHit), false);
}

// ---- GTUBE ------------------------------------------------------------------

TEST_F(MultiFilterTest, GtubeInTextPart) {
  start();
  item_.part(false, "line one\n" + kGtube + "\nline three");
  EXPECT_EQ(run(mf::kVerbGtube), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiGtubeHit), 1);
  EXPECT_TRUE(hasTrace(host_, "Hit the GTUBE on a text part!"));
}

TEST_F(MultiFilterTest, GtubeInHtmlPart) {
  start();
  item_.part(false, "nothing here");
  item_.part(true, kGtube);
  EXPECT_EQ(run(mf::kVerbGtube), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiGtubeHit), 1);
  EXPECT_TRUE(hasTrace(host_, "Hit the GTUBE in a html part!"));
}

TEST_F(MultiFilterTest, GtubeAfterNulByteIsFound) {
  start();
  nsEmlComponents::CPart* part = item_.part(false, "");
  const std::string text = std::string("head\0tail ", 10) + kGtube;
  static_cast<nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody)->m_mbsText.assign(text.data(), text.size());
  EXPECT_EQ(run(mf::kVerbGtube), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiGtubeHit), 1);
}

TEST_F(MultiFilterTest, GtubeWithOneLetterChangedIsNoHit) {
  ASSERT_EQ(kGtube.size(), 68u);
  start();
  std::string changed = kGtube;
  changed[kGtube.find("GTUBE")] = 'g';
  item_.part(false, changed);
  std::string truncated = kGtube.substr(0, 67);
  item_.part(true, truncated);
  EXPECT_EQ(run(mf::kVerbGtube), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiGtubeHit), 0);
}

// ---- Sexually explicit marker -----------------------------------------------

TEST_F(MultiFilterTest, SubjectMarkerOffsets) {
  struct Case {
    const char* subject;
    int expected;
  } cases[] = {
      {"[sexually-explicit] offer", 1},
      {"SEXUALLY-EXPLICIT: offer", 1},
      {"Re: sexually explicit", 0},
      {"sexually explicit and later sexually-explicit", 0},
      {" sexually explicit", 1},
  };
  for (const Case& c : cases) {
    BrokenItem item;
    item.header("Subject", c.subject);
    FilterWorld<CMultiFilter> world("/eml/filter/multi/SexuallyExplicit = 1\n", "multi");
    EXPECT_EQ(world.filter->ProcessEntity(kSession, &item.item, mf::kVerbSexuallyExplicit), 0);
    EXPECT_EQ(item.flag(nsBBItem::EmlMultiSexuallyExplicit), c.expected) << c.subject;
  }
}

TEST_F(MultiFilterTest, SubjectMarkerWithoutSubjectIsZero) {
  start("/eml/filter/multi/SexuallyExplicit = 1\n");
  EXPECT_EQ(run(mf::kVerbSexuallyExplicit), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiSexuallyExplicit), 0);
}

// ---- Character sets ---------------------------------------------------------

TEST_F(MultiFilterTest, CharsetTable) {
  struct Case {
    const char* settings;
    const char* charset;
    int hit;
    int asian;
  } cases[] = {
      {"/eml/filter/multi/AsianCharsets = 1\n", "shift_jis", 1, 1},
      {"/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/charset/AsianExcludeJapanese = 1\n", "shift_jis", 0, 0},
      {"/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/charset/AsianExcludeJapanese = 1\n", "big5", 1, 1},
      {"/eml/filter/multi/CyrilicCharsets = 1\n", "koi8-u", 1, 0},
      {"/eml/filter/multi/CyrilicCharsets = 1\n", "MacUkrainian", 1, 0},
      {"/eml/filter/multi/CyrilicCharsets = 1\n", "shift_jis", 0, 0},
      {"/eml/filter/multi/CyrilicCharsets = 1\n", "koi8", 0, 0},
  };
  for (const Case& c : cases) {
    BrokenItem item;
    item.part(false, "text", "utf-8");
    item.part(false, "text", c.charset);
    FilterWorld<CMultiFilter> world(c.settings, "multi");
    EXPECT_EQ(world.filter->ProcessEntity(kSession, &item.item, mf::kVerbCharsets), 0);
    EXPECT_EQ(item.flag(nsBBItem::EmlMultiCharsetHit), c.hit) << c.charset;
    EXPECT_EQ(item.flag(nsBBItem::EmlMultiCharsetAsian), c.asian) << c.charset;
  }
}

TEST_F(MultiFilterTest, CharsetOfRootSubject) {
  start("/eml/filter/multi/CyrilicCharsets = 1\n");
  item_.header("Subject", "privet", "windows-1251");
  EXPECT_EQ(run(mf::kVerbCharsets), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCharsetHit), 1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCharsetAsian), 0);
  EXPECT_TRUE(hasTrace(host_, "Subject: hit cyrilic charset"));
}

TEST_F(MultiFilterTest, CharsetHitInSecondHtmlPartStopsSearch) {
  start("/eml/filter/multi/AsianCharsets = 1\n");
  item_.part(true, "a", "utf-8");
  item_.part(true, "b", "gb2312");
  item_.part(false, "c", "big5");
  EXPECT_EQ(run(mf::kVerbCharsets), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCharsetHit), 1);
  EXPECT_TRUE(hasTrace(host_, "checking headers for HTML part 2 of 2"));
  EXPECT_FALSE(hasTrace(host_, "checking headers for text part"));
}

// ---- Size -------------------------------------------------------------------

TEST_F(MultiFilterTest, SizeAboveMaximumOnly) {
  for (uint32_t size : {100u, 101u}) {
    BrokenItem item;
    SizedEntity root(size);
    item.part(false, "text")->m_pMimeNode = &root;
    FilterWorld<CMultiFilter> world("/eml/filter/multi/MaxFileSize = 100\n", "multi");
    EXPECT_EQ(world.filter->ProcessEntity(kSession, &item.item, mf::kVerbSize), 0);
    EXPECT_EQ(item.flag(nsBBItem::EmlMultiTooLarge), size == 101 ? 1 : 0) << size;
  }
}

TEST_F(MultiFilterTest, SizeWithoutEntityWritesNothing) {
  start("/eml/filter/multi/MaxFileSize = 100\n");
  item_.part(false, "text");
  EXPECT_EQ(run(mf::kVerbSize), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiTooLarge), -1);
}

// ---- Shares -----------------------------------------------------------------

std::string statistics(int total, int other, int eastAsian, int hiragana, int katakana, int cyrillic = 0) {
  return "{\"Total\": " + std::to_string(total) + ", \"Groups\": {\"Other\": " + std::to_string(other) +
         ", \"EastAsian\": " + std::to_string(eastAsian) + ", \"European\": 10}, \"Scripts\": {\"Hiragana\": " +
         std::to_string(hiragana) + ", \"Katakana\": " + std::to_string(katakana) +
         ", \"Cyrillic\": " + std::to_string(cyrillic) + "}}";
}

TEST_F(MultiFilterTest, AsianShareAndJapaneseExclusion) {
  struct Case {
    const char* settings;
    int expected;
  } cases[] = {
      {"/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/PercentOfAllowedAsianChars = 70\n", 1},
      {"/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/PercentOfAllowedAsianChars = 75\n", 0},
      {"/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/PercentOfAllowedAsianChars = 70\n"
       "/eml/filter/multi/charset/AsianExcludeJapanese = 1\n",
       0},
      {"/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/PercentOfAllowedAsianChars = 70\n"
       "/eml/filter/multi/charset/AsianExcludeJapanese = 1\n/eml/filter/multi/charset/JapaneseMinPercent = 80\n",
       1},
  };
  for (const Case& c : cases) {
    BrokenItem item;
    // 200 without Other, 150 East Asian of which 120 Hiragana and Katakana.
    ascommon::sstring text(statistics(230, 30, 150, 70, 50).c_str());
    ASSERT_EQ(item.itemBox.Set(nsBBItem::EmlCharStatistics, BB_TYPE_TEXT, 1, &text), 0);
    FilterWorld<CMultiFilter> world(c.settings, "multi");
    EXPECT_EQ(world.filter->ProcessEntity(kSession, &item.item, mf::kVerbAsianShare), 0);
    EXPECT_EQ(item.flag(nsBBItem::EmlMultiAsianShare), c.expected) << c.settings;
  }
}

TEST_F(MultiFilterTest, SharesWithoutStatisticsOrTotalAreZero) {
  start("/eml/filter/multi/AsianCharsets = 1\n/eml/filter/multi/CyrilicCharsets = 1\n"
        "/eml/filter/multi/PercentOfAllowedAsianChars = 0\n/eml/filter/multi/PercentOfAllowedCyrillicChars = 0\n");
  EXPECT_EQ(run(mf::kVerbAsianShare), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiAsianShare), 0);
  EXPECT_TRUE(hasTrace(host_, "Error: Cannot get character statistics"));
  ascommon::sstring text(statistics(30, 30, 0, 0, 0).c_str());
  ASSERT_EQ(item_.itemBox.Set(nsBBItem::EmlCharStatistics, BB_TYPE_TEXT, 1, &text), 0);
  EXPECT_EQ(run(mf::kVerbCyrillicShare), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCyrillicShare), 0);
}

TEST_F(MultiFilterTest, CyrillicShare) {
  start("/eml/filter/multi/CyrilicCharsets = 1\n/eml/filter/multi/PercentOfAllowedCyrillicChars = 50\n");
  ascommon::sstring text(statistics(100, 0, 0, 0, 0, 60).c_str());
  ASSERT_EQ(item_.itemBox.Set(nsBBItem::EmlCharStatistics, BB_TYPE_TEXT, 1, &text), 0);
  EXPECT_EQ(run(mf::kVerbCyrillicShare), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlMultiCyrillicShare), 1);
}

// ---- Failures ---------------------------------------------------------------

TEST_F(MultiFilterTest, MissingSessionIsReported) {
  start();
  EXPECT_EQ(world_->filter->ProcessEntity(kSession + 1, &item_.item, mf::kVerbGtube), -104);
  EXPECT_NE(std::string(AS_GET_ERR()->getMessage()).find("No data struct for current session"), std::string::npos);
}

}  // namespace
}  // namespace orvel_test
