// Extracted values of broken messages: the shipped expressions over an HTML
// message, the search rules (texts, forms, hit limit, size cap), the URL cut
// of phone searches and the normalisers' part.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>

#include "common/json_compat.h"
#include "engines/clouddata/regex_extractions.h"
#include "orvelbr/breaker_world.h"

using namespace orvel_test;

namespace {

// Searches whole messages with the loaded expressions and reads the stored values and coin count
// back from the item's box. useExpressions has to come first, since applying the settings is what
// loads the expression file; extract then breaks a message and repeats the search with arguments
// of the test's choice. The last three tests leave the messages aside and run the compiled
// expressions on generated texts, to show that the shortcuts (required bytes, anchors, spans) lose
// no match that a plain search finds.
std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

// The fixed subject holds nothing the shipped expressions look for, so what a test finds comes
// from the body.
std::string html(const std::string& body) {
  return "From: a@example.com\r\nSubject: Offer\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>" + body +
         "</body></html>\r\n";
}

class RegexExtractionsTest : public BreakerWorld {
 protected:
  // The breaker loads ini (the shipped file when empty) from its data folder.
  void useExpressions(const std::string& ini = "") {
    if (ini.empty())
      std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/data/asextract.ini", data_ / "asextract.ini",
                                 std::filesystem::copy_options::overwrite_existing);
    else
      writeFile(data_ / "asextract.ini", ini);
    ASSERT_EQ(applyBreaker(), 0) << lastErrorMessage();
    // Without this check, a file that failed to load would let the tests that expect "<absent>"
    // pass for the wrong reason.
    ASSERT_NE(breaker_->shared()->extractRegexes, nullptr);
  }
  // The message broken, then searched again with these arguments in place
  // of what the body step wrote.
  CEmlItem* extract(const std::string& message, bool normalisers = true, int32_t maxTextSize = 102400) {
    CEmlItem* it = item(message);
    EXPECT_EQ(breaker_->Break(kSession, 1, it), 0) << lastErrorMessage();
    // Break has already searched the message and may have stored both properties; left in place,
    // they would hide that the call below stored nothing.
    it->itemBox->Remove(nsBBItem::EmlExtractedValues);
    it->itemBox->Remove(nsBBItem::EmlCryptoCount);
    const auto* shared = breaker_->shared();
    EXPECT_EQ(CloudUtils::storeRegexExtractions(it, shared->extractRegexes, maxTextSize,
                                                normalisers ? shared->phoneQQ : nullptr,
                                                normalisers ? shared->crypto : nullptr),
              0);
    return it;
  }
  static Json::Value values(CEmlItem* it) {
    Json::Value v;
    const std::string json = textProp(it, nsBBItem::EmlExtractedValues);
    if (json != "<absent>") {
      EXPECT_TRUE(jsoncompat::parse(json, v, false)) << json;
    }
    return v;
  }
  static int32_t coinCount(CEmlItem* it) {
    const auto* count = static_cast<const int32_t*>(it->itemBox->Get(nsBBItem::EmlCryptoCount, BB_TYPE_INT, 0, nullptr));
    // -1 stands for no property, which differs from a stored count of 0.
    return count ? *count : -1;
  }
};

TEST_F(RegexExtractionsTest, ShippedExpressionsFindAllFourInHtml) {
  useExpressions();
  CEmlItem* it = extract(html(
      "<p>Call +1 (555) 123-4567 now.</p><p>QQ: 12345678</p>"
      "<p>Pay to 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa or write to <b>Joe.Doe@Example.com</b>.</p>"));
  const Json::Value v = values(it);
  // The eight digits of the QQ number fit the first phone expression too, but the phone normaliser
  // wants at least nine, so one phone record remains.
  ASSERT_EQ(v["phone"].size(), 1u) << v;
  EXPECT_EQ(v["phone"][0]["val"].asString(), "15551234567");
  ASSERT_EQ(v["qq"].size(), 1u) << v;
  EXPECT_EQ(v["qq"][0]["val"].asString(), "12345678");
  ASSERT_EQ(v["btc"].size(), 1u) << v;
  EXPECT_EQ(v["btc"][0]["val"].asString(), "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa");
  EXPECT_EQ(v["btc"][0]["type"].asString(), "btc");
  EXPECT_EQ(jsoncompat::FastWriter().write(v["email"]), "[\"joe.doe@example.com\"]\n");
  EXPECT_EQ(coinCount(it), 1);
  // Compact, members in name order, one line feed.
  const std::string json = textProp(it, nsBBItem::EmlExtractedValues);
  EXPECT_EQ(json.find("\": "), std::string::npos) << json;
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  EXPECT_LT(json.find("\"btc\""), json.find("\"email\""));
}

