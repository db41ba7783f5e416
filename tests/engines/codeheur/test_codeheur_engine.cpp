/*
 * Checks the rule engine from registration to evaluation, using a TestEngine whose rules are bound
 * to small stub functions. Constructing the engine already fills the type, tag and extension maps.
 * Functions are bound afterwards, and initShortCodes then has to run before getHitCodes, which
 * walks the coded rules and returns the codes of those that hit. Injected allocation failures and
 * throwing stubs show what is reported when a step breaks. The last tests cover the helpers that
 * rule functions share and the binding of a single rule.
 */
#include "engines/codeheur/codeheur_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/md5.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/rule_families.h"
#include "engines/codeheur/test_engine.h"
#include "engines/feature/intfeature.h"
#include "engines/feature/ustringfeature.h"
#include "support/test_host.h"

namespace {

using codeheur::RuleId;
using orvel_test::TestEngine;

// The order the evaluation walks the coded rules: bucket 0 to 31 (bars),
// each chain in the order its codes were inserted.
constexpr const char* kEvaluationOrder =
    "v R Ak At bl bz Cb | S as ay Ck Cl | Ah bv co cu | s an ar bf | b o Ad Aw bo Bk Bn cw | Al Ax bh Bg | P Aq AK cm Ch | g z aw Av cr | U Z ag Ap AA Be Bs cs cz | h n G aa AB Bi Bo Bx Cg | Af Aj Bd cp | Am Az AS bb be Bw cv | I O af at By ch Ci | Ar bi ct | c k q F Ag AC bw Bc Bj | i L ap Ae As bx Bf cj | Ab bj bu | d p t ah bt | u A ad al AJ AU bs Br Bz | K Ac AF AR bq ca ci | e ae au An AH cb Ce | ai Ai AI bm cc | l y E AN bp cy | w J T Y ao Ay AG AW AZ Bm Bu Cf Cj | X av Aa Bl cg Cc | M N ax AM AO AP AQ Ba Bh cf cl | ab ak Ao AD Bp Bt | H Q am aq bd ck cq Cd | r x V Au bc bg bk bn br cx | ac AL AV AY Bb Bq | j m B az AX ba Bv ce cn | a f AE AT by cd";

// Splits on white space and drops the bars, so "v R | S" becomes v, R, S and the bucket borders
// are lost.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;)
    if (w != "|") out.push_back(w);
  return out;
}

// Copies the codes into standard strings, so that they can be compared with EXPECT_EQ and no
// longer depend on the engine's array type.
std::vector<std::string> texts(const ascommon::CArray<ascommon::sstring, 64>& codes) {
  std::vector<std::string> out;
  for (const auto& code : codes) out.push_back(code.c_str());
  return out;
}

// The code sequence as the rules receive it, built here on its own.
std::vector<std::string> expectedCodeSequence() {
  // The groups hold 26, 23, 25, 26, 26, 26, 26, 26 and 11 codes, 215 in all. The order carries
  // meaning, since a code's place in this list ties it to the rule at the same place in
  // kShortCodeOrder.
  std::vector<std::string> out;
  for (char c = 'a'; c <= 'z'; ++c) out.push_back(std::string(1, c));
  // C, D and W are left out, which makes 23 codes.
  for (char c : std::string("ABEFGHIJKLMNOPQRSTUVXYZ")) out.push_back(std::string(1, c));
  // The code "aj" is skipped, so this group has 25 codes.
  for (char c = 'a'; c <= 'z'; ++c)
    if (c != 'j') out.push_back(std::string("a") + c);
  for (char c = 'a'; c <= 'z'; ++c) out.push_back(std::string("A") + c);
  for (char c = 'A'; c <= 'Z'; ++c) out.push_back(std::string("A") + c);
  // Written out instead of looped because "br" comes before "bq". Swapping them into alphabetical
  // order would give two rules each other's code.
  for (const char* c : {"ba", "bb", "bc", "bd", "be", "bf", "bg", "bh", "bi", "bj", "bk", "bl", "bm", "bn",
                        "bo", "bp", "br", "bq", "bs", "bt", "bu", "bv", "bw", "bx", "by", "bz"})
    out.push_back(c);
  for (char c = 'a'; c <= 'z'; ++c) out.push_back(std::string("B") + c);
  for (char c = 'a'; c <= 'z'; ++c) out.push_back(std::string("c") + c);
  // Starts at "Cb" and ends at "Cl", the last code of the sequence.
  for (char c = 'b'; c <= 'l'; ++c) out.push_back(std::string("C") + c);
  return out;
}

