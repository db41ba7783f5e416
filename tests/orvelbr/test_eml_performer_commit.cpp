// The performer's headers written into real messages: the root headers
// broken by the header breaker from a message stream, the actions run, the
// changed headers committed through the MIME packer and the message read
// back. Values from the message or the network must not add fields or
// break the header block, long values are folded, untouched messages
// repack byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/string_conversion.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/header_commit.h"
#include "orvelbr/performer_world.h"
#include "orvelbr/streamer_support.h"

using namespace orvel_test;

namespace {

const std::string kMessage =
    "From: a@example.com\r\nTo: b@example.com\r\nSubject: Hello\r\n\r\nbody line\r\n";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The header block of a message: everything before the first empty line.
std::string headerBlock(const std::string& message) {
  const size_t end = message.find("\r\n\r\n");
  return end == std::string::npos ? message : message.substr(0, end + 2);
}

std::vector<std::string> lines(const std::string& block) {
  std::vector<std::string> out;
  for (size_t start = 0; start < block.size();) {
    size_t end = block.find("\r\n", start);
    if (end == std::string::npos) end = block.size();
    out.push_back(block.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

class PerformerCommit : public LoadedStreamerFixture {
 protected:
  void SetUp() override {
    LoadedStreamerFixture::SetUp();
    if (HasFatalFailure()) return;
    world_ = std::make_unique<PerformerWorld>();
  }
  void TearDown() override {
    world_.reset();
    LoadedStreamerFixture::TearDown();
  }

  PerformerWorld& w() { return *world_; }

  // Breaks the message's root headers into the item's map, runs the actions,
  // commits the map into the tree and answers the repacked message.
  std::string performAndCommit(const std::string& message, std::initializer_list<uint32_t> actions,
                               int commits = 1) {
    nsEmlModules::CEmlStream* stream = createFromBytes(message);
    if (!stream) {
      ADD_FAILURE() << lastErrorMessage();
      return {};
    }
    IMimeEntity* root = stream->GetMimeRoot();
    ascommon::CStringConversion conversion(false);
    nsEmlComponents::CHeaderBreaker breaker(&conversion);
    nsEmlComponents::HeaderArray array;
    EXPECT_EQ(breaker.breakHeaders(root, w().map, &array, nullptr), 0);
    for (uint32_t action : actions) EXPECT_EQ(w().perform(action), 0) << action << ": " << lastError();
    for (int i = 0; i < commits; ++i) EXPECT_EQ(nsEmlComponents::commitHeaders(*w().map, root), 0);
    char* block = nullptr;
    const int64_t length = stream->GetPacker()->GetContent(root, &block, false);
    std::string out;
    if (block && length >= 0) out.assign(block, static_cast<size_t>(length));
    if (block) stream->GetPacker()->ReleaseContent(block);
    delete stream;
    return out;
  }

  // The root's fields as the packer reads them back.
  std::vector<Header> fieldsOf(const std::string& message) {
    TreeHandle tree(packer_, message);
    return tree ? headersOf(tree.root()) : std::vector<Header>{};
  }
  std::vector<std::string> lowerNames(const std::string& message) {
    std::vector<std::string> out;
    for (const Header& h : fieldsOf(message)) out.push_back(lower(h.name));
    return out;
  }
  std::string field(const std::string& message, const char* name) {
    TreeHandle tree(packer_, message);
    return tree ? headerValue(tree.root(), name) : "<no tree>";
  }
  std::string body(const std::string& message) {
    TreeHandle tree(packer_, message);
    return tree ? bodyOf(tree.root()) : "<no tree>";
  }

  std::unique_ptr<PerformerWorld> world_;
};

// Every line break of the header block is CR LF, and every line but the
// first of a field starts with a blank or a tab.
void expectWellFormedBlock(const std::string& message, size_t maxLine) {
  const std::string block = headerBlock(message);
  for (size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\r') {
      EXPECT_TRUE(i + 1 < block.size() && block[i + 1] == '\n') << "bare CR at " << i;
    } else if (block[i] == '\n') {
      EXPECT_TRUE(i > 0 && block[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  for (const std::string& line : lines(block)) {
    EXPECT_LE(line.size(), maxLine) << line;
    if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
    EXPECT_NE(line.find(':'), std::string::npos) << "not a field: " << line;
  }
}

TEST_F(PerformerCommit, AnInjectedLineBreakInTheStampAddsNoHeader) {
  ASSERT_EQ(w().configure(""), 0);
  w().setOutText(nsBBOutput::EmlSpamStamp,
                 " URL: [evil.example\r\nBcc: victim@example.com\r\n\r\n<p>injected body</p>], Total: [1000/900]");
  const std::string out = performAndCommit(kMessage, {6});
  EXPECT_EQ(lowerNames(out), (std::vector<std::string>{"from", "to", "subject", "x-velmora-spamstamp"}));
  EXPECT_EQ(field(out, "X-Velmora-SpamStamp"),
            "URL: [evil.example Bcc: victim@example.com <p>injected body</p>], Total: [1000/900]");
  EXPECT_EQ(body(out), "body line\r\n");
  expectWellFormedBlock(out, 78);
}

TEST_F(PerformerCommit, ALineBreakPutIntoAChangedHeaderAddsNoHeaderEither) {
  // Whoever changed the header, the commit goes through the packer's rules.
  ASSERT_EQ(w().configure(""), 0);
  w().setOutText(nsBBOutput::EmlSpamStamp, "stamp");
  nsEmlModules::CEmlStream* stream = createFromBytes(kMessage);
  ASSERT_NE(stream, nullptr);
  ascommon::CStringConversion conversion(false);
  nsEmlComponents::CHeaderBreaker breaker(&conversion);
  nsEmlComponents::HeaderArray array;
  ASSERT_EQ(breaker.breakHeaders(stream->GetMimeRoot(), w().map, &array, nullptr), 0);
  nsEmlComponents::CHeader* subject = w().find("SUBJECT");
  ASSERT_NE(subject, nullptr);
  subject->m_strValueRaw = "Hello\r\nBcc: victim@example.com\nX-Two: 2\r";
  subject->m_bModified = 1;
  EXPECT_EQ(nsEmlComponents::commitHeaders(*w().map, stream->GetMimeRoot()), 0);
  char* block = nullptr;
  const int64_t length = stream->GetPacker()->GetContent(stream->GetMimeRoot(), &block, false);
  ASSERT_GE(length, 0);
  const std::string out(block, static_cast<size_t>(length));
  stream->GetPacker()->ReleaseContent(block);
  delete stream;
  EXPECT_EQ(lowerNames(out), (std::vector<std::string>{"from", "to", "subject"}));
  expectWellFormedBlock(out, 998);
}

TEST_F(PerformerCommit, EveryHeaderAndTheTagReachTheMessage) {
  ASSERT_EQ(w().configure("/eml/performer/TagSpamSubject=1\n/eml/performer/AddHeader=1\n"
                          "/eml/performer/AddASSLHeader=1\n/eml/performer/AddPMHeader=1\n"),
            0);
  w().setScore(1000);
  w().setOutText(nsBBOutput::EmlSpamStamp, "Total: [1000/900]");
  w().setOutText(nsBBOutput::EmlAllFiltersHitRules, "rbl: spam( 1000 ); ");
  w().setItemText(nsBBItem::EmlSignatureHitRules, "rule-a");
  w().setItemText(nsBBItem::EmlPmValue, "pm");
  // The sender's own stamp fields are replaced, not kept beside ours.
  const std::string message =
      "From: a@example.com\r\nX-Velmora-SpamStamp: forged\r\nSubject: Hello\r\n"
      "x-velmora-spamstamp: forged again\r\n\r\nbody line\r\n";
  const std::string out = performAndCommit(message, {6, 0, 2, 5, 9, 8});
  const std::vector<Header> expected = {
      {"From", "a@example.com"},        {"X-Velmora-SpamStamp", "Total: [1000/900]"},
      {"Subject", "[spam]Hello"},       {"X-Velmora-Spam", "Yes (1000)"},
      {"X-Velmora-ASSL-Hit-Rules", "rule-a"}, {"X-Velmora-PM", "pm"},
      {"X-VLAS-ALLFILTERS", "rbl: spam( 1000 ); "},
  };
  std::vector<Header> fields = fieldsOf(out);
  // The appended fields come in the map's order: compare as sets, the
  // message's own fields in place.
  ASSERT_EQ(fields.size(), expected.size()) << out;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(fields[i], expected[i]) << out;
  auto byName = [](const Header& a, const Header& b) { return a.name < b.name; };
  std::vector<Header> added(fields.begin() + 3, fields.end());
  std::vector<Header> wanted(expected.begin() + 3, expected.end());
  std::sort(added.begin(), added.end(), byName);
  std::sort(wanted.begin(), wanted.end(), byName);
  EXPECT_EQ(added, wanted);
  EXPECT_EQ(body(out), "body line\r\n");
}

TEST_F(PerformerCommit, AMessageWithoutSubjectGetsTheTagAsSubject) {
  ASSERT_EQ(w().configure("/eml/performer/TagSpamSubject=1\n"), 0);
  const std::string out = performAndCommit("From: a@example.com\r\n\r\nbody\r\n", {0});
  EXPECT_EQ(field(out, "Subject"), "[spam]");
  EXPECT_EQ(lowerNames(out), (std::vector<std::string>{"from", "subject"}));
}

// The analysis reads the last Subject: the tag goes on that field, and the
// other Subject fields stay as they were.
TEST_F(PerformerCommit, TheTagGoesOnTheSubjectTheAnalysisReadAndNoFieldIsLost) {
  ASSERT_EQ(w().configure("/eml/performer/TagSpamSubject=1\n"), 0);
  const std::string message =
      "Subject: one\r\nFrom: a@example.com\r\nSubject: two\r\nsubject: three\r\n\r\nbody\r\n";
  EXPECT_EQ(performAndCommit(message, {0}, 2),
            "Subject: one\r\nFrom: a@example.com\r\nSubject: two\r\nsubject: [spam]three\r\n\r\nbody\r\n");
}

TEST_F(PerformerCommit, TaggingTwiceAndCommittingTwiceGivesOneSubject) {
  ASSERT_EQ(w().configure("/eml/performer/TagSpamSubject=1\n"), 0);
  const std::string out = performAndCommit(kMessage, {0, 0}, 2);
  EXPECT_EQ(field(out, "Subject"), "[spam][spam]Hello");
  EXPECT_EQ(lowerNames(out), (std::vector<std::string>{"from", "to", "subject"}));
}

TEST_F(PerformerCommit, LongValuesAreFolded) {
  ASSERT_EQ(w().configure(""), 0);
  std::string stamp;
  for (int i = 0; i < 80; ++i) stamp += (i ? ", " : "") + std::string("listed-domain-") + std::to_string(i) + ".example";
  w().setOutText(nsBBOutput::EmlSpamStamp, stamp);
  const std::string out = performAndCommit(kMessage, {6});
  expectWellFormedBlock(out, 78);
  EXPECT_EQ(field(out, "X-Velmora-SpamStamp"), stamp);  // unfolded, the same value
}

TEST_F(PerformerCommit, AValueWithoutBlanksStaysWithinTheLineLimit) {
  ASSERT_EQ(w().configure(""), 0);
  const std::string stamp(3000, 'x');
  w().setOutText(nsBBOutput::EmlSpamStamp, stamp);
  const std::string out = performAndCommit(kMessage, {6});
  expectWellFormedBlock(out, 998);
  EXPECT_EQ(lowerNames(out), (std::vector<std::string>{"from", "to", "subject", "x-velmora-spamstamp"}));
}

TEST_F(PerformerCommit, AnUntouchedMessageRepacksByteForByte) {
  ASSERT_EQ(w().configure(""), 0);  // no stamp: nothing to write
  EXPECT_EQ(performAndCommit(kMessage, {0, 1, 2, 3, 5, 6, 8, 9}), kMessage);
  EXPECT_EQ(w().item.dirty, 0);
}

TEST_F(PerformerCommit, AHeaderThePackerRefusesDoesNotStopTheOthers) {
  ASSERT_EQ(w().configure("/eml/performer/AddHeader=1\n/eml/performer/HeaderName=\"Not a name:\"\n"), 0);
  w().setScore(1000);
  w().setOutText(nsBBOutput::EmlSpamStamp, "stamp");
  const std::string out = performAndCommit(kMessage, {2, 6});
  EXPECT_EQ(lowerNames(out), (std::vector<std::string>{"from", "to", "subject", "x-velmora-spamstamp"}));
  EXPECT_EQ(nsEmlComponents::commitHeaders(*w().map, nullptr), -1);
}

}  // namespace