// The body step stores the values with the breaker's own settings.
TEST_F(RegexExtractionsTest, BreakingStoresTheExtractedValues) {
  const std::string message = html(
      "<p>Call +1 (555) 123-4567, QQ 12345678, pay 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa, mail joe@example.com</p>");
  useExpressions();
  CEmlItem* it = item(message);
  ASSERT_EQ(breaker_->Break(kSession, 1, it), 0) << lastErrorMessage();
  const Json::Value v = values(it);
  for (const char* member : {"phone", "qq", "btc", "email"}) EXPECT_EQ(v[member].size(), 1u) << member << v;
  EXPECT_EQ(coinCount(it), 1);

  // A setting takes effect at the next applyBreaker. With a cap of 0 neither property is written,
  // not even a count of zero.
  setting("/eml/breaker/RegexMaxBufferSize", "0");
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* capped = item(message);
  ASSERT_EQ(breaker_->Break(kSession, 1, capped), 0);
  EXPECT_EQ(textProp(capped, nsBBItem::EmlExtractedValues), "<absent>");
  EXPECT_EQ(coinCount(capped), -1);
}

TEST_F(RegexExtractionsTest, CasesAndHitLimits) {
  setting("/eml/filter/rtda/query/maxHitPerRegex", "3");
  // The section "[word:s]" is searched with case kept and stored under "word"; the sections
  // without ":s" give lower-case values.
  useExpressions("[num]\n(?<num>[0-9]+)\n[word:s]\n(?<word>Ab[a-z]*)\n[lower]\n(?<lower>ab[a-z]*)\n");
  // Plain text first seen as itself, then the subject.
  CEmlItem* it = item("Subject: 7 Abz\r\n\r\n1 1 1 2 3 4 Abc abd\r\n");
  ASSERT_EQ(breaker_->Break(kSession, 1, it), 0);
  const Json::Value v = values(it);
  // Three hits per text, a repeated value kept once; the subject searched afresh.
  EXPECT_EQ(jsoncompat::FastWriter().write(v["num"]), "[\"1\",\"7\"]\n");
  EXPECT_EQ(jsoncompat::FastWriter().write(v["word"]), "[\"Abc\",\"Abz\"]\n");
  EXPECT_EQ(jsoncompat::FastWriter().write(v["lower"]), "[\"abc\",\"abd\",\"abz\"]\n");
  EXPECT_EQ(coinCount(it), 0);  // a crypto normaliser and values: the count is written
}

TEST_F(RegexExtractionsTest, SizeCapAndLongCaptures) {
  useExpressions("[num]\n(?<num>[0-9]+)\n");
  const std::string message = "Subject: x\r\n\r\nabcdef 12 " + std::string(300, '9') + "\r\n";
  EXPECT_EQ(textProp(extract(message, true, 0), nsBBItem::EmlExtractedValues), "<absent>");
  // The cap cuts the text and does not refuse it: 7 bytes leave "abcdef ", 9 leave "abcdef 12",
  // and -1 means no cap.
  EXPECT_EQ(textProp(extract(message, true, 7), nsBBItem::EmlExtractedValues), "<absent>");
  EXPECT_EQ(textProp(extract(message, true, 9), nsBBItem::EmlExtractedValues), "{\"num\":[\"12\"]}\n");
  const Json::Value whole = values(extract(message, true, -1));
  ASSERT_EQ(whole["num"].size(), 2u);
  // A value keeps at most 255 bytes, here 255 of the 300 nines.
  EXPECT_EQ(whole["num"][1].asString(), std::string(255, '9'));
}

