// The host engine driving the real plug-in, loaded with dlopen.
#include "host/plugin_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/message_scanner.h"
#include "host/property_store.h"
#include "host/settings_store.h"

namespace {

using orvelhost::CPluginHost;

TEST(PluginHost, LoadsStartsOpensSessionsAndReleases) {
  CPluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(ORVEL_LIB_ORVELTHIN, error)) << error;
  uint32_t version[4];
  host.version(version);
  EXPECT_EQ(std::vector<uint32_t>(version, version + 4), (std::vector<uint32_t>{2, 15, 11, 1314}));

  orvelhost::CSettingsStore settings;
  ASSERT_TRUE(settings.loadText("/eml/filter/multi/Enabled = 0\n[session 8]\n/eml/filter/multi/Enabled = 1\n",
                                "test", error));
  ASSERT_TRUE(host.start(&settings, error)) << error;
  ASSERT_EQ(host.modules().size(), 7u);
  const char* names[] = {"Eml Cloud Breaker", "Eml Streamer", "Eml Performer Module for the Mail Entity Type",
                         "Eml Dispatcher", "Eml RTDA", "Eml Multipurpose Filter", "Eml Blacklist/Whitelist Filter"};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(host.modules()[i]->displayName(), names[i]);
    EXPECT_EQ(host.modules()[i]->m_state, 2u);
    EXPECT_EQ(host.modules()[i]->m_settings, &settings);
  }
  EXPECT_EQ(host.factory()->GetModuleName(7), nullptr);  // reported, the host goes on
  EXPECT_EQ(orvelhost::lastErrorCode(), -301);

  ASSERT_TRUE(host.openSession(7, error)) << error;
  ASSERT_TRUE(host.openSession(8, error)) << error;
  EXPECT_FALSE(host.openSession(8, error));
  CAModule* multi = host.findModule("Eml Multipurpose Filter");
  ASSERT_NE(multi, nullptr);
  EXPECT_FALSE(multi->isSessionEnabled(7));  // disabled module-wide
  EXPECT_TRUE(multi->isSessionEnabled(8));   // enabled for session 8
  EXPECT_TRUE(host.findModule("Eml Dispatcher")->isSessionEnabled(7));
  EXPECT_EQ(host.findModule("Eml dispatcher"), nullptr);  // names compare byte for byte

  host.closeSession(7);
  EXPECT_EQ(multi->m_sessions.lookup(7), nullptr);
  EXPECT_NE(multi->m_sessions.lookup(8), nullptr);
  host.release();  // closes session 8 and tears everything down
  EXPECT_EQ(host.factory(), nullptr);
  EXPECT_TRUE(host.modules().empty());
}

TEST(PluginHost, RefusesWhatIsNotThePlugin) {
  CPluginHost host;
  std::string error;
  EXPECT_FALSE(host.load("/no/such/liborvelthin.so", error));
  EXPECT_NE(error.find("cannot load /no/such/liborvelthin.so"), std::string::npos) << error;
  EXPECT_FALSE(host.load(ORVEL_LIB_PATTLIB, error));
  EXPECT_NE(error.find("is not the plug-in"), std::string::npos) << error;
  EXPECT_FALSE(host.start(nullptr, error));
  EXPECT_EQ(error, "the plug-in is not loaded");
}

TEST(PluginHost, TraceLevelFiltersLines) {
  CPluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(ORVEL_LIB_ORVELTHIN, error)) << error;
  orvelhost::setTraceLevel(4);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.start(nullptr, error)) << error;
  host.release();
  std::string all = testing::internal::GetCapturedStderr();
  EXPECT_NE(all.find("[ANTISPAM          ] ["), std::string::npos);
  EXPECT_NE(all.find("AS2FW: Creating new module: [Eml Streamer]"), std::string::npos);
  EXPECT_NE(all.find("Releasing CORVELTHINClassFactory"), std::string::npos);

  // With the folders the breaker needs, no module has anything to report.
  orvelhost::CSettingsStore settings;
  const std::string bin = std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().native();
  settings.set("/eml/global/SharedLibsPathNew", bin);
  settings.set("/eml/global/SharedDataPath", bin);
  orvelhost::setTraceLevel(0);
  ASSERT_TRUE(host.load(ORVEL_LIB_ORVELTHIN, error)) << error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host.start(&settings, error)) << error;
  host.release();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  orvelhost::setTraceLevel(1);
}

