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
#include "fuzz_support.h"
#include "host/property_store.h"
#include "support/started_plugin.h"

namespace {

using orvel_test::StartedPlugin;
// The dispatcher's analysis verb, as the scanner passes it.
constexpr uint32_t kVerbAnalyse = 1;

StartedPlugin& plugin() {
  static StartedPlugin* const p = [] {
    auto* made = new StartedPlugin(orvel_fuzz::libraryPath("liborvelthin.so"));
    if (!made->failure.empty()) {
      std::cerr << "fuzz_message: " << made->failure << '\n';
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
  StartedPlugin& p = plugin();
  orvelhost::CPropertyStore itemBox;
  orvelhost::CPropertyStore outBox;
  CEmlItem item;
  item.itemBox = &itemBox;
  item.outputBox = &outBox;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  item.stream =
      p.streamer->CreateStream(StartedPlugin::kSession, bytes.data(), bytes.size(), nsEmlModules::EML_SUBTYPE_BYTES);
  if (!item.stream) return 0;
  std::string error;
  p.host.dispatchItem(StartedPlugin::kSession, item, kVerbAnalyse, error);
  delete item.stream;
  return 0;
}
