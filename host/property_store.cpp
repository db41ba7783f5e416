#include "host/property_store.h"

#include <cstdarg>
#include <new>

#include "host/wide_text.h"

namespace orvelhost {

using ascommon::sstring;
using ascommon::usstring;

namespace {

constexpr uint32_t kFirstSlotBits = 8;  // 256 slots: an item's entries without growing
constexpr size_t kNodesPerBlock = 32;    // nodes taken from the arena at a time

}  // namespace

CPropertyStore::Node* CPropertyStore::newNode(uint32_t id) {
  if (2 * (count_ + 1) > mask_ + 1 && !grow()) return nullptr;
  Node* node = free_;
  if (node != nullptr) {
    free_ = node->nextFree;
  } else {
    if (fresh_ == freshEnd_) {
      fresh_ = static_cast<Node*>(pool_.allocate(kNodesPerBlock * sizeof(Node), alignof(Node)));
      freshEnd_ = fresh_ + kNodesPerBlock;
    }
    node = fresh_++;
  }
  node->id = id;
  node->nextFree = nullptr;
  return node;
}

bool CPropertyStore::grow() {
  const uint32_t bits = slots_ == nullptr ? kFirstSlotBits : 32 - shift_ + 1;
  if (bits > 31) return false;
  const size_t size = size_t{1} << bits;
  auto** slots = static_cast<Node**>(pool_.allocate(size * sizeof(Node*), alignof(Node*)));
  for (size_t i = 0; i < size; ++i) slots[i] = nullptr;
  Node** old = slots_;
  const size_t oldSize = old == nullptr ? 0 : mask_ + 1;
  slots_ = slots;
  mask_ = size - 1;
  shift_ = 32 - bits;
  for (size_t i = 0; i < oldSize; ++i) {
    Node* node = old[i];
    if (node == nullptr) continue;
    size_t j = slotOf(node->id);
    while (slots_[j] != nullptr) j = (j + 1) & mask_;
    slots_[j] = node;
  }
  // The old table stays in the arena until the store ends or is cleared.
  return true;
}

template <typename Make>
int32_t CPropertyStore::store(uint32_t id, Make&& make) {
  if (Node* node = find(id)) {
    if (std::holds_alternative<Object>(node->value)) return BB_ERR_OBJECT_STORED;
    node->value = make();
    return 0;
  }
  Node* node = newNode(id);
  if (node == nullptr) return BB_ERR_MEMORY;
  try {
    new (&node->value) Value(make());
  } catch (...) {
    node->nextFree = free_;
    free_ = node;
    throw;
  }
  size_t i = slotOf(id);
  while (slots_[i] != nullptr) i = (i + 1) & mask_;
  slots_[i] = node;
  ++count_;
  return 0;
}

void CPropertyStore::destroyValues() noexcept {
  Node* const* slots = slots_;
  const size_t size = slots == nullptr ? 0 : mask_ + 1;
  for (size_t i = 0; i < size; ++i) {
    if (slots[i] != nullptr) slots[i]->value.~Value();
  }
}

sstring* CPropertyStore::Text::asNarrow() {
  if (storedWide && narrow.isNull() && !wide.isNull()) {
    std::string utf8 = toUtf8(wide.c_str());
    narrow.assign(utf8.data(), utf8.size());
  }
  return narrow.isNull() ? nullptr : &narrow;
}

usstring* CPropertyStore::Text::asWide() {
  if (!storedWide && wide.isNull() && !narrow.isNull()) {
    std::u16string utf16 = toUtf16(std::string(narrow.c_str(), narrow.length()));
    wide.assign(utf16.data(), utf16.size());
  }
  return wide.isNull() ? nullptr : &wide;
}

// The text is copied straight into the entry: from the characters, or from
// the wrapped string when text is null.
int32_t CPropertyStore::storeNarrow(uint32_t id, const char* text, const sstring* wrapped) {
  return store(id, [&] {
    return Value(std::in_place_type<Text>, text != nullptr ? sstring(text) : sstring(*wrapped), usstring(), false);
  });
}

int32_t CPropertyStore::storeWide(uint32_t id, const char16_t* text, const usstring* wrapped) {
  return store(id, [&] {
    return Value(std::in_place_type<Text>, sstring(), text != nullptr ? usstring(text) : usstring(*wrapped), true);
  });
}

int32_t CPropertyStore::Set(uint32_t id, uint32_t type, uint32_t flags, ...) {
  va_list args;
  va_start(args, flags);
  int32_t result = BB_ERR_INVALID;
  switch (type) {
    case BB_TYPE_BYTE: {
      const auto value = static_cast<uint8_t>(va_arg(args, int));
      result = store(id, [value] { return Value(value); });
      break;
    }
    case BB_TYPE_INT: {
      const auto value = static_cast<int32_t>(va_arg(args, int));
      result = store(id, [value] { return Value(value); });
      break;
    }
    case BB_TYPE_COUNT: {
      const auto value = static_cast<uint64_t>(va_arg(args, uint64_t));
      result = store(id, [value] { return Value(value); });
      break;
    }
    case BB_TYPE_DOUBLE: {
      const double value = va_arg(args, double);
      result = store(id, [value] { return Value(value); });
      break;
    }
    case BB_TYPE_TEXT: {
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
      if (object) result = store(id, [object] { return Value(Object{object}); });
      break;
    }
    case BB_TYPE_LIST: {
      const auto* list = va_arg(args, const BBStringList*);
      if (list) result = store(id, [list] { return Value(std::in_place_type<BBStringList>, *list); });
      break;
    }
    case BB_TYPE_WLIST: {
      const auto* list = va_arg(args, const BBWideStringList*);
      if (list) result = store(id, [list] { return Value(std::in_place_type<BBWideStringList>, *list); });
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
  T fallback = static_cast<T>(va_arg(args, Promoted));
  *static_cast<T*>(location) = stored ? *stored : fallback;
  return location;
}

}  // namespace

void* CPropertyStore::Get(uint32_t id, uint32_t type, uint32_t flags, ...) {
  Node* node = find(id);
  Value* value = node == nullptr ? nullptr : &node->value;
  va_list args;
  va_start(args, flags);
  void* location = va_arg(args, void*);
  void* result = nullptr;
  switch (type) {
    case BB_TYPE_BYTE: {
      auto* stored = value ? std::get_if<uint8_t>(value) : nullptr;
      result = location ? scalar<uint8_t, int>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_INT: {
      auto* stored = value ? std::get_if<int32_t>(value) : nullptr;
      result = location ? scalar<int32_t, int>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_COUNT: {
      auto* stored = value ? std::get_if<uint64_t>(value) : nullptr;
      result = location ? scalar<uint64_t, uint64_t>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_DOUBLE: {
      auto* stored = value ? std::get_if<double>(value) : nullptr;
      result = location ? scalar<double, double>(stored, args, location) : stored;
      break;
    }
    case BB_TYPE_TEXT: {
      auto* text = value ? std::get_if<Text>(value) : nullptr;
      sstring* stored = text ? text->asNarrow() : nullptr;
      if (stored) result = flags == 1 ? static_cast<void*>(stored) : const_cast<char*>(stored->c_str());
      break;
    }
    case BB_TYPE_WTEXT: {
      auto* text = value ? std::get_if<Text>(value) : nullptr;
      usstring* stored = text ? text->asWide() : nullptr;
      if (stored) result = flags == 1 ? static_cast<void*>(stored) : const_cast<char16_t*>(stored->c_str());
      break;
    }
    case BB_TYPE_OBJECT: {
      auto* stored = value ? std::get_if<Object>(value) : nullptr;
      result = stored ? stored->pointer : nullptr;
      break;
    }
    case BB_TYPE_LIST:
      result = value ? std::get_if<BBStringList>(value) : nullptr;
      break;
    case BB_TYPE_WLIST:
      result = value ? std::get_if<BBWideStringList>(value) : nullptr;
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

void CPropertyStore::Clear() {
  destroyValues();
  slots_ = nullptr;
  mask_ = 0;
  shift_ = 32;
  count_ = 0;
  free_ = nullptr;
  fresh_ = freshEnd_ = nullptr;
  pool_.release();
}

int32_t CPropertyStore::SetList(uint32_t id, const BBWideStringList* list) {
  return list ? store(id, [list] { return Value(std::in_place_type<BBWideStringList>, *list); }) : BB_ERR_INVALID;
}

int32_t CPropertyStore::Remove(uint32_t id) {
  if (slots_ == nullptr) return BB_ERR_NOT_FOUND;
  size_t i = slotOf(id);
  while (slots_[i] != nullptr && slots_[i]->id != id) i = (i + 1) & mask_;
  Node* node = slots_[i];
  if (node == nullptr) return BB_ERR_NOT_FOUND;
  node->value.~Value();
  node->nextFree = free_;
  free_ = node;
  --count_;
  // Backward shift: each later node of the run moves into the hole when its
  // home slot does not lie between the hole and itself, so that no probe
  // meets an empty slot before its node.
  for (size_t j = (i + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
    const size_t home = slotOf(slots_[j]->id);
    if (((j - home) & mask_) >= ((j - i) & mask_)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = nullptr;
  return 0;
}

int32_t CPropertyStore::typeOf(uint32_t id) const {
  static constexpr int32_t kTypes[] = {BB_TYPE_BYTE, BB_TYPE_INT,    BB_TYPE_COUNT, BB_TYPE_DOUBLE,
                                       BB_TYPE_TEXT, BB_TYPE_OBJECT, BB_TYPE_LIST,  BB_TYPE_WLIST};
  const Node* node = find(id);
  if (node == nullptr) return -1;
  if (auto* text = std::get_if<Text>(&node->value)) return text->storedWide ? BB_TYPE_WTEXT : BB_TYPE_TEXT;
  return kTypes[node->value.index()];
}

}  // namespace orvelhost
