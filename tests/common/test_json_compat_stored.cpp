// Values kept beside a property store: what a reader takes must be exactly
// what parsing the stored text gives, number types included, or nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/json_compat.h"
#include "common/json_compat_stored.h"

namespace {

// Type-strict: Json::Value's equality also compares the kinds of numbers.
void expectSameTree(const Json::Value& expected, const Json::Value& actual, const std::string& where) {
  ASSERT_EQ(expected.type(), actual.type()) << where;
  ASSERT_EQ(expected, actual) << where;
  if (expected.isObject())
    for (const std::string& name : expected.getMemberNames())
      expectSameTree(expected[name], actual[name], where + "." + name);
  if (expected.isArray())
    for (Json::ArrayIndex i = 0; i < expected.size(); ++i)
      expectSameTree(expected[i], actual[i], where + "[" + std::to_string(i) + "]");
}

Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value value(Json::objectValue);
  for (const auto& [name, member] : members) value[name] = member;
  return value;
}

// Any addresses serve as stores'.
int kStore = 0;
int kOtherStore = 0;

TEST(JsonCompatStored, TakenValueIsTheParseOfItsText) {
  std::string nul("a");
  nul += '\0';
  nul += "b";
  Json::Value list(Json::arrayValue);
  list.append(Json::UInt(7));
  list.append(Json::Value(Json::objectValue));
  list.append(Json::Value(Json::arrayValue));
  list.append(Json::Value());
  const struct {
    const char* name;
    Json::Value value;
  } cases[] = {
      {"small unsigned", Json::Value(Json::UInt(5))},
      {"unsigned at the signed limit", Json::Value(Json::UInt(2147483647u))},
      {"unsigned above it", Json::Value(Json::UInt(2147483648u))},
      {"64-bit unsigned", Json::Value(Json::UInt64(std::numeric_limits<uint64_t>::max()))},
      {"64-bit signed above 2^31", Json::Value(Json::Int64(5000000000LL))},
      {"signed limit", Json::Value(Json::Int64(std::numeric_limits<int64_t>::max()))},
      {"negative", Json::Value(Json::Int64(std::numeric_limits<int64_t>::min()))},
      {"zero", Json::Value(0)},
      {"null", Json::Value()},
      {"booleans", object({{"t", true}, {"f", false}})},
      {"texts to escape", object({{"q\"\\\n\t\x01", "\x1f\"\\/\xc3\xa9\xff"}, {"nul", nul}, {"", ""}})},
      {"nested", object({{"addr", object({{"f", Json::UInt64(1)}, {"cc", Json::UInt64(3000000000ULL)}})},
                         {"list", list},
                         {"total", Json::UInt64(12)}})},
      {"empty object", Json::Value(Json::objectValue)},
      {"empty array", Json::Value(Json::arrayValue)},
  };
  for (const auto& c : cases) {
    for (const bool styled : {false, true}) {
      const std::string text =
          styled ? jsoncompat::StyledWriter().write(c.value) : jsoncompat::FastWriter().write(c.value);
      Json::Value parsed;
      ASSERT_TRUE(jsoncompat::parse(text, parsed, false)) << c.name;
      Json::Value given = c.value;
      jsoncompat::rememberParsed(&kStore, 7, text, std::move(given));
      EXPECT_TRUE(given.isNull()) << c.name;
      Json::Value taken(Json::objectValue);
      ASSERT_TRUE(jsoncompat::takeParsed(&kStore, 7, text.data(), text.size(), taken)) << c.name;
      expectSameTree(parsed, taken, c.name);
      // Taken once: the next reader parses.
      EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 7, text.data(), text.size(), taken)) << c.name;
    }
  }
}

TEST(JsonCompatStored, ValuesThatWouldNotReadBackAreNotKept) {
  Json::Value gap(Json::arrayValue);
  gap[2] = 1;  // indices 0 and 1 absent
  Json::Value commented(1);
  commented.setComment(std::string("// note"), Json::commentBefore);
  Json::Value deep(1);
  for (int i = 0; i < 100; ++i) {
    Json::Value outer(Json::arrayValue);
    outer.append(deep);
    deep = outer;
  }
  const struct {
    const char* name;
    Json::Value value;
  } cases[] = {
      {"real", object({{"r", 0.1 + 0.2}})},
      {"integral real", Json::Value(2.0)},
      {"array with a gap", gap},
      {"comment", object({{"c", commented}})},
      {"deep nesting", deep},
  };
  for (const auto& c : cases) {
    Json::Value copy = c.value;
    EXPECT_FALSE(jsoncompat::toParsedForm(copy)) << c.name;
    const std::string text = jsoncompat::FastWriter().write(c.value);
    jsoncompat::rememberParsed(&kStore, 8, text, Json::Value(c.value));
    Json::Value taken;
    EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 8, text.data(), text.size(), taken)) << c.name;
  }
}

TEST(JsonCompatStored, TakenOnlyForTheSameStoreIdAndBytes) {
  const std::string text = jsoncompat::FastWriter().write(object({{"n", Json::UInt(1)}}));
  Json::Value taken;
  auto remember = [&] { jsoncompat::rememberParsed(&kStore, 9, text, object({{"n", Json::UInt(1)}})); };

  remember();
  EXPECT_FALSE(jsoncompat::takeParsed(&kOtherStore, 9, text.data(), text.size(), taken));
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 10, text.data(), text.size(), taken));
  EXPECT_TRUE(taken.isNull());

  // Written over in the store since: the kept value is dropped.
  const std::string other = "{\"n\":2}\n";
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 9, other.data(), other.size(), taken));
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 9, text.data(), text.size(), taken));
  EXPECT_TRUE(taken.isNull());

  // A text one byte shorter is not the same text.
  remember();
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 9, text.data(), text.size() - 1, taken));
  remember();
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 9, nullptr, 0, taken));

  // A second value for the same property replaces the first.
  remember();
  const std::string second = jsoncompat::FastWriter().write(Json::Value("x"));
  jsoncompat::rememberParsed(&kStore, 9, second, Json::Value("x"));
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 9, text.data(), text.size(), taken));
  jsoncompat::rememberParsed(&kStore, 9, second, Json::Value("x"));
  ASSERT_TRUE(jsoncompat::takeParsed(&kStore, 9, second.data(), second.size(), taken));
  EXPECT_EQ(taken, Json::Value("x"));

  // Another thread sees nothing of this one's values.
  remember();
  bool takenThere = true;
  std::thread([&] {
    Json::Value there;
    takenThere = jsoncompat::takeParsed(&kStore, 9, text.data(), text.size(), there);
  }).join();
  EXPECT_FALSE(takenThere);
  EXPECT_TRUE(jsoncompat::takeParsed(&kStore, 9, text.data(), text.size(), taken));
}

TEST(JsonCompatStored, OldestValuesGoFirst) {
  std::vector<std::string> texts;
  for (uint32_t id = 0; id < 100; ++id) {
    texts.push_back(jsoncompat::FastWriter().write(Json::Value(Json::UInt(id))));
    jsoncompat::rememberParsed(&kStore, 1000 + id, texts.back(), Json::Value(Json::UInt(id)));
  }
  Json::Value taken;
  EXPECT_FALSE(jsoncompat::takeParsed(&kStore, 1000, texts[0].data(), texts[0].size(), taken));
  ASSERT_TRUE(jsoncompat::takeParsed(&kStore, 1099, texts[99].data(), texts[99].size(), taken));
  EXPECT_EQ(taken.type(), Json::intValue);
  EXPECT_EQ(taken.asInt(), 99);
}

}  // namespace
