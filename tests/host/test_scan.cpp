// The orvel-scan executable run on the example messages, as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ScanRun;
// Runs the scanner as a command of its own and judges it by two things: the exit status (0 legit,
// 1 spam, 2 error) and the captured text, in which both verdicts and error messages are looked
// for. The arguments are shell text, so paths arrive quoted and standard input is given with a
// redirection. The first tests read the example messages where they lie. The ScanWrite fixture
// copies the spam example into a temporary folder, so tests of --write and --out can compare the
// result with the original bytes and list what is left in the folder.
ScanRun scan(const std::string& args) { return testsupport::runScanner(args); }

// The single quotes belong to the string, so a path with spaces stays one shell word. File calls
// cannot use these constants, which is why later tests build the plain path again.
const std::string kGtube = std::string("'") + ORVEL_EXAMPLES + "/gtube.eml'";
const std::string kLegit = std::string("'") + ORVEL_EXAMPLES + "/legit.eml'";

TEST(Scan, GtubeMessageIsSpam) {
  ScanRun run = scan(kGtube);
  EXPECT_EQ(run.status, 1) << run.out;
  // The score of 1000 is above the threshold of 900 in force when no setting changes it, hence the
  // spam verdict and status 1.
  EXPECT_NE(run.out.find("gtube.eml: spam score=1000 threshold=900"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("rules=gtube"), std::string::npos) << run.out;
}

TEST(Scan, LegitMessageIsLegit) {
  ScanRun run = scan(kLegit);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("legit.eml: legit score="), std::string::npos) << run.out;
}

TEST(Scan, JsonLinesAndTheWorstStatusOfSeveralMessages) {
  ScanRun run = scan("--json " + kLegit + " " + kGtube);
  // The legit message alone would give 0 and the spam one gives 1; the run reports the higher.
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\"spam\":false"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"score\":1000"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"spam\":true"), std::string::npos) << run.out;
  // One line for each of the two messages and no other line, so a reader can parse the output line
  // by line.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
}

TEST(Scan, SettingsChangeTheThreshold) {
  ScanRun run = scan("--set /eml/dispatcher/EmlThreshold=950 " + kLegit);
  EXPECT_EQ(run.status, 0) << run.out;
  // The printed threshold is the one in force for this run, so it shows that the option reached
  // the filter. The verdict alone would not, since this message is legit at 900 already.
  EXPECT_NE(run.out.find("threshold=950"), std::string::npos) << run.out;
}

TEST(Scan, ErrorsExitWithTwo) {
  ScanRun missing = scan("/no/such/message.eml");
  EXPECT_EQ(missing.status, 2) << missing.out;
  EXPECT_NE(missing.out.find("cannot read /no/such/message.eml"), std::string::npos) << missing.out;
  // An error outweighs a spam verdict in the same run.
  EXPECT_EQ(scan(kGtube + " /no/such/message.eml").status, 2);
  EXPECT_EQ(scan("--bogus " + kLegit).status, 2);
  // No message at all is an error; the scanner does not fall back to standard input, which has to
  // be asked for with "-".
  EXPECT_EQ(scan("").status, 2);
  ScanRun help = scan("--help");
  // Asking for the usage text is a success, unlike the wrong command lines above.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: orvel-scan"), std::string::npos);
}

TEST(Scan, JsonCarriesTheStampAndCategories) {
  ScanRun run = scan("--json " + kGtube);
  EXPECT_NE(run.out.find("\"stamp\":\" Build: [Engines: "), std::string::npos) << run.out;
  // The score comes first and the threshold follows in brackets. The closing quote in the searched
  // text pins the total as the last thing in the stamp.
  EXPECT_NE(run.out.find("hit gtube], total: 1000(900)\""), std::string::npos) << run.out;
  // Without categories the member is still there as an empty object, so a reader need not test for
  // it.
  EXPECT_NE(run.out.find("\"categories\":{}"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"written\""), std::string::npos) << "nothing is written without --write";
}