TEST_F(RegexExtractionsTest, WithoutNormalisersTheirMembersGo) {
  useExpressions();
  // Both numbers match their expressions, but phone and btc values are stored only in normalised
  // form, so without normalisers nothing is left and no count is written.
  CEmlItem* it = extract(html("<p>+1 555 123 4567 and 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa</p>"), false);
  EXPECT_EQ(textProp(it, nsBBItem::EmlExtractedValues), "<absent>");
  EXPECT_EQ(coinCount(it), -1);
  // With them, an address that fails its checksum leaves the member out but the count is written.
  CEmlItem* bad = extract(html("<p>1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb</p>"));
  EXPECT_EQ(textProp(bad, nsBBItem::EmlExtractedValues), "<absent>");
  EXPECT_EQ(coinCount(bad), 0);
}

TEST_F(RegexExtractionsTest, NoFileNoValues) {
  ASSERT_EQ(applyBreaker(), 0);
  // A missing expression file is no error: applyBreaker and the search still return 0, and neither
  // property is written. useExpressions is not used here because it insists on a loaded set.
  CEmlItem* it = extract(html("<p>joe@example.com</p>"));
  EXPECT_EQ(textProp(it, nsBBItem::EmlExtractedValues), "<absent>");
  EXPECT_EQ(coinCount(it), -1);
}

TEST_F(RegexExtractionsTest, WithoutTextPartsOnlyTheSubjectIsSearched) {
  useExpressions();
  const Json::Value v = values(extract(
      "Subject: Mail Joe@Example.com\r\nContent-Type: application/octet-stream\r\n\r\nann@example.net\r\n"));
  EXPECT_EQ(jsoncompat::FastWriter().write(v["email"]), "[\"joe@example.com\"]\n") << v;
}

// The letter summaries take the "email" expression of the loaded set.
TEST_F(RegexExtractionsTest, TextSummariesMarkAddressesWithTheEmailExpression) {
  // Gives the summary of the first plain text part. The messages hold no capital A, so an 'A' in
  // the result comes from a marked address.
  auto summary = [this](const char* message) {
    CEmlItem* it = item(message);
    EXPECT_EQ(breaker_->Break(kSession, 1, it), 0);
    const auto* part = parts(it) ? parts(it)->getTextPlainParts()->getAt(0) : nullptr;
    const auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody) : nullptr;
    return body ? text(body->m_mbsSummary) : "<no body>";
  };
  ASSERT_EQ(applyBreaker(), 0);
  EXPECT_EQ(summary("Subject: x\r\n\r\nwrite joe@example.com\r\n").find('A'), std::string::npos);
  // A new data folder loads the expressions again.
  TempDir other;
  std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/data/asextract.ini", other / "asextract.ini");
  setting("/eml/global/SharedDataPath", other.path().native());
  ASSERT_EQ(applyBreaker(), 0);
  EXPECT_NE(summary("Subject: x\r\n\r\nwrite joe@example.com\r\n").find('A'), std::string::npos);
}

TEST_F(RegexExtractionsTest, PhoneSearchesSkipUrls) {
  useExpressions();
  // The ten digits in the URL would pass as a phone number if the URL were not cut out first.
  const Json::Value v = values(extract("Subject: x\r\n\r\nsee http://example.com/5551234567 or 555 765 4321\r\n"));
  ASSERT_EQ(v["phone"].size(), 1u) << v;
  EXPECT_EQ(v["phone"][0]["val"].asString(), "5557654321");
}

