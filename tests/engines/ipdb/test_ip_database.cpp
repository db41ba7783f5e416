// The IP database: hosts and networks, the address grammar, the data file and
// training from a text file.
#include "engines/ipdb/ip_database.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "common/binary_streamer.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

class IpDatabase : public orvel_test::TestHostFixture {
 protected:
  bool traced(const std::string& text) {
    for (const auto& line : host().traces())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(IpDatabase, AddAndContains) {
  struct Case {
    const char* add;
    int32_t result;
    uint64_t hosts;
    uint64_t networks;
    const char* in;
    const char* out;
  } cases[] = {
      {"10.1.2.3/8", 0, 0, 1, "10.200.0.1", "11.0.0.1"},  // the stored host bits play no part
      {"192.168.1.7", 0, 1, 0, "192.168.1.7", "192.168.1.8"},
      {"1.2.3.4/32", 0, 1, 0, "1.2.3.4", "1.2.3.5"},
      {"1.2.3.4/", 0, 1, 0, "1.2.3.4", "1.2.3.0"},
      {"1.2.3.4 trailing text", 0, 1, 0, "1.2.3.4", "1.2.3.40"},
      {"  5.6.7.8", 0, 1, 0, "5.6.7.8", "5.6.7.9"},
      {"172.16.0.0/12", 0, 0, 1, "172.31.255.255", "172.32.0.0"},
      {"0.0.0.0/0", 0, 0, 1, "255.255.255.255", nullptr},  // prefix 0 matches every address
      {"9.9.9.9/31", 0, 0, 1, "9.9.9.8", "9.9.9.10"},
      {"255.255.255.255", 0, 1, 0, "255.255.255.255", "0.0.0.0"},
      {"1.2.3.256", -801, 0, 0, nullptr, "1.2.4.0"},  // no part above 255
      {"1.2.3.4/33", -801, 0, 0, nullptr, "1.2.3.4"},
      {"1.2.3.4/-1", -801, 0, 0, nullptr, "1.2.3.4"},
      {"-1.2.3.4", -801, 0, 0, nullptr, nullptr},
      {"1.+2.3.4", -801, 0, 0, nullptr, nullptr},
      {"1. 2.3.4", -801, 0, 0, nullptr, nullptr},
      {"1.2.3", -801, 0, 0, nullptr, nullptr},
      {"99999999999.1.1.1", -801, 0, 0, nullptr, nullptr},
      {"host.example", -801, 0, 0, nullptr, nullptr},
      {"", -801, 0, 0, nullptr, nullptr},
      {nullptr, -801, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    CIpDatabase db;
    const char* what = c.add ? c.add : "(null)";
    EXPECT_EQ(db.Add(c.add), c.result) << what;
    EXPECT_EQ(db.hostCount(), c.hosts) << what;
    EXPECT_EQ(db.networkCount(), c.networks) << what;
    if (c.in) {
      EXPECT_TRUE(db.Contains(c.in)) << what;
    }
    if (c.out) {
      EXPECT_FALSE(db.Contains(c.out)) << what;
    }
  }
}

TEST_F(IpDatabase, DuplicatesAndContainsOfBadTexts) {
  CIpDatabase db;
  EXPECT_EQ(db.Add("192.168.1.7"), 0);
  EXPECT_EQ(db.Add("192.168.1.7"), 0);
  EXPECT_EQ(db.hostCount(), 1u);
  EXPECT_EQ(db.Add("192.168.1.0/24"), 0);
  EXPECT_EQ(db.Add("192.168.1.0/24"), 0);
  EXPECT_EQ(db.networkCount(), 2u);
  EXPECT_TRUE(db.Contains("192.168.1.200"));

  host().clearTraces();
  EXPECT_FALSE(db.Contains("192.168.1"));
  EXPECT_TRUE(traced("[IPDB Engine] Error while parsing line 192.168.1"));
  EXPECT_FALSE(db.Contains(nullptr));
  EXPECT_TRUE(db.Contains("192.168.1.7/8"));  // a prefix is ignored by the test

  db.clear();
  EXPECT_EQ(db.hostCount() + db.networkCount(), 0u);
  EXPECT_FALSE(db.Contains("192.168.1.7"));

  uint32_t address = 7;
  EXPECT_EQ(CIpDatabase::parseIPv4("1.2.3.4", &address), 0);
  EXPECT_EQ(address, 0x01020304u);
  EXPECT_EQ(CIpDatabase::parseIPv4("1.2.3.999", &address), -550);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(CIpDatabase::parseIPv4(nullptr, &address), -550);
  EXPECT_EQ(db.addAddress(NetworkAddress{0x01020300, 40}), -801);
}

TEST_F(IpDatabase, EmptyDatabaseContainsNothing) {
  CIpDatabase db;
  for (const char* ip : {"0.0.0.0", "8.8.8.8", "255.255.255.255"}) EXPECT_FALSE(db.Contains(ip)) << ip;
}

TEST_F(IpDatabase, ManyHostsStayFindable) {
  CIpDatabase db;
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(db.addAddress(NetworkAddress{0x0A000000 + i * 7, 32}), 0);
  EXPECT_EQ(db.hostCount(), 5000u);
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_TRUE(db.containsAddress(0x0A000000 + i * 7)) << i;
  EXPECT_FALSE(db.containsAddress(0x0A000001));
}

TEST_F(IpDatabase, SaveLoadRoundTrip) {
  orvel_test::TempDir dir("ipdb");
  ascommon::sstring file(dir.file("ipdb.dat").c_str());
  ascommon::sstring temp(dir.path().c_str());
  {
    CIpDatabase db;
    for (const char* text : {"1.2.3.4", "5.6.7.8", "10.0.0.0/8", "10.0.0.0/8", "0.0.0.0/0", "192.0.2.128/25"})
      ASSERT_EQ(db.Add(text), 0) << text;
    ASSERT_EQ(db.Save(file, temp), 0);
  }
  CIpDatabase loaded;
  ASSERT_EQ(loaded.Add("99.99.99.99"), 0);  // emptied by the load
  host().clearTraces();
  ASSERT_EQ(loaded.Load(file, temp), 0);
  EXPECT_EQ(loaded.hostCount(), 2u);
  EXPECT_EQ(loaded.networkCount(), 4u);
  EXPECT_TRUE(loaded.Contains("1.2.3.4"));
  EXPECT_TRUE(loaded.Contains("10.9.9.9"));
  EXPECT_TRUE(loaded.Contains("192.0.2.200"));
  EXPECT_TRUE(traced("[IPDB Engine] 2 hosts addresses loaded"));
  EXPECT_TRUE(traced("[IPDB Engine] 4 network addresses loaded"));

  // An empty database round-trips too.
  CIpDatabase empty;
  ASSERT_EQ(empty.Save(file, temp), 0);
  ASSERT_EQ(loaded.Load(file, temp), 0);
  EXPECT_EQ(loaded.hostCount() + loaded.networkCount(), 0u);
  // No temporary copy is left behind.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += !entry.path().empty();
  EXPECT_EQ(entries, 1u);
}

// A data file whose body is the given 32-bit words, then the 16-bit ones.
void writeDataFile(const std::string& path, std::initializer_list<uint32_t> words,
                   std::initializer_list<uint16_t> halves = {}) {
  ascommon::CBinaryStreamer file(path.c_str(), ascommon::CBinaryStreamer::kModeWrite, nullptr, 1);
  for (uint32_t word : words) file.writeU32(word);
  for (uint16_t half : halves) file.writeU16(half);
  file.close();
}

TEST_F(IpDatabase, LoadRefusals) {
  orvel_test::TempDir dir("ipdb");
  ascommon::sstring temp(dir.path().c_str());
  std::string path = dir.file("bad.dat");
  ascommon::sstring file(path.c_str());
  CIpDatabase db;

  writeDataFile(path, {1, 1, 0, 0});
  host().clearTraces();
  EXPECT_EQ(db.Load(file, temp), -13);
  EXPECT_TRUE(traced("[IPDB Engine] Version Error. File is 1.1, and looking for 1.0"));

  // Counts above what the file holds are refused before anything is
  // reserved; what was read before a failure stays.
  writeDataFile(path, {1, 0, 1, 0x01020304, 0xFFFFFFFF});
  host().clearTraces();
  EXPECT_EQ(db.Load(file, temp), -13);
  EXPECT_TRUE(traced("[IPDB Engine] Error on reading the data file"));
  EXPECT_TRUE(db.Contains("1.2.3.4"));

  writeDataFile(path, {1, 0, 3, 0x01020304});  // two hosts missing
  EXPECT_EQ(db.Load(file, temp), -13);
  writeDataFile(path, {1, 0, 0, 1, 0x01020304}, {33});  // a prefix above 32
  EXPECT_EQ(db.Load(file, temp), -13);

  // A network stored with prefix 32 is a host.
  writeDataFile(path, {1, 0, 0, 1, 0x01020304}, {32});
  EXPECT_EQ(db.Load(file, temp), 0);
  EXPECT_EQ(db.hostCount(), 1u);
  EXPECT_EQ(db.networkCount(), 0u);

  EXPECT_EQ(db.Load(ascommon::sstring(dir.file("missing").c_str()), temp), -13);
  EXPECT_EQ(db.Save(ascommon::sstring(dir.file("no/such/folder/x.dat").c_str()), temp), -13);
  EXPECT_TRUE(traced("[IPDB Engine] Error on writing the data file"));
}

TEST_F(IpDatabase, Train) {
  orvel_test::TempDir dir("ipdb");
  std::string path = dir.write("train.txt",
                               "1.2.3.4\n"
                               "10.0.0.0/8\n"
                               "junk line\n"
                               "\n"
                               "1.2.3.300\n"
                               "5.6.7.8/32 comment\n" +
                                   std::string(250, 'x') + "\n");
  CIpDatabase db;
  host().clearTraces();
  EXPECT_EQ(db.Train(path.c_str()), 0);
  EXPECT_EQ(db.hostCount(), 2u);
  EXPECT_EQ(db.networkCount(), 1u);
  EXPECT_TRUE(db.Contains("10.1.1.1"));
  EXPECT_TRUE(traced("[IPDB Engine] Processed IP:1.2.3.4/0 into: 16909060/32"));
  EXPECT_TRUE(traced("[IPDB Engine] Processed IP:10.0.0.0/8 into: 167772160/8"));
  EXPECT_TRUE(traced("[IPDB Engine] Read error on line [junk line"));
  EXPECT_TRUE(traced("[IPDB Engine] Read error on line [1.2.3.300"));
  EXPECT_EQ(db.Train(dir.file("missing").c_str()), -13);
  EXPECT_TRUE(traced("[IPDB Engine] Error on opening the file for training."));
  EXPECT_EQ(db.Train(nullptr), -13);
}

}  // namespace
