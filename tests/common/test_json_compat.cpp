// The JsonCpp compatibility helper: older container and conversion rules,
// fixed writer bytes, locale-free numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_compat.h"

namespace {

Json::Value parsed(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(jsoncompat::parse(text, root, false)) << text;
  return root;
}

TEST(JsonCompat, NullCountsAsObjectAndArray) {
  const Json::Value null;
  EXPECT_TRUE(jsoncompat::isObject(null));
  EXPECT_TRUE(jsoncompat::isArray(null));
  EXPECT_TRUE(jsoncompat::isObject(Json::Value(Json::objectValue)));
  EXPECT_FALSE(jsoncompat::isArray(Json::Value(Json::objectValue)));
  EXPECT_FALSE(jsoncompat::isObject(Json::Value(3)));
  EXPECT_FALSE(jsoncompat::isArray(Json::Value("x")));

  EXPECT_TRUE(jsoncompat::member(null, "a").isNull());
  EXPECT_FALSE(jsoncompat::isMember(null, "a"));
  const Json::Value object = parsed(R"({"a": 1})");
  EXPECT_EQ(jsoncompat::member(object, "a").asInt(), 1);
  EXPECT_TRUE(jsoncompat::member(object, "b").isNull());
  EXPECT_TRUE(jsoncompat::isMember(object, "a"));
  EXPECT_THROW(jsoncompat::member(Json::Value(5), "a"), std::runtime_error);
  EXPECT_THROW(jsoncompat::isMember(parsed("[1]"), "a"), std::runtime_error);
}

TEST(JsonCompat, ConversionsThrowRuntimeError) {
  const Json::Value v = parsed(R"({"big": 4294967296, "neg": -1, "s": "12", "r": 2.9, "t": true})");
  EXPECT_EQ(jsoncompat::asInt(v["r"]), 2);
  EXPECT_EQ(jsoncompat::asInt(v["t"]), 1);
  EXPECT_EQ(jsoncompat::asInt(Json::Value()), 0);
  EXPECT_EQ(jsoncompat::asInt64(v["big"]), 4294967296LL);
  EXPECT_THROW(jsoncompat::asInt(v["big"]), std::runtime_error);
  EXPECT_THROW(jsoncompat::asUInt(v["neg"]), std::runtime_error);
  EXPECT_THROW(jsoncompat::asInt(v["s"]), std::runtime_error);
  EXPECT_THROW(jsoncompat::asInt(v), std::runtime_error);
  EXPECT_THROW(jsoncompat::asDouble(v["s"]), std::runtime_error);

  EXPECT_EQ(jsoncompat::asString(Json::Value()), "");
  EXPECT_EQ(jsoncompat::asString(v["t"]), "true");
  EXPECT_EQ(jsoncompat::asString(Json::Value(false)), "false");
  EXPECT_EQ(jsoncompat::asString(v["s"]), "12");
  EXPECT_THROW(jsoncompat::asString(v["neg"]), std::runtime_error);
  EXPECT_THROW(jsoncompat::asString(v["r"]), std::runtime_error);
  EXPECT_THROW(jsoncompat::asString(parsed("[]")), std::runtime_error);

  EXPECT_EQ(jsoncompat::guarded([&] { return v["neg"].asInt(); }), -1);
  EXPECT_THROW(jsoncompat::guarded([&] { return v["s"].asInt(); }), std::runtime_error);
}

TEST(JsonCompat, ParseReportsFailureAndCapsNesting) {
  Json::Value root(7);
  EXPECT_FALSE(jsoncompat::parse(std::string(), root, false));
  EXPECT_TRUE(root.isNull());
  std::string errors;
  EXPECT_FALSE(jsoncompat::parse("{\"a\":", 5, root, false, &errors));
  EXPECT_FALSE(errors.empty());
  EXPECT_FALSE(jsoncompat::parse(nullptr, 10, root, false));

  // Comments are accepted, and kept on request.
  EXPECT_TRUE(jsoncompat::parse(std::string("// lead\n{\"a\": 1 /* one */}"), root, true));
  EXPECT_TRUE(root["a"].hasComment(Json::commentAfterOnSameLine));
  EXPECT_TRUE(jsoncompat::parse(std::string("{\"a\": 1 /* one */}"), root, false));
  EXPECT_FALSE(root["a"].hasComment(Json::commentAfterOnSameLine));

  // Hostile nesting stops in the reader instead of exhausting the stack.
  EXPECT_THROW(jsoncompat::parse(std::string(100000, '['), root, false), std::runtime_error);
}

TEST(JsonCompat, RealNumbersAsPercentHashSixteenGTrimmed) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-3.25, "-3.25"},
      {123456.789, "123456.789"},
      {0.000125, "0.000125"},
      {1e-5, "1.000000000000000e-05"},
      {1e20, "1.000000000000000e+20"},
      {1.5e300, "1.500000000000000e+300"},
      {1e15, "1000000000000000.0"},  // "%#.16g" ends in a bare point
      {-2837653529078605.0, "-2837653529078605.0"},
      {9999999999999999.0, "1.000000000000000e+16"},
      {3.141592653589793, "3.141592653589793"},
      {2.0 / 3.0, "0.6666666666666666"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsoncompat::formatReal(c.value), c.text) << c.text;
  EXPECT_EQ(jsoncompat::formatReal(std::nan("")), "null");
  EXPECT_EQ(jsoncompat::formatReal(1.0 / 0.0), "1e+9999");
  EXPECT_EQ(jsoncompat::formatReal(-1.0 / 0.0), "-1e+9999");
}

