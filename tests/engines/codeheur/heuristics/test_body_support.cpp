// The body family's lower-casing: its ASCII path answers what the UTF-8
// lowering of a copy answers.
#include <gtest/gtest.h>

#include <string>

#include "common/sstring.h"
#include "engines/codeheur/heuristics/body_support.h"

namespace {

// The UTF-8 lowering of a copy; the text as it is where that fails.
std::string throughUtf8Lowering(const ascommon::sstring& text) {
  ascommon::sstring folded(text);
  if (folded.c_str() && folded.length() > 0 && folded.UTF8_tolower(true) == 0 && folded.getLastError() == 0)
    return std::string(folded.c_str(), folded.length());
  return text.c_str() ? std::string(text.c_str(), text.length()) : std::string();
}

TEST(BodySupport, LoweredAnswersAsTheUtf8Lowering) {
  const std::string cases[] = {
      "",
      "abc",
      "ABC",
      "Report.PDF",
      "application/X-PDF",
      std::string("NUL\0INSIDE", 10),
      "@[\\]^_`{|}~ AZaz09",
      std::string(22, 'Q'),  // the longest inline text
      std::string(23, 'Q'),
      std::string(300, 'Z') + ".EXE",
      "\xC3\x84rger.TXT",       // non-ASCII: the UTF-8 path
      "\xD0\x9F\xD0\xA0\xD0\x98.doc",
      "BAD\xC3(UTF8",          // invalid UTF-8: unchanged
      "\xE2\x84\xAA" "ELVIN",  // the Kelvin sign lowers to an ASCII "k"
  };
  for (const std::string& text : cases) {
    const ascommon::sstring input(text.data(), text.size());
    const ascommon::sstring out = bodyheur::lowered(input);
    ASSERT_NE(out.c_str(), nullptr) << text;
    EXPECT_EQ(std::string(out.c_str(), out.length()), throughUtf8Lowering(input)) << text;
  }
  const ascommon::sstring unset;
  EXPECT_EQ(bodyheur::lowered(unset).length(), 0u);
}

}  // namespace
