// Part shape, URL length and image URL count rules.
#include <gtest/gtest.h>

#include <string>

#include "engines/codeheur/heuristics/body_world.h"

using namespace orvel_test;

namespace {

// Each test here builds small messages, breaks them with brokenItem and asks hits which of a given
// list of rules fire.
class PartShape : public BodyWorld {};

// The expected lists are compared element by element, so a case has to name its rules in the order
// used here.
const std::vector<std::string> kShapeRules = {"H_PLAIN_WITHOUT_TH", "H_HTML_WITHOUT_TP", "H_SUMM_TP_BNE",
                                              "H_SUMM_TP_BUNE", "H_SUMM_TH_BUNE"};

// A message with both a plain and an HTML part hits nothing. A lone plain part of bare line breaks
// adds the BNE rule, and one holding a single URL adds BUNE. Two URLs, or a URL inside another
// URL's query, do not count as a single one, and one word beside a lone image is enough to lose
// the TH rule.
TEST_F(PartShape, PartKindsAndSummaries) {
  struct Case {
    std::string message;
    std::vector<std::string> hits;
  } cases[] = {
      {alternative("some words", "<p>some words</p>"), {}},
      {plainOnly("some words\r\n"), {"H_PLAIN_WITHOUT_TH"}},
      {plainOnly("\r\n\r\n\r\n"), {"H_PLAIN_WITHOUT_TH", "H_SUMM_TP_BNE"}},
      {plainOnly("http://www.example.com/offer\r\n"), {"H_PLAIN_WITHOUT_TH", "H_SUMM_TP_BUNE"}},
      {plainOnly("http://www.example.com/a\r\nhttp://www.example.org/b\r\n"), {"H_PLAIN_WITHOUT_TH"}},
      {plainOnly("http://www.example.com/r?u=http://www.example.org/b\r\n"), {"H_PLAIN_WITHOUT_TH"}},
      {htmlOnly("<img src=\"http://img.example.com/a.png\">"), {"H_HTML_WITHOUT_TP", "H_SUMM_TH_BUNE"}},
      {htmlOnly("<img src=\"http://img.example.com/a.png\"> words"), {"H_HTML_WITHOUT_TP"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hits(kShapeRules, brokenItem(c.message)), c.hits) << c.message;
}

TEST_F(PartShape, UrlLengthsFromTheScheme) {
  // "http://www.example.com/" is 23 characters; the path fills the rest.
  const auto url = [](size_t length) { return "http://www.example.com/" + std::string(length - 23, 'a'); };
  // The limit itself does not hit: url(131) is 23 characters plus 108 letters and fires, url(130)
  // does not. The helper needs a length of at least 23, because the unsigned subtraction would
  // wrap below that.
  const std::vector<std::string> rules = {"H_URL_LONGER_THAN_130", "H_URL_IMG_LONGER_THAN_130"};
  // An overlong image source fires the image rule alone, while links and bare URLs in HTML text
  // fire the general one.
  struct Case {
    std::string message;
    std::vector<std::string> hits;
  } cases[] = {
      {plainOnly("go " + url(131) + " now\r\n"), {"H_URL_LONGER_THAN_130"}},
      {plainOnly("go " + url(130) + " now\r\n"), {}},
      {htmlOnly("<a href=\"" + url(131) + "\">x</a>"), {"H_URL_LONGER_THAN_130"}},
      {htmlOnly("<p>see " + url(131) + " here</p>"), {"H_URL_LONGER_THAN_130"}},
      {htmlOnly("<img src=\"" + url(200) + "\">"), {"H_URL_IMG_LONGER_THAN_130"}},
      {htmlOnly("<img src=\"" + url(130) + "\">"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hits(rules, brokenItem(c.message)), c.hits) << c.message.substr(0, 120);
}

TEST_F(PartShape, ImageUrlCountBands) {
  // The order matters, because the loop below picks the expected rule by index.
  const std::vector<std::string> rules = {"H_IMG_URL_COUNT_1", "H_IMG_URL_COUNT_2", "H_IMG_URL_COUNT_3",
                                          "H_IMG_URL_COUNT_4", "H_IMG_URL_COUNT_MIN_5"};
  const auto images = [](int n) {
    std::string html;
    for (int i = 0; i < n; ++i) html += "<img src=\"http://img.example.com/" + std::to_string(i) + ".png\">";
    return html + "<p>text</p>";
  };
  for (int n = 0; n <= 6; ++n) {
    // One image takes index 0, and both five and six take index 4, the open-ended band. Zero is
    // handled apart, as it would give index -1.
    const std::vector<std::string> expected =
        n == 0 ? std::vector<std::string>{} : std::vector<std::string>{rules[std::min(n, 5) - 1]};
    EXPECT_EQ(hits(rules, brokenItem(htmlOnly(images(n)))), expected) << n;
  }
  // Three in one HTML part and two in another make five.
  const std::string two = message({"From: a@example.com", "To: b@example.org", "Subject: s", "MIME-Version: 1.0",
                                   "Content-Type: multipart/mixed; boundary=\"m\""},
                                  "--m\r\nContent-Type: text/html\r\n\r\n" + images(3) +
                                      "\r\n--m\r\nContent-Type: text/html\r\n\r\n" + images(2) + "\r\n--m--\r\n");
  // Both parts start numbering at 0.png, so the five images have just three different URLs. The
  // result shows that repeats count: distinct URLs would have given H_IMG_URL_COUNT_3.
  EXPECT_EQ(hits(rules, brokenItem(two)), std::vector<std::string>{"H_IMG_URL_COUNT_MIN_5"});
  // Image URLs written in plain text are not counted.
  EXPECT_EQ(hits(rules, brokenItem(plainOnly("http://img.example.com/a.png\r\n"))), std::vector<std::string>{});
}

}  // namespace
