#include "orvelf/bw_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/array.h"
#include "common/usstring.h"
#include "multi_world.h"

namespace orvel_test {
namespace {

using nsEmlModules::CBWFilter;
namespace bw = nsEmlModules;

std::string libraryFolder() { return std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().string(); }

ascommon::usstring wide(const char16_t* text) { return ascommon::usstring(text); }

class BWFilterTest : public ::testing::Test {
 protected:
  BWFilterTest() {
    world_.emplace("/eml/global/SharedLibsPathNew = \"" + libraryFolder() + "\"\n", "Eml Blacklist/Whitelist Filter");
    item_.item.outputBox = &out_;
  }
  CBWFilter& filter() { return *world_->filter; }
  bw::SBWSessionData& data() { return *static_cast<bw::SBWSessionData*>(filter().getSessionData(kSession)); }
  int32_t run(uint32_t verb) { return filter().ProcessEntity(kSession, &item_.item, verb); }
  std::string text(uint32_t id) {
    auto* s = static_cast<const ascommon::sstring*>(item_.itemBox.Get(id, BB_TYPE_TEXT, 1, nullptr));
    return s && s->c_str() ? s->c_str() : "<none>";
  }
  void add(CMatchingList& list, const char* expression, int32_t kind = CMatchingList::kExact) {
    ASSERT_EQ(list.Add(ascommon::sstring(expression), kind), 0);
  }
  void toHeader(const std::string& address) {
    auto* h = static_cast<nsEmlComponents::CHeaderAddress*>(makeHeader("To", address));
    nsEmlComponents::CHeaderAddress::FullAddress record;
    record.m_strAddress = address.c_str();
    ASSERT_EQ(h->m_arrAddresses.add(record), 0);
    ASSERT_EQ(item_.headers.add(h->m_strNameUpper, h), 0);
  }

  TestHost host_;
  BrokenItem item_;
  orvelhost::CPropertyStore out_;
  std::optional<FilterWorld<CBWFilter>> world_;
};

TEST_F(BWFilterTest, SessionIsEnabledAndBreakersAsAsked) {
  EXPECT_TRUE(filter().isSessionEnabled(kSession));
  EXPECT_EQ(filter().GetRequiredBreaker(0), BREAK_HEADERS);
  EXPECT_EQ(filter().GetRequiredBreaker(10), BREAK_HEADERS);
  EXPECT_EQ(filter().GetRequiredBreaker(11), BREAK_NONE);
  EXPECT_EQ(filter().GetRequiredBreaker(12), BREAK_NONE);
}

TEST_F(BWFilterTest, WhiteMatchSkipsBlackList) {
  add(data().whiteList, "*@friends.example", CMatchingList::kWildcard);
  add(data().blackList, "ann@friends.example");
  item_.fromHeader("ann@friends.example");
  toHeader("me@here.example");
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWWhitelisted), 1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWFromIsTo), -1);
  EXPECT_EQ(text(nsBBItem::EmlBWMatchedExpression), "*@friends.example");
}

TEST_F(BWFilterTest, FromEqualsToVoidsWhiteMatch) {
  add(data().whiteList, "*@friends.example", CMatchingList::kWildcard);
  item_.fromHeader("ann@friends.example");
  toHeader("ann@friends.example");
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWWhitelisted), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWFromIsTo), 1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), 0);
  EXPECT_EQ(text(nsBBItem::EmlBWMatchedExpression), "*@friends.example");
  // Readers of the wide form see the same text.
  auto* w = static_cast<const ascommon::usstring*>(
      item_.itemBox.Get(nsBBItem::EmlBWMatchedExpression, BB_TYPE_WTEXT, 1, nullptr));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(*w == wide(u"*@friends.example"));
}

TEST_F(BWFilterTest, FromEqualsToStillChecksBlackList) {
  add(data().whiteList, "ann@friends.example");
  add(data().blackList, "ann@*", CMatchingList::kWildcard);
  item_.fromHeader("ann@friends.example");
  toHeader("ann@friends.example");
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWWhitelisted), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), 1);
  EXPECT_EQ(text(nsBBItem::EmlBWMatchedExpression), "ann@*");
}