class EngineTest : public orvel_test::TestHostFixture {
 protected:
  // Counts add up over a test until clearTraces is called: two registrations of 254 rules give 508
  // lines.
  size_t traced(const std::string& needle, int level = 0) { return host().countTraces(needle, level); }
};

// Rules live in one of two function maps, 250 without and 4 with a parameter, which together make
// the 254 entries of the type and tag maps.
TEST_F(EngineTest, RegistersEveryRuleWithItsTypeAndTag) {
  TestEngine engine;
  // A test engine binds no family: every rule is registered, none has a function.
  EXPECT_EQ(engine.functionMap().getCount(), 0u);
  EXPECT_EQ(engine.paramFunctionMap().getCount(), 0u);
  EXPECT_EQ(engine.featureTypeMap().getCount(), 254u);
  EXPECT_EQ(engine.tagMap().getCount(), 254u);
  EXPECT_EQ(engine.extensionMap().getCount(), 98u);
  EXPECT_EQ(engine.shortCodeMap().getCount(), 0u);
  // A registered rule does not count as present until it has a function.
  EXPECT_FALSE(engine.hasHeuristic("H_MAIL_SIZE"));

  engine.bindAll();
  EXPECT_EQ(engine.functionMap().getCount(), 250u);
  EXPECT_EQ(engine.paramFunctionMap().getCount(), 4u);
  // These four take a parameter. They are absent from the plain function map, yet hasHeuristic
  // finds them, so it has to look beyond that map.
  for (const char* name : {"H_MAIL_ASSERT_ALL_DOMAINS_MATCH", "H_MAIL_ASSERT_URLS_COUNT", "H_MAIL_HAS_ASIAN_PERCENT",
                           "H_MAIL_HAS_CYRILLIC_PERCENT"}) {
    EXPECT_TRUE(engine.hasHeuristic(name)) << name;
    EXPECT_EQ(engine.functionMap().lookup(name), nullptr) << name;
  }
  EXPECT_FALSE(engine.hasHeuristic("H_NO_SUCH_RULE"));

  EXPECT_STREQ(engine.getMd5Tag("H_MAIL_SIZE"), "6b9926");
  EXPECT_STREQ(engine.getMd5Tag("H_MAIL_IS_MULTIPART"), "8ad697");
  EXPECT_EQ(engine.getMd5Tag("H_NO_SUCH_RULE"), nullptr);
  std::map<int, int> perType;
  for (const codeheur::HeuristicInfo& row : codeheur::kHeuristics) {
    // The tag is the first six hex digits of the MD5 of the rule name, hashed without its
    // terminating zero. Renaming a rule therefore changes its tag.
    const std::string digest = ascommon::md5Hex(row.name, static_cast<uint32_t>(std::strlen(row.name))).c_str();
    EXPECT_EQ(engine.getMd5Tag(row.name), digest.substr(0, 6)) << row.name;
    EXPECT_EQ(engine.getFeatureType(row.name), row.featureType) << row.name;
    ++perType[row.featureType];
  }
  // The four counts sum to 254, so moving a rule to another type changes two of them.
  EXPECT_EQ(perType, (std::map<int, int>{{0, 175}, {1, 75}, {4, 3}, {5, 1}}));
  EXPECT_EQ(engine.getFeatureType("H_MAIL_HEADER_SUMMARY"), FEATURE_TYPE_SUMMARY);
  // An unknown name yields the value type and no error, unlike getMd5Tag, which returns null for
  // it.
  EXPECT_EQ(engine.getFeatureType("H_NO_SUCH_RULE"), FEATURE_TYPE_VALUE);
}

