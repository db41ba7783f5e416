// The Unicode library binding: loading (full, partial, scripted fake), the
// conversion driver's result mapping and fallback, the wide conversions, the
// HTML charset sniffing and the library-free UTF-8/UTF-16 helpers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/string_conversion.h"
#include "glyphkit/string_info_parser.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace std::string_literals;
using ascommon::CStringConversion;
using ascommon::sstring;
using ascommon::usstring;

namespace fs = std::filesystem;

namespace {

// Folders that hold a build of the library as libglyphkit.so, the way the
// owners' configured folder does.
class LibraryFolders {
 public:
  LibraryFolders() {
    full_ = place("full", GLYPHKIT_LIBRARY);
    partial_ = place("partial", GLYPHKIT_PARTIAL_LIBRARY);
    scripted_ = place("scripted", GLYPHKIT_SCRIPTED_LIBRARY);
    empty_ = (root_ / "empty").string();
    fs::create_directories(empty_);
  }

  const std::string& full() const { return full_; }
  const std::string& partial() const { return partial_; }
  const std::string& scripted() const { return scripted_; }
  const std::string& empty() const { return empty_; }

 private:
  std::string place(const char* name, const char* library) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    fs::create_symlink(library, folder / "libglyphkit.so");
    return folder.string();
  }

  orvel_test::TempDir root_{"orvel-strconv"};
  std::string full_, partial_, scripted_, empty_;
};

const LibraryFolders& folders() {
  static const LibraryFolders instance;
  return instance;
}

// The result of a Convert call: code, output and the fallback flag.
struct Converted {
  int32_t code;
  std::string out;
  bool fallback;
};

Converted convert(CStringConversion& cv, const char* to, const char* from, const std::string& in, size_t capacity,
                  bool allowPartial) {
  std::vector<char> buffer(capacity + 1, '\x7F');
  size_t inLen = in.size();
  size_t outLen = capacity;
  const int32_t code = cv.Convert(to, from, in.data(), &inLen, buffer.data(), &outLen, allowPartial);
  EXPECT_EQ(inLen, in.size()) << "the input length is only read";
  EXPECT_LE(outLen, capacity);
  return {code, std::string(buffer.data(), std::min(outLen, capacity)), cv.lastConvertUsedFallback()};
}

class StringConversion : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    folders();
  }

  // Trace lines containing the text (at the given level, 0 for any).
  size_t traced(const std::string& text, int32_t level = 0) {
    size_t n = 0;
    for (const auto& line : host().traces())
      if (line.text.find(text) != std::string::npos && (level == 0 || line.level == level)) ++n;
    return n;
  }
  std::string allTraces() {
    std::string all;
    for (const auto& line : host().traces()) all += std::to_string(line.level) + ": " + line.text;
    return all;
  }
};

// ---- Loading ------------------------------------------------------------------------

TEST_F(StringConversion, UnloadedObjectAnswersWithoutCallingAnything) {
  CStringConversion cv(true);
  EXPECT_EQ(cv.getStatus(), -4);
  EXPECT_TRUE(cv.getFlag());
  EXPECT_STREQ(cv.getLibVersion(), "ERROR: proc not loaded");
  EXPECT_STREQ(cv.getLibAuthor(), "ERROR: proc not loaded");
  EXPECT_EQ(cv.getUnicodeCategory('A'), -5);
  size_t written = 77;
  char out[8];
  EXPECT_EQ(cv.tolowerUTF8("A", 1, out, sizeof out, &written), -5);
  EXPECT_EQ(cv.convert("UTF-8", "UTF-8", "a", 1, out, sizeof out, &written, nullptr), -5);
  EXPECT_EQ(written, 77u);

  const Converted r = convert(cv, "UTF-8", "latin1", "a", 8, false);
  EXPECT_EQ(r.code, -4);
  EXPECT_EQ(traced("Invalid glyphkit library status : -4 ", AS_TRACE_ERROR), 1u) << allTraces();
}

TEST_F(StringConversion, LoadsTheFullLibraryAndUnloads) {
  CStringConversion cv(false);
  const std::string path = folders().full() + "/libglyphkit.so";
  EXPECT_EQ(cv.loadLibrary(sstring(folders().full().c_str())), 0);
  EXPECT_EQ(cv.getStatus(), 0);
  EXPECT_EQ(traced("Successfully loaded dynamic library " + path, AS_TRACE_ERROR), 1u) << allTraces();
  EXPECT_EQ(traced("Could not"), 0u);
  EXPECT_NE(std::string(cv.getLibVersion()).find("glyphkit"), std::string::npos);
  EXPECT_EQ(cv.getUnicodeCategory(0x0416), GLYPHKIT_CAT_LU);
  EXPECT_EQ(cv.getUnicodeCategory(0x10FFFF + 1), GLYPHKIT_CAT_CN);

  cv.unloadLibrary();
  EXPECT_EQ(cv.getStatus(), -4);
  EXPECT_EQ(cv.getUnicodeCategory('A'), -5);
  EXPECT_STREQ(cv.getLibVersion(), "ERROR: proc not loaded");
}

