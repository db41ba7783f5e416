// Messages from a stream scanned on several threads: every verdict reported
// once and in input order, and never more inputs taken than the window holds
// ahead of the last report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/module_base.h"
#include "host/message_scanner.h"
#include "host/plugin_host.h"
#include "host/settings_store.h"
#include "support/temp_dir.h"
#include "host/scan_pool.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSession = 1;

TEST(StreamPool, ReportsInOrderThroughABoundedWindow) {
  orvel_test::TempDir temp("orvel-stream");
  ASSERT_FALSE(temp.path().empty());
  const fs::path folder = temp.path();
  constexpr size_t kMessages = 90;
  std::vector<std::string> paths;
  // The indexes 3, 10 and so on up to 87 give 13 bad inputs. Bodies grow by 40 bytes a message, so
  // on several threads the work differs in length and may finish out of order.
  for (size_t i = 0; i < kMessages; ++i) {
    const fs::path path = folder / ("m" + std::to_string(i) + ".eml");
    // Every seventh is not a message: its failure is reported in its place.
    std::ofstream(path) << (i % 7 == 3 ? std::string("not mail\n")
                                        : "Subject: message " + std::to_string(i) + "\r\n\r\nbody " +
                                              std::string(i * 40, 'x') + "\r\n");
    paths.push_back(path.native());
  }

  orvelhost::setTraceLevel(0);
  orvelhost::CSettingsStore settings;
  orvelhost::CPluginHost host;
  std::string error;
  ASSERT_TRUE(host.load(ORVEL_LIB_ORVELTHIN, error)) << error;
  ASSERT_TRUE(host.start(&settings, error)) << error;
  ASSERT_TRUE(host.openSession(kSession, error)) << error;
  auto* streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
  ASSERT_NE(streamer, nullptr);
  orvelhost::CMessageScanner scanner(host, streamer, kSession, orvelhost::streamerInMemoryLimit(settings));

  for (uint32_t jobs : {1u, 3u}) {
    const size_t window = orvelhost::kWindowPerThread * jobs;
    // The callbacks below share these plain counters without a lock, so the ones that touch the
    // same counter must not run at the same time.
    size_t taken = 0, reported = 0, widest = 0, done = 0;
    std::vector<std::string> order;
    bool inOrder = true;
    const size_t analysed = orvelhost::scanStream(
        scanner,
        [&](orvelhost::ScanInput& input) {
          // Returning false ends the stream; the scan learns the number of messages in no other
          // way.
          if (taken == paths.size()) return false;
          // Counts the input about to be taken: with 5 taken and 2 reported, three are still open
          // and this one makes four.
          widest = std::max(widest, taken - reported + 1);
          input = orvelhost::ScanInput{paths[taken++], {}};
          return true;
        },
        jobs,
        [&](size_t index, bool ok, const orvelhost::ScanVerdict& verdict) {
          // Once false it stays false, so a single late, swapped or wrongly judged report fails
          // the round.
          inOrder = inOrder && index == reported && verdict.file == paths[index] && ok == (index % 7 != 3);
          order.push_back(verdict.file);
          ++reported;
        },
        [&](const orvelhost::ScanVerdict&, bool) { ++done; });
    EXPECT_TRUE(inOrder) << jobs;
    EXPECT_EQ(order, paths) << jobs;
    // The last callback runs for failed messages too, hence all 90.
    EXPECT_EQ(done, kMessages);
    // Only real messages count as analysed: (90 + 3) / 7 is 13, which leaves 77.
    EXPECT_EQ(analysed, kMessages - (kMessages + 3) / 7);
    EXPECT_LE(widest, window) << jobs;
  }
  host.release();
}

}  // namespace
