// The whole road on eight host threads: the built plug-in started the way
// orvel-scan starts it, the real-time cloud filter on and asking a scripted
// cloud server on 127.0.0.1, and every fixture message (the golden-request
// fixtures among them, and part of the corpus) scanned by the scanner's own
// thread pool. Every module and property runs, the heuristics give their
// codes and each message's request goes to the server; the sanitizers of the
// build catch what goes wrong in memory or between threads. Each request must
// be the one a scan on one thread sends for the same message, so a race that
// changes what is sent fails here even when no sanitizer sees it. The
// connections the server accepted are counted: one thread's messages share
// one, and so do each thread's on eight. Then the failure table of the README
// on eight threads, over HTTP and HTTPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/json_compat.h"
#include "host/message_scanner.h"
#include "host/scan_pool.h"
#include "support/cloud_server.h"
#include "support/started_plugin.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace orvel_test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kThreads = 8;
// At most this many corpus messages (the shared corpus has 32): its odd
// shapes (reports, digests, embedded messages, a deep nesting) while the run
// under the thread sanitizer stays short when the corpus grows.
constexpr std::ptrdiff_t kCorpusMessages = 48;

// The fixture messages, the golden-request fixtures and the first corpus
// messages (none without a corpus).
std::vector<fs::path> roadMessages() {
  std::vector<fs::path> out = fixtureMessages();
  const auto golden = filesIn(fs::path(ORVEL_SOURCE_DIR) / "tests/orvelrtda/fixtures",
                              [](const fs::path& p) { return p.extension() == ".eml"; });
  out.insert(out.end(), golden.begin(), golden.end());
  const std::vector<fs::path> corpus = corpusMessages();
  out.insert(out.end(), corpus.begin(), corpus.begin() + std::min<std::ptrdiff_t>(corpus.size(), kCorpusMessages));
  return out;
}

// A recorded request's body as JSON text without the session's request
// number (which tells only the order the scans reached the filter in); empty
// with a test failure when the record is not a well-formed cloud request.
std::string requestBody(const std::string& recorded) {
  Json::Value record, body;
  EXPECT_TRUE(jsoncompat::parse(recorded, record, false)) << recorded;
  EXPECT_EQ(record["path"].asString(), "rtda/a");
  EXPECT_EQ(record["content_type"].asString(), "application/json");
  const std::string text = record["body"].asString();
  if (!jsoncompat::parse(text, body, false) || !body.isObject() || !body["pkg"].isObject()) {
    ADD_FAILURE() << "not a cloud request: " << text;
    return {};
  }
  EXPECT_EQ(text, jsoncompat::FastWriter().write(body)) << "not the compact writer's text";
  body["pkg"].removeMember("item");
  return jsoncompat::FastWriter().write(body);
}

struct Road {
  std::vector<orvelhost::ScanVerdict> verdicts;
  size_t analysed = 0;
};

Road scanOn(orvelhost::CMessageScanner& scanner, const std::vector<orvelhost::ScanInput>& inputs, uint32_t threads) {
  Road road;
  road.verdicts.resize(inputs.size());
  road.analysed = orvelhost::scanAll(scanner, inputs, threads,
                                     [&](size_t index, bool, const orvelhost::ScanVerdict& verdict) {
                                       road.verdicts[index] = verdict;
                                     });
  return road;
}

TEST(ScanCloudThreads, EveryMessageOnEightThreadsSendsWhatOneThreadSends) {
  CloudServer server(R"({"*":{"status":200,"body":"{\"hit\":0,\"header\":\"clean\"}"}})");
  TempDir dir("orvel-road");
  ASSERT_FALSE(dir.path().empty());
  const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, "server = " + server.url() + "\n");

  // The filter on and asking the server, with a time-out that a loaded
  // machine under a sanitizer does not reach; the streamer's in-memory limit
  // as orvel-scan sets it.
  StartedPlugin plugin(ORVEL_LIB_ORVELTHIN, {{"/eml/filter/rtda/Enabled", "1"},
                                             {"/eml/cloud/vlnc/path", folder},
                                             {"/eml/filter/rtda/http/Timeout", "30000"},
                                             {"/eml/streamer/InMemoryMaxSize",
                                              std::to_string(orvelhost::kScannerInMemoryLimit)}});
  ASSERT_EQ(plugin.failure, "");
  orvelhost::CMessageScanner scanner(plugin.host, plugin.streamer, StartedPlugin::kSession,
                                     orvelhost::streamerInMemoryLimit(plugin.settings));

  const std::vector<fs::path> messages = roadMessages();
  ASSERT_GE(messages.size(), fixtureMessages().size() + 5);
  std::vector<orvelhost::ScanInput> inputs;
  for (const fs::path& m : messages) inputs.push_back({m.native(), {}});

  // One thread first: the n-th request is the n-th message's.
  const Road single = scanOn(scanner, inputs, 1);
  std::vector<std::string> recorded = server.requests();
  ASSERT_EQ(recorded.size(), messages.size());
  // One thread's messages go over one kept connection.
  EXPECT_EQ(server.connections(), 1u);
  std::vector<std::string> expected;
  for (const std::string& r : recorded) expected.push_back(requestBody(r));

  const Road threaded = scanOn(scanner, inputs, kThreads);
  recorded = server.requests();
  ASSERT_EQ(recorded.size(), 2 * messages.size());
  // A connection per thread at most, the one kept from the single run among them.
  EXPECT_LE(server.connections(), static_cast<uint64_t>(kThreads));
  EXPECT_EQ(single.analysed, messages.size());
  EXPECT_EQ(threaded.analysed, messages.size());

  for (size_t m = 0; m < messages.size(); ++m) {
    SCOPED_TRACE(messages[m].native());
    for (const Road* road : {&single, &threaded}) {
      const orvelhost::ScanVerdict& v = road->verdicts[m];
      EXPECT_EQ(v.errors, "");
      EXPECT_FALSE(v.spam);
      EXPECT_NE(v.stamp.find("RTDA: [Enabled, Hit: No, Details: clean]"), std::string::npos) << v.stamp;
    }
    // The heuristics ran: every message hits some coded rule.
    EXPECT_NE(expected[m].find("\"heur\":[\""), std::string::npos) << expected[m];
  }

  // The threads reach the filter in any order: each request must be the
  // single-threaded one of some message, every message's exactly once.
  std::vector<std::string> got;
  for (size_t n = messages.size(); n < recorded.size(); ++n) got.push_back(requestBody(recorded[n]));
  std::vector<std::string> want = expected;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i] == want[i]) continue;
    const auto at = std::find(expected.begin(), expected.end(), want[i]) - expected.begin();
    ADD_FAILURE() << "no threaded request equals the one of " << messages[static_cast<size_t>(at)].native()
                  << ":\n" << want[i] << "\nnearest threaded one:\n" << got[i];
    break;
  }
}

