// The cloud client library itself, bound by name as the plug-in binds it,
// against a scripted server on 127.0.0.1: its settings file, options,
// bounds and codes, and the connections it keeps (counted by the server).
// Each test loads its own copy (the options and kept connections are
// library-wide).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engines/rtda/vlnc_api.h"
#include "runtime/vlnc_binding.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

const char kScript[] = R"({"*":{"status":200,"body":"0123456789abcdef"},"empty":{"status":200,"body":""},)"
                       R"("gone":{"status":410,"body":"no"}})";

TEST(Vlnc, AnswersStatusesAndTheAnswerCap) {
  CloudServer server(kScript);
  TempDir dir;
  VlncLibrary lib(dir, "# test server\n[vlnc]\nserver = " + server.url() + "/\nmax_answer_bytes = 16\n");
  std::string answer;
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_OK);
  EXPECT_EQ(answer, "0123456789abcdef");
  EXPECT_EQ(lib.post("empty", "{}", answer), VLCIRRANE_OK);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(lib.post("gone", "{}", answer), VLCIRRANE_ERR_HTTP + 410);
  // The server is joined with exactly one "/".
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_NE(server.requests()[0].find("\"path\": \"rtda/a\""), std::string::npos) << server.requests()[0];

  TempDir small;
  VlncLibrary capped(small, "server = " + server.url() + "\nmax_answer_bytes = 15\n");
  EXPECT_EQ(capped.post("rtda/a", "{}", answer), VLCIRRANE_ERR_TOO_LARGE);
  EXPECT_EQ(answer, "");
}

TEST(Vlnc, RefusalsBeforeAnythingIsSent) {
  CloudServer server(kScript);
  TempDir dir;
  VlncLibrary lib(dir, "server = " + server.url() + "\n");
  std::string answer;
  for (const char* service : {"", "rtda//a", "../x", "a?b", "a b", "a/./b", "a\r\nb"})
    EXPECT_EQ(lib.post(service, "{}", answer), VLCIRRANE_ERR_SERVICE) << service;
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_USE_SSL, 1), VLCIRRANE_OK);
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_PLAIN_REFUSED);
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_USE_SSL, 2), VLCIRRANE_ERR_ARGUMENT);
  EXPECT_EQ(lib.setOption(nullptr, 99, 0), VLCIRRANE_ERR_OPTION);
  EXPECT_EQ(lib.askAsync(nullptr, nullptr, nullptr, nullptr), VLCIRRANE_ERR_NOT_SUPPORTED);
  vlcirrane_request request{"rtda/a", 100, 1, "x", 1};
  vlcirrane_response* response = nullptr;
  EXPECT_EQ(lib.ask(nullptr, &request, &response), VLCIRRANE_ERR_ARGUMENT);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_STREQ(lib.text(VLCIRRANE_ERR_NO_SERVER), "no server configured");
  EXPECT_STREQ(lib.text(VLCIRRANE_ERR_SSL + 60), "TLS failure");
}

TEST(Vlnc, SettingsFiles) {
  TempDir dir;
  VlncLibrary lib(dir, "");
  std::string answer;
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_NO_SERVER);
  struct Case {
    const char* text;
    int result;
  };
  const Case cases[] = {
      {"server = http://127.0.0.1:1\n", VLCIRRANE_OK},
      {"; comment\n\nserver=https://127.0.0.1:1/base\ntimeout_ms=50\nuse_ssl=1\n", VLCIRRANE_OK},
      {"server = ftp://127.0.0.1/\n", VLCIRRANE_ERR_INI},
      {"server = http://\n", VLCIRRANE_ERR_INI},
      {"server = http://a b/\n", VLCIRRANE_ERR_INI},
      {"timeout_ms = 0\n", VLCIRRANE_ERR_INI},
      {"max_answer_bytes = 999999999999\n", VLCIRRANE_ERR_INI},
      {"colour = blue\n", VLCIRRANE_ERR_INI},
      {"just words\n", VLCIRRANE_ERR_INI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.write("other.ini", c.text);
    EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_INI_PATH, path.c_str()), c.result);
  }
  // A missing file is an empty one: no server.
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_INI_PATH, dir.file("absent.ini").c_str()), VLCIRRANE_OK);
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_NO_SERVER);
  int ssl = -1;
  EXPECT_EQ(lib.getOption(nullptr, VLCIRRANE_OPT_USE_SSL, &ssl), VLCIRRANE_OK);
  EXPECT_EQ(ssl, 0);
}

