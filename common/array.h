// Growable array with a fixed growth step.
//
// Contract:
// - After every reallocation the capacity is a multiple of the growth step G
//   and strictly greater than the size that asked for it, so a non-empty array
//   always has a free slot.
// - Blocks come from the host services. Blocks of object elements (anything
//   that is not a trivial type) hold a constructed object in every slot up to
//   the capacity and carry that count in front of the first element; blocks of
//   plain elements (integers, pointers, enumerations, trivial records) hold raw
//   values, zero-filled past the copied ones.
// - Allocation failures are answered with -2 and leave the array unchanged;
//   only the copies (constructor and assignment) throw, ASException
//   "allocation errors". A bad index throws InvalidIndexException (-301)
//   without a trace line.
// - setSize reallocates to exactly (n / G + 1) * G slots. add grows by at least
//   half the capacity (rounded to the step), so appending n elements copies
//   O(n) elements in all; small arrays grow exactly as setSize would.
// - No locking: an owner that shares an array between threads guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "common/as_exceptions.h"
#include "common/blackbox_object.h"
#include "common/host_alloc.h"

namespace ascommon {

template <typename T, uint64_t G = 64>
class CArray : public CBlackBoxObject {
  static_assert(G > 0, "growth step must be positive");
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");

 public:
  using value_type = T;

  // Object elements live constructed in every slot; plain ones are raw values.
  static constexpr bool kObjectElements = !std::is_trivial_v<T>;

  CArray() noexcept = default;

  CArray(const CArray& other) : CBlackBoxObject() {
    uint64_t capacity = 0;
    T* block = _copyBlock(other, capacity);
    data_ = block;
    size_ = other.size_;
    capacity_ = capacity;
  }

  CArray(CArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}

  // Builds the copy before touching this array: when the copy cannot be
  // allocated (or an element's copy throws) this array is left as it was.
  CArray& operator=(const CArray& other) {
    if (&other == this) return *this;
    uint64_t capacity = 0;
    T* block = _copyBlock(other, capacity);
    _freeBlock(data_, capacity_);
    data_ = block;
    size_ = other.size_;
    capacity_ = capacity;
    return *this;
  }

