#include "common/array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_host.h"

using namespace ascommon;

namespace {

// An object element that counts how many of its kind are alive and carries a
// heap-owning member, so lost, doubled or stale copies show under ASan.
struct Tracked {
  static inline int64_t alive = 0;
  Tracked() : text("unset") { ++alive; }
  explicit Tracked(const std::string& t) : text(t) { ++alive; }
  Tracked(const Tracked& o) : text(o.text) { ++alive; }
  Tracked& operator=(const Tracked& o) = default;
  ~Tracked() { --alive; }
  std::string text;
};

template <typename A>
void expectGrowthInvariant(const A& a) {
  EXPECT_EQ(a.getCapacity() % a.getGrowthStep(), 0u) << "size " << a.getSize();
  if (a.getSize() > 0) {
    EXPECT_GT(a.getCapacity(), a.getSize());
  }
  EXPECT_LE(a.getSize(), a.getCapacity());
}

}  // namespace

TEST(CArray, StartsEmpty) {
  CArray<int> a;
  EXPECT_EQ(a.getSize(), 0u);
  EXPECT_EQ(a.getCapacity(), 0u);
  EXPECT_EQ(a.getGrowthStep(), 64u);
  EXPECT_EQ(a.getData(), nullptr);
  EXPECT_EQ((CArray<void*, 2>().getGrowthStep()), 2u);
}

