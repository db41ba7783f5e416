// Extraction with the Unicode library: which non-ASCII characters start and
// continue a host (letters other than modifiers, decimal and letter numbers).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/string_conversion.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "url_test_util.h"

namespace fs = std::filesystem;
using url_test::extract;
using url_test::rawUrls;
using url_test::str;

namespace {

// A folder that holds the built library as libglyphkit.so.
class LibraryFolder {
 public:
  LibraryFolder() { fs::create_symlink(GLYPHKIT_LIBRARY, root_ / "libglyphkit.so"); }
  std::string path() const { return root_.path().string(); }

 private:
  orvel_test::TempDir root_{"orvel-urlparser"};
};

class UrlParserUnicodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new LibraryFolder();
    conversion_ = new ascommon::CStringConversion(ascommon::sstring(folder_->path().c_str()), false);
  }
  static void TearDownTestSuite() {
    delete conversion_;
    delete folder_;
  }
  static LibraryFolder* folder_;
  static ascommon::CStringConversion* conversion_;
};

LibraryFolder* UrlParserUnicodeTest::folder_ = nullptr;
ascommon::CStringConversion* UrlParserUnicodeTest::conversion_ = nullptr;

TEST_F(UrlParserUnicodeTest, LetterLikeCharactersFormHosts) {
  ASSERT_EQ(conversion_->getStatus(), 0);
  struct Case {
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      // Cyrillic letters (Ll) start and continue a host.
      {"see http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/x now",
       {"http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/x"}},
      // Without scheme and with a Cyrillic top-level label: no known ending.
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", {}},
      // Other letters (Lo) start a candidate between URLs.
      {"\xE4\xB8\xAD\xE6\x96\x87.com", {"\xE4\xB8\xAD\xE6\x96\x87.com"}},
      // Arabic-Indic digits (Nd) pass.
      {"http://a\xD9\xA1\xD9\xA2.com/", {"http://a\xD9\xA1\xD9\xA2.com/"}},
      // A combining mark (Mn) ends the host; "cafe" has no dot.
      {"http://cafe\xCC\x81.com/", {}},
      // A modifier letter (Lm) ends it too, and the scan goes on after it.
      {"http://a\xCA\xB0"
       "b.com/",
       {"b.com/"}},
      // Punctuation outside ASCII ends a host: the guillemets stay out.
      {"\xC2\xAB"
       "example.com\xC2\xBB",
       {"example.com"}},
  };
  for (const auto& c : cases) {
    auto e = extract(c.text, false, conversion_);
    EXPECT_EQ(e.result, 0) << c.text;
    EXPECT_EQ(rawUrls(e.urls), c.found) << c.text;
  }
}

TEST_F(UrlParserUnicodeTest, HostAndDomainOfANonAsciiHost) {
  auto e = extract("http://WWW.\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/", false, conversion_);
  ASSERT_EQ(e.urls.size(), 1u);
  EXPECT_EQ(str(e.urls[0].getHost()), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84");
  // The domain is lower-cased as UTF-8.
  EXPECT_EQ(str(e.urls[0].getDomain()), "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84");
}

TEST_F(UrlParserUnicodeTest, WithoutTheLibraryNothingNonAsciiIsALetter) {
  auto e = extract("http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/x");
  EXPECT_TRUE(e.urls.empty());
  auto mixed = extract("\xE4\xB8\xAD\xE6\x96\x87.com");
  EXPECT_EQ(rawUrls(mixed.urls), (std::vector<std::string>{}));
}

}  // namespace
