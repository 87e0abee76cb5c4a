// Binary search over the sorted constant tables (Unicode classes). Written
// out rather than taken from <algorithm>, whose C++20 form (the ranges
// algorithms) costs more to compile than the tables' users.
#pragma once

#include <cstddef>

namespace wembic {

template <class T, std::size_t N>
const T* end_of(const T (&table)[N]) {
  return table + N;
}

// The first entry for which before(entry) is false, or the end; before
// holds for a leading run of the table and for nothing after it.
template <class T, std::size_t N, class Before>
const T* first_not(const T (&table)[N], Before before) {
  std::size_t lo = 0, hi = N;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (before(table[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return table + lo;
}

// The first entry not less than key (lower bound), or the end.
template <class T, std::size_t N>
const T* first_not_below(const T (&table)[N], T key) {
  return first_not(table, [key](const T& entry) { return entry < key; });
}

// The first entry greater than key (upper bound), or the end.
template <class T, std::size_t N>
const T* first_above(const T (&table)[N], T key) {
  return first_not(table, [key](const T& entry) { return !(key < entry); });
}

}  // namespace wembic