// The same digits as the C library's "%#.16g", trimmed, over many values.
TEST(JsonCompat, RealNumbersAgreeWithPrintf) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  for (int i = 0; i < 20000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    char printed[64];
    std::snprintf(printed, sizeof printed, "%#.16g", value);
    std::string expected(printed);
    if (expected.find('e') == std::string::npos) {
      while (expected.size() > 2 && expected.back() == '0' && expected[expected.size() - 2] != '.') expected.pop_back();
      if (expected.back() == '.') expected += '0';
    }
    ASSERT_EQ(jsoncompat::formatReal(value), expected) << printed;
  }
}

TEST(JsonCompat, FastWriterBytes) {
  jsoncompat::FastWriter writer;
  EXPECT_EQ(writer.write(Json::Value()), "null\n");
  EXPECT_EQ(writer.write(Json::Value(Json::objectValue)), "{}\n");
  EXPECT_EQ(writer.write(Json::Value(Json::arrayValue)), "[]\n");
  Json::Value v;
  v["zeta"] = -7;
  v["alpha"] = Json::Value(Json::UInt64(18446744073709551615ULL));
  v["Beta"]["list"].append(true);
  v["Beta"]["list"].append(Json::Value());
  v["Beta"]["list"].append(0.5);
  v["text"] = "a\"b\\c/\n\t\x01\x1f\x7f\xc3\xa9";
  EXPECT_EQ(writer.write(v),
            "{\"Beta\":{\"list\":[true,null,0.5]},\"alpha\":18446744073709551615,"
            "\"text\":\"a\\\"b\\\\c/\\n\\t\\u0001\\u001F\x7f\xc3\xa9\",\"zeta\":-7}\n");
  // Strings and names may hold zero bytes.
  Json::Value nul;
  nul[std::string("k\0y", 3)] = std::string("a\0b", 3);
  EXPECT_EQ(writer.write(nul), "{\"k\\u0000y\":\"a\\u0000b\"}\n");
  // An index set past the end leaves null elements before it.
  Json::Value gaps(Json::arrayValue);
  gaps[2] = 1;
  gaps[4] = "x";
  EXPECT_EQ(writer.write(gaps), "[null,null,1,null,\"x\"]\n");
  // Escapes at the ends of a string and side by side.
  EXPECT_EQ(writer.write(Json::Value("\"\"x\\")), "\"\\\"\\\"x\\\\\"\n");
  EXPECT_EQ(jsoncompat::quoteString("\tab\n", 4), "\"\\tab\\n\"");
}

