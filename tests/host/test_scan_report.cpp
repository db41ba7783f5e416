// What orvel-scan tells its user when something is not as expected: an
// unreadable folder, a full output, a setting nothing reads, odd names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readWholeFile;
using testsupport::runScanner;
using testsupport::ScanRun;

// Single quotes keep the shell from splitting a path at spaces or line breaks; a name that itself
// holds a single quote would end the quoting early, so the tests use none.
std::string q(const fs::path& path) { return "'" + path.native() + "'"; }

class ScanReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to build its
    // files on an empty path.
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
    gtube_ = std::string(ORVEL_EXAMPLES) + "/gtube.eml";
    legit_ = std::string(ORVEL_EXAMPLES) + "/legit.eml";
  }
  // The name may hold subfolders, which are made first. The stream is a temporary, closed at the
  // end of its statement, so the text is on disk before the path is handed to the scanner.
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  orvel_test::TempDir temp_{"orvel-scan-report"};
  fs::path folder_;
  fs::path gtube_;
  fs::path legit_;
};

// An unreadable subfolder is reported by its own name; the rest of the walk goes on.
TEST_F(ScanReport, AnUnreadableSubfolderIsReportedAndPassed) {
  const fs::path in = folder_ / "in";
  fs::create_directories(in / "b-locked");
  fs::copy_file(legit_, in / "a.eml");
  fs::copy_file(legit_, in / "b-locked" / "hidden.eml");
  fs::copy_file(legit_, in / "c.eml");
  // Taken away only after hidden.eml is inside, since an ordinary user could not copy into the
  // folder afterwards.
  fs::permissions(in / "b-locked", fs::perms::none);
  // The user nobody must be able to enter the temporary folder and, for the --out round, create
  // "out" in it.
  fs::permissions(folder_, fs::perms::all);
  // Root reads any folder: the scanner runs as nobody then.
  const std::string prefix = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  // One round each for plain text, JSON and two threads with an output folder, since the error has
  // to come through in each mode.
  for (const std::string& args : {std::string(), std::string("--json "), "--jobs 2 --out " + q(folder_ / "out") + " "}) {
    ScanRun run = runScanner(args + q(in) + " " + q(legit_), prefix);
    // The readable messages are still scanned, yet the run ends with 2 because part of the input
    // was not seen.
    EXPECT_EQ(run.status, 2) << args << run.out;
    EXPECT_NE(run.out.find("cannot read the folder " + (in / "b-locked").native() + ": Permission denied"),
              std::string::npos)
        << args << run.out;
    // The colon matters: the path of b-locked begins with that of its parent but goes on with a
    // slash, so this matches only if the parent itself is blamed.
    EXPECT_EQ(run.out.find("cannot read the folder " + in.native() + ":"), std::string::npos) << args << run.out;
    EXPECT_NE(run.out.find((in / "a.eml").native()), std::string::npos) << args << run.out;
    EXPECT_NE(run.out.find((in / "c.eml").native()), std::string::npos) << args << run.out;
    EXPECT_NE(run.out.find(legit_.native()), std::string::npos) << "the next input too: " << args << run.out;
  }
  // Without its permissions back, an ordinary user could not list the folder to delete hidden.eml
  // when the temporary folder is cleared away.
  fs::permissions(in / "b-locked", fs::perms::owner_all);
}

// Results that cannot be written are an error of the run.
TEST_F(ScanReport, AFullStandardOutputIsAnError) {
  for (const std::string args : {"", "--json ", "--jobs 2 "}) {
    // Every write to /dev/full fails with "No space left on device". The "{" prefix opens a shell
    // group whose descriptor 3 is the captured output, so the error text is seen while the results
    // are lost.
    for (const fs::path& message : {gtube_, legit_}) {
      // Standard error still goes to the test, through descriptor 3.
      ScanRun run = runScanner(args + q(message) + " 2>&3 >/dev/full; } 3>&1", "{");
      // The write error outranks the verdict: the GTUBE message would otherwise end with 1 and the
      // legitimate one with 0.
      EXPECT_EQ(run.status, 2) << args << message << run.out;
      EXPECT_NE(run.out.find("orvel-scan: cannot write the results to standard output: No space left on device"),
                std::string::npos)
          << args << run.out;
    }
  }
}

