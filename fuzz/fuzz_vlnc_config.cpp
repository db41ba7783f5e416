// The cloud client library's settings-file parser on arbitrary bytes, with
// the caller's overrides applied to what it read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/vlnc/vlnc_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > vlnc::kMaxFileBytes) return 0;  // readConfigFile refuses larger files
  const std::string text(reinterpret_cast<const char*>(data), size);
  vlnc::SConfig config;
  std::string error;
  if (vlnc::parseConfig(text, config, error) != 0) return 0;
  vlnc::SOverrides overrides;
  overrides.proxy = "http://proxy.example:3128";
  overrides.useSsl = 1;
  vlnc::applyOverrides(config, overrides);
  return 0;
}
