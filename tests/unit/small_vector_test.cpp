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

// Sizes inside the buffer, at its edge, and past it (one and several growths).
TEST(SmallVector, KeepsElementsInlineAndOnTheHeap) {
  for (int n : {0, 1, 3, 4, 5, 17}) {
    SmallVector<std::string, 4> v;
    fill(v, n);
    expect_elements(v, n);
    const bool inline_storage =
        reinterpret_cast<const unsigned char*>(v.data()) >= reinterpret_cast<const unsigned char*>(&v) &&
        reinterpret_cast<const unsigned char*>(v.data()) < reinterpret_cast<const unsigned char*>(&v + 1);
    EXPECT_EQ(inline_storage, n <= 4) << n;

    SmallVector<std::string, 4> copy(v);
    expect_elements(copy, n);
    expect_elements(v, n);

    SmallVector<std::string, 4> assigned;
    fill(assigned, 6);
    assigned = v;
    expect_elements(assigned, n);

    SmallVector<std::string, 4> moved(std::move(copy));
    expect_elements(moved, n);
    EXPECT_TRUE(copy.empty());  // a moved-from vector is empty

    SmallVector<std::string, 4> move_assigned;
    fill(move_assigned, 2);
    move_assigned = std::move(moved);
    expect_elements(move_assigned, n);
    EXPECT_TRUE(moved.empty());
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
