// Every fixture and corpus message scanned and written back in place on four
// threads: no error, crash, leak or race (the sanitizers of the build fail the
// scanner's run), and each written message parses to the parts it had, with
// the stamp header added to its own headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/stowkit_api.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace fs = std::filesystem;

namespace {

// What a message parses to: per entity in tree order, its depth, media type,
// flags, its own header fields and its decoded body.
struct Entity {
  int32_t depth;
  std::string type;
  uint32_t flags;
  std::vector<std::string> headers;  // "name: value"
  std::string body;
};

class Packer {
 public:
  Packer() {
    library_ = ascommon::platform::loadLibrary(ORVEL_LIB_STOWKIT);
    if (!library_) return;
    auto request = reinterpret_cast<stowkit::RequestInterfaceFn>(
        ascommon::platform::librarySymbol(library_, stowkit::kRequestInterfaceName));
    void* packer = nullptr;
    if (request && request(stowkit::kPackerKindMime, &packer)) packer_ = static_cast<IMessagePacker*>(packer);
  }
  ~Packer() {
    if (library_) ascommon::platform::freeLibrary(library_);
  }
  bool ready() const { return packer_ != nullptr; }

  std::vector<Entity> parse(const std::string& bytes) {
    std::vector<Entity> entities;
    IMimeEntity* root = packer_->Unpack(bytes.data(), bytes.size(), true);
    if (!root) return entities;
    walk(root, entities);
    packer_->Close(root, nullptr, 0, 0, 0);
    return entities;
  }

 private:
  static void walk(IMimeEntity* entity, std::vector<Entity>& out) {
    Entity e;
    e.depth = entity->GetDepth();
    std::array<char, 256> type{};
    if (entity->GetContentType(type.data(), type.size()) > 0) e.type = type.data();
    e.flags = entity->GetFlags();
    uint32_t maxName = 0;
    uint32_t maxValue = 0;
    entity->GetHeaderLimits(&maxName, &maxValue);
    std::vector<char> name(maxName + 1);
    std::vector<char> value(maxValue + 1);
    while (entity->NextHeader(name.data(), value.data()) == 1)
      e.headers.push_back(std::string(name.data()) + ": " + value.data());
    const int32_t size = entity->GetBody(nullptr, 0, stowkit::kBodyDecoded);
    if (size > 0) {
      e.body.resize(static_cast<size_t>(size));
      e.body.resize(
          static_cast<size_t>(entity->GetBody(e.body.data(), static_cast<uint32_t>(size), stowkit::kBodyDecoded)));
    }
    out.push_back(std::move(e));
    const int32_t children = entity->GetChildCount();
    for (int32_t i = 0; i < children; ++i) walk(entity->GetChild(i), out);
  }

  void* library_ = nullptr;
  IMessagePacker* packer_ = nullptr;
};

TEST(ScanCorpus, EveryMessageOnFourThreadsWrittenBackToTheSameParts) {
  const orvel_test::TempDir temp("orvel-scan-corpus");
  ASSERT_FALSE(temp.path().empty());
  const fs::path& folder = temp.path();
  // Copies named by their place in the list: fixture and corpus names may meet.
  std::vector<std::string> names;
  std::vector<fs::path> sources;
  for (const fs::path& source : orvel_test::testMessages()) {
    names.push_back(std::to_string(names.size()) + "-" + source.filename().native());
    sources.push_back(source);
    fs::copy_file(source, folder / names.back());
  }
  ASSERT_GE(names.size(), orvel_test::expectedMessageCount());
  ASSERT_FALSE(names.empty());

  const testsupport::ScanRun run = testsupport::runScanner("--jobs 4 --json --write '" + folder.native() + "'");
  const std::string& out = run.out;
  EXPECT_EQ(run.status, 0) << "every corpus message is legit and none fails:\n" << out;
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), names.size()) << out;
  size_t clean = 0;
  for (size_t at = 0; (at = out.find("\"errors\":\"\"", at)) != std::string::npos; ++at) ++clean;
  EXPECT_EQ(clean, names.size()) << out;
  EXPECT_EQ(out.find("orvel-scan:"), std::string::npos) << out;

  Packer packer;
  ASSERT_TRUE(packer.ready());
  for (size_t m = 0; m < names.size(); ++m) {
    const std::string& name = names[m];
    SCOPED_TRACE(name);
    const std::vector<Entity> before = packer.parse(testsupport::readWholeFile(sources[m]));
    const std::vector<Entity> after = packer.parse(testsupport::readWholeFile(folder / name));
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].depth, before[i].depth) << "entity " << i;
      EXPECT_EQ(after[i].type, before[i].type) << "entity " << i;
      // A header added to a header block that ran straight into its body
      // brings the blank line the block lacked.
      const uint32_t separator = i == 0 ? stowkit::kFlagNoSeparator : 0;
      EXPECT_EQ(after[i].flags & ~separator, before[i].flags & ~separator) << "entity " << i;
      EXPECT_EQ(after[i].body, before[i].body) << "entity " << i;
      if (i != 0) {
        EXPECT_EQ(after[i].headers, before[i].headers) << "entity " << i;
      }
    }
    // The message's own headers: all kept in order, the stamp added.
    std::vector<std::string> rootAfter = after[0].headers;
    const auto stamp = std::find_if(rootAfter.begin(), rootAfter.end(),
                                    [](const std::string& h) { return h.rfind("X-Velmora-SpamStamp: ", 0) == 0; });
    ASSERT_NE(stamp, rootAfter.end());
    rootAfter.erase(stamp);
    EXPECT_EQ(rootAfter, before[0].headers);
  }
}

}  // namespace
