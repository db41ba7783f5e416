// The MIME packer (libstowkit.so, loaded by path) parsing and walking the
// fixture messages and the corpus as the breakers do: every entity's headers through
// GetHeaderLimits/NextHeader, its children, its decoded body. Beside it GMime
// 3 does the same work on the same messages (header list, parts, decoded
// content of every leaf), and the run ends with the throughput ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/stowkit_api.h"
#include "support/test_messages.h"

#if defined(ORVEL_HAVE_GMIME)
#include <gmime/gmime.h>
#endif

namespace {

struct Corpus {
  std::vector<std::string> messages;
  size_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    for (const auto& path : orvel_test::testMessages()) {
      std::ifstream in(path, std::ios::binary);
      out.messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      out.bytes += out.messages.back().size();
    }
    return out;
  }();
  return c;
}

IMessagePacker* packer() {
  static IMessagePacker* p = [] () -> IMessagePacker* {
    void* handle = ascommon::platform::loadLibrary(ORVEL_LIB_STOWKIT);
    if (!handle) return nullptr;
    auto request = reinterpret_cast<stowkit::RequestInterfaceFn>(
        ascommon::platform::librarySymbol(handle, stowkit::kRequestInterfaceName));
    void* out = nullptr;
    if (!request || !request(stowkit::kPackerKindMime, &out)) return nullptr;
    return static_cast<IMessagePacker*>(out);
  }();
  return p;
}

size_t walkStowkit(IMimeEntity* root, std::vector<char>& name, std::vector<char>& value, std::vector<char>& body) {
  size_t work = 0;
  std::vector<IMimeEntity*> pending{root};
  while (!pending.empty()) {
    IMimeEntity* e = pending.back();
    pending.pop_back();
    uint32_t maxName = 0, maxValue = 0;
    e->GetHeaderLimits(&maxName, &maxValue);
    if (name.size() < maxName + 1u) name.resize(maxName + 1u);
    if (value.size() < maxValue + 1u) value.resize(maxValue + 1u);
    while (e->NextHeader(name.data(), value.data())) work += 1;
    const int32_t size = e->GetBody(nullptr, 0, stowkit::kBodyDecoded);
    if (size > 0) {
      if (body.size() < static_cast<size_t>(size)) body.resize(static_cast<size_t>(size));
      work += static_cast<size_t>(e->GetBody(body.data(), static_cast<uint32_t>(size), stowkit::kBodyDecoded));
    }
    if (e->HasChildren()) {
      IMimeEntity* child = nullptr;
      while (e->NextChild(&child)) pending.push_back(child);
    }
  }
  return work;
}

void BM_StowkitParseWalk(benchmark::State& state) {
  const Corpus& c = corpus();
  IMessagePacker* p = packer();
  if (!p || c.messages.empty()) {
    state.SkipWithError("libstowkit.so or the corpus is missing");
    return;
  }
  std::vector<char> name, value, body;
  for (auto _ : state) {
    for (const std::string& message : c.messages) {
      IMimeEntity* root = p->Unpack(message.data(), message.size(), true);
      benchmark::DoNotOptimize(walkStowkit(root, name, value, body));
      p->Close(root, nullptr, 0, 0, 0);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.messages.size()));
}
BENCHMARK(BM_StowkitParseWalk)->Unit(benchmark::kMicrosecond);

void BM_StowkitRepackUnchanged(benchmark::State& state) {
  const Corpus& c = corpus();
  IMessagePacker* p = packer();
  if (!p || c.messages.empty()) {
    state.SkipWithError("libstowkit.so or the corpus is missing");
    return;
  }
  for (auto _ : state) {
    for (const std::string& message : c.messages) {
      IMimeEntity* root = p->Unpack(message.data(), message.size(), true);
      char* content = nullptr;
      benchmark::DoNotOptimize(p->GetContent(root, &content, true));
      p->ReleaseContent(content);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.messages.size()));
}
BENCHMARK(BM_StowkitRepackUnchanged)->Unit(benchmark::kMicrosecond);

#if defined(ORVEL_HAVE_GMIME)

size_t walkGMimeHeaders(GMimeObject* object) {
  size_t work = 0;
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    work += g_mime_header_get_name(header) != nullptr;
    work += g_mime_header_get_raw_value(header) != nullptr;
  }
  return work;
}

size_t walkGMime(GMimeObject* root) {
  size_t work = 0;
  std::vector<GMimeObject*> pending{root};
  while (!pending.empty()) {
    GMimeObject* object = pending.back();
    pending.pop_back();
    if (!object) continue;
    work += walkGMimeHeaders(object);
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < count; ++i) pending.push_back(g_mime_multipart_get_part(multipart, i));
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (inner) {
        work += walkGMimeHeaders(GMIME_OBJECT(inner));
        pending.push_back(g_mime_message_get_mime_part(inner));
      }
    } else if (GMIME_IS_PART(object)) {
      GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
      if (content) {
        GMimeStream* out = g_mime_stream_mem_new();
        const ssize_t n = g_mime_data_wrapper_write_to_stream(content, out);
        work += n > 0 ? static_cast<size_t>(n) : 0;
        g_object_unref(out);
      }
    }
  }
  return work;
}

void BM_GMimeParseWalk(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.messages.empty()) {
    state.SkipWithError("the corpus is missing");
    return;
  }
  for (auto _ : state) {
    for (const std::string& message : c.messages) {
      GMimeStream* stream =
          g_mime_stream_mem_new_with_buffer(message.data(), static_cast<size_t>(message.size()));
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
      if (parsed) {
        size_t work = walkGMimeHeaders(GMIME_OBJECT(parsed));
        work += walkGMime(g_mime_message_get_mime_part(parsed));
        benchmark::DoNotOptimize(work);
        g_object_unref(parsed);
      }
      g_object_unref(parser);
      g_object_unref(stream);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.messages.size()));
}
BENCHMARK(BM_GMimeParseWalk)->Unit(benchmark::kMicrosecond);

#endif

// Keeps the rates of every run to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "") continue;
      auto bytes = run.counters.find("bytes_per_second");
      auto items = run.counters.find("items_per_second");
      if (bytes != run.counters.end() && items != run.counters.end()) {
        rates_[run.run_name.function_name] = {bytes->second.value, items->second.value};
      }
    }
  }

  void printRatio() const {
    auto ours = rates_.find("BM_StowkitParseWalk");
    auto theirs = rates_.find("BM_GMimeParseWalk");
    if (ours != rates_.end()) {
      std::printf("stowkit parse+walk: %.1f MB/s, %.0f messages/s\n", ours->second.first / 1e6, ours->second.second);
    }
    if (theirs != rates_.end()) {
      std::printf("GMime   parse+walk: %.1f MB/s, %.0f messages/s\n", theirs->second.first / 1e6,
                  theirs->second.second);
    }
    if (ours != rates_.end() && theirs != rates_.end() && theirs->second.first > 0) {
      std::printf("stowkit / GMime throughput ratio: %.2f\n", ours->second.first / theirs->second.first);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
#if defined(ORVEL_HAVE_GMIME)
  g_mime_init();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
#if defined(ORVEL_HAVE_GMIME)
  g_mime_shutdown();
#endif
  return 0;
}
