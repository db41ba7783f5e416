// The CSS parser alone: the input as a style sheet and as one element's
// declarations (the style attribute), each over its lower-case copy as the
// tree hands them over.
#include <cstdint>
#include <string>

#include "engines/htmlparser2/css_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  std::string lower = html;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Sheet, declarations, and any other mode (tokenized for its url()s only).
  for (const int32_t mode : {CSSParser::kModeSheet, CSSParser::kModeDeclarations, 2}) {
    CSSParser parser;
    if (!parser.init()) return 0;
    parser.parse(lower.c_str(), html.c_str(), lower.size(), mode);
  }
  return 0;
}