// Each byte that needs an escape, at every place in a longer text (the
// writer passes plain bytes several at a time), and bytes just around them.
TEST(JsonCompat, QuotedEscapesAtEveryOffset) {
  auto reference = [](const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      static const char kHex[] = "0123456789ABCDEF";
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  };
  const std::string plain = "abcdefghij!#[]~ \x7f\x80\xc3\xa9\xff!$%01";
  for (int special : {0x00, 0x01, 0x08, 0x1f, 0x22, 0x5c, 0x20, 0x21, 0x5b, 0x5d, 0x7f, 0x80, 0xa2, 0xdc}) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      text.insert(at, 1, static_cast<char>(special));
      EXPECT_EQ(jsoncompat::quoteString(text.data(), text.size()), reference(text)) << special << " at " << at;
      // Twice, side by side, and alone.
      text.insert(at, 1, static_cast<char>(special));
      EXPECT_EQ(jsoncompat::quoteString(text.data(), text.size()), reference(text)) << special << " at " << at;
    }
    const std::string one(1, static_cast<char>(special));
    EXPECT_EQ(jsoncompat::quoteString(one.data(), 1), reference(one));
    // In texts of every short length, the last bytes read as a shorter word.
    for (size_t length = 0; length <= 17; ++length)
      for (size_t at = 0; at <= length; ++at) {
        std::string text = plain.substr(0, length);
        text.insert(at, 1, static_cast<char>(special));
        EXPECT_EQ(jsoncompat::quoteString(text.data(), text.size()), reference(text)) << special << " in " << length;
      }
  }
  // Several escapes in one word, a low byte before bytes whose own test a
  // borrow could upset, and a text of nothing but escapes.
  for (const std::string& text : {std::string("a\"\\\n\x01\x7f\"b", 8), std::string("\x00\x80\x21\x23\x5d\xa0\x60\x1f", 8),
                                 std::string("\x1f\x20\x22\x5c\x5d\x21\x00\x01\x02", 9), std::string(19, '"')})
    EXPECT_EQ(jsoncompat::quoteString(text.data(), text.size()), reference(text));
}

// The size a writer expects only sizes its buffer: the bytes are the same
// whether the document fits, fills it exactly, or grows it once or many
// times, also when the growth falls inside a string's escapes.
TEST(JsonCompat, FastWriterBytesWhateverItsExpectedSize) {
  Json::Value request;
  request["chars"]["val"]["Total"] = 361;
  request["fipr"]["bd"] = std::string(300, 'A') + "+/=";
  request["header"]["from"].append("3f8be278eee137c4658854ccf80deb85");
  request["list"].append(std::string(40, '\x01'));  // each byte six in the document
  request["list"].append(std::string(7, '"') + std::string(9, 'x') + "\\");
  request["list"].append(-12.5);
  request["list"].append(Json::Value());
  request["n"] = Json::Value(Json::UInt64(18446744073709551615ULL));
  request["z"] = Json::Value(Json::Int64(-9223372036854775807LL - 1));
  const std::string plain = jsoncompat::FastWriter().write(request);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_EQ(plain, Json::FastWriter().write(request));
#pragma GCC diagnostic pop
  for (size_t expected : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, plain.size() - 1, plain.size(),
                          plain.size() + 1, 10 * plain.size()})
    EXPECT_EQ(jsoncompat::FastWriter(expected).write(request), plain) << expected;
  // One writer, documents one after the other, larger and smaller.
  jsoncompat::FastWriter writer(16);
  EXPECT_EQ(writer.write(request), plain);
  EXPECT_EQ(writer.write(Json::Value(7)), "7\n");
  EXPECT_EQ(writer.write(request), plain);
}

