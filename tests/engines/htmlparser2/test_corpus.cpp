// Robustness over the fixture messages and the shared corpus: every file's bytes, every
// "<html" ... "</html>" span and every text/html body parse without error
// (run under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engines/htmlparser2/html_parser2.h"
#include "engines/htmlparser2/orig_text_pos.h"
#include "recording_listener.h"
#include "support/test_host.h"
#include "support/test_messages.h"

namespace {

namespace fs = std::filesystem;
using orvel_test::TestHostFixture;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// ---- A minimal reader of text/html parts (test use only) -----------------

std::string decodeQuotedPrintable(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '=' && i + 1 < body.size() && (body[i + 1] == '\n' || body[i + 1] == '\r')) {
      i += body[i + 1] == '\r' && i + 2 < body.size() && body[i + 2] == '\n' ? 2 : 1;
    } else if (body[i] == '=' && i + 2 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
      out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += body[i];
    }
  }
  return out;
}

std::string decodeBase64(const std::string& body) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : body) {
    size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The bodies of the parts whose headers say text/html: the headers end at
// the first blank line, the body at the next boundary line ("\n--").
std::vector<std::string> htmlBodies(const std::string& message) {
  std::vector<std::string> bodies;
  const std::string lower = lowered(message);
  size_t at = 0;
  while ((at = lower.find("content-type: text/html", at)) != std::string::npos) {
    size_t headersEnd = lower.find("\n\n", at);
    size_t crlfEnd = lower.find("\r\n\r\n", at);
    size_t skip = 2;
    if (crlfEnd != std::string::npos && (headersEnd == std::string::npos || crlfEnd < headersEnd)) {
      headersEnd = crlfEnd;
      skip = 4;
    }
    if (headersEnd == std::string::npos) break;
    std::string headers = lower.substr(at, headersEnd - at);
    size_t bodyStart = headersEnd + skip;
    size_t bodyEnd = lower.find("\n--", bodyStart);
    if (bodyEnd == std::string::npos) bodyEnd = message.size();
    std::string body = message.substr(bodyStart, bodyEnd - bodyStart);
    if (headers.find("quoted-printable") != std::string::npos) body = decodeQuotedPrintable(body);
    if (headers.find("base64") != std::string::npos) body = decodeBase64(body);
    bodies.push_back(body);
    at = bodyStart;
  }
  return bodies;
}

std::vector<std::string> htmlSpans(const std::string& message) {
  std::vector<std::string> spans;
  const std::string lower = lowered(message);
  size_t at = 0;
  while ((at = lower.find("<html", at)) != std::string::npos) {
    size_t end = lower.find("</html>", at);
    end = end == std::string::npos ? message.size() : end + 7;
    spans.push_back(message.substr(at, end - at));
    at += 5;
  }
  return spans;
}

// Parses a copy of exactly the input's size with every listener of this
// library and asks for every text.
void parseEverything(const std::string& input, bool scriptCheck) {
  if (input.empty() || input[0] == '\0') return;
  std::vector<char> exact(input.begin(), input.end());
  CHTMLParser2 parser;
  orvel_test::RecordingListener recorder;
  CHTMLFillOrigTextPos positions;
  parser.addListener(&recorder);
  parser.addListener(&positions);
  ASSERT_EQ(parser.parseBuffer(exact.data(), exact.size(), true, true, scriptCheck), 0);
  size_t n = 0;
  parser.getAllText(&n);
  parser.getAllTextInterpretted2Forms(&n);
  for (const CHTMLURL* url : parser.getUrls()) {
    url->getInterprettedText(&n);
    url->getDecodedHref(&n);
  }
  for (const CHTMLText* text : parser.getTexts()) text->getInterprettedText(&n);
  EXPECT_FALSE(recorder.events.empty());
}

class Corpus : public TestHostFixture {};

TEST_F(Corpus, EveryMessageParses) {
  const std::vector<fs::path> files = orvel_test::testMessages();
  ASSERT_FALSE(files.empty());
  size_t bodies = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string message = readFile(file);
    for (bool scriptCheck : {false, true}) {
      parseEverything(message, scriptCheck);
      for (const std::string& span : htmlSpans(message)) parseEverything(span, scriptCheck);
      for (const std::string& body : htmlBodies(message)) {
        parseEverything(body, scriptCheck);
        bodies += scriptCheck ? 0 : 1;
      }
    }
  }
  EXPECT_GT(bodies, 5u);  // the fixtures hold six HTML parts, the corpus a dozen
}

TEST_F(Corpus, EveryPrefixOfAnHtmlBodyParses) {
  // Cutting a document anywhere leaves tags, values, comments and references
  // unfinished at the very end of the input.
  std::string body;
  for (const fs::path& file : orvel_test::testMessages()) {
    for (const std::string& b : htmlBodies(readFile(file)))
      if (b.size() > body.size() && b.size() < 4000) body = b;
  }
  ASSERT_FALSE(body.empty());
  for (size_t n = 1; n <= body.size(); ++n) parseEverything(body.substr(0, n), n % 7 == 0);
}

}  // namespace