TEST(Scan, StandardInputAndFilesThatAreNoMail) {
  // The shell consumes the redirection, so the scanner sees just "--json -" and has no path to
  // report; the file member is therefore "-".
  ScanRun run = scan("--json - < " + kGtube);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\"file\":\"-\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"score\":1000"), std::string::npos) << run.out;

  // A program file has content but no mail in it. It must end as an error, not as a legit message
  // with status 0.
  ScanRun binary = scan("- < /bin/sh");
  EXPECT_EQ(binary.status, 2) << binary.out;
  EXPECT_NE(binary.out.find("standard input: not a mail message"), std::string::npos) << binary.out;
  // Zero bytes get a message of their own, apart from the one for content that is not mail.
  ScanRun empty = scan("- < /dev/null");
  EXPECT_EQ(empty.status, 2) << empty.out;
  EXPECT_NE(empty.out.find("an empty file is not a mail message"), std::string::npos) << empty.out;
  // The in-memory limit holds for standard input as well as for named files; the example is longer
  // than 100 bytes.
  ScanRun folder = scan("--set /eml/streamer/InMemoryMaxSize=100 - < " + kGtube);
  EXPECT_EQ(folder.status, 2) << folder.out;
  EXPECT_NE(folder.out.find("larger than the in-memory limit of 100 bytes"), std::string::npos) << folder.out;
}

// A FIFO is no message: named, it is refused at once (nothing waits for a
// writer); in a folder, it is passed over and the messages beside it scanned.
TEST(Scan, AFifoIsRefusedWithoutWaiting) {
  orvel_test::TempDir temp("orvel-scan");
  ASSERT_FALSE(temp.path().empty());
  // The name ends like that of a message, so the file type has to tell the two apart.
  const fs::path fifo = temp / "waiting.eml";
  // Nothing ever opens the writing end. An ordinary blocking open for reading would wait for a
  // writer, and this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ScanRun named = scan("'" + fifo.native() + "'");
  EXPECT_EQ(named.status, 2) << named.out;
  EXPECT_NE(named.out.find("cannot read " + fifo.native() + ": not a regular file"), std::string::npos) << named.out;

  fs::copy_file(std::string(ORVEL_EXAMPLES) + "/gtube.eml", temp / "gtube.eml");
  ScanRun folder = scan("'" + temp.path().native() + "'");
  // Status 1 also shows that the passed-over FIFO is not counted as an error, because an error
  // would have raised the status to 2.
  EXPECT_EQ(folder.status, 1) << folder.out;
  EXPECT_NE(folder.out.find("gtube.eml: spam"), std::string::npos) << folder.out;
  EXPECT_EQ(folder.out.find("waiting.eml"), std::string::npos) << folder.out;
}

using testsupport::readWholeFile;

using testsupport::folderEntries;

// Gives a test a folder whose sole entry is gtube.eml, a copy it may overwrite, together with the
// bytes the copy started from. Tests rely on that sole entry when they list the folder to find
// leftovers.
class ScanWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
    original_ = readWholeFile(std::string(ORVEL_EXAMPLES) + "/gtube.eml");
    message_ = folder_ / "gtube.eml";
    fs::copy_file(std::string(ORVEL_EXAMPLES) + "/gtube.eml", message_);
    // Mode 0640 is neither the 0600 usual for temporary files nor the common 0644, so a rewrite
    // that lost the mode would show.
    fs::permissions(message_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  // Quotes a path for the shell. Nothing is escaped, so the path itself must not contain a single
  // quote.
  std::string q(const fs::path& path) const { return "'" + path.native() + "'"; }

  orvel_test::TempDir temp_{"orvel-scan"};
  fs::path folder_;
  fs::path message_;
  std::string original_;
};