TEST_F(EngineTest, ASecondRegistrationChangesNothingAndTracesAgain) {
  TestEngine engine;
  engine.bindAll();
  // One line per rule: "not bound", or "bound to" for a rule a family binds.
  EXPECT_EQ(traced("] registered, function [", AS_TRACE_INFO) + traced("] bound to function [", AS_TRACE_INFO), 254u);
  // A rule no family binds is traced unbound by the first run (the test's own
  // binding came later) and bound by the second. Once the families bind every
  // rule, the first run traces each one bound.
  if (const codeheur::HeuristicInfo* unbound = orvel_test::firstUnboundRule()) {
    // The text is built from the rule table, so the check follows whichever rule is the first
    // unbound one.
    const std::string rule = std::string("Rule [") + unbound->name + "] ";
    EXPECT_EQ(traced(rule + "registered, function [" + unbound->function + "] not bound"), 1u);
    engine.registerHeuristics();
    EXPECT_EQ(traced(rule + "bound to function [" + unbound->function + "]", AS_TRACE_INFO), 1u);
  } else {
    EXPECT_EQ(traced("] bound to function [", AS_TRACE_INFO), 254u);
    engine.registerHeuristics();
  }
  // Both branches have called registerHeuristics once after the constructor's own run, hence 2 *
  // 254 lines. The map sizes below stay as they were after one run.
  EXPECT_EQ(traced("Rule [H_", AS_TRACE_INFO), 508u);
  EXPECT_EQ(engine.functionMap().getCount(), 250u);
  EXPECT_EQ(engine.paramFunctionMap().getCount(), 4u);
  EXPECT_EQ(engine.featureTypeMap().getCount(), 254u);
  EXPECT_EQ(engine.tagMap().getCount(), 254u);
  EXPECT_EQ(engine.extensionMap().getCount(), 98u);
}

// Checks three things about the codes: which rule gets which code, the order inside each hash
// chain, and that a second load changes neither.
TEST_F(EngineTest, ShortCodesFollowTheCodeSequence) {
  TestEngine engine;
  ASSERT_EQ(engine.initShortCodes(), 0);
  ASSERT_EQ(engine.shortCodeMap().getCount(), 215u);
  const std::vector<std::string> sequence = expectedCodeSequence();
  ASSERT_EQ(sequence.size(), 215u);
  // A repeated code would make the position lookup below ambiguous, so uniqueness is checked
  // first.
  EXPECT_EQ(std::set<std::string>(sequence.begin(), sequence.end()).size(), 215u);
  // The i-th rule of the insertion order gets the i-th code.
  for (size_t i = 0; i < sequence.size(); ++i)
    EXPECT_EQ(engine.getShortCode(codeheur::info(codeheur::kShortCodeOrder[i]).name), sequence[i]) << i;
  // Each chain holds its codes in insertion order.
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < sequence.size(); ++i) position[sequence[i]] = i;
  std::map<uint32_t, size_t> lastInBucket;
  // The walk goes bucket by bucket, so only codes of the same bucket can be compared by position.
  // For the chain that starts v, R, Ak the positions are 21, 41 and 84, which rise as required.
  for (CCodeHeurEngine::ShortCodeMap::CConstIterator it(engine.shortCodeMap()); it.isValid(); it.next()) {
    const size_t at = position.at(it.value()->c_str());
    // The first code of a bucket is inserted and has nothing to be compared with. Later ones find
    // the position of their predecessor.
    auto [previous, fresh] = lastInBucket.try_emplace(it.getBucket(), at);
    if (!fresh) {
      EXPECT_LT(previous->second, at) << it.value()->c_str();
    }
    // Moves the mark forward, so that the next code is compared with its direct neighbour and not
    // with the head of the chain.
    previous->second = at;
  }
  // Registered rules need not have a code: 254 are registered and 215 coded, and the others give
  // null here.
  EXPECT_EQ(engine.getShortCode("H_MAIL_SIZE"), nullptr);
  EXPECT_STREQ(engine.getShortCode("H_MAIL_IS_MULTIPART"), "a");
  EXPECT_STREQ(engine.getShortCode("H_URL_SUBDOMAIN_HOST_CONTAINS_ALPHANUM"), "br");
  EXPECT_STREQ(engine.getShortCode("H_HAS_CRYPTOCURRENCY"), "bq");
  EXPECT_STREQ(engine.getShortCode("H_HAS_CSS_ATTRIBUTE_CONTENT"), "Cl");

  // Again: the same pairs in the same chains.
  std::vector<std::string> first, second;
  // Lists are compared instead of sets, so a reload that kept the pairs but reordered a chain
  // would fail.
  for (CCodeHeurEngine::ShortCodeMap::CConstIterator it(engine.shortCodeMap()); it.isValid(); it.next())
    first.push_back(it.value()->c_str());
  ASSERT_EQ(engine.initShortCodes(), 0);
  for (CCodeHeurEngine::ShortCodeMap::CConstIterator it(engine.shortCodeMap()); it.isValid(); it.next())
    second.push_back(it.value()->c_str());
  EXPECT_EQ(first, second);
}

