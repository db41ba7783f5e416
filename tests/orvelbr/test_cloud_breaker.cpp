// The cloud breaker over real messages: the streamer's packer makes the
// stream, the breaker breaks it to a level, the dispatcher manager clears
// and commits it the way the host does.
#include <gtest/gtest.h>

#include "common/files.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/emlitem.h"
#include "core/disp_mgr.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/parts_breaker.h"
#include "engines/htmlparser/parts_container.h"
#include "host/property_store.h"
#include "orvelbr/breaker/cloud_breaker.h"
#include "orvelbr/breaker_world.h"
#include "runtime/stowkit_binding.h"

using namespace orvel_test;
using nsBreakerStructs::CPartsContainer;
using nsEmlComponents::CPart;

namespace {

// Checks what the breaker leaves in an item's property box at each level, who owns it and how
// settings change it. Most tests apply the shared settings, make an item, break it and read the
// box back through the fixture's helpers. Level 2 yields a header map alone, level 1 the parts
// container, whose root part then holds the headers, and level 3 fills the records of 1, 2 and 3.
// ClearBreak, or ReleaseItem of the manager, takes the properties out again. Each test has a fresh
// breaker, so settings do not carry over.
std::string text(const ascommon::sstring& s) { return s.c_str() ? std::string(s.c_str(), s.length()) : "<unset>"; }

// One root with four leaves: two plain, one image, one HTML. The repeated plain type lets the
// MaxPartsCount test tell one leaf per type from simply the first leaves in order.
const std::string kMultipart =
    "From: a@example.com\r\nTo: b@example.com\r\nSubject: Hello\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nfirst plain\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nsecond plain\r\n"
    "--XX\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--XX\r\nContent-Type: text/html\r\n\r\n<p>html words here</p>\r\n"
    "--XX--\r\n";

// There is no Content-Type line here, so a part type of text/plain comes from the breaker's
// default.
const std::string kSimple = "From: a@example.com\r\nTo: b@example.com\r\nSubject: Hello\r\n\r\nbody line\r\n";

class CloudBreakerTest : public BreakerWorld {
 protected:
  // Types in container order, the root first. A null container or array gives an empty list, so a
  // comparison fails instead of crashing.
  static std::vector<std::string> contentTypes(CPartsContainer* container) {
    std::vector<std::string> out;
    nsBreakerStructs::CPartsArray* all = container ? container->getParts() : nullptr;
    for (uint64_t i = 0; all && i < all->getSize(); ++i) out.push_back(text(all->getAt(i)->m_mbsContentType));
    return out;
  }
};

// Unset folders are the plug-in's own, never the working directory.
TEST_F(CloudBreakerTest, UnsetFoldersAreThePluginsOwn) {
  orvelhost::CSettingsStore only;
  only.set("/eml/global/SharedLibsPathNew", libs_);
  // The checks that follow use EXPECT, which does not return from the test: leaving early would
  // skip the restore below, and the breaker would enter TearDown pointing at a destroyed local
  // store.
  breaker_->m_settings = &only;
  EXPECT_EQ(applyBreaker(), 0) << lastErrorMessage();
  EXPECT_EQ(text(breaker_->shared()->dataPath), text(ascommon::pluginFolder()));
  breaker_->m_settings = &settings_;
}

TEST_F(CloudBreakerTest, SharedSettingsLoadTheConverterAndLimits) {
  setting("/eml/breaker/MaxPartsCount", "7");
  setting("/eml/filter/rbl/ExtraReceivedHeader", "x-my-received");
  EXPECT_EQ(applyBreaker(), 0) << lastErrorMessage();
  EXPECT_EQ(breaker_->shared()->maxPartsCount, 7);
  // The header name is stored upper-cased, whatever the spelling in the settings, which is also
  // how the header map's keys are written.
  EXPECT_EQ(text(breaker_->shared()->extraReceivedHeader), "X-MY-RECEIVED");
  EXPECT_EQ(breaker_->shared()->converter.getStatus(), 0);
  EXPECT_NE(breaker_->shared()->ocr, nullptr);
  // This test sets no value for the encoded part limit, so 0x80000, or 524288 bytes, is what the
  // breaker uses by itself.
  EXPECT_EQ(breaker_->partsBreaker()->getEncodedBinaryPartMaxSize(), 0x80000u);
  // An empty name keeps the stored one.
  setting("/eml/filter/rbl/ExtraReceivedHeader", "");
  EXPECT_EQ(applyBreaker(), 0);
  EXPECT_EQ(text(breaker_->shared()->extraReceivedHeader), "X-MY-RECEIVED");
}

TEST_F(CloudBreakerTest, SharedSettingsRebuildTheSignatureEngines) {
  EXPECT_EQ(breaker_->shared()->fuzzy, nullptr);
  EXPECT_EQ(applyBreaker(), 0) << lastErrorMessage();
  ASSERT_NE(breaker_->shared()->fuzzy, nullptr);
  ASSERT_NE(breaker_->shared()->fingerprints, nullptr);
  EXPECT_EQ(breaker_->shared()->fuzzy->m_mode, FuzzyEngine::kModeExact);
  // The fingerprint engine points at the converter inside the same shared data and has no copy of
  // its own, so the converter must live as long as the engine.
  EXPECT_EQ(breaker_->shared()->fingerprints->getConversion(), &breaker_->shared()->converter);
  EXPECT_EQ(breaker_->shared()->fingerprints->getMaxCount(), 256u);
  // A second call with the same folders still takes the new values.
  setting("/eml/filter/fuzzy/FuzzyUseVariableSign", "1");
  setting("/eml/filter/fuzzy/FuzzyFiveEnabled", "1");
  setting("/eml/filter/fuzzy/FuzzyStepBlockSize", "4");
  setting("/eml/filter/extract/fingerprintdebug", "1");
  EXPECT_EQ(applyBreaker(), 0);
  // The variable-sign and five flags together select this mode. The engine is fetched through
  // shared() again, because applying the settings may have replaced the object seen earlier.
  EXPECT_EQ(breaker_->shared()->fuzzy->m_mode, FuzzyEngine::kModeVariableMd5_32);
  EXPECT_EQ(breaker_->shared()->fuzzy->m_stepBlockSize, 4u);
  EXPECT_EQ(breaker_->shared()->fingerprints->getDebug(), 1);
}

// The setting counts a KB as 1000 bytes and can only raise the limit. 500 would be 500000, below
// the 1024000 already in force, so nothing changes; 2000 raises it to 2000000; going back to 500
// leaves 2000000.
TEST_F(CloudBreakerTest, ContentLimitOnlyGrows) {
  setting("/eml/filter/cfilter/Enabled", "1");
  setting("/eml/breaker/ContentFilterMaxSizeKB", "500");
  EXPECT_EQ(breaker_->ApplySessionSettings(kSession), 0);
  EXPECT_EQ(breaker_->partsBreaker()->getMaxContentSize(), 1024000u);
  setting("/eml/breaker/ContentFilterMaxSizeKB", "2000");
  breaker_->ApplySessionSettings(kSession);
  EXPECT_EQ(breaker_->partsBreaker()->getMaxContentSize(), 2000000u);
  setting("/eml/breaker/ContentFilterMaxSizeKB", "500");
  breaker_->ApplySessionSettings(kSession);
  EXPECT_EQ(breaker_->partsBreaker()->getMaxContentSize(), 2000000u);
}

TEST_F(CloudBreakerTest, LevelThreeSetsRecordsTwoOneThreeAndARepeatDoesNothing) {
  ASSERT_EQ(applyBreaker(), 0) << lastErrorMessage();
  CEmlItem* it = item(kMultipart);
  ASSERT_EQ(breaker_->Break(kSession, 3, it), 0) << lastErrorMessage();
  // One call at level 3 marks all three records, each holding its own number as its level.
  for (int r : {1, 2, 3}) {
    EXPECT_EQ(it->records[r].broken, 1) << r;
    EXPECT_EQ(it->records[r].level, r);
    EXPECT_EQ(it->records[r].failed, 0) << r;
  }
  EXPECT_EQ(breaker_->GetCurrentBreaker(), 3);
  CPartsContainer* container = parts(it);
  ASSERT_NE(container, nullptr);
  ASSERT_NE(container->getRootPart(), nullptr);
  // 20001 and 20003 are the root part's own.
  EXPECT_EQ(prop(it, nsBBItem::EmlHeaders), static_cast<const ascommon::CBlackBoxObject*>(&container->getRootPart()->m_mapHeaders));
  EXPECT_NE(it->itemBox->Get(nsBBItem::EmlHeadersFlags, BB_TYPE_INT, 0, nullptr), nullptr);
  EXPECT_EQ(contentTypes(container),
            (std::vector<std::string>{"multipart/mixed", "text/plain", "text/plain", "image/png", "text/html"}));
  EXPECT_EQ(breaker_->Break(kSession, 3, it), 0);
  // The same container address proves that the repeated break returned early and rebuilt nothing,
  // so pointers taken after the first break still hold.
  EXPECT_EQ(parts(it), container);
  // Level 4 is refused with -3, and the current breaker stays at 3 because a refused level is not
  // recorded.
  EXPECT_EQ(breaker_->Break(kSession, 4, it), -3);
  EXPECT_EQ(breaker_->GetCurrentBreaker(), 3);
}

TEST_F(CloudBreakerTest, HeadersThenBodyMovesTheHeadersIntoTheRootPart) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kSimple);
  ASSERT_EQ(breaker_->Break(kSession, 2, it), 0);
  nsEmlComponents::HeaderMap* before = headers(it);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(parts(it), nullptr);
  ASSERT_EQ(breaker_->Break(kSession, 1, it), 0) << lastErrorMessage();
  ASSERT_NE(parts(it), nullptr);
  ASSERT_NE(headers(it), nullptr);
  // The property is read again after the second break: it now names the map inside the root part,
  // not the one that level 2 had put there. The SUBJECT lookup below shows that the contents came
  // along.
  EXPECT_EQ(headers(it), &parts(it)->getRootPart()->m_mapHeaders);
  EXPECT_NE(headers(it)->lookup(ascommon::sstring("SUBJECT")), nullptr);
  EXPECT_EQ(contentTypes(parts(it)), (std::vector<std::string>{"text/plain"}));
}

