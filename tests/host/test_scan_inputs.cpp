// The scanner's command line, the messages it finds and where it writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/scan_inputs.h"
#include "host/scan_options.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using orvelhost::ScanOptions;

namespace {

// Clears both outputs first, so that no option or error text left by an earlier call can make a
// later check pass.
bool parse(const std::vector<std::string>& args, ScanOptions& options, std::string& error) {
  options = ScanOptions{};
  error.clear();
  return orvelhost::parseScanOptions(args, options, error);
}

TEST(ScanOptions, ReadsEveryOption) {
  ScanOptions o;
  std::string error;
  // The list has no --write, so the write flag checked below can come from --out alone.
  ASSERT_TRUE(parse({"--json", "--settings", "s.ini", "--set", "/eml/a=1", "--set", "/eml/b=2", "--jobs", "4",
                     "--trace", "3", "--out", "dir", "--no-progress", "a.eml", "-", "--", "--odd-name"},
                    o, error))
      << error;
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.settingsFile, "s.ini");
  EXPECT_EQ(o.assignments, (std::vector<std::string>{"/eml/a=1", "/eml/b=2"}));
  EXPECT_EQ(o.jobs, 4u);
  EXPECT_EQ(o.trace, 3);
  EXPECT_TRUE(o.write) << "--out writes";
  EXPECT_EQ(o.out, "dir");
  EXPECT_EQ(o.progress, ScanOptions::Progress::Off);
  // A lone dash is an input, and after the bare -- even a word starting with dashes is one; the --
  // itself is dropped and the order kept.
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.eml", "-", "--odd-name"}));
}

TEST(ScanOptions, RefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // 0 and 257 lie just outside the range of --jobs, as -1 and 5 do for --trace. 4x shows that the
  // whole word must be a number, and -1 that a value may start with a dash. A missing value and an
  // empty one are refused with different texts. Most rows also name an input, so that the lack of
  // one is not what gets refused.
  const Case cases[] = {
      {{}, "no message to scan"},
      {{"--json"}, "no message to scan"},
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"a", "--jobs"}, "--jobs needs a value"},
      {{"--jobs", "0", "a"}, "--jobs wants a number of threads from 1 to 256, not '0'"},
      {{"--jobs", "257", "a"}, "--jobs wants a number of threads from 1 to 256, not '257'"},
      {{"--jobs", "4x", "a"}, "--jobs wants a number of threads from 1 to 256, not '4x'"},
      {{"--trace", "5", "a"}, "--trace wants a level from 0 to 4, not '5'"},
      {{"--trace", "-1", "a"}, "--trace wants a level from 0 to 4, not '-1'"},
      {{"--out", "", "a"}, "--out wants a path"},
  };
  for (const Case& c : cases) {
    ScanOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error));
    EXPECT_EQ(error, c.error);
  }
  ScanOptions o;
  std::string error;
  // Asking for help is a successful parse, not an error; the flag tells the caller.
  ASSERT_TRUE(parse({"a", "--help"}, o, error));
  EXPECT_TRUE(o.help);
}