// Options set by the caller win over the file; the client id travels as a header.
TEST(Vlnc, ClientIdAndCertificateOptions) {
  TempDir certs;
  std::string cert, key;
  ASSERT_TRUE(makeCertificate(certs, "IP:127.0.0.1", cert, key));
  CloudServer server(kScript, cert, key);
  TempDir dir;
  VlncLibrary lib(dir, "server = " + server.url(true) + "\nclient_id = from-file\n");
  std::string answer;
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_SSL + 60);
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_SSL_CAFILE, cert.c_str()), VLCIRRANE_OK);
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_CLIENT_ID, "from-option"), VLCIRRANE_OK);
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_OK);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"client_id\": \"from-option\""), std::string::npos) << requests[0];
}


TEST(VlncConnections, ConsecutiveAsksGoOverOneKeptConnection) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad f(road, kScript);
    std::string answer;
    for (int i = 0; i < 300; ++i) {
      // An answer of another status keeps the connection too.
      const bool gone = i % 50 == 7;
      ASSERT_EQ(f.lib->post(gone ? "gone" : "rtda/a", "{\"n\":" + std::to_string(i) + "}", answer),
                gone ? VLCIRRANE_ERR_HTTP + 410 : VLCIRRANE_OK) << i;
    }
    EXPECT_EQ(f.server->requests().size(), 300u);
    EXPECT_EQ(f.server->connections(), 1u);
  }
}

// A server that closes every connection after its answer, unannounced: the
// next ask finds its kept connection closed and opens another, and no ask
// fails; over HTTPS without a full handshake.
TEST(VlncConnections, KeptConnectionTheServerClosedIsReopened) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad f(road, kScript, true);
    std::string answer;
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK) << i;
      EXPECT_EQ(answer, "0123456789abcdef");
    }
    const auto requests = f.server->requests();
    ASSERT_EQ(requests.size(), 40u);
    EXPECT_EQ(f.server->connections(), 40u);
    // Over HTTPS each new connection resumes the first one's TLS session.
    const bool resumed = requests.back().find("\"session_reused\": true") != std::string::npos;
    EXPECT_EQ(resumed, road.https) << requests.back();
  }
}

// The server takes the request on a kept connection and closes it without
// answering: the request is sent again, once, on a new connection. When the
// new one is dropped as well, the ask fails (libcurl's 52, "empty reply").
TEST(VlncConnections, RequestDroppedOnAKeptConnectionIsSentOnceMore) {
  const std::string ok = R"({"status":200,"body":"fine"})";
  const std::string drop = R"({"drop":true})";
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    {
      VlncRoad f(road, R"({"*":{"sequence":[)" + ok + "," + drop + "," + ok + "]}}");
      std::string answer;
      EXPECT_EQ(f.lib->post("rtda/a", "{\"n\":1}", answer), VLCIRRANE_OK);
      EXPECT_EQ(f.lib->post("rtda/a", "{\"n\":2}", answer), VLCIRRANE_OK);
      EXPECT_EQ(answer, "fine");
      const auto requests = f.server->requests();
      ASSERT_EQ(requests.size(), 3u);
      EXPECT_NE(requests[2].find("\\\"n\\\":2"), std::string::npos) << requests[2];
      EXPECT_EQ(f.server->connections(), 2u);
    }
    {
      VlncRoad f(road, R"({"*":{"sequence":[)" + ok + "," + drop + "," + drop + "," + ok + "]}}");
      std::string answer;
      EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
      EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_ERR_TRANSPORT + 52);
      EXPECT_EQ(f.server->requests().size(), 3u);
      EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
      EXPECT_EQ(f.server->connections(), 3u);
    }
  }
}