// The result follows the walk through the buckets, not the insertion order: it starts with "v"
// although "a" was inserted first. A change of hash, bucket count or chain order shows up here.
TEST_F(EngineTest, EveryCodedRuleHittingGivesTheEvaluationOrder) {
  TestEngine engine;
  engine.bindAll();
  ASSERT_EQ(engine.initShortCodes(), 0);
  CEmlContextInterface context;
  SHitCodesReport report;
  const auto codes = texts(engine.getHitCodes(static_cast<ContextInterface*>(&context), &report));
  EXPECT_EQ(codes, words(kEvaluationOrder));
  EXPECT_EQ(report.rulesFailed, 0u);
  EXPECT_EQ(report.codesDropped, 0u);
}

TEST_F(EngineTest, NaNHitsAndZeroOfEitherSignDoesNot) {
  TestEngine engine;
  engine.bind(RuleId::H_MAIL_IS_MULTIPART, &TestEngine::nan);        // "a"
  engine.bind(RuleId::H_MAIL_SUBJECT_ALNUM8, &TestEngine::minusZero);  // "b"
  engine.bind(RuleId::H_MAIL_HEADER_FROM_HAS_A_NAME, &TestEngine::noHit);  // "d"
  // Gives the remaining rules a hitting function and leaves the three bound above alone; otherwise
  // "b" and "d" would appear in the result.
  engine.bindAll();
  ASSERT_EQ(engine.initShortCodes(), 0);
  CEmlContextInterface context;
  std::vector<std::string> expected = words(kEvaluationOrder);
  // "a" stays in the expected list, because NaN compares unequal to zero, while minus zero
  // compares equal to it.
  std::erase_if(expected, [](const std::string& c) { return c == "b" || c == "d"; });
  EXPECT_EQ(texts(engine.getHitCodes(static_cast<ContextInterface*>(&context))), expected);
}

// Rules in the middle and in the last bucket break, so the test sees that the walk goes on after a
// failure. Both an ASException and a different exception are contained, and each adds one to
// rulesFailed.
TEST_F(EngineTest, ARuleThatThrowsCountsAsNoHitAndTheOthersKeepTheirCodes) {
  TestEngine engine;
  engine.bind(RuleId::H_MAIL_IS_MULTIPART, &TestEngine::throws);    // "a", in the last bucket
  engine.bind(RuleId::H_MAIL_LINK_HAS_IP, &TestEngine::throwsOther);  // "g", in the middle
  engine.bindAll();
  ASSERT_EQ(engine.initShortCodes(), 0);
  CEmlContextInterface context;
  SHitCodesReport report;
  std::vector<std::string> expected = words(kEvaluationOrder);
  std::erase_if(expected, [](const std::string& c) { return c == "a" || c == "g"; });
  EXPECT_EQ(texts(engine.getHitCodes(static_cast<ContextInterface*>(&context), &report)), expected);
  EXPECT_EQ(report.rulesFailed, 2u);
  EXPECT_EQ(traced("Rule [H_MAIL_IS_MULTIPART] failed and counts as no hit: ASException - MESSAGE: rule broke",
                   AS_TRACE_ERROR),
            1u);
  EXPECT_EQ(traced("Rule [H_MAIL_LINK_HAS_IP] failed and counts as no hit", AS_TRACE_ERROR), 1u);
}

TEST_F(EngineTest, UnboundRulesGiveNoCodeAndNoException) {
  TestEngine engine;
  ASSERT_EQ(engine.initShortCodes(), 0);
  CEmlContextInterface context;
  SHitCodesReport report;
  EXPECT_EQ(engine.getHitCodes(static_cast<ContextInterface*>(&context), &report).getSize(), 0u);
  // 215 and not 254, since rules without a code are not evaluated here.
  EXPECT_EQ(report.rulesFailed, 215u);
  EXPECT_EQ(traced("has no definition!", AS_TRACE_ERROR), 2 * 215u);  // the throw's line and the catch's
}

