// The performer's actions on an item's header map: what the defaults write,
// each setting's header or tag, the Subject tag, the value templates, headers
// found again by later actions, values made one line, and the failures that
// must not touch the map. The last group runs the dispatcher's perform step
// through a manager that hands the actions to the performer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/disp_mgr.h"
#include "engines/htmlparser/header_commit.h"
#include "orveldsp/eml_dispatcher.h"
#include "orvelbr/performer_world.h"

using namespace orvel_test;
using nsEmlModules::CEmlPerformer;

namespace {

using Keys = std::vector<std::string>;

// Runs performer actions on a prepared item and compares the header map, the modified flags and
// the item's dirty flag with what the settings ask for. Settings text goes through configure(),
// the inputs come from fillItem or single setters, perform() runs an action by number, and keys(),
// value() and modifiedKeys() read the outcome. Actions of one test share the map, so a later one
// meets the headers an earlier one added. In the last group the dispatcher picks the actions and
// their order. The numbers listed here are the known actions; 4, 7 and 10 are among those answered
// as unknown.
const uint32_t kActions[] = {0, 1, 2, 3, 5, 6, 8, 9};
// Every failure that PerformAction reports opens with this text, followed by the exception's own
// message. Failures of ApplySessionSettings do not carry it.
const char kFailurePrefix[] = "Performer Eml Performer Module for the Mail Entity Type failed to perform action with message: ";

// An item that every action has something for: a Subject, a spam score,
// the phishing flag, the stamp, the all-filters rules, hit rules, PM value.
void fillItem(PerformerWorld& w, int32_t score = 1000) {
  w.addHeader("Subject", "Hello");
  // The dispatcher tests treat the default of 1000 as spam and 12 as legitimate. The performer
  // itself does not judge the score: the action number decides which template is used.
  w.setScore(score);
  ASSERT_EQ(w.outBox.Set(1, BB_TYPE_BYTE, 0, 1), 0);
  // The leading blank is deliberate: the defaults test checks that storing a raw value drops it.
  w.setOutText(nsBBOutput::EmlSpamStamp, " RBL: [Enabled, Score: 0], Total: [1000/900]");
  w.setOutText(nsBBOutput::EmlAllFiltersHitRules, "rbl: spam( 1000 ); threshold: 900; ");
  w.setItemText(nsBBItem::EmlSignatureHitRules, "rule-a; rule-b");
  w.setItemText(nsBBItem::EmlPmValue, "pm-value");
}

// ---- Defaults and settings ----------------------------------------------------------

TEST_F(PerformerTest, DefaultsWriteOnlyTheStampHeader) {
  ASSERT_EQ(w().configure(""), 0);
  fillItem(w());
  // The stamp action is held back so that the first checks show that the other seven write
  // nothing, even though the item has input for each of them.
  for (uint32_t action : kActions) {
    if (action != nsEmlModules::kPerformStampHeader) {
      EXPECT_EQ(w().perform(action), 0) << action;
    }
  }
  EXPECT_EQ(w().keys(), Keys{"SUBJECT"});
  EXPECT_EQ(w().modifiedKeys(), Keys{});
  EXPECT_EQ(w().item.dirty, 0);

  EXPECT_EQ(w().perform(nsEmlModules::kPerformStampHeader), 0);
  // The two spellings are expected. The message's own header is stored under its upper-cased name,
  // while a header added by the performer is keyed by the name as configured.
  EXPECT_EQ(w().keys(), (Keys{"SUBJECT", "X-Velmora-SpamStamp"}));
  EXPECT_EQ(w().modifiedKeys(), Keys{"X-Velmora-SpamStamp"});
  // The stamp's leading blank goes, as for every raw value.
  EXPECT_EQ(w().value("X-Velmora-SpamStamp"), "RBL: [Enabled, Score: 0], Total: [1000/900]");
  EXPECT_EQ(w().value("SUBJECT"), "Hello");
  EXPECT_EQ(w().item.dirty, 1);
}

// The stamp feature is on by default, but without a stamp text in the output box its action
// succeeds, adds no header and does not mark the item dirty.
TEST_F(PerformerTest, WithoutAStampTheDefaultsChangeNothing) {
  ASSERT_EQ(w().configure(""), 0);
  w().addHeader("Subject", "Hello");
  w().setScore(1000);
  for (uint32_t action : kActions) EXPECT_EQ(w().perform(action), 0) << action;
  EXPECT_EQ(w().keys(), Keys{"SUBJECT"});
  EXPECT_EQ(w().item.dirty, 0);
}

// One row: the settings are bare performer keys, to which performerSettings adds the path, and key
// is the exact map key, so it is SUBJECT for a tag and the configured spelling for an added
// header.
struct SettingCase {
  const char* what;
  const char* settings;
  uint32_t action;
  int32_t score;
  const char* key;  // the header the action writes
  const char* value;
};

// fillItem sets the phishing flag in every row. Action 1 takes the phishing tag when that is on
// and otherwise falls back to the spam tag, as the second and fourth rows show. Actions 2 and 3
// write the same header from different templates, and the default legitimate one has two blanks
// after No.
const SettingCase kSettingCases[] = {
    {"spam tag", "TagSpamSubject=1", 0, 1000, "SUBJECT", "[spam]Hello"},
    {"phishing item, only the spam tag on", "TagSpamSubject=1", 1, 1000, "SUBJECT", "[spam]Hello"},
    {"phishing tag", "TagPhishSubject=1", 1, 1000, "SUBJECT", "[phishing]Hello"},
    {"both tags on", "TagSpamSubject=1\nTagPhishSubject=1", 1, 1000, "SUBJECT", "[phishing]Hello"},
    {"own spam tag", "TagSpamSubject=1\nSpamTag=\"*** SPAM *** \"", 0, 1000, "SUBJECT", "*** SPAM *** Hello"},
    {"own phishing tag", "TagPhishSubject=1\nPhishTag={phish}", 1, 1000, "SUBJECT", "{phish}Hello"},
    {"verdict header, spam", "AddHeader=1", 2, 1000, "X-Velmora-Spam", "Yes (1000)"},
    {"verdict header, legit", "AddHeader=1", 3, 12, "X-Velmora-Spam", "No  (12)"},
    {"verdict header, negative score", "AddHeader=1", 2, -1, "X-Velmora-Spam", "Yes (-1)"},
    {"own verdict header and templates", "AddHeader=1\nHeaderName=X-Verdict\nASHeaderSpamValue=spam=$score", 2, 950,
     "X-Verdict", "spam=950"},
    {"own legit template", "AddHeader=1\nASHeaderLegitValue=ham/$score", 3, 5, "X-Velmora-Spam", "ham/5"},
    {"hit rules", "AddASSLHeader=1", 5, 1000, "X-Velmora-ASSL-Hit-Rules", "rule-a; rule-b"},
    {"own hit-rules header", "AddASSLHeader=1\nASSLHeaderName=X-Rules", 5, 1000, "X-Rules", "rule-a; rule-b"},
    {"own stamp header", "SpamStampHeaderName=X-Stamp", 6, 1000, "X-Stamp",
     "RBL: [Enabled, Score: 0], Total: [1000/900]"},
    {"all filters", "AddHeader=1", 8, 1000, "X-VLAS-ALLFILTERS", "rbl: spam( 1000 ); threshold: 900; "},
    {"PM header", "AddPMHeader=1", 9, 1000, "X-Velmora-PM", "pm-value"},
    {"own PM header", "AddPMHeader=1\nPMHeaderName=X-PM", 9, 1000, "X-PM", "pm-value"},
};

// "Key=value" lines of the performer's area.
std::string performerSettings(const char* lines) {
  std::string out;
  // Each line gets the full path in front. "AddHeader=1\nHeaderName=X-Verdict" becomes two lines,
  // "/eml/performer/AddHeader=1" and "/eml/performer/HeaderName=X-Verdict".
  for (const char* p = lines; *p;) {
    const char* end = std::strchr(p, '\n');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    out += "/eml/performer/" + std::string(p, n) + "\n";
    // The line break is skipped only where one was found; after the last line an extra step would
    // move p past the terminating null.
    p += n + (end ? 1 : 0);
  }
  return out;
}

TEST_F(PerformerTest, EachSettingWritesItsHeaderOrTag) {
  for (const SettingCase& c : kSettingCases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own world, so no header, flag or session text from an earlier row can
    // satisfy or spoil the checks.
    PerformerWorld world;
    ASSERT_EQ(world.configure(performerSettings(c.settings)), 0) << lastError();
    fillItem(world, c.score);
    EXPECT_EQ(world.perform(c.action), 0) << lastError();
    EXPECT_EQ(world.value(c.key), c.value);
    // Subject comes from fillItem and is in the map in every row. A tag changes it in place, so
    // only the other actions add a second key.
    Keys expected{"SUBJECT"};
    if (std::strcmp(c.key, "SUBJECT") != 0) expected.push_back(c.key);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(world.keys(), expected);
    // Exactly one header may carry the modified mark: an untouched Subject that was marked would
    // be written back for no reason.
    EXPECT_EQ(world.modifiedKeys(), Keys{c.key});
    EXPECT_EQ(world.item.dirty, 1);
  }
}

TEST_F(PerformerTest, OnlyTheValueOneTurnsAFlagOn) {
  // The values 2 and -1 do not count as on. The stamp flag starts at 1, so its 0 shows that an
  // explicit value also turns a default off.
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=2\nAddHeader=-1\nSpamStampEnabled=0")), 0);
  EXPECT_EQ(w().session().tagSpamSubject, 0);
  EXPECT_EQ(w().session().addHeader, 0);
  EXPECT_EQ(w().session().spamStampEnabled, 0);
  fillItem(w());
  for (uint32_t action : kActions) EXPECT_EQ(w().perform(action), 0);
  EXPECT_EQ(w().keys(), Keys{"SUBJECT"});
  EXPECT_EQ(w().item.dirty, 0);
}

// The session record outlives each settings pass. Traced through the spam tag: [X] is ignored
// while tagging is off, [Y] is taken once it is on, and [Z] is ignored after it goes off, so [Y]
// remains.
TEST_F(PerformerTest, ATextIsTakenOnlyWhileItsFeatureIsOn) {
  ASSERT_EQ(w().configure(performerSettings("SpamTag=[X]\nHeaderName=X-Off\nPMHeaderName=X-P")), 0);
  EXPECT_EQ(text(w().session().spamTag), "[spam]");
  EXPECT_EQ(text(w().session().headerName), "X-Velmora-Spam");
  EXPECT_EQ(text(w().session().pmHeaderName), "X-Velmora-PM");

  // A later pass with the feature on takes the text then in force.
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=1\nSpamTag=[Y]")), 0);
  EXPECT_EQ(text(w().session().spamTag), "[Y]");
  // Off again: the text stays what it was.
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=0\nSpamTag=[Z]")), 0);
  EXPECT_EQ(text(w().session().spamTag), "[Y]");
}

TEST_F(PerformerTest, TheSessionRecordStartsWithTheDefaults) {
  const nsEmlModules::SPerformerSession& s = w().session();
  // There is no configure call in this test, so the record is just as CreateSessionData made it.
  // The five flags are summed, and zero stands for all of them being off.
  EXPECT_EQ(s.tagSpamSubject + s.tagPhishSubject + s.addHeader + s.addAsslHeader + s.addPmHeader, 0);
  EXPECT_EQ(s.spamStampEnabled, 1);
  EXPECT_EQ(text(s.spamTag), "[spam]");
  EXPECT_EQ(text(s.phishTag), "[phishing]");
  EXPECT_EQ(text(s.headerName), "X-Velmora-Spam");
  EXPECT_EQ(text(s.spamValue), "Yes ($score)");
  EXPECT_EQ(text(s.legitValue), "No  ($score)");
  EXPECT_EQ(text(s.asslHeaderName), "X-Velmora-ASSL-Hit-Rules");
  EXPECT_EQ(text(s.spamStampHeaderName), "X-Velmora-SpamStamp");
  EXPECT_EQ(text(s.pmHeaderName), "X-Velmora-PM");
  // The answer does not depend on the action: even 77, which is no known action, asks for headers
  // and body.
  for (uint32_t action : {0u, 1u, 2u, 6u, 9u, 77u}) EXPECT_EQ(w().performer->GetRequiredBreaker(action), BREAK_HEADERS_BODY);
}

// ---- Subject tag ---------------------------------------------------------------------

TEST_F(PerformerTest, TheTagGoesBeforeTheSubjectWithoutABlankOnEveryCall) {
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=1")), 0);
  nsEmlComponents::CHeader* subject = w().addHeader("Subject", "Hello");
  // No score was set in this test, so this also shows that tagging works without one.
  EXPECT_EQ(w().perform(0), 0);
  EXPECT_EQ(w().value("SUBJECT"), "[spam]Hello");
  EXPECT_EQ(w().perform(0), 0);
  // The performer does not look for a tag that is already there. Running the action twice on one
  // item therefore doubles the tag, and the caller must see to it that it runs once.
  EXPECT_EQ(w().value("SUBJECT"), "[spam][spam]Hello");
  // The header object is edited in place, so a pointer taken before the action stays valid after
  // it.
  EXPECT_EQ(w().find("SUBJECT"), subject);
  EXPECT_EQ(subject->m_bModified, 1);
}

TEST_F(PerformerTest, AMessageWithoutSubjectGetsOneHoldingTheTag) {
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=1")), 0);
  w().setScore(1000);
  EXPECT_EQ(w().perform(0), 0);
  nsEmlComponents::CHeader* subject = w().find("SUBJECT");
  ASSERT_NE(subject, nullptr);
  // The created header must be of the subject kind and not a general one, because the next tag
  // action refuses any other kind under this key.
  EXPECT_EQ(subject->GetType(), nsEmlComponents::kHeaderSubject);
  EXPECT_EQ(text(subject->m_strValueRaw), "[spam]");
  EXPECT_EQ(subject->m_bModified, 1);
  EXPECT_EQ(w().item.dirty, 1);
  // The added Subject is the one the next tag finds.
  EXPECT_EQ(w().perform(0), 0);
  EXPECT_EQ(w().keys(), Keys{"SUBJECT"});
  EXPECT_EQ(w().value("SUBJECT"), "[spam][spam]");
}

TEST_F(PerformerTest, ASubjectKeyHoldingAnotherKindIsRefused) {
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=1")), 0);
  // The map takes the raw pointer, and the world's destructor frees this header along with the
  // rest of the map.
  auto* other = new nsEmlComponents::CHeaderOther();
  other->SetRawValue("Hello");
  ASSERT_EQ(w().map->add(ascommon::sstring("SUBJECT"), other), 0);
  // The kind is checked before anything is written, which is why the value, the modified flag and
  // the dirty flag below are all unchanged.
  EXPECT_EQ(w().perform(0), AS_ERR_INTERNAL);
  EXPECT_EQ(lastError(), std::string(kFailurePrefix) +
                             "ASException - MESSAGE: the lookup returned an invalid header (it is not a subject header)");
  EXPECT_EQ(w().value("SUBJECT"), "Hello");
  EXPECT_EQ(other->m_bModified, 0);
  EXPECT_EQ(w().item.dirty, 0);
}

// ---- Value templates -----------------------------------------------------------------

struct TemplateCase {
  std::string pattern;
  int32_t score;
  std::string expected;
};

TEST_F(PerformerTest, TemplatesReplaceTheScoreMarker) {
  // A marker is a dollar sign followed by a known name in lower case; any other dollar sign is
  // copied as it stands. In "$$score$" with score 3 the first sign is plain text, "$score" becomes
  // 3 and the last sign is plain text again, giving "$3$". The $categ marker is known but writes
  // nothing, so "[$categ]" becomes "[]".
  const TemplateCase cases[] = {
      {"Yes ($score)", 1000, "Yes (1000)"},
      {"No  ($score)", 12, "No  (12)"},
      {"Yes ($score)", -1, "Yes (-1)"},
      {"$score/$score", 7, "7/7"},
      {"$", 5, "$"},
      {"$$score$", 3, "$3$"},
      {"cost $5, $scor", 9, "cost $5, $scor"},
      {"$SCORE", 9, "$SCORE"},
      {"[$categ]", 9, "[]"},
      {"$score", INT_MIN, "-2147483648"},
      {"$score", 0, "0"},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    w().setScore(c.score);
    EXPECT_EQ(text(CEmlPerformer::expandTemplate(&w().item, ascommon::sstring(c.pattern.c_str()))), c.expected);
  }
}

TEST_F(PerformerTest, TheExpansionIsBoundedByItsOutput) {
  // INT_MIN prints as 11 characters, the longest text a 32-bit score can have, so each
  // six-character marker grows as much as it can.
  w().setScore(INT_MIN);
  auto expand = [&](const std::string& pattern) {
    return text(CEmlPerformer::expandTemplate(&w().item, ascommon::sstring(pattern.c_str())));
  };
  // Markers near the end: the score is cut where the output is full.
  EXPECT_EQ(expand(std::string(1020, 'a') + "$score"), std::string(1020, 'a') + "-21");
  // Each marker writes more than it reads.
  std::string many;
  // The input is 300 times 6, or 1800 characters, but would expand to 300 times 11, or 3300. A
  // limit on the input alone would not hold the output in bounds.
  for (int i = 0; i < 300; ++i) many += "$score";
  const std::string out = expand(many);
  ASSERT_EQ(out.size(), nsEmlModules::kTemplateMaxOutput);
  // Twenty-two characters are two whole scores, which shows that early markers are expanded in
  // full and that the cut falls at the end.
  EXPECT_EQ(out.substr(0, 22), "-2147483648-2147483648");
  // Markers that write nothing do not use up the output.
  std::string empties;
  // These markers take 1200 characters of input, more than the output limit, and write none. The
  // tail still arrives, so the limit counts what is written and not what is read.
  for (int i = 0; i < 200; ++i) empties += "$categ";
  EXPECT_EQ(expand(empties + "tail"), "tail");
  EXPECT_EQ(expand(std::string(5000, 'b')), std::string(nsEmlModules::kTemplateMaxOutput, 'b'));
}

TEST_F(PerformerTest, WithoutScoreOrTemplateNoVerdictHeaderIsWritten) {
  ASSERT_EQ(w().configure(performerSettings("AddHeader=1")), 0);
  // A missing score empties the whole result. The text around the marker is dropped too, so a
  // half-filled "Yes ()" does not come out.
  EXPECT_EQ(text(CEmlPerformer::expandTemplate(&w().item, ascommon::sstring("Yes ($score)"))), "");
  EXPECT_TRUE(traced("could not get score from output blackbox"));
  // An empty expansion is not a failure: the action answers 0 and just adds no header.
  EXPECT_EQ(w().perform(2), 0);
  EXPECT_EQ(w().keys(), Keys{});
  EXPECT_EQ(w().item.dirty, 1);  // set after an empty expansion too

  w().setScore(1000);
  // An empty template and an unset one take the same path: empty text comes back and the trace
  // notes it, even though a score is now present.
  EXPECT_EQ(text(CEmlPerformer::expandTemplate(&w().item, ascommon::sstring(""))), "");
  EXPECT_EQ(text(CEmlPerformer::expandTemplate(&w().item, ascommon::sstring())), "");
  EXPECT_TRUE(traced("received an empty input string"));
}

// ---- Other headers -------------------------------------------------------------------

TEST_F(PerformerTest, ANameOfAnotherKindOfHeaderIsRefused) {
  ASSERT_EQ(w().configure(performerSettings("AddHeader=1\nHeaderName=From")), 0);
  // The configured name From matches this header of the message, which has a kind of its own. The
  // performer writes only to general headers, so it reports an error and leaves the sender's
  // address as it was.
  w().addHeader("From", "a@example.com");
  w().setScore(1000);
  EXPECT_EQ(w().perform(2), AS_ERR_INTERNAL);
  EXPECT_EQ(lastError(), std::string(kFailurePrefix) + "ASException - MESSAGE: the search returned an invalid header");
  EXPECT_EQ(w().value("FROM"), "a@example.com");
  EXPECT_EQ(w().modifiedKeys(), Keys{});
}

TEST_F(PerformerTest, AHeaderOfTheMessageIsOverwrittenUnderItsKey) {
  ASSERT_EQ(w().configure(""), 0);
  w().addHeader("X-Velmora-SpamStamp", "forged by the sender");
  w().setOutText(nsBBOutput::EmlSpamStamp, "real stamp");
  EXPECT_EQ(w().perform(6), 0);
  // The lookup reaches the upper-cased key although the configured name is in mixed case. The
  // existing header is reused, so the message does not end up with two stamps.
  EXPECT_EQ(w().keys(), Keys{"X-VELMORA-SPAMSTAMP"});
  EXPECT_EQ(w().value("X-VELMORA-SPAMSTAMP"), "real stamp");
  EXPECT_EQ(w().modifiedKeys(), Keys{"X-VELMORA-SPAMSTAMP"});
}

TEST_F(PerformerTest, AHeaderThePerformerAddedIsFoundAgain) {
  ASSERT_EQ(w().configure(performerSettings("AddHeader=1")), 0);
  w().setScore(1000);
  w().setOutText(nsBBOutput::EmlSpamStamp, "first");
  w().setOutText(nsBBOutput::EmlAllFiltersHitRules, "rules one");
  EXPECT_EQ(w().perform(6), 0);
  EXPECT_EQ(w().perform(2), 0);
  EXPECT_EQ(w().perform(8), 0);
  // The pointer is kept to show later that the second round changed this very object and did not
  // put a new one in its place.
  nsEmlComponents::CHeader* stamp = w().find("X-Velmora-SpamStamp");

  w().setOutText(nsBBOutput::EmlSpamStamp, "second");
  w().setOutText(nsBBOutput::EmlAllFiltersHitRules, "rules two");
  w().setScore(3);
  EXPECT_EQ(w().perform(6), 0) << lastError();
  // Action 3 follows action 2 from the first round. Both write to the verdict header, so "Yes
  // (1000)" turns into "No  (3)" without a second header.
  EXPECT_EQ(w().perform(3), 0) << lastError();
  EXPECT_EQ(w().perform(8), 0) << lastError();
  // The keys are sorted by byte value, where capital letters come before small ones, so X-VLAS
  // stands before X-Velmora.
  EXPECT_EQ(w().keys(), (Keys{"X-VLAS-ALLFILTERS", "X-Velmora-Spam", "X-Velmora-SpamStamp"}));
  EXPECT_EQ(w().find("X-Velmora-SpamStamp"), stamp);
  EXPECT_EQ(w().value("X-Velmora-SpamStamp"), "second");
  EXPECT_EQ(w().value("X-Velmora-Spam"), "No  (3)");
  EXPECT_EQ(w().value("X-VLAS-ALLFILTERS"), "rules two");
  // The added header keeps the configured spelling in both names.
  EXPECT_EQ(text(stamp->m_strNameUpper), "X-Velmora-SpamStamp");
  EXPECT_EQ(stamp->GetType(), nsEmlComponents::kHeaderOther);
}

TEST_F(PerformerTest, AnotherSpellingOfAnAddedNameFindsTheSameHeader) {
  // The hit-rules header gets the stamp header's name in lower case, so two features now share one
  // header.
  ASSERT_EQ(w().configure(performerSettings("AddASSLHeader=1\nASSLHeaderName=x-velmora-spamstamp")), 0);
  w().setOutText(nsBBOutput::EmlSpamStamp, "stamp");
  w().setItemText(nsBBItem::EmlSignatureHitRules, "rules");
  EXPECT_EQ(w().perform(6), 0);
  // The second action finds the header added by the first in spite of the different spelling and
  // overwrites it. The key keeps the spelling of whichever action came first.
  EXPECT_EQ(w().perform(5), 0) << lastError();
  EXPECT_EQ(w().keys(), Keys{"X-Velmora-SpamStamp"});
  EXPECT_EQ(w().value("X-Velmora-SpamStamp"), "rules");
}

struct LineCase {
  const char* in;
  const char* out;
};

TEST_F(PerformerTest, ValuesAreStoredAsOneLine) {
  // A run of carriage returns and line feeds becomes one blank, however long it is. When a blank
  // or tab follows, that character is kept and no blank is added, so "a\r\n\tb" gives "a\tb".
  // Breaks at the start or end vanish, and a value made only of breaks becomes empty.
  const LineCase cases[] = {
      {"a\r\nX-Injected: yes", "a X-Injected: yes"},
      {"a\nb\rc", "a b c"},
      {"a\r\n\r\n\r\nb", "a b"},
      {"a\r\n\tb", "a\tb"},
      {"a\r\n b", "a b"},
      {"\r\nlead", "lead"},
      {"trail\r\n", "trail"},
      {"\r\n", ""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.in);
    ascommon::sstring out;
    ASSERT_EQ(nsEmlComponents::singleLineValue(c.in, out), 0);
    EXPECT_EQ(text(out), c.out);
  }
  // The output starts with text in it, so the null check shows that a null input resets it. Null
  // stays distinct from the empty string, which gives an empty result above.
  ascommon::sstring unset("x");
  EXPECT_EQ(nsEmlComponents::singleLineValue(nullptr, unset), 0);
  EXPECT_TRUE(unset.isNull());

  ASSERT_EQ(w().configure(performerSettings("AddASSLHeader=1\nTagSpamSubject=1\nSpamTag=[spam]")), 0);
  w().addHeader("Subject", "Hello");
  // Written as it stands, this text would begin a new header at the first break and end the header
  // block at the blank line. Stored as one line, the same words remain part of the stamp's value.
  w().setOutText(nsBBOutput::EmlSpamStamp, "listed: evil.example\r\nBcc: victim@example.com\r\n\r\n<html>");
  w().setItemText(nsBBItem::EmlSignatureHitRules, "rule\nX-Other: 1");
  EXPECT_EQ(w().perform(6), 0);
  EXPECT_EQ(w().perform(5), 0);
  EXPECT_EQ(w().value("X-Velmora-SpamStamp"), "listed: evil.example Bcc: victim@example.com <html>");
  EXPECT_EQ(w().value("X-Velmora-ASSL-Hit-Rules"), "rule X-Other: 1");
}

TEST_F(PerformerTest, AnEmptyValueWritesNoHeader) {
  ASSERT_EQ(w().configure(""), 0);
  // The stamp property exists but is empty, and that counts the same as having no stamp: success,
  // and no header without a value.
  w().setOutText(nsBBOutput::EmlSpamStamp, "");
  EXPECT_EQ(w().perform(6), 0);
  EXPECT_EQ(w().keys(), Keys{});
}

// ---- Failures ------------------------------------------------------------------------

TEST_F(PerformerTest, AMissingSessionRecordFailsTheActionWithItsMessage) {
  ASSERT_EQ(w().configure(""), 0);
  fillItem(w());
  // Session 99 was not added to the performer. Every action fails, including those whose feature
  // is off, because the flags themselves are kept in the missing record.
  for (uint32_t action : kActions) {
    SCOPED_TRACE(action);
    EXPECT_EQ(w().performer->PerformAction(99, &w().item, action), AS_ERR_INTERNAL);
    // Actions 5 and 9 report the missing record without the class name in front; the other actions
    // include it.
    const bool shortForm = action == 5 || action == 9;
    EXPECT_EQ(lastError(), std::string(kFailurePrefix) + "ASBadPtrException - MESSAGE: " +
                               (shortForm ? "" : "CEmlPerformer - ") + "could not get data struct");
  }
  EXPECT_EQ(w().keys(), Keys{"SUBJECT"});
  EXPECT_EQ(w().item.dirty, 0);
}

TEST_F(PerformerTest, ABadItemFailsBeforeTheGate) {
  ASSERT_EQ(w().configure(""), 0);
  // Tagging is off by default, and action 0 on a good item would answer 0. A failure here means
  // that the item is checked before the feature's flag.
  EXPECT_EQ(w().performer->PerformAction(kPerformerSession, nullptr, 0), AS_ERR_INTERNAL);
  EXPECT_EQ(lastError(), std::string(kFailurePrefix) + "ASBadPtrException - MESSAGE: CEmlPerformer - could not get pItem");

  // The item needs both boxes: this one lacks the output box and the next lacks the item box, and
  // each is refused. They borrow the world's boxes and own nothing.
  CEmlItem noOutput;
  noOutput.itemBox = &w().itemBox;
  EXPECT_EQ(w().performer->PerformAction(kPerformerSession, &noOutput, 0), AS_ERR_INTERNAL);
  EXPECT_EQ(lastError(),
            std::string(kFailurePrefix) + "ASBadPtrException - MESSAGE: CEmlPerformer - could not get internal/IO bbox");
  CEmlItem noItemBox;
  noItemBox.outputBox = &w().outBox;
  EXPECT_EQ(w().performer->PerformAction(kPerformerSession, &noItemBox, 6), AS_ERR_INTERNAL);
}

TEST_F(PerformerTest, AnItemWithoutHeaderMapFailsOnlyAnActionThatIsOn) {
  ASSERT_EQ(w().configure(""), 0);
  // Removing the property takes only the pointer out of the box. The world still holds the map and
  // frees it in its destructor.
  ASSERT_EQ(w().itemBox.Remove(nsBBItem::EmlHeaders), 0);
  w().setOutText(nsBBOutput::EmlSpamStamp, "stamp");
  EXPECT_EQ(w().perform(0), 0);  // the tag is off
  EXPECT_EQ(w().perform(6), AS_ERR_INTERNAL);
  EXPECT_EQ(lastError(), std::string(kFailurePrefix) + "ASException - MESSAGE: could not get Eml headers map");
  // Another object under the map's id is not taken for the map.
  ascommon::sstring notAMap("map");
  // The map is recognised by its class and not by its property id, so this string object gives the
  // same error code as a missing map.
  ASSERT_EQ(w().itemBox.Set(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, static_cast<void*>(&notAMap)), 0);
  EXPECT_EQ(w().perform(6), AS_ERR_INTERNAL);
  EXPECT_EQ(w().item.dirty, 0);
  // The property is taken out again before notAMap goes out of scope, as the box would otherwise
  // keep a pointer to a dead object.
  ASSERT_EQ(w().itemBox.Remove(nsBBItem::EmlHeaders), 0);
}

TEST_F(PerformerTest, UnknownActionsDoNothing) {
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=1\nAddHeader=1")), 0);
  fillItem(w());
  for (uint32_t action : {4u, 7u, 10u, 0xFFFFFFFFu}) {
    // Traces pile up across calls. Without this, the message from the first action would satisfy
    // the check for all the later ones.
    host().clearTraces();
    EXPECT_EQ(w().perform(action), 0);
    EXPECT_TRUE(traced("CEmlPerformer::PerformAction - unknown action to perform"));
    // The action number is looked at first: even with an unknown session and a null item, an
    // unknown action answers 0.
    EXPECT_EQ(w().performer->PerformAction(99, nullptr, action), 0);
  }
  EXPECT_EQ(w().keys(), Keys{"SUBJECT"});
  EXPECT_EQ(w().value("SUBJECT"), "Hello");
  EXPECT_EQ(w().item.dirty, 0);
}

TEST_F(PerformerTest, SessionSettingsWithoutARecordAreReported) {
  EXPECT_EQ(w().performer->ApplySessionSettings(99), AS_ERR_INTERNAL);
  EXPECT_EQ(lastError(), "ASBadPtrException - MESSAGE: CEmlPerformer - could not get data struct");
  EXPECT_TRUE(traced("Module Eml Performer Module for the Mail Entity Type failed to apply session settings"));
  // A session the host knows but gave no data.
  ASSERT_EQ(w().performer->m_sessions.add(42, nobjSessionInfo{nullptr, 1}), 0);
  EXPECT_EQ(w().performer->ApplySessionSettings(42), AS_ERR_INTERNAL);
}

TEST_F(PerformerTest, MemoryFailuresLeaveTheMapWholeAndLeakNothing) {
  ASSERT_EQ(w().configure(performerSettings("TagSpamSubject=1\nSpamStampHeaderName=X-A-Rather-Long-Stamp-Header-Name")),
            0);
  const std::string stamp(300, 's');
  w().setOutText(nsBBOutput::EmlSpamStamp, stamp);
  bool succeeded = false;
  // Each round lets one more memory request succeed before the rest fail, so the failure moves
  // step by step through both actions. The loop ends with the first round in which both succeed;
  // 64 is just a ceiling.
  for (int64_t successes = 0; successes < 64 && !succeeded; ++successes) {
    SCOPED_TRACE(successes);
    host().failAfter(successes);
    const int32_t stampResult = w().perform(6);
    const int32_t tagResult = w().perform(0);
    // Failing is switched off before the checks and the cleanup, which may need memory themselves.
    host().failAfter(-1);
    succeeded = stampResult == 0 && tagResult == 0;
    // Every header in the map is whole: a failed action added nothing.
    for (nsEmlComponents::HeaderMap::CIterator it(*w().map); it.isValid(); it.next()) {
      // Only headers added by the two actions can be in this map, as the test puts none in itself.
      // Each must therefore have a key, a value and the modified mark, or not be there at all.
      nsEmlComponents::CHeader* header = *it.value();
      EXPECT_FALSE(it.keyPtr()->empty());
      EXPECT_EQ(header->m_bModified, 1);
      EXPECT_FALSE(header->m_strValueRaw.isNull());
    }
    if (!succeeded) {
      // The map does not own its headers, so they are freed before it is emptied. Starting each
      // round with an empty map also keeps tags from piling up.
      freeHeaders(*w().map);
      w().map->removeAll();
    }
  }
  // If no round succeeded, the loop would still end at its ceiling, and the per-header checks
  // alone could pass.
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(w().value("X-A-Rather-Long-Stamp-Header-Name"), stamp);
  // There was no Subject to begin with, so the tag is the whole value. It stands there once
  // because the map was emptied after every failed round.
  EXPECT_EQ(w().value("SUBJECT"), "[spam]");

  host().failAll();
  // With all memory requests failing, the session data comes back as null and no exception reaches
  // the caller.
  EXPECT_EQ(w().performer->CreateSessionData(), nullptr);
  host().failAll(false);
}

// ---- The dispatcher's perform step ------------------------------------------------------

// A manager that has one performer: PassToPerformer hands each action to it
// and notes the action.
class PerformingManager final : public CDispMgr {
 public:
  explicit PerformingManager(CEmlPerformer& performer) : performer_(performer) {}
  int32_t PassToDispatcher(uint64_t, CEmlItem*, uint32_t) override { return 0; }
  int32_t PassToFilter(uint64_t, const ascommon::sstring*, CEmlItem*, uint32_t, SFilterTiming*) override {
    return DISPMGR_FILTER_NOT_FOUND;
  }
  int32_t PassToPerformer(uint64_t session, const ascommon::sstring* name, CEmlItem* item, uint32_t action) override {
    // Another performer's name is refused with -1 and leaves no entry, so the two vectors hold
    // only actions that really reached this performer.
    if (!name || !(*name == performer_.m_name)) return -1;
    actions.push_back(action);
    results.push_back(performer_.PerformAction(session, item, action));
    return results.back();
  }
  int32_t PassCommandToDispatcher(uint64_t, uint32_t, uint32_t, BBInt*) override { return 0; }
  bool IsFilterEnabled(const ascommon::sstring*, uint64_t) override { return false; }
  int32_t PassCommandToFilter(uint64_t, const ascommon::sstring*, uint32_t, BBInt*) override { return -1; }
  int32_t GetModuleStatus(uint64_t, const ascommon::sstring*, BBInt*) override { return DISPMGR_FILTER_NOT_FOUND; }
  void ReleaseItem(uint64_t, CEmlItem*) override {}
  void ForwardCommand(uint64_t, uint32_t, BBInt*) override {}
  int32_t Reserved9() override { return 0; }