TEST(LooksLikeMail, TellsMessagesFromOtherFiles) {
  struct Case {
    std::string head;
    bool mail;
  };
  // A head passes when its first line is a header field: an ASCII name, perhaps a space, then a
  // colon. A byte-order mark before it is skipped. An mbox "From " line passes only with its line
  // end and a header after it; the colons in its time do not make it a field. The NUL case gives
  // its length, 12, since the literal would otherwise stop at "Sub" and fail merely for want of a
  // colon.
  const Case cases[] = {
      {"From: a@b\r\n\r\nbody", true},
      {"Received: from x\n", true},
      {"X-Odd_Name.1: v\n", true},
      {"Subject : spaced before the colon\n", true},
      {"\xEF\xBB\xBFSubject: after a byte-order mark\n", true},
      {"From alice@example.org Mon Dec 27 10:00:00 2026\nFrom: a@b\n", true},
      {"From alice@example.org Mon Dec 27 10:00:00 2026", false},
      {"\x89PNG\r\n\x1a\n", false},
      {"%PDF-1.7\n", false},
      {"just some text\n", false},
      {": no name\n", false},
      {"Subject", false},
      {"", false},
      {std::string("Sub\0ject: x\n", 12), false},
      {"Na\xC3\xA9me: not ASCII\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(orvelhost::looksLikeMail(c.head), c.mail) << c.head;
}

// Every test gets a fresh folder holding six small messages. Four are visible; .hidden.eml and the
// one under .git must not turn up when their folder is scanned.
class ScanPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    // b.eml is created before a.eml, so a plan that merely followed the order of creation would
    // not be in name order.
    for (const char* name : {"in/b.eml", "in/a.eml", "in/sub/c.eml", "in/.hidden.eml", "in/.git/d.eml", "one.eml"}) {
      fs::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << "Subject: x\n\nbody\n";
    }
  }

  // Runs the two steps, reading the arguments and planning; either may refuse, and error then
  // holds that step's text. Tests pass the same result to several calls, so planScan has to
  // replace what the plan held, not add to it.
  bool plan(const std::vector<std::string>& args, orvelhost::ScanPlan& plan, std::string& error) {
    ScanOptions options;
    if (!orvelhost::parseScanOptions(args, options, error)) return false;
    return orvelhost::planScan(options, plan, error);
  }
  // Paths are compared as text, so arguments and expected values are both spelled through this.
  std::string p(const char* name) const { return (root_ / name).native(); }

  orvel_test::TempDir temp_{"orvel-plan"};
  fs::path root_;
};

TEST_F(ScanPlanTest, FoldersGiveTheirVisibleFilesInNameOrder) {
  orvelhost::ScanPlan result;
  std::string error;
  ASSERT_TRUE(plan({p("one.eml"), p("in")}, result, error)) << error;
  EXPECT_TRUE(result.hasFolder);
  std::vector<std::string> paths;
  for (const auto& input : result.inputs) {
    paths.push_back(input.path);
    EXPECT_TRUE(input.target.empty()) << "nothing is written without --write";
  }
  // Arguments keep their order, so one.eml stays ahead of the folder's files; only the files
  // within a folder are sorted, those in subfolders included.
  EXPECT_EQ(paths, (std::vector<std::string>{p("one.eml"), p("in/a.eml"), p("in/b.eml"), p("in/sub/c.eml")}));

  // The result is reused on purpose: hasFolder must go back to false.
  ASSERT_TRUE(plan({p("one.eml")}, result, error)) << error;
  EXPECT_FALSE(result.hasFolder);
}

TEST_F(ScanPlanTest, WriteTargets) {
  orvelhost::ScanPlan result;
  std::string error;
  // In place.
  ASSERT_TRUE(plan({"--write", p("one.eml")}, result, error)) << error;
  ASSERT_EQ(result.inputs.size(), 1u);
  EXPECT_EQ(result.inputs[0].target, p("one.eml"));
  // One message to a new file.
  ASSERT_TRUE(plan({"--out", p("new.eml"), p("one.eml")}, result, error)) << error;
  EXPECT_EQ(result.inputs[0].target, p("new.eml"));
  // Standard input to a file.
  ASSERT_TRUE(plan({"--out", p("new.eml"), "-"}, result, error)) << error;
  EXPECT_EQ(result.inputs[0].target, p("new.eml"));
  // Into a folder, keeping the names below the folder named.
  ASSERT_TRUE(plan({"--out", p("out"), p("in"), p("one.eml")}, result, error)) << error;
  // The test has not created out yet; having several messages is what makes it a folder name.
  ASSERT_EQ(result.inputs.size(), 4u);
  // The named folder's own name is dropped, so in/sub/c.eml becomes out/sub/c.eml, while one.eml,
  // named directly, keeps just its file name.
  EXPECT_EQ(result.inputs[0].target, p("out/a.eml"));
  EXPECT_EQ(result.inputs[2].target, p("out/sub/c.eml"));
  EXPECT_EQ(result.inputs[3].target, p("out/one.eml"));
  // A single message into an existing folder.
  fs::create_directories(root_ / "out");
  // Unlike new.eml above, out now exists as a folder, so the single message goes inside it instead
  // of taking its name.
  ASSERT_TRUE(plan({"--out", p("out"), p("one.eml")}, result, error)) << error;
  EXPECT_EQ(result.inputs[0].target, p("out/one.eml"));
}