TEST_F(StringConversion, MissingFileLeavesStatusMinusFour) {
  CStringConversion cv(sstring(folders().empty().c_str()), false);
  EXPECT_EQ(cv.getStatus(), -4);
  EXPECT_EQ(traced("Could not load dynamic library " + folders().empty() + "/libglyphkit.so", AS_TRACE_ERROR), 1u)
      << allTraces();
  char error[256];
  EXPECT_NE(ascommon::getLastErrorText(error, sizeof error), nullptr);
}

TEST_F(StringConversion, PartialLibraryKeepsTheEntriesFound) {
  CStringConversion cv(sstring(folders().partial().c_str()), false);
  EXPECT_EQ(cv.getStatus(), -5);
  const std::string path = folders().partial() + "/libglyphkit.so";
  EXPECT_EQ(traced("Successfully loaded dynamic library " + path, AS_TRACE_ERROR), 1u);
  EXPECT_EQ(traced("Could not load all procedures from dynamic library " + path, AS_TRACE_ERROR), 1u) << allTraces();

  // Convert and the category still work.
  const Converted r = convert(cv, "UTF-8", "iso-8859-2", "\xB1", 8, false);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\xC4\x85");
  EXPECT_EQ(cv.getUnicodeCategory('7'), GLYPHKIT_CAT_ND);

  // The missing entry answers -5 and writes nothing; its neighbours work.
  const std::string utf16("a\0", 2);
  char out[16];
  std::memset(out, 'x', sizeof out);
  size_t written = 99, failed = 99;
  EXPECT_EQ(cv.convertFromUTF16ToUTF32(utf16.data(), utf16.size(), out, sizeof out, &written, &failed), -5);
  EXPECT_EQ(written, 99u);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(cv.convertFromUTF16ToUTF8(utf16.data(), utf16.size(), out, sizeof out, &written, &failed), 0);
  EXPECT_EQ(std::string(out, written), "a");

  // Every load unloads first.
  EXPECT_EQ(cv.loadLibrary(sstring(folders().full().c_str())), 0);
  EXPECT_EQ(cv.convertFromUTF16ToUTF32(utf16.data(), utf16.size(), out, sizeof out, &written, &failed), 0);
  EXPECT_EQ(std::string(out, written), "a\0\0\0"s);
  EXPECT_EQ(cv.loadLibrary(sstring(folders().empty().c_str())), -4);
  EXPECT_EQ(cv.getUnicodeCategory('A'), -5);
}

TEST_F(StringConversion, ErrorTexts) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{0, "ok"},
               {-1, "ERROR: invalid pointer"},
               {-2, "ERROR: mem allocation"},
               {-3, "ERROR: internal error"},
               {-4, "ERROR: lib not loaded"},
               {-5, "ERROR: proc not loaded"},
               {-50, "ERROR: invalid input"},
               {-51, "ERROR: insufficient buffer"},
               {-52, "ERROR: conv not supported"},
               {-53, "ERROR: unknown toCharset"},
               {-54, "ERROR: unknowdn fromCharset"},
               {-60, "WARNING: partially converted"},
               {-55, "UNDEF"},
               {1, "UNDEF"},
               {INT32_MIN, "UNDEF"}};
  for (const auto& c : cases) EXPECT_STREQ(CStringConversion::getErrorText(c.code), c.text) << c.code;
}

// ---- Real character sets ------------------------------------------------------------

class LoadedConversion : public StringConversion {
 protected:
  void SetUp() override {
    StringConversion::SetUp();
    cv_.emplace(sstring(folders().full().c_str()), false);
    ASSERT_EQ(cv_->getStatus(), 0);
    host().clearTraces();
  }
  void TearDown() override {
    cv_.reset();
    StringConversion::TearDown();
  }
  CStringConversion& cv() { return *cv_; }

 private:
  std::optional<CStringConversion> cv_;
};

struct MailText {
  const char* charset;
  std::string encoded;
  std::string utf8;
};

