// libglyphkit.so as the plug-in uses it: loaded by path, entries bound by
// name, called through caller buffers.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "glyphkit_loader.h"

using orvel_test::Glyphkit;

namespace {

const Glyphkit& lib() {
  static const Glyphkit instance(GLYPHKIT_LIBRARY);
  return instance;
}

// Names a shared object defines in its dynamic symbol table.
std::set<std::string> exportedNames(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  if (eh.e_shoff + size_t(eh.e_shnum) * sizeof(Elf64_Shdr) > image.size()) return names;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), image.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[sh.sh_link];
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + sh.sh_offset + off, sizeof sym);
      const int binding = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.insert(std::string(image.data() + strtab.sh_offset + sym.st_name));
    }
  }
  return names;
}

std::string u32ToUtf8Bytes(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string stats(const std::string& text, size_t capacity = 1024) {
  std::string out;
  EXPECT_EQ(Glyphkit::text(lib().GetUTF8StringInfo, text, out, capacity), 0);
  return out;
}

// ---- Exports --------------------------------------------------------------------

TEST(GlyphkitExports, ExactlyTheTwentyFiveEntries) {
  const std::set<std::string> expected(std::begin(glyphkit::kEntryNames),
                                       std::end(glyphkit::kEntryNames));
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(exportedNames(GLYPHKIT_LIBRARY), expected);
  ASSERT_NE(lib().handle, nullptr);
  EXPECT_EQ(lib().bound, 25);
}

TEST(GlyphkitExports, PartialFakeLacksOneEntryAndStillConverts) {
  std::set<std::string> expected(std::begin(glyphkit::kEntryNames), std::end(glyphkit::kEntryNames));
  expected.erase("ConvertFromUTF16ToUTF32");
  EXPECT_EQ(exportedNames(GLYPHKIT_PARTIAL_LIBRARY), expected);
  Glyphkit partial(GLYPHKIT_PARTIAL_LIBRARY);
  ASSERT_NE(partial.handle, nullptr);
  EXPECT_EQ(partial.bound, 24);
  EXPECT_EQ(partial.ConvertFromUTF16ToUTF32, nullptr);
  std::string out;
  EXPECT_EQ(partial.convert("UTF-8", "latin1", "\xE9", out, 16), 0);
  EXPECT_EQ(out, "\xC3\xA9");
  EXPECT_EQ(partial.GetUnicodeCategory('a'), GLYPHKIT_CAT_LL);
}

TEST(GlyphkitExports, VersionAndAuthorTexts) {
  ASSERT_NE(lib().GetLibVersion(), nullptr);
  EXPECT_NE(std::string(lib().GetLibVersion()).find("ICU"), std::string::npos);
  ASSERT_NE(lib().GetLibAuthor(), nullptr);
  EXPECT_GT(std::strlen(lib().GetLibAuthor()), 0u);
}

// ---- Categories -----------------------------------------------------------------

TEST(GlyphkitCategory, EveryGeneralCategoryHasItsCode) {
  const struct {
    uint32_t cp;
    int code;
  } cases[] = {
      {'A', 1},     {'a', 2},     {0x01C5, 3},   {0x02B0, 4},     {0x05D0, 5},     {0x0300, 17},
      {0x0903, 18}, {0x20DD, 19}, {'7', 33},     {0x2160, 34},    {0x00B2, 35},    {'_', 49},
      {'-', 50},    {'(', 51},    {')', 52},     {0x00AB, 53},    {0x00BB, 54},    {'!', 55},
      {'+', 65},    {'$', 66},    {'^', 67},     {0x00A9, 68},    {' ', 81},       {0x2028, 82},
      {0x2029, 83}, {0x07, 97},   {0x200B, 98},  {0xD800, 99},    {0xE000, 100},   {0x0378, 101},
      {0x1D400, 1}, {0x10428, 2}, {0x1F600, 68}, {0x10FFFF, 101}, {0x110000, 101}, {0xFFFFFFFF, 101},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib().GetUnicodeCategory(c.cp), c.code) << std::hex << "U+" << c.cp;
}

// ---- Conversion -----------------------------------------------------------------

struct CharsetCase {
  const char* charset;
  std::string encoded;
  std::string utf8;
  bool roundTrip;  // UTF-8 back to the same bytes
};

const CharsetCase kCharsets[] = {
    {"utf8",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     true},
    {"latin1", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9", true},
    {"iso8859-1", "caf\xE9", "caf\xC3\xA9", true},
    {"cp1252", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D", true},
    {"windows-1250", "\x8A\xB9", "\xC5\xA0\xC4\x85", true},
    {"CP1250", "\xE8", "\xC4\x8D", true},
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},
    {"gb2312", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD", true},
    {"gb2312", "\x81\x40", "\xE4\xB8\x82", false},  // a GBK character under the gb2312 label
    {"big5", "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87", true},
    {"shift_jis", "\x82\xA0\x83\x41", "\xE3\x81\x82\xE3\x82\xA2", true},
    {"euc-jp", "\xA4\xA2", "\xE3\x81\x82", true},
    {"iso-2022-jp", "a\x1B$B$\"\x1B(Bb",
     "a\xE3\x81\x82"
     "b",
     true},
    {"ks_c_5601-1987", "\xC7\xD1", "\xED\x95\x9C", true},
    {"euc-kr", "\x81\x41", "\xEA\xB0\x82", false},  // a windows-949 character under euc-kr
    {"UCS-2LE", std::string("h\0i\0=\xD8\x00\xDE", 8), "hi\xF0\x9F\x98\x80", true},
    {"utf-7", "+AOk-", "\xC3\xA9", true},
    {" \"ISO-8859-2\" ", "\xB1", "\xC4\x85", true},
};

TEST(GlyphkitConvert, CharsetsToUtf8AndBack) {
  for (const CharsetCase& c : kCharsets) {
    std::string out;
    size_t failed = 99;
    EXPECT_EQ(lib().convert("UTF-8", c.charset, c.encoded, out, 4 * c.encoded.size() + 1, &failed), 0)
        << c.charset;
    EXPECT_EQ(out, c.utf8) << c.charset;
    EXPECT_EQ(failed, 0u);
    if (!c.roundTrip) continue;
    EXPECT_EQ(lib().convert(c.charset, "UTF-8", c.utf8, out, 4 * c.utf8.size() + 8), 0) << c.charset;
    EXPECT_EQ(out, c.encoded) << c.charset;
  }
}

TEST(GlyphkitConvert, UnknownAndRefusedNames) {
  std::string out;
  EXPECT_EQ(lib().convert("UTF-8", "x-unknown", "abc", out, 16), GLYPHKIT_ERR_UNKNOWN_FROM);
  EXPECT_EQ(lib().convert("x-nope", "UTF-8", "abc", out, 16), GLYPHKIT_ERR_UNKNOWN_TO);
  EXPECT_EQ(lib().convert("x-nope", "x-unknown", "abc", out, 16), GLYPHKIT_ERR_UNKNOWN_TO);
  // Option syntax, paths, empty and over-long names never reach the converter.
  for (const char* name : {"utf-8,swaplfnl", "../utf-8", "/usr/share/utf-8", "", "  ", "\"\"",
                           "utf-8-utf-8-utf-8-utf-8-utf-8-utf-8-utf-8-utf-8-utf-8-utf-8-utf-8-utf-8"})
    EXPECT_EQ(lib().convert("UTF-8", name, "abc", out, 16), GLYPHKIT_ERR_UNKNOWN_FROM) << name;
  EXPECT_EQ(out, "");
  // Unknown names are reported even for empty input.
  EXPECT_EQ(lib().convert("UTF-8", "x-unknown", "", out, 16), GLYPHKIT_ERR_UNKNOWN_FROM);

  EXPECT_EQ(lib().ConvertSupported("UTF-8", "windows-1250"), 0);
  EXPECT_EQ(lib().ConvertSupported("UCS-2LE", "koi8-r"), 0);
  EXPECT_EQ(lib().ConvertSupported("UTF-8", "x-unknown"), GLYPHKIT_ERR_UNKNOWN_FROM);
  EXPECT_EQ(lib().ConvertSupported("x-nope", "UTF-8"), GLYPHKIT_ERR_UNKNOWN_TO);
  EXPECT_EQ(lib().ConvertSupported(nullptr, "UTF-8"), GLYPHKIT_ERR_NULL);
}

// Every converter ICU has serves as a target without harm: a substitute
// string set on the compound-text converter crashed ICU when it was closed.
TEST(GlyphkitConvert, EveryKnownConverterIsASafeTarget) {
  std::string out;
  for (const char* name : {"x11-compound-text", "COMPOUND_TEXT", "UTF-7", "IMAP-mailbox-name", "SCSU", "BOCU-1"}) {
    int32_t r = lib().convert(name, "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", out, 64);
    EXPECT_TRUE(r == GLYPHKIT_OK || r == GLYPHKIT_WARN_PARTIAL || r == GLYPHKIT_ERR_UNKNOWN_TO) << name << " " << r;
  }
}

TEST(GlyphkitConvert, InvalidInputIsSubstitutedAndReportedPartial) {
  const struct {
    const char* to;
    const char* from;
    std::string in;
    std::string out;
    size_t failed;
  } cases[] = {
      {"UTF-8", "UTF-8",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       1},
      {"UTF-8", "UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       3},                                                  // encoded surrogate
      {"UTF-8", "shift_jis", "a\x82", "a\xEF\xBF\xBD", 1},  // cut in a character
      {"UTF-8", "UCS-2LE",
       std::string("\x00\xD8"
                   "a\x00",
                   4),
       "\xEF\xBF\xBD"
       "a",
       2},  // lone surrogate
      {"UTF-8", "us-ascii", "a\xE9", "a\xEF\xBF\xBD", 1},
      {"latin1", "UTF-8",
       "\xE2\x82\xAC"
       "1",
       "?1", 1},  // no euro sign in latin1
  };
  for (const auto& c : cases) {
    std::string out;
    size_t failed = 0;
    EXPECT_EQ(lib().convert(c.to, c.from, c.in, out, 64, &failed), GLYPHKIT_WARN_PARTIAL) << c.from;
    EXPECT_EQ(out, c.out) << c.from;
    EXPECT_EQ(failed, c.failed) << c.from;
  }
}

TEST(GlyphkitConvert, OutputTooSmall) {
  std::string out;
  // "été" needs 5 bytes in UTF-8.
  EXPECT_EQ(lib().convert("UTF-8", "latin1", "\xE9t\xE9", out, 4), GLYPHKIT_ERR_BUFFER);
  EXPECT_LE(out.size(), 4u);
  EXPECT_EQ(lib().convert("UTF-8", "latin1", "\xE9t\xE9", out, 5), 0);
  EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lib().convert("UCS-2LE", "UTF-8", "abc", out, 5), GLYPHKIT_ERR_BUFFER);
  // No output buffer at all.
  size_t written = 7;
  EXPECT_EQ(lib().Convert("UTF-8", "UTF-8", "a", 1, nullptr, 0, &written, nullptr), GLYPHKIT_ERR_BUFFER);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(lib().Convert("UTF-8", "UTF-8", nullptr, 0, nullptr, 0, &written, nullptr), 0);
  EXPECT_EQ(written, 0u);
}

TEST(GlyphkitConvert, ArgumentChecks) {
  char out[16];
  size_t written = 5;
  size_t failed = 5;
  EXPECT_EQ(lib().Convert("UTF-8", "UTF-8", "a", 1, out, sizeof out, nullptr, &failed),
            GLYPHKIT_ERR_NULL);
  EXPECT_EQ(lib().Convert(nullptr, "UTF-8", "a", 1, out, sizeof out, &written, &failed),
            GLYPHKIT_ERR_NULL);
  EXPECT_EQ(lib().Convert("UTF-8", nullptr, "a", 1, out, sizeof out, &written, &failed),
            GLYPHKIT_ERR_NULL);
  EXPECT_EQ(lib().Convert("UTF-8", "UTF-8", nullptr, 1, out, sizeof out, &written, &failed),
            GLYPHKIT_ERR_NULL);
  EXPECT_EQ(lib().Convert("UTF-8", "UTF-8", "a", 1, nullptr, 4, &written, &failed), GLYPHKIT_ERR_NULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(failed, 0u);
  // A length beyond the input limit is refused before anything is read.
  EXPECT_EQ(
      lib().Convert("UTF-8", "UTF-8", "a", GLYPHKIT_MAX_INPUT + 1, out, sizeof out, &written, nullptr),
      GLYPHKIT_ERR_INPUT);
  EXPECT_EQ(lib().Convert("UTF-8", "UTF-8", "a", SIZE_MAX, out, sizeof out, &written, nullptr),
            GLYPHKIT_ERR_INPUT);
}

TEST(GlyphkitConvert, FixedUnicodeForms) {
  const std::string utf8 = "a\xC3\xA9\xF0\x9F\x98\x80";
  const std::string utf16("a\0\xE9\0=\xD8\0\xDE", 8);
  const std::string utf32("a\0\0\0\xE9\0\0\0\0\xF6\x01\0", 12);
  const struct {
    const char* name;
    GlyphkitConvertFrom_fn fn;
    std::string in;
    std::string out;
  } cases[] = {
      {"UTF16ToUTF8", lib().ConvertFromUTF16ToUTF8, utf16, utf8},
      {"UTF32ToUTF8", lib().ConvertFromUTF32ToUTF8, utf32, utf8},
      {"UTF8ToUTF16", lib().ConvertFromUTF8ToUTF16, utf8, utf16},
      {"UTF32ToUTF16", lib().ConvertFromUTF32ToUTF16, utf32, utf16},
      {"UTF7ToUTF32", lib().ConvertFromUTF7ToUTF32, "a+AOnYPd4A-", utf32},
      {"UTF8ToUTF32", lib().ConvertFromUTF8ToUTF32, utf8, utf32},
      {"UTF16ToUTF32", lib().ConvertFromUTF16ToUTF32, utf16, utf32},
  };
  for (const auto& c : cases) {
    char out[64];
    size_t written = 0;
    size_t failed = 9;
    EXPECT_EQ(c.fn(c.in.data(), c.in.size(), out, sizeof out, &written, &failed), 0) << c.name;
    EXPECT_EQ(std::string(out, written), c.out) << c.name;
    EXPECT_EQ(failed, 0u) << c.name;
  }
  const struct {
    const char* name;
    GlyphkitConvertTo_fn fn;
    std::string out;
  } to[] = {{"ToUTF8", lib().ConvertToUTF8, "\xC3\xA9"},
            {"ToUTF16", lib().ConvertToUTF16, std::string("\xE9\0", 2)},
            {"ToUTF32", lib().ConvertToUTF32, std::string("\xE9\0\0\0", 4)}};
  for (const auto& c : to) {
    char out[16];
    size_t written = 0;
    EXPECT_EQ(c.fn("latin1", "\xE9", 1, out, sizeof out, &written, nullptr), 0) << c.name;
    EXPECT_EQ(std::string(out, written), c.out) << c.name;
  }
}

// ---- Lower-casing ---------------------------------------------------------------

TEST(GlyphkitLower, PlainText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // ÀÉÎ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"\xC4\xB0", "i"},                                         // U+0130, simple mapping
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // U+10400 -> U+10428
      {"\xF0\x9E\xA4\x80", "\xF0\x9E\xA4\xA2"},                  // U+1E900 -> U+1E922
      {"\xC8\xBA", "\xE2\xB1\xA5"},                              // U+023A grows to 3 bytes
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // ill-formed bytes stay
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Glyphkit::text(lib().TolowerUTF8, c.in, out, c.in.size() + 100), 0) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(GlyphkitLower, CapacityIsExactAndTerminatorOnlyWhenRoom) {
  char out[4];
  std::memset(out, 'x', sizeof out);
  size_t written = 0;
  EXPECT_EQ(lib().TolowerUTF8("ABC", 3, out, 2, &written), GLYPHKIT_ERR_BUFFER);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(std::string(out, 2), "ab");
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(lib().TolowerUTF8("ABC", 3, out, 3, &written), 0);
  EXPECT_EQ(std::string(out, 4), "abcx");  // exact fit: no terminator
  EXPECT_EQ(lib().TolowerUTF8("ABC", 3, out, 4, &written), 0);
  EXPECT_EQ(std::string(out, 4), std::string("abc\0", 4));
  // A two-byte character does not fit one free byte.
  EXPECT_EQ(lib().TolowerUTF8("A\xC3\x89", 3, out, 2, &written), GLYPHKIT_ERR_BUFFER);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(lib().TolowerUTF8("A", 1, out, 4, nullptr), GLYPHKIT_ERR_NULL);
  EXPECT_EQ(lib().TolowerUTF8(nullptr, 1, out, 4, &written), GLYPHKIT_ERR_NULL);
  EXPECT_EQ(lib().TolowerUTF8("A", GLYPHKIT_MAX_INPUT + 1, out, 4, &written), GLYPHKIT_ERR_INPUT);
}

TEST(GlyphkitLower, Utf32Forms) {
  const uint32_t in[] = {'A', 0x10400, 0x110000, 0xD800, 0x130};
  uint32_t out[5] = {};
  size_t written = 0;
  EXPECT_EQ(lib().TolowerUTF32(in, sizeof in, out, sizeof out, &written), 0);
  EXPECT_EQ(written, sizeof in);
  const uint32_t expected[] = {'a', 0x10428, 0x110000, 0xD800, 'i'};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), out));
  EXPECT_EQ(lib().TolowerUTF32(in, sizeof in, out, 8, &written), GLYPHKIT_ERR_BUFFER);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(lib().TolowerUTF32(in, 6, out, sizeof out, &written), GLYPHKIT_ERR_INPUT);
  const uint32_t pattern[] = {'\\', 'W', 'A'};
  EXPECT_EQ(lib().TolowerUTF32Regex(pattern, sizeof pattern, out, sizeof out, &written), 0);
  EXPECT_EQ(written, 12u);
  EXPECT_EQ(out[1], uint32_t('W'));
  EXPECT_EQ(out[2], uint32_t('a'));
}

TEST(GlyphkitLower, RegexKeepsSyntax) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"ABC", "abc"},
      {"\\W\\D\\S+X", "\\W\\D\\S+x"},
      {"\\p{Lu}X\\PLY", "\\p{Lu}x\\PLy"},
      {"(*UTF)(*UCP)A", "(*UTF)(*UCP)a"},
      {"(?i)A(?-U:BC)", "(?i)a(?-U:bc)"},
      {"(?<Name>A)\\k<Name>", "(?<name>a)\\k<name>"},
      {"(?(DEFINE)(?<N>X))", "(?(DEFINE)(?<n>x))"},
      {"[A-Z(*]", "[a-z(*]"},
      {"[]A]B", "[]a]b"},
      {"\\QAB(*X\\E(*F)", "\\Qab(*x\\E(*F)"},
      {"\\\xC3\x89\xC3\x89", "\\\xC3\x89\xC3\xA9"},  // an escaped É stays
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Glyphkit::text(lib().TolowerUTF8Regex, c.in, out, c.in.size() + 100), 0) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// ---- Statistics -----------------------------------------------------------------

