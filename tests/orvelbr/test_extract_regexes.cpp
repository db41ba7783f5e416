// Loading "asextract.ini": the grammar of sections, flags and expression
// lines, and the mends for long section names and empty sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvelbr/breaker/cloud_breaker.h"
#include "orvelbr/streamer_support.h"
#include "pattlib/pattliblib.h"

using namespace orvel_test;

namespace {

struct Loaded {
  std::string name, pattern;
  bool caseSensitive;
  bool operator==(const Loaded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Loaded& l) {
  return out << "{" << l.name << ", " << l.pattern << ", " << l.caseSensitive << "}";
}

class ExtractRegexesTest : public TestHostFixture {
 protected:
  void TearDown() override {
    delete shared_;
    shared_ = nullptr;
    TestHostFixture::TearDown();
  }

  // Loads the file's text; the result in result_, the list as read back.
  std::vector<Loaded> load(const std::string& file) {
    writeFile(folder_ / "asextract.ini", file);
    return loadPath((folder_ / "asextract.ini").native());
  }
  std::vector<Loaded> loadPath(const std::string& path) {
    if (!shared_) shared_ = new nsEmlModules::SCloudBreakerSharedData();
    shared_->maxHitsPerRegex = 7;
    result_ = nsEmlModules::CCloudBreaker::LoadExtractRegexes(libs_.c_str(), ascommon::sstring(path.c_str()), shared_,
                                                              false);
    std::vector<Loaded> out;
    for (uint64_t i = 0; shared_->extractRegexes && i < shared_->extractRegexes->getSize(); ++i) {
      const CBreakingRegex* r = shared_->extractRegexes->getAt(i);
      EXPECT_NE(r->m_regex, nullptr);
      EXPECT_EQ(r->m_maxHits, 7u);
      out.push_back({r->m_name.c_str(), r->m_pattern.c_str(), r->m_caseSensitive != 0});
    }
    return out;
  }

  const std::string libs_ = std::filesystem::path(ORVEL_LIB_PATTLIB).parent_path().native();
  TempDir folder_;
  nsEmlModules::SCloudBreakerSharedData* shared_ = nullptr;
  int32_t result_ = 1;
};

TEST_F(ExtractRegexesTest, Grammar) {
  struct Case {
    std::string file;
    std::vector<Loaded> loaded;
    int32_t result;
  };
  const Case cases[] = {
      {"[phone:s]\n(?<phone>\\d+)\n(?<phone>[0-9 ]+)\r\n", {{"phone", "(?<phone>\\d+)", true}, {"phone", "(?<phone>[0-9 ]+)", true}}, 0},
      {"[qq]\nqq(?<qq>\\d+)\n", {{"qq", "qq(?<qq>\\d+)", false}}, 0},
      {"[btc:x:s]\nabc\n", {{"btc", "abc", true}}, 0},
      {"[btc:sx]\nabc\n", {{"btc", "abc", false}}, 0},
      {"[btc::s]\nabc\n", {{"btc", "abc", true}}, 0},
      {"[email\nabc\n", {{"emai", "abc", false}}, 0},
      // Two-byte lines (line end included) and "[" alone are skipped; blanks are kept.
      {"[a]\nx\nxy\n[\n z \n", {{"a", "xy", false}, {"a", " z ", false}}, 0},
      {"before\n(?<a>x)\n[a]\nab\n", {{"a", "ab", false}}, 0},
      {"[a]\n(ab\nab\n", {{"a", "ab", false}}, 0},  // a pattern that does not compile is left out
      {"[a]\nab\n[b]\ncd\n", {{"a", "ab", false}, {"b", "cd", false}}, 0},
      // An empty section is reported and the ones after it still load.
      {"[a]\n\n \n[b]\ncd\n", {{"b", "cd", false}}, -50},
      {"[a]\nab\n[b]\n", {{"a", "ab", false}}, -50},
      {"no section at all\n", {}, 0},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.file), c.loaded) << c.file;
    EXPECT_EQ(result_, c.result) << c.file;
  }
}

TEST_F(ExtractRegexesTest, TracesOfTheLoad) {
  load("[btc:x:s]\nabc\n");
  EXPECT_EQ(countLines(host().traces(), "invalid regex flag [x]"), 1u);
  EXPECT_EQ(countLines(host().traces(), "added regex for btc=>abc<="), 1u);
  load("[btc:sx]\nabc\n");
  EXPECT_EQ(countLines(host().traces(), "invalid regex flag"), 1u);
  load("[a]\n(ab\n");
  EXPECT_EQ(countLines(host().traces(), "FastPCRE (error): could not initialize regex from string [(ab]"), 1u);
  load("[a]\n\n[b]\ncd\n");
  EXPECT_EQ(countLines(host().traces(), "empty regex section [a]"), 1u);
}

TEST_F(ExtractRegexesTest, SectionNamesOfSixtyFourBytesAreRefused) {
  const std::string name63(63, 'n'), name64(64, 'n');
  EXPECT_EQ(load("[" + name63 + "]\nab\n"), (std::vector<Loaded>{{name63, "ab", false}}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(load("[" + name64 + "]\nab\n[b]\ncd\n"), (std::vector<Loaded>{{"b", "cd", false}}));
  EXPECT_EQ(result_, -50);
}

TEST_F(ExtractRegexesTest, MissingFileLoadsNothingAndEveryLoadStartsAfresh) {
  EXPECT_EQ(load("[a]\nab\n").size(), 1u);
  EXPECT_EQ(loadPath((folder_ / "absent.ini").native()), std::vector<Loaded>{});
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(loadPath(folder_.path().native()), std::vector<Loaded>{});  // a folder is no file
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(nsEmlModules::CCloudBreaker::LoadExtractRegexes(nullptr, "x", shared_, false), -50);
  EXPECT_EQ(nsEmlModules::CCloudBreaker::LoadExtractRegexes(libs_.c_str(), "x", nullptr, false), -50);
}

TEST_F(ExtractRegexesTest, AReloadOfTheLibraryKeepsThePreviousOneForTheCaller) {
  load("[a]\nab\n");
  pattlib::SLibrary* first = shared_->regexLibrary;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(nsEmlModules::CCloudBreaker::LoadExtractRegexes(libs_.c_str(), (folder_ / "asextract.ini").native().c_str(),
                                                            shared_, true),
            0);
  EXPECT_EQ(shared_->previousRegexLibrary, first);
  EXPECT_NE(shared_->regexLibrary, nullptr);
  EXPECT_EQ(shared_->extractRegexes->getSize(), 1u);
  EXPECT_EQ(nsEmlModules::CCloudBreaker::LoadExtractRegexes("/nonexistent", "x", shared_, true), -2);
}

TEST_F(ExtractRegexesTest, TheShippedFileLoadsWhole) {
  const std::vector<Loaded> loaded = loadPath(std::string(ORVEL_SOURCE_DIR) + "/data/asextract.ini");
  EXPECT_EQ(result_, 0);
  std::vector<std::string> names;
  for (const Loaded& l : loaded) {
    if (names.empty() || names.back() != l.name) names.push_back(l.name);
    EXPECT_EQ(l.pattern.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(l.pattern.back(), ' ');
  }
  EXPECT_EQ(names, (std::vector<std::string>{"phone", "qq", "btc", "email"}));
  EXPECT_EQ(countLines(host().traces(), "FastPCRE (error)"), 0u);
}

}  // namespace
