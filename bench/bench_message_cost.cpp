// Cost of one hostile message through the whole plug-in, the way orvel-scan
// runs it, for the shapes that once cost seconds because each part was
// bounded on its own:
// - jpeg: tiny JPEGs (16 x 16 pixels of data) whose frame header declares
//   57272 x 245;
// - webp: lossless WebP images of a flat 4096 x 4096 canvas (under 1 KB
//   each);
// - html: HTML parts of about 70 KB each, half `p{...}` rules, half `<p>`
//   elements (rules x elements style-matching visits per part).
// The argument is the number of parts (20, 20 and 14 are the sizes that
// once took seconds). Time is the cost of one message; bytes_per_second
// holding level or rising as the parts grow shows that the cost grows
// linearly with the message, not with the work its parts announce.
//
// The images are made here with the codec libraries' encoders. With
// ORVEL_BENCH_MESSAGES_OUT set to a folder, the full-size messages are also
// written there (jpeg.eml, webp.eml, html.eml), to time orvel-scan on them.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/message_scanner.h"
#include "support/base64_lines.h"
#include "support/image_fixtures.h"
#include "support/started_plugin.h"

namespace fs = std::filesystem;
namespace img = orvel_test::images;
using orvel_test::base64Lines;

namespace {

struct Part {
  std::string type;
  std::string body;  // already in its transfer form
  bool base64;
};

std::string message(const std::vector<Part>& parts) {
  std::string m =
      "From: sender@example.com\r\nTo: rcpt@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=b\"\r\n\r\n";
  for (const Part& p : parts) {
    m += "--=b\r\nContent-Type: " + p.type + "\r\n";
    if (p.base64) m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n" + p.body;
  }
  return m + "--=b--\r\n";
}

const std::string& tinyJpeg() {
  static const std::string bytes = [] {
    std::string j = img::jpeg(img::scene(16, 16), {50});
    const size_t sof = j.find("\xFF\xC0");
    if (sof == std::string::npos) return std::string();
    j[sof + 5] = static_cast<char>(245 >> 8), j[sof + 6] = static_cast<char>(245 & 0xFF);
    j[sof + 7] = static_cast<char>(57272 >> 8), j[sof + 8] = static_cast<char>(57272 & 0xFF);
    return j;
  }();
  return bytes;
}

const std::string& flatWebp() {
  static const std::string bytes = img::webp(img::flat(4096, 4096, 250, 250, 250), true);
  return bytes;
}

// About 70 KB: rules then elements, lines of at most 80 bytes.
const std::string& heavyHtml() {
  static const std::string text = [] {
    std::string h = "<html><head><style>\r\n";
    while (h.size() < 35000) h += "p{color:red} p{color:red} p{color:red} p{color:red} p{color:red}\r\n";
    h += "</style></head><body>\r\n";
    while (h.size() < 70000) h += "<p>a</p><p>b</p><p>c</p><p>d</p><p>e</p><p>f</p><p>g</p><p>h</p>\r\n";
    return h + "</body></html>\r\n";
  }();
  return text;
}

std::string shape(const std::string& name, int parts) {
  std::vector<Part> list;
  for (int i = 0; i < parts; ++i) {
    if (name == "jpeg") list.push_back({"image/jpeg", base64Lines(tinyJpeg()), true});
    if (name == "webp") list.push_back({"image/webp", base64Lines(flatWebp()), true});
    if (name == "html") list.push_back({"text/html; charset=us-ascii", heavyHtml(), false});
  }
  return message(list);
}

// The plug-in, started once, and a folder of its own for the messages.
struct World {
  World() : plugin(ORVEL_LIB_ORVELTHIN), failure(plugin.failure) {
    if (!failure.empty()) return;
    std::string pattern = (fs::temp_directory_path() / "orvel-bench-cost.XXXXXX").native();
    if (!mkdtemp(pattern.data())) {
      failure = "no temporary folder";
      return;
    }
    folder = pattern;
    if (const char* out = std::getenv("ORVEL_BENCH_MESSAGES_OUT")) {
      for (const auto& [name, parts] : {std::pair{"jpeg", 20}, {"webp", 20}, {"html", 14}})
        std::ofstream(fs::path(out) / (std::string(name) + ".eml"), std::ios::binary) << shape(name, parts);
    }
  }
  ~World() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }

  orvel_test::StartedPlugin plugin;
  fs::path folder;
  std::string failure;
};

World& world() {
  static World w;
  return w;
}

void scanShape(benchmark::State& state, const std::string& name) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  const std::string bytes = shape(name, static_cast<int>(state.range(0)));
  const fs::path file = w.folder / (name + "-" + std::to_string(state.range(0)) + ".eml");
  std::ofstream(file, std::ios::binary) << bytes;
  orvelhost::CMessageScanner scanner(w.plugin.host, w.plugin.streamer, orvel_test::StartedPlugin::kSession,
                                     orvelhost::streamerInMemoryLimit(w.plugin.settings));
  const orvelhost::ScanInput input{file.native(), ""};
  for (auto _ : state) {
    orvelhost::ScanVerdict verdict;
    if (!scanner.scan(input, verdict)) {
      state.SkipWithError(verdict.errors.c_str());
      break;
    }
    benchmark::DoNotOptimize(verdict.score);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["message_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}

void BM_TinyJpegsDeclaringHugeCanvases(benchmark::State& state) { scanShape(state, "jpeg"); }
void BM_FlatLosslessWebps(benchmark::State& state) { scanShape(state, "webp"); }
void BM_HtmlPartsOfRulesTimesElements(benchmark::State& state) { scanShape(state, "html"); }

BENCHMARK(BM_TinyJpegsDeclaringHugeCanvases)->ArgName("parts")->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatLosslessWebps)->ArgName("parts")->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlPartsOfRulesTimesElements)->ArgName("parts")->Arg(2)->Arg(4)->Arg(7)->Arg(14)->Unit(benchmark::kMillisecond);

}  // namespace