  // The two vectors grow together: results[i] is the answer to actions[i].
  std::vector<uint32_t> actions;
  std::vector<int32_t> results;

 private:
  // This is only a reference, so the performer must outlive the manager; run() keeps the manager
  // local for one step.
  CEmlPerformer& performer_;
};

// Sets a dispatcher beside the performer, with the same settings store and the same session id, so
// that one settings text drives both modules.
class PerformStep : public PerformerTest {
 protected:
  void SetUp() override {
    // The world must exist first, because the dispatcher is given the address of the world's
    // settings.
    PerformerTest::SetUp();
    dispatcher_ = std::make_unique<nsEmlModules::CEmlDispatcher>(ascommon::sstring("Eml Dispatcher"));
    dispatcher_->m_settings = &w().settings;
    dispatcher_->m_sharedData = dispatcher_->CreateSharedData();
    dispatcher_->m_state = MODULE_STATE_READY;
    ASSERT_EQ(dispatcher_->m_sessions.add(kPerformerSession, nobjSessionInfo{dispatcher_->CreateSessionData(), 1}), 0);
  }
  void TearDown() override {
    // The dispatcher goes before the world, whose settings store it still points to.
    dispatcher_->teardown();
    dispatcher_.reset();
    PerformerTest::TearDown();
  }