TEST(CArray, AddGrowsBeforeTheLastFreeSlotIsUsed) {
  CArray<uint32_t, 64> a;
  for (uint32_t i = 0; i < 63; ++i) ASSERT_EQ(a.add(i), 0);
  EXPECT_EQ(a.getCapacity(), 64u);
  ASSERT_EQ(a.add(63u), 0);
  EXPECT_EQ(a.getSize(), 64u);
  EXPECT_EQ(a.getCapacity(), 128u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(a.getAt(i), i);
}

// Every step in use keeps the capacity a multiple of the step and above the
// size through many appends, and keeps the values.
template <typename A>
void appendAndCheck(uint64_t n) {
  A a;
  for (uint64_t i = 0; i < n; ++i) {
    ASSERT_EQ(a.add(static_cast<typename A::value_type>(i * 7)), 0);
    expectGrowthInvariant(a);
  }
  ASSERT_EQ(a.getSize(), n);
  for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(a.getAt(i), static_cast<typename A::value_type>(i * 7));
}

TEST(CArray, GrowthInvariantForEveryStep) {
  appendAndCheck<CArray<uint64_t, 64>>(3000);
  appendAndCheck<CArray<uint64_t, 16>>(3000);
  appendAndCheck<CArray<int32_t, 2>>(3000);
}

TEST(CArray, AppendingReallocatesLogarithmicallyOften) {
  orvel_test::TestHost host;
  CArray<int32_t, 64> a;
  const int n = 200000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(a.add(i), 0);
  // A fixed-step growth would reallocate n / 64 (3125) times.
  EXPECT_LT(host.allocations(), 40u);
  expectGrowthInvariant(a);
  EXPECT_EQ(a.getAt(n - 1), n - 1);
}

TEST(CArray, SetSize) {
  struct Case {
    uint64_t startSize;
    uint64_t n;
    bool grow;
    uint64_t size;
    uint64_t capacity;
  } cases[] = {
      {0, 10, true, 10, 64},    // grows an empty array
      {0, 10, false, 0, 64},    // reserves only
      {5, 64, false, 5, 128},   // exactly n slots are not enough: one more step
      {100, 10, false, 10, 64}, // shrinks, keeping the first n
      {100, 10, true, 10, 64},
      {5, 0, false, 0, 0},      // frees the block
      {5, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    CArray<uint64_t, 64> a;
    for (uint64_t i = 0; i < c.startSize; ++i) ASSERT_EQ(a.add(i + 1), 0);
    ASSERT_EQ(a.setSize(c.n, c.grow), 0);
    EXPECT_EQ(a.getSize(), c.size) << c.startSize << " -> " << c.n;
    EXPECT_EQ(a.getCapacity(), c.capacity) << c.startSize << " -> " << c.n;
    if (c.capacity == 0) {
      EXPECT_EQ(a.getData(), nullptr);
    }
    uint64_t kept = c.startSize < c.size ? c.startSize : c.size;
    for (uint64_t i = 0; i < kept; ++i) EXPECT_EQ(a.getAt(i), i + 1);
    for (uint64_t i = kept; i < c.size; ++i) EXPECT_EQ(a.getAt(i), 0u);  // grown plain slots read 0
  }
}

TEST(CArray, BadIndexThrowsWithoutTrace) {
  orvel_test::TestHost host;
  CArray<int> a;
  EXPECT_THROW(a.getAt(0), InvalidIndexException);
  for (int i = 0; i < 3; ++i) a.add(i);
  EXPECT_EQ(a.getAt(2), 2);
  try {
    a.getAt(3);
    FAIL() << "no exception";
  } catch (const InvalidIndexException& e) {
    EXPECT_EQ(e.getCode(), -301);
  }
  const CArray<int>& constRef = a;
  EXPECT_THROW(constRef.getAt(UINT64_MAX), InvalidIndexException);
  EXPECT_THROW(a[3], InvalidIndexException);
  EXPECT_TRUE(host.traces().empty());
}

TEST(CArray, AllocationFailureLeavesTheArrayUnchanged) {
  orvel_test::TestHost host;
  CArray<int, 64> a;
  for (int i = 0; i < 63; ++i) a.add(i);
  const int* data = a.getData();

  host.failAfter(0);
  EXPECT_EQ(a.add(63), -2);
  EXPECT_EQ(a.setSize(200, true), -2);
  EXPECT_EQ(a.getSize(), 63u);
  EXPECT_EQ(a.getCapacity(), 64u);
  EXPECT_EQ(a.getData(), data);
  EXPECT_EQ(a.getAt(62), 62);

  // Sizes whose block size cannot be represented fail the same way.
  host.failAfter(-1);
  EXPECT_EQ(a.setSize(UINT64_MAX / 2, true), -2);
  EXPECT_EQ(a.setSize(UINT64_MAX, false), -2);
  EXPECT_EQ(a.getSize(), 63u);
  EXPECT_EQ(a.getData(), data);
  uint64_t capacity = 99;
  EXPECT_EQ((CArray<int, 64>::_allocBlock(UINT64_MAX - 1, capacity)), nullptr);
  EXPECT_EQ(capacity, 0u);
}

TEST(CArray, AllocBlock) {
  uint64_t capacity = 7;
  EXPECT_EQ((CArray<int, 16>::_allocBlock(0, capacity)), nullptr);
  EXPECT_EQ(capacity, 0u);
  int* block = CArray<int, 16>::_allocBlock(16, capacity);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(capacity, 32u);
  hostFree(block);
}

TEST(CArray, CopyAssignment) {
  CArray<int, 64> source;
  for (int i = 0; i < 70; ++i) source.add(i * 3);
  CArray<int, 64> target;
  target.add(-1);
  target = source;
  EXPECT_EQ(target.getSize(), 70u);
  EXPECT_EQ(target.getCapacity(), 128u);
  EXPECT_NE(target.getData(), source.getData());
  for (int i = 0; i < 70; ++i) EXPECT_EQ(target.getAt(i), i * 3);

  auto& same = target;  // one object under two names: a self-assignment
  target = same;        // changes nothing
  EXPECT_EQ(target.getSize(), 70u);
  EXPECT_EQ(target.getAt(69), 207);

  CArray<int, 64> empty;
  target = empty;
  EXPECT_EQ(target.getSize(), 0u);
  EXPECT_EQ(target.getCapacity(), 0u);
  EXPECT_EQ(target.getData(), nullptr);

  CArray<int, 64> copy(source);
  EXPECT_EQ(copy.getSize(), 70u);
  EXPECT_EQ(copy.getAt(10), 30);
}

TEST(CArray, FailedCopyThrowsAndLeavesTheTargetUnchanged) {
  orvel_test::TestHost host;
  CArray<void*, 2> source;
  int dummy[4];
  for (int i = 0; i < 4; ++i) source.add(&dummy[i]);
  CArray<void*, 2> target;
  target.add(&dummy[3]);
  void** data = target.getData();

  host.failAfter(0);
  try {
    target = source;
    FAIL() << "no exception";
  } catch (const ASException& e) {
    EXPECT_STREQ(e.what(), "ASException - MESSAGE: allocation errors");
  }
  EXPECT_EQ(target.getSize(), 1u);
  EXPECT_EQ(target.getCapacity(), 2u);
  EXPECT_EQ(target.getData(), data);
  EXPECT_EQ(target.getAt(0), &dummy[3]);

  std::vector<orvel_test::TraceLine> traces = host.traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].level, 1);
  const std::string& line = traces[0].text;
  EXPECT_EQ(line.rfind("[ANTISPAM EXCEPTION] [", 0), 0u) << line;
  EXPECT_NE(line.find("array.h:"), std::string::npos) << line;
  EXPECT_NE(line.find("] - ASException - MESSAGE: allocation errors\n"), std::string::npos) << line;

  using PointerArray = CArray<void*, 2>;
  EXPECT_THROW(PointerArray{source}, ASException);

  // Copying an empty array needs no block and cannot fail.
  CArray<void*, 2> empty;
  EXPECT_NO_THROW(target = empty);
  EXPECT_EQ(target.getSize(), 0u);
}