// A time-out and a refused answer end their connection; the next ask opens
// a new one and is answered.
TEST(VlncConnections, FailuresEndTheirConnection) {
  const std::string ok = R"({"status":200,"body":"fine"})";
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad f(road, R"({"*":{"sequence":[)" + ok + R"(,{"status":200,"delay_ms":1500,"body":"late"},)" + ok +
                         R"(,{"status":200,"body":"far too long an answer"},)" + ok + "]}}",
               false, "max_answer_bytes = 8\n");
    std::string answer;
    EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(f.lib->post("rtda/a", "{}", answer, 300), VLCIRRANE_ERR_TRANSPORT + 28);
    EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(answer, "fine");
    EXPECT_EQ(f.server->connections(), 2u);
    EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_ERR_TOO_LARGE);
    EXPECT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(f.server->connections(), 3u);
  }
}

// Another server, authority, proxy or client id closes the kept
// connections; setting a value again that is already in force keeps them.
TEST(VlncConnections, ChangedSettingsCloseKeptConnections) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad f(road, kScript);
    std::string answer;
    ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_PROXY, "", "", ""), VLCIRRANE_OK);
    if (road.https) {
      EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_SSL_CAFILE, f.cert().c_str()), VLCIRRANE_OK);
    }
    ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(f.server->connections(), 1u);

    EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_CLIENT_ID, "second"), VLCIRRANE_OK);
    EXPECT_TRUE(openConnectionsReach(*f.server, 0));
    ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(f.server->connections(), 2u);
    EXPECT_NE(f.server->requests().back().find("\"client_id\": \"second\""), std::string::npos);

    if (!road.https) {
      // Through a proxy: the server itself, which answers the proxied
      // request as well; then no proxy again.
      EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_PROXY, f.server->url().c_str(), "", ""), VLCIRRANE_OK);
      EXPECT_TRUE(openConnectionsReach(*f.server, 0));
      ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
      EXPECT_EQ(f.server->connections(), 3u);
      EXPECT_NE(f.server->requests().back().find("\"path\": \"http://127.0.0.1:"), std::string::npos);
      EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_PROXY, "", "", ""), VLCIRRANE_OK);
    } else {
      // The same authority named by folder instead of by file.
      TempDir folder;
      const std::string hashed = folder.file("cert.pem");
      std::filesystem::copy_file(f.cert(), hashed);
      ASSERT_EQ(std::system(("openssl rehash '" + folder.path().string() + "' >/dev/null 2>&1").c_str()), 0);
      EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_SSL_CADIR, folder.path().c_str()), VLCIRRANE_OK);
      ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
      EXPECT_EQ(f.server->connections(), 3u);
    }

    // Another server, named by another settings file; the same file again
    // changes nothing.
    SCloudServerOptions options;
    if (road.https) {
      options.cert = f.cert();
      options.key = f.key();
    }
    CloudServer other(kScript, options);
    TempDir iniDir;
    const std::string ini = iniDir.write("vlnc.ini", "server = " + other.url(road.https) + "\n");
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(f.lib->setOption(nullptr, VLCIRRANE_OPT_INI_PATH, ini.c_str()), VLCIRRANE_OK);
      ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
      EXPECT_EQ(other.connections(), 1u);
    }
    EXPECT_TRUE(openConnectionsReach(*f.server, 0)) << f.server->openConnections();
  }
}

// Unloading the library closes the connection it kept.
TEST(VlncConnections, UnloadClosesKeptConnections) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    VlncRoad f(road, kScript);
    std::string answer;
    ASSERT_EQ(f.lib->post("rtda/a", "{}", answer), VLCIRRANE_OK);
    EXPECT_EQ(f.server->openConnections(), 1u);
    f.lib.reset();
    EXPECT_TRUE(openConnectionsReach(*f.server, 0)) << f.server->openConnections();
  }
}

}  // namespace
}  // namespace orvel_test
