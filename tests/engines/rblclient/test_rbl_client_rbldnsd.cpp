// The block-list client against a real block-list server: rbldnsd, started
// by this test on 127.0.0.1 on a free port with an IP zone and a name zone
// written into a folder of the test's own, and stopped by its process id.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/rblclient/rbl_client.h"
#include "support/temp_dir.h"
#include "support/udp_responder.h"

// POSIX leaves it to the program to declare this; it hands the test's own environment to the
// server.
extern char** environ;

namespace {

using orvel_test::texts;

constexpr const char* kRbldnsd = "/usr/sbin/rbldnsd";

// One server process serves the whole suite, so its folder, port and process id are static. Each
// test gets a client and server list of its own, and SetUp holds it back until the server answers.
class Rbldnsd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvel_test::TempDir("rbldnsd");
    // The first line sets the answer for the entries after it that have none of their own. The
    // last two entries carry their own address, which the client turns into other result codes.
    dir_->write("ip4set.txt",
                ":127.0.0.2:Listed\n"
                "192.0.2.10\n"
                "198.51.100.0/24\n"
                "192.0.2.20 :1.14.20.9:\n"
                "192.0.2.30 :6.21.26.25:\n");
    // The form the client gives to sixty letters: a label of fifty, a dot, then the other ten.
    std::string longName = std::string(50, 'h') + "." + std::string(10, 'h');
    // Entries are written as the client asks for them, already escaped, because the server
    // compares names as they are and knows nothing of the escaping.
    dir_->write("dnset.txt",
                "listed-2eexample\n"
                "L1-2eL2-2fa-2fb\n" +
                    longName + "\n");
    port_ = orvel_test::freeUdpPort();
    std::string bind = "127.0.0.1/" + std::to_string(port_);
    std::string work = dir_->path().string();
    // Started as root, the server reads its zones as its own user.
    std::filesystem::permissions(dir_->path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
    // With -n the server stays in the foreground, so the spawned process is the server itself and
    // its id can be used to watch and stop it. -w makes the zone file names relative to the test's
    // folder.
    std::vector<std::string> args = {kRbldnsd, "-n", "-b", bind, "-w", work, "bl.test:ip4set:ip4set.txt",
                                     "dbl.test:dnset:dnset.txt"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn is
    // done. The list has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and errors of the server are thrown away so that they don't mix with the test's
    // report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // After a failed spawn the id has no defined value, so it is set to -1, which SetUp and the
    // teardown check for.
    if (posix_spawn(&pid_, kRbldnsd, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  static void TearDownTestSuite() {
    // The check matters: kill with -1 would signal every process this user may signal. The wait
    // comes before the folder is deleted, so the server is gone by then and leaves no zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(::access(kRbldnsd, X_OK), 0) << "rbldnsd is not installed (scripts/install-deps)";
    ASSERT_GT(pid_, 0) << "rbldnsd did not start";
    ascommon::DNS_SERVER_DATA server;
    server.address = "127.0.0.1";
    server.port = port_;
    ASSERT_EQ(servers_.add(server), 0);
    client_.setTimeout(200);
    // Wait until the server has its zones: it answers "not listed" for a
    // name outside them only once it runs.
    for (int i = 0; i < 50; ++i) {
      uint64_t average = 0;
      uint8_t timedOut = 0;
      // An address from the zone file, so -516 means that the zone is loaded and not merely that
      // the port is open.
      int32_t code = client_.queryByIp("192.0.2.10", "bl.test", &servers_, &average, 1, &timedOut, nullptr);
      if (code == -516) return;
      int status = 0;
      // With WNOHANG the call gives 0 while the child still runs. If it has exited, the test ends
      // at once instead of using up its tries.
      ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "rbldnsd stopped";
    }
    FAIL() << "rbldnsd does not answer";
  }

  int32_t byIp(const char* ip, std::vector<std::string>* answers = nullptr) {
    ascommon::CArray<ascommon::sstring> list;
    uint64_t average = 0;
    uint8_t timedOut = 9;
    int32_t code = client_.queryByIp(ip, "bl.test", &servers_, &average, 1, &timedOut, &list);
    EXPECT_EQ(timedOut, 0) << ip;
    if (answers) *answers = texts(list);
    return code;
  }

  // The kind decides how the name is rewritten before dbl.test is added.
  int32_t byName(const char* name, int32_t kind, std::vector<std::string>* answers = nullptr) {
    ascommon::CArray<ascommon::sstring> list;
    ascommon::CArray<SDnsServerResult> results;
    int32_t code = client_.queryByName(name, "dbl.test", &servers_, kind, &results, &list);
    EXPECT_EQ(results.getSize(), 1u);
    if (answers) *answers = texts(list);
    return code;
  }

  // Shared by the tests of the suite; set before the first and released after the last.
  static orvel_test::TempDir* dir_;
  static uint16_t port_;
  static pid_t pid_;
  ascommon::DnsServerList servers_;
  CRblClient client_{1000};
};

orvel_test::TempDir* Rbldnsd::dir_ = nullptr;
uint16_t Rbldnsd::port_ = 0;
pid_t Rbldnsd::pid_ = -1;

TEST_F(Rbldnsd, AddressesListedUnlistedAndSpecial) {
  std::vector<std::string> answers;
  EXPECT_EQ(byIp("192.0.2.10", &answers), -516);
  EXPECT_EQ(answers, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(byIp("198.51.100.77", &answers), -516);
  EXPECT_EQ(answers, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(byIp("192.0.2.11", &answers), -500);
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(byIp("192.0.2.20", &answers), -502);
  EXPECT_EQ(answers, std::vector<std::string>{"1.14.20.9"});
  EXPECT_EQ(byIp("192.0.2.30", &answers), -511);
  EXPECT_EQ(answers, std::vector<std::string>{"6.21.26.25"});
}

TEST_F(Rbldnsd, NamesInTheirEscapedDottedForms) {
  std::vector<std::string> answers;
  // A host name, escaped: listed-2eexample.
  EXPECT_EQ(byName("listed.example", 3, &answers), -516);
  EXPECT_EQ(answers, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(byName("unlisted.example", 3), -500);
  // A URL: its host and path, escaped (answers are not kept for URLs).
  EXPECT_EQ(byName("https://www.L1.L2/a/b/?q=1", 2, &answers), -516);
  EXPECT_TRUE(answers.empty());
  // The path is part of the name: this one becomes L1-2eL2-2fa-2fc, which has no entry.
  EXPECT_EQ(byName("https://www.L1.L2/a/c/", 2), -500);
  // Sixty characters: a label of fifty, then ten.
  EXPECT_EQ(byName(std::string(60, 'h').c_str(), 5, &answers), -516);
  EXPECT_EQ(answers, std::vector<std::string>{"127.0.0.2"});
}

}  // namespace