TEST_F(ScanReport, SettingsThatWouldPassSilently) {
  // A misspelt key is named with where it was given; the run goes on.
  const fs::path settings = file("site.ini",
                                 "\xEF\xBB\xBF# byte-order mark first\n"
                                 "/eml/dispatcher/EmlThreshold = 950\n"
                                 "/eml/dispatcher/EmlThreshhold = 2000\n");
  // One misspelt key comes from the file and one from the command line, as each is reported with a
  // different origin: file and line number, or the --set argument as typed.
  ScanRun misspelt = runScanner("--settings " + q(settings) + " --set /eml/performer/TagSpamSubjekt=1 " + q(legit_));
  EXPECT_EQ(misspelt.status, 0) << misspelt.out;
  EXPECT_NE(misspelt.out.find("threshold=950"), std::string::npos) << "the mark is no part of the key: " << misspelt.out;
  EXPECT_NE(misspelt.out.find("orvel-scan: warning: " + settings.native() +
                              ":3: nothing reads the setting /eml/dispatcher/EmlThreshhold"),
            std::string::npos)
      << misspelt.out;
  EXPECT_NE(misspelt.out.find("orvel-scan: warning: --set /eml/performer/TagSpamSubjekt=1: nothing reads the setting "
                              "/eml/performer/TagSpamSubjekt"),
            std::string::npos)
      << misspelt.out;
  EXPECT_EQ(misspelt.out.find("EmlThreshold:"), std::string::npos) << misspelt.out;

  // The counterpart: keys that are read, even if given only by --set, must bring no warning at
  // all.
  ScanRun known = runScanner("--set /eml/dispatcher/EmlThreshold=950 --set /eml/dispatcher/RunAllFilters=1 " + q(legit_));
  EXPECT_EQ(known.out.find("warning"), std::string::npos) << known.out;

  // A number a numeric key cannot take stops the run, naming key and value.
  struct Case {
    std::string args;
    // Looked for anywhere in the output. The refused value is quoted whole: "64M" is not cut down
    // to 64, and "800 # comment" shows that a "#" after a value starts no comment.
    std::string error;
  } refused[] = {
      {"--set /eml/streamer/InMemoryMaxSize=64M",
       "orvel-scan: --set /eml/streamer/InMemoryMaxSize=64M: the setting /eml/streamer/InMemoryMaxSize wants a whole "
       "number, not \"64M\""},
      {"--settings " + q(file("comment.ini", "/eml/dispatcher/EmlThreshold = 800 # comment\n")),
       "orvel-scan: " + (folder_ / "comment.ini").native() +
           ":1: the setting /eml/dispatcher/EmlThreshold wants a whole number, not \"800 # comment\""},
      {"--settings " + q(folder_), "orvel-scan: " + folder_.native() + ": a folder is not a settings file"},
      {"--settings " + q(folder_ / "missing.ini"),
       "orvel-scan: " + (folder_ / "missing.ini").native() + ": cannot open the settings file: No such file or directory"},
  };
  for (const Case& c : refused) {
    ScanRun run = runScanner(c.args + " " + q(legit_));
    EXPECT_EQ(run.status, 2) << c.args << run.out;
    EXPECT_NE(run.out.find(c.error), std::string::npos) << c.args << run.out;
    // A text verdict reads "legit score=", so its absence shows that the run stopped before the
    // message was scanned.
    EXPECT_EQ(run.out.find("legit score"), std::string::npos) << c.args << run.out;
  }
}

TEST_F(ScanReport, NamesThatAreNoUtf8OrHoldALineBreak) {
  // The byte E9 opens a three-byte sequence in UTF-8, but a full stop follows instead of a
  // continuation byte, so the name is invalid. Linux file names may hold such bytes.
  const fs::path odd = folder_ / "caf\xE9.eml";
  const fs::path broken = folder_ / "two\nlines.eml";
  fs::copy_file(legit_, odd);
  fs::copy_file(legit_, broken);
  ScanRun json = runScanner("--json " + q(odd) + " " + q(broken));
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("caf\xEF\xBF\xBD.eml\""), std::string::npos) << "U+FFFD for the byte: " << json.out;
  EXPECT_EQ(json.out.find("caf\xE9"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("two\\nlines.eml\""), std::string::npos) << json.out;
  // One line for each of the two messages; a raw line break from the second name would make it
  // three.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;

  ScanRun text = runScanner(q(broken));
  EXPECT_EQ(text.status, 0) << text.out;
  // Searching backwards from position 0 tests that the output begins with this text. The path is
  // built only for comparison, with a backslash and an "n" where the real name has a line break.
  EXPECT_EQ(text.out.rfind((folder_ / "two\\nlines.eml").native() + ": legit score=", 0), 0u) << text.out;
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1) << text.out;
  // The name is "tab", a tab character and "here.eml". No such file exists, so this covers the
  // escaping in error texts as well as in verdicts.
  ScanRun missing = runScanner(q(folder_ / "tab\there.eml"));
  EXPECT_EQ(missing.status, 2) << missing.out;
  EXPECT_NE(missing.out.find("tab\\there.eml: no such file or directory"), std::string::npos) << missing.out;
  EXPECT_EQ(std::count(missing.out.begin(), missing.out.end(), '\n'), 1) << missing.out;
}

