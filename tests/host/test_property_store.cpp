#include "host/property_store.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/array.h"

using ascommon::sstring;
using ascommon::usstring;
using orvelhost::CPropertyStore;

namespace {

struct Thing : ascommon::CBlackBoxObject {};

TEST(PropertyStore, ScalarsTextsAndTheScalarForm) {
  CPropertyStore s;
  EXPECT_EQ(s.Set(1, BB_TYPE_BYTE, 0, 7), 0);
  EXPECT_EQ(s.Set(2, BB_TYPE_INT, 0, -42), 0);
  EXPECT_EQ(s.Set(3, BB_TYPE_COUNT, 0, uint64_t(1) << 40), 0);
  EXPECT_EQ(s.Set(4, BB_TYPE_DOUBLE, 0, 0.25), 0);
  EXPECT_EQ(s.Set(5, BB_TYPE_TEXT, 0, "narrow"), 0);
  sstring wrapped("wrapped");
  EXPECT_EQ(s.Set(6, BB_TYPE_TEXT, 1, &wrapped), 0);
  EXPECT_EQ(s.Set(7, BB_TYPE_WTEXT, 0, u"wide"), 0);

  EXPECT_EQ(*static_cast<uint8_t*>(s.Get(1, BB_TYPE_BYTE, 0, nullptr)), 7);
  EXPECT_EQ(*static_cast<int32_t*>(s.Get(2, BB_TYPE_INT, 0, nullptr)), -42);
  EXPECT_EQ(*static_cast<uint64_t*>(s.Get(3, BB_TYPE_COUNT, 0, nullptr)), uint64_t(1) << 40);
  EXPECT_STREQ(static_cast<char*>(s.Get(5, BB_TYPE_TEXT, 0, nullptr)), "narrow");
  EXPECT_STREQ(static_cast<sstring*>(s.Get(5, BB_TYPE_TEXT, 1, nullptr))->c_str(), "narrow");
  EXPECT_STREQ(static_cast<sstring*>(s.Get(6, BB_TYPE_TEXT, 1, nullptr))->c_str(), "wrapped");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(s.Get(7, BB_TYPE_WTEXT, 0, nullptr))), u"wide");

  double d = 0;
  EXPECT_EQ(s.Get(4, BB_TYPE_DOUBLE, 0, &d, 9.0), &d);
  EXPECT_EQ(d, 0.25);
  EXPECT_EQ(s.Get(40, BB_TYPE_DOUBLE, 0, &d, 9.0), &d);
  EXPECT_EQ(d, 9.0);  // absent: the default
  int32_t i = 0;
  s.Get(2, BB_TYPE_INT, 0, &i, 5);
  EXPECT_EQ(i, -42);
  s.Get(5, BB_TYPE_INT, 0, &i, 5);
  EXPECT_EQ(i, 5);  // another type: the default
  uint8_t b = 0;
  s.Get(1, BB_TYPE_BYTE, 0, &b, 1);
  EXPECT_EQ(b, 7);

  EXPECT_EQ(s.Get(99, BB_TYPE_TEXT, 0, nullptr), nullptr);
  EXPECT_EQ(s.Get(2, BB_TYPE_TEXT, 0, nullptr), nullptr);  // stored as another type

  EXPECT_EQ(s.Set(2, BB_TYPE_INT, 0, 3), 0);  // replaces
  EXPECT_EQ(*static_cast<int32_t*>(s.Get(2, BB_TYPE_INT, 0, nullptr)), 3);
  EXPECT_EQ(s.SetText(2, "now text"), 0);
  EXPECT_EQ(s.typeOf(2), BB_TYPE_TEXT);
  EXPECT_EQ(s.Count(), 7u);
  EXPECT_EQ(s.Set(8, 99, 0, 1), BB_ERR_INVALID);
  EXPECT_EQ(s.SetText(8, nullptr), BB_ERR_INVALID);
}

TEST(PropertyStore, ATextAnswersInBothForms) {
  CPropertyStore s;
  EXPECT_EQ(s.SetText(21102, "Eml URL Filter; caf\xC3\xA9"), 0);
  auto* wide = static_cast<usstring*>(s.Get(21102, BB_TYPE_WTEXT, 1, nullptr));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide->c_str()), u"Eml URL Filter; caf\u00E9");
  EXPECT_EQ(s.typeOf(21102), BB_TYPE_TEXT);

  EXPECT_EQ(s.SetWText(7, u"\u00FCber"), 0);
  EXPECT_STREQ(static_cast<char*>(s.Get(7, BB_TYPE_TEXT, 0, nullptr)), "\xC3\xBC" "ber");
  EXPECT_EQ(s.typeOf(7), BB_TYPE_WTEXT);
  // Set again: the other form follows the new value.
  EXPECT_EQ(s.SetText(7, "neu"), 0);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(s.Get(7, BB_TYPE_WTEXT, 0, nullptr))), u"neu");
}