TEST_F(RegexExtractionsTest, RemoveUrls) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"word http://x.y/z 123", "word  123"},
      {"a www.b.c>d", "a >d"},
      {"https://a\"b ftp://c\rfile://d\ne", "\"b \r\ne"},
      {"HTTP://upper stays", "HTTP://upper stays"},
      {"no markers", "no markers"},
      {"tail http://x", "tail "},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The old text must be gone even for an empty input, which succeeds here.
    ascommon::sstring out("old");
    EXPECT_EQ(CloudUtils::removeUrls(ascommon::sstring(c.in.data(), c.in.size()), &out), 0);
    EXPECT_EQ(text(out), c.out) << c.in;
  }
}

}  // namespace

// A text without the bytes a shipped expression requires is not searched:
// over many texts made of its near-misses, none of those skipped holds a
// match, and the e-mail and phone expressions do require bytes.
TEST_F(RegexExtractionsTest, SkippedTextsHoldNoMatch) {
  useExpressions();
  const CBreakingRegexList& expressions = *breaker_->shared()->extractRegexes;
  const std::vector<std::string> pieces = {"a", "z", "Q", "1", "9", "0", "@", ".", "-", "+", "(", ")", " ", ":",
                                           "qq", "bc1", "x", "L", "%", "_", "\xEF\xBC\x95" /* fullwidth 5 */,
                                           "\xE2\x91\xA0" /* circled 1 */, "example", "com", "5551234"};
  uint32_t state = 12345;
  auto next = [&state] {
    // Unsigned arithmetic wraps at 2^32 by definition; the low 8 bits are dropped because in such
    // a generator they repeat after few steps.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  size_t skipped = 0, withRequirement = 0;
  for (uint64_t e = 0; e < expressions.getSize(); ++e) {
    const CBreakingRegex* expression = expressions.getAt(e);
    const std::string name = text(expression->m_name);
    if (name == "email" || name == "phone") {
      if (!expression->m_required.empty()) ++withRequirement;
    }
    for (int round = 0; round < 3000; ++round) {
      std::string subject;
      const size_t count = 1 + next() % 40;
      for (size_t k = 0; k < count; ++k) subject += pieces[next() % pieces.size()];
      // Only the texts that would be skipped are put to the test: the full search must agree that
      // they hold no match.
      if (CloudUtils::holdsRequiredBytes(expression->m_required, subject)) continue;
      ++skipped;
      const char* const names[1] = {expression->m_name.c_str()};
      SRegexGroupMatch result = {};
      EXPECT_FALSE(expression->m_regex->matchGroups(subject.data(), subject.size(), 1, names, &result))
          << name << ": " << subject;
    }
  }
  EXPECT_EQ(withRequirement, 3u);  // the e-mail expression and both phone expressions
  // Guards against a run that skipped hardly anything and so proved nothing.
  EXPECT_GT(skipped, 1000u);
}

// A search started where the expression's anchor lets it start finds the
// match the search from the start of the text finds.
TEST_F(RegexExtractionsTest, AnchoredSearchesFindTheSameMatch) {
  useExpressions();
  const CBreakingRegexList& expressions = *breaker_->shared()->extractRegexes;
  // The run of 70 k is longer than the 64 bytes the e-mail expression allows before the '@'. In 70
  // k followed by "@com.com" the '@' is at 70, so the search may start at 70 - 64 = 6, where the
  // plain search finds its match too. The two-byte character checks that a start does not fall
  // inside one.
  const std::vector<std::string> pieces = {"a", "z", "1", "9", "@", ".", "-", "+", "(", ")", " ", "joe", "com",
                                           "\xC3\xA9", "5551234", std::string(70, 'k')};
  uint32_t state = 777;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  size_t anchored = 0, compared = 0;
  for (uint64_t e = 0; e < expressions.getSize(); ++e) {
    const CBreakingRegex* expression = expressions.getAt(e);
    if (!expression->m_anchor.valid) continue;
    ++anchored;
    const char* const names[1] = {expression->m_name.c_str()};
    for (int round = 0; round < 3000; ++round) {
      std::string subject;
      const size_t count = 1 + next() % 30;
      for (size_t k = 0; k < count; ++k) subject += pieces[next() % pieces.size()];
      SRegexGroupMatch whole = {};
      const bool found = expression->m_regex->matchGroups(subject.data(), subject.size(), 1, names, &whole);
      const size_t skip = CloudUtils::anchorSkip(expression->m_anchor, subject);
      // npos means no search is needed, so the plain search must have come back empty.
      if (skip == std::string_view::npos) {
        EXPECT_FALSE(found) << subject;
        continue;
      }
      SRegexGroupMatch later = {};
      const bool again =
          expression->m_regex->matchGroups(subject.data() + skip, subject.size() - skip, 1, names, &later);
      ASSERT_EQ(found, again) << subject;
      if (!found) continue;
      ++compared;
      // The starts are compared without adding skip, so they are positions in the subject itself
      // and not offsets from where each search began.
      EXPECT_EQ(whole.start, later.start) << subject;
      EXPECT_EQ(whole.length, later.length) << subject;
    }
  }
  // A change to the shipped file that loses an anchor shows up here, where the searches alone
  // would still agree.
  EXPECT_EQ(anchored, 2u);  // the e-mail and the first phone expression
  EXPECT_GT(compared, 300u);
}

// A shipped expression finds no match in a text without its span, and the
// search from where anchorSkip lets it start finds the plain search's match:
// texts of address characters and near-miss runs one byte short of a span.
TEST_F(RegexExtractionsTest, SearchesFromTheSpanFindTheSameMatch) {
  useExpressions();
  const CBreakingRegexList& expressions = *breaker_->shared()->extractRegexes;
  const std::string base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::vector<std::string> pieces = {"a", "1", "0", "@", ".", "-", " ", ":", "*", "qq", "bc1", "x", "L", "(",
                                     "\xEF\xBC\x95", "\xE2\x91\xA0", "\xC3\xA9", "5551234", "joe@x.com",
                                     "bitcoincash:"};
  // Prefixes on both sides of a least span: 8 and 9 bytes for an expression that needs 9, 25 and
  // 26 for one that needs 26. A piece of 25 between spaces is too short a run, one of 26 is
  // enough.
  for (const size_t length : {5u, 6u, 8u, 9u, 17u, 18u, 24u, 25u, 26u, 40u, 41u, 42u})
    pieces.push_back(base58.substr(0, length));
  uint32_t state = 4242;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  size_t spanned = 0, skipped = 0, compared = 0;
  for (uint64_t e = 0; e < expressions.getSize(); ++e) {
    const CBreakingRegex* expression = expressions.getAt(e);
    if (expression->m_anchor.spanLeast == 0) continue;
    ++spanned;
    const char* const names[1] = {expression->m_name.c_str()};
    for (int round = 0; round < 3000; ++round) {
      std::string subject;
      const size_t count = 1 + next() % 12;
      for (size_t k = 0; k < count; ++k) subject += pieces[next() % pieces.size()];
      SRegexGroupMatch whole = {};
      const bool found = expression->m_regex->matchGroups(subject.data(), subject.size(), 1, names, &whole);
      const size_t skip = CloudUtils::anchorSkip(expression->m_anchor, subject);
      // A text without the span ends here; the others go through the second search, and the counts
      // at the end make sure that both ways were taken often.
      if (skip == std::string_view::npos) {
        ++skipped;
        EXPECT_FALSE(found) << text(expression->m_name) << ": " << subject;
        continue;
      }
      SRegexGroupMatch later = {};
      const bool again =
          expression->m_regex->matchGroups(subject.data() + skip, subject.size() - skip, 1, names, &later);
      ASSERT_EQ(found, again) << text(expression->m_name) << ": " << subject;
      if (!found) continue;
      ++compared;
      EXPECT_EQ(whole.start, later.start) << subject;
      EXPECT_EQ(whole.length, later.length) << subject;
    }
  }
  // An expression added to the shipped file without a readable span fails here.
  EXPECT_EQ(spanned, expressions.getSize());  // every shipped expression has one
  EXPECT_GT(skipped, 3000u);
  EXPECT_GT(compared, 3000u);
}