TEST(GlyphkitStatistics, ExactJsonOfASmallText) {
  EXPECT_EQ(stats("A\xD0\xB1"
                  "1"),
            "{\"Total\":3,\"Groups\":{\"European\":2,\"PhoneticSymbols\":0,\"African\":0,"
            "\"MiddleEastern\":0,\"CentralAsian\":0,\"SouthAsian\":0,\"SoutheastAsian\":0,"
            "\"Philippine\":0,\"EastAsian\":0,\"American\":0,\"Other\":1},"
            "\"Scripts\":{\"Common\":1,\"Cyrillic\":1,\"Latin\":1}}");
  EXPECT_EQ(stats(""),
            "{\"Total\":0,\"Groups\":{\"European\":0,\"PhoneticSymbols\":0,\"African\":0,"
            "\"MiddleEastern\":0,\"CentralAsian\":0,\"SouthAsian\":0,\"SoutheastAsian\":0,"
            "\"Philippine\":0,\"EastAsian\":0,\"American\":0,\"Other\":0},\"Scripts\":{}}");
}

TEST(GlyphkitStatistics, GroupsAndScriptsTheFiltersRead) {
  // Japanese with a Han character, Thai, Cyrillic, a phonetic letter and an
  // ill-formed byte.
  const std::string text =
      "\xE3\x81\x82\xE3\x81\x84\xE3\x82\xA2\xE6\xBC\xA2"  // あいア漢
      "\xE0\xB8\x81"                                      // ก
      "\xD0\x9F\xD1\x80\xD0\xB8"                          // При
      "\xCA\x83"                                          // ʃ
      " \xFF";
  const std::string json = stats(text);
  for (const char* member :
       {"\"Total\":11", "\"EastAsian\":4", "\"SoutheastAsian\":1", "\"European\":3",
        "\"PhoneticSymbols\":1", "\"Other\":2", "\"Hiragana\":2", "\"Katakana\":1", "\"Han\":1",
        "\"Thai\":1", "\"Cyrillic\":3", "\"Latin\":1", "\"Common\":1", "\"Unknown\":1"})
    EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;
  size_t written = 0;
  char buffer[1024];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(lib().GetUTF8StringInfo("a", 1, buffer, sizeof buffer, &written), 0);
  EXPECT_EQ(buffer[written], '\0');
}

