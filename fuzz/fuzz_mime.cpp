// The MIME packer on any bytes: unpack (narrow or wide headers, by the
// input's length), walk every entity (headers both ways, children, raw and
// decoded bodies, the packer's commands), change a header, repack.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

namespace {

void walk(IMessagePacker* packer, IMimeEntity* root) {
  std::vector<IMimeEntity*> pending{root};
  std::vector<char> name, value, body;
  std::vector<char16_t> wideName, wideValue;
  char text[256];
  while (!pending.empty()) {
    IMimeEntity* entity = pending.back();
    pending.pop_back();
    uint32_t maxName = 0, maxValue = 0;
    entity->GetHeaderLimits(&maxName, &maxValue);
    name.resize(4u * maxName + 1u);
    value.resize(4u * maxValue + 1u);
    if (entity->GetCharMode() == stowkit::kCharModeWide) {
      wideName.resize(maxName + 1u);
      wideValue.resize(maxValue + 1u);
      while (entity->NextHeaderWide(wideName.data(), wideValue.data())) {
      }
    } else {
      while (entity->NextHeader(name.data(), value.data())) {
      }
    }
    entity->GetContentType(text, sizeof text);
    entity->GetParameter("charset", text, sizeof text);
    entity->FindHeader("Subject", text, sizeof text);
    entity->GetTransferEncoding();
    uint64_t a = 0, b = 0, c = 0;
    entity->GetOffsets(&a, &b, &c);
    for (const int32_t flags : {stowkit::kBodyDecoded, stowkit::kBodyRaw}) {
      const int32_t size = entity->GetBody(nullptr, 0, flags);
      if (size <= 0) continue;
      body.resize(static_cast<size_t>(size));
      entity->GetBody(body.data(), static_cast<uint32_t>(size), flags);
    }
    packer->Command(stowkit::kCmdForceText, entity, nullptr, 0);
    packer->Command(stowkit::kCmdMissingCloseBoundary, entity, nullptr, 0);
    IMimeEntity* child = nullptr;
    while (entity->NextChild(&child))
      if (child) pending.push_back(child);
  }
}

}  // namespace

// Loads the libraries before the first input, so their coverage counts
// from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvel_fuzz::packer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IMessagePacker* packer = orvel_fuzz::packer();
  if (!packer) return 0;
  packer->SetOption(stowkit::kOptWideHeaders, static_cast<intptr_t>(size & 1));
  IMimeEntity* root = packer->Unpack(reinterpret_cast<const char*>(data), size, true);
  if (!root) return 0;
  walk(packer, root);
  root->SetHeader("X-Orvel-Fuzz", "a value\r\nwith a line break", stowkit::kSetHeaderReplace);
  char* content = nullptr;
  if (packer->GetContent(root, &content, true) >= 0 && content) {
    packer->SetOption(stowkit::kOptReleaseContent, reinterpret_cast<intptr_t>(content));
  } else {
    packer->Close(root, nullptr, 0, 0, 0);
  }
  return 0;
}
