// The e-mail context over items broken by the real cloud breaker.
#include "engines/assl/emlcontextif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/as_exceptions.h"
#include "common/bb_ids.h"
#include "engines/clouddata/cloud_world.h"
#include "support/test_messages.h"
#include "support/thrown_text.h"

using namespace orvel_test;

namespace {

// Binds e-mail contexts to items that the cloud breaker has filled and checks what they expose and
// what they write back. Two kinds of item feed them: broken items, whose stores already hold the
// seven properties, and bare items, whose stores borrow the header map and parts of a broken one,
// so that the context has to compute the properties itself. Because of the borrowing, a broken
// item has to exist first and stay alive while its bare item is in use. The id table and bytesOf
// share one order, which lets stored and computed values be compared by index.
const uint32_t kPropertyIds[] = {nsBBItem::EmlPropCharsetGroup, nsBBItem::EmlPropLeafParts,
                                 nsBBItem::EmlPropPartsClass,   nsBBItem::EmlPropUrlCount,
                                 nsBBItem::EmlPropHasAttachment, nsBBItem::EmlPropListHeaders,
                                 nsBBItem::EmlPropQuotedPrintable};

// The order must match kPropertyIds entry by entry: index 3, for example, is the URL count in
// both. A new property has to go into both at the same place, and the loop bound of 7 has to grow
// with them.
std::vector<int> bytesOf(const emlproperties::SEmlProperties& p) {
  return {p.charsetGroup, p.leafParts, p.partsClass, p.urlCount, p.hasAttachment, p.hasListHeaders, p.quotedPrintable};
}

// Binary mode keeps CRLF line ends as they are in the file. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}


// Each part feeds an expectation below: the List-Unsubscribe line gives hasListHeaders 1, and the
// one link in the body gives urlCount 1, to which the mailto address adds nothing.
const std::string kSimple = message({"From: Ann <ann@example.com>", "To: bob@example.com", "Subject: hello",
                                     "List-Unsubscribe: <mailto:off@example.com>"},
                                    "see http://www.example.com/a\r\n");

class EmlContext : public CloudWorld {
 protected:
  void SetUp() override {
    CloudWorld::SetUp();
    // The breaker has to be set up before a test breaks an item. A fatal failure here makes gtest
    // skip the test body.
    ASSERT_EQ(applyBreaker(), 0);
  }

  // An item whose store holds only the given objects of another item's
  // store (kept, not owned) and its URL list, which the URL count reads:
  // none of the seven properties.
  CEmlItem* bareItem(CEmlItem* from, bool headers, bool parts) {
    auto box = std::make_unique<orvelhost::CPropertyStore>();
    for (uint32_t id : {uint32_t(nsBBItem::EmlHeaders), uint32_t(nsBBItem::EmlParts)}) {
      // A false flag leaves the entry out of the store altogether, which is the state the throwing
      // test needs; it does not store a null.
      if ((id == nsBBItem::EmlHeaders && !headers) || (id == nsBBItem::EmlParts && !parts)) continue;
      void* object = from->itemBox->Get(id, BB_TYPE_OBJECT, 0, nullptr);
      EXPECT_NE(object, nullptr);
      EXPECT_EQ(box->Set(id, BB_TYPE_OBJECT, 0, object), 0);
    }
    // The list is optional: when the source item has none, the bare store gets no entry either and
    // the helper still succeeds.
    if (const void* urls = from->itemBox->Get(nsBBItem::EmlUrls, BB_TYPE_LIST, 1, nullptr)) {
      EXPECT_EQ(box->Set(nsBBItem::EmlUrls, BB_TYPE_LIST, 1, urls), 0);
    }
    bare_.push_back(std::make_unique<CEmlItem>());
    // The item keeps only a raw pointer, so it is taken before the box is moved away. The move
    // into bareBoxes_ leaves the store itself at the same address.
    bare_.back()->itemBox = box.get();
    bareBoxes_.push_back(std::move(box));
    return bare_.back().get();
  }

  // Items go before the stores they point to, and both go before the base cleans up, because the
  // bare stores still hold pointers borrowed from broken items.
  void TearDown() override {
    bare_.clear();
    bareBoxes_.clear();
    CloudWorld::TearDown();
  }

  size_t traced(const std::string& needle, int level) { return host().countTraces(needle, level); }

