// The packer object, the table of live trees and content blocks, and the two
// exported entries of libstowkit.so. Everything else is hidden (the version
// script stowkit.map). The fake builds for the loader's tests change the
// entries through the STOWKIT_FAKE_* definitions.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "mime_tree.h"

#define STOWKIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace stowkit {

namespace {

// Live trees by root, and content blocks with the tree each one owns (null
// when it owns none). A tree owned by a block stays listed by its root until
// it is freed.
class Registry {
 public:
  ~Registry() {
    // Unloaded with handles still out: free what is left.
    for (auto& entry : blocks_) std::free(entry.first);
    for (auto& entry : trees_) delete entry.second.tree;
  }

  void addTree(Tree* tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    trees_.emplace(tree->root(), TreeEntry{tree, nullptr});
  }

  Tree* findTree(IMimeEntity* root) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trees_.find(root);
    return it == trees_.end() ? nullptr : it->second.tree;
  }

  // Removes the tree of root from the table (and from the block that owns
  // it); the caller frees it.
  Tree* takeTree(IMimeEntity* root) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trees_.find(root);
    if (it == trees_.end()) return nullptr;
    Tree* tree = it->second.tree;
    if (it->second.owner) blocks_[it->second.owner] = nullptr;
    trees_.erase(it);
    return tree;
  }

  // Lists a new block; with owned, the block takes the tree over unless a
  // block already owns it or the tree is gone.
  void addBlock(char* block, Tree* owned) {
    std::lock_guard<std::mutex> lock(mutex_);
    Tree* taken = nullptr;
    if (owned) {
      auto it = trees_.find(owned->root());
      if (it != trees_.end() && it->second.tree == owned && !it->second.owner) {
        it->second.owner = block;
        taken = owned;
      }
    }
    blocks_.emplace(block, taken);
  }

  // Removes a block; false when it is not one of ours. *owned is the tree
  // it owned (removed from the table too; the caller frees both).
  bool takeBlock(char* block, Tree** owned) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return false;
    *owned = it->second;
    blocks_.erase(it);
    if (*owned) trees_.erase((*owned)->root());
    return true;
  }

 private:
  struct TreeEntry {
    Tree* tree;
    char* owner;
  };
  std::mutex mutex_;
  std::unordered_map<IMimeEntity*, TreeEntry> trees_;
  std::unordered_map<char*, Tree*> blocks_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::atomic<int32_t> g_wideHeaders{0};
std::atomic<int32_t> g_keepRawBody{0};

class Packer final : public IMessagePacker {
 public:
  int32_t IsKind(int32_t kind) override {
#if defined(STOWKIT_FAKE_WRONG_KIND)
    (void)kind;
    return 0;
#else
    return kind == kPackerKindMime ? 1 : 0;
#endif
  }

  int32_t GetVersion() override { return kApiVersion; }

  int32_t Close(IMimeEntity* root, void*, int32_t, int32_t, int32_t) override {
    if (!root) return kStowkitErrNull;
    Tree* tree = registry().takeTree(root);
    if (!tree) return kStowkitErrInvalid;
    delete tree;
    return kStowkitOk;
  }

  int32_t GetOption(int32_t code, int64_t* value) override {
    if (!value) return kStowkitErrNull;
    switch (code) {
      case kOptWideHeaders: *value = g_wideHeaders.load(); return kStowkitOk;
      case kOptKeepRawBody: *value = g_keepRawBody.load(); return kStowkitOk;
      case kOptMaxDepth: *value = kMaxDepth; return kStowkitOk;
      case kOptMaxEntities: *value = kMaxEntities; return kStowkitOk;
      case kOptMaxHeadersPerEntity: *value = kMaxHeadersPerEntity; return kStowkitOk;
      case kOptMaxHeaderValue: *value = kMaxHeaderValue; return kStowkitOk;
      case kOptMaxMessageSize: *value = static_cast<int64_t>(kMaxMessageSize); return kStowkitOk;
      default: return kStowkitErrInvalid;
    }
  }

  int32_t Reserved4() override { return 0; }

