// A stable sort that is quick on lists already in order or in reverse order,
// as stores written in time order are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/memory/big_allocator.h"

namespace ks {

// Sorts `items` by `before` (a strict weak order), keeping equal items in
// their order. The list is cut into runs already in order; a run strictly in
// reverse order is turned around (it holds no equal items, so this keeps
// stability), and runs are merged pairwise through one buffer, which is only
// allocated when there is more than one run.
template <class T, class Before>
void sortRuns(BigVector<T>& items, Before before) {
  const size_t n = items.size();
  std::vector<size_t> bounds{0};
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    if (j < n && before(items[j], items[i])) {
      while (j < n && before(items[j], items[j - 1])) ++j;
      std::reverse(items.begin() + static_cast<ptrdiff_t>(i), items.begin() + static_cast<ptrdiff_t>(j));
    } else {
      while (j < n && !before(items[j], items[j - 1])) ++j;
    }
    bounds.push_back(j);
    i = j;
  }
  if (bounds.size() <= 2) return;

  BigVector<T> buffer(n);
  BigVector<T>* from = &items;
  BigVector<T>* to = &buffer;
  while (bounds.size() > 2) {
    std::vector<size_t> merged{0};
    size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      auto first = from->begin();
      std::merge(first + static_cast<ptrdiff_t>(bounds[k]), first + static_cast<ptrdiff_t>(bounds[k + 1]),
                 first + static_cast<ptrdiff_t>(bounds[k + 1]), first + static_cast<ptrdiff_t>(bounds[k + 2]),
                 to->begin() + static_cast<ptrdiff_t>(bounds[k]), before);
      merged.push_back(bounds[k + 2]);
    }
    if (k + 1 < bounds.size()) {  // an odd run left over: copied as it is
      std::copy(from->begin() + static_cast<ptrdiff_t>(bounds[k]), from->begin() + static_cast<ptrdiff_t>(bounds[k + 1]),
                to->begin() + static_cast<ptrdiff_t>(bounds[k]));
      merged.push_back(bounds[k + 1]);
    }
    bounds = std::move(merged);
    std::swap(from, to);
  }
  if (from != &items) items.swap(buffer);
}

}  // namespace ks
