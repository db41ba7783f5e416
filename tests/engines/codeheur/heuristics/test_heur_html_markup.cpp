// HTML markup and style rules over broken HTML parts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engines/codeheur/heuristics/body_world.h"
#include "engines/feature/intfeature.h"

using namespace orvel_test;

namespace {

// Checks the markup and style rules on HTML that has first been broken into an item, so the rules
// see parsed parts and not raw text. Most tests run a group of rules on one item and compare the
// names that hit with an exact list, which also proves that the others in the group stay silent.
// Two tests change a value on the broken item directly, the invisible share and the hidden URL
// count, to reach bounds that are hard to produce with markup. The last test calls the engine
// itself so that it can look at the stored feature.
class HtmlMarkup : public BodyWorld {};

// The rows below pick their expected band by index, so the order from low to high must stay as it
// is.
const std::vector<std::string> kBands = {"H_INVISIBLE_TEXT_BETWEEN_10_20", "H_INVISIBLE_TEXT_BETWEEN_20_40",
                                         "H_INVISIBLE_TEXT_BETWEEN_40_60", "H_INVISIBLE_TEXT_BETWEEN_60_80",
                                         "H_INVISIBLE_TEXT_BETWEEN_80_100"};

TEST_F(HtmlMarkup, InvisibleShareBands) {
  CEmlItem* it = brokenItem(htmlOnly("<p>seen</p>"));
  nsEmlComponents::CPartBodyTextHtml* body = firstHtmlBody(it);
  // Stops the test here, since the loop writes through this pointer.
  ASSERT_NE(body, nullptr);
  struct Case {
    float share;
    std::vector<std::string> hits;
  } cases[] = {
      {9.9f, {}},
      {10.0f, {kBands[0]}},
      {20.0f, {kBands[0]}},
      {20.5f, {kBands[1]}},
      {40.0f, {kBands[1]}},
      {60.0f, {kBands[2]}},
      {79.9f, {kBands[3]}},
      {80.1f, {kBands[4]}},
      {100.0f, {kBands[4]}},
      {100.5f, {}},
      {NAN, {}},
  };
  for (const Case& c : cases) {
    // Overwrites the share that was measured for this body, so one item serves all rows. The check
    // of the parser's own measurement needs the fresh item below.
    body->m_fInvisiblePercent = c.share;
    EXPECT_EQ(hits(kBands, it), c.hits) << c.share;
  }
  // Measured by the parser: half of the text hidden.
  CEmlItem* half = brokenItem(htmlOnly("<p>seen text</p><p style=\"display:none\">gone text</p>"));
  // The visible and the hidden text have nine characters each, which puts the share near 50 and in
  // the band from 40 to 60.
  EXPECT_EQ(hits(kBands, half), std::vector<std::string>{kBands[2]});
}

// A hit means a plain style block that is not closed, or whose braces are missing or in the wrong
// order. Tag case does not matter. The block with attributes lacks its closing brace and still
// gives 0, because it is not looked at. A later block without braces hits even though the block
// before it is well formed.
TEST_F(HtmlMarkup, MalformedStyleBlocks) {
  struct Case {
    const char* html;
    float hit;
  } cases[] = {
      {"<p>no style</p>", 0},
      {"<STYLE>p { color: red }</STYLE><p>x</p>", 0},
      {"<style type=\"text/css\">p { color: red </style><p>x</p>", 0},  // with attributes: not found
      {"<style>p { color: red }<p>x</p>", 1},                             // no close
      {"<style>p } color: red {</style><p>x</p>", 1},                     // "}" before "{"
      {"<style>p color: red</style><p>{x}</p>", 1},                       // the braces after the close
      {"<style>p { }</style><style>q { }</style><p>x</p>", 0},
      {"<style>p { }</style><style>q</style><p>x</p>", 1},  // the second block's braces are the first ones
  };
  for (const Case& c : cases) EXPECT_EQ(run("H_MAIL_BODY_HTML_STYLE", brokenItem(htmlOnly(c.html))), c.hit) << c.html;
}

// A div or p as the first tag hits, also behind blanks and line ends, while pre, br and a doctype
// do not. The bytes E3 80 82 are the UTF-8 form of the ideographic full stop. The literal is split
// behind them because the "e" of example is a hex digit and would join the escape.
TEST_F(HtmlMarkup, FirstTagAndPartFlags) {
  struct Case {
    const char* html;
    std::vector<std::string> hits;
  } cases[] = {
      {"  \r\n<div class=\"x\">text</div>", {"H_TH_BEGIN_TAG_NOT_OK"}},
      {"<p>text</p>", {"H_TH_BEGIN_TAG_NOT_OK"}},
      {"<pre>text</pre>", {}},
      {"<br/>text", {}},
      {"<!DOCTYPE html><html><body><div>x</div></body></html>", {}},
      {"<html><head><base href=\"http://www.example.com/\"></head><body>x</body></html>",
       {"H_MAIL_HTML_HAS_BASE_URL_TAG"}},
      {"<html><body><div style=\"content: 'hi'\">x</div></body></html>",
       {"H_HAS_CSS_ATTRIBUTE_CONTENT"}},
      {"<html><body style=\"background-image: url('http://img.example.com/b.png')\">x</body></html>",
       {"H_IMG_URL_CSS"}},
      {"<html><body><img src=\"cid:part1@example\">x</body></html>", {"H_CT_CID_EMBED_IMG"}},
      {"<html><body><a href=\"http://shop\xE3\x80\x82" "example.com/\">x</a></body></html>",
       {"H_MAIL_HREF_DOMAIN_EXOTIC_DOT"}},
  };
  // All seven rules run on each row, so a row with one expected name also requires the other six
  // to stay at 0.
  const std::vector<std::string> rules = {"H_TH_BEGIN_TAG_NOT_OK",        "H_MAIL_HTML_HAS_BASE_URL_TAG",
                                          "H_HAS_CSS_ATTRIBUTE_CONTENT",  "H_IMG_URL_CSS",
                                          "H_CT_CID_EMBED_IMG",           "H_MAIL_HREF_DOMAIN_EXOTIC_DOT",
                                          "H_MAIL_HREF_HTML_ENCODED_DOMAIN_CHARACTERS"};
  for (const Case& c : cases) EXPECT_EQ(hits(rules, brokenItem(htmlOnly(c.html))), c.hits) << c.html;
  // The exotic dot of a plain-text link is not looked at.
  CEmlItem* plain = brokenItem(plainOnly("see http://shop\xE3\x80\x82" "example.com/ now\r\n"));
  EXPECT_EQ(run("H_MAIL_HREF_DOMAIN_EXOTIC_DOT", plain), 0.0f);
}

TEST_F(HtmlMarkup, HiddenUrlCount) {
  CEmlItem* it = brokenItem(htmlOnly("<p>x</p>"));
  // The first element spells out the pair type and the braced ones take it over. An absent count,
  // 0 and -3 give no hit, so the count must be above zero. An absent value shows as -999 in a
  // failure message.
  for (auto [value, hit] : {std::pair{std::optional<int32_t>(), 0.0f}, {0, 0.0f}, {-3, 0.0f}, {1, 1.0f}}) {
    setInt(it, nsBBItem::EmlHiddenUrls, value);
    EXPECT_EQ(run("H_HTML_HIDDEN_URLS", it), hit) << value.value_or(-999);
  }
}

TEST_F(HtmlMarkup, StoringRulesStoreZeroWithoutHtml) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  CEmlContextInterface context;
  context.SetStructs(it);
  for (const char* rule : {"H_MAIL_BODY_HTML_STYLE", "H_MAIL_HREF_DOMAIN_EXOTIC_DOT",
                           "H_MAIL_HREF_HTML_ENCODED_DOMAIN_CHARACTERS"}) {
    // Starting at 5 shows that the rule writes its 0 even when there is no HTML part to examine.
    CIntFeature feature(5);
    EXPECT_EQ(engine_.callHeuristic(rule, &engine_, static_cast<ContextInterface*>(&context), &feature), 0.0f);
    EXPECT_EQ(feature.getValue(), 0) << rule;
  }
}

}  // namespace
