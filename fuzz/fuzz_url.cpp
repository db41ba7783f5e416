// URLs and their components: the extraction from text (with and without
// bare e-mail targets), each found URL's text split into components and
// resolved against the first, and the first line as one URL and as a
// Punycode label both ways.
#include <cstdint>
#include <string>
#include <vector>

#include "common/host_alloc.h"
#include "engines/urlparser/url_components.h"
#include "engines/urlparser/url_parser.h"
#include "fuzz_support.h"

namespace {

void components(const char* text, size_t length, const CUrlComponents* base) {
  CUrlComponents url;
  if (url.parse(text, length) != 0) return;
  size_t n = 0;
  url.getHostLower(&n);
  url.getPathLower(&n);
  url.getQuery(&n);
  url.hasDottedDomain();
  if (base) ascommon::hostFree(url.resolveRelative(*base));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string_view first, rest;
  orvel_fuzz::splitFirstLine(data, size, first, rest);
  CUrlComponents base;
  const bool haveBase = base.parse(first.data(), first.size()) == 0;

  // Labels are short (63 bytes in DNS); the decoding is quadratic in theirs.
  if (first.size() <= 255) {
    std::vector<char> output(4 * first.size() + 64);
    size_t capacity = output.size();
    CUrlComponents::encodePunycodeLabel(first.data(), first.size(), output.data(), &capacity);
    capacity = output.size();
    CUrlComponents::decodePunycodeLabel(first.data(), first.size(), output.data(), &capacity);
  }

  urlutils::URLParser parser;
  parser.init(nullptr);
  for (const bool bare : {false, true}) {
    urlutils::TUrlVector urls;
    size_t length = size;
    parser.extractUrls(text, length, urls, bare);
    for (const urlutils::TUrl& url : urls) {
      if (url.urlText.c_str()) components(url.urlText.c_str(), url.urlText.length(), haveBase ? &base : nullptr);
    }
  }
  return 0;
}