TEST_F(CloudBreakerTest, ClearAndCommitWriteAChangedSubjectThroughTheManager) {
  ASSERT_EQ(applyBreaker(), 0);
  // Both places a header map can live are covered: on its own after level 2, and inside the root
  // part after level 3.
  for (uint8_t level : {2, 3}) {
    CEmlItem* it = item(kSimple);
    manager_.breakItem(kSession, it, level);
    nsEmlComponents::CHeader** subject = headers(it)->lookup(ascommon::sstring("SUBJECT"));
    ASSERT_NE(subject, nullptr);
    (*subject)->m_strValueRaw = "Changed";
    (*subject)->m_bModified = 1;
    // The header's modified flag marks which header changed and the item's dirty flag marks that
    // something did; the test sets both, as code that edits a header does.
    it->dirty = 1;
    // The stream is taken before the release, so the checks below do not depend on what the item
    // still holds.
    auto* stream = static_cast<nsEmlModules::CAEmlStream*>(it->stream);
    manager_.ReleaseItem(kSession, it);
    EXPECT_EQ(prop(it, nsBBItem::EmlHeaders), nullptr) << int(level);
    EXPECT_EQ(prop(it, nsBBItem::EmlHeadersArray), nullptr);
    EXPECT_EQ(prop(it, nsBBItem::EmlParts), nullptr);
    char* block = nullptr;
    const int64_t length = stream->GetPacker()->GetContent(stream->GetMimeRoot(), &block, false);
    // This must stop the test on a negative length: converted to size_t it would ask for an
    // enormous string.
    ASSERT_GE(length, 0);
    const std::string out(block, static_cast<size_t>(length));
    stream->GetPacker()->ReleaseContent(block);
    EXPECT_NE(out.find("Subject: Changed\r\n"), std::string::npos) << int(level) << out;
    // The old subject must be gone as well; finding it would mean that the new header was added
    // beside it instead of replacing it.
    EXPECT_EQ(out.find("Hello"), std::string::npos) << out;
  }
}

