// Tokenize + dispatch throughput of CHTMLParser2 beside Gumbo on the same
// HTML mail body.
//
// Input: the file named by ORVEL_BENCH_HTML when set; otherwise one large
// HTML mail body made of the <body> contents of the fixture and corpus HTML
// parts, repeated to about 2 MiB (neither holds a large HTML mail of its
// own). BM_Ratio reports both throughputs measured over the same input in
// one run and their ratio (orvel / gumbo).
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/html_input.h"
#include "engines/htmlparser2/html_parser2.h"

namespace {

namespace fs = std::filesystem;

using bench_html::corpusBodies;
using bench_html::readFile;

const std::string& input() {
  static const std::string text = [] {
    if (const char* path = std::getenv("ORVEL_BENCH_HTML")) return readFile(path);
    std::string unit = corpusBodies();
    if (unit.empty()) unit = "<html><body><p>no corpus</p></body></html>";
    std::string big = "<html><body>";
    while (big.size() < (2u << 20)) big += unit;
    return big + "</body></html>";
  }();
  return text;
}

// A listener that touches every event, as the real listeners do.
class CountingListener : public IHTMLParserListener {
 public:
  int32_t onDocument(const char*, const char*) override { return 0; }
  int32_t onTag(const CHTMLTag* tag, const char*) override { return count(tag->id); }
  int32_t onTagAttributes(const CHTMLTag*, const CHTMLAttributeList& a) override { return count(a.size()); }
  int32_t onText(const CHTMLText* t) override { return count(t->m_length); }
  int32_t onUrl(const CHTMLURL*) override { return count(1); }
  int32_t onImage(const CHTMLImage*) override { return count(1); }
  int32_t onMeta(const CHTMLMeta*) override { return count(1); }
  int32_t onTitle(const CHTMLTitle*) override { return count(1); }
  int32_t onComment(const CHTMLComment*) override { return count(1); }
  int32_t onForm(const CHTMLForm*) override { return count(1); }
  int32_t onScript(const CHTMLScript*) override { return count(1); }
  int32_t onUnknownTag(const CHTMLUnknownTag*) override { return count(1); }
  uint64_t total = 0;

 private:
  int32_t count(uint64_t n) {
    total += n;
    return 0;
  }
};

void parseOrvel(const std::string& html) {
  CHTMLParser2 parser;
  CountingListener listener;
  parser.addListener(&listener);
  parser.parseBuffer(html.data(), html.size(), true, true, false);
  benchmark::DoNotOptimize(listener.total);
}

void parseGumbo(const std::string& html) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  benchmark::DoNotOptimize(output->root);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

void BM_Orvel(benchmark::State& state) {
  const std::string& html = input();
  for (auto _ : state) parseOrvel(html);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_Orvel)->Unit(benchmark::kMillisecond);

void BM_Gumbo(benchmark::State& state) {
  const std::string& html = input();
  for (auto _ : state) parseGumbo(html);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_Gumbo)->Unit(benchmark::kMillisecond);

// Both parsers in turn over the same input; counters in MB/s (10^6 bytes).
void BM_Ratio(benchmark::State& state) {
  const std::string& html = input();
  using Clock = std::chrono::steady_clock;
  double orvel = 0;
  double gumbo = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    parseOrvel(html);
    auto t1 = Clock::now();
    parseGumbo(html);
    auto t2 = Clock::now();
    orvel += std::chrono::duration<double>(t1 - t0).count();
    gumbo += std::chrono::duration<double>(t2 - t1).count();
  }
  double megabytes = static_cast<double>(html.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["input_MB"] = static_cast<double>(html.size()) / 1e6;
  state.counters["orvel_MBps"] = megabytes / orvel;
  state.counters["gumbo_MBps"] = megabytes / gumbo;
  state.counters["orvel_over_gumbo"] = gumbo / orvel;
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
