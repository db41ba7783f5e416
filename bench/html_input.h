// HTML input of the HTML benchmarks: the <body> contents of the HTML parts
// of the fixture messages and, when it is there, the shared corpus.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_messages.h"

namespace bench_html {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Soft line breaks and =XX escapes of quoted-printable text.
inline std::string decodeQuotedPrintable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 2 : 1;
    } else if (text[i] == '=' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The contents of every <body> element of the messages' HTML parts, each
// followed by a line break, in list order.
inline std::string corpusBodies() {
  namespace fs = std::filesystem;
  std::string html;
  for (const fs::path& file : orvel_test::testMessages()) {
    std::string message = readFile(file);
    if (message.find("quoted-printable") != std::string::npos) message = decodeQuotedPrintable(message);
    std::string lower = message;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t at = lower.find("<body"); at != std::string::npos; at = lower.find("<body", at + 5)) {
      size_t open = lower.find('>', at);
      size_t end = lower.find("</body>", at);
      if (open == std::string::npos || end == std::string::npos || end < open) break;
      html.append(message, open + 1, end - open - 1);
      html += "\n";
    }
  }
  return html;
}

}  // namespace bench_html
