// The signature properties of the cloud query over hand-made messages and
// the real Unicode library: which inputs give which ids, and when an id is
// left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/string_conversion.h"
#include "engines/clouddata/address_words.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "host/property_store.h"
#include "support/glyphkit_conversion.h"
#include "support/signature_world.h"
#include "support/test_host.h"

namespace {

using orvel_test::SignatureWorld;

// A null c_str() becomes an empty string, because std::string must not be built from a null
// pointer. Passing the length keeps any NUL bytes inside the value.
std::string str(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : ""; }

// Holds one store and one pair of engines per test. A test with several cases puts a new store in
// store_ between them, so that has() cannot answer from what an earlier case wrote.
class SignatureProperties : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the fingerprint engine is not
    // used when there is no Unicode library behind it.
    ASSERT_NE(orvel_test::glyphkitConversion(), nullptr);
    // The tests below depend on the first two numbers. A text of n words is measured as n x 8
    // against [8, 256]: 16 words give 128 and a plain signature in mode 13, while 300 words give
    // 2400 and the rolling buffer in mode 10.
    fipr_.init(SFiprConfig{8, 256, 0});
    fuzzy_.m_mode = FuzzyEngine::kModeExact;
  }
  void TearDown() override {
    // Without this reset the store would live until the fixture's destructor, which runs after the
    // base class has finished its own TearDown.
    store_.reset();
    TestHostFixture::TearDown();
  }
  BBInt* store() { return store_.get(); }
  bool has(uint32_t id) { return store_->Has(id); }
  // A missing id reads as "<absent>", which is eight characters long. None of the sizes expected
  // in these tests is eight, so a size check cannot pass by accident on an id that was left out.
  std::string text(uint32_t id) {
    const char* t = static_cast<const char*>(store_->Get(id, BB_TYPE_TEXT, 0, nullptr));
    return t ? t : "<absent>";
  }
  // The odd number is both the starting value and the default handed to Get, so a missing id reads
  // as -12345 and is not taken for a stored 0.
  int32_t integer(uint32_t id) {
    int32_t value = -12345;
    store_->Get(id, BB_TYPE_INT, 0, &value, -12345);
    return value;
  }
  // The words are copied out, so the result stays valid after store_ is replaced. A missing list
  // and an empty one both come back as an empty vector.
  std::vector<std::string> list(uint32_t id) {
    auto* l = static_cast<const BBStringList*>(store_->Get(id, BB_TYPE_LIST, 1, nullptr));
    std::vector<std::string> out;
    if (l)
      for (const auto& w : *l) out.push_back(str(w));
    return out;
  }
  // Searches the traces gathered so far in the whole test, not just those of the last call. Cases
  // that share a test therefore need different texts to look for.
  bool traced(int level, const std::string& text) {
    for (const auto& line : host().traces())
      if (line.level == level && line.text.find(text) != std::string::npos) return true;
    return false;
  }

  CFiprEngine fipr_{orvel_test::glyphkitConversion()};
  FuzzyEngine fuzzy_;
  // Held by pointer so that a test can swap in an empty store halfway. A pointer taken from
  // store() before the swap dangles after it, which is why the tests call store() afresh for each
  // writer.
  std::unique_ptr<orvelhost::CPropertyStore> store_ = std::make_unique<orvelhost::CPropertyStore>();
};

TEST_F(SignatureProperties, SubjectFuzzyCutShortAndMissing) {
  {
    SignatureWorld world;
    std::string raw;
    // Gives a value of 950 characters: ten phrases of 23 and thirty of 24. That is well over the
    // 400 allowed per trace at the end of the test, so the cap is really put to work.
    for (int i = 0; i < 40; ++i) raw += "Limited offer number " + std::to_string(i) + " ";
    world.subject(raw, raw);
    CloudUtils::setSubjectFuzzy(world.headers(), store());
    EXPECT_EQ(text(nsBBItem::EmlSubjectFuzzy).size(), 9u);  // cut at the limit of 10 less one
    EXPECT_TRUE(traced(4, "(truncated) ; BS: 4 ; Buffer: "));
  }
  // The long Subject's signature would otherwise still be stored, and the check that "Hi" leaves
  // the id out would fail.
  store_ = std::make_unique<orvelhost::CPropertyStore>();
  {
    SignatureWorld world;
    world.subject("Hi", "Hi");
    // Two characters are too few for a signature. The failure is traced at level 4 with the value,
    // whereas a message without a Subject is traced at level 2.
    CloudUtils::setSubjectFuzzy(world.headers(), store());
    EXPECT_FALSE(has(nsBBItem::EmlSubjectFuzzy));
    EXPECT_TRUE(traced(4, "Fuzzy Subject: Failed on Buffer [ Hi ] "));
  }
  {
    SignatureWorld world;
    CloudUtils::setSubjectFuzzy(world.headers(), store());
    EXPECT_FALSE(has(nsBBItem::EmlSubjectFuzzy));
    EXPECT_TRUE(traced(2, "Fuzzy Subject: Header Not Found!"));
  }
  // The raw Subject reaches traces capped.
  for (const auto& line : host().traces()) EXPECT_LT(line.text.size(), 400u);
}

