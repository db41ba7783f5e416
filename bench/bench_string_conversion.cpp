// Throughput of CStringConversion::Convert (driver and library together) on
// 1 MB mail texts converted to UTF-8, the way the parts breaker converts text
// parts. Reported as bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/string_conversion.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMegabyte = 1 << 20;

// A binding loaded from a folder that holds the built library as
// libglyphkit.so; the folder is removed at exit.
class LoadedBinding {
 public:
  LoadedBinding() : binding_(false) {
    fs::create_symlink(GLYPHKIT_LIBRARY, folder_ / ascommon::kGlyphkitFileName);
    binding_.loadLibrary(ascommon::sstring(folder_.path().string().c_str()));
  }
  ~LoadedBinding() { binding_.unloadLibrary(); }
  ascommon::CStringConversion& get() { return binding_; }

 private:
  orvel_test::TempDir folder_{"orvel-bench-strconv"};
  ascommon::CStringConversion binding_;
};

ascommon::CStringConversion& binding() {
  static LoadedBinding instance;
  return instance.get();
}

std::string repeat(const std::string& unit) {
  std::string text;
  while (text.size() + unit.size() <= kMegabyte) text += unit;
  return text;
}

// Western European text with typographic quotes, dashes and the euro sign.
const std::string& windows1252Text() {
  static const std::string t = repeat(
      "\x93Gr\xFC\xDF\x65 aus K\xF6ln\x94 \x96 caf\xE9 cr\xE8me for 5 \x80, "
      "na\xEFve fa\xE7\x61\x64\x65. ");
  return t;
}

// Simplified Chinese with ASCII between the sentences.
const std::string& gb2312Text() {
  static const std::string t = repeat(
      "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA1\xA3"
      "\xD6\xD0\xCE\xC4\xB5\xE7\xD7\xD3\xD3\xCA\xBC\xFE 2024 ");
  return t;
}

void convertToUtf8(benchmark::State& state, const char* charset, const std::string& in) {
  ascommon::CStringConversion& cv = binding();
  if (cv.getStatus() != 0) {
    state.SkipWithError("libglyphkit.so not loaded");
    return;
  }
  std::vector<char> out(4 * in.size());
  const size_t inLen = in.size();
  for (auto _ : state) {
    size_t written = out.size();
    const int32_t rc = cv.Convert("UTF-8", charset, in.data(), &inLen, out.data(), &written, true);
    if (rc != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inLen));
}

void BM_ConvertWindows1252(benchmark::State& state) { convertToUtf8(state, "windows-1252", windows1252Text()); }
void BM_ConvertGb2312(benchmark::State& state) { convertToUtf8(state, "gb2312", gb2312Text()); }

BENCHMARK(BM_ConvertWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertGb2312)->Unit(benchmark::kMillisecond);

}  // namespace