TEST(CArray, ObjectSlotsAreConstructedUpToTheCapacity) {
  ASSERT_EQ(Tracked::alive, 0);
  {
    CArray<Tracked, 16> a;
    a.add(Tracked("x"));
    EXPECT_EQ(a.getCapacity(), 16u);
    EXPECT_EQ(Tracked::alive, 16);
    // The block carries its element count in front of the elements.
    uint64_t count = 0;
    std::memcpy(&count, reinterpret_cast<const unsigned char*>(a.getData()) - sizeof(uint64_t),
                sizeof count);
    EXPECT_EQ(count, 16u);

    ASSERT_EQ(a.setSize(20, true), 0);
    EXPECT_EQ(a.getCapacity(), 32u);
    EXPECT_EQ(Tracked::alive, 32);
    EXPECT_EQ(a.getAt(0).text, "x");
    EXPECT_EQ(a.getAt(19).text, "unset");  // grown object slots are default-constructed

    a.setSize(0);
    EXPECT_EQ(Tracked::alive, 0);
    for (int i = 0; i < 40; ++i) a.add(Tracked(std::to_string(i)));
    expectGrowthInvariant(a);
    EXPECT_EQ(Tracked::alive, static_cast<int64_t>(a.getCapacity()));

    CArray<Tracked, 16> copy(a);
    copy = a;
    EXPECT_EQ(copy.getAt(39).text, "39");
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(CArray, AddingAnOwnElementAcrossGrowth) {
  CArray<Tracked, 2> a;
  a.add(Tracked("first-element-with-a-long-heap-text"));
  // Size 1 of capacity 2: the next add reallocates while its argument lives
  // in the old block.
  ASSERT_EQ(a.add(a.getAt(0)), 0);
  EXPECT_EQ(a.getAt(1).text, "first-element-with-a-long-heap-text");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(a.add(a.getAt(a.getSize() - 1)), 0);
  EXPECT_EQ(a.getAt(21).text, "first-element-with-a-long-heap-text");

  CArray<uint64_t, 2> plain;
  plain.add(5);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(plain.add(plain.getAt(plain.getSize() - 1)), 0);
  EXPECT_EQ(plain.getAt(20), 5u);
}

TEST(CArray, ObjectAllocationFailureKeepsElements) {
  orvel_test::TestHost host;
  CArray<Tracked, 2> a;
  a.add(Tracked("a"));
  host.failAfter(0);
  EXPECT_EQ(a.add(Tracked("b")), -2);
  EXPECT_EQ(a.setSize(10, true), -2);
  EXPECT_EQ(a.getSize(), 1u);
  EXPECT_EQ(a.getAt(0).text, "a");
}

TEST(CArray, RemoveAllMoveAndDestroyThroughBase) {
  auto* a = new CArray<int, 64>();
  for (int i = 0; i < 100; ++i) a->add(i);
  CArray<int, 64> moved(std::move(*a));
  EXPECT_EQ(moved.getSize(), 100u);
  EXPECT_EQ(a->getSize(), 0u);
  EXPECT_EQ(a->getData(), nullptr);
  *a = std::move(moved);
  EXPECT_EQ(a->getAt(99), 99);
  int sum = 0;
  for (int v : *a) sum += v;
  EXPECT_EQ(sum, 4950);

  CBlackBoxObject* base = a;
  delete base;  // the block goes with the array (ASan reports a leak otherwise)

  CArray<int, 64> b;
  b.add(1);
  b.removeAll();
  EXPECT_EQ(b.getSize(), 0u);
  EXPECT_EQ(b.getCapacity(), 0u);
  EXPECT_EQ(b.getData(), nullptr);
}

namespace {

// Counts how each slot of a copy is made, and can fail the n-th copy.
struct CopyCounted {
  static inline int64_t alive = 0, copies = 0, assignments = 0, failAt = -1;
  CopyCounted() : text("unset") { ++alive; }
  explicit CopyCounted(const std::string& t) : text(t) { ++alive; }
  CopyCounted(const CopyCounted& o) : text(o.text) {
    if (copies++ == failAt) throw std::runtime_error("copy failed");
    ++alive;
  }
  CopyCounted& operator=(const CopyCounted& o) {
    ++assignments;
    text = o.text;
    return *this;
  }
  ~CopyCounted() { --alive; }
  std::string text;
};

}  // namespace

TEST(CArray, ObjectCopyBuildsEachSlotOnce) {
  CArray<CopyCounted, 16> source;
  for (int i = 0; i < 20; ++i) source.add(CopyCounted(std::string(40, static_cast<char>('a' + i))));
  const int64_t before = CopyCounted::alive;

  CArray<CopyCounted, 16> target;
  target.add(CopyCounted("old"));
  CopyCounted::copies = CopyCounted::assignments = 0;
  target = source;
  EXPECT_EQ(CopyCounted::copies, 20);  // the elements are copy-constructed in place,
  EXPECT_EQ(CopyCounted::assignments, 0);  // not default-constructed and then assigned
  EXPECT_EQ(target.getSize(), 20u);
  EXPECT_EQ(target.getCapacity(), 32u);
  EXPECT_EQ(CopyCounted::alive, before + 32);  // every slot up to the capacity is an object
  for (uint64_t i = 0; i < 20; ++i) EXPECT_EQ(target.getAt(i).text, source.getAt(i).text);
  ASSERT_EQ(target.setSize(25, true), 0);
  EXPECT_EQ(target.getAt(24).text, "unset");

  // A copy failing half-way throws, destroys what it built and leaves the target.
  CArray<CopyCounted, 16> kept;
  kept.add(CopyCounted("kept"));
  const int64_t alive = CopyCounted::alive;
  CopyCounted::copies = 0;
  CopyCounted::failAt = 7;
  EXPECT_THROW(kept = source, std::runtime_error);
  CopyCounted::failAt = -1;
  EXPECT_EQ(CopyCounted::alive, alive);
  EXPECT_EQ(kept.getSize(), 1u);
  EXPECT_EQ(kept.getAt(0).text, "kept");
}
