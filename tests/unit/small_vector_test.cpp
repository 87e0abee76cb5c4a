// SmallVector: elements inline up to N, then one heap block; copies and
// moves keep every element exactly once (ASan and valgrind see the rest).
#include "host/small_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace wembic {
namespace {

// Longer than any short-string buffer, so each element owns heap memory.
std::string text(int i) {
  return "element number " + std::to_string(i) + " of the small vector under test";
}

template <std::size_t N>
void fill(SmallVector<std::string, N>& v, int n) {
  for (int i = 0; i < n; ++i) v.push_back(text(i));
}

template <std::size_t N>
void expect_elements(const SmallVector<std::string, N>& v, int n) {
  ASSERT_EQ(v.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], text(i)) << i;
}

// Sizes inside the buffer, at its edge, and past it (one and several
// growths); with no buffer (N = 0) every element is on the heap.
template <std::size_t N>
void check_sizes_copies_and_moves() {
  for (int n : {0, 1, 3, 4, 5, 17}) {
    SmallVector<std::string, N> v;
    fill(v, n);
    expect_elements(v, n);
    const bool inline_storage =
        reinterpret_cast<const unsigned char*>(v.data()) >= reinterpret_cast<const unsigned char*>(&v) &&
        reinterpret_cast<const unsigned char*>(v.data()) < reinterpret_cast<const unsigned char*>(&v + 1);
    EXPECT_EQ(inline_storage, N > 0 && static_cast<std::size_t>(n) <= N) << N << " " << n;

    SmallVector<std::string, N> copy(v);
    expect_elements(copy, n);
    expect_elements(v, n);

    SmallVector<std::string, N> assigned;
    fill(assigned, 6);
    assigned = v;
    expect_elements(assigned, n);

    SmallVector<std::string, N> moved(std::move(copy));
    expect_elements(moved, n);
    EXPECT_TRUE(copy.empty());  // a moved-from vector is empty

    SmallVector<std::string, N> move_assigned;
    fill(move_assigned, 2);
    move_assigned = std::move(moved);
    expect_elements(move_assigned, n);
    EXPECT_TRUE(moved.empty());
  }
}

TEST(SmallVector, KeepsElementsInlineAndOnTheHeap) {
  check_sizes_copies_and_moves<4>();
  check_sizes_copies_and_moves<0>();
}

// With N = 0 a type may hold a list of itself, as a syntax tree's type
// holds its element types; elements made empty grow the list in place.
struct Node {
  int value = 0;
  SmallVector<Node, 0> children;
};

TEST(SmallVector, HoldsItsOwnTypeWithoutABuffer) {
  Node root;
  for (int i = 0; i < 5; ++i) {
    Node& child = root.children.emplace_back();
    child.value = i;
    child.children.emplace_back().value = 10 + i;
  }
  const Node copy = root;
  ASSERT_EQ(copy.children.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(copy.children[i].value, i);
    ASSERT_EQ(copy.children[i].children.size(), 1u);
    EXPECT_EQ(copy.children[i].children[0].value, 10 + i);
  }
}

TEST(SmallVector, PopBackAndClearDestroyElements) {
  SmallVector<std::shared_ptr<int>, 2> v;
  auto counted = std::make_shared<int>(7);
  for (int i = 0; i < 5; ++i) v.push_back(counted);
  EXPECT_EQ(counted.use_count(), 6);
  v.pop_back();
  v.pop_back();
  EXPECT_EQ(counted.use_count(), 4);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(*v.back(), 7);
  v.clear();
  EXPECT_EQ(counted.use_count(), 1);
  v.push_back(counted);  // usable again after clear
  EXPECT_EQ(v.front().get(), counted.get());
}

// An element pushed from the vector itself while it is full survives the
// growth that moves it.
TEST(SmallVector, PushesOneOfItsOwnElementsWhenFull) {
  SmallVector<std::string, 2> v;
  fill(v, 2);
  v.push_back(v.back());
  v.push_back(v.front());
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[2], text(1));
  EXPECT_EQ(v[3], text(0));
}

TEST(SmallVector, HoldsMoveOnlyElements) {
  SmallVector<std::unique_ptr<int>, 1> v;
  for (int i = 0; i < 4; ++i) v.emplace_back(std::make_unique<int>(i));
  SmallVector<std::unique_ptr<int>, 1> w(std::move(v));
  ASSERT_EQ(w.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*w[i], i);
}

}  // namespace
}  // namespace wembic