TEST_F(SignatureProperties, FromNameFingerprintAndAnEmptyName) {
  {
    SignatureWorld world;
    // The second sender is there to be ignored. "John" and "Smith" make the count of 2 and the 16
    // characters (2 x 8); with "Other" they would be 3 and 24.
    world.addresses("FROM", {{"John Smith", "john@example.com"}, {"Other", "o@example.com"}});
    EXPECT_EQ(CloudUtils::setFromNameFingerprint(*world.headers()->lookup(ascommon::sstring("FROM")), store(), &fipr_),
              0);
    EXPECT_EQ(text(nsBBItem::EmlFromNameFingerprint).size(), 16u);
    EXPECT_EQ(integer(nsBBItem::EmlFromNameWordCount), 2);
  }
  store_ = std::make_unique<orvelhost::CPropertyStore>();
  {
    SignatureWorld world;
    world.addresses("FROM", {{"", "john@example.com"}});
    // An empty display name is reported as -801 and leaves the fingerprint out, yet the word count
    // is still written as 0. A reader can so tell a sender without a name from a message that was
    // never looked at.
    EXPECT_EQ(CloudUtils::setFromNameFingerprint(*world.headers()->lookup(ascommon::sstring("FROM")), store(), &fipr_),
              -801);
    EXPECT_FALSE(has(nsBBItem::EmlFromNameFingerprint));
    EXPECT_TRUE(has(nsBBItem::EmlFromNameWordCount));
    EXPECT_EQ(integer(nsBBItem::EmlFromNameWordCount), 0);
  }
}

TEST_F(SignatureProperties, FromDomainHyphensAreSpeltOut) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"my-shop-x.example", "mybWludXMshopbWludXMx.example"}, {"plain.example", "plain.example"},
               {"-", "bWludXM"}, {"", ""}};
  // Each hyphen grows from one character to seven, so the 17 characters of "my-shop-x.example"
  // become 29. A text without hyphens comes back unchanged, and an empty one stays empty.
  for (const auto& c : cases) EXPECT_EQ(str(CloudUtils::replaceMinus(ascommon::sstring(c.in))), c.out);

  // The store is input and output at once: the writer reads the domain from here and puts the
  // fingerprint back beside it.
  store()->Set(nsBBItem::EmlFromDomain, BB_TYPE_TEXT, 0, "my-shop-x.example");
  EXPECT_EQ(CloudUtils::setFromDomainFingerprint(store(), &fipr_), 0);
  SFiprSignature expected;
  const uint32_t mode = 13;
  // The expected value is made from the text with its hyphens already replaced and with mode 13
  // forced. Equality below therefore shows that the writer replaces them before it takes the
  // fingerprint, and that it uses this mode.
  ASSERT_EQ(fipr_.fingerprintText(ascommon::sstring("mybWludXMshopbWludXMx.example"), &mode, &expected), 0);
  EXPECT_EQ(text(nsBBItem::EmlFromDomainFingerprint), str(expected.signature));
  store_ = std::make_unique<orvelhost::CPropertyStore>();
  EXPECT_EQ(CloudUtils::setFromDomainFingerprint(store(), &fipr_), 0);  // no 21218: nothing
  EXPECT_FALSE(has(nsBBItem::EmlFromDomainFingerprint));
}

