// orvel-scan --write as a mail server's delivery step runs it: as root, on
// other users' files, next to links and other programs, on a full disk.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readWholeFile;
using testsupport::ScanRun;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Runs the scanner as nobody (root may become anyone).
const std::string kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";

using testsupport::folderEntries;

class ScanWriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
    original_ = readWholeFile(std::string(ORVEL_EXAMPLES) + "/gtube.eml");
    message_ = folder_ / "gtube.eml";
    fs::copy_file(std::string(ORVEL_EXAMPLES) + "/gtube.eml", message_);
  }
  static std::string q(const fs::path& path) { return "'" + path.native() + "'"; }
  static struct stat statOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
  }

  orvel_test::TempDir temp_{"orvel-scan-write"};
  fs::path folder_;
  fs::path message_;
  std::string original_;
};

// The rewritten file is the user's still, and a set-uid file of another
// user never comes back set-uid root.
TEST_F(ScanWriteFile, RootKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a file to another user";
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {{kNobody, kNogroup, 0600}, {kNobody, kNogroup, 04755}, {kNobody, 0, 02750}, {0, kNogroup, 0640}};
  for (const Case& c : cases) {
    std::ofstream(message_, std::ios::binary | std::ios::trunc) << original_;
    ASSERT_EQ(::chown(message_.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(message_.c_str(), c.mode), 0);
    ScanRun run = testsupport::runScanner("--write " + q(message_));
    EXPECT_EQ(run.status, 1) << run.out;
    const struct stat written = statOf(message_);
    EXPECT_EQ(written.st_uid, c.owner) << std::oct << c.mode;
    EXPECT_EQ(written.st_gid, c.group) << std::oct << c.mode;
    EXPECT_EQ(written.st_mode & 07777, c.mode) << std::oct << c.mode;
    EXPECT_NE(readWholeFile(message_).find("X-Velmora-SpamStamp:"), std::string::npos);
  }
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"gtube.eml"});

  // A new file under --out is root's: the set-uid bit of nobody's message stays behind.
  ASSERT_EQ(::chmod(message_.c_str(), 04755), 0);
  ASSERT_EQ(::chown(message_.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(testsupport::runScanner("--out " + q(folder_ / "out") + " " + q(message_)).status, 1);
  const struct stat fresh = statOf(folder_ / "out");  // one message: --out names the file
  EXPECT_EQ(fresh.st_uid, 0u);
  EXPECT_EQ(fresh.st_mode & 07777, 0755u);
}

// As with other in-place editors the file is replaced: a read-only one too,
// and a hard link to it keeps the old message.
TEST_F(ScanWriteFile, AReadOnlyFileIsReplacedAndAHardLinkSplit) {
  ASSERT_EQ(::chmod(message_.c_str(), 0444), 0);
  const fs::path link = folder_ / "hard.eml";
  fs::create_hard_link(message_, link);
  const struct stat before = statOf(message_);
  ScanRun run = testsupport::runScanner("--write " + q(message_));
  EXPECT_EQ(run.status, 1) << run.out;
  const struct stat after = statOf(message_);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_NE(readWholeFile(message_).find("X-Velmora-SpamStamp:"), std::string::npos);
  EXPECT_EQ(readWholeFile(link), original_);
}

// A user who cannot give the new file the old one's group leaves the
// message as it was and is told why.
TEST_F(ScanWriteFile, AnOwnerThatCannotBeKeptLeavesTheTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the case runs the scanner as nobody";
  fs::permissions(folder_, fs::perms::all);
  ASSERT_EQ(::chown(message_.c_str(), kNobody, 0), 0);  // nobody's file in root's group
  ASSERT_EQ(::chmod(message_.c_str(), 02660), 0);
  const struct stat before = statOf(message_);
  ScanRun run = testsupport::runScanner("--write " + q(message_), kAsNobody);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("cannot write " + message_.native() + ": cannot keep its owner (user 65534, group 0): "
                         "Operation not permitted; it is left as it was"),
            std::string::npos)
      << run.out;
  const struct stat after = statOf(message_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(readWholeFile(message_), original_);
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"gtube.eml"});
}

