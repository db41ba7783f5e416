// The phone/QQ normaliser: its tables against ICU's numeric values, the
// normalisation cases, and the rewriting of "phone" and "qq".
#include <gtest/gtest.h>
#include <json/json.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "common/md5.h"
#include "common/utf_codecs.h"
#include "engines/clouddata/phone_qq_normalizer.h"
#include "support/test_host.h"

namespace {

// Runs the phone and QQ normaliser on hand-made texts and compares what comes out. The fixture
// fills the normaliser's tables with init before a test and empties them afterwards. Its helpers
// turn a failing call into "<error>", which keeps failure apart from a call that succeeds without
// a value. The tests go from the tables to whole numbers, then to the single static steps, and end
// with processExtractions, which rewrites a JSON object in place.
std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

class PhoneQQTest : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    ASSERT_EQ(normalizer_.init(), 0);
  }
  void TearDown() override {
    normalizer_.clear();
    TestHostFixture::TearDown();
  }
  std::vector<std::string> phone(const std::string& raw) {
    ascommon::sstring s(raw.data(), raw.size());
    CPhoneQQNormalizer::StringArray values;
    std::vector<std::string> out;
    if (normalizer_.normalizePhone(s, &values) != 0) return {"<error>"};
    for (uint64_t i = 0; i < values.getSize(); ++i) out.push_back(text(values.getAt(i)));
    return out;
  }
  std::string qq(const std::string& raw) {
    ascommon::sstring s(raw.data(), raw.size());
    ascommon::sstring value;
    return normalizer_.normalizeQQ(s, &value) == 0 ? text(value) : "<error>";
  }
  CPhoneQQNormalizer normalizer_;
};

TEST_F(PhoneQQTest, TableSizesAndKeyLengths) {
  EXPECT_EQ(normalizer_.baseMap().size(), 197u);
  EXPECT_EQ(normalizer_.phoneMap().size(), 269u);
  EXPECT_EQ(normalizer_.qqMap().size(), 197u);
  // Key lengths are bytes, not characters: "восемь" is six Cyrillic letters of two bytes each,
  // hence 12, while 5 fits English words such as "three".
  EXPECT_EQ(normalizer_.phoneMaxKeyLength(), 12);
  EXPECT_EQ(normalizer_.phoneMinKeyLength(), 1);
  EXPECT_EQ(normalizer_.qqMaxKeyLength(), 5);
  EXPECT_EQ(normalizer_.qqMinKeyLength(), 1);
  for (const auto& [key, digit] : normalizer_.phoneMap()) {
    EXPECT_TRUE(digit >= '0' && digit <= '9') << key;
    ascommon::sstring lowered(key.data(), key.size());
    lowered.UTF8_tolower(true);
    EXPECT_EQ(text(lowered), key) << "keys are lower case";
  }
}

// Every single-character key of the base map is a character whose Unicode
// numeric value is its digit.
TEST_F(PhoneQQTest, BaseKeysAgreeWithIcuNumericValues) {
  size_t single = 0;
  for (const auto& [key, digit] : normalizer_.baseMap()) {
    uint8_t length = 0;
    const uint32_t cp = ascommon::utf8DecodeCodePoint(key.data(), key.size(), &length);
    // The first character of a word is shorter than its key, so words drop out here: 197 keys less
    // 187 characters leaves ten.
    if (length != key.size()) continue;  // a word
    ++single;
    // ICU returns U_NO_NUMERIC_VALUE for a character that is not a number, so a letter that merely
    // looks like a digit would fail in this map.
    EXPECT_EQ(u_getNumericValue(static_cast<UChar32>(cp)), static_cast<double>(digit - '0'))
        << std::hex << "U+" << cp;
  }
  // Without the count, a decoder that gave wrong lengths would skip the keys and let the loop pass
  // unchecked.
  EXPECT_EQ(single, 187u);
}

