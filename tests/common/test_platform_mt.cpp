#include "common/platform.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace ascommon::platform;

namespace {

uint32_t kernelThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

TEST(Platform, ThreadIdsAreTheKernelsAlsoAfterFork) {
  const uint32_t mine = currentThreadId();
  EXPECT_EQ(mine, kernelThreadId());
  EXPECT_EQ(currentThreadId(), mine) << "asked again";
  uint32_t other = 0;
  std::thread t([&] { other = currentThreadId() == kernelThreadId() ? currentThreadId() : 0; });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);

  // The child's one thread has an id of its own; exit status 0 when the
  // cached id followed it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(currentThreadId() == kernelThreadId() && currentThreadId() != mine ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Platform, CriticalSectionIsReentrantAndExclusive) {
  CriticalSection cs;
  cs.enter();
  cs.enter();  // the owner may enter again
  std::atomic<bool> otherGotIt{true};
  std::thread t([&] { otherGotIt = cs.tryEnter(); });
  t.join();
  EXPECT_FALSE(otherGotIt);
  cs.leave();
  cs.leave();
  std::thread u([&] {
    otherGotIt = cs.tryEnter();
    if (otherGotIt) cs.leave();
  });
  u.join();
  EXPECT_TRUE(otherGotIt);
}

TEST(Platform, AutoResetEventReleasesOneWaiterAndResets) {
  Event e(false, true);
  EXPECT_TRUE(e.wait(0));
  EXPECT_FALSE(e.wait(0));  // reset by the first wait
  std::atomic<int> released{0};
  std::thread t([&] {
    if (e.wait(10000)) ++released;
  });
  e.set();
  t.join();
  EXPECT_EQ(released.load(), 1);
  EXPECT_FALSE(e.wait(0));
}

TEST(Platform, ManualResetEventReleasesEveryWaiter) {
  Event e(true, false);
  EXPECT_FALSE(e.wait(1));
  std::atomic<int> released{0};
  std::thread a([&] { released += e.wait(10000); });
  std::thread b([&] { released += e.wait(10000); });
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_TRUE(e.wait(0));
  e.reset();
  EXPECT_FALSE(e.wait(0));
}

std::atomic<int> gDestroyed{0};

TEST(Platform, ThreadLocalSlotsArePerThreadAndDestroyedAtExit) {
  TlsIndex slot = tlsAlloc([](void* p) {
    ++gDestroyed;
    delete static_cast<int*>(p);
  });
  ASSERT_NE(slot, kTlsInvalid);
  int mine = 5;
  ASSERT_TRUE(tlsSetValue(slot, &mine));
  void* seen = &mine;
  std::thread t([&] {
    seen = tlsGetValue(slot);
    tlsSetValue(slot, new int(7));
  });
  t.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(gDestroyed.load(), 1);
  EXPECT_EQ(tlsGetValue(slot), &mine);
  tlsSetValue(slot, nullptr);
  EXPECT_TRUE(tlsFree(slot));
  EXPECT_EQ(tlsGetValue(kTlsInvalid), nullptr);
}

TEST(Platform, ClocksAreMonotonic) {
  uint64_t a = performanceCounter();
  sleepMs(2);
  uint64_t b = performanceCounter();
  EXPECT_GT(b, a);
  EXPECT_EQ(performanceFrequency(), 1000000000u);
  EXPECT_GE(tickCountMs(), a / 1000000u);
}

TEST(Platform, LibraryLoadingAndErrorText) {
  void* libc = loadLibrary("libc.so.6");
  ASSERT_NE(libc, nullptr) << libraryErrorText();
  auto strlenEntry = reinterpret_cast<size_t (*)(const char*)>(librarySymbol(libc, "strlen"));
  ASSERT_NE(strlenEntry, nullptr);
  EXPECT_EQ(strlenEntry("four"), 4u);
  EXPECT_EQ(librarySymbol(libc, "no_such_entry_here"), nullptr);
  EXPECT_NE(std::strstr(libraryErrorText(), "no_such_entry_here"), nullptr) << libraryErrorText();
  EXPECT_TRUE(freeLibrary(libc));

  EXPECT_EQ(loadLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_NE(std::strstr(libraryErrorText(), "libnothing.so"), nullptr) << libraryErrorText();
  EXPECT_EQ(loadLibrary(""), nullptr);
  EXPECT_STREQ(libraryErrorText(), "empty library path");
  EXPECT_FALSE(freeLibrary(nullptr));
}

}  // namespace