// A member set gives the members and values operator[] gives, whatever the
// order of its names, on a null or empty object (members inserted at once)
// and on one with members already (one by one).
TEST(JsonCompat, MemberSetActsAsOperatorIndex) {
  struct SCase {
    const jsoncompat::MemberSet& set;
    std::vector<const char*> names;
  };
  static const jsoncompat::MemberSet kPackage{"v", "engines", "item"};
  static const jsoncompat::MemberSet kMixed{"b", "a", "ab", "", "\xc3\xa9", "A", "aa", "~"};
  static const jsoncompat::MemberSet kOne{"x"};
  const SCase cases[] = {{kPackage, {"v", "engines", "item"}},
                         {kMixed, {"b", "a", "ab", "", "\xc3\xa9", "A", "aa", "~"}},
                         {kOne, {"x"}}};
  auto valuesFor = [](size_t count) {
    const Json::Value kinds[] = {Json::Value(3),      Json::Value("text"), Json::Value(),
                                 parsed("{\"k\":[1,{\"z\":null}]}"), Json::Value(Json::UInt64(1) << 40),
                                 Json::Value(0.5),    Json::Value(true),   Json::Value(Json::arrayValue)};
    std::vector<Json::Value> values;
    for (size_t i = 0; i < count; ++i) values.push_back(kinds[(i * 3 + count) % 8]);
    return values;
  };
  const Json::Value targets[] = {Json::Value(), Json::Value(Json::objectValue), parsed("{\"zz\":1,\"a0\":[1]}"),
                                 parsed("{\"v\":\"old\",\"x\":{}}")};
  for (const SCase& c : cases)
    for (const Json::Value& target : targets) {
      std::vector<Json::Value> values = valuesFor(c.names.size());
      Json::Value plain = target;
      for (size_t i = 0; i < c.names.size(); ++i) plain[Json::StaticString(c.names[i])] = values[i];
      Json::Value quick = target;
      c.set.set(quick, values);
      EXPECT_EQ(quick, plain) << c.names.size() << " on " << jsoncompat::FastWriter().write(target);
      EXPECT_EQ(jsoncompat::FastWriter().write(quick), jsoncompat::FastWriter().write(plain));
      EXPECT_EQ(quick.size(), plain.size());
    }
  // Wrong uses: a name twice, a value too few or too many, a target that is
  // no object (refused as operator[] refuses it).
  EXPECT_THROW(jsoncompat::MemberSet({"a", "b", "a"}), std::invalid_argument);
  std::vector<Json::Value> two(2);
  Json::Value object;
  EXPECT_THROW(kPackage.set(object, two), std::invalid_argument);
  EXPECT_THROW(kOne.set(object, two), std::invalid_argument);
  std::vector<Json::Value> one(1);
  Json::Value number(3);
  EXPECT_ANY_THROW(kOne.set(number, one));
  EXPECT_ANY_THROW(number[Json::StaticString("x")] = 1);
}

// The writer's strings and member names, short ones written by their own
// path, are quoteString's: every special byte at every place of texts of up
// to nine bytes, at the end of a buffer that must grow for them.
TEST(JsonCompat, FastWriterStringsAreQuoteStrings) {
  const std::string plain = "ab\x7f\xc3\xa9z!~x";
  for (int special : {0x00, 0x01, 0x09, 0x0a, 0x1f, 0x22, 0x5c, 0x20, 0x7f, 0x80, 0xff})
    for (size_t length = 0; length <= 9; ++length)
      for (size_t at = 0; at <= length; ++at) {
        std::string text = plain.substr(0, length);
        if (at < length) text[at] = static_cast<char>(special);
        const std::string quoted = jsoncompat::quoteString(text.data(), text.size());
        Json::Value object;
        object[text] = Json::Value(text);
        EXPECT_EQ(jsoncompat::FastWriter().write(object), "{" + quoted + ":" + quoted + "}\n");
        // A first buffer of 64 bytes: the text starts before its end, at it, or just past it.
        for (size_t pad : {size_t{0}, size_t{56}, size_t{58}, size_t{59}, size_t{60}}) {
          Json::Value list(Json::arrayValue);
          list.append(std::string(pad, 'p'));
          list.append(text);
          EXPECT_EQ(jsoncompat::FastWriter().write(list), "[\"" + std::string(pad, 'p') + "\"," + quoted + "]\n")
              << special << " at " << at << " after " << pad;
        }
      }
}

