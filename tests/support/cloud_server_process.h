// The scripted cloud server (cloud_server.py beside this file) as a process
// of its own on 127.0.0.1 on a free port, over HTTP or HTTPS, stopped by its
// process id when the object goes; the test certificate, made with the
// openssl program; and the folder a client library runs from (a copy of
// libvlnc.so with its vlnc.ini). Free of the test framework, so that the
// benchmarks start the same server (tests use CloudServer, cloud_server.h).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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

struct SCloudServerOptions {
  std::string cert;  // with key: HTTPS; empty: plain HTTP
  std::string key;
  bool closeAfterAnswer = false;  // each connection closed after its first answer, unannounced
  bool record = true;             // each request kept for requests()
  int processes = 1;              // server processes on the one socket (benchmarks)
};

class CloudServerProcess {
 public:
  // script: the JSON script of cloud_server.py. port() is 0 when the server
  // did not start.
  CloudServerProcess(const std::string& script, const SCloudServerOptions& options) : dir_("orvel-cloud") {
    const std::string scriptPath = dir_.write("script.json", script);
    record_ = dir_.file("requests");
    connections_ = dir_.file("connections");
    const std::string portFile = dir_.file("port");
    const std::string program = std::string(ORVEL_SOURCE_DIR) + "/tests/support/cloud_server.py";
    std::vector<std::string> args = {"python3", program, "--script", scriptPath, "--port-file", portFile,
                                     "--connections-file", connections_};
    if (options.record) {
      std::filesystem::create_directory(record_);
      args.insert(args.end(), {"--record", record_});
    }
    if (!options.cert.empty()) args.insert(args.end(), {"--cert", options.cert, "--key", options.key});
    if (options.closeAfterAnswer) args.push_back("--close");
    if (options.processes > 1) args.insert(args.end(), {"--processes", std::to_string(options.processes)});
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
  }
  ~CloudServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  CloudServerProcess(const CloudServerProcess&) = delete;
  CloudServerProcess& operator=(const CloudServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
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
  // The connections the server accepted so far (each counted before its
  // first request is read, so every answered ask is counted).
  uint64_t connections() const { return count(0); }
  // The connections still open (the server learns of a client's close when
  // it next reads from the connection).
  uint64_t openConnections() const { return count(1); }

 private:
  // The n-th number of the connections file ("<accepted> <open>").
  uint64_t count(int n) const {
    const std::string text = readText(connections_);
    const char* at = text.c_str();
    char* end = nullptr;
    uint64_t value = std::strtoull(at, &end, 10);
    if (n == 1) value = std::strtoull(end, nullptr, 10);
    return value;
  }

  TempDir dir_;
  std::string record_;
  std::string connections_;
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