  CArray& operator=(CArray&& other) noexcept {
    if (&other == this) return *this;
    _freeBlock(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  ~CArray() override { _freeBlock(data_, capacity_); }

  uint64_t getSize() const noexcept { return size_; }
  uint64_t getCapacity() const noexcept { return capacity_; }
  uint64_t getGrowthStep() const noexcept { return growthStep_; }
  bool isEmpty() const noexcept { return size_ == 0; }
  T* getData() noexcept { return data_; }
  const T* getData() const noexcept { return data_; }

  // Element `index`; InvalidIndexException when it is not below the size.
  T& getAt(uint64_t index) {
    if (index >= size_) throw InvalidIndexException();
    return data_[index];
  }
  const T& getAt(uint64_t index) const {
    if (index >= size_) throw InvalidIndexException();
    return data_[index];
  }
  T& operator[](uint64_t index) { return getAt(index); }
  const T& operator[](uint64_t index) const { return getAt(index); }

  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

  // Reallocates to (n / G + 1) * G slots (none for n = 0) keeping the first
  // min(n, size) elements. With `grow` set and n above the size the size
  // becomes n: new plain slots read as zero, new object slots are
  // default-constructed. 0, or -2 with the array unchanged.
  int32_t setSize(uint64_t n, bool grow = false) {
    uint64_t keep = n < size_ ? n : size_;
    uint64_t capacity = 0;
    T* block = nullptr;
    if (n > 0) {
      block = _moveInto(n, keep, capacity);
      if (!block) return -2;
    }
    _freeBlock(data_, capacity_);
    data_ = block;
    capacity_ = capacity;
    size_ = (grow && n > keep) ? n : keep;
    return 0;
  }

  // Appends a copy of `element` (which may be an element of this array).
  // 0, or -2 with the array unchanged.
  int32_t add(const T& element) { return _append(element); }
  int32_t add(T&& element) { return _append(std::move(element)); }

  // Destroys the elements and frees the block; size and capacity become 0.
  void removeAll() noexcept {
    _freeBlock(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  // A block for at least n + 1 elements: (n / G + 1) * G slots, object slots
  // default-constructed, plain slots zeroed. n = 0, an impossible size or an
  // allocation failure give null and capacity 0.
  static T* _allocBlock(uint64_t n, uint64_t& capacity) {
    capacity = 0;
    if (n == 0 || n > kMaxRequest) return nullptr;
    uint64_t slots = (n / G + 1) * G;
    T* block = nullptr;
    if constexpr (kObjectElements) {
      block = _buildBlock(slots, nullptr, 0);
      if (!block) return nullptr;
    } else {
      block = static_cast<T*>(hostAllocNoThrow(slots * sizeof(T)));
      if (!block) return nullptr;
      std::memset(static_cast<void*>(block), 0, slots * sizeof(T));
    }
    capacity = slots;
    return block;
  }

 private:
  // Room in front of object elements for their count, keeping them aligned.
  static constexpr size_t kHeader =
      alignof(T) > sizeof(uint64_t) ? alignof(T) : sizeof(uint64_t);
  // Largest request whose rounded block size is representable.
  static constexpr uint64_t kMaxRequest =
      (std::numeric_limits<size_t>::max() - kHeader) / sizeof(T) / G * G - G;

  // An object block of `slots` slots: the first `count` copy-constructed from
  // source, the rest default-constructed; null when it cannot be allocated.
  // Building each slot once keeps a copy at one construction per element.
  static T* _buildBlock(uint64_t slots, const T* source, uint64_t count) {
    void* raw = hostAllocNoThrow(kHeader + slots * sizeof(T));
    if (!raw) return nullptr;
    *static_cast<uint64_t*>(raw) = slots;
    T* block = reinterpret_cast<T*>(static_cast<unsigned char*>(raw) + kHeader);
    uint64_t built = 0;
    try {
      for (; built < count; ++built) ::new (static_cast<void*>(block + built)) T(source[built]);
      for (; built < slots; ++built) ::new (static_cast<void*>(block + built)) T();
    } catch (...) {
      while (built > 0) block[--built].~T();
      hostFree(raw);
      throw;
    }
    return block;
  }

  static void _freeBlock(T* block, uint64_t capacity) noexcept {
    if (!block) return;
    if constexpr (kObjectElements) {
      void* raw = reinterpret_cast<unsigned char*>(block) - kHeader;
      uint64_t slots = *static_cast<uint64_t*>(raw);
      for (uint64_t i = 0; i < slots; ++i) block[i].~T();
      hostFree(raw);
    } else {
      (void)capacity;
      hostFree(block);
    }
  }

  // Request size for add's reallocation: at least size + 1, and at least
  // half the capacity more, so that repeated appends stay linear overall.
  uint64_t _growthRequest() const noexcept {
    uint64_t needed = size_ + 1;
    uint64_t geometric = capacity_ + capacity_ / 2;
    if (geometric > kMaxRequest) geometric = kMaxRequest;
    return geometric > needed ? geometric : needed;
  }

  // New block for a request of n elements holding this array's first `keep`
  // elements. The old block is not freed; on failure this array is untouched.
  T* _moveInto(uint64_t n, uint64_t keep, uint64_t& capacity) {
    T* block = _allocBlock(n, capacity);
    if (!block) return nullptr;
    try {
      _transfer(block, keep);
    } catch (...) {
      _freeBlock(block, capacity);
      capacity = 0;
      throw;
    }
    return block;
  }

  // Moves (when that cannot throw, else copies) the first `keep` elements into
  // a fresh block; only a copy can throw, and then the old elements are intact.
  void _transfer(T* block, uint64_t keep) {
    if constexpr (kObjectElements) {
      if constexpr (std::is_nothrow_move_assignable_v<T>) {
        for (uint64_t i = 0; i < keep; ++i) block[i] = std::move(data_[i]);
      } else {
        for (uint64_t i = 0; i < keep; ++i) block[i] = data_[i];
      }
    } else if (keep > 0) {
      std::memcpy(static_cast<void*>(block), data_, keep * sizeof(T));
    }
  }

  template <typename U>
  int32_t _append(U&& element) {
    if (size_ + 1 < capacity_) {
      data_[size_] = std::forward<U>(element);
      ++size_;
      return 0;
    }
    uint64_t capacity = 0;
    T* block = _allocBlock(_growthRequest(), capacity);
    if (!block) return -2;
    try {
      // The new element first: it may live in the old block.
      block[size_] = std::forward<U>(element);
      _transfer(block, size_);
    } catch (...) {
      _freeBlock(block, capacity);
      throw;
    }
    _freeBlock(data_, capacity_);
    data_ = block;
    capacity_ = capacity;
    ++size_;
    return 0;
  }

  // A block holding copies of other's elements, sized for other's size with
  // this array's step; throws when it cannot be allocated.
  static T* _copyBlock(const CArray& other, uint64_t& capacity) {
    capacity = 0;
    if (other.size_ == 0) return nullptr;
    T* block = nullptr;
    if (other.size_ <= kMaxRequest) {
      uint64_t slots = (other.size_ / G + 1) * G;
      if constexpr (kObjectElements) {
        block = _buildBlock(slots, other.data_, other.size_);
      } else {
        block = static_cast<T*>(hostAllocNoThrow(slots * sizeof(T)));
        if (block) {
          std::memcpy(static_cast<void*>(block), other.data_, other.size_ * sizeof(T));
          std::memset(static_cast<void*>(block + other.size_), 0, (slots - other.size_) * sizeof(T));
        }
      }
      if (block) capacity = slots;
    }
    if (!block) AS_THROW(ASException, AS_TRACE_ERROR, "allocation errors");
    return block;
  }

  T* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint64_t growthStep_ = G;
};

}  // namespace ascommon