TEST_F(BWFilterTest, NoMatchAndNoFrom) {
  item_.fromHeader("bob@elsewhere.example");
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWWhitelisted), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), 0);
  EXPECT_EQ(text(nsBBItem::EmlBWMatchedExpression), "");

  BrokenItem bare;
  bare.header("Subject", "no sender");
  EXPECT_EQ(filter().ProcessEntity(kSession, &bare.item, 0), 0);
  for (uint32_t id = 21001; id <= 21005; ++id) EXPECT_FALSE(bare.itemBox.Has(id)) << id;
}

TEST_F(BWFilterTest, Command5LoadsAndSkipsDuplicatesAndEmpty) {
  add(data().blackList, "old@example");
  BBWideStringList black;
  for (const char16_t* e : {u"a*", u"b", u"b", u""}) ASSERT_EQ(black.add(wide(e)), 0);
  BBWideStringList white;
  ASSERT_EQ(white.add(wide(u"W@Example")), 0);
  orvelhost::CPropertyStore box;
  ASSERT_EQ(box.SetList(1001, &black), 0);
  ASSERT_EQ(box.SetList(1002, &white), 0);
  EXPECT_EQ(filter().ProcessCommand(kSession, 5, &box), 0);
  EXPECT_EQ(data().blackList.exactExpressions().getCount(), 1u);
  ASSERT_EQ(data().blackList.wildcardExpressions().getSize(), 1u);
  EXPECT_STREQ(data().blackList.wildcardExpressions()[0].c_str(), "a*");
  EXPECT_TRUE(hasTrace(host_, "element already present in the list"));
  EXPECT_TRUE(hasTrace(host_, "failed to compile a regular expression with the given string"));

  orvelhost::CPropertyStore counts;
  EXPECT_EQ(filter().ProcessCommand(kSession, 9, &counts), 0);
  int32_t n = -1;
  counts.Get(1003, BB_TYPE_INT, 0, &n, -1);
  EXPECT_EQ(n, 2);
  counts.Get(1004, BB_TYPE_INT, 0, &n, -1);
  EXPECT_EQ(n, 1);

  orvelhost::CPropertyStore exported;
  EXPECT_EQ(filter().ProcessCommand(kSession, 8, &exported), 0);
  auto* list = static_cast<const BBWideStringList*>(exported.Get(1001, BB_TYPE_WLIST, 1, nullptr));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getSize(), 2u);
  EXPECT_TRUE((*list)[0] == wide(u"b"));
  EXPECT_TRUE((*list)[1] == wide(u"a*"));
}

TEST_F(BWFilterTest, Command5WithoutBlackListFailsAfterClearing) {
  add(data().whiteList, "keep@example");
  orvelhost::CPropertyStore box;
  EXPECT_EQ(filter().ProcessCommand(kSession, 5, &box), -104);
  EXPECT_NE(std::string(AS_GET_ERR()->getMessage()).find("Invalid data obtained from blackbox"), std::string::npos);
  EXPECT_EQ(data().whiteList.exactExpressions().getCount(), 0u);
}

TEST_F(BWFilterTest, UnsupportedVerbsAndCommands) {
  for (uint32_t verb : {1u, 5u, 8u, 9u, 13u}) {
    host_.clearTraces();
    EXPECT_EQ(run(verb), 0);
    EXPECT_TRUE(hasTrace(host_, "this command is not supported")) << verb;
  }
  EXPECT_EQ(filter().ProcessCommand(kSession, 3, nullptr), 0);
}

TEST_F(BWFilterTest, Verb6And7AddSender) {
  item_.fromHeader("ann@friends.example");
  EXPECT_EQ(run(7), 0);
  EXPECT_EQ(text(nsBBItem::EmlBWAddedAddress), "ann@friends.example");
  EXPECT_EQ(data().whiteList.exactExpressions().getCount(), 1u);
  EXPECT_EQ(run(6), 0);
  EXPECT_EQ(data().blackList.exactExpressions().getCount(), 1u);
}

