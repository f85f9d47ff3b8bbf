// Label lookups over a row range: a sorted index is searched, any other
// scanned, and both give what the scanning rules give.
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index.hpp"

namespace tarvo::core {
namespace {

// The scanning rules written out over rows [b, e) of `labels`.
template <class T>
std::optional<size_t> scan_position(const std::vector<T>& labels, size_t b, size_t e, const T& want) {
  for (size_t i = b; i < e; ++i)
    if (labels[i] == want) return i;
  return std::nullopt;
}

// Returns rows [lo, hi): lo is the first row whose label is not below *start, and hi is one past
// the last row whose label is not above *stop. Labels between the two ends are not tested, so in
// unsorted labels some that lie outside the bounds can fall inside the range.
template <class T>
std::pair<size_t, size_t> scan_range(const std::vector<T>& labels, size_t b, size_t e, const T* start, const T* stop) {
  size_t lo = b;
  if (start) {
    lo = e;
    for (size_t i = b; i < e; ++i)
      if (!(labels[i] < *start)) {
        lo = i;
        break;
      }
  }
  size_t hi = e;
  if (stop) {
    hi = lo;
    // The counter stays one above the row it reads, so the unsigned value can stop at b even when
    // b is 0.
    for (size_t i = e; i > b; --i)
      if (!(*stop < labels[i - 1])) {
        hi = i;
        break;
      }
  }
  // Crossed bounds give an empty range at lo: for {10, 20, 30, 40} with start 40 and stop 10, lo
  // is 3 and hi is 1, so the result is {3, 3}.
  return {lo, std::max(hi, lo)};
}

class IndexSearch : public ::testing::TestWithParam<bool> {};

TEST_P(IndexSearch, IntegerLabelsAgreeWithTheScan) {
  const bool sorted = GetParam();
  std::mt19937_64 rng(sorted ? 1 : 2);
  for (int round = 0; round < 300; ++round) {
    const size_t n = rng() % 40;
    std::vector<int64_t> labels(n);
    for (auto& l : labels) l = static_cast<int64_t>(rng() % 30) - 10;  // repeats included
    if (sorted) std::sort(labels.begin(), labels.end());
    for (const Index& ix : {Index::i64(labels), Index::datetime(labels, Tz::utc())}) {
      // Compared with std::is_sorted and not with the parameter, since an unsorted round can still
      // come out in order, as it does when n is 0 or 1.
      EXPECT_EQ(ix.is_sorted(), std::is_sorted(labels.begin(), labels.end()));
      const size_t b = n ? rng() % (n + 1) : 0;
      const size_t e = b + (n - b ? rng() % (n - b + 1) : 0);
      for (int k = 0; k < 10; ++k) {
        const int64_t x = static_cast<int64_t>(rng() % 34) - 12, y = static_cast<int64_t>(rng() % 34) - 12;
        EXPECT_EQ(ix.position_in(x, b, e), scan_position(labels, b, e, x));
        const bool open_lo = rng() % 4 == 0, open_hi = rng() % 4 == 0;
        const auto got = ix.label_slice_in(open_lo ? std::nullopt : std::optional<Label>(x),
                                           open_hi ? std::nullopt : std::optional<Label>(y), b, e);
        EXPECT_EQ(got, scan_range(labels, b, e, open_lo ? nullptr : &x, open_hi ? nullptr : &y));
      }
      EXPECT_EQ(ix.label_slice(std::nullopt, std::nullopt), std::make_pair(size_t{0}, n));
    }
  }
}

TEST_P(IndexSearch, TextLabelsCompareBytewise) {
  const bool sorted = GetParam();
  std::mt19937_64 rng(sorted ? 3 : 4);
  // The two-byte label "\xc3\xa9" must sort after "\x7f": 0xc3 is 195 as an unsigned byte but
  // negative as a signed char.
  const std::vector<std::string> pool = {"", "a", "ab", "b", "\xc3\xa9", "B", "aa", "ba", "\x7f"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> labels;
    for (const auto& p : pool)
      if (rng() % 2) labels.push_back(p);
    if (sorted) std::sort(labels.begin(), labels.end());
    else std::shuffle(labels.begin(), labels.end(), rng);
    const Index ix = Index::str(labels);
    const size_t n = labels.size();
    const size_t b = n ? rng() % (n + 1) : 0, e = n;
    for (const auto& x : pool) {
      EXPECT_EQ(ix.position_in(x, b, e), scan_position(labels, b, e, x));
      for (const auto& y : pool)
        EXPECT_EQ(ix.label_slice_in(x, y, b, e), scan_range(labels, b, e, &x, &y));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SortedOrNot, IndexSearch, ::testing::Bool());

TEST(IndexSearch, RangeLabelsAreTheirPositions) {
  const Index r = Index::range(10);
  // Answers are rows of the whole index, not offsets into the window [3, 8), so label 4 gives 4
  // and not 1.
  EXPECT_EQ(r.position_in(int64_t{4}, 3, 8), 4u);
  EXPECT_FALSE(r.position_in(int64_t{2}, 3, 8));
  EXPECT_FALSE(r.position_in(int64_t{8}, 3, 8));
  EXPECT_FALSE(r.position_in(std::string("4"), 0, 10));
  using P = std::pair<size_t, size_t>;
  EXPECT_EQ(r.label_slice_in(int64_t{1}, int64_t{5}, 3, 8), P(3, 6));
  EXPECT_EQ(r.label_slice_in(int64_t{6}, int64_t{100}, 3, 8), P(6, 8));
  EXPECT_EQ(r.label_slice_in(int64_t{6}, int64_t{2}, 3, 8), P(6, 6));
  // One past INT64_MAX does not fit in int64_t, so an end row cannot be had by adding one to this
  // stop unchecked; the answer is the window's end, 8.
  EXPECT_EQ(r.label_slice_in(std::nullopt, int64_t{INT64_MAX}, 3, 8), P(3, 8));
  EXPECT_EQ(r.label_slice_in(int64_t{INT64_MIN}, int64_t{-1}, 0, 10), P(0, 0));
  EXPECT_EQ(Index::range(0).label_slice_in(int64_t{0}, int64_t{5}, 0, 0), P(0, 0));
  // bounds of the other label kind are open
  EXPECT_EQ(r.label_slice_in(std::string("x"), std::string("y"), 2, 4), P(2, 4));
}

// sorted_ is 1 for sorted, 0 for unsorted and -1 while not yet known. It is read directly after
// the appends because is_sorted() may work the answer out afresh and hide a flag that extend did
// not keep up to date.
TEST(IndexSearch, SortedFlagFollowsAppends) {
  Index ix = Index::datetime({1, 2, 3}, Tz::utc());
  ASSERT_TRUE(ix.is_sorted());
  ASSERT_TRUE(ix.extend(Index::datetime({3, 5}, Tz::utc())));
  EXPECT_EQ(ix.sorted_, 1);
  EXPECT_EQ(ix.position_in(int64_t{3}, 0, 5), 2u);
  ASSERT_TRUE(ix.extend(Index::datetime({4}, Tz::utc())));  // out of order from here on
  EXPECT_EQ(ix.sorted_, 0);
  EXPECT_EQ(ix.position_in(int64_t{4}, 0, 6), 5u);
  // The labels are now {1, 2, 3, 3, 5, 4}. The first one not below 4 is the 5 at row 4, and the
  // last one not above 5 is the 4 at row 5, hence {4, 6}.
  EXPECT_EQ(ix.label_slice(int64_t{4}, int64_t{5}), std::make_pair(size_t{4}, size_t{6}));
  // a failed append changes neither labels nor flag
  Index s = Index::str({"a", "b"});
  ASSERT_TRUE(s.is_sorted());
  EXPECT_FALSE(s.extend(Index::str({"a"})));
  EXPECT_EQ(s.sorted_, 1);
  // a range index grown by int64 labels
  Index r = Index::range(3);
  ASSERT_TRUE(r.is_sorted());
  ASSERT_TRUE(r.extend(Index::i64({10})));
  EXPECT_EQ(r.sorted_, 1);
  ASSERT_TRUE(r.extend(Index::i64({7})));
  EXPECT_EQ(r.sorted_, 0);
  // slices of a sorted index know it; copies and takes of any other learn it again
  EXPECT_EQ(Index::i64({1, 2, 3}).slice(0, 2).sorted_, -1);
  Index k = Index::i64({1, 2, 3});
  // Called for its side effect: it settles the flag on k, and the slice below inherits it. An
  // index that was never asked hands on -1 instead.
  k.is_sorted();
  EXPECT_EQ(k.slice(1, 3).sorted_, 1);
  EXPECT_FALSE(Index::i64({3, 2}).take(std::vector<size_t>{0, 1}).is_sorted());
}

}  // namespace
}  // namespace tarvo::core
