/*
 * Checks a settings store that takes values from text, files, single assignments and setters, and
 * gives them back by key and session number. Session 0 means module-wide; a lookup in another
 * session prefers that session's own value and falls back to the module-wide one. Each test builds
 * its own store, so no values carry over between tests. Reads leave traces: they decide which
 * values count as unread and which number was refused first, so the order of calls matters where
 * those reports are compared.
 */
#include "host/settings_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using orvelhost::CSettingsStore;

namespace {

TEST(SettingsStore, ReadsModuleWideAndSessionValues) {
  CSettingsStore s;
  std::string error;
  ASSERT_TRUE(s.loadText("# threshold\n"
                         "/eml/dispatcher/EmlThreshold = 900\n"
                         "; folder\n"
                         "\n"
                         "/eml/global/SharedDataPath = \"  /opt/orvel data \"\n"
                         "/eml/performer/Tag = [SPAM] caf\xC3\xA9\n"
                         "/eml/streamer/InMemoryMaxSize = 0x100000\n"
                         "[session 7]\n"
                         "/eml/dispatcher/EmlThreshold = 800\n"
                         "[global]\n"
                         "/eml/dispatcher/RunAllFilters = 1\n",
                         "t.ini", error))
      << error;

  EXPECT_EQ(s.GetInt(u"/eml/dispatcher/EmlThreshold", -1, 0), 900);
  EXPECT_EQ(s.GetInt(u"/eml/dispatcher/EmlThreshold", -1, 7), 800);
  EXPECT_EQ(s.GetInt(u"/eml/dispatcher/EmlThreshold", -1, 8), 900);  // falls back to module-wide
  // The [global] header ended the session 7 section, so this value is module-wide, and session 7
  // reaches it by falling back.
  EXPECT_EQ(s.GetInt(u"/eml/dispatcher/RunAllFilters", 0, 7), 1);
  // Numbers may be written in hexadecimal: 0x100000 is 1048576.
  EXPECT_EQ(s.GetInt(u"/eml/streamer/InMemoryMaxSize", 0, 0), 0x100000);
  EXPECT_EQ(s.GetInt(u"/eml/missing", 42, 0), 42);
  EXPECT_EQ(s.GetInt(u"/eml/performer/Tag", 42, 0), 42);  // not a number

  // The quotes are dropped but the blanks inside them stay, which is how a value can begin or end
  // with a space.
  EXPECT_STREQ(s.GetString(u"/eml/global/SharedDataPath", 0), "  /opt/orvel data ");
  EXPECT_STREQ(s.GetString(u"/eml/performer/Tag", 3), "[SPAM] caf\xC3\xA9");
  // The UTF-8 bytes C3 A9 become the single UTF-16 unit 00E9. Wrapping the result in a string
  // compares the text, not the pointers.
  EXPECT_EQ(std::u16string(s.GetWString(u"/eml/performer/Tag", 0)), u"[SPAM] caf\u00E9");
  // String reads take no default, so null is how a caller learns that the key is missing.
  EXPECT_EQ(s.GetString(u"/eml/missing", 0), nullptr);
  EXPECT_EQ(s.GetWString(u"/eml/missing", 0), nullptr);
  EXPECT_EQ(s.GetString(nullptr, 0), nullptr);
}

TEST(SettingsStore, SettersAndAssignments) {
  CSettingsStore s;
  std::string error;
  ASSERT_TRUE(s.assign("/eml/dispatcher/EmlThreshold=750", error)) << error;
  EXPECT_EQ(s.GetInt(u"/eml/dispatcher/EmlThreshold", 0, 0), 750);
  // Without the /eml/ prefix the assignment is refused, and the error repeats the whole argument
  // after "--set".
  EXPECT_FALSE(s.assign("EmlThreshold=750", error));
  EXPECT_NE(error.find("--set EmlThreshold=750"), std::string::npos) << error;

  EXPECT_EQ(s.SetInt(u"/eml/a/Int", -5, 0), 0);
  EXPECT_EQ(s.GetInt(u"/eml/a/Int", 0, 0), -5);
  EXPECT_EQ(s.SetWString(u"/eml/a/W", u"\u00FCber", 2), 0);
  // The literal is split because "b" and "e" are hexadecimal digits and would otherwise be read as
  // part of the \xBC escape.
  EXPECT_STREQ(s.GetString(u"/eml/a/W", 2), "\xC3\xBC" "ber");
  // Fallback goes one way only: a value of session 2 is not seen module-wide.
  EXPECT_EQ(s.GetString(u"/eml/a/W", 0), nullptr);
  EXPECT_EQ(s.Remove(u"/eml/a/W", 2), 0);
  EXPECT_EQ(s.GetString(u"/eml/a/W", 2), nullptr);
  // A second removal finds nothing and returns -1, where success is 0.
  EXPECT_EQ(s.Remove(u"/eml/a/W", 2), -1);
}

TEST(SettingsStore, BadLinesNameFileAndLine) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"/eml/a/B = 1\nnot an assignment\n", "t.ini:2: expected KEY = VALUE"},
      {"Threshold = 1\n", "t.ini:1: key must begin with /eml/"},
      {"/eml/ = 1\n", "t.ini:1: key must begin with /eml/"},
      {"\n\n[session x]\n", "t.ini:3: session id must be a positive number"},
      {"[session 0]\n", "t.ini:1: session id must be a positive number"},
      {"[session 1\n", "t.ini:1: unterminated section header"},
      {"[other]\n", "t.ini:1: unknown section \"other\""},
      {"/eml/a/B = \"open\n", "t.ini:1: unterminated quoted value"},
  };
  for (const Case& c : cases) {
    CSettingsStore s;
    std::string error;
    EXPECT_FALSE(s.loadText(c.text, "t.ini", error)) << c.text;
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
  }
}