TEST_F(SignatureProperties, AddressWordsOfRecipientsAndSenderNames) {
  SignatureWorld world;
  world.addresses("TO", {{"John Smith", "john.smith@example.com"}});
  world.addresses("CC", {{"", "bob@ex.io"}});
  world.addresses("FROM", {{"Shop Team", "news@shop.example"}});
  world.other("REPLY-TO", "x");
  CloudUtils::WordList words;
  CloudUtils::getAddressWords(world.headers(), words);
  std::vector<std::string> got;
  for (const auto& w : words) got.push_back(str(w));
  // Order counts here: To, then Cc, then From. John Smith gives six entries: the address, its
  // local part, its domain, the lower-cased name and the two words of the name. The Cc entry gives
  // its address and domain but no "bob". The sender gives just the name and its words, not the
  // address, and Reply-To gives nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"john.smith@example.com", "john.smith", "example.com", "john smith",
                                           "john", "smith", "bob@ex.io", "ex.io", "shop team", "shop", "team"}));
}

TEST_F(SignatureProperties, FingerprintsOfBodySubjectAndParts) {
  SignatureWorld world;
  // The raw and the decoded value differ on purpose: the third word, "today", shows up in the
  // Subject words only if the decoded one is read.
  world.subject("Big Sale", "Big Sale Today");
  world.addresses("TO", {{"Ann Reader", "ann@example.com"}});
  world.plain("Dear Ann Reader, the sale starts now at our shop, come and see");
  world.html("<p>hidden markup words</p>", "visible words only here");
  CloudUtils::setFingerprints(world.headers(), world.parts(), store(), &fipr_);

  // Body: the recipient's words are blanked before splitting.
  const auto words = list(nsBBItem::EmlBodyWords);
  // Eleven words are left of the plain part once "Ann" and "Reader" are blanked. The HTML part
  // adds five from its source text, where both "p" tags count as words, which makes 16.
  EXPECT_EQ(words, (std::vector<std::string>{"dear", "the", "sale", "starts", "now", "at", "our", "shop", "come",
                                             "and", "see", "p", "hidden", "markup", "words", "p"}));
  EXPECT_EQ(integer(nsBBItem::EmlBodyWordCount), 16);
  // Normalised: look-alikes by their prototypes ("m" reads as "rn").
  auto normalised = words;
  normalised[8] = "corne";
  normalised[13] = "rnarkup";
  EXPECT_EQ(list(nsBBItem::EmlBodyWordsLower), normalised);
  EXPECT_EQ(integer(nsBBItem::EmlBodyFingerprintMode), 13);  // 16 x 8 lies in [8, 256]
  // Eight characters for each of the 16 words.
  EXPECT_EQ(text(nsBBItem::EmlBodyFingerprint).size(), 128u);
  EXPECT_EQ(text(nsBBItem::EmlFingerprintVersion), "2");
  // The second body text takes the visible HTML text: another fingerprint.
  EXPECT_EQ(integer(nsBBItem::EmlBody2WordCount), 15);
  // The count of 15 above is the same eleven plain words plus the four of "visible words only
  // here", which stand in for the five taken from the markup.
  EXPECT_TRUE(has(nsBBItem::EmlBodyFingerprint2));
  EXPECT_NE(text(nsBBItem::EmlBodyFingerprint2), text(nsBBItem::EmlBodyFingerprint));
  // Subject: its lower-cased decoded value.
  EXPECT_EQ(list(nsBBItem::EmlSubjectWords), (std::vector<std::string>{"big", "sale", "today"}));
  EXPECT_EQ(integer(nsBBItem::EmlSubjectWordCount), 3);
  EXPECT_EQ(integer(nsBBItem::EmlSubjectFingerprintMode), 13);
  EXPECT_EQ(text(nsBBItem::EmlSubjectFingerprint).size(), 24u);
  // Parts: the recipient's name stays there (no word list).
  EXPECT_TRUE(has(nsBBItem::EmlPartsFingerprint));
  EXPECT_EQ(integer(nsBBItem::EmlPartsFingerprintMode), 13);  // 18 words, the recipient's name kept
  // 18 x 8 characters: the 16 body words plus "ann" and "reader", which are not blanked for this
  // fingerprint.
  EXPECT_EQ(text(nsBBItem::EmlPartsFingerprint).size(), 144u);
}

TEST_F(SignatureProperties, SameSecondBodyFingerprintIsNotWritten) {
  SignatureWorld world;
  // With no HTML part, markup and visible text cannot differ, so both body texts are the same four
  // words. The second count is still written, while the second fingerprint and its mode are left
  // out as repeats.
  world.plain("one two three four");
  CloudUtils::setFingerprints(world.headers(), world.parts(), store(), &fipr_);
  EXPECT_TRUE(has(nsBBItem::EmlBodyFingerprint));
  EXPECT_EQ(integer(nsBBItem::EmlBody2WordCount), 4);
  EXPECT_FALSE(has(nsBBItem::EmlBodyFingerprint2));
  EXPECT_FALSE(has(nsBBItem::EmlBodyFingerprint2Mode));
  EXPECT_FALSE(has(nsBBItem::EmlSubjectFingerprint));  // no Subject
}

