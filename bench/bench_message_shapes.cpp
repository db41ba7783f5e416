// Cost of one message of a given shape through the whole analysis (the
// real-time cloud filter on and answered in the process, as
// bench_scan_cloud runs it), beside a benign message of the same size:
// - benign: 1 MB of plain prose;
// - repeated_url: 1 MB of plain text repeating one URL;
// - zip_bad_crc: a zip of 12 members of 10 MiB zeros, each with a wrong CRC;
// - zip_three: a zip of 3 members of 10 MiB zeros;
// - sevenz: a 7z of one member of 10 MiB - 1 zeros (the largest that is
//   walked).
// Time is the cost of one message; a shape should cost a few times benign at
// most. The messages are made at run time (zlib for the zip, the 7zz program
// for the 7z) in a mkdtemp folder of their own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plugin_world.h"
#include "support/base64_lines.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMessageSize = 1u << 20;
constexpr size_t kMemberSize = 10u << 20;

std::string message(const std::string& type, const std::string& body, bool base64, const std::string& fileName) {
  std::string m =
      "From: sender@example.com\r\nTo: rcpt@example.org\r\nSubject: shape\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=b\"\r\n\r\n"
      "--=b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHello, see below.\r\n"
      "--=b\r\nContent-Type: " + type + "\r\n";
  if (!fileName.empty()) m += "Content-Disposition: attachment; filename=\"" + fileName + "\"\r\n";
  if (base64) m += "Content-Transfer-Encoding: base64\r\n";
  m += "\r\n" + (base64 ? orvel_test::base64Lines(body) : body);
  return m + "--=b--\r\n";
}

std::string prose(size_t size) {
  static const char* const kWords[] = {"the",  "of",    "and",  "to",    "in",    "is",   "you",  "that",
                                       "was",  "for",   "on",   "are",   "with",  "they", "be",   "this",
                                       "have", "from",  "one",  "word",  "what",  "were", "when", "your",
                                       "said", "there", "each", "which", "their", "will", "other", "about",
                                       "many", "then",  "some", "would", "make",  "like", "time", "look",
                                       "more", "write", "see",  "number", "way",  "could", "people", "water"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) {
    std::string line;
    for (int w = 0; w < 12; ++w) line += std::string(w ? " " : "") + kWords[random() % std::size(kWords)];
    text += line + ".\r\n";
  }
  return text;
}

std::string repeatedUrl(size_t size) {
  const std::string line = "Visit http://www.example.com/offer/index.html?id=12345 now\r\n";
  std::string text;
  while (text.size() + line.size() <= size) text += line;
  return text;
}

std::string zeroMembers(int count, bool wrongCrc) {
  std::vector<orvel_test::ZipMember> members;
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name += ".bin";
    orvel_test::ZipMember m{name, std::string(kMemberSize, '\0')};
    if (wrongCrc) m.crc = 1;
    members.push_back(std::move(m));
  }
  return orvel_test::buildZip(members);
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 7z of one member of size zeros, made by 7zz; "" when it fails.
std::string sevenZOfZeros(const fs::path& folder, size_t size) {
  const fs::path content = folder / "7z-in";
  fs::create_directories(content);
  std::ofstream(content / "zeros.bin", std::ios::binary) << std::string(size, '\0');
  const fs::path archive = folder / "zeros.7z";
  const std::string command = "cd '" + content.string() + "' && 7zz a -bso0 -bsp0 -y '" + archive.string() +
                              "' zeros.bin > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::string();
  std::string bytes = readAll(archive);
  fs::remove_all(content);
  fs::remove(archive);
  return bytes;
}

struct World : PluginWorld {
  World()
      : PluginWorld({"/eml/filter/rtda/Enabled=1", std::string("/eml/cloud/vlnc/path=") + ORVEL_BENCH_CLIENT_FOLDER}),
        folder("orvel-bench-shapes") {
    host.setBreakBeforeDispatch(BREAK_SIGNATURES);
    if (!failure.empty()) return;
    if (folder.path().empty()) {
      failure = "no temporary folder";
      return;
    }
    write("benign", message("text/plain; charset=us-ascii", prose(kMessageSize), false, ""));
    write("repeated_url", message("text/plain; charset=us-ascii", repeatedUrl(kMessageSize), false, ""));
    write("zip_bad_crc", message("application/zip", zeroMembers(12, true), true, "bomb.zip"));
    write("zip_three", message("application/zip", zeroMembers(3, false), true, "three.zip"));
    const std::string sevenZ = sevenZOfZeros(folder.path(), kMemberSize - 1);
    if (sevenZ.empty()) failure = "7zz cannot make the 7z archive";
    write("sevenz", message("application/x-7z-compressed", sevenZ, true, "zeros.7z"));
  }

  void write(const std::string& name, const std::string& bytes) {
    const fs::path file = folder.path() / (name + ".eml");
    std::ofstream(file, std::ios::binary) << bytes;
    if (const char* out = std::getenv("ORVEL_BENCH_MESSAGES_OUT"))
      std::ofstream(fs::path(out) / (name + ".eml"), std::ios::binary) << bytes;
    sizes[name] = bytes.size();
  }

  orvel_test::TempDir folder;
  std::map<std::string, uint64_t> sizes;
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
  const std::vector<orvelhost::ScanInput> inputs{{(w.folder.path() / (name + ".eml")).native(), ""}};
  orvel_bench::scanLoop(state, w, inputs, w.sizes[name]);
  state.counters["message_KB"] = static_cast<double>(w.sizes[name]) / 1024.0;
}

void BM_ShapeBenign(benchmark::State& state) { scanShape(state, "benign"); }
void BM_ShapeRepeatedUrl(benchmark::State& state) { scanShape(state, "repeated_url"); }
void BM_ShapeZipBadCrc(benchmark::State& state) { scanShape(state, "zip_bad_crc"); }
void BM_ShapeZipThree(benchmark::State& state) { scanShape(state, "zip_three"); }
void BM_ShapeSevenZ(benchmark::State& state) { scanShape(state, "sevenz"); }

void oneThread(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ShapeBenign)->Apply(oneThread);
BENCHMARK(BM_ShapeRepeatedUrl)->Apply(oneThread);
BENCHMARK(BM_ShapeZipBadCrc)->Apply(oneThread);
BENCHMARK(BM_ShapeZipThree)->Apply(oneThread);
BENCHMARK(BM_ShapeSevenZ)->Apply(oneThread);

}  // namespace
