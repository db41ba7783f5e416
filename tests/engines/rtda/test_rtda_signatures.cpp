// "fipr", "fipr_sign", "fuzzy" and "hts" from hand-filled item stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/rtda/rtda_item_values.h"
#include "engines/rtda/rtdalib.h"
#include "engines/rtda/section_world.h"

namespace orvel_test {
namespace {

using Builder = int32_t (*)(CEmlItem*, Json::Value&);

// Starts from a null request, so a returned section is entirely the builder's work. The build has
// to return 0 even when it adds nothing.
std::string sectionOf(StoreItem& it, Builder build, const char* name) {
  Json::Value request;
  EXPECT_EQ(build(&it.item, request), 0);
  return request.isMember(name) ? compact(request[name]) : "<none>\n";
}

// Which stored values are present, as a bit set.
enum : unsigned {
  // Texts and their modes have separate bits so that a case can store half a pair. For example
  // kBody | kWords, which is 5, stores the body text and word count but no mode.
  kBody = 1, kBodyMode = 2, kWords = 4, kBody2 = 8, kBody2Mode = 16, kSubj = 32, kSubjMode = 64,
  kFrom = 128, kFromDomain = 256, kParts = 512, kPartsMode = 1024,
};

// Every bit writes a value of its own, with modes 1 to 4 and differing texts, so a builder that
// reads the wrong property produces visibly wrong output.
void fill(StoreItem& it, unsigned present) {
  if (present & kBody) putText(it.own, nsBBItem::EmlBodyFingerprint, "BODY");
  if (present & kBodyMode) putInt(it.own, nsBBItem::EmlBodyFingerprintMode, 1);
  if (present & kWords) putInt(it.own, nsBBItem::EmlBodyWordCount, 42);
  if (present & kBody2) putText(it.own, nsBBItem::EmlBodyFingerprint2, "BODY2");
  if (present & kBody2Mode) putInt(it.own, nsBBItem::EmlBodyFingerprint2Mode, 2);
  if (present & kSubj) putText(it.own, nsBBItem::EmlSubjectFingerprint, "SUBJ");
  if (present & kSubjMode) putInt(it.own, nsBBItem::EmlSubjectFingerprintMode, 3);
  if (present & kFrom) putText(it.own, nsBBItem::EmlFromNameFingerprint, "FROM");
  if (present & kFromDomain) putText(it.own, nsBBItem::EmlFromDomainFingerprint, "FROMD");
  if (present & kParts) putText(it.own, nsBBItem::EmlPartsFingerprint, "PARTS");
  if (present & kPartsMode) putInt(it.own, nsBBItem::EmlPartsFingerprintMode, 4);
}

// A stored text made a JSON string straight from its bytes is the string
// made through std::string: empty and unset texts, zero bytes, UTF-8,
// escapes and a long text.
TEST(StoredTexts, AJsonStringFromTheBytesIsTheOneFromAStdString) {
  // The text with the zero byte is built with an explicit length, because a plain C string would
  // end at "a". The default and the "" text are both listed, since an unset text may have no bytes
  // behind it.
  const ascommon::sstring texts[] = {ascommon::sstring(), ascommon::sstring(""), ascommon::sstring("abc"),
                                     ascommon::sstring("a\0b", 3), ascommon::sstring("\xc3\xa9\"\\\n"),
                                     ascommon::sstring(std::string(5000, 'x').c_str())};
  for (const ascommon::sstring& text : texts) {
    const Json::Value quick = rtdalib::textValue(text);
    const Json::Value plain(rtdalib::toStd(text));
    // Equality of the values is not taken as enough: the written JSON is compared as well, which
    // covers the escaping of quotes, backslashes and line breaks.
    EXPECT_EQ(quick, plain) << text.length();
    EXPECT_EQ(compact(quick), compact(plain));
  }
}

// The first body fingerprint is sent only with its mode and the word count, while the second body
// and the subject need just their own mode. An incomplete group is left out as a whole and does
// not affect the others.
TEST(Fingerprints, PairsNeedBothHalvesAndTheBodyItsWordCount) {
  const struct {
    const char* name;
    unsigned present;
    const char* fipr;
    const char* words;  // "chars"."words", or nullptr
  } cases[] = {
      {"nothing stored", 0, R"({"v":3})", nullptr},
      {"everything", kBody | kBodyMode | kWords | kBody2 | kBody2Mode | kSubj | kSubjMode,
       R"({"bd":"BODY","bd_new":"BODY2","bdzo":1,"bdzo_new":2,"subj":"SUBJ","subjzo":3,"v":3})", "42"},
      {"body pair without the word count", kBody | kBodyMode, R"({"v":3})", nullptr},
      {"word count alone", kWords, R"({"v":3})", "42"},
      {"body without its mode", kBody | kWords, R"({"v":3})", "42"},
      {"second body without its mode", kBody2, R"({"v":3})", nullptr},
      {"subject mode without the text", kSubjMode, R"({"v":3})", nullptr},
      {"subject pair alone", kSubj | kSubjMode, R"({"subj":"SUBJ","subjzo":3,"v":3})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    fill(it, c.present);
    Json::Value request;
    ASSERT_EQ(rtdalib::addFingerprints(&it.item, request), 0);
    // The section exists even when nothing is stored, and then holds only its version.
    EXPECT_EQ(compact(request["fipr"]), std::string(c.fipr) + "\n");
    // The word count travels in "chars" and depends on nothing else. With the body text and count
    // but no mode, "fipr" has only its version and "chars" still says 42.
    if (c.words) {
      EXPECT_EQ(compact(request["chars"]), std::string(R"({"words":)") + c.words + "}\n");
    } else {
      EXPECT_FALSE(request.isMember("chars"));
    }
  }
}

// The two sender fingerprints are independent of each other, but the parts fingerprint needs its
// mode. It uses the same "bd" and "bdzo" keys as the body in "fipr", so the last case stores body
// values alone and expects none of them here.
TEST(FingerprintSigns, SendersAndTheParts) {
  const struct {
    const char* name;
    unsigned present;
    const char* section;
  } cases[] = {
      {"nothing stored", 0, R"({"v":1})"},
      {"everything", kFrom | kFromDomain | kParts | kPartsMode,
       R"({"bd":"PARTS","bdzo":4,"from":"FROM","fromd":"FROMD","v":1})"},
      {"parts without the mode", kFrom | kParts, R"({"from":"FROM","v":1})"},
      {"mode without the parts", kFromDomain | kPartsMode, R"({"fromd":"FROMD","v":1})"},
      {"the body fingerprints are not its own", kBody | kBodyMode | kWords, R"({"v":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    fill(it, c.present);
    EXPECT_EQ(sectionOf(it, rtdalib::addFingerprintSigns, "fipr_sign"), std::string(c.section) + "\n");
  }
}

// Both values have to be stored and the signature must not be empty, otherwise there is no section
// at all. The block size comes from its own property and not from the signature text: 48 is
// expected although the text begins with "3:".
TEST(Fuzzy, NeedsANonEmptySignatureAndItsBlockSize) {
  const struct {
    const char* name;
    const char* signature;  // nullptr: absent
    bool blockSize;
    const char* section;
  } cases[] = {
      {"both", "3:abcDEF:xyz", true, R"({"bs":48,"v":1,"val":"3:abcDEF:xyz"})"},
      {"empty signature", "", true, "<none>"},
      {"no block size", "3:abc:x", false, "<none>"},
      {"no signature", nullptr, true, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreItem it;
    // Checks the pointer and not the length, so the empty signature really is stored and differs
    // from the absent one.
    if (c.signature) putText(it.own, nsBBItem::EmlFuzzyBody, c.signature);
    if (c.blockSize) putInt(it.own, nsBBItem::EmlFuzzyBodyBlockSize, 48);
    EXPECT_EQ(sectionOf(it, rtdalib::addFuzzy, "fuzzy"), std::string(c.section) + "\n");
  }
}

TEST(HtmlTextSign, AllThreeValuesOrNothing) {
  // Runs through the eight combinations of three bits. Only 7, with all of them set, gives a
  // section; 6, for instance, has both numbers but no signature text and gives nothing.
  for (unsigned present = 0; present < 8; ++present) {
    SCOPED_TRACE(present);
    StoreItem it;
    if (present & 1) putText(it.own, nsBBItem::EmlHtmlTraceSign, "SIGN");
    if (present & 2) putInt(it.own, nsBBItem::EmlHtmlTraceTags, 17);
    if (present & 4) putInt(it.own, nsBBItem::EmlHtmlTraceShingles, 9);
    // The two numbers differ so that a swap would show: "tcount" is the stored 17 and "sc" the 9.
    EXPECT_EQ(sectionOf(it, rtdalib::addHtmlTextSign, "hts"),
              present == 7 ? std::string(R"({"bd":"SIGN","sc":9,"tcount":17,"v":1})") + "\n" : "<none>\n");
  }
}

// The signature and text builders alike (the DKIM one answers -1 instead).
TEST(SignatureAndTextBuilders, NoItemOrStoreAddsNothing) {
  for (Builder build : {rtdalib::addFingerprints, rtdalib::addFingerprintSigns, rtdalib::addFuzzy,
                        rtdalib::addHtmlTextSign, rtdalib::addCharacterInfo, rtdalib::addTopics,
                        rtdalib::addHeaderSummaries}) {
    // One request serves both calls, so the final check covers the null item and the item without
    // a store together. It has to stay null, without even a version, whereas an item with an empty
    // store does get {"v":3} from addFingerprints.
    Json::Value request;
    EXPECT_EQ(build(nullptr, request), 0);
    CEmlItem bare;
    EXPECT_EQ(build(&bare, request), 0);
    EXPECT_TRUE(request.isNull());
  }
}

class HeuristicCodes : public SectionWorld {
 protected:
  // Reads through a const reference, so a missing section or "heur" gives null and an empty list
  // instead of creating members in the request under test.
  static std::vector<std::string> codesOf(const Json::Value& request) {
    std::vector<std::string> out;
    for (const Json::Value& code : request["fipr_sign"]["heur"]) out.push_back(code.asString());
    return out;
  }
  // Compares whole codes, which matters because "a" is also the beginning of "al".
  static bool has(const std::vector<std::string>& codes, const char* code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
};

// "a" is the multipart rule's code, "al" the single-part one's: a real
// engine on a broken message tells the two apart.
TEST_F(HeuristicCodes, TheEngineSeesTheBrokenMessage) {
  CCodeHeurEngine engine;
  // The codes have to be set up before the engine is used, and the test stops here if that fails.
  // The same engine then serves both messages, so hits from the first must not show up in the
  // second.
  ASSERT_EQ(engine.initShortCodes(), 0);
  const struct {
    const char* message;
    const char* hit;
    const char* missed;
  } cases[] = {
      {"From: a@example.com\r\nTo: b@example.org\r\nSubject: hello\r\n\r\nJust text.\r\n", "al", "a"},
      {"From: a@example.com\r\nTo: b@example.org\r\nSubject: hello\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
       "Text.\r\n--b1\r\nContent-Type: text/html\r\n\r\n<p>Text.</p>\r\n--b1--\r\n",
       "a", "al"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hit);
    Json::Value request;
    // The section is there beforehand, as it would be after addFingerprintSigns. The codes have to
    // be added to it, and the version is checked again at the end.
    request["fipr_sign"]["v"] = 1;
    EXPECT_EQ(rtdalib::addHeuristicCodes(brokenItem(c.message), request, &engine), 0);
    const std::vector<std::string> codes = codesOf(request);
    EXPECT_TRUE(has(codes, c.hit));
    // Each message is tested for the code it must not have as well as for its hit. An engine that
    // reported every rule, or took both messages for the same kind, would fail.
    EXPECT_FALSE(has(codes, c.missed));
    for (const std::string& code : codes) EXPECT_TRUE(code.size() == 1 || code.size() == 2) << code;
    EXPECT_EQ(request["fipr_sign"]["v"].asInt(), 1);
  }
}

// No engine, no item, or an item the heuristics cannot read: no codes and
// nothing thrown.
TEST_F(HeuristicCodes, NothingToRunOnAddsNothing) {
  CCodeHeurEngine engine;
  ASSERT_EQ(engine.initShortCodes(), 0);
  Json::Value request;
  EXPECT_EQ(rtdalib::addHeuristicCodes(brokenItem("Subject: x\r\n\r\nx\r\n"), request, nullptr), 0);
  EXPECT_EQ(rtdalib::addHeuristicCodes(nullptr, request, &engine), 0);
  StoreItem bare;
  // This item has a store but no message to run on, and the failure is passed on as -50, while a
  // missing engine or item counts as nothing to do and gives 0.
  EXPECT_EQ(rtdalib::addHeuristicCodes(&bare.item, request, &engine), -50);
  // The three calls share one request, so a null value here shows that none of them created even
  // an empty section.
  EXPECT_TRUE(request.isNull());
}

}  // namespace
}  // namespace orvel_test