TEST(SettingsStore, LoadsAFileAndReportsAMissingOne) {
  const orvel_test::TempDir folder("orvel-settings");
  const std::string path = (folder / "settings.ini").native();
  std::ofstream(path) << "/eml/x/Y = 3\r\n";  // CRLF lines too
  CSettingsStore s;
  std::string error;
  ASSERT_TRUE(s.loadFile(path, error)) << error;
  EXPECT_EQ(s.GetInt(u"/eml/x/Y", 0, 0), 3);
  // With the file gone, the same path must now fail, with the system's reason in the error.
  std::remove(path.c_str());
  EXPECT_FALSE(s.loadFile(path, error));
  EXPECT_EQ(error, path + ": cannot open the settings file: No such file or directory");
}

// What the host tells its user after the modules have read their settings:
// the values nothing asked for, by where they were given, and the first
// number a numeric read could not take.
TEST(SettingsStore, UnreadValuesAndRefusedNumbers) {
  CSettingsStore s;
  std::string error;
  ASSERT_TRUE(s.loadText("\xEF\xBB\xBF/eml/a/Read = 1\n"
                         "/eml/a/Unread = 2\n"
                         "[session 7]\n"
                         "/eml/a/Read = 3\n"
                         "/eml/a/Size = 64M\n"
                         "/eml/a/Trailing = 800 # not a comment\n",
                         "t.ini", error))
      << error;
  ASSERT_TRUE(s.assign("/eml/a/Given=x", error)) << error;
  s.set("/eml/a/Program", "1");  // set by the program itself: never named
  // Loading accepts "64M" as text; a value is judged only when something reads it as a number.
  EXPECT_EQ(s.refusedNumber(), "");

  EXPECT_EQ(s.GetInt(u"/eml/a/Read", 0, 0), 1) << "the byte-order mark is no part of the key";
  // The refused value yields the caller's default, and the complaint is kept for refusedNumber.
  EXPECT_EQ(s.GetInt(u"/eml/a/Size", 5, 7), 5);
  EXPECT_EQ(s.refusedNumber(), "t.ini:5: the setting /eml/a/Size wants a whole number, not \"64M\"");
  EXPECT_EQ(s.GetInt(u"/eml/a/Trailing", 5, 7), 5);
  EXPECT_EQ(s.refusedNumber(), "t.ini:5: the setting /eml/a/Size wants a whole number, not \"64M\"") << "the first";
  // Size and Trailing are missing here because a refused read still counts as a read. Reading the
  // module-wide Read does not cover session 7's own value, which stays listed.
  EXPECT_EQ(s.unreadValues(), (std::vector<std::string>{"--set /eml/a/Given=x: nothing reads the setting /eml/a/Given",
                                                        "t.ini:4: nothing reads the setting /eml/a/Read of session 7",
                                                        "t.ini:2: nothing reads the setting /eml/a/Unread"}));
  EXPECT_NE(s.GetString(u"/eml/a/Given", 3), nullptr);
  // Session 7 has no Unread of its own, so the lookup falls back to the module-wide value and
  // marks that one as read.
  EXPECT_TRUE(s.find("/eml/a/Unread", 7));
  EXPECT_EQ(s.unreadValues(), std::vector<std::string>{"t.ini:4: nothing reads the setting /eml/a/Read of session 7"});

  // A folder is no settings file.
  const orvel_test::TempDir folder("orvel-settings");
  EXPECT_FALSE(s.loadFile(folder.path().native(), error));
  EXPECT_EQ(error, folder.path().native() + ": a folder is not a settings file");
}

}  // namespace
