/*
 * Checks that stable_by_i64 reorders a list of row positions by the keys they point at, in either
 * direction, with ties left in the order given. Each input goes through by_compare as well, and
 * the two results must be identical. Positions are shuffled first, so keeping ties in row order
 * would not pass.
 */
#include "core/radix_order.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::core::order {
namespace {

// The comparison sort the radix passes must agree with, ties in given order.
std::vector<size_t> by_compare(const std::vector<int64_t>& keys, std::vector<size_t> pos, bool ascending) {
  std::stable_sort(pos.begin(), pos.end(),
                   [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
  return pos;
}

struct Case {
  const char* name;
  size_t n;
  // Both ends are inclusive, as std::uniform_int_distribution takes them.
  int64_t lo, hi;  // key range
};

TEST(RadixOrder, AgreesWithStableComparisonSort) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {"short run", 100, -5, 5},          {"many ties", 5000, -3, 3},        {"narrow digits", 4000, 0, 1000},
      {"full width", 3000, kMin, kMax},   {"negatives only", 2500, -1000000000000, -1}, {"one value", 1000, 7, 7},
  };
  std::mt19937_64 rng(42);
  for (const Case& c : cases) {
    std::uniform_int_distribution<int64_t> draw(c.lo, c.hi);
    std::vector<int64_t> keys(c.n);
    for (auto& k : keys) k = draw(rng);
    // The extremes are forced in whatever range the case names, so the keys span 2^64 - 1, more
    // than int64_t can hold.
    if (c.n > 2) keys[0] = kMin, keys[1] = kMax;
    // Positions in a scrambled order, and a subset, as the sorts are given them.
    std::vector<size_t> pos(c.n);
    std::iota(pos.begin(), pos.end(), 0);
    std::shuffle(pos.begin(), pos.end(), rng);
    for (bool ascending : {true, false}) {
      std::vector<size_t> got = pos;
      stable_by_i64(keys, got, ascending);
      EXPECT_EQ(got, by_compare(keys, pos, ascending)) << c.name << (ascending ? " ascending" : " descending");
      // Half of the positions are sorted against the full key array. Keys that no position names
      // must not affect the result.
      std::vector<size_t> part(pos.begin(), pos.begin() + static_cast<ptrdiff_t>(c.n / 2));
      std::vector<size_t> got_part = part;
      stable_by_i64(keys, got_part, ascending);
      EXPECT_EQ(got_part, by_compare(keys, part, ascending)) << c.name << " subset";
    }
  }
}

TEST(RadixOrder, EmptyAndSingle) {
  std::vector<int64_t> keys{5};
  std::vector<size_t> none;
  // There are keys but no positions, so nothing may be read through the empty list.
  stable_by_i64(keys, none, true);
  EXPECT_TRUE(none.empty());
  std::vector<size_t> one{0};
  stable_by_i64(keys, one, false);
  EXPECT_EQ(one, std::vector<size_t>{0});
}

}  // namespace
}  // namespace tarvo::core::order