  IMimeEntity* Unpack(const char* bytes, uint64_t length, bool) override {
    if ((!bytes && length > 0) || length > kMaxMessageSize) return nullptr;
    try {
      auto* tree = new Tree(bytes, static_cast<uint32_t>(length), g_wideHeaders.load() != 0, g_keepRawBody.load() != 0);
      try {
        registry().addTree(tree);
      } catch (...) {
        delete tree;
        return nullptr;
      }
      return tree->root();
    } catch (...) {
      return nullptr;
    }
  }

  int64_t GetContent(IMimeEntity* root, char** content, bool releaseTree) override {
    if (!content) return kStowkitErrNull;
    *content = nullptr;
    if (!root) return kStowkitErrNull;
    Tree* tree = registry().findTree(root);
    if (!tree) return kStowkitErrInvalid;
    char* block = nullptr;
    size_t length = 0;
    try {
      std::string text;
      {
        std::lock_guard<std::mutex> lock(tree->mutex());
        tree->repack(text);
      }
      length = text.size();
      block = static_cast<char*>(std::malloc(length + 1));
      if (block) {
        std::memcpy(block, text.data(), length);
        block[length] = '\0';
        registry().addBlock(block, releaseTree ? tree : nullptr);
      }
    } catch (...) {
      std::free(block);
      block = nullptr;
    }
    if (!block) {
      // The tree was handed over with the call: nothing may be left behind.
      if (releaseTree) Close(root, nullptr, 0, 0, 0);
      return kStowkitErrMemory;
    }
    *content = block;
    return static_cast<int64_t>(length);
  }

  int32_t Command(int32_t code, IMimeEntity* entity, void* out, uint32_t outSize) override {
    if (!entity) return kStowkitErrNull;
    auto* e = static_cast<Entity*>(entity);
    switch (code) {
      case kCmdForceText: return (e->GetFlags() & kFlagForceText) ? 1 : 0;
      case kCmdMissingCloseBoundary: return (e->GetFlags() & kFlagMissingClose) ? 1 : 0;
      case kCmdRawBodyFile: {
        std::lock_guard<std::mutex> lock(e->tree()->mutex());
        return e->tree()->rawBodyFile(static_cast<char*>(out), outSize);
      }
      default: return kStowkitErrInvalid;
    }
  }

  int32_t SetOption(int32_t code, intptr_t value) override {
    switch (code) {
      case kOptReleaseContent: {
        auto* block = reinterpret_cast<char*>(value);
        if (!block) return kStowkitErrNull;
        Tree* owned = nullptr;
        if (!registry().takeBlock(block, &owned)) return kStowkitErrInvalid;
        std::free(block);
        delete owned;
        return kStowkitOk;
      }
      case kOptWideHeaders: g_wideHeaders.store(value != 0 ? 1 : 0); return kStowkitOk;
      case kOptKeepRawBody: g_keepRawBody.store(value != 0 ? 1 : 0); return kStowkitOk;
      default: return kStowkitErrInvalid;
    }
  }
};

// Unused by the fake builds that leave RequestInterface out.
[[maybe_unused]] Packer g_packer;

}  // namespace

}  // namespace stowkit

#if !defined(STOWKIT_FAKE_NO_REQUEST)
STOWKIT_EXPORT int RequestInterface(int kind, void** out) {
  if (!out) return 0;
#if defined(STOWKIT_FAKE_REFUSE)
  (void)kind;
  *out = nullptr;
  return 0;
#else
  if (kind != stowkit::kPackerKindMime) {
    *out = nullptr;
    return 0;
  }
  *out = static_cast<IMessagePacker*>(&stowkit::g_packer);
  return 1;
#endif
}
static_assert(std::is_same_v<decltype(&RequestInterface), stowkit::RequestInterfaceFn>);
#endif

#if !defined(STOWKIT_FAKE_NO_RELEASE)
STOWKIT_EXPORT void ReleaseInterface(void** iface) {
  if (iface) *iface = nullptr;
}
static_assert(std::is_same_v<decltype(&ReleaseInterface), stowkit::ReleaseInterfaceFn>);
#endif
