// FlatArray: growing frees the old block, so elements of the array itself
// passed to push_back or append must be read before or relocated after it
// (ASan sees a read of the freed block).
#include "host/flat_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace wembic {
namespace {

// A copy's capacity is its size: the next element grows it.
FlatArray<int> full_of(std::initializer_list<int> values) {
  FlatArray<int> a;
  for (int v : values) a.push_back(v);
  return FlatArray<int>(a);
}

std::vector<int> elements(const FlatArray<int>& a) {
  return std::vector<int>(a.begin(), a.end());
}

TEST(FlatArray, TakesItsOwnElementsWhileGrowing) {
  FlatArray<int> whole = full_of({1, 2, 3});
  whole.append(whole.begin(), whole.end());
  EXPECT_EQ(elements(whole), (std::vector<int>{1, 2, 3, 1, 2, 3}));

  FlatArray<int> middle = full_of({1, 2, 3, 4});
  middle.append(middle.begin() + 1, middle.begin() + 3);
  EXPECT_EQ(elements(middle), (std::vector<int>{1, 2, 3, 4, 2, 3}));

  FlatArray<int> one = full_of({5, 6});
  one.push_back(one[0]);
  EXPECT_EQ(elements(one), (std::vector<int>{5, 6, 5}));
}

// Elements past the old size are made anew, not left as the slots held them.
TEST(FlatArray, ResizeMakesNewElementsOverStaleSlots) {
  FlatArray<int> a = full_of({7, 8, 9});
  a.truncate(1);
  a.resize(3);
  EXPECT_EQ(elements(a), (std::vector<int>{7, 0, 0}));
  a.resize(2);
  EXPECT_EQ(elements(a), (std::vector<int>{7, 0}));

  // A blank that is not all zero bytes is copied in, doubling: every count
  // of new elements must come out whole.
  struct Marked {
    int value = -1;
    char mark = 'm';
  };
  for (std::size_t n : {1, 2, 3, 5, 8, 13}) {
    FlatArray<Marked> m;
    for (int i = 0; i < 20; ++i) m.push_back({i, 'x'});
    m.truncate(1);
    m.resize(1 + n);
    ASSERT_EQ(m.size(), 1 + n);
    EXPECT_EQ(m[0].value, 0);
    for (std::size_t i = 1; i <= n; ++i) EXPECT_TRUE(m[i].value == -1 && m[i].mark == 'm') << n << " " << i;
  }
}

}  // namespace
}  // namespace wembic