TEST(PropertyStore, ObjectsAreKeptNotOwned) {
  CPropertyStore s;
  Thing thing;
  EXPECT_EQ(s.Set(20001, BB_TYPE_OBJECT, 0, static_cast<ascommon::CBlackBoxObject*>(&thing)), 0);
  EXPECT_EQ(s.Get(20001, BB_TYPE_OBJECT, 0, nullptr), &thing);
  Thing other;
  EXPECT_EQ(s.Set(20001, BB_TYPE_OBJECT, 0, &other), BB_ERR_OBJECT_STORED);
  EXPECT_EQ(s.SetText(20001, "x"), BB_ERR_OBJECT_STORED);
  EXPECT_EQ(s.Remove(20001), 0);  // drops the entry, not the object
  EXPECT_EQ(s.Remove(20001), BB_ERR_NOT_FOUND);
  EXPECT_FALSE(s.Has(20001));
}

TEST(PropertyStore, ListsAreCopies) {
  CPropertyStore s;
  BBStringList urls;
  urls.add(sstring("http://a.example/"));
  urls.add(sstring("http://b.example/"));
  EXPECT_EQ(s.Set(21223, BB_TYPE_LIST, 1, &urls), 0);
  urls.add(sstring("not stored"));
  auto* stored = static_cast<BBStringList*>(s.Get(21223, BB_TYPE_LIST, 1, nullptr));
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->getSize(), 2u);
  EXPECT_STREQ((*stored)[1].c_str(), "http://b.example/");
  stored->add(sstring("appended by a reader"));
  EXPECT_EQ(static_cast<BBStringList*>(s.Get(21223, BB_TYPE_LIST, 1, nullptr))->getSize(), 3u);

  BBWideStringList wide;
  wide.add(usstring(u"w1"));
  EXPECT_EQ(s.SetList(30, &wide), 0);
  auto* w = static_cast<BBWideStringList*>(s.Get(30, BB_TYPE_WLIST, 1, nullptr));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string((*w)[0].c_str()), u"w1");
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
}

// Thousands of entries set, replaced, removed and cleared: every value
// answers, and a text Get returned stays where it was while others come.
TEST(PropertyStore, ManyEntriesKeepTheirValuesAndPlaces) {
  CPropertyStore s;
  ASSERT_EQ(s.SetText(1, "first"), 0);
  const char* first = static_cast<const char*>(s.Get(1, BB_TYPE_TEXT, 0, nullptr));
  ASSERT_NE(first, nullptr);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t id = 100; id < 5100; ++id) ASSERT_EQ(s.Set(id, BB_TYPE_INT, 0, static_cast<int>(id) + round), 0);
    for (uint32_t id = 100; id < 5100; id += 2) ASSERT_EQ(s.Remove(id), 0);
    for (uint32_t id = 100; id < 5100; id += 2) ASSERT_EQ(s.SetText(id, std::to_string(id).c_str()), 0);
    EXPECT_EQ(s.Count(), 5001u);
    for (uint32_t id = 100; id < 5100; ++id) {
      if (id % 2 == 0) {
        EXPECT_EQ(std::string(static_cast<const char*>(s.Get(id, BB_TYPE_TEXT, 0, nullptr))), std::to_string(id));
      } else {
        EXPECT_EQ(*static_cast<int32_t*>(s.Get(id, BB_TYPE_INT, 0, nullptr)), static_cast<int32_t>(id) + round);
      }
    }
    EXPECT_EQ(s.Get(1, BB_TYPE_TEXT, 0, nullptr), first);
    EXPECT_STREQ(first, "first");
  }
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_EQ(s.SetText(1, "again"), 0);
  EXPECT_STREQ(static_cast<const char*>(s.Get(1, BB_TYPE_TEXT, 0, nullptr)), "again");
}

