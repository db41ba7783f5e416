// The cloud client library bound by name as the plug-in binds it: a copy of
// the built libvlnc.so in a folder of the test's own with the given
// vlnc.ini, its entries and one handle. Each object is a library of its own
// (the options and kept connections are library-wide). Also the roads of
// the connection tests, a server and a library for each.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/platform.h"
#include "engines/rtda/vlnc_api.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {

class VlncLibrary {
 public:
  VlncLibrary(const TempDir& dir, const std::string& ini) {
    module_ = ascommon::platform::loadLibrary((clientFolder(dir, ORVEL_LIB_VLNC, ini) + "/libvlnc.so").c_str());
    EXPECT_NE(module_, nullptr);
    init = bind<vlcirrane_init_fn>("vlcirrane_init");
    uninit = bind<vlcirrane_uninit_fn>("vlcirrane_uninit");
    ask = bind<vlcirrane_ask_fn>("vlcirrane_ask_json");
    askAsync = bind<vlcirrane_ask_async_fn>("vlcirrane_ask_async");
    freeResponse = bind<vlcirrane_free_response_fn>("vlcirrane_free_response");
    text = bind<vlcirrane_text_fn>("vlcirrane_text");
    setOption = bind<vlcirrane_set_option_fn>("vlcirrane_set_option");
    getOption = bind<vlcirrane_get_option_fn>("vlcirrane_get_option");
    if (init) {
      EXPECT_EQ(init(&handle_), VLCIRRANE_OK);
    }
  }
  ~VlncLibrary() {
    if (handle_) uninit(handle_);
    if (module_) ascommon::platform::freeLibrary(module_);
  }

  // The code of one ask; answer receives the body on success.
  int post(const char* service, const std::string& body, std::string& answer, uint32_t timeoutMs = 2000) {
    vlcirrane_request request{service, timeoutMs, 1, body.data(), body.size()};
    vlcirrane_response* response = nullptr;
    const int code = ask(handle_, &request, &response);
    answer.clear();
    if (response) {
      answer.assign(response->data, response->length);
      freeResponse(response);
    }
    return code;
  }

  vlcirrane_init_fn init = nullptr;
  vlcirrane_uninit_fn uninit = nullptr;
  vlcirrane_ask_fn ask = nullptr;
  vlcirrane_ask_async_fn askAsync = nullptr;
  vlcirrane_free_response_fn freeResponse = nullptr;
  vlcirrane_text_fn text = nullptr;
  vlcirrane_set_option_fn setOption = nullptr;
  vlcirrane_get_option_fn getOption = nullptr;

 private:
  template <class F>
  F bind(const char* name) {
    return module_ ? reinterpret_cast<F>(ascommon::platform::librarySymbol(module_, name)) : nullptr;
  }
  void* module_ = nullptr;
  vlcirrane_handle handle_ = nullptr;
};

// The roads of the connection tests: plain HTTP, and HTTPS with the test
// certificate as the configured authority.
struct Road {
  const char* name;
  bool https;
};
inline const Road kRoads[] = {{"http", false}, {"https", true}};

// A server and a library for one road; the certificate made when needed.
class VlncRoad {
  // First made, last gone: the library goes before its folder.
  TempDir certs_;
  TempDir dir_;
  std::string cert_, key_;

 public:
  VlncRoad(const Road& road, const std::string& script, bool closeAfterAnswer = false,
           const std::string& extraIni = "") {
    SCloudServerOptions options;
    options.closeAfterAnswer = closeAfterAnswer;
    if (road.https) {
      EXPECT_TRUE(makeCertificate(certs_, "IP:127.0.0.1", cert_, key_));
      options.cert = cert_;
      options.key = key_;
    }
    server = std::make_unique<CloudServer>(script, options);
    lib = std::make_unique<VlncLibrary>(dir_, "server = " + server->url(road.https) + "\n" + extraIni);
    if (road.https) {
      EXPECT_EQ(lib->setOption(nullptr, VLCIRRANE_OPT_SSL_CAFILE, cert_.c_str()), VLCIRRANE_OK);
    }
  }
  const std::string& cert() const { return cert_; }
  const std::string& key() const { return key_; }

  std::unique_ptr<CloudServer> server;
  std::unique_ptr<VlncLibrary> lib;
};

// Waits (a few seconds at most) until the server has seen its open
// connections go down to want.
inline bool openConnectionsReach(const CloudServer& server, uint64_t want) {
  for (int i = 0; i < 200; ++i) {
    if (server.openConnections() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace orvel_test
