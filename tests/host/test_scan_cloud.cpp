// orvel-scan with the real-time cloud filter asking a scripted cloud server
// on 127.0.0.1 (HTTP and HTTPS) through the built client library: the
// verdicts of hit and clean answers, the stamp, every failure the filter
// tells apart, and the request body the server received.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json_compat.h"
#include "support/cloud_server.h"
#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

// In most tests a CloudServer is given its answer, then scanWith writes the client folder and the
// settings, runs the scanner and parses its JSON line. The checks then read the verdict, the RTDA
// part of the stamp and the requests the server recorded. The server object has to live until the
// scan is over. Recorded requests are JSON texts whose body member is JSON text again, so the
// tests of the request parse twice before they compare with a golden file or with another request.
const std::string kLegit = std::string(ORVEL_EXAMPLES) + "/legit.eml";
const std::string kFixture = std::string(ORVEL_SOURCE_DIR) + "/tests/orvelrtda/fixtures/cloud_request.eml";
const std::string kGolden = std::string(ORVEL_SOURCE_DIR) + "/tests/orvelrtda/fixtures/cloud_request.golden.json";

using orvel_test::answering;

// The verdict stays null when the output holds no JSON line, so tests print run.out to show what
// came instead.
struct CloudScan {
  testsupport::ScanRun run;
  Json::Value verdict;  // the --json line
  double seconds = 0;
};

// Scans message with the filter on, the client library from its own folder
// pointed at server (empty: none configured), and extra settings.
CloudScan scanWith(const TempDir& dir, const std::string& server, const std::string& extra = "",
                   const std::string& message = kLegit) {
  // Without a server the configuration text is empty, which is not the same as a server line with
  // no value.
  const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, server.empty() ? "" : "server = " + server + "\n");
  // The extra settings are appended as they are, so the caller passes whole lines, each ended by a
  // line break.
  const std::string settings = dir.write("settings.ini", "/eml/filter/rtda/Enabled = 1\n"
                                                         "/eml/cloud/vlnc/path = " + folder + "\n" + extra);
  CloudScan scan;
  // The steady clock is not moved by changes of the system time. The span includes starting the
  // process, so a test on time needs a baseline.
  const auto start = std::chrono::steady_clock::now();
  // The quotes are added here, so the path constants of this file carry none and can also be
  // opened directly.
  scan.run = testsupport::runScanner("--json --settings '" + settings + "' '" + message + "'");
  scan.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string& out = scan.run.out;
  // Members are written in name order, so the JSON line begins with categories. The search from
  // the end skips any other text printed before it.
  const size_t line = out.rfind("{\"categories\"");
  if (line != std::string::npos) jsoncompat::parse(out.substr(line), scan.verdict, false);
  return scan;
}

std::string stampOf(const CloudScan& scan) { return scan.verdict["stamp"].asString(); }

