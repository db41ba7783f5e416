// The cloud client over the built client library and its fakes: loading,
// the JSON fall-back, service names, options, and the outcome of a call.
#include "engines/rtda/cirrane_client.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json_compat.h"
#include "engines/rtda/rtda_query.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace orvel_test {
namespace {

using ascommon::sstring;

// Matches by substring over the traces the host has collected so far. Nothing in this suite clears
// them, so a line left by an earlier step of the same test also counts, and the text searched for
// must be specific to the step being checked.
bool traced(const TestHost& host, const std::string& text) {
  for (const auto& line : host.traces())
    if (line.text.find(text) != std::string::npos) return true;
  return false;
}

// Keyed by service path, with "*" as the fall-back. A request for eml/submit_fp has no entry of
// its own and gets status 200 with {"hit":0}, while rtda/missing gets 404 and the body "x".
const char kAnswer[] = R"({"*":{"status":200,"body":"{\"hit\":0}"},"rtda/missing":{"status":404,"body":"x"}})";

class CirraneClientTest : public ::testing::Test {
 protected:
  // A folder with the given build of the library as libvlnc.so, pointed at
  // server (none when empty).
  std::string folder(const char* library, const std::string& server) {
    // With no server the settings text is empty rather than holding a blank "server = " line. The
    // tests that expect VLCIRRANE_ERR_NO_SERVER depend on this.
    return clientFolder(dir_, library, server.empty() ? "" : "server = " + server + "\n");
  }
  // The server's first record, after checking how many it holds.
  static Json::Value firstRequest(const CloudServer& server, size_t count) {
    // The count covers all requests, but just the first is parsed. EXPECT is used because the
    // ASSERT macros cannot return from a function that yields a value. With no request the record
    // stays null and its members read as empty text, so the caller's comparisons fail instead of
    // crashing.
    const auto requests = server.requests();
    Json::Value record;
    EXPECT_EQ(requests.size(), count);
    if (!requests.empty()) {
      EXPECT_TRUE(jsoncompat::parse(requests[0], record, false));
    }
    return record;
  }
  int32_t ask(CCirraneClient& client, const char* url, sstring& answer, int32_t json = 1) {
    return client.Request(sstring(url), sstring("{\"q\":1}"), answer, 2000, json);
  }

  // Locals of a test body, such as the client and the server, are destroyed before the fixture's
  // members, so the host and the folder outlive the client that uses them.
  TestHost host_;
  TempDir dir_{"orvel-client"};
};

TEST_F(CirraneClientTest, AsksThroughTheLibraryAndKeepsTheServiceName) {
  CloudServer server(kAnswer);
  CCirraneClient client;
  ASSERT_EQ(client.Load(sstring(folder(ORVEL_LIB_VLNC, server.url()).c_str()), sstring("client-7"), 1), 0);
  sstring answer;
  EXPECT_EQ(ask(client, "cloud/eml/submit_fp", answer), 0);
  EXPECT_STREQ(answer.c_str(), "{\"hit\":0}");
  // An HTTP status other than success comes back as 20000 plus the status, here 20000 + 404. The
  // body "x" is not handed over, and the text left in answer by the previous call is cleared.
  EXPECT_EQ(ask(client, "cloud/rtda/missing", answer), 20404);
  EXPECT_TRUE(answer.empty());
  // Both calls reached the server, the 404 included. The record examined is that of the first,
  // which is why the path below is eml/submit_fp: the part before the first slash, "cloud", has
  // been dropped.
  const Json::Value record = firstRequest(server, 2);
  EXPECT_EQ(record["path"].asString(), "eml/submit_fp");
  EXPECT_EQ(record["content_type"].asString(), "application/json");
  EXPECT_EQ(record["client_id"].asString(), "client-7");
  EXPECT_EQ(record["body"].asString(), "{\"q\":1}");
  EXPECT_TRUE(traced(host_, "[Cirrane Client] Service eml/submit_fp response 0"));
}

// The missing entry point is optional: the library still loads and the request succeeds although
// its json argument is 1. The visible difference is the content type, application/octet-stream in
// place of application/json.
TEST_F(CirraneClientTest, WithoutAskJsonJsonRequestsUseAsk) {
  CloudServer server(kAnswer);
  CCirraneClient client;
  ASSERT_EQ(client.Load(sstring(folder(ORVEL_LIB_VLNC_NOASKJSON, server.url()).c_str()), sstring(""), 1), 0);
  sstring answer;
  EXPECT_EQ(ask(client, "cloud/rtda/a", answer), 0);
  EXPECT_EQ(firstRequest(server, 1)["content_type"].asString(), "application/octet-stream");
}

