// One binding object serves many breaking threads at once: what one thread's
// conversion reports must not leak into another's.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/string_conversion.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(StringConversionThreads, TheFallbackReportIsPerThread) {
  const orvel_test::TempDir temp("orvel-strconv-mt");
  const fs::path& folder = temp.path();
  fs::create_symlink(GLYPHKIT_LIBRARY, folder / "libglyphkit.so");

  ascommon::CStringConversion cv(ascommon::sstring(folder.string().c_str()), true);
  ASSERT_EQ(cv.getStatus(), 0);

  std::atomic<int> wrong{0};
  // Captures by reference, so cv and wrong must outlive every thread running this. Mismatches go
  // into an atomic count, checked once at the end.
  auto run = [&](const char* from, const char* text, bool fallback) {
    for (int i = 0; i < 200; ++i) {
      char out[64];
      // Both lengths are passed by pointer, so they are set afresh on each pass.
      size_t inLen = std::char_traits<char>::length(text), outLen = sizeof out;
      if (cv.Convert("UTF-8", from, text, &inLen, out, &outLen, false) != 0) ++wrong;
      // Another thread expecting the opposite answer may convert between these two calls, so a
      // flag shared across threads would show up here as a mismatch.
      if (cv.lastConvertUsedFallback() != fallback) ++wrong;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Both threads of a pair convert the same four bytes; only the source charset name differs.
    threads.emplace_back(run, "x-unknown", "caf\xE9", true);
    threads.emplace_back(run, "latin1", "caf\xE9", false);
  }
  // Joining first makes the count final and ensures no conversion is running when the library is
  // unloaded.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);

  cv.unloadLibrary();
}

}  // namespace
