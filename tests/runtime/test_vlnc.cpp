// The cloud client library itself, bound by name as the plug-in binds it,
// against a scripted server on 127.0.0.1: its settings file, options,
// bounds and codes. Each test loads its own copy (the options are
// library-wide).
#include <gtest/gtest.h>

#include <string>

#include "common/platform.h"
#include "engines/rtda/vlnc_api.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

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

const char kScript[] = R"({"*":{"status":200,"body":"0123456789abcdef"},"empty":{"status":200,"body":""},)"
                       R"("gone":{"status":410,"body":"no"}})";

TEST(Vlnc, AnswersStatusesAndTheAnswerCap) {
  CloudServer server(kScript);
  TempDir dir;
  VlncLibrary lib(dir, "# test server\n[vlnc]\nserver = " + server.url() + "/\nmax_answer_bytes = 16\n");
  std::string answer;
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_OK);
  EXPECT_EQ(answer, "0123456789abcdef");
  EXPECT_EQ(lib.post("empty", "{}", answer), VLCIRRANE_OK);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(lib.post("gone", "{}", answer), VLCIRRANE_ERR_HTTP + 410);
  // The server is joined with exactly one "/".
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_NE(server.requests()[0].find("\"path\": \"rtda/a\""), std::string::npos) << server.requests()[0];

  TempDir small;
  VlncLibrary capped(small, "server = " + server.url() + "\nmax_answer_bytes = 15\n");
  EXPECT_EQ(capped.post("rtda/a", "{}", answer), VLCIRRANE_ERR_TOO_LARGE);
  EXPECT_EQ(answer, "");
}

TEST(Vlnc, RefusalsBeforeAnythingIsSent) {
  CloudServer server(kScript);
  TempDir dir;
  VlncLibrary lib(dir, "server = " + server.url() + "\n");
  std::string answer;
  for (const char* service : {"", "rtda//a", "../x", "a?b", "a b", "a/./b", "a\r\nb"})
    EXPECT_EQ(lib.post(service, "{}", answer), VLCIRRANE_ERR_SERVICE) << service;
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_USE_SSL, 1), VLCIRRANE_OK);
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_PLAIN_REFUSED);
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_USE_SSL, 2), VLCIRRANE_ERR_ARGUMENT);
  EXPECT_EQ(lib.setOption(nullptr, 99, 0), VLCIRRANE_ERR_OPTION);
  EXPECT_EQ(lib.askAsync(nullptr, nullptr, nullptr, nullptr), VLCIRRANE_ERR_NOT_SUPPORTED);
  vlcirrane_request request{"rtda/a", 100, 1, "x", 1};
  vlcirrane_response* response = nullptr;
  EXPECT_EQ(lib.ask(nullptr, &request, &response), VLCIRRANE_ERR_ARGUMENT);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_STREQ(lib.text(VLCIRRANE_ERR_NO_SERVER), "no server configured");
  EXPECT_STREQ(lib.text(VLCIRRANE_ERR_SSL + 60), "TLS failure");
}

TEST(Vlnc, SettingsFiles) {
  TempDir dir;
  VlncLibrary lib(dir, "");
  std::string answer;
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_NO_SERVER);
  struct Case {
    const char* text;
    int result;
  };
  const Case cases[] = {
      {"server = http://127.0.0.1:1\n", VLCIRRANE_OK},
      {"; comment\n\nserver=https://127.0.0.1:1/base\ntimeout_ms=50\nuse_ssl=1\n", VLCIRRANE_OK},
      {"server = ftp://127.0.0.1/\n", VLCIRRANE_ERR_INI},
      {"server = http://\n", VLCIRRANE_ERR_INI},
      {"server = http://a b/\n", VLCIRRANE_ERR_INI},
      {"timeout_ms = 0\n", VLCIRRANE_ERR_INI},
      {"max_answer_bytes = 999999999999\n", VLCIRRANE_ERR_INI},
      {"colour = blue\n", VLCIRRANE_ERR_INI},
      {"just words\n", VLCIRRANE_ERR_INI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.write("other.ini", c.text);
    EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_INI_PATH, path.c_str()), c.result);
  }
  // A missing file is an empty one: no server.
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_INI_PATH, dir.file("absent.ini").c_str()), VLCIRRANE_OK);
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_NO_SERVER);
  int ssl = -1;
  EXPECT_EQ(lib.getOption(nullptr, VLCIRRANE_OPT_USE_SSL, &ssl), VLCIRRANE_OK);
  EXPECT_EQ(ssl, 0);
}

// Options set by the caller win over the file; the client id travels as a header.
TEST(Vlnc, ClientIdAndCertificateOptions) {
  TempDir certs;
  std::string cert, key;
  ASSERT_TRUE(makeCertificate(certs, "IP:127.0.0.1", cert, key));
  CloudServer server(kScript, cert, key);
  TempDir dir;
  VlncLibrary lib(dir, "server = " + server.url(true) + "\nclient_id = from-file\n");
  std::string answer;
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_ERR_SSL + 60);
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_SSL_CAFILE, cert.c_str()), VLCIRRANE_OK);
  EXPECT_EQ(lib.setOption(nullptr, VLCIRRANE_OPT_CLIENT_ID, "from-option"), VLCIRRANE_OK);
  EXPECT_EQ(lib.post("rtda/a", "{}", answer), VLCIRRANE_OK);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"client_id\": \"from-option\""), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace orvel_test
