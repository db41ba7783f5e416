// The subject and the From display name against attachment names, each
// other and the plain text; QQ numbers against the Cc and To local parts.
#include <gtest/gtest.h>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "engines/codeheur/heur_world.h"

using namespace orvel_test;

namespace {

// Checks rules that compare one piece of a message with another: subject or sender name with
// attachment names, with each other or with the body, and extracted QQ numbers with recipient
// addresses. The name rules run from a table of headers and bodies. For the QQ rule,
// withExtracted() puts a chosen JSON text in the broken item, so that the tests decide what was
// extracted and can feed it malformed values.
class NameEqualityRules : public HeurWorld {
 protected:
  // The rule on the message with its extracted-values text replaced.
  float withExtracted(const char* rule, const std::vector<std::string>& headers, const std::string& json) {
    // The order matters: breaking the message makes the item, the given JSON then replaces its
    // extracted values, and only after that is the context built from the item for the rule to
    // read.
    CEmlItem* it = brokenItem(message(headers, "hi\r\n"));
    ascommon::sstring text(json.c_str());
    EXPECT_EQ(it->itemBox->Set(nsBBItem::EmlExtractedValues, BB_TYPE_TEXT, 1, &text), 0);
    return run(rule, context(it));
  }
};

// A mixed message whose attachment carries the disposition and file name.
std::string attached(const std::string& disposition, const std::string& body = "hello\r\n") {
  // The disposition goes in verbatim, so a case controls both its type and its file name. The
  // "--b" lines must agree with the boundary named in kMixed.
  return "--b\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n--b\r\nContent-Type: application/octet-stream\r\n" +
         "Content-Disposition: " + disposition + "\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b--\r\n";
}
// Cases that use attached() list this header, or the body would not be split and there would be no
// attachment. It must stay above kCases, which copies it during static initialization: within a
// file, objects are initialized in the order they are defined.
const std::string kMixed = "Content-Type: multipart/mixed; boundary=b";

const HeurCase kCases[] = {
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: Invoice 2024", kMixed}, 1.0f,
     attached("attachment; filename=\"INVOICE_2024.pdf\"")},
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: Invoice 2024", kMixed}, 0.0f,
     attached("inline; filename=\"INVOICE_2024.pdf\"")},
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: Invoice 2024", kMixed}, 0.0f,
     attached("Attachment; filename=\"INVOICE_2024.pdf\"")},  // the type is compared byte for byte
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: invoice", kMixed}, 1.0f, attached("attachment; filename=\"Invoice\"")},
    // A leading dot is no extension: the name is compared whole, the dot a separator.
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: invoice", kMixed}, 1.0f, attached("attachment; filename=\".invoice\"")},
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: !!! ???", kMixed}, 1.0f, attached("attachment; filename=\"__.pdf\"")},
    {"H_SUBJECT_EQ_ATTACHMENT_NAME", {"Subject: Invoice 2025", kMixed}, 0.0f,
     attached("attachment; filename=\"INVOICE_2024.pdf\"")},
    {"H_SUBJECT_EQ_FROM_NAME", {"Subject: Your Bank", "From: YOUR BANK <info@example.com>"}, 1.0f},
    {"H_SUBJECT_EQ_FROM_NAME", {"Subject: Your Bank", "From: Your Bank <info@example.com>, b@example.com"}, 0.0f},
    {"H_SUBJECT_EQ_FROM_NAME", {"Subject: Your Bank", "From: Other <info@example.com>"}, 0.0f},
    {"H_SUBJECT_EQ_FROM_NAME", {"Subject: Your Bank", "From: info@example.com"}, 0.0f},
    {"H_SUBJECT_CONTAINED_IN_BODY", {"Subject: Big offer"}, 1.0f, "See the Big offer inside\r\n"},
    {"H_SUBJECT_CONTAINED_IN_BODY", {"Subject: Big offer"}, 0.0f, "See the BIG OFFER inside\r\n"},
    {"H_SUBJECT_CONTAINED_IN_BODY", {"Subject: Big offer", "Content-Type: text/html"}, 0.0f,
     "<p>Big offer</p>\r\n"},
    {"H_SUBJECT_CONTAINED_IN_BODY", {"From: a@example.com"}, 0.0f, "Big offer\r\n"},
    {"H_FROM_NAME_EQ_ATTACHMENT_NAME", {"From: Scan Report <s@example.com>", kMixed}, 0.0f,
     attached("attachment; filename=\"scan-report.zip\"")},  // the hyphen is no separator
    {"H_FROM_NAME_EQ_ATTACHMENT_NAME", {"From: Scan Report <s@example.com>", kMixed}, 1.0f,
     attached("attachment; filename=\"scan_report.zip\"")},
    {"H_FROM_NAME_EQ_ATTACHMENT_NAME", {"From: s@example.com", kMixed}, 0.0f,
     attached("attachment; filename=\"s.zip\"")},
};