TEST_F(EngineTest, CodesThatCannotBeAppendedAreReported) {
  TestEngine engine;
  engine.bindAll();
  ASSERT_EQ(engine.initShortCodes(), 0);
  CEmlContextInterface context;
  SHitCodesReport report;
  // Set after the engine and its codes are built, so that the failures strike the collecting of
  // hits and not the setup.
  host().failAll();
  const auto codes = engine.getHitCodes(static_cast<ContextInterface*>(&context), &report);
  host().failAll(false);
  EXPECT_EQ(codes.getSize(), 0u);
  // An empty list alone would look like a message without hits. This count is what tells the two
  // apart.
  EXPECT_EQ(report.codesDropped, 215u);
  EXPECT_EQ(traced("Hit code [a] of rule [H_MAIL_IS_MULTIPART] left out: out of memory", AS_TRACE_ERROR), 1u);
}

TEST_F(EngineTest, AllocationFailuresDuringRegistrationAreReported) {
  // Every prefix of the registration's allocations: the engine is either
  // built whole or its construction throws; nothing leaks.
  uint64_t needed = 0;
  {
    // Measures how many allocations one complete construction makes. The loop below uses that
    // number as its upper bound.
    const uint64_t before = host().allocations();
    TestEngine whole;
    needed = host().allocations() - before;
  }
  ASSERT_GT(needed, 500u);
  // Tries each count from 0 to 40, then goes on in steps of 97 (137, 234 and so on) to keep the
  // run short while still reaching the later stages.
  for (uint64_t successes = 0; successes < needed; successes += successes < 40 ? 1 : 97) {
    host().failAfter(static_cast<int64_t>(successes));
    bool threw = false;
    try {
      TestEngine engine;
    } catch (const ASMemException& e) {
      threw = true;
      EXPECT_NE(std::string(e.what()).find("ASMemException - MESSAGE: could not register the "), std::string::npos);
    } catch (const std::bad_alloc&) {
      threw = true;  // a map's bucket arrays
    }
    host().failAfter(-1);
    EXPECT_TRUE(threw) << successes;
  }
  // The counterpart of the loop: with exactly as many allocations as were measured, construction
  // has to succeed.
  host().failAfter(static_cast<int64_t>(needed));
  EXPECT_NO_THROW(TestEngine());
  host().failAfter(-1);
}

// A failed load is not rolled back. The codes inserted before the failure stay usable, and calling
// initShortCodes again completes the map.
TEST_F(EngineTest, ShortCodesStopAtTheFirstFailingInsertion) {
  TestEngine engine;
  host().failAfter(10);
  EXPECT_EQ(engine.initShortCodes(), -2);
  host().failAfter(-1);
  // A prefix of the sequence is in, the rest out.
  const uint32_t loaded = engine.shortCodeMap().getCount();
  EXPECT_GT(loaded, 0u);
  EXPECT_LT(loaded, 10u);
  // Checks that the loaded codes form an unbroken run from the start: with 4 loaded, rules 0 to 3
  // have a code and rule 4 onwards has none.
  for (size_t i = 0; i < codeheur::kShortCodeCount; ++i)
    EXPECT_EQ(engine.getShortCode(codeheur::info(codeheur::kShortCodeOrder[i]).name) != nullptr, i < loaded) << i;
  EXPECT_EQ(traced("the later codes stay out", AS_TRACE_ERROR), 1u);
  EXPECT_EQ(engine.initShortCodes(), 0);
  EXPECT_EQ(engine.shortCodeMap().getCount(), 215u);
}

