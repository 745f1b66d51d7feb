// Putting an object's members in byte order of their names, the last of
// several members with one name kept: the one rule both decoders follow.
//
//   members b=1, a=2, b=3  ->  sortStably by name  ->  a=2, b=1, b=3
//                          ->  keepLastOfEach      ->  a=2, b=3
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace ks {

// Sorts [first, last) by `less`, keeping equal items in their order. Most
// objects have a handful of members: up to 16 take an insertion sort, which
// costs nothing when they are already in order.
template <class It, class Less>
void sortStably(It first, It last, Less less) {
  if (last - first > 16) {
    std::stable_sort(first, last, less);
    return;
  }
  for (It i = first; i != last; ++i) {
    if (i == first || !less(*i, *std::prev(i))) continue;
    auto item = std::move(*i);
    It j = i;
    for (; j != first && less(item, *std::prev(j)); --j) *j = std::move(*std::prev(j));
    *j = std::move(item);
  }
}

// Sorts positions of items (indices into them) by `less` on those
// positions, equal items staying in position order. Past 16 the positions
// themselves break the ties, so an in-place sort serves and no buffer is
// allocated.
template <class Less>
void sortPositions(std::vector<uint32_t>& order, Less less) {
  if (order.size() <= 16) {
    sortStably(order.begin(), order.end(), less);
    return;
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(a, b) || (!less(b, a) && a < b); });
}

// In sorted [first, last), keeps only the last item of each run that `same`
// holds equal, moved to the front in order; returns the end of those kept.
template <class It, class Same>
It keepLastOfEach(It first, It last, Same same) {
  It out = first;
  for (It i = first; i != last; ++i) {
    if (std::next(i) != last && same(*i, *std::next(i))) continue;
    if (out != i) *out = std::move(*i);
    ++out;
  }
  return out;
}

}  // namespace ks