TEST(GlyphkitStatistics, ManyScriptsStillFitTheCallersBuffer) {
  // One character of every script of the first planes, script i repeated so
  // that counts differ; more scripts than 1,024 bytes can name.
  std::u32string text;
  std::set<std::string> seen;
  std::vector<char32_t> firsts;
  for (char32_t cp = 0x41; cp < 0x20000 && firsts.size() < 120; cp += 0x10) {
    const uint8_t cat = lib().GetUnicodeCategory(cp);
    if (cat != GLYPHKIT_CAT_LO && cat != GLYPHKIT_CAT_LU && cat != GLYPHKIT_CAT_LL) continue;
    std::string one = u32ToUtf8Bytes(std::u32string(1, cp));
    std::string json = stats(one);
    const size_t at = json.find("\"Scripts\":{\"");
    ASSERT_NE(at, std::string::npos);
    const std::string name = json.substr(at + 12, json.find('"', at + 12) - at - 12);
    if (seen.insert(name).second) firsts.push_back(cp);
  }
  ASSERT_GT(firsts.size(), 60u);
  for (size_t i = 0; i < firsts.size(); ++i) text.append(i + 1, firsts[i]);
  const std::string json = stats(u32ToUtf8Bytes(text));
  EXPECT_LT(json.size(), 1024u);
  EXPECT_EQ(json.substr(json.size() - 2), "}}");
  // The largest script (the last one added) is listed first.
  const std::string last = stats(u32ToUtf8Bytes(std::u32string(1, firsts.back())));
  const size_t at = last.find("\"Scripts\":{");
  const std::string firstMember = last.substr(at + 11, last.find(':', at + 11) - at - 11);
  EXPECT_NE(json.find("\"Scripts\":{" + firstMember + ":" + std::to_string(firsts.size())),
            std::string::npos)
      << json;

  std::string out;
  EXPECT_EQ(Glyphkit::text(lib().GetUTF8StringInfo, "abc", out, 100), GLYPHKIT_ERR_BUFFER);
  EXPECT_EQ(out, "");
}