TEST_F(EngineTest, EvaluateAndOutsideCalls) {
  TestEngine engine;
  engine.bind(RuleId::H_MAIL_SIZE, &TestEngine::engines);
  engine.bindAll();
  CEmlContextInterface context;
  // The cast to the base comes before the conversion to void*, because the receiver turns the
  // handle back into a ContextInterface pointer. A derived pointer need not have the same address.
  void* handle = static_cast<ContextInterface*>(&context);
  // Its address serves as a non-null engines handle; the value is not used.
  int outside = 0;

  EXPECT_EQ(engine._evaluate("H_MAIL_SIZE", handle, nullptr), 0.0f);  // a null engines handle
  EXPECT_EQ(engine.callHeuristic("H_MAIL_SIZE", &outside, handle, nullptr), 1.0f);
  // The engine's own evaluation passes an empty parameter; an outside caller its own.
  EXPECT_EQ(engine._evaluate("H_MAIL_ASSERT_URLS_COUNT", handle, nullptr), 1.0f);
  EXPECT_EQ(engine.lastParameter, "");
  EXPECT_EQ(engine.callHeuristic("H_MAIL_ASSERT_URLS_COUNT", "3", &outside, handle, nullptr), 2.0f);
  EXPECT_EQ(engine.lastParameter, "3");
  // The call without a parameter replaces the "3" left by the previous one with an empty string,
  // so no parameter carries over.
  EXPECT_EQ(engine.callHeuristic("H_MAIL_HAS_ASIAN_PERCENT", &outside, handle, nullptr), 1.0f);
  EXPECT_EQ(engine.lastParameter, "");

  // The case with both handles null reports the engines handle, which fixes the order of the
  // checks. An unknown rule is traced at level 1, a bad handle at level 2.
  struct Case {
    const char* name;
    void* engines;
    void* context;
    bool outside;
    const char* message;
    int level;
  } cases[] = {
      {"H_NO_SUCH_RULE", nullptr, handle, false,
       "ASException - MESSAGE: A heuristic function is called from the script but has no definition!", 1},
      {"H_NO_SUCH_RULE", &outside, handle, true,
       "ASException - MESSAGE: A heuristic function is called from the script but has no definition!", 1},
      {"H_MAIL_SIZE", nullptr, handle, true, "ASException - MESSAGE: invalid engines handle", 2},
      {"H_MAIL_SIZE", nullptr, nullptr, true, "ASException - MESSAGE: invalid engines handle", 2},
      {"H_MAIL_SIZE", &outside, nullptr, true, "ASException - MESSAGE: invalid context handle", 2},
  };
  for (const Case& c : cases) {
    // Each case expects exactly one trace, so those of the previous case have to go first.
    host().clearTraces();
    try {
      // _evaluate takes no engines handle, so the table's engines column matters just for outside
      // calls.
      if (c.outside) engine.callHeuristic(c.name, c.engines, c.context, nullptr);
      else engine._evaluate(c.name, c.context, nullptr);
      ADD_FAILURE() << c.message;
    } catch (const ASException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(traced(std::string("[ANTISPAM EXCEPTION]"), c.level), 1u) << c.message;
      EXPECT_EQ(traced(std::string(c.message) + "\n"), 1u) << c.message;
    }
  }
}