  std::vector<std::unique_ptr<orvelhost::CPropertyStore>> bareBoxes_;
  std::vector<std::unique_ptr<CEmlItem>> bare_;
};

TEST_F(EmlContext, FillsItsFieldsAndTheSevenPropertiesOnEveryFixture) {
  const auto messages = fixtureMessages();
  // Without this check an empty fixture folder would let the loop pass without testing anything.
  ASSERT_FALSE(messages.empty());
  for (const auto& path : messages) {
    SCOPED_TRACE(path.filename().string());
    CEmlItem* broken = brokenItem(readFile(path));
    // A store that has the header map and the parts but no properties yet:
    // the context computes them and stores them in the item.
    CEmlItem* bare = bareItem(broken, true, true);
    CEmlContextInterface context;
    ASSERT_NO_THROW(context.SetStructs(bare));
    void* headers = broken->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr);
    // Addresses are compared, not contents: the context has to hand out the store's own header
    // map, not a copy.
    EXPECT_EQ(static_cast<void*>(context.GetHeadersMap()), headers);
    EXPECT_EQ(static_cast<void*>(context.GetParts()), broken->itemBox->Get(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0, nullptr));
    ASSERT_NE(context.GetFacilitator(), nullptr);
    // The facilitator must work on the bare store. If it pointed to the broken item's store, the
    // properties could be found there already computed.
    EXPECT_EQ(context.GetFacilitator()->getBBObject(), bare->itemBox);
    EXPECT_EQ(context.GetSubjectHeader(), context.GetHeadersMap()->lookup("SUBJECT"));

    const std::vector<int> bytes = bytesOf(*context.GetEmlProperties());
    Props stored{bare->itemBox}, original{broken->itemBox};
    for (size_t i = 0; i < 7; ++i) {
      // Rules out the marker value first, since a store and a context that both held "not
      // computed" would otherwise agree in the next checks.
      EXPECT_NE(bytes[i], emlproperties::kNotComputed) << kPropertyIds[i];
      // An ASSERT, because the following line dereferences the value and must not run when the
      // entry is absent.
      ASSERT_TRUE(stored.integer(kPropertyIds[i])) << kPropertyIds[i];
      EXPECT_EQ(*stored.integer(kPropertyIds[i]), bytes[i]) << kPropertyIds[i];
      // The cloud breaker stored the same values for the broken item.
      ASSERT_TRUE(original.integer(kPropertyIds[i])) << kPropertyIds[i];
      EXPECT_EQ(*original.integer(kPropertyIds[i]), bytes[i]) << kPropertyIds[i];
    }

    // The flag is set through the context and read from the item, which shows that the context
    // refers to the item's own field.
    context.SetDirtyFlag(1);
    EXPECT_EQ(bare->dirty, 1);
    EXPECT_EQ(context.GetDirtyFlag(), 1);
  }
}

TEST_F(EmlContext, PropertiesOfAKnownMessage) {
  CEmlItem* it = brokenItem(kSimple);
  CEmlContextInterface context;
  context.SetStructs(it);
  const auto& p = *context.GetEmlProperties();
  EXPECT_EQ(p.hasListHeaders, 1);
  EXPECT_EQ(p.urlCount, 1);
  EXPECT_EQ(p.hasAttachment, 0);
  EXPECT_EQ(p.quotedPrintable, 0);
  ASSERT_NE(context.GetSubjectHeader(), nullptr);
  EXPECT_STREQ((*context.GetSubjectHeader())->m_strValueDecoded.c_str(), "hello");
}

TEST_F(EmlContext, TheSameItemKeepsEverythingAnotherRebuilds) {
  CEmlItem* first = brokenItem(kSimple);
  CEmlItem* second = brokenItem(message({"From: carl@example.org"}, "plain\r\n"));
  CEmlContextInterface context;
  context.SetStructs(first);
  nsEmlComponents::CBBFacilitator* facilitator = context.GetFacilitator();
  // Counted after the first binding, so that any allocation made by the second SetStructs with the
  // same item shows up as a difference.
  const uint64_t allocations = host().allocations();
  context.SetStructs(first);
  EXPECT_EQ(context.GetFacilitator(), facilitator);
  EXPECT_EQ(host().allocations(), allocations);  // nothing built anew

  context.SetStructs(second);
  EXPECT_EQ(context.GetFacilitator()->getBBObject(), second->itemBox);
  EXPECT_EQ(static_cast<void*>(context.GetHeadersMap()),
            second->itemBox->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr));
  EXPECT_EQ(context.GetSubjectHeader(), nullptr);  // no Subject in the second message
  // After rebinding, the flag must reach the second item only; the first one keeps its 0.
  context.SetDirtyFlag(7);
  EXPECT_EQ(second->dirty, 7);
  EXPECT_EQ(first->dirty, 0);
}