TEST_F(ScanPlanTest, RefusedPlans) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{p("missing.eml")}, "cannot read " + p("missing.eml") + ": no such file or directory"},
      {{"-", "-"}, "standard input can be scanned once only"},
      {{"--write", "-"}, "standard input cannot be written back in place: name a file with --out"},
      {{"--out", p("one.eml"), p("in")},
       "--out " + p("one.eml") + " is a file, but several messages are to be written"},
      // A folder named twice: its first file is the first written twice.
      {{"--out", p("out"), p("in"), p("one.eml"), p("in")}, "two messages would be written to " + p("out/a.eml")},
      // Whichever refusal comes first in input order is given.
      {{"--write", p("one.eml"), p("one.eml"), "-"},
       "standard input cannot be written back in place: name a file with --out"},
      {{"--write", "-", p("one.eml"), p("one.eml")},
       "standard input cannot be written back in place: name a file with --out"},
  };
  for (const Case& c : cases) {
    orvelhost::ScanPlan result;
    std::string error;
    EXPECT_FALSE(plan(c.args, result, error));
    // The whole text is compared, so a changed wording or path in a refusal fails here.
    EXPECT_EQ(error, c.error);
  }

  // A file named twice, or by two names, is one message, written once.
  struct Once {
    std::vector<std::string> args;
    std::string input;
    std::string target;
  };
  // Repeats are found by the file meant, not by its spelling, and the first spelling is the one
  // kept. They are merged before --out is read: two names for a.eml count as one message, so out
  // is the file itself and not out/a.eml.
  const Once once[] = {
      {{"--write", p("one.eml"), root_.native() + "/in/../one.eml"}, p("one.eml"), p("one.eml")},
      // One message: --out names its file.
      {{"--out", p("out"), p("in/a.eml"), p("in/sub/../a.eml")}, p("in/a.eml"), p("out")},
      {{"--write", p("one.eml"), p("one.eml")}, p("one.eml"), p("one.eml")},
  };
  for (const Once& c : once) {
    orvelhost::ScanPlan result;
    std::string error;
    ASSERT_TRUE(plan(c.args, result, error)) << error;
    ASSERT_EQ(result.inputs.size(), 1u) << c.args[1];
    EXPECT_EQ(result.inputs[0].path, c.input);
    EXPECT_EQ(result.inputs[0].target, c.target);
  }
}

// What orvel-scan streams is the plan, one input at a time, and the count
// its progress bar shows.
TEST_F(ScanPlanTest, TheTargetWalkerGivesThePlanOneAtATime) {
  // Three kinds of plan: several messages into a folder, a folder in place, and nothing written.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--out", p("out"), p("in"), p("one.eml")}, {"--write", p("in")}, {p("one.eml"), p("in")}}) {
    orvelhost::ScanPlan expected;
    std::string error;
    ASSERT_TRUE(plan(args, expected, error)) << error;
    ScanOptions options;
    ASSERT_TRUE(orvelhost::parseScanOptions(args, options, error));
    orvelhost::CTargetWalker walker(options);
    // check comes before the first next, and a plan that was accepted above must be accepted here
    // too.
    ASSERT_TRUE(walker.check(error)) << error;
    EXPECT_EQ(walker.hasFolder(), expected.hasFolder);
    // The walker counts only when writing: 4 and 3 for the first two lists, but 0 for the third,
    // though it still yields four inputs.
    EXPECT_EQ(walker.count(), options.write ? expected.inputs.size() : 0u);
    size_t n = 0;
    for (orvelhost::ScanInput input; walker.next(input, error); ++n) {
      // Stops the test before an input beyond the plan's end would index past expected.
      ASSERT_LT(n, expected.inputs.size());
      EXPECT_EQ(input.path, expected.inputs[n].path);
      EXPECT_EQ(input.target, expected.inputs[n].target);
    }
    // next returning false ends the loop whatever the reason; the empty error shows that the
    // inputs ran out and nothing failed.
    EXPECT_EQ(error, "");
    EXPECT_EQ(n, expected.inputs.size());
  }
}

}  // namespace
