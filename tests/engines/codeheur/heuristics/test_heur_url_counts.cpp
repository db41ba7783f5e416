// URL count, protocol and length rules over the stored URL properties.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engines/codeheur/heuristics/body_world.h"

using namespace orvel_test;

namespace {

// Writes URL counters and URL lists straight into the stored properties of a message and checks
// which rules of a group hit. hits() gives the names in the order of the list it is passed, so
// every expected list has to keep that order. One item serves a whole table, each row replacing
// the values of the row before. The first test ends with a message whose counters the breaker
// wrote itself.
class UrlCounts : public BodyWorld {};

using Opt = std::optional<int32_t>;

TEST_F(UrlCounts, CounterBands) {
  const std::vector<std::string> unique = {"H_URL_COUNT_UNIQUE_1", "H_URL_COUNT_UNIQUE_2", "H_URL_COUNT_UNIQUE_3",
                                           "H_URL_COUNT_UNIQUE_MIN_4"};
  const std::vector<std::string> counts = {"H_URL_COUNT_1", "H_URL_COUNT_2", "H_URL_COUNT_3", "H_URL_COUNT_4",
                                           "H_URL_COUNT_MIN_5"};
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  // An empty optional stands for an absent property. Absent, zero and negative values hit nothing,
  // and from 4 upwards only the MIN_4 rule hits, never an exact one.
  struct UniqueCase {
    Opt distinct;
    std::vector<std::string> hits;
  } uniqueCases[] = {{std::nullopt, {}}, {0, {}}, {1, {unique[0]}}, {3, {unique[2]}}, {4, {unique[3]}},
                     {7, {unique[3]}},   {-5, {}}};
  for (const UniqueCase& c : uniqueCases) {
    setInt(it, nsBBItem::EmlUrlDistinct, c.distinct);
    EXPECT_EQ(hits(unique, it), c.hits) << c.distinct.value_or(-999);
  }
  // The count is occurrences minus embedded: 3 - 1 = 2 hits H_URL_COUNT_2, and 3 - (-1) = 4 hits
  // H_URL_COUNT_4. INT32_MIN - 1 wraps to 2147483647 and so lands in the MIN_5 band.
  struct CountCase {
    Opt occurrences, embedded;
    std::vector<std::string> hits;
  } countCases[] = {
      {std::nullopt, std::nullopt, {}},  // -1 - -1 = 0
      {3, 1, {counts[1]}},
      {6, 1, {counts[4]}},
      {1, 0, {counts[0]}},
      {3, std::nullopt, {counts[3]}},  // an absent embedded count reads -1
      {4, 4, {}},
      {INT32_MIN, 1, {counts[4]}},  // the difference wraps as 32-bit values do
  };
  for (const CountCase& c : countCases) {
    setInt(it, nsBBItem::EmlUrlOccurrences, c.occurrences);
    setInt(it, nsBBItem::EmlUrlEmbedded, c.embedded);
    EXPECT_EQ(hits(counts, it), c.hits) << c.occurrences.value_or(-999) << " " << c.embedded.value_or(-999);
  }
  // The first pair is spelled out because the list takes its element type from it; the braces
  // after it are converted to that type.
  for (auto [value, hit] : {std::pair{Opt(), 0.0f}, {Opt(0), 0.0f}, {Opt(2), 1.0f}}) {
    setInt(it, nsBBItem::EmlImageUrlOccurrences, value);
    EXPECT_EQ(run("H_URL_IMG_SRC_HTTP", it), hit);
  }
  // Written by the breaker itself: two occurrences of one URL.
  CEmlItem* real = brokenItem(plainOnly("http://www.example.com/a and http://www.example.com/a\r\n"));
  // One distinct URL but two occurrences, so the two groups must differ here.
  EXPECT_EQ(hits(unique, real), std::vector<std::string>{unique[0]});
  EXPECT_EQ(hits(counts, real), std::vector<std::string>{counts[1]});
}

TEST_F(UrlCounts, ListScans) {
  const std::vector<std::string> rules = {
      "H_URL_PROTOCOL_HTTP",       "H_URL_PROTOCOL_HTTPS",     "H_URL_PROTOCOL_ALL_HTTP",
      "H_URL_PROTOCOL_ALL_HTTPS",  "H_ALL_URLS_END_IN_HTML",   "H_ALL_URLS_END_IN_PHP",
      "H_ALL_URLS_END_IN_HTML_PHP", "H_ALL_URLS_END_IN_SCRIPT", "H_URL_SHORTER_THAN_20",
      "H_URL_SHORTER_THAN_30",     "H_URL_SHORTER_THAN_40",    "H_URL_SHORTER_THAN_50",
      "H_ALL_URLS_SHORTER_THAN_20", "H_ALL_URLS_SHORTER_THAN_30", "H_ALL_URLS_SHORTER_THAN_40",
      "H_ALL_URLS_SHORTER_THAN_50"};
  // The prefix has 23 bytes, and 37 more make 60, beyond the largest length limit, so the length
  // rules stay out of rows that test something else.
  const std::string long60 = "http://www.example.com/" + std::string(37, 'a');
  // The length limits include their own value: the URL of 20 bytes hits the rule for 20, the one
  // of 21 bytes only those from 30 up. A list starting with "ftp:" gives no protocol hit at all,
  // even with an http URL after it. The ending is compared by its last bytes with case, so
  // .php?x=1 and .ASP do not count, and a mix of .php and .html satisfies only the combined rule.
  struct Case {
    std::vector<std::string> urls;
    std::vector<std::string> hits;
  } cases[] = {
      {{}, {}},
      {{"http://www.example.com/" + std::string(37, 'a'), "https://www.example.org/" + std::string(36, 'b')},
       {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_HTTPS"}},
      {{"ftp:", "http://www.example.com/" + std::string(37, 'a')}, {"H_URL_SHORTER_THAN_20", "H_URL_SHORTER_THAN_30",
                                                                  "H_URL_SHORTER_THAN_40", "H_URL_SHORTER_THAN_50"}},
      {{"HTTP://www.example.com/" + std::string(37, 'a')}, {}},  // an upper-case scheme is neither
      {{"https://e.example/a.xhtml" + std::string(40, 'x') + "html"},
       {"H_URL_PROTOCOL_HTTPS", "H_URL_PROTOCOL_ALL_HTTPS", "H_ALL_URLS_END_IN_HTML", "H_ALL_URLS_END_IN_HTML_PHP"}},
      {{"http://e.example/" + std::string(40, 'x') + "/a.php", "http://f.example/" + std::string(40, 'x') + "/b.html"},
       {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_ALL_HTTP", "H_ALL_URLS_END_IN_HTML_PHP"}},
      {{"http://e.example/" + std::string(40, 'x') + "/a.php?x=1"}, {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_ALL_HTTP"}},
      {{"http://e.example/" + std::string(40, 'x') + "/a.aspx", "http://e.example/" + std::string(40, 'x') + "/b.asp"},
       {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_ALL_HTTP", "H_ALL_URLS_END_IN_SCRIPT"}},
      {{"http://e.example/" + std::string(40, 'x') + "/a.ASP"}, {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_ALL_HTTP"}},
      // 20 bytes and 21 bytes.
      {{"http://example.com/a"},
       {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_ALL_HTTP", "H_URL_SHORTER_THAN_20", "H_URL_SHORTER_THAN_30",
        "H_URL_SHORTER_THAN_40", "H_URL_SHORTER_THAN_50", "H_ALL_URLS_SHORTER_THAN_20", "H_ALL_URLS_SHORTER_THAN_30",
        "H_ALL_URLS_SHORTER_THAN_40", "H_ALL_URLS_SHORTER_THAN_50"}},
      {{"http://example.com/ab", long60},
       {"H_URL_PROTOCOL_HTTP", "H_URL_PROTOCOL_ALL_HTTP", "H_URL_SHORTER_THAN_30", "H_URL_SHORTER_THAN_40",
        "H_URL_SHORTER_THAN_50"}},
  };
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  for (const Case& c : cases) {
    setList(it, nsBBItem::EmlUrls, c.urls);
    EXPECT_EQ(hits(rules, it), c.hits) << (c.urls.empty() ? "<none>" : c.urls.front());
  }
}

}  // namespace