TEST(JsonCompat, StyledWriterBytes) {
  jsoncompat::StyledWriter writer;
  EXPECT_EQ(writer.write(Json::Value()), "null\n");
  EXPECT_EQ(writer.write(Json::Value(Json::objectValue)), "{}\n");
  Json::Value v;
  v["b"] = 1.0;
  v["a"]["empty"] = Json::Value(Json::arrayValue);
  v["a"]["short"].append(1);
  v["a"]["short"].append("two");
  v["c"].append(Json::Value(Json::objectValue));
  v["c"].append(v["a"]["short"]);
  EXPECT_EQ(writer.write(v),
            "{\n"
            "   \"a\" : {\n"
            "      \"empty\" : [],\n"
            "      \"short\" : [ 1, \"two\" ]\n"
            "   },\n"
            "   \"b\" : 1.0,\n"
            "   \"c\" : [\n"
            "      {},\n"
            "      [ 1, \"two\" ]\n"
            "   ]\n"
            "}\n");

  // An array goes to one element a line from 25 elements, or a line of 74.
  Json::Value many(Json::arrayValue);
  for (int i = 0; i < 25; ++i) many.append(i % 10);
  std::string expected = "[\n";
  for (int i = 0; i < 25; ++i) expected += "   " + std::to_string(i % 10) + (i < 24 ? ",\n" : "\n");
  expected += "]\n";
  EXPECT_EQ(writer.write(many), expected);
  Json::Value wide(Json::arrayValue);
  wide.append(std::string(30, 'x'));
  wide.append(std::string(34, 'y'));  // 4 + 2 + 32 + 36 = 74
  EXPECT_EQ(writer.write(wide), "[\n   \"" + std::string(30, 'x') + "\",\n   \"" + std::string(34, 'y') + "\"\n]\n");
  wide[1] = std::string(33, 'y');  // 73: one line
  EXPECT_EQ(writer.write(wide), "[ \"" + std::string(30, 'x') + "\", \"" + std::string(33, 'y') + "\" ]\n");
}

// Layout and member order agree with the installed library's own styled and
// compact writers for values whose scalars both write alike (integers,
// booleans, null, plain ASCII strings).
TEST(JsonCompat, LayoutAgreesWithTheLibrarysWriters) {
  std::mt19937 random(7);
  std::function<Json::Value(int)> make = [&](int depth) -> Json::Value {
    const int kind = static_cast<int>(random() % (depth > 3 ? 4 : 6));
    switch (kind) {
      case 0:
        return Json::Value(static_cast<int>(random() % 2000) - 1000);
      case 1:
        return Json::Value(std::string(random() % 30, static_cast<char>('a' + random() % 26)));
      case 2:
        return random() % 2 ? Json::Value(true) : Json::Value();
      case 3:
        return Json::Value(Json::UInt(random()));
      case 4: {
        Json::Value array(Json::arrayValue);
        const int n = static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i) array.append(make(depth + 1));
        return array;
      }
      default: {
        Json::Value object(Json::objectValue);
        const int n = static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) object["k" + std::to_string(random() % 50)] = make(depth + 1);
        return object;
      }
    }
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  for (int i = 0; i < 300; ++i) {
    const Json::Value value = make(0);
    ASSERT_EQ(jsoncompat::StyledWriter().write(value), Json::StyledWriter().write(value));
    ASSERT_EQ(jsoncompat::FastWriter().write(value), Json::FastWriter().write(value));
  }
#pragma GCC diagnostic pop
}

