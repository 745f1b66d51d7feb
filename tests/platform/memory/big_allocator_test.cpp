/*
 * Grows a vector and a store to hundreds of thousands of computed values and reads them back, so
 * an element lost or damaged during growth shows as a wrong number.
 */
#include "platform/memory/big_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ks {
namespace {

TEST(BigAllocator, VectorKeepsItsElementsWhenGrowingPastTheBigSize) {
  BigVector<uint64_t> v;
  // From small (operator new) through several huge-page reallocations.
  for (uint64_t i = 0; i < 700000; ++i) v.push_back(i * 7);
  for (uint64_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i * 7);
  v = BigVector<uint64_t>();
  EXPECT_TRUE(v.empty());
}

TEST(BlockStore, ElementsStayWhereTheyWereStored) {
  struct item {
    uint64_t a, b, c;
  };
  BlockStore<item> store;
  std::vector<item*> where;
  // The address is taken at insertion, so the checks below fail if a later push_back moves an
  // item.
  for (uint64_t i = 0; i < 300000; ++i) where.push_back(&store.push_back(item{i, i + 1, i + 2}));
  EXPECT_EQ(store.size(), 300000u);
  for (uint64_t i = 0; i < where.size(); ++i) {
    ASSERT_EQ(where[i]->a, i);
    ASSERT_EQ(where[i]->c, i + 2);
  }
}

}  // namespace
}  // namespace ks