TEST(GlyphkitStatistics, Utf32FormMatchesUtf8Form) {
  const uint32_t in[] = {0x41, 0x431, 0x31, 0x110000};
  char out[1024];
  size_t written = 0;
  EXPECT_EQ(lib().GetUTF32StringInfo(in, sizeof in, out, sizeof out, &written), 0);
  EXPECT_EQ(std::string(out, written), stats("A\xD0\xB1"
                                             "1\xFF"));
  EXPECT_EQ(lib().GetUTF32StringInfo(in, 3, out, sizeof out, &written), GLYPHKIT_ERR_INPUT);
}

// The UTF-8 form tallies ASCII bytes by value and counts them at the end;
// the UTF-32 form counts every character as it comes. Both agree on texts
// of every ASCII character, with runs of ASCII between Latin, Cyrillic,
// phonetic and Han letters, at the text's ends, and in random mixes.
TEST(GlyphkitStatistics, AsciiRunsCountAsTheCharacterByCharacterForm) {
  const auto utf32 = [](const std::u32string& text) {
    const std::vector<uint32_t> units(text.begin(), text.end());
    char out[1024];
    size_t written = 0;
    EXPECT_EQ(lib().GetUTF32StringInfo(units.data(), units.size() * 4, out, sizeof out, &written), 0);
    return std::string(out, written);
  };
  std::vector<std::u32string> texts = {U"", U"a", U"\u0283", U"ab\u0283cd", U"\u0283ab", U"ab\u00E9",
                                       U"x\u0431y\u6F22z 1 2", U"\u1D00\u1D01 Ab \uA700\uA701 0"};
  std::u32string all;
  for (char32_t c = 0; c < 0x80; ++c) all.append(1 + c % 5, c);
  texts.push_back(all);
  const char32_t others[] = {0xE9, 0x431, 0x283, 0x1D00, 0x6F22, 0xE01, 0x1F600, 0x2028};
  std::mt19937 rng(21);
  for (int round = 0; round < 100; ++round) {
    std::u32string text;
    for (int k = rng() % 60; k > 0; --k)
      text += rng() % 4 == 0 ? others[rng() % std::size(others)] : char32_t(rng() % 0x80);
    texts.push_back(text);
  }
  for (const std::u32string& text : texts) EXPECT_EQ(stats(u32ToUtf8Bytes(text)), utf32(text));
}

