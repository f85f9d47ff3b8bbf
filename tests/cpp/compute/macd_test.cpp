#include "compute/indicators/trend/macd.hpp"

#include <gtest/gtest.h>

#include "compute/indicators/ma/ma.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::trend {
namespace {

namespace walk = tarvo::kernels::walk;

using test::Bars;
using test::expect_same;
using test::random_walk;
using test::V;
constexpr double N = NAN;

// The textbook MACD: EMAs seeded by the mean of their first n values.
V plain_ema(const V& x, size_t n) {
  V e(x.size(), N);
  double s = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (i + 1 < n) s += x[i];
    else if (i + 1 == n) e[i] = (s + x[i]) / n;
    else e[i] = e[i - 1] + 2.0 / (n + 1.0) * (x[i] - e[i - 1]);
  }
  return e;
}

TEST(Macd, MatchesTheTextbookFormula) {
  const V x = random_walk(300, 31);
  const V fast = plain_ema(x, 12), slow = plain_ema(x, 26);
  V line(x.size()), sig(x.size(), N), hist(x.size(), N);
  for (size_t i = 0; i < x.size(); ++i) line[i] = fast[i] - slow[i];
  const V tail = plain_ema(V(line.begin() + 25, line.end()), 9);
  for (size_t i = 0; i < tail.size(); ++i) sig[25 + i] = tail[i], hist[25 + i] = line[25 + i] - tail[i];
  expect_same(macd(x, 12, 26), line, 1e-9);
  expect_same(macd_signal(x, 12, 26, 9), sig, 1e-9);
  expect_same(macd_histogram(x, 12, 26, 9), hist, 1e-9);
  EXPECT_EQ(test::first_value(macd(x, 12, 26)), 25u);
  EXPECT_EQ(test::first_value(macd_signal(x, 12, 26, 9)), 33u);
  EXPECT_EQ(test::first_value(macd_histogram(x, 12, 26, 9)), 33u);
}

TEST(Macd, LineIsTheDifferenceOfTheTwoAveragesInEitherOrder) {
  // Fast above slow as well: each average starts at its own seed.
  const V x = test::with_leading_nan(random_walk(120, 4), 3);
  for (auto [f, s] : {std::pair{12u, 26u}, {26u, 12u}, {5u, 5u}, {1u, 3u}}) {
    const auto a = ma::ema(x, f), b = ma::ema(x, s);
    V want(x.size());
    for (size_t i = 0; i < x.size(); ++i) want[i] = a[i] - b[i];
    expect_same(macd_line(x, f, s), want);
  }
  const auto zeros = macd(random_walk(20, 1), 5, 5);
  EXPECT_EQ(test::first_value(zeros), 4u);
  for (size_t i = 4; i < zeros.size(); ++i) EXPECT_EQ(zeros[i], 0.0);
}

TEST(Macd, TooLittleDataAndZeroPeriods) {
  const V x = random_walk(25, 2);
  expect_same(macd(x, 12, 26), V(25, N));
  EXPECT_FALSE(walk::final_state(MacdWalk{x, 12, 26}));
  EXPECT_FALSE(walk::final_state(MacdWalk{x, 0, 26}));
  expect_same(macd(x, 0, 3), V(25, N));
  expect_same(macd_signal(x, 3, 5, 0), V(25, N));
  EXPECT_FALSE(walk::final_state(MacdSignalWalk{x, 3, 5, 0}));
  // A line with fewer than `signal` values has no signal state.
  EXPECT_FALSE(walk::final_state(MacdSignalWalk{V(x.begin(), x.begin() + 12), 3, 5, 9}));
  EXPECT_TRUE(walk::final_state(MacdSignalWalk{V(x.begin(), x.begin() + 13), 3, 5, 9}));
}

TEST(Macd, StateLayouts) {
  // fast 1 follows the input; slow 3 (alpha 0.5) reaches 4; the line is 1
  // throughout, so the signal sits at 1.
  const V ramp{1, 2, 3, 4, 5};
  EXPECT_EQ(walk::final_state(MacdWalk{ramp, 1, 3}), (ResumeState{5, 4}));
  EXPECT_EQ(walk::final_state(MacdSignalWalk{ramp, 1, 3, 2}), (ResumeState{5, 4, 1}));
  // Signal and histogram share their state; only the outputs differ.
  const V x = random_walk(80, 6);
  const auto st = walk::final_state(MacdSignalWalk{V(x.begin(), x.begin() + 60), 12, 26, 9});
  ASSERT_TRUE(st);
  const auto sig = walk::resume(MacdSignalWalk{x, 12, 26, 9}, 60, 0, *st);
  const auto hist = walk::resume(MacdHistWalk{x, 12, 26, 9}, 60, 0, *st);
  ASSERT_TRUE(sig && hist);
  EXPECT_EQ(sig->second, hist->second);
  EXPECT_NE(sig->first, hist->first);
}

}  // namespace
}  // namespace tarvo::indicators::trend
