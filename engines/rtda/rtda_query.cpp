/*
 * Turns the result codes of one client call into an error record with a readable message, a source
 * and an output class. The library code is applied first and the transport code second, so the
 * transport code can extend, replace or clear what the library code set.
 */
#include "engines/rtda/rtda_query.h"

#include <cstdio>
#include <cstring>

namespace nsEmlModules {

namespace {

void appendNumber(ascommon::sstring& text, long long value) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "(%lld)", value);
  text.append(buffer, static_cast<size_t>(n));
}

void setText(ascommon::sstring& text, const char* value) { text.assign(value, std::strlen(value)); }

}  // namespace

SRTDAClientError getClientError(bool hasLibraryCode, int32_t c, uint32_t t) {
  SRTDAClientError e;
  if (hasLibraryCode) {
    setText(e.source, "vlnc");
    if (c != 0) e.libraryCode = static_cast<uint32_t>(c);
    // Code 30035 gives "ssl(35)", and keep protects it from the reset that a transport code of 0
    // brings below.
    if (c >= 30001 && c < 40000) {
      setText(e.message, "ssl");
      appendNumber(e.message, c - 30000);
      e.errorClass = RTDA_CLASS_SSL;
      e.sslCode = static_cast<uint32_t>(c - 30000);
      e.clientError = 1;
      e.keep = 1;
    } else if (c != 0) {
      setText(e.message, "onPost");
      appendNumber(e.message, c);
      e.clientError = 1;
      e.errorClass = RTDA_CLASS_REQUEST_FAILED;
    }
  }
  if (t != kNoTransportCode) {
    setText(e.source, "curl");
    // A failure adds to the text already there: library code 5 and transport code 7 give "Error:
    // onPost(5)(7)".
    if (t != 0) {
      if (e.message.empty()) setText(e.message, "onPost");
      e.transportCode = t;
      appendNumber(e.message, t);
      e.clientError = 1;
      e.errorClass = RTDA_CLASS_REQUEST_FAILED;
    } else if (!e.keep) {
      // A transport success withdraws a library failure not marked keep; libraryCode and source
      // stay set.
      e.clientError = 0;
      e.errorClass = 0;
      setText(e.message, "");
    }
  }
  if (!e.message.empty()) e.message = ascommon::sstring(ascommon::sstring("Error: "), e.message);
  return e;
}

}  // namespace nsEmlModules