// A category word holds one kind bit in its low byte and up to three marker bits at the top. For
// example, html is 0xE0000020, kind 0x20 with all three markers, while icon is plain 0x2. Lookup
// is case sensitive, so "PDF" is not found.
TEST_F(EngineTest, ExtensionCategories) {
  TestEngine engine;
  struct Case {
    const char* extension;
    bool present;
    unsigned int word;
  } cases[] = {
      {"jpg", true, 0x80000002}, {"icon", true, 0x2},      {"zip", true, 0x80000004}, {"z", true, 0x4},
      {"7z", true, 0x4},         {"tbz2", true, 0x4},      {"xls", true, 0xC0000008}, {"rtf", true, 0x80000008},
      {"xps", true, 0x8},        {"exe", true, 0x80000010}, {"ocx", true, 0x10},      {"html", true, 0xE0000020},
      {"php", true, 0x40000020}, {"url", true, 0x20000020}, {"pdf", true, 0xC0000001}, {"wav", true, 0x80000001},
      {"oxps", true, 0x40000001}, {"PDF", false, 0},       {"txt", false, 0},         {"", false, 0},
  };
  for (const Case& c : cases) {
    const unsigned int* word = engine.extensionCategory(c.extension);
    ASSERT_EQ(word != nullptr, c.present) << c.extension;
    if (word) {
      EXPECT_EQ(*word, c.word) << c.extension;
    }
  }
  // Each extension has exactly one kind bit; the kinds and markers hold the
  // documented numbers of extensions.
  std::map<unsigned int, int> kinds, markers;
  for (CCodeHeurEngine::ExtensionMap::CConstIterator it(engine.extensionMap()); it.isValid(); it.next()) {
    const unsigned int word = *it.value();
    EXPECT_EQ(std::popcount(word & 0xFFu), 1) << it.keyPtr()->c_str();
    ++kinds[word & 0xFFu];
    // Markers can be combined, so one extension may be counted several times here, whereas the
    // kind counts add up to the 98 extensions.
    for (unsigned int marker : {0x80000000u, 0x40000000u, 0x20000000u})
      if (word & marker) ++markers[marker];
  }
  EXPECT_EQ(kinds, (std::map<unsigned int, int>{{0x1, 3}, {0x2, 14}, {0x4, 26}, {0x8, 27}, {0x10, 19}, {0x20, 9}}));
  EXPECT_EQ(markers, (std::map<unsigned int, int>{{0x80000000u, 21}, {0x40000000u, 13}, {0x20000000u, 8}}));

  // The callers' masks on their documented examples.
  auto word = [&](const char* e) { return *engine.extensionCategory(e); };
  // Both bits have to be set, hence the comparison with the whole mask. wav, 0x80000001, shares
  // the kind bit with pdf but lacks the marker.
  auto pdfTest = [](unsigned int f) { return (f & 0x40000001u) == 0x40000001u; };
  auto htmlUrl = [](unsigned int f) { return (f & 0xC0000020u) == 0xC0000020u; };
  // The top bit is in the mask but not in the expected value, so it has to be clear. That keeps
  // html, which has it set, out of this test.
  auto phpUrl = [](unsigned int f) { return (f & 0xC0000020u) == 0x40000020u; };
  auto inner = [](unsigned int f) { return (f & 0x2Bu) && (f & 0x80000000u); };
  // The kind masks 0x14 here and 0x2B above do not overlap and together cover all six kinds, so an
  // extension cannot pass both tests.
  auto outer = [](unsigned int f) { return (f & 0x14u) && (f & 0x80000000u); };
  EXPECT_TRUE(pdfTest(word("pdf")));
  EXPECT_FALSE(pdfTest(word("wav")));
  EXPECT_TRUE(phpUrl(word("php")));
  EXPECT_FALSE(htmlUrl(word("php")));
  EXPECT_TRUE(htmlUrl(word("html")));
  EXPECT_TRUE(inner(word("jpg")) && outer(word("zip")));
  EXPECT_FALSE(inner(word("tif")));
  EXPECT_FALSE(outer(word("gz")));

  engine.registerHeuristics();
  EXPECT_EQ(engine.extensionMap().getCount(), 98u);
  EXPECT_EQ(word("pdf"), 0xC0000001u);
}

// A context of another kind than e-mail.
class OtherContext : public ContextInterface {
 public:
  void SetStructs(CEmlItem*) override {}
  CContextType GetType() const override { return CONTEXT_TYPE_HTTP; }
};

