// "url", "img_url", "img" and "bin" from hand-filled item stores.
#include <gtest/gtest.h>

#include "engines/rtda/rtdalib.h"
#include "engines/rtda/section_world.h"

namespace orvel_test {
namespace {

using Builder = int32_t (*)(CEmlItem*, Json::Value&, int32_t);

// Runs one builder on a request that already has another member and requires it to return 0. The
// marker for a missing section carries the same line break as compact text, so callers compare
// both outcomes alike.
std::string sectionOf(StoreItem& it, Builder build, int32_t limit, const char* name) {
  Json::Value request;
  request["pkg"]["v"] = 3;
  EXPECT_EQ(build(&it.item, request, limit), 0);
  return request.isMember(name) ? compact(request[name]) : "<none>\n";
}

// The limit cuts the two lists differently: with 20 of each and a limit of 10, "val" holds 10 URLs
// and "valg" holds 11 bare addresses. The hidden count is sent only along with URLs, so 5 hidden
// ones without a URL list leave no "hcount".
TEST(Urls, CountsAndLimits) {
  struct Case {
    const char* name;
    // A list that was never stored and a stored list of zero URLs are separate inputs. Neither
    // gives "val" or "count", but bare addresses can still make a section without any URL.
    int urls;  // -1: no list
    int hidden;
    int bare;
    int32_t limit;
    size_t val, valg;
    bool count, hcount, section;
  } cases[] = {
      {"20 URLs and 20 bare IPs, limit 10", 20, 0, 20, 10, 10, 11, true, false, true},
      {"limit 0 sends nothing", 20, 3, 20, 0, 0, 0, false, false, false},
      {"fewer than the limit", 3, 2, 2, 10, 3, 2, true, true, true},
      {"no URL list: bare IPs alone", -1, 5, 3, 10, 0, 3, false, false, true},
      {"an empty URL list", 0, 0, 0, 10, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    if (c.urls >= 0) putList(it.own, nsBBItem::EmlUrls, numbered("http://u.example/", c.urls));
    if (c.hidden) putInt(it.own, nsBBItem::EmlHiddenUrls, c.hidden);
    if (c.bare) putList(it.own, nsBBItem::EmlBareIps, numbered("192.0.2.", c.bare));
    Json::Value request;
    rtdalib::addUrls(&it.item, request, c.limit);
    ASSERT_EQ(request.isMember("url"), c.section);
    // Indexing a non-const Json::Value creates the missing member, so a case without a section
    // ends before request["url"] is touched.
    if (!c.section) continue;
    const Json::Value& url = request["url"];
    EXPECT_EQ(url["v"].asInt(), 2);
    // The reference is const, so a missing "val" reads as null with size 0, and the same check
    // serves the cases that have no URLs.
    EXPECT_EQ(url["val"].size(), c.val);
    EXPECT_EQ(url["valg"].size(), c.valg);
    EXPECT_EQ(url.isMember("count"), c.count);
    if (c.count) {
      // The count is the length of the stored list, not of the part sent: 20 in the first case,
      // where 10 URLs travel.
      EXPECT_EQ(url["count"].asInt(), c.urls);
    }
    EXPECT_EQ(url.isMember("hcount"), c.hcount);
    if (c.val) {
      EXPECT_EQ(url["val"][0].asString(), "http://u.example/0");
    }
    if (c.valg) {
      EXPECT_EQ(url["valg"][Json::ArrayIndex(c.valg - 1)].asString(), "192.0.2." + std::to_string(c.valg - 1));
    }
  }
}

TEST(ImageUrls, FirstOfTheListWithItsCount) {
  StoreItem it;
  EXPECT_EQ(sectionOf(it, rtdalib::addImageUrls, 40, "img_url"), "<none>\n");
  // A stored but empty list has to give the same result as no list at all.
  putList(it.own, nsBBItem::EmlImageUrls, {});
  EXPECT_EQ(sectionOf(it, rtdalib::addImageUrls, 40, "img_url"), "<none>\n");
  putList(it.own, nsBBItem::EmlImageUrls, numbered("http://i.example/", 3));
  // With 3 stored URLs and a limit of 2, the first two are sent and "count" still says 3. A limit
  // of 0 then drops the whole section, count included, although the list is still there.
  EXPECT_EQ(sectionOf(it, rtdalib::addImageUrls, 2, "img_url"),
            "{\"count\":3,\"v\":1,\"val\":[\"http://i.example/0\",\"http://i.example/1\"]}\n");
  EXPECT_EQ(sectionOf(it, rtdalib::addImageUrls, 0, "img_url"), "<none>\n");
}

// The "img" member of the stored object is copied as it is. Stored text that is missing, null or
// cut short adds no section, but a readable object without "img" does add one, with the value
// null.
TEST(Images, TheImageObjectWhole) {
  struct Case {
    const char* stored;  // null: absent
    const char* expected;
  } cases[] = {
      {nullptr, "<none>\n"},
      {"null\n", "<none>\n"},
      {"{\"img\":{\"v\":1,\"val\":[{\"w\":3}]}}", "{\"v\":1,\"val\":[{\"w\":3}]}\n"},
      {"{\"other\":1}", "null\n"},
      {"{\"img\":", "<none>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    StoreItem it;
    if (c.stored) putText(it.own, nsBBItem::EmlImagesJson, c.stored);
    EXPECT_EQ(sectionOf(it, rtdalib::addImages, 10, "img"), c.expected);
  }
}

TEST(Attachments, InfoWithoutNamesAndTheFirstPaths) {
  Json::Value info;
  // Seven entries exceed the limit of 5. Each has a file name that must not be sent and an "other"
  // member outside "info", so the expected {"size":100} for the first shows both being dropped.
  for (int i = 0; i < 7; ++i) {
    Json::Value entry;
    entry["info"]["filename"] = "secret" + std::to_string(i) + ".zip";
    entry["info"]["size"] = 100 + i;
    entry["other"] = i;
    info["val"].append(entry);
  }
  StoreItem it;
  putText(it.own, nsBBItem::EmlAttachmentInfo, compact(info));
  // Nine names against seven entries tell the sources apart: "count" has to be 7, from the info
  // array, and "paths" is cut to the same limit of 5.
  putList(it.own, nsBBItem::EmlAttachmentNames, numbered("name", 9));
  Json::Value request;
  rtdalib::addAttachments(&it.item, request, 5);
  const Json::Value& bin = request["bin"];
  EXPECT_EQ(bin["v"].asInt(), 3);
  EXPECT_EQ(bin["count"].asInt(), 7);
  ASSERT_EQ(bin["val"].size(), 5u);
  for (Json::ArrayIndex i = 0; i < 5; ++i) EXPECT_EQ(compact(bin["val"][i]), "{\"size\":" + std::to_string(100 + i) + "}\n");
  EXPECT_EQ(compact(bin["paths"]), "[\"name0\",\"name1\",\"name2\",\"name3\",\"name4\"]\n");

  EXPECT_EQ(sectionOf(it, rtdalib::addAttachments, 0, "bin"), "<none>\n");
  StoreItem unreadable;
  putText(unreadable.own, nsBBItem::EmlAttachmentInfo, "not json");
  // Unreadable info still gives a section, with count 0 and neither "val" nor "paths", whereas a
  // limit of 0 gives none.
  EXPECT_EQ(sectionOf(unreadable, rtdalib::addAttachments, 5, "bin"), "{\"count\":0,\"v\":3}\n");
}

}  // namespace
}  // namespace orvel_test
