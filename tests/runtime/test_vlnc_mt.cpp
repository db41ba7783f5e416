// The cloud client library on eight threads at once, over HTTP and HTTPS,
// against a scripted server on 127.0.0.1: every ask answered over at most
// one kept connection per thread (counted by the server), each failure
// giving its code on every thread, and the settings changed while asks run.
// The thread sanitizer's build catches a connection or a setting touched by
// two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engines/rtda/vlnc_api.h"
#include "runtime/vlnc_binding.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

constexpr int kThreads = 8;

// Runs asks(thread) on kThreads threads at once.
template <class F>
void onThreads(F asks) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(asks, t);
  for (std::thread& t : threads) t.join();
}

const char kScript[] = R"({"*":{"status":200,"body":"answer"}})";

TEST(VlncThreads, ManyAsksKeepAConnectionPerThread) {
  constexpr int kAsks = 60;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad r(road, kScript);
    std::atomic<int> answered{0};
    onThreads([&](int t) {
      std::string answer;
      for (int i = 0; i < kAsks; ++i) {
        const std::string body = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
        if (r.lib->post("rtda/a", body, answer, 30000) == VLCIRRANE_OK && answer == "answer") ++answered;
      }
    });
    EXPECT_EQ(answered.load(), kThreads * kAsks);
    EXPECT_EQ(r.server->requests().size(), static_cast<size_t>(kThreads * kAsks));
    EXPECT_GE(r.server->connections(), 1u);
    EXPECT_LE(r.server->connections(), static_cast<uint64_t>(kThreads));
  }
}

// The codes of the failure table, the same on every thread, and the
// connections each failure ended reopened for the next ask.
TEST(VlncThreads, FailuresGiveTheirCodeOnEveryThread) {
  struct Case {
    const char* name;
    std::string script;
    bool closeAfterAnswer;
    uint32_t timeoutMs;
    int code;
  };
  const Case cases[] = {
      {"status 500", R"({"*":{"status":500,"body":"busy"}})", false, 30000, VLCIRRANE_ERR_HTTP + 500},
      {"time-out", R"({"*":{"status":200,"delay_ms":3000,"body":"late"}})", false, 200,
       VLCIRRANE_ERR_TRANSPORT + 28},
      {"answer too large", R"({"*":{"status":200,"body":"far too long an answer"}})", false, 30000,
       VLCIRRANE_ERR_TOO_LARGE},
      {"closed after each answer", kScript, true, 30000, VLCIRRANE_OK},
  };
  for (const Road& road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      VlncRoad r(road, c.script, c.closeAfterAnswer, "max_answer_bytes = 8\n");
      std::atomic<int> expected{0};
      onThreads([&](int) {
        std::string answer;
        for (int i = 0; i < 4; ++i)
          if (r.lib->post("rtda/a", "{}", answer, c.timeoutMs) == c.code) ++expected;
      });
      EXPECT_EQ(expected.load(), kThreads * 4);
    }
  }
}

TEST(VlncThreads, NameMismatchAndServerGoneOnEveryThread) {
  TempDir certs;
  std::string cert, key;
  ASSERT_TRUE(makeCertificate(certs, "DNS:other.invalid", cert, key));
  CloudServer mismatch(kScript, cert, key);
  TempDir dir;
  VlncLibrary lib(dir, "server = " + mismatch.url(true) + "\n");
  ASSERT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_SSL_CAFILE, cert.c_str()), VLCIRRANE_OK);
  int port = 0;
  {
    CloudServer gone(kScript);
    port = gone.port();
  }
  TempDir goneDir;
  VlncLibrary goneLib(goneDir, "server = http://127.0.0.1:" + std::to_string(port) + "\n");
  std::atomic<int> expected{0};
  onThreads([&](int) {
    std::string answer;
    for (int i = 0; i < 4; ++i) {
      if (lib.post("rtda/a", "{}", answer) == VLCIRRANE_ERR_SSL + 60) ++expected;
      if (goneLib.post("rtda/a", "{}", answer) == VLCIRRANE_ERR_TRANSPORT + 7) ++expected;
    }
  });
  EXPECT_EQ(expected.load(), kThreads * 8);
  EXPECT_EQ(mismatch.requests().size(), 0u);
}

// The client id changes while eight threads ask: every ask is answered, and
// each request carries one of the ids set (never a mix of settings).
TEST(VlncThreads, SettingsChangedWhileAsking) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad r(road, kScript);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread changer([&] {
      for (int i = 0; !done.load(); ++i) {
        r.lib->setOption(nullptr, VLCIRRANE_OPT_CLIENT_ID, i % 2 ? "odd" : "even");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    onThreads([&](int) {
      std::string answer;
      for (int i = 0; i < 25; ++i)
        if (r.lib->post("rtda/a", "{}", answer, 30000) == VLCIRRANE_OK) ++answered;
    });
    done = true;
    changer.join();
    EXPECT_EQ(answered.load(), kThreads * 25);
    for (const std::string& request : r.server->requests()) {
      const bool known = request.find("\"client_id\": \"odd\"") != std::string::npos ||
                         request.find("\"client_id\": \"even\"") != std::string::npos ||
                         request.find("\"client_id\": \"\"") != std::string::npos;
      EXPECT_TRUE(known) << request;
    }
  }
}

}  // namespace
}  // namespace orvel_test