// ---- Visual normalisation -------------------------------------------------------

TEST(GlyphkitVisual, HomoglyphsNormaliseToTheSameText) {
  const std::string plain = "paypal.com";
  const std::string spoofed = "p\xD0\xB0yp\xD0\xB0l.com";  // two Cyrillic a
  for (GlyphkitUtf8Text_fn fn : {lib().VisualNormalizationUTF8_v1, lib().VisualNormalizationUTF8_v2}) {
    std::string a, b;
    EXPECT_EQ(Glyphkit::text(fn, plain, a, 1024), 0);
    EXPECT_EQ(Glyphkit::text(fn, spoofed, b, 2 * spoofed.size() + 1), 0);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](char c) { return (unsigned char)c < 0x80; })) << b;
  }
  // Mathematical bold letters are look-alikes too.
  std::string out;
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, "\xF0\x9D\x90\x9A", out, 9), 0);
  EXPECT_EQ(out, "a");
}

TEST(GlyphkitVisual, V2NeverGrowsBeyondTwiceTheInput) {
  // U+FDFA's prototype is a 30-byte phrase: v1 writes it, v2 keeps the sign.
  const std::string ligature = "\xEF\xB7\xBA";
  std::string v1, v2;
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v1, ligature, v1, 1024), 0);
  EXPECT_GT(v1.size(), 2 * ligature.size());
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, ligature, v2, 7), 0);
  EXPECT_EQ(v2, ligature);
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v1, ligature, v1, 10), GLYPHKIT_ERR_BUFFER);

  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::u32string text;
    for (int k = 0; k < 20; ++k) text += char32_t(rng() % 0x20000);
    std::string in = u32ToUtf8Bytes(text);
    std::string out;
    EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, in, out, 2 * in.size() + 1), 0);
  }
}

