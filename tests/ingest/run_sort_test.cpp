#include "ingest/run_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace ks {
namespace {

struct item {
  int key;
  int position;  // where it stood before sorting, to check stability
};

// Lists of several shapes, each sorted both ways and compared with the
// standard stable sort: every element, including the order of equal keys.
TEST(SortRuns, SameAsTheStandardStableSort) {
  std::mt19937 rng(7);
  std::vector<std::vector<int>> shapes = {{}, {5}, {1, 2}, {2, 1}, {3, 3, 3}, {1, 2, 2, 3, 1, 0, 0, -1, 5, 5, 4}};
  for (int n : {10, 100, 1000, 20000}) {
    std::vector<int> ascending(n), descending(n), random(n), fewKeys(n), blocks(n);
    for (int i = 0; i < n; ++i) {
      ascending[i] = i;
      descending[i] = n - i;
      random[i] = static_cast<int>(rng() % 1000000);
      fewKeys[i] = static_cast<int>(rng() % 4);
      blocks[i] = (i / 37) % 5 == 0 ? n - i : i / 3;  // runs both ways with ties
    }
    for (auto* v : {&ascending, &descending, &random, &fewKeys, &blocks}) shapes.push_back(*v);
  }
  for (const std::vector<int>& keys : shapes) {
    for (bool descendingOrder : {false, true}) {
      auto before = [descendingOrder](const item& a, const item& b) {
        return descendingOrder ? a.key > b.key : a.key < b.key;
      };
      BigVector<item> got;
      std::vector<item> want;
      for (size_t i = 0; i < keys.size(); ++i) {
        got.push_back({keys[i], static_cast<int>(i)});
        want.push_back({keys[i], static_cast<int>(i)});
      }
      sortRuns(got, before);
      std::stable_sort(want.begin(), want.end(), before);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].key, want[i].key) << "n=" << keys.size() << " at " << i;
        ASSERT_EQ(got[i].position, want[i].position) << "n=" << keys.size() << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace ks