// Random sets, removals and look-ups against a plain map, over ids that
// crowd a few slots of the table (small and large ids, neighbours, the
// extremes): each id answers its last value or nothing, and a text keeps its
// place until its own id is set or removed.
TEST(PropertyStore, RandomSetsAndRemovalsMatchAPlainMap) {
  std::vector<uint32_t> ids = {0, 1, 2, 255, 256, 2020, 21001, 21002, 21342, 22046, 40002, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (uint32_t k = 0; k < 40; ++k) ids.push_back(k << 24);  // equal low bits
  for (uint32_t k = 0; k < 40; ++k) ids.push_back(21100 + k);
  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    CPropertyStore s;
    std::map<uint32_t, int> expected;
    std::map<uint32_t, const char*> texts;  // where a text's Get answered
    for (int step = 0; step < 6000; ++step) {
      const uint32_t id = ids[random() % ids.size()];
      switch (random() % 4) {
        case 0:
        case 1: {
          const int value = static_cast<int>(random() % 1000);
          if (value % 3 == 0) {
            ASSERT_EQ(s.SetText(id, std::to_string(value).c_str()), 0);
            texts[id] = static_cast<const char*>(s.Get(id, BB_TYPE_TEXT, 0, nullptr));
          } else {
            ASSERT_EQ(s.Set(id, BB_TYPE_INT, 0, value), 0);
            texts.erase(id);
          }
          expected[id] = value;
          break;
        }
        case 2:
          ASSERT_EQ(s.Remove(id), expected.erase(id) ? 0 : BB_ERR_NOT_FOUND);
          texts.erase(id);
          break;
        default:
          ASSERT_EQ(s.Has(id), expected.count(id) != 0);
          break;
      }
      ASSERT_EQ(s.Count(), expected.size());
    }
    for (uint32_t id : ids) {
      auto it = expected.find(id);
      if (it == expected.end()) {
        EXPECT_FALSE(s.Has(id));
        EXPECT_EQ(s.typeOf(id), -1);
      } else if (it->second % 3 == 0) {
        const char* text = static_cast<const char*>(s.Get(id, BB_TYPE_TEXT, 0, nullptr));
        EXPECT_EQ(text, texts[id]);
        EXPECT_STREQ(text, std::to_string(it->second).c_str());
      } else {
        EXPECT_EQ(*static_cast<int32_t*>(s.Get(id, BB_TYPE_INT, 0, nullptr)), it->second);
      }
    }
    if (round % 2 == 1) {
      s.Clear();
      EXPECT_EQ(s.Count(), 0u);
      EXPECT_FALSE(s.Has(ids[0]));
    }
  }
}