TEST_F(ScanWrite, InPlaceAddsTheStampHeaderAndKeepsTheMessage) {
  ScanRun run = scan("--write " + q(message_));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("written=" + message_.native()), std::string::npos) << run.out;
  const std::string written = readWholeFile(message_);
  // The leading line break proves that the field starts a line of its own. The stamp text begins
  // with a space, as the JSON output shows, and that space is the one after the colon.
  EXPECT_NE(written.find("\r\nX-Velmora-SpamStamp: Build: [Engines: "), std::string::npos) << written;
  EXPECT_NE(written.find("Subject: Test spam mail (GTUBE)"), std::string::npos) << "no tag unless asked";
  const size_t blank = original_.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  // The body is taken from the blank line on. The added header moves its offset, so the comparison
  // counts back from the end of the written file.
  const std::string body = original_.substr(blank);
  EXPECT_EQ(written.substr(written.size() - body.size()), body) << "the body is kept byte for byte";
  EXPECT_EQ(fs::status(message_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Any working copy made beside the message must be gone once the run ends.
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"gtube.eml"});

  // A second pass replaces the stamp rather than adding another one.
  ASSERT_EQ(scan("--write " + q(message_)).status, 1);
  const std::string again = readWholeFile(message_);
  // Equality to the byte also means that the stamp holds nothing that changes from run to run, and
  // that the old stamp does not alter the new verdict.
  EXPECT_EQ(again, written);
}

TEST_F(ScanWrite, ThroughALinkTheLinkedFileIsReplaced) {
  const fs::path link = folder_ / "link.eml";
  fs::create_symlink(message_, link);
  ASSERT_EQ(scan("--write " + q(link)).status, 1);
  // Renaming a new file over the link's own path would turn the link into a regular file and leave
  // the message behind it without a stamp. This check and the next rule out both.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(readWholeFile(message_).find("X-Velmora-SpamStamp:"), std::string::npos);
}

TEST_F(ScanWrite, ToAnotherFileWithTheSubjectTag) {
  const fs::path out = folder_ / "tagged.eml";
  ScanRun run = scan("--set /eml/performer/TagSpamSubject=1 --out " + q(out) + " " + q(message_));
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string written = readWholeFile(out);
  EXPECT_NE(written.find("Subject: [spam]Test spam mail (GTUBE)"), std::string::npos) << written;
  EXPECT_NE(written.find("X-Velmora-SpamStamp:"), std::string::npos) << written;
  EXPECT_EQ(readWholeFile(message_), original_) << "the message read is left as it was";

  const fs::path fromStdin = folder_ / "stdin.eml";
  // Output to a file also works when the message has no path of its own, and a legit message is
  // stamped too, with status 0.
  ScanRun piped = scan("--out " + q(fromStdin) + " - < " + kLegit);
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_NE(readWholeFile(fromStdin).find("X-Velmora-SpamStamp:"), std::string::npos);
}

TEST_F(ScanWrite, AFailureLeavesTheTargetWhole) {
  // Without the packer the plug-in cannot open the copy: nothing is written.
  ScanRun noPacker = scan("--set /eml/streamer/LoadPacker=0 --write " + q(message_));
  EXPECT_EQ(noPacker.status, 2) << noPacker.out;
  EXPECT_NE(noPacker.out.find("MIME Packer required, but it was not loaded!"), std::string::npos) << noPacker.out;
  EXPECT_EQ(readWholeFile(message_), original_);
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"gtube.eml"}) << "the copy is removed";

  // A message above the in-memory limit is refused before anything is made.
  ScanRun tooLarge = scan("--set /eml/streamer/InMemoryMaxSize=100 --write " + q(message_));
  EXPECT_EQ(tooLarge.status, 2) << tooLarge.out;
  // The size in the text is the exact byte count of the file, so it is built from the original and
  // not written out here.
  EXPECT_NE(tooLarge.out.find("gtube.eml: the message (" + std::to_string(original_.size()) +
                              " bytes) is larger than the in-memory limit of 100 bytes"),
            std::string::npos)
      << tooLarge.out;
  EXPECT_EQ(readWholeFile(message_), original_);
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"gtube.eml"});

  // A target that cannot be made.
  std::ofstream(folder_ / "file") << "x";
  // The parent of the target is an ordinary file, so nothing can be created below it, whatever
  // rights the user running the test has.
  ScanRun blocked = scan("--out " + q(folder_ / "file" / "out.eml") + " " + q(message_));
  EXPECT_EQ(blocked.status, 2) << blocked.out;
  EXPECT_NE(blocked.out.find("cannot create a file in"), std::string::npos) << blocked.out;
  EXPECT_EQ(readWholeFile(folder_ / "file"), "x");
}

