// A message written back while another program changes it: the scanner
// replaces the target only while it is still the file that was read.
#include "host/message_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/module_base.h"
#include "host/plugin_host.h"
#include "host/settings_store.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSession = 1;
const std::string kMessage = "From: a@example.org\r\nSubject: hello\r\n\r\nbody\r\n";

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scanner whose targets another program changes just before they are replaced.
class ChangedScanner : public orvelhost::CMessageScanner {
 public:
  using CMessageScanner::CMessageScanner;
  std::function<void(const std::string&)> change;

 protected:
  void aboutToReplace(const std::string& target) override {
    if (change) change(target);
  }
};

class MessageScannerWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    orvelhost::setTraceLevel(0);
    std::string error;
    ASSERT_TRUE(host_.load(ORVEL_LIB_ORVELTHIN, error)) << error;
    ASSERT_TRUE(host_.start(&settings_, error)) << error;
    ASSERT_TRUE(host_.openSession(kSession, error)) << error;
    streamer_ = static_cast<CAStreamer*>(host_.findModule("Eml Streamer"));
    ASSERT_NE(streamer_, nullptr);
  }
  void TearDown() override { host_.release(); }

  orvel_test::TempDir temp_{"orvel-scanner"};
  orvelhost::CSettingsStore settings_;
  orvelhost::CPluginHost host_;
  CAStreamer* streamer_ = nullptr;
};

TEST_F(MessageScannerWrite, AChangeDuringTheScanIsKept) {
  ChangedScanner scanner(host_, streamer_, kSession, orvelhost::streamerInMemoryLimit(settings_));
  const fs::path message = temp_.path() / "m.eml";
  const fs::path out = temp_.path() / "out";
  struct Case {
    const char* name;
    bool inPlace;
    std::function<void(const std::string&)> change;
    std::string expected;  // the target's bytes after the scan
  } cases[] = {
      {"an append by a delivery agent", true,
       [](const std::string& target) { std::ofstream(target, std::ios::app | std::ios::binary) << "more\r\n"; },
       kMessage + "more\r\n"},
      {"a new file renamed over it", true,
       [&](const std::string& target) {
         std::ofstream(target + ".new", std::ios::binary) << "other";
         fs::rename(target + ".new", target);
       },
       "other"},
      {"an output file made meanwhile", false,
       [](const std::string& target) { std::ofstream(target, std::ios::binary) << "made meanwhile"; },
       "made meanwhile"},
  };
  for (const Case& c : cases) {
    std::ofstream(message, std::ios::binary | std::ios::trunc) << kMessage;
    fs::remove_all(out);
    const fs::path target = c.inPlace ? message : out / "m.eml";
    orvelhost::ScanInput input{message.native(), target.native()};
    if (!c.inPlace) input.base = out.native();
    scanner.change = c.change;
    orvelhost::ScanVerdict verdict;
    EXPECT_FALSE(scanner.scan(input, verdict)) << c.name;
    EXPECT_EQ(verdict.errors, target.native() + " was changed by another program during the scan; it is left as it was")
        << c.name;
    EXPECT_EQ(readWhole(target), c.expected) << c.name;
    EXPECT_TRUE(verdict.written.empty()) << c.name;
  }

  // Unchanged, it is written.
  std::ofstream(message, std::ios::binary | std::ios::trunc) << kMessage;
  scanner.change = nullptr;
  orvelhost::ScanVerdict verdict;
  EXPECT_TRUE(scanner.scan(orvelhost::ScanInput{message.native(), message.native()}, verdict)) << verdict.errors;
  EXPECT_NE(readWhole(message).find("X-Velmora-SpamStamp:"), std::string::npos);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(temp_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no copy is left behind";
}

}  // namespace
