// A streamer module over the host's settings store, driven the way the host
// drives it, and folders that hold a given build of libstowkit.so.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/as_services.h"
#include "common/platform.h"
#include "host/settings_store.h"
#include "orvelbr/streamer/eml_streamer.h"
#include "runtime/stowkit_binding.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace orvel_test {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// folder/libstowkit.so as a copy of library: copies, not links, so that two
// folders hold two libraries the loader keeps apart.
inline fs::path packerFolder(const fs::path& parent, const std::string& name, const char* library) {
  const fs::path folder = parent / name;
  fs::create_directories(folder);
  fs::copy_file(library, folder / "libstowkit.so", fs::copy_options::overwrite_existing);
  return folder;
}

// Is a file of this path mapped into the process?
inline bool isMapped(const fs::path& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string needle = fs::weakly_canonical(path).native();
  while (std::getline(maps, line))
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

inline size_t countLines(const std::vector<TraceLine>& lines, const std::string& needle) {
  size_t n = 0;
  for (const auto& line : lines)
    if (line.text.find(needle) != std::string::npos) ++n;
  return n;
}

// Lines whose own text (after the fixed prefix) is exactly text.
inline size_t countExact(const std::vector<TraceLine>& lines, const std::string& text) {
  const std::string tail = "] - " + text + "\n";
  size_t n = 0;
  for (const auto& line : lines)
    if (line.text.size() >= tail.size() && line.text.compare(line.text.size() - tail.size(), tail.size(), tail) == 0) ++n;
  return n;
}

inline std::string lastErrorMessage() {
  const char* text = AS_GET_ERR()->getMessage();
  return text ? text : "";
}

// A streamer with its shared data, torn down before the host's leak check.
class StreamerFixture : public TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    streamer_ = std::make_unique<nsEmlModules::CEMLStreamer>(ascommon::sstring("Eml Streamer"));
    streamer_->m_settings = &settings_;
    streamer_->m_sharedData = streamer_->CreateSharedData();
    ASSERT_NE(streamer_->m_sharedData, nullptr);
  }
  void TearDown() override {
    if (streamer_) {
      streamer_->teardown();
      streamer_.reset();
    }
    TestHostFixture::TearDown();
  }

  void useFolder(const fs::path& folder) { settings_.set("/eml/global/SharedLibsPathNew", folder.native()); }
  void setting(const std::string& key, const std::string& value) { settings_.set(key, value); }
  int32_t apply() { return streamer_->ApplySharedSettings(); }

  nsEmlModules::CEmlStream* create(void* source, uint64_t size, int32_t subtype) {
    return static_cast<nsEmlModules::CEmlStream*>(streamer_->CreateStream(1, source, size, subtype));
  }
  nsEmlModules::CEmlStream* createFromBytes(const std::string& message) {
    return create(const_cast<char*>(message.data()), message.size(), nsEmlModules::EML_SUBTYPE_BYTES);
  }

  PackerHolder& holder() { return *streamer_->holder(); }
  nsEmlModules::CEMLStreamer& streamer() { return *streamer_; }

  orvelhost::CSettingsStore settings_;
  std::unique_ptr<nsEmlModules::CEMLStreamer> streamer_;
};

// A streamer whose settings are applied, with the packer it loaded.
class LoadedStreamerFixture : public StreamerFixture {
 protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    ASSERT_EQ(apply(), 0) << lastErrorMessage();
    packer_ = holder().currentPacker();
    ASSERT_NE(packer_, nullptr);
  }

  IMessagePacker* packer_ = nullptr;
};

}  // namespace orvel_test