// Every file a write makes beside the target is hidden and says whose it is.
TEST_F(ScanWriteFile, TemporaryFilesAreHiddenAndNamed) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_CREATE), 0);
  ScanRun run = testsupport::runScanner("--write " + q(message_));
  EXPECT_EQ(run.status, 1) << run.out;
  std::set<std::string> prefixes;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string name = event->len ? event->name : "";
      EXPECT_TRUE(name.rfind(".orvel-scan-", 0) == 0 || name.rfind(".orvel-eml-", 0) == 0) << name;
      prefixes.insert(name.substr(0, name.rfind('-') + 1));
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(prefixes, (std::set<std::string>{".orvel-eml-", ".orvel-scan-"}));

  // Left behind by a crash, neither is taken for a message.
  std::ofstream(folder_ / ".orvel-scan-Ab12Cd");
  std::ofstream(folder_ / ".orvel-eml-Ab12Cd");
  ScanRun walk = testsupport::runScanner(q(folder_));
  EXPECT_EQ(walk.status, 1) << walk.out;
  EXPECT_EQ(walk.out.find(".orvel-"), std::string::npos) << walk.out;
}

// --out never writes through a link that is already in the output folder.
TEST_F(ScanWriteFile, OutputFolderLinksAreNotFollowed) {
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim") << "keep";
  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  fs::create_symlink(outside / "victim", out / "gtube.eml");
  ScanRun run = testsupport::runScanner("--out " + q(out) + " " + q(message_));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(readWholeFile(outside / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(out / "gtube.eml")) << "the link itself is replaced";
  EXPECT_NE(readWholeFile(out / "gtube.eml").find("X-Velmora-SpamStamp:"), std::string::npos);

  // A single file named with --out that is a link.
  fs::create_symlink(outside / "victim", folder_ / "single.eml");
  EXPECT_EQ(testsupport::runScanner("--out " + q(folder_ / "single.eml") + " " + q(message_)).status, 1);
  EXPECT_EQ(readWholeFile(outside / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(folder_ / "single.eml"));

  // A folder below the output folder that is a link: refused, nothing written there.
  const fs::path in = folder_ / "in";
  fs::create_directories(in / "sub");
  fs::copy_file(message_, in / "sub" / "m.eml");
  fs::copy_file(message_, in / "top.eml");
  fs::create_symlink(outside, out / "sub");
  ScanRun nested = testsupport::runScanner("--out " + q(out) + " " + q(in));
  EXPECT_EQ(nested.status, 2) << nested.out;
  EXPECT_NE(nested.out.find((out / "sub").native() + " is a symbolic link"), std::string::npos) << nested.out;
  EXPECT_EQ(folderEntries(outside), std::vector<std::string>{"victim"});
  EXPECT_NE(readWholeFile(out / "top.eml").find("X-Velmora-SpamStamp:"), std::string::npos) << "the rest is written";
}

// A write that the system refuses names the message and the system's
// reason, never a temporary file; the message is left whole.
TEST_F(ScanWriteFile, WriteErrorsNameTheMessageAndTheReason) {
  // A file size limit of 4096 bytes (8 blocks of 512): the copy of a
  // message larger than that fails, and so does the write-back of one just
  // below it, which grows by its stamp header.
  const std::string limit = "trap '' XFSZ; ulimit -f 8;";
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"copy", 6000}, {"write-back", 4000}};
  for (const Case& c : cases) {
    std::string message = original_;
    const size_t blank = message.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    message.insert(blank + 2, "X-Filler: " + std::string(c.size - message.size() - 12, 'f') + "\r\n");
    ASSERT_EQ(message.size(), c.size);
    std::ofstream(message_, std::ios::binary | std::ios::trunc) << message;
    ScanRun run = testsupport::runScanner("--write " + q(message_), limit);
    EXPECT_EQ(run.status, 2) << c.name << run.out;
    EXPECT_NE(run.out.find("cannot write " + message_.native() + ": File too large"), std::string::npos)
        << c.name << run.out;
    EXPECT_EQ(run.out.find(".orvel-"), std::string::npos) << c.name << run.out;
    EXPECT_EQ(readWholeFile(message_), message) << c.name;
    EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"gtube.eml"}) << c.name;
  }
}

}  // namespace