// Unlike the JSON entry point, this one is required. Load fails as a whole, leaves the client
// unloaded, and the trace names the symbol that was not found.
TEST_F(CirraneClientTest, LibraryWithoutTextDoesNotLoad) {
  CCirraneClient client;
  EXPECT_EQ(client.Load(sstring(folder(ORVEL_LIB_VLNC_NOTEXT, "").c_str()), sstring(""), 1), -1);
  EXPECT_FALSE(client.isLoaded());
  EXPECT_TRUE(traced(host_, "[Cirrane Client] Load error"));
  EXPECT_TRUE(traced(host_, "vlcirrane_text"));
}

// A library of another kind in its place, or a library that failed to load
// after a good one: the good one stays in use.
TEST_F(CirraneClientTest, LibraryOfAnotherKindKeepsTheLoadedOne) {
  CCirraneClient client;
  const sstring good(folder(ORVEL_LIB_VLNC, "").c_str());
  ASSERT_EQ(client.Load(good, sstring(""), 1), 0);
  TempDir other{"orvel-client"};
  const sstring wrong(clientFolder(other, ORVEL_LIB_PATTLIB, "").c_str());
  // A result of 0 does not prove that the folder passed in is the one in use. Here the new library
  // was refused and the 0 comes from sending the options to the old one, so libraryFolder() is
  // what tells them apart.
  EXPECT_EQ(client.Load(wrong, sstring(""), 1), 0);  // the options reach the library kept
  EXPECT_TRUE(client.libraryFolder() == good);
  EXPECT_TRUE(traced(host_, "undefined symbol: vlcirrane_init"));
  // With the option step off, nothing follows the failed load to replace its result, and the same
  // folder now gives -1.
  EXPECT_EQ(client.Load(wrong, sstring(""), 0), -1);
  sstring answer;
  // This code comes from a loaded library without a server. An unloaded client would have answered
  // -551, so the good library is still answering.
  EXPECT_EQ(ask(client, "cloud/rtda/a", answer), VLCIRRANE_ERR_NO_SERVER);
}

TEST_F(CirraneClientTest, LoadFailuresAndTheUnloadedClient) {
  CCirraneClient client;
  sstring answer("left over");
  // The service name is worked out before the client notices that no library is loaded, so the
  // trace below can name rtda/a. The old answer text is cleared on this path as well.
  EXPECT_EQ(ask(client, "cloud/rtda/a", answer), -551);
  EXPECT_TRUE(answer.empty());
  EXPECT_TRUE(traced(host_, "[Cirrane Client] Cirrane library not loaded"));
  EXPECT_TRUE(traced(host_, "[Cirrane Client] Service rtda/a response -551"));
  // An empty folder name is refused as an argument with -801, while a name that leads to no
  // library is a load failure, -1.
  EXPECT_EQ(client.Load(sstring(""), sstring(""), 1), -801);
  EXPECT_EQ(client.Load(sstring(dir_.file("none").c_str()), sstring(""), 1), -1);
  EXPECT_EQ(client.PushInfo(sstring("cloud/x"), sstring("d"), 100, 0), -3);
  EXPECT_EQ(client.GetVersion(), nullptr);
}

TEST_F(CirraneClientTest, ServiceNamesAndNoServer) {
  CCirraneClient client;
  const sstring where(folder(ORVEL_LIB_VLNC, "").c_str());
  ASSERT_EQ(client.Load(where, sstring(""), 1), 0);
  // The same folder again: nothing reloaded, the options sent again.
  ASSERT_EQ(client.Load(where, sstring(""), 1), 0);
  EXPECT_TRUE(client.libraryFolder() == where);
  sstring answer;
  // Two different failures share -801 and are told apart by their traces: a URL without a slash
  // has no service part, and "cloud/" has one that is empty.
  EXPECT_EQ(ask(client, "no-slash", answer), -801);
  EXPECT_TRUE(traced(host_, "failed to get service name of url[no-slash]"));
  EXPECT_EQ(ask(client, "cloud/", answer), -801);
  EXPECT_TRUE(traced(host_, "[Cirrane Client] error: service name invalid"));
  EXPECT_EQ(ask(client, "cloud/rtda/a", answer), VLCIRRANE_ERR_NO_SERVER);
  // No server is set, yet the result is not VLCIRRANE_ERR_NO_SERVER: the name with ".." is refused
  // before the lack of a server matters.
  EXPECT_EQ(ask(client, "cloud/rtda/../a", answer), VLCIRRANE_ERR_SERVICE);
  // With a library loaded the failure is -500, against -3 from the unloaded client in the test
  // above.
  EXPECT_EQ(client.PushInfo(sstring("cloud/x"), sstring("d"), 100, 1), -500);
  EXPECT_STREQ(client.GetVersion(), "vlnc 1.0 (libcurl)");
  sstring service;
  // The cut is made at the first slash only, so the slash inside eml/submit_fn survives.
  EXPECT_EQ(CCirraneClient::getServiceName(sstring("host/eml/submit_fn"), service), 0);
  EXPECT_STREQ(service.c_str(), "eml/submit_fn");
}