TEST(PluginHost, RunsItemsAndCommandsThroughTheManager) {
  CPluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(ORVEL_LIB_ORVELTHIN, error)) << error;
  orvelhost::CSettingsStore settings;
  ASSERT_TRUE(settings.loadText("/eml/dispatcher/EmlThreshold = 800\n", "test", error)) << error;
  ASSERT_TRUE(host.start(&settings, error)) << error;
  ASSERT_TRUE(host.openSession(3, error)) << error;

  orvelcore::CDispMgrImpl& manager = host.manager();
  EXPECT_EQ(manager.filters().size(), 3u);
  EXPECT_EQ(manager.dispatchers().size(), 1u);
  EXPECT_EQ(manager.performers().size(), 1u);
  ASSERT_NE(manager.breaker(), nullptr);
  EXPECT_STREQ(manager.breaker()->displayName(), "Eml Cloud Breaker");
  ASSERT_EQ(manager.others().size(), 1u);
  EXPECT_STREQ(manager.others()[0]->displayName(), "Eml Streamer");

  orvelhost::CPropertyStore itemBox;
  orvelhost::CPropertyStore outBox;
  CEmlItem item;
  item.itemBox = &itemBox;
  item.outputBox = &outBox;
  EXPECT_EQ(host.dispatchItem(3, item, 0, error), 0) << error;  // not a verb: the follow-up only

  // The analysis reaches the dispatcher, which writes the threshold before
  // any filter runs; its result depends on the modules built so far.
  host.dispatchItem(3, item, 1, error);
  ASSERT_EQ(outBox.typeOf(3), static_cast<int32_t>(BB_TYPE_INT));
  EXPECT_EQ(*static_cast<int32_t*>(outBox.Get(3, BB_TYPE_INT, 0, nullptr)), 800);
  EXPECT_EQ(*static_cast<uint8_t*>(itemBox.Get(21200, BB_TYPE_BYTE, 0, nullptr)), 0);

  orvelhost::CPropertyStore box;
  EXPECT_EQ(host.dispatchCommand(3, 0, 65, &box, error), 0) << error;
  EXPECT_EQ(*static_cast<int32_t*>(box.Get(3, BB_TYPE_INT, 0, nullptr)), 800);

  item.entityType = 9;
  error.clear();
  EXPECT_EQ(host.dispatchItem(3, item, 1, error), AS_ERR_INTERNAL);
  EXPECT_EQ(error, "ASInternalException - MESSAGE: Cound not find a suitable dispatcher for this entity type: 9");
  host.release();
  EXPECT_TRUE(host.manager().filters().empty());
}

// The breaker logs each level it breaks; only a level set before dispatch
// reaches the signatures (no module asks for them), and a level without a
// record fails the message rather than being skipped.
TEST(PluginHost, BreaksEveryItemToTheLevelSetBeforeDispatch) {
  const std::string message = std::string(ORVEL_FIXTURES) + "/alternative-qp.eml";
  const std::string bin = std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().native();
  struct Case {
    uint8_t level;
    bool scanned;
    bool signatures;
  };
  std::vector<int32_t> scores;
  for (const Case c : {Case{0, true, false}, Case{3, true, true}, Case{9, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.level));
    CPluginHost host;
    std::string error;
    orvelhost::CSettingsStore settings;
    settings.set("/eml/global/SharedLibsPathNew", bin);
    settings.set("/eml/global/SharedDataPath", bin);
    orvelhost::setTraceLevel(0);
    ASSERT_TRUE(host.load(ORVEL_LIB_ORVELTHIN, error)) << error;
    ASSERT_TRUE(host.start(&settings, error)) << error;
    ASSERT_TRUE(host.openSession(1, error)) << error;
    host.setBreakBeforeDispatch(c.level);
    auto* streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
    ASSERT_NE(streamer, nullptr);
    orvelhost::CMessageScanner scanner(host, streamer, 1, orvelhost::kScannerInMemoryLimit);
    orvelhost::ScanVerdict verdict;
    orvelhost::setTraceLevel(4);
    testing::internal::CaptureStderr();
    const bool scanned = scanner.scan({message, ""}, verdict);
    const std::string trace = testing::internal::GetCapturedStderr();
    orvelhost::setTraceLevel(0);
    EXPECT_EQ(scanned, c.scanned) << verdict.errors;
    EXPECT_EQ(trace.find("Breaking eml with signatures") != std::string::npos, c.signatures);
    if (!c.scanned) {
      EXPECT_NE(verdict.errors.find("Error breaking the item"), std::string::npos) << verdict.errors;
    }
    if (c.scanned) scores.push_back(verdict.score);
    host.release();
  }
  orvelhost::setTraceLevel(1);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0], scores[1]);  // the signatures change no verdict here
}

}  // namespace
