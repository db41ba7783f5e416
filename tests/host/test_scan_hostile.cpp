// Hostile messages through the whole plug-in: deep nesting, thousands of
// parts, endless headers, broken encodings, NUL bytes and HTML built to make
// work. Each must come out with a verdict and be written back whole; the
// sanitizers of the build fail the scanner's run on any memory fault or leak.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/scan_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reserves the full length first, so the tens of thousands of copies asked for below are appended
// without regrowing the string.
std::string repeat(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Pairs of file name and raw bytes; the names must differ, as the test writes them all into one
// folder. Each message opens with head, whose From line the test looks for again. head holds no
// blank line, so each message that has a body must bring its own.
std::vector<std::pair<std::string, std::string>> hostileMessages() {
  const std::string head = "From: a@example.org\r\nTo: b@example.net\r\nSubject: hostile\r\n";
  std::vector<std::pair<std::string, std::string>> messages;

  std::string nested = head;
  // Each round ends with its delimiter line, so the next round's Content-Type becomes a header of
  // the part just opened: round 0 declares n0 and opens --n0, and round 1's multipart sits inside
  // it. None of the 300 levels is closed.
  for (int i = 0; i < 300; ++i)
    nested += "Content-Type: multipart/mixed; boundary=\"n" + std::to_string(i) + "\"\r\n\r\n--n" + std::to_string(i) +
              "\r\n";
  nested += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  messages.emplace_back("nested.eml", nested);

  std::string wide = head + "Content-Type: multipart/mixed; boundary=\"w\"\r\n\r\n";
  // The counter gives each part a host of its own, h0.example to h4999.example, so no link
  // repeats.
  for (int i = 0; i < 5000; ++i)
    wide += "--w\r\nContent-Type: text/html\r\n\r\n<a href=\"http://h" + std::to_string(i) + ".example/\">x</a>\r\n";
  wide += "--w--\r\n";
  messages.emplace_back("many-parts.eml", wide);

  messages.emplace_back("many-headers.eml",
                        head + repeat("X-Filler: " + std::string(60, 'f') + "\r\n", 20000) + "\r\nbody\r\n");
  // One unfolded line: 17 characters repeated 40000 times make a header value of 680000 bytes.
  messages.emplace_back("long-header.eml", head + "X-Long: " + repeat("=?utf-8?B?4oKs?= ", 40000) + "\r\n\r\nbody\r\n");
  messages.emplace_back(
      "broken-encodings.eml",
      head +
          "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: "
          "base64\r\nContent-Type: text/plain; charset=no-such-charset\r\n\r\n!!!*&^%====\r\n--b\r\n"
          "Content-Transfer-Encoding: quoted-printable\r\nContent-Type: text/html; charset=utf-7\r\n"
          "\r\n=ZZ=\r\n=E2=82\r\n+AGEAYgBj-\r\n--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding:"
          " base64\r\n\r\niVBORw0KGgoAAAANSUhEUgAAAAEAAAAB\r\n");
  std::string nul = head + "Content-Type: text/plain\r\n\r\n";
  // The length is given because a literal alone would end at its first NUL, leaving just "a"; 23
  // counts the four NULs, the last one included.
  nul += std::string("a\0b\0http://x\0.example/\0", 23);
  nul += repeat(std::string(1, '\0'), 5000);
  messages.emplace_back("nul.eml", nul);
  // Both rules of each style block apply to the links and divs below, so 1600 rules meet 800 of
  // each; then 3000 tables nest without being closed.
  messages.emplace_back("css-work.eml", head + "Content-Type: text/html\r\n\r\n<html><body>" +
                                            repeat("<style>a{color:#fff} div a{display:none}</style>", 800) +
                                            repeat("<div><a href=\"http://e.example/\">x</a></div>", 800) +
                                            repeat("<table><tr><td>", 3000) + "</body></html>\r\n");
  messages.emplace_back("no-body.eml", head);
  return messages;
}

TEST(ScanHostile, EveryMessageGetsAVerdictAndIsWrittenWhole) {
  const orvel_test::TempDir temp("orvel-scan-hostile");
  ASSERT_FALSE(temp.path().empty());
  const fs::path& folder = temp.path();
  const auto messages = hostileMessages();
  // Binary mode keeps the CRLFs and NULs as built, and the temporary stream closes at the end of
  // the statement, before the scanner starts.
  for (const auto& [name, bytes] : messages) std::ofstream(folder / name, std::ios::binary) << bytes;

  const testsupport::ScanRun run = testsupport::runScanner(
      "--jobs 2 --json --set /eml/dispatcher/RunAllFilters=1 --set /eml/streamer/InMemoryMaxSize=16777216 --write '" +
      folder.native() + "'");
  const std::string& out = run.out;
  // Which verdict a message gets is not tested here, so either status will do.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << out;
  EXPECT_EQ(out.find("orvel-scan:"), std::string::npos) << out;

  for (const auto& [name, bytes] : messages) {
    SCOPED_TRACE(name);
    EXPECT_NE(out.find("\"file\":\"" + (folder / name).native() + "\""), std::string::npos);
    const std::string written = testsupport::readWholeFile(folder / name);
    // A match at position 0 only: the stamp may not go above the first header.
    EXPECT_EQ(written.rfind("From: a@example.org\r\n", 0), 0u);
    EXPECT_NE(written.find("X-Velmora-SpamStamp:"), std::string::npos);
    // The stamp only adds bytes, so a file shorter than its source has lost some; this is a bound
    // on the size, not a comparison of content.
    EXPECT_GE(written.size(), bytes.size());
  }
}

}  // namespace
