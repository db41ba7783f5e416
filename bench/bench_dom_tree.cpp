// Cost of the styled DOM tree per megabyte of HTML: the parse alone beside
// the parse with the tree listening, its styles applied and the visible text
// taken, as the parts breaker runs them.
//
// Inputs (each about 2 MiB):
// - corpus: the <body> contents of the fixture and corpus HTML parts, repeated,
//   after a style sheet of classes, ids and combinators (the file named by
//   ORVEL_BENCH_HTML replaces the bodies when set);
// - newsletter: tables of styled cells under a sheet of 400 class rules;
// - nesting: 15,000 nested divs, as many closing tags that match nothing,
//   then the closing divs (the closing-tag search must stay linear);
// - later: a p~p~p sheet over 15,000 paragraphs.
// The counter ms_per_MB is the wall time per MiB of input. The parser hands
// only its first 50,000 records to listeners, so on large inputs the tree's
// share is that of the records dispatched.
#include <benchmark/benchmark.h>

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
#include "common/sstring.h"
#include "engines/htmlparser2/dom_tree.h"
#include "engines/htmlparser2/html_parser2.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kTarget = 2u << 20;

using bench_html::corpusBodies;
using bench_html::readFile;

std::string repeatTo(const std::string& head, const std::string& unit) {
  std::string out = head;
  while (out.size() < kTarget) out += unit;
  return out;
}

const std::string& corpusInput() {
  static const std::string text = [] {
    std::string unit;
    if (const char* path = std::getenv("ORVEL_BENCH_HTML")) {
      unit = readFile(path);
    } else {
      unit = corpusBodies();
    }
    if (unit.empty()) unit = "<p>no corpus</p>";
    const std::string sheet =
        "<style>body{font-family:Arial} .hidden{display:none} #footer{font-size:9px} td p{color:#333}"
        " a{color:blue} div>span{color:red} h1+p{font-size:120%} .small{font-size:6px}</style>";
    return repeatTo(sheet, unit);
  }();
  return text;
}

const std::string& newsletterInput() {
  static const std::string text = [] {
    std::string sheet = "<style>";
    for (int k = 0; k < 400; ++k) {
      sheet += ".c" + std::to_string(k) + "{color:#" + std::to_string(100 + k % 800) +
               ";font-size:" + std::to_string(10 + k % 9) + "px} ";
    }
    sheet += "</style>";
    std::string unit = "<table>";
    for (int k = 0; k < 20; ++k) {
      unit += "<tr><td class=\"c" + std::to_string(k * 17 % 400) + "\"><p>Offer number " + std::to_string(k) +
              " &amp; more</p><a href=\"http://example.test/" + std::to_string(k) +
              "\">link</a><span style=\"color:white\">hidden words</span></td></tr>";
    }
    unit += "</table>";
    return repeatTo(sheet, unit);
  }();
  return text;
}

const std::string& nestingInput() {
  static const std::string text = [] {
    std::string out;
    for (int k = 0; k < 15000; ++k) out += "<div>";
    for (int k = 0; k < 15000; ++k) out += "</span>";
    out += "text";
    for (int k = 0; k < 15000; ++k) out += "</div>";
    return out;
  }();
  return text;
}

const std::string& laterInput() {
  static const std::string text = [] {
    std::string out = "<style>p~p~p{display:none}</style>";
    for (int k = 0; k < 15000; ++k) out += "<p>x</p>";
    return out;
  }();
  return text;
}

void run(benchmark::State& state, const std::string& html, bool withTree) {
  size_t visible = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CHTMLParser2 parser;
    HTMLDOMTree tree;
    if (withTree) parser.addListener(&tree);
    parser.parseBuffer(html.data(), html.size(), true, true, false);
    if (withTree) {
      tree.applyStyles();
      ascommon::sstring text;
      size_t length = 0;
      tree.getAllTextCSSProperty(text, &length);
      visible = length;
    }
    benchmark::DoNotOptimize(visible);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
  const double mib = static_cast<double>(html.size()) / (1 << 20);
  if (state.iterations() > 0)
    state.counters["ms_per_MB"] = seconds * 1000.0 / static_cast<double>(state.iterations()) / mib;
  state.counters["input_MB"] = mib;
}

void BM_ParseOnly_Corpus(benchmark::State& state) { run(state, corpusInput(), false); }
void BM_ParseDomStyle_Corpus(benchmark::State& state) { run(state, corpusInput(), true); }
void BM_ParseOnly_Newsletter(benchmark::State& state) { run(state, newsletterInput(), false); }
void BM_ParseDomStyle_Newsletter(benchmark::State& state) { run(state, newsletterInput(), true); }
void BM_ParseDomStyle_Nesting(benchmark::State& state) { run(state, nestingInput(), true); }
void BM_ParseDomStyle_Later(benchmark::State& state) { run(state, laterInput(), true); }

BENCHMARK(BM_ParseOnly_Corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDomStyle_Corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly_Newsletter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDomStyle_Newsletter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDomStyle_Nesting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDomStyle_Later)->Unit(benchmark::kMillisecond);

}  // namespace