// TearDown relies on this zero-effort path, since it clears every item again, including those a
// test has already cleared or never broken.
TEST_F(CloudBreakerTest, ClearOnANeverBrokenItemAnswersZero) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kSimple);
  EXPECT_EQ(breaker_->ClearBreak(kSession, 1, it), 0);
  EXPECT_EQ(breaker_->Commit(kSession, 1, it), 0);
}

// The parts container alone goes; headers the container does not own stay.
TEST_F(CloudBreakerTest, UnbreakPartsDeletesTheContainerAndItsRootHeaders) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kMultipart);
  ASSERT_EQ(breaker_->Break(kSession, 3, it), 0) << lastErrorMessage();
  ASSERT_NE(parts(it), nullptr);
  EXPECT_EQ(breaker_->_unbreakParts(kSession, it), 0);
  EXPECT_EQ(prop(it, nsBBItem::EmlParts), nullptr);
  // They lived in the root part: left behind they would dangle.
  EXPECT_EQ(prop(it, nsBBItem::EmlHeaders), nullptr);
  EXPECT_EQ(prop(it, nsBBItem::EmlHeadersArray), nullptr);
  EXPECT_EQ(breaker_->_unbreakParts(kSession, it), 0);  // nothing left
  EXPECT_EQ(breaker_->ClearBreak(kSession, 3, it), 0);

  // Headers only: the store's own map and array are not touched.
  CEmlItem* headersOnly = item(kSimple);
  ASSERT_EQ(breaker_->Break(kSession, 2, headersOnly), 0);
  nsEmlComponents::HeaderMap* map = headers(headersOnly);
  ASSERT_NE(map, nullptr);
  // After level 2 there is no container, so this call has nothing to delete and must leave the map
  // alone. The ClearBreak at level 2 further down is what removes it.
  EXPECT_EQ(breaker_->_unbreakParts(kSession, headersOnly), 0);
  EXPECT_EQ(headers(headersOnly), map);
  EXPECT_NE(map->lookup(ascommon::sstring("SUBJECT")), nullptr);
  EXPECT_NE(prop(headersOnly, nsBBItem::EmlHeadersArray), nullptr);
  EXPECT_EQ(breaker_->ClearBreak(kSession, 2, headersOnly), 0);
  EXPECT_EQ(headers(headersOnly), nullptr);

  // Another class under 20002 is reported, not deleted, and removed.
  CEmlItem* foreign = item(kSimple);
  // The stranger lives on the stack, so a delete by the breaker would corrupt memory. The expected
  // answer is -502, with the property taken out and the object left alone.
  nsEmlComponents::HeaderMap stranger(8);
  ASSERT_EQ(foreign->itemBox->Set(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0,
                                  static_cast<void*>(static_cast<ascommon::CBlackBoxObject*>(&stranger))),
            0);
  EXPECT_EQ(breaker_->_unbreakParts(kSession, foreign), -502);
  EXPECT_EQ(prop(foreign, nsBBItem::EmlParts), nullptr);
  EXPECT_EQ(breaker_->_unbreakParts(kSession, nullptr), 0);
}