// Tagging writes into the Subject the analysis read (the last one) and
// leaves every other field as it was.
TEST_F(ScanWrite, ThreeSubjectsKeepAllThreeOneTagged) {
  std::string message = original_;
  const std::string subject = "Subject: Test spam mail (GTUBE)\r\n";
  ASSERT_NE(message.find(subject), std::string::npos);
  // The last field name is in lower case, so finding it must not depend on case.
  message.replace(message.find(subject), subject.size(), "Subject: one\r\nSubject: two\r\nsubject: three\r\n");
  std::ofstream(message_, std::ios::binary | std::ios::trunc) << message;
  ScanRun run = scan("--set /eml/performer/TagSpamSubject=1 --write " + q(message_));
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string written = readWholeFile(message_);
  EXPECT_NE(written.find("Subject: one\r\nSubject: two\r\nsubject: [spam]three\r\n"), std::string::npos) << written;
  // The first and the last occurrence are the same, so there is one tag. Both would also be equal
  // with no tag at all, which the check above excludes.
  EXPECT_EQ(written.find("[spam]"), written.rfind("[spam]")) << written;
  EXPECT_NE(written.find("X-Velmora-SpamStamp:"), std::string::npos) << written;
}

// Real mail with an attachment is often several megabytes: the scanner's own
// limit lets it through, and a limit set below its size still names the
// setting.
TEST_F(ScanWrite, AFiveMegabyteMessageWithAnAttachmentGetsAVerdict) {
  std::string message =
      "From: a@example.org\r\nTo: b@example.org\r\nSubject: the photos\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nAttached.\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"photos.bin\"\r\n\r\n";
  const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t state = 12345;
  while (message.size() < 5'000'000) {
    for (int i = 0; i < 76; ++i) {
      state = state * 1103515245u + 12345u;
      // A fixed seed gives the same message on each run, and unsigned arithmetic wraps by
      // definition. The first step makes state 3554416254; shifted by 16 that is 54236, its low
      // six bits are 28, and the letter is "c". The mask keeps the index within 0 to 63, short of
      // the terminating null.
      message += kAlphabet[(state >> 16) & 63];
    }
    // A line of 76 characters is 19 groups of four, or 57 whole bytes, so no base64 padding is
    // needed. The loop adds 78 bytes a turn and passes 5,000,000 by at most 77.
    message += "\r\n";
  }
  message += "--b--\r\n";
  const fs::path large = folder_ / "large.eml";
  std::ofstream(large, std::ios::binary) << message;

  ScanRun run = scan("--json --write " + q(large));
  // Either verdict will do for random content; what must not come is status 2.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out;
  EXPECT_NE(run.out.find("\"errors\":\"\""), std::string::npos) << run.out;
  const std::string written = readWholeFile(large);
  EXPECT_NE(written.find("X-Velmora-SpamStamp:"), std::string::npos);
  // The start is the length of the written file less the length of the tail. All from the text
  // part to the last boundary must be unchanged, however long the added header is.
  EXPECT_EQ(written.substr(written.size() - message.size() + message.find("Attached.")),
            message.substr(message.find("Attached.")));

  ScanRun limited = scan("--set /eml/streamer/InMemoryMaxSize=1048576 " + q(large));
  EXPECT_EQ(limited.status, 2) << limited.out;
  EXPECT_NE(limited.out.find("is larger than the in-memory limit of 1048576 bytes (/eml/streamer/InMemoryMaxSize)"),
            std::string::npos)
      << limited.out;
}