TEST_F(EngineTest, TheRuleFrame) {
  // A null handle throws at level 2; another kind is no e-mail context.
  try {
    codeheur::emlContext(nullptr, HEUR_HERE);
    ADD_FAILURE();
  } catch (const ASException& e) {
    EXPECT_STREQ(e.what(), "ASException - MESSAGE: invalid context handle");
  }
  // HEUR_HERE carries the place of the caller, so the trace names this test file and not the
  // helper's.
  EXPECT_EQ(traced("test_codeheur_engine.cpp", AS_TRACE_WARNING), 1u);
  OtherContext other;
  EXPECT_EQ(codeheur::emlContext(static_cast<ContextInterface*>(&other), HEUR_HERE), nullptr);
  CEmlContextInterface eml;
  EXPECT_EQ(codeheur::emlContext(static_cast<ContextInterface*>(&eml), HEUR_HERE), &eml);
  EXPECT_THROW(codeheur::requireEnginesHandle(nullptr, HEUR_HERE), ASException);

  // Stores: nothing for a null feature; a failing store becomes the frame's exception.
  EXPECT_NO_THROW(codeheur::storeInt(nullptr, 5, HEUR_HERE));
  CIntFeature number;
  codeheur::storeInt(&number, -5, HEUR_HERE);
  EXPECT_EQ(number.getValue(), -5);
  CUtf8StringFeature text;
  codeheur::storeText(&text, "hello", HEUR_HERE);
  EXPECT_STREQ(text.GetText().c_str(), "5_hello");
  host().clearTraces();
  try {
    // A text feature refuses an integer. The message given here replaces the default one, which
    // the failing storeText further down shows.
    codeheur::storeInt(&text, 1, HEUR_HERE, "CAFeature setinfo error");
    ADD_FAILURE();
  } catch (const ASException& e) {
    EXPECT_STREQ(e.what(), "ASException - MESSAGE: CAFeature setinfo error");
  }
  EXPECT_EQ(traced("ASException - MESSAGE: CAFeature setinfo error\n", AS_TRACE_ERROR), 1u);
  EXPECT_STREQ(text.GetText().c_str(), "5_hello");
  // It has to be too long for the inline buffer, or storing it would need no allocation and could
  // not fail. It is built before failAll so that its own allocation still works.
  const ascommon::sstring longer("a value longer than the inline buffer of a string");
  host().failAll();
  try {
    codeheur::storeText(&text, longer, HEUR_HERE);
    ADD_FAILURE();
  } catch (const ASException& e) {
    EXPECT_STREQ(e.what(), "ASException - MESSAGE: CAFeature setinfo failed");
  }
  host().failAll(false);
  // A failed store leaves the previous text in place.
  EXPECT_STREQ(text.GetText().c_str(), "5_hello");

  // Fractions are cut towards zero, NaN becomes 0, and values out of range stop at the limits: 3e9
  // exceeds 2147483647 and gives INT32_MAX. A plain cast would be undefined for NaN and for the
  // out-of-range values.
  struct Case {
    float value;
    int32_t integer;
  } cases[] = {{2.9f, 2},        {-2.9f, -2},       {0.0f, 0},         {std::nanf(""), 0},
               {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {INFINITY, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(codeheur::truncateToInt32(c.value), c.integer) << c.value;
}

}  // namespace

namespace {

// A binding as a family writes it, checked when it is compiled.
constexpr codeheur::RuleBinding kSizeBinding =
    codeheur::bindRule(RuleId::H_MAIL_SIZE, static_cast<HeuristicFn>(&TestEngine::hit), "pfMailSize");
// This rule takes a parameter, so its binding fills paramFunction. The test below borrows that
// pointer to build a mismatched binding.
constexpr codeheur::RuleBinding kUrlsBinding = codeheur::bindParamRule(
    RuleId::H_MAIL_ASSERT_URLS_COUNT, static_cast<ParamHeuristicFn>(&TestEngine::paramHit), "pfMailBodyAssertUrlsCount");

// Makes _bindRule public, so the test can see its return codes directly.
class BindingEngine : public TestEngine {
 public:
  using CCodeHeurEngine::_bindRule;
};

TEST_F(EngineTest, BindingARule) {
  BindingEngine engine;
  EXPECT_EQ(engine._bindRule(kSizeBinding), 0);
  EXPECT_EQ(engine._bindRule(kSizeBinding), -451);  // a rule has one function
  EXPECT_EQ(engine._bindRule(kUrlsBinding), 0);
  // A binding without the function of the rule's kind.
  EXPECT_EQ(engine._bindRule({RuleId::H_MAIL_LINES_COUNT, nullptr, kUrlsBinding.paramFunction}), -101);
  // The refused binding left nothing behind, which is why each map below still holds a single
  // function.
  EXPECT_FALSE(engine.hasHeuristic("H_MAIL_LINES_COUNT"));
  CEmlContextInterface context;
  EXPECT_EQ(engine._evaluate("H_MAIL_SIZE", static_cast<ContextInterface*>(&context), nullptr), 1.0f);
  EXPECT_EQ(engine._evaluate("H_MAIL_ASSERT_URLS_COUNT", static_cast<ContextInterface*>(&context), nullptr), 1.0f);
  engine.registerHeuristics();  // keeps what was bound
  EXPECT_EQ(engine.functionMap().getCount(), 1u);
  EXPECT_EQ(engine.paramFunctionMap().getCount(), 1u);
}

}  // namespace