TEST_F(PhoneQQTest, PhoneCases) {
  struct Case {
    std::string raw;
    std::vector<std::string> values;
  };
  // The table pins both limits from each side: 9 and 13 digits pass while 8 and 14 do not, and 13
  // other characters pass while 14 do not. "phone 12345678" gets its ninth digit from the "one" in
  // "phone", which becomes a 1 in front of the other eight.
  const Case cases[] = {
      {"\xef\xbc\x90\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96\xef\xbc\x97\xef\xbc\x98"
       "\xef\xbc\x99",
       {"0123456789"}},  // fullwidth digits
      {"one two three four five six seven eight nine", {"123456789"}},
      {"ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE", {"123456789"}},
      {"l23 456 789", {}},  // one leading l dropped: 8 digits
      {"ll23456789", {"123456789"}},
      {"+1 (555) 123-4567", {"15551234567"}},
      {"12345678901234", {}},                         // 14 digits
      {"12345678", {}},                               // 8 digits
      {"1234567890123" + std::string(14, '-'), {}},  // 14 other characters
      {"1234567890123" + std::string(13, '-'), {"1234567890123"}},
      {"555 123 4567, 555 765 4321", {"5551234567", "5557654321"}},
      {"phone 12345678", {"112345678"}},  // "one" inside "phone"
      {"\\5\\5\\5\\1234567", {"5551234567"}},
      {"восемь 555 123 456", {"8555123456"}},
      {"вoсeмь 555 123 456", {"8555123456"}},  // Latin o and e
      {"\xD0\xB1" "555123456", {"555123456"}},      // a leading б goes
      {"555\xff" "1234567", {}},                    // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(phone(c.raw), c.values) << c.raw;
  // An empty text is an error, whereas too few digits or broken UTF-8 above succeed with an empty
  // list.
  EXPECT_EQ(phone(""), std::vector<std::string>{"<error>"});
}

TEST_F(PhoneQQTest, QQCases) {
  EXPECT_EQ(qq("\xe2\x91\xa3\xe2\x91\xa4\xe2\x91\xa5"), "456");  // circled four, five, six
  EXPECT_EQ(qq("qq 12345678901234567890"), "12345678901234567890");
  EXPECT_EQ(qq("\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89"), "123");  // Chinese numerals
  EXPECT_EQ(qq("один 12345"), "12345");  // Russian words stay: phone map only
  // A text without digits succeeds with an empty value; broken UTF-8, on the next line, is an
  // error here although normalizePhone accepts it and gives no values.
  EXPECT_EQ(qq("oil"), "");
  EXPECT_EQ(qq("\xff" "123"), "<error>");
}

// One pass per key length, longest first, each over the text the longer
// ones left; lengths outside the bounds are not replaced.
TEST_F(PhoneQQTest, ReplacesLongestKeysFirstOnePassPerLength) {
  CPhoneQQNormalizer::LookalikeMap map;
  map.emplace("abc", '3');
  map.emplace("ab", '1');
  map.emplace("b", '2');
  map.emplace("1x", '7');
  map.emplace("a", '1');
  struct Case {
    const char* text;
    int32_t max, min;
    const char* out;
  };
  // For "abcab b" with bounds 3 and 1, length 3 turns "abc" into 3 ("3ab b"), length 2 turns "ab"
  // into 1 ("31 b") and length 1 turns the last b into 2 ("31 2"). A digit put in by one pass is
  // ordinary text to the next, yet no pass goes back to a longer length.
  const Case cases[] = {
      {"abcab b", 3, 1, "31 2"},
      {"abcab b", INT32_MAX, 1, "31 2"},  // beyond the longest key: the same
      {"abcab b", 2, 1, "1c1 2"},         // "abc" is longer than the bound
      {"abcab b", 3, 2, "31 b"},
      {"ax", 3, 1, "1x"},                 // "1x" was passed before "a" became "1"
      {"zzz", 3, 1, "zzz"},
      {"ab", 0, 1, "ab"},
      {"ab", 3, 0, "1"},                  // a minimum below 1 counts as 1
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(CPhoneQQNormalizer::replaceLookalikes(c.text, &out, map, c.max, c.min), 0) << c.text;
    EXPECT_EQ(out, c.out) << c.text << " " << c.max << "/" << c.min;
  }
  std::string out = "x";
  EXPECT_EQ(CPhoneQQNormalizer::replaceLookalikes("", &out, map, 3, 1), -50);
  // The phone map's longest keys are 12 bytes (Russian words); lengths
  // without keys in between change nothing.
  EXPECT_EQ(CPhoneQQNormalizer::replaceLookalikes("восемь-два", &out, normalizer_.phoneMap(),
                                                  normalizer_.phoneMaxKeyLength(),
                                                  normalizer_.phoneMinKeyLength()),
            0);
  EXPECT_EQ(out, "8-2");
}

// The steps of the normalisation on their own.
TEST_F(PhoneQQTest, KeepDigitsSplitAndRemoveChar) {
  std::string out = "stale";
  int32_t others = 2;
  // The count is added to the caller's 2, while the text replaces "stale". Only ASCII digits are
  // kept: the circled one counts as another character, so lookalikes have to be replaced before
  // this step.
  EXPECT_EQ(CPhoneQQNormalizer::keepDigits("+1 (555) \xe2\x91\xa0", &out, &others), 0);
  EXPECT_EQ(out, "1555");
  EXPECT_EQ(others, 2 + 6);  // '+', ' ', '(', ')', ' ' and the circled one (one character)
  EXPECT_EQ(CPhoneQQNormalizer::keepDigits("12\xff", &out, &others), -50);
  EXPECT_EQ(CPhoneQQNormalizer::keepDigits("", &out, &others), -50);
  EXPECT_EQ(CPhoneQQNormalizer::keepDigits("1", nullptr, &others), -50);

  struct Case {
    std::string in;
    char c;
    std::string out;
  };
  // The text is taken by its length, so the last case can remove a NUL from the middle. Three
  // spaces shrink to nothing and still succeed; only an empty input is refused.
  const Case cases[] = {
      {"5\\55\\1", '\\', "5551"},
      {"a b  c ", ' ', "abc"},
      {"   ", ' ', ""},
      {"abc", 'x', "abc"},
      {std::string("a\0b", 3), '\0', "ab"},
  };
  for (const Case& c : cases) {
    out = "stale";
    EXPECT_EQ(CPhoneQQNormalizer::removeChar(c.in, &out, c.c), 0) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  CPhoneQQNormalizer::StringArray pieces;
  // split adds to the array and does not clear it, so "kept" must still be in front.
  pieces.add(ascommon::sstring("kept"));
  EXPECT_EQ(CPhoneQQNormalizer::split(ascommon::sstring(",555,,123, 4,"), &pieces, ","), 0);
  std::vector<std::string> got;
  for (uint64_t i = 0; i < pieces.getSize(); ++i) got.push_back(text(pieces.getAt(i)));
  EXPECT_EQ(got, (std::vector<std::string>{"kept", "555", "123", " 4"}));  // empty pieces vanish
  CPhoneQQNormalizer::StringArray whole;
  EXPECT_EQ(CPhoneQQNormalizer::split(ascommon::sstring("a,b"), &whole, nullptr), 0);
  ASSERT_EQ(whole.getSize(), 1u);
  EXPECT_EQ(text(whole.getAt(0)), "a,b");
  EXPECT_EQ(CPhoneQQNormalizer::split(ascommon::sstring(""), &whole, ","), -50);
  EXPECT_EQ(CPhoneQQNormalizer::split(ascommon::sstring("a"), nullptr, ","), -50);
  EXPECT_EQ(whole.getSize(), 1u);

  out = "kept";
  EXPECT_EQ(CPhoneQQNormalizer::removeChar("", &out, 'a'), -50);
  // On failure the old output stays, unlike the successful calls above, which overwrite "stale".
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(CPhoneQQNormalizer::removeChar("abc", nullptr, 'a'), -50);
}

TEST_F(PhoneQQTest, RewritesPhoneAndQQIntoRecords) {
  Json::Value extracted;
  // One text with two numbers becomes two records with the same raw text, in lower case; "12" is
  // too short and leaves no record.
  extracted["phone"].append("Ph: 555 123 4567, 555 765 4321");
  extracted["phone"].append("12");
  extracted["qq"].append("QQ 12345");
  extracted["qq"].append("qq xyz");  // no digit: no record
  extracted["email"].append("a@b.c");
  EXPECT_EQ(normalizer_.processExtractions(extracted), 0);
  ASSERT_EQ(extracted["phone"].size(), 2u);
  EXPECT_EQ(extracted["phone"][0]["raw"].asString(), "ph: 555 123 4567, 555 765 4321");
  EXPECT_EQ(extracted["phone"][0]["val"].asString(), "5551234567");
  EXPECT_EQ(extracted["phone"][1]["raw"].asString(), "ph: 555 123 4567, 555 765 4321");
  // The hash covers the ten normalised digits, not the raw text, so one number written in two ways
  // gives one md5.
  EXPECT_EQ(extracted["phone"][1]["md5"].asString(), text(ascommon::md5Hex("5557654321", 10)));
  ASSERT_EQ(extracted["qq"].size(), 1u);
  EXPECT_EQ(extracted["qq"][0]["raw"].asString(), "qq 12345");
  EXPECT_EQ(extracted["qq"][0]["val"].asString(), "12345");
  EXPECT_EQ(extracted["email"].size(), 1u);

  Json::Value failing;
  failing["phone"].append("12");
  normalizer_.processExtractions(failing);
  // With no record left the member is taken out, not kept as an empty array.
  EXPECT_FALSE(failing.isMember("phone"));
}

}  // namespace