TEST_F(EmlContext, AStoreWithoutHeadersOrPartsThrows) {
  CEmlItem* broken = brokenItem(kSimple);
  const char* kText = "ASException - MESSAGE: invalid black box - could not get headers and parts!";
  struct Case {
    bool headers, parts;
  } cases[] = {{true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    // The three cases produce the same text, so old traces are dropped each round; otherwise the
    // count of 1 would fail from the second case on.
    host().clearTraces();
    CEmlItem* bare = bareItem(broken, c.headers, c.parts);
    CEmlContextInterface context;
    EXPECT_EQ(thrownText([&] { context.SetStructs(bare); }), kText) << c.headers << c.parts;
    EXPECT_EQ(traced(std::string(kText) + "\n", AS_TRACE_WARNING), 1u);
    EXPECT_EQ(context.GetFacilitator(), nullptr);
    // A failed binding leaves no item to refer to, so reading and writing the flag both throw
    // instead of touching the rejected item.
    EXPECT_EQ(thrownText([&] { context.GetDirtyFlag(); }), "ASException - MESSAGE: invalid reference to dirty flag");
    EXPECT_EQ(thrownText([&] { context.SetDirtyFlag(1); }), "ASException - MESSAGE: invalid reference to dirty flag");
    EXPECT_EQ(bytesOf(*context.GetEmlProperties()), std::vector<int>(7, emlproperties::kNotComputed));
    // The check for headers and parts comes before the property work, so nothing has been written
    // to the store when it fails.
    EXPECT_FALSE(bare->itemBox->Has(nsBBItem::EmlPropCharsetGroup));
  }
  CEmlContextInterface context;
  EXPECT_EQ(thrownText([&] { context.SetStructs(nullptr); }), kText);
}

TEST_F(EmlContext, AFacilitatorThatCannotBeAllocated) {
  CEmlItem* it = brokenItem(kSimple);
  CEmlContextInterface context;
  // Failure is switched on after the item is built, so that only the context's own allocations are
  // hit, and off again before the traces are read.
  host().failAll();
  EXPECT_EQ(thrownText([&] { context.SetStructs(it); }), "ASMemException - MESSAGE: could not alloc facilitator");
  host().failAll(false);
  EXPECT_EQ(traced("ASMemException - MESSAGE: could not alloc facilitator\n", AS_TRACE_ERROR), 1u);
  EXPECT_EQ(context.GetFacilitator(), nullptr);
  // The failure must not stick: the same context can be bound to the same item once memory is
  // available.
  EXPECT_NO_THROW(context.SetStructs(it));
}

// Shares only the base class with the e-mail context and reports another kind, so FromHandle has
// to refuse it with null.
class HttpKind : public ContextInterface {
 public:
  void SetStructs(CEmlItem*) override {}
  CContextType GetType() const override { return CONTEXT_TYPE_HTTP; }
};

TEST_F(EmlContext, HandlesAndTheEmptyContext) {
  CEmlContextInterface context;
  EXPECT_EQ(context.GetType(), CONTEXT_TYPE_EML);
  EXPECT_EQ(context.GetHeadersMap(), nullptr);
  EXPECT_EQ(context.GetParts(), nullptr);
  EXPECT_EQ(context.GetFacilitator(), nullptr);
  EXPECT_EQ(context.GetSubjectHeader(), nullptr);
  // The cast to the base comes first because a void pointer carries no type: it can only be turned
  // back into the pointer type it was made from.
  void* handle = static_cast<ContextInterface*>(&context);
  EXPECT_EQ(CEmlContextInterface::FromHandle(handle), &context);
  EXPECT_EQ(CEmlContextInterface::FromHandle(nullptr), nullptr);
  HttpKind http;
  EXPECT_EQ(CEmlContextInterface::FromHandle(static_cast<ContextInterface*>(&http)), nullptr);
  EXPECT_EQ(CEmlContextInterface::FromHandleChecked(handle), &context);
  EXPECT_EQ(thrownText([] { CEmlContextInterface::FromHandleChecked(nullptr); }),
            "ASException - MESSAGE: invalid context handle");
  EXPECT_EQ(traced("ASException - MESSAGE: invalid context handle\n", AS_TRACE_WARNING), 1u);

  // A context made by the host's allocation, deleted through its base.
  ContextInterface* made = new (std::nothrow) CEmlContextInterface();
  ASSERT_NE(made, nullptr);
  delete made;
}

TEST_F(EmlContext, TheResultMemo) {
  CEmlContextInterface context;
  ascommon::sstring text("untouched");
  // Start values that no result would leave behind, so that a GetResult returning false is seen to
  // write neither output.
  float score = -1.0f;
  EXPECT_FALSE(context.HasResult());
  EXPECT_FALSE(context.GetResult(text, score));
  EXPECT_STREQ(text.c_str(), "untouched");
  EXPECT_EQ(score, -1.0f);

  context.SetResult("spam", 0.75f);
  EXPECT_TRUE(context.HasResult());
  EXPECT_TRUE(context.GetResult(text, score));
  EXPECT_STREQ(text.c_str(), "spam");
  EXPECT_EQ(score, 0.75f);

  // A text that cannot be copied keeps the earlier result.
  CEmlContextInterface fresh;
  // Built before allocations fail, since this text needs heap memory of its own. The context is
  // fresh, so the failed copy must leave it with no result at all, not with a score lacking its
  // text.
  const ascommon::sstring longer("a result text longer than the inline buffer");
  host().failAll();
  fresh.SetResult(longer, 0.5f);
  host().failAll(false);
  EXPECT_FALSE(fresh.HasResult());
}

}  // namespace