TEST_F(NameEqualityRules, TableOfCases) {
  for (const HeurCase& c : kCases) {
    SCOPED_TRACE(std::string(c.rule) + " on " + c.headers.front());
    EXPECT_EQ(run(c.rule, message(c.headers, c.body)), c.expected);
  }
}

TEST_F(NameEqualityRules, QQNumbersAgainstCcAndTo) {
  // "raw" and "norm" differ on purpose, to show which of them is compared.
  const std::string numbers = R"({"phone":[{"raw":"555"}],"qq":[{"raw":"QQ12345","norm":"12345"}]})";
  // Hits although the case differs: "qq12345" in the address against "QQ12345" in the JSON.
  EXPECT_EQ(withExtracted("H_QQ_EQUAL_TO_CC", {"Cc: qq12345@qq.example"}, numbers), 1.0f);
  EXPECT_EQ(withExtracted("H_QQ_EQUAL_TO_CC", {"To: b@example.com, QQ12345@qq.example"}, numbers), 1.0f);
  // The number stands in Bcc alone, which is not searched.
  EXPECT_EQ(withExtracted("H_QQ_EQUAL_TO_CC", {"Bcc: qq12345@qq.example", "To: b@example.com"}, numbers), 0.0f);
  EXPECT_EQ(withExtracted("H_QQ_EQUAL_TO_CC", {"Cc: 555@qq.example"}, numbers), 0.0f);  // a phone number
  // Equals "norm" but not "raw", so no hit: the raw form is what counts.
  EXPECT_EQ(withExtracted("H_QQ_EQUAL_TO_CC", {"Cc: 12345@qq.example"}, numbers), 0.0f);
}

// Whatever shape the extracted values take, the rule answers without throwing.
TEST_F(NameEqualityRules, QQNumbersFromAnyJson) {
  const std::vector<std::string> cc = {"Cc: 12345@qq.example"};
  // Just the first two shapes hit: "qq" must be an array of objects with a string under "raw". The
  // second shows that the search goes on past an entry that does not match.
  struct {
    const char* json;
    float expected;
  } cases[] = {
      {R"({"qq":[{"raw":"12345"}]})", 1.0f},
      {R"({"qq":[{"raw":"99999"},{"raw":"12345"}]})", 1.0f},
      {R"({"qq":[{"other":"12345"}]})", 0.0f},
      {R"({"qq":[{"raw":12345}]})", 0.0f},       // a number, not a string
      {R"({"qq":[{"raw":["12345"]}]})", 0.0f},
      {R"({"qq":{"raw":"12345"}})", 0.0f},        // an object, not an array
      {R"({"qq":"12345"})", 0.0f},
      {R"({"qq":["12345", null, 7]})", 0.0f},
      {R"(["qq"])", 0.0f},
      {R"("qq")", 0.0f},
      {"not json", 0.0f},
      {"", 0.0f},
  };
  for (const auto& c : cases) {
    // The message is broken anew for each case, so no JSON text carries over to the next.
    EXPECT_EQ(withExtracted("H_QQ_EQUAL_TO_CC", cc, c.json), c.expected) << c.json;
  }
}

TEST_F(NameEqualityRules, WithoutMessageNothingHits) {
  // Without a message there is nothing to compare, and two absent values must not count as equal.
  for (const char* rule : {"H_QQ_EQUAL_TO_CC", "H_SUBJECT_EQ_ATTACHMENT_NAME", "H_SUBJECT_EQ_FROM_NAME",
                           "H_SUBJECT_CONTAINED_IN_BODY", "H_FROM_NAME_EQ_ATTACHMENT_NAME"})
    EXPECT_EQ(runEmpty(rule), 0.0f) << rule;
}

}  // namespace
