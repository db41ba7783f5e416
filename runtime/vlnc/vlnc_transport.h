// The library's one transport: an HTTP/1.1 POST through libcurl, one easy
// handle per ask (so asks never share state), TLS always verified.
//
// Thread-safe: libcurl is initialised once (transportReady); post runs on
// any number of threads at once. The answer is capped while it arrives.
#pragma once

#include <cstdint>
#include <string>

#include "vlnc_config.h"

namespace vlnc {

inline constexpr const char* kVersionText = "vlnc 1.0 (libcurl)";

// True once libcurl's global state is ready (initialised on the first call).
bool transportReady();

// Posts length bytes of body to config.server + "/" + service. VLCIRRANE_OK
// with the answer of a 200 status; otherwise the code of the failure
// (vlnc_api.h), with answer empty.
int post(const SConfig& config, const char* service, const char* body, uint64_t length, uint32_t timeoutMs,
         bool json, std::string& answer);

// A short English text for a result code.
const char* codeText(int code);

}  // namespace vlnc