TEST_F(BWFilterTest, Verb10AddsEveryAddressOfHeader) {
  auto* h = static_cast<nsEmlComponents::CHeaderAddress*>(makeHeader("Reply-To", "x"));
  for (const char* a : {"one@example", "two@example"}) {
    nsEmlComponents::CHeaderAddress::FullAddress record;
    record.m_strAddress = a;
    ASSERT_EQ(h->m_arrAddresses.add(record), 0);
  }
  ASSERT_EQ(item_.headers.add(h->m_strNameUpper, h), 0);
  item_.header("Subject", "s");
  out_.Set(2001, BB_TYPE_INT, 0, 2003);
  ascommon::usstring name(u"reply-to");
  out_.Set(2004, BB_TYPE_WTEXT, 1, &name);
  EXPECT_EQ(run(10), 0);
  EXPECT_EQ(data().whiteList.exactExpressions().getCount(), 2u);

  ascommon::usstring subject(u"Subject");
  out_.Set(2004, BB_TYPE_WTEXT, 1, &subject);
  EXPECT_EQ(run(10), -104);
  EXPECT_NE(std::string(AS_GET_ERR()->getMessage())
                .find("header with name SUBJECT does not exist or is not an address header[ code -401]"),
            std::string::npos);
}

TEST_F(BWFilterTest, Verb11AddsExactAndVerb12Queries) {
  out_.Set(2001, BB_TYPE_INT, 0, 2002);
  ascommon::usstring address(u"Star*@Example");
  out_.Set(2005, BB_TYPE_WTEXT, 1, &address);
  EXPECT_EQ(run(11), 0);
  EXPECT_EQ(data().blackList.wildcardExpressions().getSize(), 0u);

  ascommon::usstring other(u"starry@example");
  out_.Set(2005, BB_TYPE_WTEXT, 1, &other);
  EXPECT_EQ(run(12), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), 0);
  ascommon::usstring same(u"star*@example");
  out_.Set(2005, BB_TYPE_WTEXT, 1, &same);
  EXPECT_EQ(run(12), 0);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), 1);
  EXPECT_EQ(item_.flag(nsBBItem::EmlBWWhitelisted), 0);

  out_.Set(2001, BB_TYPE_INT, 0, 2004);
  EXPECT_EQ(run(11), -104);
  EXPECT_NE(std::string(AS_GET_ERR()->getMessage()).find("list to insert addrFromess incorrectly specified"),
            std::string::npos);
  EXPECT_EQ(data().blackList.exactExpressions().getCount(), 1u);
}

// Verb 12 asks about an address given in the request, not about the message:
// a message whose sender writes to itself does not bar its white match, and
// the white list's expression stays when the black list does not match.
TEST_F(BWFilterTest, Verb12WhiteMatchIgnoresTheMessage) {
  add(data().whiteList, "*@friends.example", CMatchingList::kWildcard);
  add(data().blackList, "eve@*", CMatchingList::kWildcard);
  item_.fromHeader("ann@friends.example");
  toHeader("ann@friends.example");
  struct {
    const char16_t* address;
    int white;
    int black;
    const char* expression;
  } const cases[] = {
      {u"ann@friends.example", 1, 0, "*@friends.example"},
      {u"eve@friends.example", 1, 0, "*@friends.example"},  // the black list is not asked
      {u"eve@elsewhere.example", 0, 1, "eve@*"},
  };
  for (const auto& c : cases) {
    ascommon::usstring address(c.address);
    out_.Set(2005, BB_TYPE_WTEXT, 1, &address);
    EXPECT_EQ(run(12), 0);
    EXPECT_EQ(item_.flag(nsBBItem::EmlBWWhitelisted), c.white) << c.expression;
    EXPECT_EQ(item_.flag(nsBBItem::EmlBWBlacklisted), c.black) << c.expression;
    EXPECT_EQ(text(nsBBItem::EmlBWMatchedExpression), c.expression);
    EXPECT_EQ(item_.flag(nsBBItem::EmlBWFromIsTo), -1);
  }
}

TEST_F(BWFilterTest, GetStatusCountsExpressions) {
  add(data().blackList, "one@example");
  add(data().blackList, "a*", CMatchingList::kWildcard);
  add(data().blackList, "b?", CMatchingList::kWildcard);
  orvelhost::CPropertyStore status;
  EXPECT_EQ(filter().GetStatus(kSession, &status), 0);
  uint64_t count = 0;
  status.Get(25002, BB_TYPE_COUNT, 0, &count, uint64_t{0});
  EXPECT_EQ(count, 3u);
  status.Get(25001, BB_TYPE_COUNT, 0, &count, uint64_t{9});
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(filter().GetStatus(kSession, nullptr), -101);
  EXPECT_EQ(filter().GetStatus(kSession + 1, &status), -103);
}

}  // namespace
}  // namespace orvel_test