TEST(ScanCloud, HitAnswerMakesSpamWithItsScoreAndCategories) {
  // The JSON contains a bracket followed by a quote, in spam(950), which would end a plain raw
  // string early; the j delimiter prevents that. The second literal has no such pair and needs
  // none.
  CloudServer server(answering(R"j({"hit":1,"score":950,"header":"spam(950)",)j"
                               R"("categories":{"phishing":1,"spear_phishing":1,"scam":1,"lottery":1,"malware":0}})"));
  TempDir dir;
  const CloudScan scan = scanWith(dir, server.url());
  ASSERT_EQ(scan.run.status, 1) << scan.run.out;
  EXPECT_TRUE(scan.verdict["spam"].asBool());
  EXPECT_EQ(scan.verdict["score"].asInt(), 950);
  // The flags of the answer are grouped: spear_phishing is listed under phishing and lottery under
  // scam, each name followed by a space. A flag of 0, as for malware, leaves no member at all.
  EXPECT_EQ(scan.verdict["categories"]["phishing"].asString(), "spear_phishing ");
  EXPECT_EQ(scan.verdict["categories"]["scam"].asString(), "lottery ");
  EXPECT_FALSE(scan.verdict["categories"].isMember("malware"));
  EXPECT_NE(stampOf(scan).find("RTDA: [Enabled, Hit: Yes, Details: spam(950)]"), std::string::npos) << stampOf(scan);
  // One message leads to one request.
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST(ScanCloud, CleanAnswerLeavesTheMessageLegit) {
  CloudServer server(answering(R"({"hit":0,"header":"clean"})"));
  TempDir dir;
  const CloudScan scan = scanWith(dir, server.url());
  ASSERT_EQ(scan.run.status, 0) << scan.run.out;
  EXPECT_FALSE(scan.verdict["spam"].asBool());
  // The header text of the answer is passed on as the details even without a hit.
  EXPECT_NE(stampOf(scan).find("RTDA: [Enabled, Hit: No, Details: clean]"), std::string::npos) << stampOf(scan);
}

TEST(ScanCloud, HttpsWithTheConfiguredAuthority) {
  TempDir certs;
  std::string cert, key;
  ASSERT_TRUE(makeCertificate(certs, "IP:127.0.0.1", cert, key));
  CloudServer server(answering(R"({"hit":1,"score":990,"header":"tls spam"})"), cert, key);
  TempDir dir;
  // The file the server presents is also given as the authority, so the certificate is checked
  // against itself.
  const CloudScan scan = scanWith(dir, server.url(true), "/eml/cloud/ssl/cafile = " + cert + "\n");
  ASSERT_EQ(scan.run.status, 1) << scan.run.out;
  EXPECT_EQ(scan.verdict["score"].asInt(), 990);
  EXPECT_NE(stampOf(scan).find("Details: tls spam"), std::string::npos) << stampOf(scan);
}

TEST(ScanCloud, NoServerConfiguredSendsNothingAndSaysSo) {
  TempDir dir;
  const CloudScan scan = scanWith(dir, "");
  ASSERT_EQ(scan.run.status, 0) << scan.run.out;
  // The filter is still reported as enabled; the details alone tell this case from an answer
  // without a hit.
  EXPECT_NE(stampOf(scan).find("RTDA: [Enabled, Hit: No, Details: Error: onPost(1001)]"), std::string::npos)
      << stampOf(scan);
}

// Every failure is a status text in the stamp and a legit verdict.
TEST(ScanCloud, FailuresGiveAStatusAndALegitVerdict) {
  TempDir certs;
  std::string cert, key;
  // This certificate is accepted as an authority below, just as in the HTTPS test, but it names
  // another host. The name is thus the one thing left to fail.
  ASSERT_TRUE(makeCertificate(certs, "DNS:other.invalid", cert, key));
  struct Case {
    const char* name;
    std::string script;
    bool https;
    const char* details;
  };
  // Several answers carry a hit or a high score, such as 990 beside a hit of the wrong kind. A
  // filter that used part of a bad answer would turn the message into spam and fail here. In the
  // err case the header of the answer is shown instead of an error code.
  const Case cases[] = {
      {"empty answer", answering(""), false, "Details: Error: onPost(501)"},
      {"malformed JSON", answering("{\"hit\":1,"), false, "Details: Error: jsonNotValid"},
      {"hit of the wrong kind", answering(R"({"hit":"yes","score":990})"), false, "Details: Error: jsonNotValid"},
      {"category of the wrong kind", answering(R"({"hit":1,"categories":{"scam":[1]}})"), false,
       "Details: Error: jsonNotValid"},
      {"status 500", answering("{}", 500), false, "Details: Error: onPost(20500)"},
      {"err with hits", answering(R"({"hit":0,"hits":["x"],"err":["busy"],"header":"partial"})"), false,
       "Details: partial"},
      {"name mismatch", answering(R"({"hit":1,"score":999})"), true, "Details: Error: ssl(60)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts with no recorded requests, so the count below belongs to
    // this case. Empty certificate and key go with plain HTTP.
    CloudServer server(c.script, c.https ? cert : "", c.https ? key : "");
    TempDir dir;
    const CloudScan scan = scanWith(dir, server.url(c.https), c.https ? "/eml/cloud/ssl/cafile = " + cert + "\n" : "");
    EXPECT_EQ(scan.run.status, 0) << scan.run.out;
    EXPECT_FALSE(scan.verdict["spam"].asBool()) << scan.run.out;
    EXPECT_NE(stampOf(scan).find(c.details), std::string::npos) << stampOf(scan);
    // With HTTPS the connection fails at the certificate, before any request is sent, so none of
    // the message leaves the scanner. The other cases show one request, so a bad answer is not
    // followed by a second try.
    EXPECT_EQ(server.requests().size(), c.https ? 0u : 1u);
  }
}

TEST(ScanCloud, ServerDownIsATransportFailure) {
  int port = 0;
  {
    // The port comes from a server that is gone at the end of this block, so nothing should be
    // listening when the scan connects.
    CloudServer gone(answering("{}"));
    port = gone.port();
  }
  TempDir dir;
  const CloudScan scan = scanWith(dir, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(scan.run.status, 0) << scan.run.out;
  EXPECT_NE(stampOf(scan).find("Details: Error: onPost(10007)"), std::string::npos) << stampOf(scan);
}

// The scan stops waiting at the time-out, long before the answer comes.
TEST(ScanCloud, SlowAnswerEndsAtTheTimeOut) {
  TempDir fastDir;
  CloudServer fast(answering(R"({"hit":0})"));
  // Measures a scan that gets its answer at once, so that a slow machine or process start does not
  // count as waiting.
  const double baseline = scanWith(fastDir, fast.url()).seconds;
  // The answer held back for five seconds would make the message spam. A scan that waited for it
  // would fail on the status as well as on the time.
  CloudServer slow(answering(R"({"hit":1,"score":999})", 200, 5000));
  TempDir dir;
  const CloudScan scan = scanWith(dir, slow.url(), "/eml/filter/rtda/http/Timeout = 300\n");
  EXPECT_EQ(scan.run.status, 0) << scan.run.out;
  EXPECT_NE(stampOf(scan).find("Details: Error: onPost(10028)"), std::string::npos) << stampOf(scan);
  // Allows the 300 ms time-out plus 1.5 seconds of slack. With a baseline of 0.2 seconds the limit
  // is 2.0, well below the 5 seconds of the answer.
  EXPECT_LT(scan.seconds, baseline + 0.3 + 0.5 + 1.0) << "baseline " << baseline;
}

// The envelope of the request for the fixture message, members sorted; the
// build's revision and the kernel version are the machine's own.
// ORVEL_WRITE_GOLDEN=1 rewrites the golden file.
TEST(ScanCloud, RequestBodyHasTheEnvelope) {
  CloudServer server(answering(R"({"hit":0})"));
  TempDir dir;
  const CloudScan scan = scanWith(dir, server.url(), "/eml/product/version = 9.1\n/eml/filter/rtda/query/debug = 1\n",
                                  kFixture);
  ASSERT_EQ(scan.run.status, 0) << scan.run.out;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  Json::Value record, body;
  ASSERT_TRUE(jsoncompat::parse(requests[0], record, false));
  EXPECT_EQ(record["path"].asString(), "rtda/a");
  EXPECT_EQ(record["content_type"].asString(), "application/json");
  const std::string text = record["body"].asString();
  ASSERT_TRUE(jsoncompat::parse(text, body, false)) << text;
  // The body is the compact writer's text: one line, members sorted.
  EXPECT_EQ(text, jsoncompat::FastWriter().write(body));
  const std::string engines = body["pkg"]["engines"].asString();
  // A reverse search limited to position 0 is a test for the beginning of the string.
  EXPECT_EQ(engines.rfind("2.15.11.1314 (r", 0), 0u) << engines;
  // The prefix has 15 characters; 40 for the revision and one for the closing bracket make 56.
  EXPECT_EQ(engines.size(), std::string("2.15.11.1314 (r").size() + 40 + 1) << engines;
  // The placeholders go in after the checks on the raw text and the engines value, which need what
  // was really sent.
  body["pkg"]["engines"] = "<engines>";
  body["pkg"]["osv"] = "<osv>";
  // Being set is enough, whatever the value. Nothing is compared in such a run, so the test has to
  // be run again without the variable to check the new file.
  if (std::getenv("ORVEL_WRITE_GOLDEN")) {
    std::ofstream(kGolden, std::ios::binary) << jsoncompat::StyledWriter().write(body);
    return;
  }
  EXPECT_EQ(jsoncompat::StyledWriter().write(body), readText(kGolden));
}

// The whole request for six messages (plain with hops, HTML with images
// and links, a zip and a 7z attachment, a DKIM-signed one, a delivery-status
// report), byte for byte but for the build's revision and the kernel
// version. ORVEL_WRITE_GOLDEN=1 rewrites the golden files.
TEST(ScanCloud, RequestBodiesOfTheFixtureMessages) {
  const std::string folder = std::string(ORVEL_SOURCE_DIR) + "/tests/orvelrtda/fixtures/";
  // A new server for each message makes requests[0] the request of that message.
  for (const char* name : {"request-plain", "request-html", "request-zip", "request-7z", "request-dkim", "request-report"}) {
    SCOPED_TRACE(name);
    CloudServer server(answering(R"({"hit":0})"));
    TempDir dir;
    const CloudScan scan = scanWith(dir, server.url(), "", folder + name + ".eml");
    ASSERT_EQ(scan.run.status, 0) << scan.run.out;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    Json::Value record, body;
    ASSERT_TRUE(jsoncompat::parse(requests[0], record, false));
    const std::string text = record["body"].asString();
    ASSERT_TRUE(jsoncompat::parse(text, body, false)) << text;
    EXPECT_EQ(text, jsoncompat::FastWriter().write(body));
    body["pkg"]["engines"] = "<engines>";
    body["pkg"]["osv"] = "<osv>";
    const std::string golden = folder + name + ".golden.json";
    if (std::getenv("ORVEL_WRITE_GOLDEN")) {
      std::ofstream(golden, std::ios::binary) << jsoncompat::StyledWriter().write(body);
      // Goes on with the next name, so one run rewrites all six files.
      continue;
    }
    EXPECT_EQ(jsoncompat::StyledWriter().write(body), readText(golden));
  }
}

// The request body scanning message sends, without the members that differ
// from build to build.
Json::Value requestFor(const std::string& message) {
  CloudServer server(answering(R"({"hit":0})"));
  TempDir dir;
  const CloudScan scan = scanWith(dir, server.url(), "", message);
  EXPECT_EQ(scan.run.status, 0) << scan.run.out;
  const auto requests = server.requests();
  Json::Value record, body;
  // The order matters: the count is checked before the first request is touched, and the record is
  // parsed before its body is read.
  if (requests.size() != 1 || !jsoncompat::parse(requests[0], record, false) ||
      !jsoncompat::parse(record["body"].asString(), body, false)) {
    ADD_FAILURE() << "no request for " << message;
    return body;
  }
  body["pkg"]["engines"] = "<engines>";
  body["pkg"]["osv"] = "<osv>";
  return body;
}

// A single-part message whose Content-Type is written in capitals sends the
// request of its lower-case twin: the same words, links, fingerprints and
// heuristics, the body read as text.
TEST(ScanCloud, TopLevelTypeInCapitalsSendsTheLowerCaseRequest) {
  const std::string plain =
      readText(std::string(ORVEL_SOURCE_DIR) + "/tests/orvelrtda/fixtures/request-plain.eml");
  const std::string typeLine = "Content-Type: text/plain; charset=us-ascii";
  const size_t at = plain.find(typeLine);
  ASSERT_NE(at, std::string::npos);
  const size_t bodyAt = plain.find("\n\n", at);
  ASSERT_NE(bodyAt, std::string::npos);
  const std::string html =
      "<html><body><p>Hello Dave,</p>\n<p>your order ships today. <a href=\"https://track.sender.example/o/4711\">"
      "Track it</a> or ask at <a href=\"mailto:orders@sender.example\">orders@sender.example</a>.</p></body></html>\n";
  // Swaps the type line and the body and keeps the header fields between them. The middle piece
  // runs from the end of the type line through the blank line, whose two line breaks are the 2
  // added to bodyAt.
  const auto written = [&](const std::string& type, const std::string& body) {
    const size_t after = at + typeLine.size();
    return plain.substr(0, at) + "Content-Type: " + type + "; charset=us-ascii" +
           plain.substr(after, bodyAt + 2 - after) + body;
  };
  TempDir dir;
  struct Case {
    std::vector<std::string> types;  // the lower-case form first
    std::string body;
  } cases[] = {
      {{"text/plain", "TEXT/PLAIN", "Text/Plain"}, plain.substr(bodyAt + 2)},
      {{"text/html", "TEXT/HTML"}, html},
  };
  for (const Case& c : cases) {
    // The two files have different names, so equal requests also mean that the file name is not
    // part of them.
    const Json::Value twin = requestFor(dir.write("twin.eml", written(c.types[0], c.body)));
    EXPECT_NE(twin["ms"]["b"].asInt(), 1) << jsoncompat::StyledWriter().write(twin["ms"]);
    // Without words in the twin, two equally empty requests would pass the comparison below.
    EXPECT_GT(twin["chars"]["words"].asInt(), 0);
    // Starts at 1 because the first type is the twin itself.
    for (size_t i = 1; i < c.types.size(); ++i) {
      SCOPED_TRACE(c.types[i]);
      const Json::Value request = requestFor(dir.write("case.eml", written(c.types[i], c.body)));
      EXPECT_EQ(jsoncompat::StyledWriter().write(request), jsoncompat::StyledWriter().write(twin));
    }
  }
}

}  // namespace
}  // namespace orvel_test
