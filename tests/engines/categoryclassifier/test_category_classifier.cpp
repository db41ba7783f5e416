// The classifier engine over hand-made messages: what text it gathers from
// the headers and parts, its answers when off or misconfigured, and the
// process-wide trees shared by several engines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/string_conversion.h"
#include "engines/categoryclassifier/category_classifier.h"
#include "support/signature_world.h"

namespace {

using orvel_test::SignatureWorld;

class ClassifierEngine : public ::testing::Test {
 protected:
  std::unique_ptr<CCategoryClassifierEngine> engine(int32_t enabled) {
    auto e = std::make_unique<CCategoryClassifierEngine>();
    SClassifierConfig config;
    config.sharedDataPath = "/data";
    config.enabled = enabled;
    EXPECT_EQ(e->init(&converter_, config), 0);
    return e;
  }
  static void release(std::unique_ptr<CCategoryClassifierEngine>& e) {
    CCategoryClassifierEngine::cleanup();
    e.reset();
  }
  std::string run(CCategoryClassifierEngine& e, SignatureWorld& world) {
    ascommon::sstring out("untouched");
    EXPECT_EQ(e.classify(world.headers(), world.parts(), &out), 0);
    return std::string(out.c_str(), out.length());
  }
  static void from(SignatureWorld& world, const std::string& lowered) {
    world.addresses("FROM", {{"", "x@example.com"}});
    (*world.headers()->lookup(ascommon::sstring("FROM")))->m_strlwrValueDecoded = lowered.c_str();
  }

  ascommon::CStringConversion converter_{false};
};

TEST_F(ClassifierEngine, OffOrMisconfigured) {
  SClassifierConfig config;
  config.sharedDataPath = "/data";
  config.enabled = 1;
  CCategoryClassifierEngine e;
  EXPECT_EQ(e.init(nullptr, config), -3);
  config.sharedDataPath = nullptr;
  EXPECT_EQ(e.init(&converter_, config), -3);
  EXPECT_FALSE(e.isEnabled());

  for (int32_t value : {0, 2, -1}) {
    auto off = engine(value);
    EXPECT_FALSE(off->isEnabled());
    SignatureWorld world;
    world.subject("Bitcoin hacker", "Bitcoin hacker");
    EXPECT_EQ(run(*off, world), "untouched") << value;
    release(off);
  }
}

TEST_F(ClassifierEngine, WhatTheMessageContributes) {
  auto on = engine(1);
  {
    SignatureWorld empty;
    EXPECT_EQ(run(*on, empty), "{\"v\":1}\n");
    ascommon::sstring out("untouched");
    EXPECT_EQ(on->classify(nullptr, nullptr, &out), 0);
    EXPECT_STREQ(out.c_str(), "{\"v\":1}\n");
  }
  {
    SignatureWorld world;  // the Subject, lower-cased
    world.subject("BITCOIN Hacker", "BITCOIN Hacker");
    EXPECT_EQ(run(*on, world), "{\"v\":1,\"val\":{\"extortion\":{\"dt\":1}}}\n");
  }
  {
    SignatureWorld world;  // only the display name of From
    from(world, "russian federation <bitcoin.hacker@example.com>");
    EXPECT_EQ(run(*on, world), "{\"v\":1,\"val\":{\"dating\":{\"dt\":1}}}\n");
  }
  {
    SignatureWorld world;  // a From without '<' gives all of it
    from(world, "bitcoin.hacker@example.com");
    EXPECT_EQ(run(*on, world), "{\"v\":1,\"val\":{\"extortion\":{\"dt\":1}}}\n");
  }
  {
    SignatureWorld world;  // a Subject of another kind is not read
    world.other("SUBJECT", "bitcoin hacker");
    EXPECT_EQ(run(*on, world), "{\"v\":1}\n");
  }
  {
    SignatureWorld world;  // a multipart text before any other piece adds nothing
    world.plain("erectile", true);
    EXPECT_EQ(run(*on, world), "{\"v\":1}\n");
    world.subject("hello", "hello");
    EXPECT_EQ(run(*on, world), "{\"v\":1,\"val\":{\"pharma\":{\"dt\":1}}}\n");
  }
  {
    SignatureWorld hidden, visible;  // HTML gives its visible text only
    hidden.html("erectile", "see you");
    EXPECT_EQ(run(*on, hidden), "{\"v\":1}\n");
    visible.html("", "erectile");
    EXPECT_EQ(run(*on, visible), "{\"v\":1,\"val\":{\"pharma\":{\"dt\":1}}}\n");
  }
  {
    SignatureWorld world;  // parts are joined with a blank: the words stay apart
    world.plain("here is the bitcoin");
    world.plain("hacker");
    EXPECT_EQ(run(*on, world), "{\"v\":1,\"val\":{\"extortion\":{\"dt\":1}}}\n");
  }
  {
    SignatureWorld world;  // several categories at once, in tree order
    world.subject("Russian federation", "Russian federation");
    world.plain("erectile");
    EXPECT_EQ(run(*on, world), "{\"v\":1,\"val\":{\"dating\":{\"dt\":1},\"pharma\":{\"dt\":1}}}\n");
  }
  release(on);
}

TEST_F(ClassifierEngine, TreesOutliveEveryEngineButTheLast) {
  SignatureWorld world;
  world.plain("bank bank funds funds kin");
  const std::string nigerian = "{\"v\":1,\"val\":{\"nigerian\":{\"dt\":1}}}\n";

  auto first = engine(1);
  auto second = engine(1);
  EXPECT_EQ(run(*first, world), nigerian);
  release(first);  // another engine still holds the trees
  EXPECT_EQ(getTreeData(kCategoryNigerian)->getNodeCount(), 103u);
  EXPECT_EQ(run(*second, world), nigerian);
  release(second);  // the last one: the node arrays are emptied
  for (uint32_t kind = 1; kind <= 4; ++kind) {
    EXPECT_EQ(getTreeData(kind)->getNodeCount(), 0u);
    EXPECT_TRUE(getTreeData(kind)->isLoaded());
  }

  auto third = engine(1);  // enabled again later: the trees come back
  EXPECT_EQ(getTreeData(kCategoryPharma)->getNodeCount(), 355u);
  EXPECT_EQ(run(*third, world), nigerian);
  auto off = engine(0);  // a disabled engine holds nothing
  release(off);
  EXPECT_EQ(run(*third, world), nigerian);
  release(third);
}

}  // namespace
