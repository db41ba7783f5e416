// The scripted cloud server of the tests (cloud_server.py beside this file):
// started on 127.0.0.1 on a free port, over HTTP or HTTPS, stopped by its
// process id when the object goes. Also the test certificate (made with the
// openssl program into the test's own folder) and the folder a test's
// client library runs from (a copy of libvlnc.so with its vlnc.ini).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace orvel_test {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A self-signed certificate and key in folder for the given subjectAltName
// ("IP:127.0.0.1", "DNS:other.invalid"); false when openssl failed.
inline bool makeCertificate(const TempDir& folder, const std::string& altName, std::string& cert, std::string& key) {
  cert = folder.file("cert.pem");
  key = folder.file("key.pem");
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=orvel-test -addext subjectAltName=" + altName + " -keyout '" + key +
                              "' -out '" + cert + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class CloudServer {
 public:
  // script: the JSON script of cloud_server.py. cert/key empty: plain HTTP.
  CloudServer(const std::string& script, const std::string& cert = "", const std::string& key = "")
      : dir_("orvel-cloud") {
    const std::string scriptPath = dir_.write("script.json", script);
    record_ = dir_.file("requests");
    std::filesystem::create_directory(record_);
    const std::string portFile = dir_.file("port");
    const std::string program = std::string(ORVEL_SOURCE_DIR) + "/tests/support/cloud_server.py";
    std::vector<std::string> args = {"python3", program, "--script", scriptPath, "--record", record_,
                                     "--port-file", portFile};
    if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    for (int i = 0; i < 200 && port_ == 0 && pid_ > 0; ++i) {
      const std::string text = readText(portFile);
      if (!text.empty()) port_ = std::atoi(text.c_str());
      else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_NE(port_, 0) << "the cloud server did not start";
  }
  ~CloudServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  int port() const { return port_; }
  std::string url(bool https = false) const {
    return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  // The recorded requests (cloud_server.py's records, as JSON texts), in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (size_t n = 0;; ++n) {
      const auto path = std::filesystem::path(record_) / (std::to_string(n) + ".json");
      if (!std::filesystem::exists(path)) break;
      out.push_back(readText(path));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::string record_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A folder holding a copy of the client library and its vlnc.ini, for
// "/eml/cloud/vlnc/path".
inline std::string clientFolder(const TempDir& dir, const std::string& library, const std::string& ini) {
  const std::filesystem::path folder = dir.path() / "vlnc";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(library, folder / "libvlnc.so", std::filesystem::copy_options::overwrite_existing);
  std::ofstream(folder / "vlnc.ini") << ini;
  return folder.string();
}

}  // namespace orvel_test
