// The scripted cloud server of the tests (cloud_server.py beside this file,
// run by cloud_server_process.h): started on 127.0.0.1 on a free port, over
// HTTP or HTTPS, stopped by its process id when the object goes; a test
// fails when it does not start.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/json_compat.h"
#include "support/cloud_server_process.h"

namespace orvel_test {

class CloudServer : public CloudServerProcess {
 public:
  // script: the JSON script of cloud_server.py. cert/key empty: plain HTTP.
  CloudServer(const std::string& script, const std::string& cert = "", const std::string& key = "")
      : CloudServer(script, SCloudServerOptions{cert, key}) {}
  CloudServer(const std::string& script, const SCloudServerOptions& options) : CloudServerProcess(script, options) {
    EXPECT_NE(port(), 0) << "the cloud server did not start";
  }
};

// A script that answers every service with one answer.
inline std::string answering(const std::string& body, int status = 200, int delayMs = 0) {
  Json::Value entry;
  entry["body"] = body;
  entry["status"] = status;
  entry["delay_ms"] = delayMs;
  Json::Value script;
  script["*"] = entry;
  return jsoncompat::FastWriter().write(script);
}

}  // namespace orvel_test