// A message file is read whole however its size falls against the read's
// 64 KiB steps (the test string comes after the padding), and the in-memory
// limit is told exactly: one byte below it is scanned, at it and above it not.
TEST_F(ScanWrite, MessageFilesAreReadWholeAndMeasuredAgainstTheLimit) {
  const size_t body = original_.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  auto padded = [&](size_t total) {
    // The 2 stands for the line break added after the padding. The total must be at least the
    // original size plus 2, or the unsigned subtraction wraps.
    std::string padding(total - original_.size() - 2, 'a');
    // Overwrites two characters at 70, 142, 214 and so on, which gives lines of 70 letters without
    // changing the length. The bound keeps the pair inside the string.
    for (size_t i = 70; i + 1 < padding.size(); i += 72) padding.replace(i, 2, "\r\n");
    std::string message = original_;
    message.insert(body + 4, padding + "\r\n");
    return message;
  };
  constexpr size_t kLimit = 100000;
  // 65536 is one full 64 KiB step, tried with a byte less and a byte more; 200000 takes three full
  // steps and a rest of 3392 bytes.
  const struct {
    size_t size;
    const char* expected;
  } cases[] = {
      {65535, "spam score=1000"},
      {65536, "spam score=1000"},
      {65537, "spam score=1000"},
      {200000, "spam score=1000"},
      {kLimit - 1, "spam score=1000"},
      {kLimit, "the message (100000 bytes) is not smaller than the in-memory limit of 100000 bytes"},
      {kLimit + 1, "the message (100001 bytes) is larger than the in-memory limit of 100000 bytes"},
  };
  for (const auto& c : cases) {
    const fs::path file = folder_ / ("padded" + std::to_string(c.size) + ".eml");
    const std::string message = padded(c.size);
    ASSERT_EQ(message.size(), c.size);
    std::ofstream(file, std::ios::binary) << message;
    // The 200000-byte file is above kLimit, so it runs under the scanner's own limit; the others
    // all run under kLimit.
    const std::string limit = c.size == 200000 ? "" : "--set /eml/streamer/InMemoryMaxSize=" + std::to_string(kLimit) + " ";
    ScanRun run = scan(limit + q(file));
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.size << ": " << run.out;
  }
}

TEST_F(ScanWrite, FoldersOnSeveralThreadsReportInNameOrder) {
  const fs::path in = folder_ / "in";
  fs::create_directories(in / "sub");
  for (int i = 0; i < 6; ++i) fs::copy_file(message_, in / ("m" + std::to_string(i) + ".eml"));
  fs::copy_file(std::string(ORVEL_EXAMPLES) + "/legit.eml", in / "sub" / "legit.eml");
  // Six spam copies and one legit message in a subfolder make the 7 messages and 6 spam expected
  // below. The output folder repeats the layout of the input, including sub.
  ScanRun run = scan("--jobs 3 --progress --out " + q(folder_ / "out") + " " + q(in));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("100% 7/7 messages"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("6 spam, 0 errors"), std::string::npos) << run.out;
  size_t at = 0;
  for (const std::string name : {"m0.eml", "m1.eml", "m2.eml", "m3.eml", "m4.eml", "m5.eml", "sub/legit.eml"}) {
    // Each search starts where the previous name was found, so a report printed too early is not
    // seen and the assertion fails. Three jobs may finish in another order than they report.
    const size_t found = run.out.find((in / name).native() + ": ", at);
    ASSERT_NE(found, std::string::npos) << name << " in order:\n" << run.out;
    at = found;
    EXPECT_NE(readWholeFile(folder_ / "out" / name).find("X-Velmora-SpamStamp:"), std::string::npos) << name;
  }
}

}  // namespace
