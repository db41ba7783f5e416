// The scanner's progress bar and the lines written around it.
#include <gtest/gtest.h>

#include <sstream>

#include "host/progress_bar.h"

namespace {

TEST(ProgressBar, ByteTexts) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0 B"},
                                                    {1023, "1023 B"},
                                                    {1024, "1.0 KiB"},
                                                    {1536, "1.5 KiB"},
                                                    {5u << 20, "5.0 MiB"},
                                                    {3ull << 40, "3.0 TiB"},
                                                    {UINT64_MAX, "16777216.0 TiB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(orvelhost::byteText(bytes), text) << bytes;
}

TEST(ProgressBar, DisabledWritesOnlyTheLines) {
  std::ostringstream bar;
  std::ostringstream out;
  orvelhost::CProgressBar progress(bar, 2, false);
  progress.advance(10, true, false);
  progress.line(out, "a: spam");
  progress.advance(10, false, true);
  progress.finish();
  EXPECT_EQ(bar.str(), "");
  EXPECT_EQ(out.str(), "a: spam\n");
}

TEST(ProgressBar, LinesClearTheBarAndTheEndShowsTheTotals) {
  std::ostringstream stream;  // one terminal for the bar and the lines
  orvelhost::CProgressBar progress(stream, 4, true);
  progress.advance(1024, true, false);
  EXPECT_EQ(stream.str(), "\r\033[K[#######.......................] 25% 1/4 messages, 1.0 KiB, 1 spam, 0 errors");
  stream.str("");
  progress.line(stream, "m1: spam");
  EXPECT_EQ(stream.str().rfind("\r\033[Km1: spam\n\r\033[K[", 0), 0u) << stream.str();
  progress.advance(0, false, true);
  progress.advance(0, false, true);
  progress.advance(0, false, false);
  stream.str("");
  progress.finish();
  EXPECT_EQ(stream.str(), "\r\033[K[##############################] 100% 4/4 messages, 1.0 KiB, 1 spam, 2 errors\n");
}

}  // namespace