// Texts as senders' mail programs encode them.
const MailText kMailTexts[] = {
    {"iso-8859-1", "Gr\xFC\xDF\x65 aus K\xF6ln", "Gr\xC3\xBC\xC3\x9F\x65 aus K\xC3\xB6ln"},
    {"iso-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1",
     "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"},
    {"iso-8859-15", "Prix: 5 \xA4, \xBDuvre", "Prix: 5 \xE2\x82\xAC, \xC5\x93uvre"},
    {"windows-1250", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2",
     "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88"},
    {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
    {"windows-1252", "\x93Quoted\x94 \x96 caf\xE9 \x80",
     "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 caf\xC3\xA9 \xE2\x82\xAC"},
    {"windows-1253", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1",
     "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
    {"windows-1254", "\xDDstanbul \xFEi\xFE\xF0\x65", "\xC4\xB0stanbul \xC5\x9Fi\xC5\x9F\xC4\x9F\x65"},
    {"windows-1255", "\xF9\xEC\xE5\xED", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"windows-1256", "\xE3\xD1\xCD\xC8\xC7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
    {"windows-1257", "\xC2\xFE\xE7 \xF0\xEE", "\xC4\x80\xC5\xBE\xC4\x93 \xC5\xA1\xC4\xAB"},
    {"windows-1258", "Vi\xEA\xF2t", "Vi\xC3\xAA\xCC\xA3t"},
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
    {"gb2312", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7",
     "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"},
    {"big5", "\xA7\x41\xA6n\xA1\x41\xA5@\xAC\xC9", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"},
    {"shift_jis", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x90\xA2\x8A\x45\x83J\x83^\x83J\x83i",
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C"
     "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A"},
    {"euc-kr", "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4",
     "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94"},
    {"iso-2022-jp", "\x1B$B$3$s$K$A$O@$3&\x1B(B",
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C"},
    {"utf-7", "Hi Mom -+Jjo--! A+ImIDkQ.", "Hi Mom -\xE2\x98\xBA-! A\xE2\x89\xA2\xCE\x91."},
    {"utf-16", "\xFF\xFEh\x00\xE9\x00l\x00l\x00o\x00 \x00=\xD8\x00\xDE"s, "h\xC3\xA9llo \xF0\x9F\x98\x80"},
    {"UTF-16BE", "\x00h\x00\xE9\xD8=\xDE\x00"s, "h\xC3\xA9\xF0\x9F\x98\x80"},
};

TEST_F(LoadedConversion, MailCharsetsToUtf8) {
  for (const MailText& t : kMailTexts) {
    const Converted r = convert(cv(), "UTF-8", t.charset, t.encoded, 4 * t.encoded.size(), false);
    EXPECT_EQ(r.code, 0) << t.charset;
    EXPECT_EQ(r.out, t.utf8) << t.charset;
    EXPECT_FALSE(r.fallback) << t.charset;
  }
  EXPECT_EQ(traced("Fallback"), 0u) << allTraces();
}

TEST_F(LoadedConversion, LibraryCodesThroughThePassThrough) {
  const struct {
    const char* to;
    const char* from;
    std::string in;
    size_t capacity;
    int32_t code;
    std::string out;
    size_t failed;
  } cases[] = {
      {"UTF-8", "latin1", "\xE9t\xE9", 4, GLYPHKIT_ERR_BUFFER, "\xC3\xA9t\xC3", 0},  // cut inside a character
      {"x-nope", "latin1", "abc", 16, GLYPHKIT_ERR_UNKNOWN_TO, "", 0},
      {"UTF-8", "x-unknown", "abc", 16, GLYPHKIT_ERR_UNKNOWN_FROM, "", 0},
      {"UTF-8", "UTF-8", "a\xFF", 16, GLYPHKIT_WARN_PARTIAL, "a\xEF\xBF\xBD", 1},
      {"us-ascii", "UTF-8", "caf\xC3\xA9", 16, GLYPHKIT_WARN_PARTIAL, "caf?", 1},
  };
  for (const auto& c : cases) {
    std::vector<char> out(c.capacity);
    size_t written = 0, failed = 0;
    EXPECT_EQ(cv().convert(c.to, c.from, c.in.data(), c.in.size(), out.data(), c.capacity, &written, &failed), c.code)
        << c.to << " <- " << c.from;
    EXPECT_EQ(std::string(out.data(), written), c.out) << c.from;
    EXPECT_EQ(failed, c.failed) << c.from;
  }
}

// ---- The driver's mapping and its retry ----------------------------------------------

TEST_F(LoadedConversion, OutputTooSmallAnswersAfterOneTry) {
  const Converted r = convert(cv(), "UTF-8", "latin1", "\xE9t\xE9", 4, false);
  EXPECT_EQ(r.code, -51);
  EXPECT_FALSE(r.fallback);
  EXPECT_EQ(traced("InsufficientBuffer -- UNICODECONVERT::Convert( tocode='UTF-8' fromcode='latin1' ... ); "
                   "inbuf_failbytes_count=0; inbuf_size=3",
                   AS_TRACE_ERROR),
            1u)
      << allTraces();
  EXPECT_EQ(traced("Fallback"), 0u);
}

TEST_F(LoadedConversion, UnknownSourceIsReadAsCp1250AndSaysSo) {
  // 0xE9 is e-acute, 0x9A s-caron in CP1250.
  const Converted r = convert(cv(), "UTF-8", "x-unknown", "caf\xE9 \x9A", 32, false);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "caf\xC3\xA9 \xC5\xA1");
  EXPECT_TRUE(r.fallback);
  EXPECT_EQ(traced("UnknownFromCharset -- UNICODECONVERT::Convert( tocode='UTF-8' fromcode='x-unknown' ... ); "
                   "inbuf_failbytes_count=0; inbuf_size=6",
                   AS_TRACE_ERROR),
            1u)
      << allTraces();
  EXPECT_EQ(traced("FallbackRetry -- UNICODECONVERT::Convert( tocode='UTF-8' fromcode='x-unknown' ... ); "
                   "retrying with fromcode='CP1250'",
                   AS_TRACE_WARNING),
            1u);
  EXPECT_EQ(traced("FallbackConverted", AS_TRACE_WARNING), 1u);

  // The flag describes the last conversion only.
  EXPECT_FALSE(convert(cv(), "UTF-8", "latin1", "a", 8, false).fallback);
}

TEST_F(LoadedConversion, UnknownTargetFailsBothTries) {
  const Converted r = convert(cv(), "x-nope", "latin1", "abc", 32, false);
  EXPECT_EQ(r.code, -54);
  EXPECT_TRUE(r.fallback);
  EXPECT_EQ(
      traced("UnknownToCharset -- UNICODECONVERT::Convert( tocode='x-nope' fromcode='latin1' ...", AS_TRACE_ERROR), 2u)
      << allTraces();
  EXPECT_EQ(traced("FallbackConverted"), 0u);
}

TEST_F(LoadedConversion, PartialConversion) {
  // Allowed: -53 after one try, the substituted text in the output.
  Converted r = convert(cv(), "UTF-8", "UTF-8", "a\xFF", 16, true);
  EXPECT_EQ(r.code, -53);
  EXPECT_EQ(r.out, "a\xEF\xBF\xBD");
  EXPECT_FALSE(r.fallback);
  EXPECT_EQ(traced("PartialConvert -- UNICODECONVERT::Convert( tocode='UTF-8' fromcode='UTF-8' ... ); "
                   "inbuf_failbytes_count=1; inbuf_size=2",
                   AS_TRACE_ERROR),
            1u)
      << allTraces();

  // Not allowed: read once more as CP1250, where 0xFF is a dot above.
  host().clearTraces();
  r = convert(cv(), "UTF-8", "UTF-8", "a\xFF", 16, false);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "a\xCB\x99");
  EXPECT_TRUE(r.fallback);
  EXPECT_EQ(traced("PartialConvert"), 1u);

  // Partial on both tries (the target cannot hold the character): -53.
  host().clearTraces();
  r = convert(cv(), "us-ascii", "UTF-8", "caf\xC3\xA9", 16, false);
  EXPECT_EQ(r.code, -53);
  EXPECT_TRUE(r.fallback);
  EXPECT_EQ(traced("PartialConvert"), 2u) << allTraces();
}

TEST_F(LoadedConversion, LibraryRefusalsAreGenericFailures) {
  // A null name is the library's -1: -3 on both tries, traced safely.
  Converted r = convert(cv(), nullptr, "latin1", "a", 8, false);
  EXPECT_EQ(r.code, -3);
  EXPECT_EQ(
      traced("GenericFail [-1] -- UNICODECONVERT::Convert( tocode='(null)' fromcode='latin1' ...", AS_TRACE_ERROR), 2u)
      << allTraces();
  // Null lengths never reach the library.
  char out[4];
  size_t len = 1;
  EXPECT_EQ(cv().Convert("UTF-8", "latin1", "a", nullptr, out, &len, false), -3);
  EXPECT_EQ(cv().Convert("UTF-8", "latin1", "a", &len, out, nullptr, false), -3);
}

// The scripted fake answers chosen codes, so that each line of the mapping
// and the two tries can be seen.
class ScriptedConversion : public StringConversion {
 protected:
  using Reset = void (*)();
  using Push = void (*)(int32_t, size_t, size_t);
  using Count = size_t (*)();
  using Name = const char* (*)(size_t);
  using Size = size_t (*)(size_t);
  using Flag = int (*)(size_t);

  void SetUp() override {
    StringConversion::SetUp();
    cv_.emplace(sstring(folders().scripted().c_str()), false);
    ASSERT_EQ(cv_->getStatus(), 0);
    script_ = ascommon::loadLibraryUtf8((folders().scripted() + "/libglyphkit.so").c_str());
    ASSERT_NE(script_, nullptr);
    reset = bind<Reset>("ScriptedReset");
    push = bind<Push>("ScriptedPush");
    calls = bind<Count>("ScriptedCallCount");
    from = bind<Name>("ScriptedCallFrom");
    capacity = bind<Size>("ScriptedCallCapacity");
    failedReset = bind<Flag>("ScriptedCallFailedWasZero");
    reset();
    host().clearTraces();
  }
  void TearDown() override {
    cv_.reset();
    ascommon::freeLibrary(script_);
    StringConversion::TearDown();
  }
  template <class Fn>
  Fn bind(const char* name) {
    return reinterpret_cast<Fn>(ascommon::getProcAddress(script_, name));
  }
  CStringConversion& cv() { return *cv_; }

  Reset reset = nullptr;
  Push push = nullptr;
  Count calls = nullptr;
  Name from = nullptr;
  Size capacity = nullptr;
  Flag failedReset = nullptr;

 private:
  std::optional<CStringConversion> cv_;
  void* script_ = nullptr;
};

TEST_F(ScriptedConversion, EachLibraryCodeMapsAndRetriesOnce) {
  const struct {
    int32_t first;
    bool allowPartial;
    int32_t second;  // 1: no second try expected
    int32_t result;
    const char* line;
  } cases[] = {
      {0, false, 1, 0, nullptr},
      {-51, false, 1, -51, "InsufficientBuffer -- "},
      {-60, true, 1, -53, "PartialConvert -- "},
      {-60, false, 0, 0, "PartialConvert -- "},
      {-52, false, -52, -52, "ConvNotSupported -- "},
      {-53, false, -53, -54, "UnknownToCharset -- "},
      {-54, false, -54, -55, "UnknownFromCharset -- "},
      {-54, false, -52, -52, "UnknownFromCharset -- "},
      {-2, false, -7, -3, "GenericFail [-2] -- "},
      {-5, false, -5, -3, "GenericFail [-5] -- "},
      {1, false, -60, -53, "GenericFail [1] -- "},
  };
  for (const auto& c : cases) {
    reset();
    host().clearTraces();
    push(c.first, 5, 3);
    if (c.second != 1) push(c.second, 4, 2);
    const Converted r = convert(cv(), "UTF-8", "x-src", "0123456789", 8, c.allowPartial);
    const std::string label = std::to_string(c.first) + "/" + std::to_string(c.second);
    EXPECT_EQ(r.code, c.result) << label;
    const size_t tries = c.second == 1 ? 1 : 2;
    ASSERT_EQ(calls(), tries) << label;
    EXPECT_STREQ(from(0), "x-src");
    EXPECT_EQ(capacity(0), 8u);
    EXPECT_TRUE(failedReset(0));
    EXPECT_EQ(r.fallback, tries == 2) << label;
    EXPECT_EQ(r.out, tries == 2 ? "0123" : "01234") << label;
    if (tries == 2) {
      // The retry reads CP1250 with the whole capacity again and a fresh count.
      EXPECT_STREQ(from(1), "CP1250");
      EXPECT_EQ(capacity(1), 8u);
      EXPECT_TRUE(failedReset(1));
    }
    if (c.line != nullptr) {
      EXPECT_EQ(traced(std::string(c.line) + "UNICODECONVERT::Convert( tocode='UTF-8' fromcode='x-src' ... ); "
                                             "inbuf_failbytes_count=3; inbuf_size=10",
                       AS_TRACE_ERROR),
                1u)
          << label << "\n"
          << allTraces();
    }
  }
}

TEST_F(ScriptedConversion, ToUcsCountsUnitsAndRefusesAnOddByteCount) {
  char16_t out[8];
  size_t inLen = 10;
  size_t units = 8;
  push(0, 6, 0);
  EXPECT_EQ(cv().ConvertToUCS("x-src", "0123456789", &inLen, out, &units, false), 0);
  EXPECT_EQ(units, 3u);
  EXPECT_EQ(capacity(0), 16u);

  units = 8;
  push(0, 5, 0);
  EXPECT_EQ(cv().ConvertToUCS("x-src", "0123456789", &inLen, out, &units, false), -3);
  EXPECT_EQ(units, 2u);
}

TEST_F(LoadedConversion, ToUcs) {
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
  char16_t out[16];
  size_t inLen = koi8.size();
  size_t units = 16;
  EXPECT_EQ(cv().ConvertToUCS("koi8-r", koi8.data(), &inLen, out, &units, false), 0);
  EXPECT_EQ(std::u16string(out, units), u"\u041F\u0440\u0438\u0432\u0435\u0442");

  units = 3;
  EXPECT_EQ(cv().ConvertToUCS("koi8-r", koi8.data(), &inLen, out, &units, false), -51);
  EXPECT_EQ(units, 3u);

  units = 16;
  EXPECT_EQ(cv().ConvertToUCS(nullptr, koi8.data(), &inLen, out, &units, false), -50);
  EXPECT_EQ(cv().ConvertToUCS("koi8-r", nullptr, &inLen, out, &units, false), -50);
  EXPECT_EQ(cv().ConvertToUCS("koi8-r", koi8.data(), &inLen, nullptr, &units, false), -50);
  EXPECT_EQ(traced("ascommon::CStringConversion::ConvertToUCS - invalid input", AS_TRACE_ERROR), 3u);
}

TEST_F(StringConversion, FromUcsNeedsNoLibrary) {
  CStringConversion cv(false);
  const std::u16string text = u"a\u00E9\u20AC\U0001F600";
  size_t len = 0;
  // Counting: 1 + 2 + 3 + 3 + 3.
  EXPECT_EQ(cv.ConvertFromUCS(text.data(), text.size(), nullptr, &len), 0);
  EXPECT_EQ(len, 12u);

  char out[16];
  len = sizeof out;
  EXPECT_EQ(cv.ConvertFromUCS(text.data(), text.size(), out, &len), 0);
  EXPECT_EQ(std::string(out, len), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(traced("CStringConversion - Trying to use WIN32 API...", AS_TRACE_INFO), 1u) << allTraces();

  len = 9;
  EXPECT_EQ(cv.ConvertFromUCS(text.data(), text.size(), out, &len), -51);
  EXPECT_EQ(traced("CStringConversion - not enough memory to output UTF-8 translation!", AS_TRACE_INFO), 1u);

  const char16_t lone[] = {u'a', 0xD800};
  len = sizeof out;
  EXPECT_EQ(cv.ConvertFromUCS(lone, 2, out, &len), -3);
  len = 5;
  EXPECT_EQ(cv.ConvertFromUCS(text.data(), 0, out, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(cv.ConvertFromUCS(text.data(), text.size(), out, nullptr), -3);
}

// ---- HTML ---------------------------------------------------------------------------

TEST_F(LoadedConversion, HtmlCharsetSearch) {
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";  // in KOI8-R
  const std::string fromKoi8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string fromCp1250 = "\xC4\x91\xC5\x87\xC3\x89\xC3\x97\xC4\xB9\xC3\x94";  // the same bytes
  const struct {
    const char* name;
    std::string html;
    std::string text;  // what the charset bytes become
    bool fallback;
  } cases[] = {
      {"meta in head",
       "<html><head><meta http-equiv=Content-Type content=text/html;charset=koi8-r></head><body>" + koi8, fromKoi8,
       false},
      {"upper-case META", "<HTML><META CONTENT=\"text/html; charset=KOI8-R\"><BODY>" + koi8, fromKoi8, false},
      {"html5 form", "<meta charset=koi8-r/><p>" + koi8, fromKoi8, false},
      {"after the body", "<html><body><meta charset=koi8-r>" + koi8, fromCp1250, false},
      {"after the BODY", "<BODY>charset=koi8-r>" + koi8, fromCp1250, false},
      {"not inside a tag", "<p>charset=koi8-r</p>" + koi8, fromCp1250, false},
      {"no tag end at all", "charset=koi8-r " + koi8, fromCp1250, false},
      {"second one counts", "<p>charset=latin1</p><meta content='x; charset=koi8-r'>" + koi8, fromKoi8, false},
      {"without meta the first tag", "<?xml charset=koi8-r ?>" + koi8, fromKoi8, false},
      // A quoted value gives an empty name, read as the fallback.
      {"quoted value", "<meta charset=\"koi8-r\">" + koi8, fromCp1250, true},
      {"no charset", "<html>" + koi8, fromCp1250, false},
  };
  for (const auto& c : cases) {
    sstring text(c.html.data(), c.html.size());
    sstring error;
    ASSERT_TRUE(cv().ConvertHtmlToUTF8(text, error)) << c.name;
    const std::string out(text.c_str(), text.length());
    ASSERT_GE(out.size(), c.text.size()) << c.name;
    EXPECT_EQ(out.substr(out.size() - c.text.size()), c.text) << c.name << ": " << out;
    EXPECT_EQ(cv().lastConvertUsedFallback(), c.fallback) << c.name;
    EXPECT_TRUE(error.isNull()) << c.name;
  }
}

TEST_F(LoadedConversion, HtmlNameIsCutAtTwentyBytes) {
  // The over-long name is unknown: the fallback reads the text.
  sstring text("<meta charset=koi8-r-koi8-r-koi8-r-koi8-r>\xE8");
  sstring error;
  EXPECT_TRUE(cv().ConvertHtmlToUTF8(text, error));
  EXPECT_TRUE(cv().lastConvertUsedFallback());
  EXPECT_EQ(traced("UnknownFromCharset -- UNICODECONVERT::Convert( tocode='UTF-8' fromcode='koi8-r-koi8-r-koi8-r' ..."),
            1u)
      << allTraces();
  EXPECT_STREQ(text.c_str(), "<meta charset=koi8-r-koi8-r-koi8-r-koi8-r>\xC4\x8D");
}

TEST_F(LoadedConversion, HtmlWithManyCharsetMentionsStaysLinear) {
  // Half a million mentions before the body and no tag end: none may rescan
  // the text (that would be some 10^12 steps).
  std::string html;
  for (int i = 0; i < 500000; ++i) html += "charset=";
  html += "<body \xE8";
  sstring text(html.data(), html.size());
  sstring error;
  EXPECT_TRUE(cv().ConvertHtmlToUTF8(text, error));
  EXPECT_EQ(text.length(), html.size() + 1);
  EXPECT_FALSE(cv().lastConvertUsedFallback());
}

TEST_F(StringConversion, HtmlFailuresLeaveAnErrorComment) {
  CStringConversion unloaded(false);
  sstring text("<p>text</p>");
  sstring error;
  EXPECT_FALSE(unloaded.ConvertHtmlToUTF8(text, error));
  EXPECT_STREQ(error.c_str(), "[HTTP Streamer] Problems Converting to Wide Char");
  EXPECT_STREQ(text.c_str(), "<!--VLERROR [HTTP Streamer] Problems Converting to Wide Char VLERROR--!>");
  EXPECT_EQ(traced("[HTTP Streamer] Problems Converting to Wide Char.", AS_TRACE_ERROR), 1u);

  CStringConversion cv(sstring(folders().full().c_str()), false);
  const std::string big(4000, 'a');
  text = big.c_str();
  host().failAtLeast(4 * big.size() + 1);
  EXPECT_FALSE(cv.ConvertHtmlToUTF8(text, error));
  host().failAtLeast(0);
  EXPECT_STREQ(error.c_str(), "[HTTP Streamer] Problems allocating memory");
  EXPECT_STREQ(text.c_str(), "<!--VLERROR [HTTP Streamer] Problems allocating memory VLERROR--!>");
  EXPECT_EQ(traced("[HTTP Streamer] Problems allocating memory", AS_TRACE_ERROR), 1u);

  // Empty and unset texts convert to an empty text.
  sstring empty("");
  EXPECT_TRUE(cv.ConvertHtmlToUTF8(empty, error));
  EXPECT_STREQ(empty.c_str(), "");
  sstring unset;
  EXPECT_TRUE(cv.ConvertHtmlToUTF8(unset, error));
  EXPECT_EQ(unset.length(), 0u);
}

// ---- The other entries through the binding -------------------------------------------

TEST_F(LoadedConversion, TextEntriesWithTheCallersCapacities) {
  const std::string in = "\xD0\x9F\xD0\xA0\xD0\x98 ABC";  // ПРИ ABC
  std::vector<char> out(in.size() + 100);
  size_t len = 0;
  EXPECT_EQ(cv().tolowerUTF8(in.data(), in.size(), out.data(), out.size(), &len), 0);
  EXPECT_EQ(std::string(out.data(), len), "\xD0\xBF\xD1\x80\xD0\xB8 abc");

  const std::string spoof = "p\xD0\xB0ypal";  // Cyrillic a
  out.assign(1024, 0);
  EXPECT_EQ(cv().visualNormalizationUTF8_v1(spoof.data(), spoof.size(), out.data(), out.size(), &len), 0);
  const std::string v1(out.data(), len);
  out.assign(2 * spoof.size() + 1, 0);
  EXPECT_EQ(cv().visualNormalizationUTF8_v2(spoof.data(), spoof.size(), out.data(), out.size(), &len), 0);
  const std::string v2(out.data(), len);
  out.assign(1024, 0);
  EXPECT_EQ(cv().visualNormalizationUTF8_v1("paypal", 6, out.data(), out.size(), &len), 0);
  EXPECT_EQ(v1, std::string(out.data(), len));
  out.assign(2 * 6 + 1, 0);
  EXPECT_EQ(cv().visualNormalizationUTF8_v2("paypal", 6, out.data(), out.size(), &len), 0);
  EXPECT_EQ(v2, std::string(out.data(), len));
}

// Statistics as the cloud breaker stores them: into a 1024-byte buffer.
TEST_F(LoadedConversion, StatisticsJsonOfThreeScripts) {
  const struct {
    const char* name;
    std::string text;
    int total;
    std::vector<std::pair<const char*, int>> scripts;
  } cases[] = {
      {"Latin", "Gr\xC3\xBC\xC3\x9F\x65 aus K\xC3\xB6ln", 14, {{"Latin", 12}, {"Common", 2}}},
      {"Cyrillic",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80",
       11,
       {{"Cyrillic", 9}, {"Common", 2}}},
      {"Japanese",
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C"
       "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
       11,
       {{"Hiragana", 5}, {"Han", 2}, {"Katakana", 4}}},
  };
  const char* groups[] = {"European",     "PhoneticSymbols", "African",        "MiddleEastern",
                          "CentralAsian", "SouthAsian",      "SoutheastAsian", "Philippine",
                          "EastAsian",    "American",        "Other"};
  for (const auto& c : cases) {
    char buffer[1024];
    size_t len = 0;
    ASSERT_EQ(cv().getUTF8StringInfo(c.text.data(), c.text.size(), buffer, sizeof buffer, &len), 0) << c.name;
    ASSERT_LT(len, sizeof buffer);
    const std::string json(buffer, len);

    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["strictRoot"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << c.name << ": " << errors;
    ASSERT_TRUE(root.isObject()) << json;
    ASSERT_TRUE(root["Total"].isIntegral()) << json;
    EXPECT_EQ(root["Total"].asInt(), c.total) << json;
    ASSERT_TRUE(root["Groups"].isObject()) << json;
    ASSERT_TRUE(root["Scripts"].isObject()) << json;
    int sum = 0;
    for (const char* g : groups) {
      ASSERT_TRUE(root["Groups"].isMember(g)) << g << " in " << json;
      sum += root["Groups"][g].asInt();
    }
    EXPECT_EQ(sum, c.total) << json;
    for (const auto& [script, count] : c.scripts) EXPECT_EQ(root["Scripts"][script].asInt(), count) << json;

    // The reader the filters use sees the same counts.
    StringInfoParser parser(ascommon::sstring(json.c_str()));
    ASSERT_TRUE(parser.isParsed()) << json;
    EXPECT_EQ(parser.getTotal(), c.total);
    for (const auto& [script, count] : c.scripts) EXPECT_EQ(parser.getScriptCount(script), count) << script;
    EXPECT_EQ(parser.getGroupCount("Other") + parser.getTotalWithoutOther(), c.total);
  }
}

// ---- Without the library -------------------------------------------------------------

TEST(Utf8ToUcs, Results) {
  const struct {
    std::string in;
    size_t capacity;
    bool legal;
    int32_t result;
    std::u16string out;
  } cases[] = {
      {"", 4, true, 0, u""},
      {"a\xC3\xA9\xF0\x9F\x98\x80", 8, true, 0, u"a\u00E9\U0001F600"},
      {"a\xC3\xA9\xF0\x9F\x98\x80", 3, true, -51, u"a\u00E9"},  // the pair does not fit
      {"ab\xC3", 8, true, -51, u"ab"},                          // cut in a sequence
      {"a\xC0\x80", 8, true, -50, u"a"},                        // overlong, checked
      {"a\xC0\x80", 8, false, 0, u"a\0"s},                      // passes unchecked
  };
  for (const auto& c : cases) {
    std::vector<char16_t> out(c.capacity + 1, u'#');
    size_t len = c.capacity;
    EXPECT_EQ(ascommon::utf8ToUcs(c.in.data(), c.in.size(), out.data(), &len, c.legal), c.result) << c.in;
    EXPECT_EQ(std::u16string(out.data(), len), c.out) << c.in;
    EXPECT_EQ(out[c.capacity], u'#') << "wrote past the capacity";
  }
  char16_t out[2];
  size_t len = 2;
  EXPECT_EQ(ascommon::utf8ToUcs(nullptr, 1, out, &len, true), -1);
  EXPECT_EQ(ascommon::utf8ToUcs("a", 1, nullptr, &len, true), -1);
}

TEST(Utf8ToUsstring, SizesTheStringAndEndsAtAZero) {
  orvel_test::TestHost host;
  {
    usstring wide;
    EXPECT_EQ(ascommon::utf8ToUsstring(sstring("K\xC3\xB6ln \xE2\x82\xAC"), wide, true), 0);
    EXPECT_EQ(std::u16string(wide.c_str(), wide.length()), u"K\u00F6ln \u20AC");
    EXPECT_EQ(wide.c_str()[wide.length()], 0);

    const std::string zero("ab\0cd", 5);
    EXPECT_EQ(ascommon::utf8ToUsstring(zero.data(), zero.size(), wide, true), 0);
    EXPECT_EQ(std::u16string(wide.c_str(), wide.length()), u"ab");

    EXPECT_EQ(ascommon::utf8ToUsstring("x\xC3", 2, wide, true), -51);
    EXPECT_EQ(std::u16string(wide.c_str(), wide.length()), u"x");
    EXPECT_EQ(ascommon::utf8ToUsstring("", 0, wide, true), 0);
    EXPECT_FALSE(wide.isNull());
    EXPECT_EQ(wide.length(), 0u);

    // When the string cannot be sized its old text stays.
    wide = usstring(u"old");
    host.failAll();
    EXPECT_EQ(ascommon::utf8ToUsstring("new text", 8, wide, true), -2);
    host.failAll(false);
    EXPECT_EQ(std::u16string(wide.c_str(), wide.length()), u"old");
    EXPECT_EQ(wide.getLastError(), -2);
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(UcsToUtf8, CountsAndConverts) {
  const std::u16string text = u"a\u00E9\u20AC\U0001F600";
  size_t len = 0;
  // A surrogate pair counts 3 bytes per unit, more than its 4-byte form.
  EXPECT_EQ(ascommon::ucsToUtf8(text.data(), text.size(), nullptr, &len), 0);
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(ascommon::ucsUtf8Length(text.data(), text.size()), 12u);
  EXPECT_EQ(ascommon::ucsUtf8Length(u"\U0001F600", 2), 6u);
  EXPECT_EQ(ascommon::ucsUtf8Length(nullptr, 3), 0u);
  EXPECT_EQ(ascommon::ucsUtf8Length(text.data(), 0), 0u);

  char out[16];
  len = sizeof out;
  EXPECT_EQ(ascommon::ucsToUtf8(text.data(), text.size(), out, &len), 0);
  EXPECT_EQ(std::string(out, len), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  len = 8;
  EXPECT_EQ(ascommon::ucsToUtf8(text.data(), text.size(), out, &len), -51);
  EXPECT_EQ(len, 6u);
  len = sizeof out;
  const char16_t high[] = {u'a', 0xD83D};
  EXPECT_EQ(ascommon::ucsToUtf8(high, 2, out, &len), -51);
  EXPECT_EQ(len, 1u);
  len = 3;
  EXPECT_EQ(ascommon::ucsToUtf8(text.data(), 0, out, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(ascommon::ucsToUtf8(nullptr, 2, out, &len), -1);
}

TEST(UcsToSstring, SizesTheStringAndEndsAtAZero) {
  orvel_test::TestHost host;
  {
    sstring narrow;
    ascommon::usstringToSstring(usstring(u"K\u00F6ln \U0001F600 and a longer tail"), narrow);
    EXPECT_STREQ(narrow.c_str(), "K\xC3\xB6ln \xF0\x9F\x98\x80 and a longer tail");
    EXPECT_EQ(narrow.length(), std::strlen(narrow.c_str()));
    EXPECT_EQ(narrow.getLastError(), 0);

    const char16_t zero[] = {u'a', 0, u'b'};
    ascommon::ucsToSstring(zero, 3, narrow);
    EXPECT_STREQ(narrow.c_str(), "a");
    EXPECT_EQ(narrow.length(), 1u);

    ascommon::ucsToSstring(nullptr, 0, narrow);
    EXPECT_STREQ(narrow.c_str(), "");
    ascommon::usstringToSstring(usstring(), narrow);
    EXPECT_STREQ(narrow.c_str(), "");

    narrow = "old";
    const std::u16string longText(100, u'x');
    host.failAll();
    ascommon::ucsToSstring(longText.data(), longText.size(), narrow);
    host.failAll(false);
    EXPECT_STREQ(narrow.c_str(), "old");
    EXPECT_EQ(narrow.getLastError(), -2);
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(MakeErrorComment, WrapsTheError) {
  orvel_test::TestHost host;
  {
    sstring text("<p>");
    ascommon::makeErrorComment(text, sstring("bad"));
    EXPECT_STREQ(text.c_str(), "<!--VLERROR bad VLERROR--!>");
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
}

}  // namespace