// Every type set over every other on one id, then removed and set again: the
// id answers the last value in its own type only, nothing in the others, and
// no value is lost or leaked on the way (long texts and lists hold heap
// blocks). A text set again keeps its place, its other form following.
TEST(PropertyStore, ATypeSetOverAnotherReplacesIt) {
  const std::string longText(40, 'x');  // past the string's inline buffer
  static Thing thing;
  enum Type { kByte, kInt, kCount, kDouble, kText, kWText, kObject, kList, kWList, kTypes };
  const auto set = [&](CPropertyStore& s, uint32_t id, int type) {
    switch (type) {
      case kByte: return s.Set(id, BB_TYPE_BYTE, 0, 200);
      case kInt: return s.Set(id, BB_TYPE_INT, 0, -7);
      case kCount: return s.Set(id, BB_TYPE_COUNT, 0, uint64_t(1) << 50);
      case kDouble: return s.Set(id, BB_TYPE_DOUBLE, 0, 2.5);
      case kText: return s.SetText(id, longText.c_str());
      case kWText: return s.SetWText(id, u"wide text past the inline buffer of a string");
      case kObject: return s.Set(id, BB_TYPE_OBJECT, 0, static_cast<ascommon::CBlackBoxObject*>(&thing));
      case kList: {
        BBStringList list;
        list.add(sstring(longText.c_str()));
        return s.Set(id, BB_TYPE_LIST, 1, &list);
      }
      default: {
        BBWideStringList list;
        list.add(usstring(u"w"));
        return s.SetList(id, &list);
      }
    }
  };
  const auto check = [&](CPropertyStore& s, uint32_t id, int type) {
    SCOPED_TRACE(type);
    static constexpr int32_t kCodes[] = {BB_TYPE_BYTE,  BB_TYPE_INT,    BB_TYPE_COUNT, BB_TYPE_DOUBLE, BB_TYPE_TEXT,
                                         BB_TYPE_WTEXT, BB_TYPE_OBJECT, BB_TYPE_LIST,  BB_TYPE_WLIST};
    EXPECT_EQ(s.typeOf(id), kCodes[type]);
    auto* byte = static_cast<uint8_t*>(s.Get(id, BB_TYPE_BYTE, 0, nullptr));
    auto* integer = static_cast<int32_t*>(s.Get(id, BB_TYPE_INT, 0, nullptr));
    auto* count = static_cast<uint64_t*>(s.Get(id, BB_TYPE_COUNT, 0, nullptr));
    auto* real = static_cast<double*>(s.Get(id, BB_TYPE_DOUBLE, 0, nullptr));
    auto* text = static_cast<const char*>(s.Get(id, BB_TYPE_TEXT, 0, nullptr));
    auto* wide = static_cast<const char16_t*>(s.Get(id, BB_TYPE_WTEXT, 0, nullptr));
    auto* list = static_cast<BBStringList*>(s.Get(id, BB_TYPE_LIST, 1, nullptr));
    auto* wlist = static_cast<BBWideStringList*>(s.Get(id, BB_TYPE_WLIST, 1, nullptr));
    EXPECT_EQ(byte != nullptr && *byte == 200, type == kByte);
    EXPECT_EQ(integer != nullptr && *integer == -7, type == kInt);
    EXPECT_EQ(count != nullptr && *count == uint64_t(1) << 50, type == kCount);
    EXPECT_EQ(real != nullptr && *real == 2.5, type == kDouble);
    EXPECT_EQ(s.Get(id, BB_TYPE_OBJECT, 0, nullptr) == &thing, type == kObject);
    EXPECT_EQ(list != nullptr && list->getSize() == 1 && longText == (*list)[0].c_str(), type == kList);
    EXPECT_EQ(wlist != nullptr && wlist->getSize() == 1 && std::u16string((*wlist)[0].c_str()) == u"w", type == kWList);
    if (type == kText) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text, longText);
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(std::u16string(wide), std::u16string(longText.begin(), longText.end()));
    } else if (type == kWText) {
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(std::u16string(wide), u"wide text past the inline buffer of a string");
      EXPECT_STREQ(text, "wide text past the inline buffer of a string");
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(wide, nullptr);
    }
  };
  for (int first = 0; first < kTypes; ++first) {
    for (int second = 0; second < kTypes; ++second) {
      SCOPED_TRACE(first * 100 + second);
      CPropertyStore s;
      ASSERT_EQ(s.SetText(1, "neighbour"), 0);
      ASSERT_EQ(set(s, 9, first), 0);
      check(s, 9, first);
      // Only an object refuses to be replaced.
      ASSERT_EQ(set(s, 9, second), first == kObject ? BB_ERR_OBJECT_STORED : 0);
      const int now = first == kObject ? kObject : second;
      check(s, 9, now);
      EXPECT_EQ(s.Count(), 2u);
      ASSERT_EQ(s.Remove(9), 0);
      EXPECT_FALSE(s.Has(9));
      ASSERT_EQ(set(s, 10, second), 0);  // may take the storage 9 left
      ASSERT_EQ(set(s, 9, first), 0);
      check(s, 9, first);
      check(s, 10, second);
      EXPECT_STREQ(static_cast<const char*>(s.Get(1, BB_TYPE_TEXT, 0, nullptr)), "neighbour");
      if (second % 2 == 0) s.Clear();  // else the values die with the store
    }
  }
}

// A text set again stays where it was, in both its forms; an unset string
// stored answers as absent text while the entry is present.
TEST(PropertyStore, ATextSetAgainKeepsItsPlace) {
  CPropertyStore s;
  ASSERT_EQ(s.SetText(5, "first"), 0);
  auto* narrow = static_cast<sstring*>(s.Get(5, BB_TYPE_TEXT, 1, nullptr));
  auto* wide = static_cast<usstring*>(s.Get(5, BB_TYPE_WTEXT, 1, nullptr));
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(s.SetText(5, "second, longer than the inline buffer"), 0);
  EXPECT_EQ(s.Get(5, BB_TYPE_TEXT, 1, nullptr), narrow);
  EXPECT_STREQ(narrow->c_str(), "second, longer than the inline buffer");
  EXPECT_EQ(s.Get(5, BB_TYPE_WTEXT, 1, nullptr), wide);
  EXPECT_EQ(std::u16string(wide->c_str()), u"second, longer than the inline buffer");
  ASSERT_EQ(s.SetWText(5, u"third"), 0);
  EXPECT_EQ(s.Get(5, BB_TYPE_WTEXT, 1, nullptr), wide);
  EXPECT_EQ(s.Get(5, BB_TYPE_TEXT, 1, nullptr), narrow);
  EXPECT_STREQ(narrow->c_str(), "third");

  const sstring unset;
  ASSERT_EQ(s.Set(6, BB_TYPE_TEXT, 1, &unset), 0);
  EXPECT_TRUE(s.Has(6));
  EXPECT_EQ(s.typeOf(6), BB_TYPE_TEXT);
  EXPECT_EQ(s.Get(6, BB_TYPE_TEXT, 0, nullptr), nullptr);
  EXPECT_EQ(s.Get(6, BB_TYPE_WTEXT, 0, nullptr), nullptr);
}

}  // namespace