// Without the option step the library reads vlnc.ini beside itself; the CA
// options still reach it when asked for.
TEST_F(CirraneClientTest, LibraryFolderWithoutOptionsKeepsItsOwnSettings) {
  TempDir certs;
  std::string cert, key;
  ASSERT_TRUE(makeCertificate(certs, "IP:127.0.0.1", cert, key));
  CloudServer server(kAnswer, cert, key);
  sstring answer;
  {
    CCirraneClient client;
    ASSERT_EQ(client.Load(sstring(folder(ORVEL_LIB_VLNC, server.url(true)).c_str()), sstring(""), 0), 0);
    // The TLS code of libcurl is added to VLCIRRANE_ERR_SSL. Code 60 is its failure to verify the
    // peer's certificate, which also shows that the server address was read although no options
    // were sent.
    EXPECT_EQ(ask(client, "cloud/rtda/a", answer), VLCIRRANE_ERR_SSL + 60);  // the test's authority is unknown
  }
  TempDir other{"orvel-client"};
  CCirraneClient client;
  // The CA file is set before Load, since it is handed over during loading. The final argument,
  // true, sends it even though the option step is off, and the request that failed above now
  // succeeds.
  client.SetCAFile(sstring(cert.c_str()));
  ASSERT_EQ(client.Load(sstring(clientFolder(other, ORVEL_LIB_VLNC, "server = " + server.url(true) + "\n").c_str()),
                        sstring(""), 0, true),
            0);
  EXPECT_EQ(ask(client, "cloud/rtda/a", answer), 0);
  EXPECT_STREQ(answer.c_str(), "{\"hit\":0}");
}

// Codes strictly between 30000 and 40000 count as TLS errors: 30005 gives class 226 and sslCode
// 30005 - 30000 = 5. Both end points fall outside and are reported like other failures, with class
// 223 and sslCode 0.
TEST(ClientError, OutcomeOfALibraryCode) {
  TestHost host;
  struct Case {
    int32_t code;
    const char* message;
    uint32_t errorClass;
    uint32_t ssl;
    uint8_t clientError;
  };
  const Case cases[] = {
      {0, "", 0, 0, 0},
      {-551, "Error: onPost(-551)", 223, 0, 1},
      {30005, "Error: ssl(5)", 226, 5, 1},
      {30060, "Error: ssl(60)", 226, 60, 1},
      {30000, "Error: onPost(30000)", 223, 0, 1},
      {40000, "Error: onPost(40000)", 223, 0, 1},
      {501, "Error: onPost(501)", 223, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const nsEmlModules::SRTDAClientError e = nsEmlModules::getClientError(true, c.code, nsEmlModules::kNoTransportCode);
    // The text for code 0 may have a null pointer instead of an empty string, and EXPECT_STREQ
    // treats those two as different.
    EXPECT_STREQ(e.message.c_str() ? e.message.c_str() : "", c.message);
    EXPECT_STREQ(e.source.c_str(), "vlnc");
    EXPECT_EQ(e.errorClass, c.errorClass);
    EXPECT_EQ(e.sslCode, c.ssl);
    EXPECT_EQ(e.clientError, c.clientError);
    // Negative codes are kept modulo 2^32, so -551 is stored as 4294966745.
    EXPECT_EQ(e.libraryCode, static_cast<uint32_t>(c.code));
  }
  // A transport code adds to the library's message; 0 clears what is not kept.
  EXPECT_STREQ(nsEmlModules::getClientError(true, -1, 7).message.c_str(), "Error: onPost(-1)(7)");
  // With transport code 0 the clientError flag depends on the library code: -1 loses it, while
  // 30005, a TLS error, keeps it.
  EXPECT_EQ(nsEmlModules::getClientError(true, -1, 0).clientError, 0);
  EXPECT_EQ(nsEmlModules::getClientError(true, 30005, 0).clientError, 1);
}

}  // namespace
}  // namespace orvel_test
