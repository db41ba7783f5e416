// Readers of one IP database beside a writer that adds, clears and loads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engines/ipdb/ip_database.h"
#include "support/temp_dir.h"

namespace {

TEST(IpDatabaseThreads, ReadersBesideAWriter) {
  orvel_test::TempDir dir("ipdbmt");
  ascommon::sstring file(dir.file("ipdb.dat").c_str());
  ascommon::sstring temp(dir.path().c_str());
  CIpDatabase db;
  ASSERT_EQ(db.Add("10.0.0.0/8"), 0);
  ASSERT_EQ(db.Add("192.0.2.1"), 0);
  ASSERT_EQ(db.Save(file, temp), 0);

  // A load replaces the lists as one step: readers never see them empty.
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (!db.Contains("10.1.2.3") || !db.containsAddress(0xC0000201)) ++missing;
        (void)db.hostCount();
        (void)db.networkCount();
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(db.Add(("172.16." + std::to_string(round % 250) + ".0/24").c_str()), 0);
    ASSERT_EQ(db.Add(("198.51.100." + std::to_string(round % 250)).c_str()), 0);
    if (round % 20 == 0) {
      ASSERT_EQ(db.Load(file, temp), 0);
    }
  }
  ASSERT_EQ(db.Load(file, temp), 0);
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(db.hostCount(), 1u);
  EXPECT_EQ(db.networkCount(), 1u);
}

TEST(IpDatabaseThreads, ConcurrentSaves) {
  orvel_test::TempDir dir("ipdbmt");
  ascommon::sstring temp(dir.path().c_str());
  CIpDatabase db;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(db.Add(("203.0.113." + std::to_string(i)).c_str()), 0);
  std::vector<std::thread> savers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&, t] {
      ascommon::sstring file(dir.file("save" + std::to_string(t) + ".dat").c_str());
      for (int i = 0; i < 5; ++i) failures += db.Save(file, temp) != 0;
      CIpDatabase copy;
      failures += copy.Load(file, temp) != 0;
      failures += copy.hostCount() != 100;
    });
  }
  for (auto& s : savers) s.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
