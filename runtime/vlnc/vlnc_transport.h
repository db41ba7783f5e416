// The library's one transport: HTTP/1.1 POSTs through libcurl over kept-alive
// connections, TLS always verified.
//
// Connections: an ask takes an idle kept connection (an easy handle with its
// open connection, its TLS session and the CA store it loaded) or opens a
// new one, and gives it back when its answer came: consecutive asks of one
// thread go over one connection, and never two asks over one at once. A kept
// connection the server closed is reopened by libcurl (resuming its TLS
// session), once, when nothing of the answer was read; a time-out, a
// transport or TLS failure or a refused answer closes the connection. The
// settings carry a generation: when it changes (closeConnections), every kept
// connection is closed, and so are they all when the library is unloaded.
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

// Posts length bytes of body to config.server + "/" + service, on a
// connection made for the settings of that generation. VLCIRRANE_OK with the
// answer of a 200 status; otherwise the code of the failure (vlnc_api.h),
// with answer empty.
int post(const SConfig& config, uint64_t generation, const char* service, const char* body, uint64_t length,
         uint32_t timeoutMs, bool json, std::string& answer);

// The settings are now of the given generation: closes every kept
// connection (those of running asks when their ask ends).
void closeConnections(uint64_t generation);

// A short English text for a result code.
const char* codeText(int code);

}  // namespace vlnc