// Where the GTUBE string is looked for, as the README says.
TEST_F(ScanReport, WhereTheGtubeStringIsFound) {
  const std::string gtube = "XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X";
  const std::string head = "From: a@example.org\r\nSubject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  std::string many = head;
  // Twenty harmless parts push the one with the GTUBE string to place 21.
  for (int i = 0; i < 20; ++i) many += "--b\r\nContent-Type: text/plain\r\n\r\npart\r\n";
  many += "--b\r\nContent-Type: text/plain\r\n\r\n" + gtube + "\r\n--b--\r\n";
  struct Case {
    const char* name;
    std::string message;
    // Expected exit status: 1 when the string is found, 0 when the message passes.
    int status;
  } cases[] = {
      {"attached text", head + "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n" +
                            gtube + "\r\n--b--\r\n",
       1},
      {"nested", head + "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\nContent-Type: text/html\r\n\r\n<p>" +
                     gtube + "</p>\r\n--c--\r\n--b--\r\n",
       1},
      {"attached message", head + "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: c@example.org\r\n\r\n" + gtube +
                               "\r\n--b--\r\n",
       0},
      {"subject", "From: a@example.org\r\nSubject: " + gtube + "\r\n\r\nhi\r\n", 0},
      {"other type", head + "--b\r\nContent-Type: application/octet-stream\r\n\r\n" + gtube + "\r\n--b--\r\n", 0},
      {"the 21st part", many, 0},
  };
  for (const Case& c : cases) {
    const fs::path path = file("gtube.eml", "");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.message;
    ScanRun run = runScanner(q(path));
    EXPECT_EQ(run.status, c.status) << c.name << run.out;
  }
  const fs::path path = file("many.eml", many);
  // The same 21 parts under a limit of 30 are caught, so it was the default part limit that hid
  // the string, not its place at the end.
  EXPECT_EQ(runScanner("--set /eml/breaker/MaxPartsCount=30 " + q(path)).status, 1);
}

TEST_F(ScanReport, TextsThatSayWhatHappened) {
  // A loop of links is no missing file.
  fs::create_symlink(folder_ / "loop-b", folder_ / "loop-a");
  // The two links point at each other, so following either never reaches a file and the system
  // reports a loop instead of a missing name.
  fs::create_symlink(folder_ / "loop-a", folder_ / "loop-b");
  ScanRun loop = runScanner(q(folder_ / "loop-a"));
  EXPECT_EQ(loop.status, 2) << loop.out;
  EXPECT_NE(loop.out.find("loop-a: Too many levels of symbolic links"), std::string::npos) << loop.out;

  // A message of exactly the limit is not "larger" than it.
  const std::string message = readWholeFile(legit_);
  const std::string limit = std::to_string(message.size());
  // The limit must hold both for a named file and for standard input, where "-" reads what the
  // shell redirects.
  for (const std::string& input : {q(legit_), "- < " + q(legit_)}) {
    ScanRun at = runScanner("--set /eml/streamer/InMemoryMaxSize=" + limit + " " + input);
    EXPECT_EQ(at.status, 2) << at.out;
    // The size has to be strictly below the limit: a message of N bytes with a limit of N is
    // refused.
    EXPECT_NE(at.out.find("is not smaller than the in-memory limit of " + limit + " bytes"), std::string::npos)
        << at.out;
    EXPECT_EQ(at.out.find("larger"), std::string::npos) << at.out;
  }

  // A file named twice (or by a second name) is one message, written once.
  const fs::path copy = folder_ / "twice.eml";
  // The run rewrites its input, so it works on a copy and leaves the shared example untouched.
  fs::copy_file(gtube_, copy);
  // Joining "." adds a "/./" to the path without normalising it, so the third argument is a
  // different spelling of the same file.
  ScanRun twice = runScanner("--write " + q(copy) + " " + q(copy) + " " + q(folder_ / "." / "twice.eml"));
  EXPECT_EQ(twice.status, 1) << twice.out;
  EXPECT_EQ(std::count(twice.out.begin(), twice.out.end(), '\n'), 1) << twice.out;
  const std::string written = readWholeFile(copy);
  EXPECT_NE(written.find("X-Velmora-SpamStamp:"), std::string::npos);
  // First and last occurrence are at the same place, so the header was added exactly once; the
  // check before it rules out that both are merely "not found".
  EXPECT_EQ(written.find("X-Velmora-SpamStamp:"), written.rfind("X-Velmora-SpamStamp:"));
}

}  // namespace