TEST_F(CloudBreakerTest, MaxPartsCountKeepsOneLeafPerTypeFirst) {
  setting("/eml/breaker/MaxPartsCount", "2");
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kMultipart);
  ASSERT_EQ(breaker_->Break(kSession, 1, it), 0);
  // The limit of 2 counts leaves, not the root. One leaf of each preferred type is taken first, so
  // HTML and one plain leaf stay while the second plain leaf and the image go.
  EXPECT_EQ(contentTypes(parts(it)), (std::vector<std::string>{"multipart/mixed", "text/html", "text/plain"}));
}

TEST_F(CloudBreakerTest, MaxPartsCountThreeOfFivePlainLeaves) {
  setting("/eml/breaker/MaxPartsCount", "3");
  ASSERT_EQ(applyBreaker(), 0);
  std::string message = "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  for (int i = 0; i < 5; ++i) message += "--B\r\nContent-Type: text/plain\r\n\r\nleaf " + std::to_string(i) + "\r\n";
  message += "--B--\r\n";
  CEmlItem* it = item(message);
  ASSERT_EQ(breaker_->Break(kSession, 1, it), 0);
  CPartsContainer* container = parts(it);
  ASSERT_NE(container, nullptr);
  // Four is the root plus the three leaves allowed. All leaves share one type, so after the first
  // pick the remaining two places are filled from that same type.
  ASSERT_EQ(container->getParts()->getSize(), 4u);
}

TEST_F(CloudBreakerTest, EveryCorpusMessageBreaksAtLevelThreeAndClears) {
  ASSERT_EQ(applyBreaker(), 0);
  const auto messages = testMessages();
  // An empty corpus would let the loop below pass without testing anything.
  ASSERT_FALSE(messages.empty());
  for (const auto& path : messages) {
    CEmlItem* it = item(readFile(path));
    EXPECT_EQ(breaker_->Break(kSession, 3, it), 0) << path << ": " << lastErrorMessage();
    EXPECT_EQ(breaker_->ClearBreak(kSession, 3, it), 0) << path;
    EXPECT_EQ(prop(it, nsBBItem::EmlParts), nullptr);
  }
}

}  // namespace

namespace {

TEST_F(CloudBreakerTest, ReBreakClearsAndBreaksAtTheLastLevel) {
  ASSERT_EQ(applyBreaker(), 0);
  CEmlItem* it = item(kSimple);
  ASSERT_EQ(breaker_->Break(kSession, 3, it), 0);
  // The records still say broken: nothing is rebuilt.
  EXPECT_EQ(breaker_->Rebreak(kSession, 3, it), 0);
  EXPECT_EQ(prop(it, nsBBItem::EmlHeaders), nullptr);
  // Resetting the records drops their broken marks, so the next Rebreak finds nothing done and
  // builds the headers and parts anew.
  for (auto& record : it->records) record = SBreakerRecord{};
  EXPECT_EQ(breaker_->Rebreak(kSession, 3, it), 0);
  EXPECT_NE(parts(it), nullptr);
  EXPECT_NE(headers(it), nullptr);
}

}  // namespace