TEST(GlyphkitVisual, IllFormedBytesStayAndUtf32FormsAgree) {
  std::string out;
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v1, "\xD0\xB0\xFF\xD0\xB0", out, 64), 0);
  EXPECT_EQ(out,
            "a\xFF"
            "a");
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, "\xD0\xB0\xFF\xD0\xB0", out, 64), 0);
  EXPECT_EQ(out,
            "a\xFF"
            "a");

  const uint32_t in[] = {'p', 0x430, 0x110000, 0x1D41A};
  const uint32_t expected[] = {'p', 'a', 0x110000, 'a'};
  for (GlyphkitUtf32Text_fn fn :
       {lib().VisualNormalizationUTF32_v1, lib().VisualNormalizationUTF32_v2}) {
    uint32_t got[8] = {};
    size_t written = 0;
    EXPECT_EQ(fn(in, sizeof in, got, sizeof got, &written), 0);
    EXPECT_EQ(written, sizeof expected);
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), got));
    EXPECT_EQ(fn(in, sizeof in, got, 8, &written), GLYPHKIT_ERR_BUFFER);
  }
}

// The UTF-8 form copies runs of ASCII kept as written in one go; the UTF-32
// form maps every character. Both agree on every ASCII character (those with
// look-alike prototypes among them, such as '1' or 'm'), in runs mixed with
// other and ill-formed characters, and at every capacity: a cut text holds
// the whole code points that fit.
TEST(GlyphkitVisual, AsciiRunsMatchTheCharacterByCharacterForm) {
  std::u32string text;
  for (char32_t c = 0; c < 0x80; ++c) text += c;
  text += U"pay\u0430l 1O0 rn|m \U0001D41A\u00E9\uFDFA xyz";
  const auto utf32 = [](const std::u32string& in) {
    std::vector<uint32_t> units(in.begin(), in.end());
    std::vector<uint32_t> out(2 * units.size() + 8);
    size_t written = 0;
    EXPECT_EQ(lib().VisualNormalizationUTF32_v2(units.data(), units.size() * 4, out.data(), out.size() * 4,
                                                 &written),
              0);
    return std::u32string(out.begin(), out.begin() + static_cast<long>(written / 4));
  };
  const std::u32string expected = utf32(text);
  ASSERT_NE(expected, text);  // some ASCII characters do map
  const std::string in = u32ToUtf8Bytes(text);
  std::string out;
  ASSERT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, in, out, 2 * in.size() + 1), 0);
  const std::string whole = u32ToUtf8Bytes(expected);
  EXPECT_EQ(out, whole);
  for (size_t cap = 0; cap < whole.size(); ++cap) {
    std::string fits;
    for (char32_t c : expected) {
      const std::string one = u32ToUtf8Bytes(std::u32string(1, c));
      if (fits.size() + one.size() > cap) break;
      fits += one;
    }
    EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, in, out, cap), GLYPHKIT_ERR_BUFFER) << cap;
    EXPECT_EQ(out, fits) << cap;
  }
  // Ill-formed bytes between ASCII runs stay as they were.
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v2, "ab\xFF" "cd\xC3", out, 64), 0);
  EXPECT_EQ(out, "ab\xFF" "cd\xC3");
}