// The parts' fingerprint is the one of the message text without a word
// list, whether the body's blanked words changed that text or not (where
// they did not, it is made from the body's words).
TEST_F(SignatureProperties, PartsFingerprintWithAndWithoutBlankedWords) {
  // Three hundred words put 300 x 8 = 2400 above the upper bound of 256, which forces the rolling
  // form.
  std::string rolling;
  for (int i = 0; i < 300; ++i) rolling += "w" + std::to_string(i) + " ";
  const struct {
    const char* name;
    std::string body;
    bool recipient;
  } cases[] = {
      {"nothing blanked", "the sale starts now at our shop, come and see", false},
      {"a recipient's words blanked", "Dear Ann Reader, the sale starts now", true},
      {"a recipient not in the text", "the sale starts now at our shop", true},
      {"rolling sums", rolling, false},
      {"urls", "see http://shop.example/a and www.other.example now", false},
  };
  for (const auto& c : cases) {
    SignatureWorld world;
    world.subject("Big Sale", "Big Sale Today");
    if (c.recipient) world.addresses("TO", {{"Ann Reader", "ann@example.com"}});
    world.plain(c.body);
    world.html("<p>markup</p>", "markup");
    // A new store for each case, or a parts fingerprint left by the previous one could hide a case
    // in which nothing is written.
    store_ = std::make_unique<orvelhost::CPropertyStore>();
    CloudUtils::setFingerprints(world.headers(), world.parts(), store(), &fipr_);
    SFiprSignature expected;
    // No headers, so the Subject stays out of the text, and no word list, so a recipient's name
    // stays in. This is the definition the stored value has to meet by whichever route the writer
    // made it.
    ASSERT_EQ(fipr_.fingerprintMessage(nullptr, world.parts(), nullptr, &expected), 0) << c.name;
    // A filled buffer marks the rolling form: the buffer is then stored in place of the signature,
    // and the mode is stored as 10.
    const bool buffered = !expected.buffer.empty();
    EXPECT_EQ(text(nsBBItem::EmlPartsFingerprint), str(buffered ? expected.buffer : expected.signature)) << c.name;
    EXPECT_EQ(integer(nsBBItem::EmlPartsFingerprintMode), buffered ? 10 : static_cast<int32_t>(expected.mode))
        << c.name;
  }
}

TEST_F(SignatureProperties, RollingPartsFingerprintStoresTheBuffer) {
  SignatureWorld world;
  std::string body;
  for (int i = 0; i < 300; ++i) body += "w" + std::to_string(i) + " ";
  world.plain(body);
  CloudUtils::setFingerprints(world.headers(), world.parts(), store(), &fipr_);
  EXPECT_EQ(integer(nsBBItem::EmlPartsFingerprintMode), 10);
  // One character per word in the rolling form, against eight per word in the plain one.
  EXPECT_EQ(text(nsBBItem::EmlPartsFingerprint).size(), 300u);
}

