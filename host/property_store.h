// The host's property store: one entry per id, holding a value of one type.
// A text is one value in two forms: stored narrow (UTF-8) or wide (UTF-16),
// it answers a Get of either type, the other form made on first request.
// Not locked: an item and its stores are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <variant>

#include "common/array.h"
#include "common/bbint.h"
#include "common/sstring.h"
#include "common/usstring.h"

namespace orvelhost {

class CPropertyStore final : public BBInt {
 public:
  CPropertyStore() = default;
  ~CPropertyStore() override { destroyValues(); }
  CPropertyStore(const CPropertyStore&) = delete;
  CPropertyStore& operator=(const CPropertyStore&) = delete;

  int32_t Set(uint32_t id, uint32_t type, uint32_t flags, ...) override;
  void* Get(uint32_t id, uint32_t type, uint32_t flags, ...) override;
  int32_t SetText(uint32_t id, const char* text) override;
  int32_t SetWText(uint32_t id, const char16_t* text) override;
  bool Has(uint32_t id) override;
  uint32_t Count() override;
  void Clear() override;
  int32_t SetList(uint32_t id, const BBWideStringList* list) override;
  int32_t Remove(uint32_t id) override;

  // The type code stored under id, or -1.
  int32_t typeOf(uint32_t id) const;

 private:
  struct Object {
    void* pointer;
  };
  // A text and its other form, made on request (unset until then).
  struct Text {
    // Made in place in its entry (a constructor: not every compiler makes an
    // aggregate from parentheses yet).
    Text(ascommon::sstring&& narrowForm, ascommon::usstring&& wideForm, bool wideStored)
        : narrow(std::move(narrowForm)), wide(std::move(wideForm)), storedWide(wideStored) {}
    ascommon::sstring narrow;
    ascommon::usstring wide;
    bool storedWide;
    ascommon::sstring* asNarrow();
    ascommon::usstring* asWide();
  };
  using Value = std::variant<uint8_t, int32_t, uint64_t, double, Text, Object,
                             BBStringList, BBWideStringList>;

  // An entry: its id and value, in a node of its own that never moves.
  struct Node {
    uint32_t id;
    Value value;
    Node* nextFree;  // in the free list while unused
  };

  // The node of id, or null.
  Node* find(uint32_t id) const noexcept {
    if (slots_ == nullptr) return nullptr;
    for (size_t i = slotOf(id);; i = (i + 1) & mask_) {
      Node* node = slots_[i];
      if (node == nullptr || node->id == id) return node;
    }
  }
  size_t slotOf(uint32_t id) const noexcept {
    // Fibonacci hashing: consecutive ids land far apart.
    return static_cast<size_t>((id * 2654435769u) >> shift_);
  }
  // Stores the value made by make(Value&) for id: a new entry is made in
  // place, a present one (unless it holds an object) is replaced.
  template <typename Make>
  int32_t store(uint32_t id, Make&& make);
  int32_t storeNarrow(uint32_t id, const char* text, const ascommon::sstring* wrapped);
  int32_t storeWide(uint32_t id, const char16_t* text, const ascommon::usstring* wrapped);
  Node* newNode(uint32_t id);
  bool grow();
  void destroyValues() noexcept;

  // The nodes and the slot table come from an arena of the store's own: an
  // item makes about a hundred entries and frees them together when it ends.
  std::pmr::monotonic_buffer_resource pool_{16384};
  // Open addressing with linear probing over a power-of-two table of node
  // pointers, at most half full: a Get is a multiply and a probe or two, and
  // a pointer Get returned stays valid while other ids are set.
  Node** slots_ = nullptr;
  size_t mask_ = 0;
  uint32_t shift_ = 32;
  uint32_t count_ = 0;
  Node* free_ = nullptr;  // removed nodes, for reuse
  Node* fresh_ = nullptr;  // the unused rest of the last block of nodes
  Node* freshEnd_ = nullptr;
};

}  // namespace orvelhost
