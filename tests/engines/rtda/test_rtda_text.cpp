// "chars", "Topics", "hsum" and "dkim" from hand-filled item stores.
#include <gtest/gtest.h>

#include "engines/rtda/rtdalib.h"
#include "engines/rtda/section_world.h"

namespace orvel_test {
namespace {

// Checks which JSON members the rtdalib add functions write into a request for given stored
// properties. The table tests take a new store and a new request for each case, put in only the
// properties the case names, and compare one request member as compact text. The helper here reads
// that member and answers a marker when it is missing; both answers end in a newline, which is why
// the comparisons append one. addTopics is called after addCharacterInfo, since its object goes
// into the same "chars" value.
std::string section(const Json::Value& request, const char* name) {
  return request.isMember(name) ? compact(request[name]) : "<none>\n";
}

// The counts body, body_visible and subj are written even when nothing is stored, then as -1,
// while fname appears only for a stored value other than -1. The member "v":2 comes with a
// statistics object: colours alone, or statistics that are an array, give no version.
TEST(CharacterInfo, StatisticsStylesAndWordCounts) {
  const struct {
    const char* name;
    const char* stats;  // 21234, nullptr: absent
    const char* colors;  // 21323
    int32_t body, visible, subj, fname;  // -2: absent
    const char* chars;
  } cases[] = {
      {"nothing stored", nullptr, nullptr, -2, -2, -2, -2,
       R"({"val":{"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"statistics and every count", R"({"subj":{"upper":3}})", R"([{"#ff0000":4}])", 10, 8, 2, 1,
       R"({"v":2,"val":{"HtmlTextColor":[{"#ff0000":4}],"Words":{"body":10,"body_visible":8,"fname":1,"subj":2},"subj":{"upper":3}}})"},
      {"colours without statistics: no version", nullptr, R"([1])", -2, -2, -2, -2,
       R"({"val":{"HtmlTextColor":[1],"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"fname of -1 is left out", nullptr, nullptr, 5, -2, 0, -1,
       R"({"val":{"Words":{"body":5,"body_visible":-1,"subj":0}}})"},
      {"unreadable texts are left out", "{\"a\":", "[1,", -2, -2, -2, -2,
       R"({"val":{"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"statistics that are no object are left out", "[1,2]", nullptr, 1, 1, 1, -2,
       R"({"val":{"Words":{"body":1,"body_visible":1,"subj":1}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    if (c.stats) putText(it.own, nsBBItem::EmlCharStatistics, c.stats);
    if (c.colors) putText(it.own, nsBBItem::EmlHtmlTextColors, c.colors);
    // A -2 skips the put, which keeps -1 free as a value that can really be stored: the fname case
    // stores -1 and still expects no fname member.
    if (c.body != -2) putInt(it.own, nsBBItem::EmlBodyWordCount, c.body);
    if (c.visible != -2) putInt(it.own, nsBBItem::EmlBody2WordCount, c.visible);
    if (c.subj != -2) putInt(it.own, nsBBItem::EmlSubjectWordCount, c.subj);
    if (c.fname != -2) putInt(it.own, nsBBItem::EmlFromNameWordCount, c.fname);
    Json::Value request;
    // The answer is 0 for unreadable texts too, so the return value does not tell a caller that a
    // part was left out.
    ASSERT_EQ(rtdalib::addCharacterInfo(&it.item, request), 0);
    EXPECT_EQ(section(request, "chars"), std::string(c.chars) + "\n");
  }
}

TEST(CharacterInfo, KeepsTheWordCountOfTheFingerprintsAndTakesEveryStyle) {
  StoreItem it;
  putInt(it.own, nsBBItem::EmlBodyWordCount, 7);
  putText(it.own, nsBBItem::EmlHtmlTextColors, "[\"c\"]\n");
  putText(it.own, nsBBItem::EmlHtmlBackgroundColors, "[\"b\"]\n");
  putText(it.own, nsBBItem::EmlHtmlFontSizes, "[\"f\"]\n");
  Json::Value request;
  // This call is what adds "words":7 beside "val"; the table above stores a body count without it
  // and gets no such member. Running addCharacterInfo afterwards must extend the existing "chars"
  // object, not replace it, or the 7 would be lost.
  rtdalib::addFingerprints(&it.item, request);
  rtdalib::addCharacterInfo(&it.item, request);
  EXPECT_EQ(section(request, "chars"),
            R"({"val":{"HtmlFontSize":["f"],"HtmlTextBgColor":["b"],"HtmlTextColor":["c"],)"
            R"("Words":{"body":7,"body_visible":-1,"subj":-1}},"words":7})"
            "\n");
}

// Only a text that parses to a JSON object becomes "Topics". An array, a null or a broken text
// leaves the character values as addCharacterInfo wrote them, and the call still answers 0.
TEST(Topics, AnObjectJoinsTheCharacterValues) {
  const struct {
    const char* name;
    const char* topics;
    const char* chars;
  } cases[] = {
      {"an object", R"({"finance":3,"travel":1})",
       R"({"val":{"Topics":{"finance":3,"travel":1},"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"comments are read", "{/* tags */ \"x\": 1}",
       R"({"val":{"Topics":{"x":1},"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"an array is no topics object", "[1]", R"({"val":{"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"null is no topics object", "null\n", R"({"val":{"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
      {"unreadable", "{", R"({"val":{"Words":{"body":-1,"body_visible":-1,"subj":-1}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    putText(it.own, nsBBItem::EmlTopics, c.topics);
    Json::Value request;
    rtdalib::addCharacterInfo(&it.item, request);
    ASSERT_EQ(rtdalib::addTopics(&it.item, request), 0);
    EXPECT_EQ(section(request, "chars"), std::string(c.chars) + "\n");
  }
  // A request that is no object is left alone.
  StoreItem it;
  putText(it.own, nsBBItem::EmlTopics, R"({"x":1})");
  // An array has no named members, so there is no place for "chars"; the call must answer 0 and
  // leave the empty array as it was.
  Json::Value request(Json::arrayValue);
  EXPECT_EQ(rtdalib::addTopics(&it.item, request), 0);
  EXPECT_EQ(compact(request), "[]\n");
}

// Patterns go to "val" and counters to "stats", and one readable text is enough for "v":1. With
// "{" as patterns and {"to":1} as counters the result is {"stats":{"to":1},"v":1}; with neither
// readable there is no "hsum" at all.
TEST(HeaderSummaries, PatternAndCountersAreIndependent) {
  const struct {
    const char* name;
    const char* patterns;  // 21252
    const char* counters;  // 21311
    const char* hsum;
  } cases[] = {
      {"both", R"({"from":"a@b"})", R"({"received":3})", R"({"stats":{"received":3},"v":1,"val":{"from":"a@b"}})"},
      {"pattern alone", R"({"from":"a@b"})", nullptr, R"({"v":1,"val":{"from":"a@b"}})"},
      {"counters alone", "{", R"({"to":1})", R"({"stats":{"to":1},"v":1})"},
      {"neither readable", "{", "[", "<none>"},
      {"neither stored", nullptr, nullptr, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    if (c.patterns) putText(it.own, nsBBItem::EmlAddressPatterns, c.patterns);
    if (c.counters) putText(it.own, nsBBItem::EmlHeaderCounters, c.counters);
    Json::Value request;
    ASSERT_EQ(rtdalib::addHeaderSummaries(&it.item, request), 0);
    EXPECT_EQ(section(request, "hsum"), std::string(c.hsum) + "\n");
  }
}

TEST(Dkim, CopiesDigestsIntegersAndTheAttributeTexts) {
  const struct {
    const char* name;
    const char* findings;  // nullptr: absent
    const char* dkim;
  } cases[] = {
      {"the findings of a signed message",
       R"({"attr_count":3,"attr_i":"@example.org","attr_list":"v a d s","attr_s":"sel","check":"pass",)"
       R"("dkim_domain":{"md5":"d1","text":"example.org"},"from":{"md5":"f1","text":"a@example.org"},)"
       R"("reply_to":{"text":"x"},"return_path":{"md5":"r1","text":"b@example.org"}})",
       R"({"attr_count":3,"attr_i":"@example.org","attr_list":"v a d s","attr_s":"sel","dkim_domain":"d1",)"
       R"("from":"f1","return_path":"r1","v":1})"},
      {"no md5 text: members but no version", R"({"attr_count":3,"check":"fail","from":{"md5":5}})",
       R"({"attr_count":3})"},
      {"other texts and lists stay out", R"({"attr_x":"y","attr_s":[1],"check":"pass"})", "<none>"},
      {"a real attribute number has no text form", R"({"attr_i":1.5,"attr_list":true})", R"({"attr_list":"true"})"},
      {"null members are objects without a digest", R"({"attr_list":null,"from":null})", "<none>"},
      {"empty text", "", "<none>"},
      {"unreadable", R"({"from":{"md5":"f1"})", "<none>"},
      {"not an object", R"(["from"])", "<none>"},
      {"absent", nullptr, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    if (c.findings) putText(it.own, nsBBItem::EmlDkimInfo, c.findings);
    Json::Value request;
    ASSERT_EQ(rtdalib::addDkim(&it.item, request), 0);
    EXPECT_EQ(section(request, "dkim"), std::string(c.dkim) + "\n");
  }
}

TEST(Dkim, NeedsTheItemAndItsOutputStore) {
  StoreItem it;
  putText(it.own, nsBBItem::EmlDkimInfo, R"({"from":{"md5":"f1"}})");
  it.item.outputBox = nullptr;
  Json::Value request;
  EXPECT_EQ(rtdalib::addDkim(&it.item, request), -1);
  EXPECT_EQ(rtdalib::addDkim(nullptr, request), -1);
  // A default Json::Value is null and turns into an object as soon as a member is written, so this
  // shows that both refused calls returned before touching the request.
  EXPECT_TRUE(request.isNull());
}

}  // namespace
}  // namespace orvel_test