TEST(GlyphkitVisual, HugeInputForASmallBufferIsRefusedAtOnce) {
  const std::string big(64 * 1024, 'a');
  std::string out;
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v1, big, out, 1024), GLYPHKIT_ERR_BUFFER);
  EXPECT_EQ(out, "");
  // A long text with room enough goes through in runs.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "x\xD0\xB0\xCC\x81";  // x, Cyrillic a, combining acute
  EXPECT_EQ(Glyphkit::text(lib().VisualNormalizationUTF8_v1, text, out, 4 * text.size()), 0);
  EXPECT_EQ(out.find("\xD0\xB0"), std::string::npos);
}

// ---- Hostile input --------------------------------------------------------------

TEST(GlyphkitHostile, RandomBytesNeverBreakAnEntry) {
  std::mt19937 rng(12345);
  const char* charsets[] = {"UTF-8", "UCS-2LE", "shift_jis", "iso-2022-jp", "gb2312",
                            "utf-7", "euc-kr",  "koi8-r",    "big5",        "UTF-32LE"};
  const std::set<int32_t> allowed = {0, GLYPHKIT_ERR_BUFFER, GLYPHKIT_WARN_PARTIAL};
  for (int round = 0; round < 600; ++round) {
    std::string in(rng() % 300, '\0');
    for (char& c : in) c = char(rng());
    const size_t cap = rng() % 700;
    std::vector<char> out(cap + 1);
    size_t written = 0;
    for (GlyphkitUtf8Text_fn fn : {lib().GetUTF8StringInfo, lib().TolowerUTF8, lib().TolowerUTF8Regex,
                                   lib().VisualNormalizationUTF8_v1, lib().VisualNormalizationUTF8_v2}) {
      const int32_t rc = fn(in.data(), in.size(), out.data(), cap, &written);
      EXPECT_TRUE(rc == 0 || rc == GLYPHKIT_ERR_BUFFER) << rc;
      EXPECT_LE(written, cap);
    }
    const char* from = charsets[rng() % std::size(charsets)];
    const char* to = charsets[rng() % std::size(charsets)];
    size_t failed = 0;
    const int32_t rc = lib().Convert(to, from, in.data(), in.size(), out.data(), cap, &written, &failed);
    EXPECT_TRUE(allowed.count(rc)) << rc << " " << from << " -> " << to;
    EXPECT_LE(written, cap);
  }
}

}  // namespace
