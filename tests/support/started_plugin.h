// The built plug-in started under the host the way orvel-scan starts it:
// default settings (and the given ones), traces off, one session open, the
// streamer found. For the benchmarks, fuzz targets and tests that run whole
// messages; failure names what did not start (empty when everything did).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/module_base.h"
#include "host/plugin_host.h"
#include "host/settings_store.h"

namespace orvel_test {

struct StartedPlugin {
  static constexpr uint64_t kSession = 1;

  // setup: module-wide settings (key, value) made before the plug-in starts.
  explicit StartedPlugin(const std::string& libraryPath,
                         const std::vector<std::pair<std::string, std::string>>& setup = {}) {
    orvelhost::setTraceLevel(0);
    for (const auto& [key, value] : setup) settings.set(key, value);
    if (!host.load(libraryPath, failure) || !host.start(&settings, failure) || !host.openSession(kSession, failure)) {
      if (failure.empty()) failure = "the plug-in did not start";
      return;
    }
    streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
    if (!streamer) failure = "the plug-in has no streamer";
  }
  ~StartedPlugin() { host.release(); }
  StartedPlugin(const StartedPlugin&) = delete;
  StartedPlugin& operator=(const StartedPlugin&) = delete;

  orvelhost::CSettingsStore settings;
  orvelhost::CPluginHost host;
  CAStreamer* streamer = nullptr;
  std::string failure;
};

}  // namespace orvel_test