  // Both modules read the settings; then the step runs on the item.
  std::vector<uint32_t> run(const std::string& settingsText) {
    // configure() loads the text into the shared store as well as applying it to the performer, so
    // it has to run before the dispatcher reads its own settings from that store.
    EXPECT_EQ(w().configure(settingsText), 0);
    EXPECT_EQ(dispatcher_->ApplySessionSettings(kPerformerSession), 0);
    PerformingManager manager(*w().performer);
    dispatcher_->performStep(kPerformerSession, &w().item, &manager);
    // The step's own result is not used here, so a failed action would go unnoticed without this
    // check on each answer.
    for (int32_t result : manager.results) EXPECT_EQ(result, 0) << lastError();
    return manager.actions;
  }

  std::unique_ptr<nsEmlModules::CEmlDispatcher> dispatcher_;
};

TEST_F(PerformStep, ASpamItemWithTheDefaultsGetsOnlyTheStamp) {
  fillItem(w(), 1000);
  // The dispatcher sends the stamp first, then the phishing action because the flag is set, the
  // spam verdict, the hit rules and the PM value. It sends them even when their features are off;
  // the performer decides what is written, here only the stamp.
  EXPECT_EQ(run(""), (std::vector<uint32_t>{6, 1, 2, 5, 9}));
  EXPECT_EQ(w().keys(), (Keys{"SUBJECT", "X-Velmora-SpamStamp"}));
  EXPECT_EQ(w().value("SUBJECT"), "Hello");
}

TEST_F(PerformStep, EverySettingOnWritesTheVerdict) {
  fillItem(w(), 1000);
  const std::string settingsText =
      performerSettings("TagSpamSubject=1\nAddHeader=1\nAddASSLHeader=1\nAddPMHeader=1") +
      "/eml/dispatcher/RunAllFilters=1\n";
  // RunAllFilters adds action 8 at the end. The other five actions are the same as with the
  // defaults.
  EXPECT_EQ(run(settingsText), (std::vector<uint32_t>{6, 1, 2, 5, 9, 8}));
  EXPECT_EQ(w().keys(), (Keys{"SUBJECT", "X-VLAS-ALLFILTERS", "X-Velmora-ASSL-Hit-Rules", "X-Velmora-PM",
                              "X-Velmora-Spam", "X-Velmora-SpamStamp"}));
  // Phishing item with only the spam tag on: the spam tag.
  EXPECT_EQ(w().value("SUBJECT"), "[spam]Hello");
  EXPECT_EQ(w().value("X-Velmora-Spam"), "Yes (1000)");
  EXPECT_EQ(w().item.dirty, 1);
}

TEST_F(PerformStep, ALegitItemGetsTheLegitValueAndNoTag) {
  fillItem(w(), 12);
  // At score 12 the verdict action is 3 instead of 2, and no tag action is sent although the item
  // still has its phishing flag. That, and not the performer, is what keeps the Subject untouched
  // with tagging on.
  EXPECT_EQ(run(performerSettings("TagSpamSubject=1\nAddHeader=1")), (std::vector<uint32_t>{6, 3, 5, 9}));
  EXPECT_EQ(w().value("SUBJECT"), "Hello");
  EXPECT_EQ(w().value("X-Velmora-Spam"), "No  (12)");
}

}  // namespace