using orvel_test::answering;

// Every failure is a status in each message's stamp and a legit verdict, on
// eight threads and on either road; a server closing each connection after
// its answer costs no message its answer.
TEST(ScanCloudThreads, FailuresOnEightThreadsGiveTheirStatus) {
  TempDir certs("orvel-certs");
  std::string cert, key, otherCert, otherKey;
  ASSERT_TRUE(makeCertificate(certs, "IP:127.0.0.1", cert, key));
  TempDir otherCerts("orvel-certs");
  ASSERT_TRUE(makeCertificate(otherCerts, "DNS:other.invalid", otherCert, otherKey));
  int gonePort = 0;
  {
    CloudServer gone(answering("{}"));
    gonePort = gone.port();
  }
  struct Case {
    const char* name;
    std::string script;
    bool closeAfterAnswer;
    const char* timeoutMs;
    const char* details;
  };
  const std::string clean = answering(R"({"hit":0,"header":"clean"})");
  const Case cases[] = {
      {"server closing each connection", clean, true, "30000", "Details: clean"},
      {"status 500", answering("{}", 500), false, "30000", "Details: Error: onPost(20500)"},
      {"empty answer", answering(""), false, "30000", "Details: Error: onPost(501)"},
      {"time-out", answering(R"({"hit":1,"score":999})", 200, 5000), false, "300", "Details: Error: onPost(10028)"},
      {"name mismatch", answering(R"({"hit":1,"score":999})"), false, "30000", "Details: Error: ssl(60)"},
      {"server gone", "", false, "30000", "Details: Error: onPost(10007)"},
  };
  std::vector<orvelhost::ScanInput> inputs;
  for (const fs::path& m : fixtureMessages()) inputs.push_back({m.native(), {}});
  inputs.resize(std::min<size_t>(inputs.size(), 16));
  for (const bool https : {false, true}) {
    for (const Case& c : cases) {
      const bool mismatch = std::string(c.name) == "name mismatch";
      const bool gone = c.script.empty();
      // A name mismatch over HTTPS only, a server gone over HTTP only.
      if ((mismatch && !https) || (gone && https)) continue;
      SCOPED_TRACE(std::string(https ? "https: " : "http: ") + c.name);
      SCloudServerOptions options;
      options.closeAfterAnswer = c.closeAfterAnswer;
      if (https) {
        options.cert = mismatch ? otherCert : cert;
        options.key = mismatch ? otherKey : key;
      }
      std::unique_ptr<CloudServer> server;
      if (!gone) server = std::make_unique<CloudServer>(c.script, options);
      const std::string url = gone ? "http://127.0.0.1:" + std::to_string(gonePort) : server->url(https);
      TempDir dir("orvel-road");
      const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, "server = " + url + "\n");
      StartedPlugin plugin(ORVEL_LIB_ORVELTHIN, {{"/eml/filter/rtda/Enabled", "1"},
                                                 {"/eml/cloud/vlnc/path", folder},
                                                 {"/eml/cloud/ssl/cafile", mismatch ? otherCert : cert},
                                                 {"/eml/filter/rtda/http/Timeout", c.timeoutMs},
                                                 {"/eml/streamer/InMemoryMaxSize",
                                                  std::to_string(orvelhost::kScannerInMemoryLimit)}});
      ASSERT_EQ(plugin.failure, "");
      orvelhost::CMessageScanner scanner(plugin.host, plugin.streamer, StartedPlugin::kSession,
                                         orvelhost::streamerInMemoryLimit(plugin.settings));
      const Road road = scanOn(scanner, inputs, kThreads);
      EXPECT_EQ(road.analysed, inputs.size());
      for (size_t m = 0; m < inputs.size(); ++m) {
        const orvelhost::ScanVerdict& v = road.verdicts[m];
        EXPECT_FALSE(v.spam) << inputs[m].path;
        EXPECT_NE(v.stamp.find(c.details), std::string::npos) << inputs[m].path << ": " << v.stamp;
      }
      // Every request arrived, but where the time-out may end an ask while
      // its connection is still being made.
      const bool timeOut = std::string(c.timeoutMs) != "30000";
      if (server && !mismatch && !timeOut) {
        EXPECT_EQ(server->requests().size(), inputs.size());
      }
    }
  }
}

}  // namespace
}  // namespace orvel_test
