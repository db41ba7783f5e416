/*
 * Keeps typed values by numeric id in a hash table whose slots point at the values; tables, scalar
 * cells and blocks come from one arena. A store call looks its id up through slotFor, which
 * refuses an id that holds an object and makes room for a new one. The value is then overwritten
 * in place, or built in other storage and filed by place. Replaced and removed values go to free
 * lists, since the arena gives nothing back before Clear or destruction. Texts and lists also stay
 * on the held_ chain, which is walked to run their destructors before the arena's memory goes.
 */
#include "host/property_store.h"

#include <cstdarg>
#include <algorithm>
#include <new>

#include "host/wide_text.h"

namespace orvelhost {

using ascommon::sstring;
using ascommon::usstring;

namespace {

constexpr uint32_t kFirstSlotBits = 8;  // 256 slots: an item's entries without growing

}  // namespace

// The table doubles when one more entry would fill over half of it: 256 slots take 128 entries,
// and the 129th (258 > 256) brings 512 slots. An empty slot therefore remains at all times, which
// is what ends the probe loops. Without a table mask_ is 0, so the first test fails and the first
// table is made.
bool CPropertyStore::roomForOne() {
  if (2 * (count_ + 1) <= mask_ + 1) return true;
  const uint32_t bits = slots_ == nullptr ? kFirstSlotBits : 32 - shift_ + 1;
  if (bits > 31) return false;
  const size_t size = size_t{1} << bits;
  const size_t words = size / 64 + (size % 64 != 0);
  // Both allocations come before any member changes, so one that throws leaves the old table in
  // use.
  auto* slots = static_cast<Slot*>(pool_.allocate(size * sizeof(Slot), alignof(Slot)));
  auto* used = static_cast<uint64_t*>(pool_.allocate(words * sizeof(uint64_t), alignof(uint64_t)));
  std::fill(used, used + words, uint64_t{0});
  Slot* const old = slots_;
  const uint64_t* const oldUsed = used_;
  const size_t oldSize = old == nullptr ? 0 : mask_ + 1;
  slots_ = slots;
  used_ = used;
  mask_ = size - 1;
  // slotOf keeps the top bits of a 32-bit product, so shift_ and mask_ must change together: a
  // shift of 24 gives slots 0 to 255.
  shift_ = 32 - bits;
  for (size_t i = 0; i < oldSize; ++i) {
    if (((oldUsed[i >> 6] >> (i & 63)) & 1) == 0) continue;
    // An entry's home slot depends on the table size, so each one is probed for anew. Only the
    // slot is copied; the value stays where it is.
    size_t j = slotOf(old[i].id);
    while (isUsed(j)) j = (j + 1) & mask_;
    slots_[j] = old[i];
    markUsed(j);
  }
  // The old table stays in the arena until the store ends or is cleared.
  return true;
}

// The new value must be complete before this call. The old one is released only here, so a failed
// construction leaves the entry as it was.
void CPropertyStore::place(Slot* slot, uint32_t id, Kind kind, void* where) noexcept {
  if (slot == nullptr) {
    insert(id, kind, where);
    return;
  }
  release(*slot);
  slot->kind = kind;
  slot->where = where;
}

// The id must not be in the table yet: duplicates are not looked for, and find would stop at the
// first of two.
void CPropertyStore::insert(uint32_t id, Kind kind, void* where) noexcept {
  size_t i = slotOf(id);
  while (isUsed(i)) i = (i + 1) & mask_;
  slots_[i] = Slot{id, kind, where};
  markUsed(i);
  ++count_;
}

CPropertyStore::Cell* CPropertyStore::newCell() {
  Cell* cell = freeCells_;
  if (cell != nullptr) {
    freeCells_ = cell->nextFree;
    return cell;
  }
  return static_cast<Cell*>(pool_.allocate(sizeof(Cell), alignof(Cell)));
}

// A block whose value the caller constructs next.
template <typename BlockType>
BlockType* CPropertyStore::newBlock(Kind kind) {
  Held*& free = freeBlocks_[freeIndex(kind)];
  BlockType* block;
  if (free != nullptr) {
    block = static_cast<BlockType*>(free);
    free = free->nextFree;
  } else {
    block = new (pool_.allocate(sizeof(BlockType), alignof(BlockType))) BlockType();
    // Only a fresh block joins held_. A recycled one is still on that chain, and linking it again
    // would corrupt the list.
    block->next = held_;
    held_ = block;
  }
  block->nextFree = nullptr;
  // If the value's constructor throws, this mark makes destroyValues pass over the block.
  block->kind = kDead;  // until its value is made
  return block;
}

// Goes by the block's own kind, which for a text can differ from the slot's once the text was set
// again in the other form; both kinds destroy the same Text. The dead mark makes a second call do
// nothing, which matters because destroyValues also meets blocks waiting on the free lists.
void CPropertyStore::destroy(Held* held) noexcept {
  switch (held->kind) {
    case kNarrow:
    case kWide:
      static_cast<TextBlock*>(held)->value.~Text();
      break;
    case kList:
      static_cast<ListBlock*>(held)->value.~BBStringList();
      break;
    case kWList:
      static_cast<WListBlock*>(held)->value.~BBWideStringList();
      break;
    default:
      break;
  }
  held->kind = kDead;
}

// An object belongs to the caller, so nothing is done for it. The slot still points at the old
// storage afterwards, and the caller must overwrite it or take it out of the table.
void CPropertyStore::release(Slot& slot) noexcept {
  if (isScalar(slot.kind)) {
    auto* cell = static_cast<Cell*>(slot.where);
    cell->nextFree = freeCells_;
    freeCells_ = cell;
  } else if (slot.kind != kObject) {
    auto* held = static_cast<Held*>(slot.where);
    destroy(held);
    Held*& free = freeBlocks_[freeIndex(slot.kind)];
    held->nextFree = free;
    free = held;
  }
}

void CPropertyStore::destroyValues() noexcept {
  for (Held* held = held_; held != nullptr; held = held->next) destroy(held);
}

// A null answer means a new id when result is 0, and a refusal otherwise, so callers test result
// first. An id holding an object accepts no new value, not even another object, until it is
// removed or the store is cleared. The table grows only for an absent id, so a slot returned here
// is not left pointing into an old table.
CPropertyStore::Slot* CPropertyStore::slotFor(uint32_t id, int32_t& result) {
  Slot* slot = find(id);
  if (slot != nullptr && slot->kind == kObject) {
    result = BB_ERR_OBJECT_STORED;
    return nullptr;
  }
  if (slot == nullptr && !roomForOne()) {
    result = BB_ERR_MEMORY;
    return nullptr;
  }
  result = 0;
  return slot;
}

int32_t CPropertyStore::storeScalar(uint32_t id, Kind kind, Cell value) {
  int32_t result;
  Slot* slot = slotFor(id, result);
  if (result != 0) return result;
  // Any scalar fits the existing cell, so an int set over a double keeps the cell and changes only
  // the kind. A text or list needs a new cell, and place then recycles its block.
  if (slot != nullptr && isScalar(slot->kind)) {
    *static_cast<Cell*>(slot->where) = value;
    slot->kind = kind;
    return 0;
  }
  Cell* cell = newCell();
  *cell = value;
  place(slot, id, kind, cell);
  return 0;
}

// Only the pointer is kept, in the slot itself, without a cell or block.
int32_t CPropertyStore::storeObject(uint32_t id, void* object) {
  int32_t result;
  Slot* slot = slotFor(id, result);
  if (result != 0) return result;
  place(slot, id, kObject, object);
  return 0;
}

template <typename T, typename Source>
int32_t CPropertyStore::storeList(uint32_t id, Kind kind, const Source& list) {
  int32_t result;
  Slot* slot = slotFor(id, result);
  if (result != 0) return result;
  if (slot != nullptr && slot->kind == kind) {
    auto* block = static_cast<Block<T>*>(static_cast<Held*>(slot->where));
    // The copy is finished before the old list is replaced, and the block stays, so a list pointer
    // from Get now shows the new contents.
    block->value = T(list);
    return 0;
  }
  auto* block = newBlock<Block<T>>(kind);
  try {
    new (&block->value) T(list);
  } catch (...) {
    // The block has no value yet, so it goes straight back to its free list, still marked dead.
    block->nextFree = freeBlocks_[freeIndex(kind)];
    freeBlocks_[freeIndex(kind)] = block;
    throw;
  }
  block->kind = kind;
  // The slot's untyped pointer must be that of the Held base, because readers cast it back to Held
  // before going on to the block type.
  place(slot, id, kind, static_cast<Held*>(block));
  return 0;
}

// Converts only when the text was stored wide and has no narrow form yet; the result is kept for
// later calls until the text is set again. Null means there is no text to give.
sstring* CPropertyStore::Text::asNarrow(bool storedWide) {
  if (storedWide && narrow.isNull() && wideMade && !wide.isNull()) {
    std::string utf8 = toUtf8(wide.c_str());
    narrow.assign(utf8.data(), utf8.size());
  }
  return narrow.isNull() ? nullptr : &narrow;
}

usstring* CPropertyStore::Text::asWide(bool storedWide) {
  // The wide form can exist and yet be null, after storeNarrow reset it, so both states count as
  // not yet made.
  if (!storedWide && (!wideMade || wide.isNull()) && !narrow.isNull()) {
    std::u16string utf16 = toUtf16(std::string(narrow.c_str(), narrow.length()));
    wideForm().assign(utf16.data(), utf16.size());
  }
  return !wideMade || wide.isNull() ? nullptr : &wide;
}

// The text is copied straight into the entry: from the characters, or from
// the wrapped string when text is null. A text set again keeps its block
// (a pointer Get returned for it stays valid) and drops its other form.
int32_t CPropertyStore::storeNarrow(uint32_t id, const char* text, const sstring* wrapped) {
  int32_t result;
  Slot* slot = slotFor(id, result);
  if (result != 0) return result;
  if (slot != nullptr && (slot->kind == kNarrow || slot->kind == kWide)) {
    Text& stored = static_cast<TextBlock*>(static_cast<Held*>(slot->where))->value;
    stored.narrow = text != nullptr ? sstring(text) : sstring(*wrapped);
    // A leftover wide form would be answered by asWide in place of the new text.
    if (stored.wideMade) stored.wide = usstring();
    slot->kind = kNarrow;
    return 0;
  }
  auto* block = newBlock<TextBlock>(kNarrow);
  if (text != nullptr) {
    new (&block->value) Text(text);
  } else {
    new (&block->value) Text(*wrapped);
  }
  block->kind = kNarrow;
  place(slot, id, kNarrow, static_cast<Held*>(block));
  return 0;
}

int32_t CPropertyStore::storeWide(uint32_t id, const char16_t* text, const usstring* wrapped) {
  int32_t result;
  Slot* slot = slotFor(id, result);
  if (result != 0) return result;
  if (slot != nullptr && (slot->kind == kNarrow || slot->kind == kWide)) {
    Text& stored = static_cast<TextBlock*>(static_cast<Held*>(slot->where))->value;
    // The old narrow form goes, or asNarrow would find it and skip the conversion.
    stored.narrow = sstring();
    stored.wideForm() = text != nullptr ? usstring(text) : usstring(*wrapped);
    slot->kind = kWide;
    return 0;
  }
  auto* block = newBlock<TextBlock>(kWide);
  // The narrow form starts null, which tells asNarrow to convert on the first narrow request.
  new (&block->value) Text(sstring());
  Text& stored = block->value;
  stored.wideMade = true;
  if (text != nullptr) {
    new (&stored.wide) usstring(text);
  } else {
    new (&stored.wide) usstring(*wrapped);
  }
  block->kind = kWide;
  place(slot, id, kWide, static_cast<Held*>(block));
  return 0;
}

// The type code decides how the variadic argument is read, so the caller must pass exactly that
// type. A null pointer or an unknown type answers BB_ERR_INVALID and leaves an existing entry
// untouched.
int32_t CPropertyStore::Set(uint32_t id, uint32_t type, uint32_t flags, ...) {
  va_list args;
  va_start(args, flags);
  int32_t result = BB_ERR_INVALID;
  Cell cell{};
  switch (type) {
    case BB_TYPE_BYTE:
      // A byte passed through "..." arrives as an int, so it is read as one and then narrowed.
      cell.byte = static_cast<uint8_t>(va_arg(args, int));
      result = storeScalar(id, kByte, cell);
      break;
    case BB_TYPE_INT:
      cell.integer = static_cast<int32_t>(va_arg(args, int));
      result = storeScalar(id, kInt, cell);
      break;
    case BB_TYPE_COUNT:
      // A count must be passed as a full 64-bit value; a plain int literal would be read with the
      // wrong size.
      cell.count = static_cast<uint64_t>(va_arg(args, uint64_t));
      result = storeScalar(id, kCount, cell);
      break;
    case BB_TYPE_DOUBLE:
      cell.real = va_arg(args, double);
      result = storeScalar(id, kDouble, cell);
      break;
    case BB_TYPE_TEXT: {
      // With flags 1 the argument is a wrapped string object, otherwise plain zero-terminated
      // characters; Get uses the same flag for what it returns.
      if (flags == 1) {
        const auto* text = va_arg(args, const sstring*);
        if (text) result = storeNarrow(id, nullptr, text);
      } else {
        const char* text = va_arg(args, const char*);
        if (text) result = storeNarrow(id, text, nullptr);
      }
      break;
    }
    case BB_TYPE_WTEXT: {
      if (flags == 1) {
        const auto* text = va_arg(args, const usstring*);
        if (text) result = storeWide(id, nullptr, text);
      } else {
        const char16_t* text = va_arg(args, const char16_t*);
        if (text) result = storeWide(id, text, nullptr);
      }
      break;
    }
    case BB_TYPE_OBJECT: {
      void* object = va_arg(args, void*);
      if (object) result = storeObject(id, object);
      break;
    }
    case BB_TYPE_LIST: {
      const auto* list = va_arg(args, const BBStringList*);
      if (list) result = storeList<BBStringList>(id, kList, *list);
      break;
    }
    case BB_TYPE_WLIST: {
      const auto* list = va_arg(args, const BBWideStringList*);
      if (list) result = storeList<BBWideStringList>(id, kWList, *list);
      break;
    }
    default:
      break;
  }
  va_end(args);
  return result;
}

namespace {

// The scalar form: writes the stored value or the default into location.
template <typename T, typename Promoted>
void* scalar(const T* stored, va_list& args, void* location) {
  // The default is read in its promoted type. Asking for a byte with default 7 under an id that
  // holds an int writes 7, as kinds are not converted into each other.
  T fallback = static_cast<T>(va_arg(args, Promoted));
  *static_cast<T*>(location) = stored ? *stored : fallback;
  return location;
}

}  // namespace

// Scalars have two forms: with a location the value or the default is written there and the
// location returned, so a missing entry cannot be told from the answer; with a null location the
// answer points at the stored value, or is null. Returned pointers lead into the store and remain
// its property.
void* CPropertyStore::Get(uint32_t id, uint32_t type, uint32_t flags, ...) {
  const Slot* slot = find(id);
  const Kind kind = slot == nullptr ? kDead : slot->kind;
  void* const where = slot == nullptr ? nullptr : slot->where;
  // The cast is made for every kind, but the cell is read only once the kind is known to be the
  // matching scalar.
  auto* cell = static_cast<Cell*>(where);
  va_list args;
  va_start(args, flags);
  void* location = va_arg(args, void*);
  void* result = nullptr;
  switch (type) {
    case BB_TYPE_BYTE: {
      uint8_t* stored = kind == kByte ? &cell->byte : nullptr;
      result = location ? scalar<uint8_t, int>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_INT: {
      int32_t* stored = kind == kInt ? &cell->integer : nullptr;
      result = location ? scalar<int32_t, int>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_COUNT: {
      uint64_t* stored = kind == kCount ? &cell->count : nullptr;
      result = location ? scalar<uint64_t, uint64_t>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_DOUBLE: {
      double* stored = kind == kDouble ? &cell->real : nullptr;
      result = location ? scalar<double, double>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_TEXT: {
      if (kind != kNarrow && kind != kWide) break;
      // This may build and store the other form, so a Get can allocate and change the entry.
      sstring* stored = static_cast<TextBlock*>(static_cast<Held*>(where))->value.asNarrow(kind == kWide);
      if (stored) result = flags == 1 ? static_cast<void*>(stored) : const_cast<char*>(stored->c_str());
      break;
    }
    case BB_TYPE_WTEXT: {
      if (kind != kNarrow && kind != kWide) break;
      usstring* stored = static_cast<TextBlock*>(static_cast<Held*>(where))->value.asWide(kind == kWide);
      if (stored) result = flags == 1 ? static_cast<void*>(stored) : const_cast<char16_t*>(stored->c_str());
      break;
    }
    case BB_TYPE_OBJECT:
      if (kind == kObject) result = where;
      break;
    case BB_TYPE_LIST:
      if (kind == kList) result = &static_cast<ListBlock*>(static_cast<Held*>(where))->value;
      break;
    case BB_TYPE_WLIST:
      if (kind == kWList) result = &static_cast<WListBlock*>(static_cast<Held*>(where))->value;
      break;
    default:
      break;
  }
  va_end(args);
  return result;
}

int32_t CPropertyStore::SetText(uint32_t id, const char* text) {
  return text ? storeNarrow(id, text, nullptr) : BB_ERR_INVALID;
}

int32_t CPropertyStore::SetWText(uint32_t id, const char16_t* text) {
  return text ? storeWide(id, text, nullptr) : BB_ERR_INVALID;
}

bool CPropertyStore::Has(uint32_t id) { return find(id) != nullptr; }

uint32_t CPropertyStore::Count() { return count_; }

// The destructors run first, because releasing the arena frees memory without calling them. Every
// pointer into the arena is reset as well, free lists included, or the next store call would reuse
// freed memory.
void CPropertyStore::Clear() {
  destroyValues();
  slots_ = nullptr;
  used_ = nullptr;
  mask_ = 0;
  // Shifting a 32-bit value by 32 is undefined, so slotOf must not run without a table; find and
  // Remove test slots_ first.
  shift_ = 32;
  count_ = 0;
  held_ = nullptr;
  for (Held*& free : freeBlocks_) free = nullptr;
  freeCells_ = nullptr;
  pool_.release();
}

int32_t CPropertyStore::SetList(uint32_t id, const BBWideStringList* list) {
  return list ? storeList<BBWideStringList>(id, kWList, *list) : BB_ERR_INVALID;
}

// Works for objects too, which are forgotten but not destroyed. Only slots move, so pointers from
// Get to other values stay good.
int32_t CPropertyStore::Remove(uint32_t id) {
  if (slots_ == nullptr) return BB_ERR_NOT_FOUND;
  size_t i = slotOf(id);
  while (isUsed(i) && slots_[i].id != id) i = (i + 1) & mask_;
  if (!isUsed(i)) return BB_ERR_NOT_FOUND;
  release(slots_[i]);
  --count_;
  // Backward shift: each later slot of the run moves into the hole when its
  // home slot does not lie between the hole and itself, so that no probe
  // meets an empty slot before its entry.
  for (size_t j = (i + 1) & mask_; isUsed(j); j = (j + 1) & mask_) {
    const size_t home = slotOf(slots_[j].id);
    // Distances are masked so that they hold across the table's end. With the hole at 10 and an
    // entry at 12, a home of 9 gives 3 >= 2 and the entry moves; a home of 11 gives 1 and it
    // stays.
    if (((j - home) & mask_) >= ((j - i) & mask_)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  // By now i is the last hole, not necessarily the slot the removed entry had.
  markFree(i);
  return 0;
}

int32_t CPropertyStore::typeOf(uint32_t id) const {
  // Indexed by Kind, so the order must follow that enum. A text reports the form it was last
  // stored in, even when both forms exist.
  static constexpr int32_t kTypes[] = {BB_TYPE_BYTE,  BB_TYPE_INT,    BB_TYPE_COUNT, BB_TYPE_DOUBLE, BB_TYPE_TEXT,
                                       BB_TYPE_WTEXT, BB_TYPE_OBJECT, BB_TYPE_LIST,  BB_TYPE_WLIST};
  const Slot* slot = find(id);
  return slot == nullptr ? -1 : kTypes[slot->kind];
}

}  // namespace orvelhost