// Literal member names: the same members, order and bytes as copied names,
// whichever form added a member first, and in copies of the value.
TEST(JsonCompat, LiteralMemberNamesActAsCopiedNames) {
  using namespace jsoncompat::literals;
  Json::Value literal;
  Json::Value copied;
  literal["pkg"_key]["v"_key] = 3;
  copied["pkg"]["v"] = 3;
  literal["opt"_key]["2attempt"_key] = 1;
  copied["opt"]["2attempt"] = 1;
  literal[std::string("pkg")]["item"_key] = Json::UInt(4);  // found again by the copied form
  copied["pkg"]["item"] = Json::UInt(4);
  literal["od"] = Json::Value(Json::objectValue);
  literal["od"_key]["from"_key] = "x";  // the literal form finds a copied name
  copied["od"]["from"] = "x";
  literal["a"_key] = Json::Value(Json::arrayValue);
  copied["a"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(literal.size(), 4u);
  EXPECT_EQ(literal["pkg"_key].size(), 2u);
  EXPECT_EQ(literal, copied);
  EXPECT_EQ(jsoncompat::FastWriter().write(literal), jsoncompat::FastWriter().write(copied));
  EXPECT_EQ(jsoncompat::StyledWriter().write(literal), jsoncompat::StyledWriter().write(copied));
  const Json::Value copy = literal;
  EXPECT_EQ(jsoncompat::FastWriter().write(copy), jsoncompat::FastWriter().write(copied));
  EXPECT_TRUE(jsoncompat::isMember(copy["opt"], "2attempt"));
  // A scalar still refuses members, as with copied names.
  Json::Value scalar(1);
  EXPECT_THROW(scalar["v"_key], std::exception);
  EXPECT_THROW(scalar["v"], std::exception);
}

// The same value, member types included (Value's == compares the types).
bool sameTyped(const Json::Value& a, const Json::Value& b) {
  if (a.type() != b.type()) return false;
  if (!a.isObject()) return a == b;
  if (a.getMemberNames() != b.getMemberNames()) return false;
  for (const std::string& name : a.getMemberNames())
    if (!sameTyped(a[name], b[name])) return false;
  return true;
}

TEST(JsonCompat, CountsReadAsTheReaderReadsThem) {
  const char* const read[] = {
      "{}",
      "{\"Total\":0}",
      "{\"Total\":12,\"Groups\":{\"European\":12,\"Other\":0},\"Scripts\":{}}",
      "{\"Total\":2147483647,\"Groups\":{},\"Scripts\":{\"Latin\":7,\"Common\":5}}",
      "{\"a\":1,\"a\":2}",                  // the later one wins
      "{\"a\":{\"b\":1},\"a\":3}",          // an object replaced by a number
      "{\"a\":4,\"a\":{\"c\":{}}}",         // and the other way round
      "{\"\":1,\"x y_z-9\":10}",            // empty and odd names
      "{\"a\":{\"b\":{\"c\":{\"d\":1000000000}}}}",
  };
  for (const char* text : read) {
    Json::Value quick;
    Json::Value plain;
    ASSERT_TRUE(jsoncompat::parseCounts(text, std::strlen(text), quick)) << text;
    ASSERT_TRUE(jsoncompat::parse(text, std::strlen(text), plain, false)) << text;
    EXPECT_TRUE(sameTyped(quick, plain)) << text;
  }
  // Anything outside the shape is left to the reader.
  const char* const refused[] = {
      "",           "{",          "[]",          "1",           "{\"a\":1",     "{\"a\":1}x",      "{\"a\":1}\n",
      "{ }",        "{\"a\": 1}", "{\"a\":-1}",  "{\"a\":1.5}", "{\"a\":01}",   "{\"a\":2147483648}",
      "{\"a\":99999999999}", "{\"a\":\"s\"}", "{\"a\":true}", "{\"a\":null}", "{\"a\":[1]}",
      "{\"a\\\"b\":1}", "{\"a\":1,}", "{,\"a\":1}", "{\"a\"1}",  "{a:1}",
      "{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":{\"f\":{\"g\":{\"h\":{\"i\":{}}}}}}}}}}",  // too deep
  };
  for (const char* text : refused) {
    Json::Value quick;
    EXPECT_FALSE(jsoncompat::parseCounts(text, std::strlen(text), quick)) << text;
  }
  Json::Value none;
  EXPECT_FALSE(jsoncompat::parseCounts(nullptr, 0, none));
}

// Read onto a shape: the reader's value or a refusal, never another value.
TEST(JsonCompat, CountsReadOntoAShapeAsTheReaderReadsThem) {
  using namespace jsoncompat::literals;
  Json::Value shape(Json::objectValue);
  shape["T"_key] = Json::Value();
  Json::Value& groups = shape["G"_key] = Json::Value(Json::objectValue);
  groups["a"_key] = Json::Value();
  groups["b"_key] = Json::Value();
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {"{\"T\":1,\"G\":{\"a\":2,\"b\":3},\"S\":{\"x\":4}}", true},
      {"{\"G\":{\"b\":3,\"a\":0},\"T\":7}", true},                 // any order
      {"{\"T\":1,\"G\":{\"a\":2,\"b\":3,\"c\":5},\"S\":{}}", true},    // more than the shape
      {"{\"T\":{\"u\":1},\"G\":5}", true},                            // other kinds than the shape's
      {"{\"T\":1,\"G\":{\"a\":2}}", false},                           // a shape member missing
      {"{\"G\":{\"a\":2,\"b\":3}}", false},
      {"{}", false},
      {"{\"T\":1,\"T\":2,\"G\":{\"a\":2,\"b\":3}}", false},           // a name twice
      {"{\"T\":1,\"G\":{\"a\":2,\"b\":3},\"G\":{\"a\":1,\"b\":1}}", false},
      {"{\"T\":1,\"G\":{\"a\":2,\"a\":4,\"b\":3}}", false},
      {"{\"T\":1,\"G\":{\"a\":2,\"b\":3},\"S\":{\"x\":1,\"x\":2}}", false},
      {"{\"T\":1,\"G\":{\"a\":2,\"b\":3},\"S\":1,\"S\":2}", false},
      {"{\"T\":1,\"G\":{\"a\":-2,\"b\":3}}", false},                  // outside the quick shape
  };
  for (const auto& c : cases) {
    Json::Value quick;
    EXPECT_EQ(jsoncompat::parseCounts(c.text, std::strlen(c.text), quick, shape), c.read) << c.text;
    if (!c.read) continue;
    Json::Value plain;
    ASSERT_TRUE(jsoncompat::parse(c.text, std::strlen(c.text), plain, false)) << c.text;
    EXPECT_TRUE(sameTyped(quick, plain)) << c.text;
    EXPECT_EQ(jsoncompat::FastWriter().write(quick), jsoncompat::FastWriter().write(plain)) << c.text;
  }
  // A shape object of more members than are looked up among themselves.
  Json::Value wide(Json::objectValue);
  std::string all = "{";
  std::string missing = "{";
  for (int i = 0; i < 20; ++i) {
    const std::string name = "m" + std::to_string(i);
    wide[name] = Json::Value();
    all += (i ? ",\"" : "\"") + name + "\":" + std::to_string(i);
    if (i != 13) missing += (i ? ",\"" : "\"") + name + "\":1";
  }
  all += ",\"extra\":{\"x\":0}}";
  missing += "}";
  Json::Value quick;
  Json::Value plain;
  ASSERT_TRUE(jsoncompat::parseCounts(all.data(), all.size(), quick, wide));
  ASSERT_TRUE(jsoncompat::parse(all.data(), all.size(), plain, false));
  EXPECT_TRUE(sameTyped(quick, plain));
  EXPECT_FALSE(jsoncompat::parseCounts(missing.data(), missing.size(), quick, wide));
  // The shape itself is left as it was.
  EXPECT_TRUE(shape["T"_key].isNull());
  EXPECT_EQ(shape["G"_key].size(), 2u);
}

}  // namespace
