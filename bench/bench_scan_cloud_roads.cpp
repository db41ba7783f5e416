// What the road to the cloud costs the scanner: the whole analysis of the
// generated folder (bench/message_folders.h) with the real-time cloud filter
// on, the cloud answered
// - in the process by the benchmarks' client library (bench/answering_client/),
// - over HTTP and over HTTPS by the built libvlnc.so asking a cloud_server.py
//   of the benchmark's own on 127.0.0.1 (four processes on one free port,
//   stopped by the first one's process id; the HTTPS certificate made at run
//   time with openssl),
// on 1 and 4 host threads. cpu_us_per_msg is this process's CPU time only
// (the server is a process of its own), cpu_vs_inprocess its ratio to the
// in-process road on as many threads; connections counts those the server
// accepted during the run, conns_per_thread per host thread.
//
// Then the latency road: a server answering each ask after 20 ms, at --jobs
// 8, 32 and 64, with messages/s and the process's memory (peak_rss_mb during
// the run, rss_mb after it). Each road starts the plug-in afresh, so no
// connection is carried from one run to the next.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "message_folders.h"
#include "plugin_world.h"
#include "support/cloud_server_process.h"
#include "support/temp_dir.h"

namespace {

enum class ERoad { kInProcess, kHttp, kHttps, kSlowHttp };

constexpr char kAnswer[] = R"({"hit":0,"score":0,"header":"bench"})";
constexpr char kStamp[] = "Details: bench";

std::string script(int delayMs) {
  std::string body;
  for (const char* c = kAnswer; *c; ++c) {
    if (*c == '"') body += '\\';
    body += *c;
  }
  return R"({"*":{"status":200,"delay_ms":)" + std::to_string(delayMs) + R"(,"body":")" + body + "\"}}";
}

orvel_bench::GeneratedFolder& generated() {
  static orvel_bench::GeneratedFolder folder;
  return folder;
}

// The plug-in started for one road, with its server and client folder.
class RoadWorld {
 public:
  explicit RoadWorld(ERoad road) : dir_("orvel-bench-road") {
    std::vector<std::string> settings = {"/eml/filter/rtda/Enabled=1",
                                         // far above what a loaded loopback server takes
                                         "/eml/filter/rtda/http/Timeout=30000"};
    std::string folder = ORVEL_BENCH_CLIENT_FOLDER;
    if (road != ERoad::kInProcess) {
      orvel_test::SCloudServerOptions options;
      options.record = false;
      // Enough interpreters that the scanner's threads do not queue for one.
      options.processes = 4;
      const bool https = road == ERoad::kHttps;
      if (https) {
        if (!orvel_test::makeCertificate(dir_, "IP:127.0.0.1", options.cert, options.key)) {
          failure = "openssl could not make the test certificate";
          return;
        }
        settings.push_back("/eml/cloud/ssl/cafile=" + options.cert);
      }
      server_ = std::make_unique<orvel_test::CloudServerProcess>(script(road == ERoad::kSlowHttp ? 20 : 0), options);
      if (!server_->port()) {
        failure = "the cloud server did not start";
        return;
      }
      folder = orvel_test::clientFolder(dir_, ORVEL_LIB_VLNC, "server = " + server_->url(https) + "\n");
    }
    settings.push_back("/eml/cloud/vlnc/path=" + folder);
    world_ = std::make_unique<PluginWorld>(settings);
    failure = world_->failure;
    if (failure.empty()) failure = generated().failure();
    if (!failure.empty()) return;
    // As the in-process benchmark (bench_scan_cloud.cpp): every message
    // broken to the signature level first.
    world_->host.setBreakBeforeDispatch(BREAK_SIGNATURES);
    plan = generated().plan();
  }

  uint64_t connections() const { return server_ ? server_->connections() : 0; }
  PluginWorld& world() { return *world_; }

  std::string failure;
  orvelhost::ScanPlan plan;

 private:
  orvel_test::TempDir dir_;
  std::unique_ptr<orvel_test::CloudServerProcess> server_;
  std::unique_ptr<PluginWorld> world_;
};

// A /proc/self/status value in MiB ("VmRSS", "VmHWM"); 0 when unreadable.
double statusMiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

// Starts the process's peak resident size afresh (Linux: "5" resets VmHWM).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The in-process road's CPU per message, by thread count, for the ratio.
std::map<int64_t, double>& inProcessCpu() {
  static std::map<int64_t, double> cpu;
  return cpu;
}

void runRoad(benchmark::State& state, ERoad road) {
  // The last road's plug-in and server go before the next one starts.
  static std::unique_ptr<RoadWorld> current;
  current.reset();
  current = std::make_unique<RoadWorld>(road);
  RoadWorld& r = *current;
  if (!r.failure.empty()) {
    state.SkipWithError(r.failure.c_str());
    return;
  }
  const uint64_t connectionsBefore = r.connections();
  resetPeakMemory();
  orvel_bench::scanLoop(state, r.world(), r.plan.inputs, generated().bytes(), kStamp);
  const double connections = static_cast<double>(r.connections() - connectionsBefore);
  const double cpu = state.counters["cpu_us_per_msg"];
  if (road == ERoad::kInProcess) inProcessCpu()[state.range(0)] = cpu;
  else if (inProcessCpu().count(state.range(0)) && inProcessCpu()[state.range(0)] > 0)
    state.counters["cpu_vs_inprocess"] = cpu / inProcessCpu()[state.range(0)];
  state.counters["connections"] = connections;
  state.counters["conns_per_thread"] = connections / static_cast<double>(state.range(0));
  state.counters["peak_rss_mb"] = statusMiB("VmHWM");
  state.counters["rss_mb"] = statusMiB("VmRSS");
  current.reset();
}

void BM_RoadInProcess(benchmark::State& state) { runRoad(state, ERoad::kInProcess); }
void BM_RoadHttp(benchmark::State& state) { runRoad(state, ERoad::kHttp); }
void BM_RoadHttps(benchmark::State& state) { runRoad(state, ERoad::kHttps); }
void BM_RoadHttp20ms(benchmark::State& state) { runRoad(state, ERoad::kSlowHttp); }

// A fixed number of scans of the folder, so that one call of the
// benchmark is one run and its server's count is the run's.
void roadArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(4)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
}
void jobsArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("jobs")->Arg(8)->Arg(32)->Arg(64)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RoadInProcess)->Apply(roadArgs);
BENCHMARK(BM_RoadHttp)->Apply(roadArgs);
BENCHMARK(BM_RoadHttps)->Apply(roadArgs);
BENCHMARK(BM_RoadHttp20ms)->Apply(jobsArgs);

}  // namespace
