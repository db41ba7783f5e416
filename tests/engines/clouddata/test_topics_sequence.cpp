// The topics property (21264) of messages broken by the real cloud breaker:
// off by default (an empty text), and with the tags on, the categories whose
// trees decide for the message; two breakers of one process share the trees.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud_world.h"

using namespace orvel_test;

namespace {

// Breaks whole messages with the cloud breaker and compares the topics text stored on the
// resulting item. topics() does the breaking and reading for each test. Tests that want categories
// turn the tags setting on before applyBreaker(), which applies the settings. The last test also
// builds and releases a second breaker, to show that the first one still classifies.
class TopicsSequence : public CloudWorld {
 protected:
  std::string topics(const std::string& msg) {
    // A missing property gets its own marker, so it cannot pass for the empty text that is stored
    // while the tags are off.
    const std::optional<std::string> t = broken(msg).text(nsBBItem::EmlTopics);
    return t ? *t : "<absent>";
  }
};

TEST_F(TopicsSequence, OffByDefaultStoresAnEmptyText) {
  ASSERT_EQ(applyBreaker(), 0);
  // With the tags on, this subject alone gives extortion in the last test, so the empty text here
  // comes from the setting.
  EXPECT_EQ(topics(message({"From: a@example.com", "Subject: bitcoin hacker"}, "bitcoin hacker\r\n")), "");
}

TEST_F(TopicsSequence, EachStatedPathGivesItsCategory) {
  setting("/eml/classifier/tags/enabled", "1");
  ASSERT_EQ(applyBreaker(), 0);
  struct Case {
    std::string message;
    const char* expected;
  } cases[] = {
      {message({"From: a@example.com", "Subject: Your Bitcoin"}, "A hacker wrote this.\r\n"),
       "{\"v\":1,\"val\":{\"extortion\":{\"dt\":1}}}\n"},
      {message({"From: Russian Federation <a@example.com>", "Subject: hi"}, "\r\n"),
       "{\"v\":1,\"val\":{\"dating\":{\"dt\":1}}}\n"},
      {message({"To: b@example.com", "Subject: Erectile"}, "\r\n"), "{\"v\":1,\"val\":{\"pharma\":{\"dt\":1}}}\n"},
      {message({"To: b@example.com", "Subject: bank funds"}, "Bank funds: kin.\r\n"),
       "{\"v\":1,\"val\":{\"nigerian\":{\"dt\":1}}}\n"},
      {message({"To: b@example.com", "MIME-Version: 1.0", "Content-Type: text/html"},
               "<html><body><p>RUSSIAN FEDERATION</p></body></html>\r\n"),
       "{\"v\":1,\"val\":{\"dating\":{\"dt\":1}}}\n"},
      {message({"To: b@example.com"}, ""), "{\"v\":1}\n"},
      {message({"From: Ann <ann@example.com>", "Subject: Quarterly report"},
               "Please find the report attached; the meeting moves to Thursday.\r\n"),
       "{\"v\":1}\n"},
  };
  // A message with no category still gets the version object without "val", unlike the empty text
  // of the disabled state.
  for (const Case& c : cases) EXPECT_EQ(topics(c.message), c.expected) << c.message;
}

TEST_F(TopicsSequence, TwoBreakersOneReleasedTheOtherStillClassifies) {
  setting("/eml/classifier/tags/enabled", "1");
  ASSERT_EQ(applyBreaker(), 0);
  auto other = std::make_unique<nsEmlModules::CCloudBreaker>(ascommon::sstring("Eml Cloud Breaker"));
  other->m_settings = &settings_;
  // The shared data must be in place before the settings are applied to it.
  other->m_sharedData = other->CreateSharedData();
  ASSERT_EQ(other->ApplySharedSettings(), 0);
  other->ReleaseSharedData(other->m_sharedData);
  // Cleared so that the destructor finds no pointer to data already released.
  other->m_sharedData = nullptr;
  other.reset();

  const std::string msg = message({"To: b@example.com", "Subject: bitcoin hacker"}, "\r\n");
  EXPECT_EQ(topics(msg), "{\"v\":1,\"val\":{\"extortion\":{\"dt\":1}}}\n");
  // Applying the settings again replaces the engine and keeps the answer.
  ASSERT_EQ(applyBreaker(), 0);
  EXPECT_EQ(topics(msg), "{\"v\":1,\"val\":{\"extortion\":{\"dt\":1}}}\n");
}

}  // namespace
