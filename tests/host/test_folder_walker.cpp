// The lazy walk of the scanner's folders: the same files in the same order
// as sorting every path, whatever the batch, and the inputs of a command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/folder_walker.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The walker with a batch of the test's choosing.
class SmallBatchWalker : public orvelhost::CFolderWalker {
 public:
  SmallBatchWalker(const fs::path& folder, size_t batch) : CFolderWalker(folder, batch) {}
};

class FolderWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
  }

  void file(const std::string& name) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << "Subject: x\n\nbody\n";
  }
  std::vector<std::string> walk(const fs::path& folder, size_t batch) {
    SmallBatchWalker walker(folder, batch);
    std::vector<std::string> files;
    fs::path next;
    std::string error;
    while (walker.next(next, error)) files.push_back(next.lexically_relative(root_).native());
    EXPECT_EQ(error, "");
    return files;
  }

  orvel_test::TempDir temp_{"orvel-walk"};
  fs::path root_;
};

TEST_F(FolderWalkerTest, SortedPathsInBatchesOfAnySize) {
  // Names that sort differently as paths and as whole strings ("a/z" before
  // "a-b"), bytes above 0x7F, many names in one folder.
  std::vector<std::string> expected;
  for (const std::string name : {"in/a/z.eml", "in/a-b.eml", "in/a.eml", "in/B.eml", "in/\xC3\xA9t\xC3\xA9.eml",
                                 "in/sub/deep/x.eml", "in/sub/y.eml", "in/zz/1.eml", "in/zz/10.eml", "in/zz/2.eml"}) {
    file(name);
    expected.push_back(name);
  }
  for (int i = 0; i < 40; ++i) {
    const std::string name = "in/many/m" + std::to_string(i * 7919 % 1000) + ".eml";
    file(name);
    expected.push_back(name);
  }
  // Left out: hidden names with what is below them, links to folders; a link
  // to a regular file is a file.
  file("in/.hidden.eml");
  file("in/.git/d.eml");
  fs::create_directory_symlink(root_ / "in/sub", root_ / "in/linked-folder");
  fs::create_symlink(root_ / "in/a.eml", root_ / "in/linked.eml");
  expected.push_back("in/linked.eml");
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
  for (size_t batch : {1u, 2u, 3u, 7u, 64u, 4096u}) EXPECT_EQ(walk(root_ / "in", batch), expected) << batch;
}

TEST_F(FolderWalkerTest, EmptyAndMissingFolders) {
  fs::create_directories(root_ / "empty/inner");
  EXPECT_TRUE(walk(root_ / "empty", 2).empty());
  orvelhost::CFolderWalker missing(root_ / "missing");
  fs::path next;
  std::string error;
  EXPECT_FALSE(missing.next(next, error));
  EXPECT_EQ(error.rfind("cannot read the folder " + (root_ / "missing").native() + ": ", 0), 0u) << error;
}

TEST_F(FolderWalkerTest, InputsOfACommandLine) {
  file("in/b.eml");
  file("in/a.eml");
  file("one.eml");
  orvelhost::ScanOptions options;
  options.inputs = {(root_ / "one.eml").native(), (root_ / "in").native(), "-", (root_ / "one.eml").native()};
  orvelhost::CInputWalker inputs(options);
  std::string error;
  ASSERT_TRUE(inputs.check(error)) << error;
  EXPECT_TRUE(inputs.hasFolder());
  std::vector<std::string> seen;
  orvelhost::ScanInput input;
  std::vector<std::string> origins;
  while (inputs.next(input, error)) {
    EXPECT_TRUE(input.target.empty());
    seen.push_back(input.path);
    origins.push_back(inputs.origin() + (inputs.originIsFolder() ? "/" : ""));
  }
  EXPECT_EQ(origins, (std::vector<std::string>{options.inputs[0], options.inputs[1] + "/", options.inputs[1] + "/", "-",
                                               options.inputs[0]}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(seen, (std::vector<std::string>{options.inputs[0], (root_ / "in/a.eml").native(),
                                            (root_ / "in/b.eml").native(), "-", options.inputs[0]}));

  struct Case {
    std::vector<std::string> inputs;
    std::string error;
  } refused[] = {
      {{"-", "-"}, "standard input can be scanned once only"},
      {{(root_ / "no.eml").native()}, "cannot read " + (root_ / "no.eml").native() + ": no such file or directory"},
  };
  for (const Case& c : refused) {
    orvelhost::ScanOptions o;
    o.inputs = c.inputs;
    orvelhost::CInputWalker walker(o);
    std::string why;
    EXPECT_FALSE(walker.check(why));
    EXPECT_EQ(why, c.error);
    why.clear();
    EXPECT_FALSE(walker.next(input, why));
    EXPECT_EQ(why, c.error);
  }
}

}  // namespace
