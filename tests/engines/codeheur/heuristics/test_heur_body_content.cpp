// Body content rules: extracted values, the sender's own address, crypto
// currency counts and HTML that renders to white space.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engines/codeheur/heuristics/body_world.h"

using namespace orvel_test;

namespace {

class BodyContent : public BodyWorld {};

const std::vector<std::string> kExtractionRules = {"H_SUMM_TPH_A", "H_PHONE_IN_BODY", "H_EMAIL_BODY_EQ_FROM"};

TEST_F(BodyContent, ExtractedValues) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));  // From: ann@example.com
  struct Case {
    std::optional<std::string> json;
    std::vector<std::string> hits;
  } cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"not json", {}},
      {R"(["email"])", {}},
      {R"({"qq":["12345"]})", {}},
      {R"({"phone":[]})", {"H_PHONE_IN_BODY"}},
      {R"({"phone_intl":["+1 555"]})", {"H_PHONE_IN_BODY"}},
      {R"({"email":["bob@example.org"]})", {"H_SUMM_TPH_A"}},
      {R"({"email":["ann@example.com"]})", {"H_SUMM_TPH_A", "H_EMAIL_BODY_EQ_FROM"}},
      {R"({"emails2":["x@example.net","ann@example.com"]})", {"H_SUMM_TPH_A", "H_EMAIL_BODY_EQ_FROM"}},
      {R"({"email":["Ann@example.com"]})", {"H_SUMM_TPH_A"}},      // the From addresses are lower-case
      {R"({"email":"ann@example.com"})", {"H_SUMM_TPH_A"}},        // not an array
      {R"({"mail":["ann@example.com"]})", {}},                     // no pattern named "email..."
      {R"({"email":[5,"ann@example.com"],"phone":["1"]})", {"H_SUMM_TPH_A", "H_PHONE_IN_BODY", "H_EMAIL_BODY_EQ_FROM"}},
  };
  for (const Case& c : cases) {
    setText(it, nsBBItem::EmlExtractedValues, c.json);
    EXPECT_EQ(hits(kExtractionRules, it), c.hits) << c.json.value_or("<absent>");
  }
  // Without a From header, or with one that holds no valid address.
  for (const char* from : {"X-From: ann@example.com", "From: not an address"}) {
    CEmlItem* other = brokenItem(message({from, "To: bob@example.org", "Subject: s"}, "text\r\n"));
    setText(other, nsBBItem::EmlExtractedValues, std::string(R"({"email":["ann@example.com"]})"));
    EXPECT_EQ(run("H_EMAIL_BODY_EQ_FROM", other), 0.0f) << from;
    EXPECT_EQ(run("H_SUMM_TPH_A", other), 1.0f) << from;
  }
}

TEST_F(BodyContent, ExtractedValuesAreReadOncePerContext) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  setText(it, nsBBItem::EmlExtractedValues, std::string(R"({"phone":["1"]})"));
  CEmlContextInterface context;
  context.SetStructs(it);
  void* handle = static_cast<ContextInterface*>(&context);
  EXPECT_EQ(engine_._evaluate("H_PHONE_IN_BODY", handle, nullptr), 1.0f);
  // The context keeps what it parsed for its message.
  setText(it, nsBBItem::EmlExtractedValues, std::string(R"({"email":["x@example.net"]})"));
  EXPECT_EQ(engine_._evaluate("H_PHONE_IN_BODY", handle, nullptr), 1.0f);
  EXPECT_EQ(engine_._evaluate("H_SUMM_TPH_A", handle, nullptr), 0.0f);
  // A new context reads the store again.
  EXPECT_EQ(run("H_SUMM_TPH_A", it), 1.0f);
  // So does the same context over another item.
  CEmlItem* other = brokenItem(plainOnly("other\r\n"));
  setText(other, nsBBItem::EmlExtractedValues, std::string(R"({"email":["x@example.net"]})"));
  context.SetStructs(other);
  EXPECT_EQ(engine_._evaluate("H_SUMM_TPH_A", handle, nullptr), 1.0f);
  EXPECT_EQ(engine_._evaluate("H_PHONE_IN_BODY", handle, nullptr), 0.0f);
}

TEST_F(BodyContent, CryptoCountAndEmptyRenderedHtml) {
  CEmlItem* it = brokenItem(plainOnly("text\r\n"));
  for (auto [value, hit] : {std::pair{std::optional<int32_t>(), 0.0f}, {0, 0.0f}, {-1, 0.0f}, {1, 1.0f}}) {
    setInt(it, nsBBItem::EmlCryptoCount, value);
    EXPECT_EQ(run("H_HAS_CRYPTOCURRENCY", it), hit);
  }
  struct Case {
    std::string message;
    float hit;
  } cases[] = {
      {htmlOnly("<table><tr><td><img src=\"cid:x\"></td></tr></table>"), 1},  // markup without text
      {htmlOnly("<p> \t </p>\r\n<div>\r\n</div>"), 1},
      {htmlOnly("<p>\xC2\xA0\xC2\xA0</p>"), 0},  // no-break spaces are not white space here
      {htmlOnly("<p>words</p>"), 0},
      {plainOnly("\r\n"), 0},  // no HTML part
      {alternative("text", "<p>  </p>"), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(run("H_TH_DECODED_EMPTY", brokenItem(c.message)), c.hit) << c.message;
}

}  // namespace
