// Loads a build of libstowkit.so by path and reaches the packer through its
// exported entries, the way the plug-in's loader does; plus small walkers
// that read a tree as the header and parts breakers do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/stowkit_api.h"
#include "support/test_messages.h"

namespace orvel_test {

class StowkitBinding {
 public:
  explicit StowkitBinding(const char* path) : handle_(ascommon::platform::loadLibrary(path)) {
    if (!handle_) return;
    request = reinterpret_cast<stowkit::RequestInterfaceFn>(symbol(stowkit::kRequestInterfaceName));
    release = reinterpret_cast<stowkit::ReleaseInterfaceFn>(symbol(stowkit::kReleaseInterfaceName));
    void* out = nullptr;
    if (request && request(stowkit::kPackerKindMime, &out)) packer = static_cast<IMessagePacker*>(out);
  }
  ~StowkitBinding() {
    if (packer && release) {
      void* iface = packer;
      release(&iface);
    }
    if (handle_) ascommon::platform::freeLibrary(handle_);
  }
  StowkitBinding(const StowkitBinding&) = delete;
  StowkitBinding& operator=(const StowkitBinding&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const char* name) const { return ascommon::platform::librarySymbol(handle_, name); }

  stowkit::RequestInterfaceFn request = nullptr;
  stowkit::ReleaseInterfaceFn release = nullptr;
  IMessagePacker* packer = nullptr;

 private:
  void* handle_;
};

// A tree closed through the packer when it goes out of scope.
class TreeHandle {
 public:
  TreeHandle(IMessagePacker* packer, const std::string& message)
      : packer_(packer), root_(packer->Unpack(message.data(), message.size(), true)) {}
  ~TreeHandle() {
    if (root_) packer_->Close(root_, nullptr, 0, 0, 0);
  }
  TreeHandle(const TreeHandle&) = delete;
  TreeHandle& operator=(const TreeHandle&) = delete;

  IMimeEntity* root() const { return root_; }
  IMimeEntity* operator->() const { return root_; }
  explicit operator bool() const { return root_ != nullptr; }

  // The repacked message (the tree stays).
  std::string content() const {
    char* block = nullptr;
    const int64_t length = packer_->GetContent(root_, &block, false);
    std::string out;
    if (block && length >= 0) out.assign(block, static_cast<size_t>(length));
    if (block) packer_->ReleaseContent(block);
    return out;
  }
  // Gives the tree up (it was freed another way).
  IMimeEntity* forget() {
    IMimeEntity* r = root_;
    root_ = nullptr;
    return r;
  }

 private:
  IMessagePacker* packer_;
  IMimeEntity* root_;
};

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// The headers of an entity as the header breaker reads them: limits, then
// NextHeader into buffers of limit + 1 bytes until it answers 0.
inline std::vector<Header> headersOf(IMimeEntity* entity) {
  uint32_t maxName = 0, maxValue = 0;
  std::vector<Header> out;
  if (entity->GetHeaderLimits(&maxName, &maxValue) != 0) return out;
  std::vector<char> name(maxName + 1), value(maxValue + 1);
  while (entity->NextHeader(name.data(), value.data())) out.push_back({name.data(), value.data()});
  return out;
}

inline std::string bodyOf(IMimeEntity* entity, int32_t flags = stowkit::kBodyDecoded) {
  const int32_t size = entity->GetBody(nullptr, 0, flags);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  const int32_t copied = entity->GetBody(out.data(), static_cast<uint32_t>(size), flags);
  out.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return out;
}

inline std::vector<IMimeEntity*> childrenOf(IMimeEntity* entity) {
  std::vector<IMimeEntity*> out;
  if (!entity->HasChildren()) return out;
  IMimeEntity* child = nullptr;
  while (entity->NextChild(&child)) out.push_back(child);
  return out;
}

inline std::string contentTypeOf(IMimeEntity* entity) {
  char buffer[256];
  return entity->GetContentType(buffer, sizeof buffer) >= 0 ? std::string(buffer) : std::string();
}

inline std::string headerValue(IMimeEntity* entity, const char* name) {
  const int32_t length = entity->FindHeader(name, nullptr, 0);
  if (length < 0) return "<absent>";
  std::string out(static_cast<size_t>(length) + 1, '\0');
  entity->FindHeader(name, out.data(), static_cast<uint32_t>(out.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Every entity of the tree, breadth first as the cloud breaker walks it.
inline std::vector<IMimeEntity*> allEntities(IMimeEntity* root) {
  std::vector<IMimeEntity*> out{root};
  for (size_t i = 0; i < out.size(); ++i) {
    for (IMimeEntity* child : childrenOf(out[i])) out.push_back(child);
  }
  return out;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvel_test
