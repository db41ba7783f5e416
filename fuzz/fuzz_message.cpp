// The whole plug-in on one message, the way orvel-scan runs it: the built
// liborvelthin.so (with the run-time libraries beside it) under the host,
// the message as an in-memory stream of an item with its property stores,
// the dispatcher's analysis through the manager, the item released.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/emlitem.h"
#include "common/eml_stream.h"
#include "common/module_base.h"
#include "fuzz_support.h"
#include "host/plugin_host.h"
#include "host/property_store.h"
#include "host/settings_store.h"

namespace {

constexpr uint64_t kSession = 1;
constexpr uint32_t kVerbAnalyse = 1;

struct Plugin {
  orvelhost::CSettingsStore settings;
  orvelhost::CPluginHost host;
  CAStreamer* streamer = nullptr;
};

Plugin& plugin() {
  static Plugin* const p = [] {
    auto* made = new Plugin();
    orvelhost::setTraceLevel(0);
    std::string error;
    if (!made->host.load(orvel_fuzz::libraryPath("liborvelthin.so"), error) ||
        !made->host.start(&made->settings, error) || !made->host.openSession(kSession, error)) {
      std::cerr << "fuzz_message: the plug-in does not start: " << error << '\n';
      std::abort();
    }
    made->streamer = static_cast<CAStreamer*>(made->host.findModule("Eml Streamer"));
    if (!made->streamer) {
      std::cerr << "fuzz_message: the plug-in has no streamer\n";
      std::abort();
    }
    return made;
  }();
  return *p;
}

}  // namespace

// Starts the plug-in before the first input, so its coverage (and that of
// the libraries it loads) counts from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Plugin& p = plugin();
  orvelhost::CPropertyStore itemBox;
  orvelhost::CPropertyStore outBox;
  CEmlItem item;
  item.itemBox = &itemBox;
  item.outputBox = &outBox;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  item.stream = p.streamer->CreateStream(kSession, bytes.data(), bytes.size(), nsEmlModules::EML_SUBTYPE_BYTES);
  if (!item.stream) return 0;
  std::string error;
  p.host.dispatchItem(kSession, item, kVerbAnalyse, error);
  delete item.stream;
  return 0;
}