// The address words handed in (as the cloud properties read them once for
// both writers) give what the writers give when they read them
// themselves: recipients and sender in the body, in an HTML part and in
// the Subject, none at all, Cc only.
TEST_F(SignatureProperties, AddressWordsHandedInAreThoseReadFromTheHeaders) {
  std::string longBody;
  // 7919 has no factor in common with 1000, so the 300 numbers are all different, though
  // scattered: 0, 919, 838 and so on. Each line also holds "Ann Reader" and "bob", so blanking
  // changes the text throughout.
  for (int i = 0; i < 300; ++i) longBody += "Dear Ann Reader line " + std::to_string(i * 7919 % 1000) + " bob\n";
  const struct {
    bool to, cc, from;
    std::string body;
  } cases[] = {
      {true, true, true, longBody},
      {true, false, true, "Hello Ann Reader, from the shop team: ann@example.com see http://reader.example/x"},
      {false, false, false, "nobody named here at all, only words"},
      {false, true, false, "bob writes to bob@ex.io and Bob"},
  };
  const uint32_t ids[] = {21146, 21147, 21224, 21225, 21233, 21251, 21265, 21271, 21269,
                          21244, 21245, 21272, 21268, 21230, 21231, 21239, 21240};
  // Writes out type and value for each id in the fixed list. An id without a value still gets an
  // entry, so a property that is missing from one store shows up as a difference.
  const auto dump = [&](orvelhost::CPropertyStore& box) {
    std::vector<std::string> out;
    for (uint32_t id : ids) {
      std::string entry = std::to_string(id) + ":" + std::to_string(box.typeOf(id)) + ":";
      // The type is asked first, so that text is read just where text was stored; appending a null
      // character pointer to a std::string is undefined.
      if (box.typeOf(id) == BB_TYPE_TEXT) {
        entry += static_cast<const char*>(box.Get(id, BB_TYPE_TEXT, 0, nullptr));
      } else if (box.typeOf(id) == BB_TYPE_INT) {
        int32_t value = 0;
        box.Get(id, BB_TYPE_INT, 0, &value, 0);
        entry += std::to_string(value);
      } else if (box.typeOf(id) == BB_TYPE_LIST) {
        for (const auto& w : *static_cast<const BBStringList*>(box.Get(id, BB_TYPE_LIST, 1, nullptr)))
          entry += str(w) + "|";
      }
      out.push_back(entry);
    }
    return out;
  };
  for (const auto& c : cases) {
    SignatureWorld world;
    world.subject("For Ann Reader", "For Ann Reader");
    if (c.to) world.addresses("TO", {{"Ann Reader", "ann@example.com"}});
    if (c.cc) world.addresses("CC", {{"", "bob@ex.io"}});
    if (c.from) world.addresses("FROM", {{"Shop Team", "team@shop.example"}});
    world.plain(c.body);
    world.html("<p>Ann Reader</p>", "Ann Reader and Shop Team");
    orvelhost::CPropertyStore read, handed;
    CloudUtils::setBodyFuzzy(world.headers(), world.parts(), &read, &fuzzy_);
    CloudUtils::setFingerprints(world.headers(), world.parts(), &read, &fipr_);
    CloudUtils::WordList words;
    CloudUtils::addHeaderAddressWords(world.headers(), "TO", true, words);
    CloudUtils::addHeaderAddressWords(world.headers(), "CC", true, words);
    // This call has to come before the sender's words join the list. The body's fuzzy signature
    // blanks recipients alone, the fingerprints blank the sender too. Adding From earlier would
    // also take "Shop Team" out of the fuzzy text.
    CloudUtils::setBodyFuzzy(world.headers(), world.parts(), &handed, &fuzzy_, &words);
    CloudUtils::addHeaderAddressWords(world.headers(), "FROM", false, words);
    CloudUtils::setFingerprints(world.headers(), world.parts(), &handed, &fipr_, &words);
    EXPECT_EQ(dump(handed), dump(read)) << c.body.substr(0, 40);
    // Two stores with nothing in them would compare equal as well; this makes sure that there was
    // something to compare.
    EXPECT_TRUE(read.Has(nsBBItem::EmlBodyFingerprint));
  }
}

TEST_F(SignatureProperties, BodyFuzzyAndAbsentEngines) {
  SignatureWorld world;
  std::string body;
  for (int i = 0; i < 400; ++i) body += "line of message text " + std::to_string(i * 7919 % 1000) + "\n";
  world.plain(body);
  CloudUtils::setBodyFuzzy(world.headers(), world.parts(), store(), &fuzzy_);
  EXPECT_GE(text(nsBBItem::EmlFuzzyBody).size(), 39u);
  const int32_t bs = integer(nsBBItem::EmlFuzzyBodyBlockSize);
  // The block size follows from the length and content of the text, about 10,000 characters here,
  // so the test accepts a few values and prints the one it got.
  EXPECT_TRUE(bs == 32 || bs == 33 || bs == 16) << bs;
  store_ = std::make_unique<orvelhost::CPropertyStore>();
  // A missing engine is no error for the writers: they store nothing. The single count at the end
  // covers the three calls together.
  CloudUtils::setBodyFuzzy(world.headers(), world.parts(), store(), nullptr);
  CloudUtils::setFingerprints(world.headers(), world.parts(), store(), nullptr);
  CloudUtils::setTopics(world.headers(), world.parts(), store(), nullptr);
  EXPECT_EQ(store()->Count(), 0u);
}

}  // namespace
