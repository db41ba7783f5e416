// The built plug-in, loaded and started once for a benchmark program, the
// way orvel-scan runs it: its settings, one open session, its streamer.
#pragma once

#include <cstdint>
#include <string>

#include "common/module_base.h"
#include "host/message_scanner.h"
#include "host/plugin_host.h"
#include "host/process_memory.h"
#include "host/settings_store.h"

struct PluginWorld {
  static constexpr uint64_t kSession = 1;

  PluginWorld() {
    std::string error;
    orvelhost::setTraceLevel(0);
    orvelhost::keepFreedHeapMemory();  // as orvel-scan does
    orvelhost::setScannerInMemoryLimit(settings);
    if (!host.load(ORVEL_LIB_ORVELTHIN, error) || !host.start(&settings, error) || !host.openSession(kSession, error)) {
      failure = error;
      return;
    }
    streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
    if (!streamer) failure = "the plug-in has no streamer";
  }
  ~PluginWorld() { host.release(); }
  PluginWorld(const PluginWorld&) = delete;
  PluginWorld& operator=(const PluginWorld&) = delete;

  orvelhost::CMessageScanner scanner() {
    return orvelhost::CMessageScanner(host, streamer, kSession, orvelhost::streamerInMemoryLimit(settings));
  }

  orvelhost::CSettingsStore settings;
  orvelhost::CPluginHost host;
  CAStreamer* streamer = nullptr;
  std::string failure;  // empty when the plug-in is ready
};
