// The host's property store: one entry per id, holding a value of one type.
// A text is one value in two forms: stored narrow (UTF-8) or wide (UTF-16),
// it answers a Get of either type, the other form made on first request.
// Not locked: an item and its stores are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <memory_resource>
#include <utility>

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
  // What an entry holds; a text remembers which form it was stored in.
  enum Kind : uint8_t { kByte, kInt, kCount, kDouble, kNarrow, kWide, kObject, kList, kWList, kDead };

  // A scalar's cell: every scalar type shares it, as a type change reuses it.
  union Cell {
    uint8_t byte;
    int32_t integer;
    uint64_t count;
    double real;
    Cell* nextFree;
  };

  // A value with a destructor (a text or a list) starts with a header that
  // chains it to every such value the store made, so that the values die
  // without a walk over the table; a destroyed one waits for reuse.
  struct Held {
    Held* next;
    Held* nextFree;
    Kind kind;  // kDead while free
  };
  // A text and its other form, made on request (not constructed until then:
  // most texts are only ever read narrow).
  struct Text {
    explicit Text(ascommon::sstring&& narrowForm) : narrow(std::move(narrowForm)) {}
    explicit Text(const char* narrowForm) : narrow(narrowForm) {}
    explicit Text(const ascommon::sstring& narrowForm) : narrow(narrowForm) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() {
      if (wideMade) wide.~usstring();
    }
    ascommon::usstring& wideForm() {
      if (!wideMade) {
        new (&wide) ascommon::usstring();
        wideMade = true;
      }
      return wide;
    }
    ascommon::sstring* asNarrow(bool storedWide);
    ascommon::usstring* asWide(bool storedWide);

    ascommon::sstring narrow;
    union {
      ascommon::usstring wide;
    };
    bool wideMade = false;
  };
  template <typename T>
  struct Block : Held {
    Block() {}
    ~Block() {}
    union {
      T value;
    };
  };
  using TextBlock = Block<Text>;
  using ListBlock = Block<BBStringList>;
  using WListBlock = Block<BBWideStringList>;

  // An entry in the table: its id, its kind and where its value is (the
  // cell, the block, or the object itself).
  struct Slot {
    uint32_t id;
    Kind kind;
    void* where;
  };

  // The slot of id, or null.
  Slot* find(uint32_t id) const noexcept {
    if (slots_ == nullptr) return nullptr;
    for (size_t i = slotOf(id);; i = (i + 1) & mask_) {
      if (!isUsed(i)) return nullptr;
      if (slots_[i].id == id) return &slots_[i];
    }
  }
  bool isUsed(size_t i) const noexcept { return ((used_[i >> 6] >> (i & 63)) & 1) != 0; }
  void markUsed(size_t i) noexcept { used_[i >> 6] |= uint64_t{1} << (i & 63); }
  void markFree(size_t i) noexcept { used_[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
  size_t slotOf(uint32_t id) const noexcept {
    // Fibonacci hashing: consecutive ids land far apart.
    return static_cast<size_t>((id * 2654435769u) >> shift_);
  }
  // Files a new entry (room was made for it by roomForOne).
  void insert(uint32_t id, Kind kind, void* where) noexcept;
  // Puts a new value into slot (its old one released), or files it as a new
  // entry of id when slot is null.
  void place(Slot* slot, uint32_t id, Kind kind, void* where) noexcept;
  bool roomForOne();
  // The slot of id to store a value of kind in, its old value released
  // unless it can take the new one in place (a scalar's cell, a text's
  // block); null with result set when it cannot be stored.
  Slot* slotFor(uint32_t id, int32_t& result);
  int32_t storeScalar(uint32_t id, Kind kind, Cell value);
  int32_t storeObject(uint32_t id, void* object);
  template <typename T, typename Source>
  int32_t storeList(uint32_t id, Kind kind, const Source& list);
  int32_t storeNarrow(uint32_t id, const char* text, const ascommon::sstring* wrapped);
  int32_t storeWide(uint32_t id, const char16_t* text, const ascommon::usstring* wrapped);
  static bool isScalar(Kind kind) { return kind <= kDouble; }
  // The free list of a kind's blocks: texts, lists, wide lists.
  static size_t freeIndex(Kind kind) { return kind == kList ? 1 : kind == kWList ? 2 : 0; }
  Cell* newCell();
  template <typename BlockType>
  BlockType* newBlock(Kind kind);
  // Destroys the value of a slot and keeps its storage for reuse.
  void release(Slot& slot) noexcept;
  static void destroy(Held* held) noexcept;
  void destroyValues() noexcept;

  // The slot table and the values come from an arena of the store's own: an
  // item makes about a hundred entries and frees them together when it ends.
  // Its first block comes from the allocator, not from a buffer inside the
  // store: without that 16 KiB block coming and going each message, the
  // allocator gave pages back between messages and faulted them in again
  // (seven times the page faults, more time than the store saves).
  std::pmr::monotonic_buffer_resource pool_{16384};
  // Open addressing with linear probing over a power-of-two table, at most
  // half full. A slot holds the id and the kind, so that a probe, a miss and
  // a Get of another type never touch a value, and an object's Get only the
  // table. Which slots are in use is a bitmap beside it: a new table is
  // cleared by a few words, not slot by slot. A value never moves: a pointer
  // Get returned stays valid while other ids are set.
  Slot* slots_ = nullptr;
  uint64_t* used_ = nullptr;
  size_t mask_ = 0;
  uint32_t shift_ = 32;
  uint32_t count_ = 0;
  Held* held_ = nullptr;  // every block made, newest first
  Held* freeBlocks_[3] = {};  // destroyed blocks of texts, lists and wide lists
  Cell* freeCells_ = nullptr;
};

}  // namespace orvelhost
