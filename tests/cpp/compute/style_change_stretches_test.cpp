/*
 * Checks four per-bar functions on small hand-worked series, where expected vectors spell out the
 * result at every bar. Two give flags as bytes and compare exactly; the ratio one gives doubles
 * with NaN for bars that have no value, so it goes through expect_same. The last one is also
 * compared with a brute-force look-back on a longer walk.
 */
#include "compute/indicators/candles/candles.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/statistic/stretches.hpp"

#include <gtest/gtest.h>

#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

using candles::style;
using momentum::change;
using statistic::increase;
using statistic::repeat;

using test::expect_same;
using test::V;
using B = std::vector<std::uint8_t>;
constexpr double N = NAN;
constexpr double Inf = INFINITY;

TEST(StyleChangeStretches, Style) {
  // Bar 2 closes where it opened and bars 3 and 4 each miss a price, so neither direction may flag
  // them.
  const V open{10, 10, 10, N, 10}, close{9, 11, 10, 9, N};
  EXPECT_EQ(style(true, open, close), (B{1, 0, 0, 0, 0}));
  EXPECT_EQ(style(false, open, close), (B{0, 1, 0, 0, 0}));
}

TEST(StyleChangeStretches, Change) {
  // The window of 2 counts the current bar, so bar 1 is measured against bar 0: 110 / 100 - 1 =
  // 0.1, which needs a tolerance in doubles.
  const auto one = change(V{100, 110}, 2);
  EXPECT_TRUE(std::isnan(one[0]));
  EXPECT_NEAR(one[1], 0.1, 1e-15);
  // The base is n - 1 bars back; a base of 0 (or within 1e-10) or NaN gives NaN.
  expect_same(change(V{2, 0, 4, 6, 1e-11, 3, 7}, 3), V{N, N, 4.0 / 2 - 1, N, 1e-11 / 4 - 1, 3.0 / 6 - 1, N});
  expect_same(change(V{N, 1, 2}, 2), V{N, N, 1});
  expect_same(change(V{1, 2}, 3), V{N, N});
  expect_same(change(V{1, 2}, 0), V{N, N});
}

TEST(StyleChangeStretches, Repeat) {
  struct Case {
    B in;
    size_t n;
    B want;
  };
  // A 0 restarts the count: with n 3, only bar 2 of 1, 1, 1, 0, 1 ends three 1s in a row.
  const Case cases[] = {
      {{1, 1, 1, 0, 1}, 3, {0, 0, 1, 0, 0}},
      {{1, 0, 1}, 1, {1, 0, 1}},
      {{1, 1, 1, 1}, 2, {0, 1, 1, 1}},
      {{1, 1}, 3, {0, 0}},
      {{1, 1}, 0, {0, 0}},
      {{}, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(repeat(c.in, c.n), c.want) << c.n;
}

TEST(StyleChangeStretches, Increase) {
  struct Case {
    V x;
    size_t n;
    std::int64_t d;
    B want;
  };
  // Here n counts steps, so a window holds n + 1 values: in 1, 2, 3, 3 with n 2, bar 2 passes on 1
  // < 2 < 3 and bar 3 fails on the tie.
  const Case cases[] = {
      {{1, 2, 3, 3}, 2, 1, {0, 0, 1, 0}},
      {{3, 2, 1}, 2, -1, {0, 0, 1}},
      {{3, 2, 1}, 2, 1, {0, 0, 0}},
      {{1, 2, 3, 4, 5}, 1, 1, {0, 1, 1, 1, 1}},
      // A NaN breaks every window it is in, including as the first value.
      {{1, N, 2, 3, 4}, 2, 1, {0, 0, 0, 0, 1}},
      // The first value is compared with -inf: -inf itself fails, +inf passes.
      {{-Inf, 1, 2, Inf}, 2, 1, {0, 0, 0, 1}},
      {{-Inf, 1, 2}, 1, 1, {0, 0, 1}},
      {{Inf, 1, 0}, 2, -1, {0, 0, 0}},
      {{1, 2}, 2, 1, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(increase(c.x, c.n, c.d), c.want) << test::detail::show(c.x) << " n " << c.n;
  // Against a plain look-back over the window.
  const V x = test::random_walk(200, 5, 0.05);
  for (size_t n : {1u, 2u, 4u})
    for (std::int64_t d : {1, -1}) {
      const auto got = increase(x, n, d);
      // Starting at n keeps i - n from wrapping below zero.
      for (size_t i = n; i < x.size(); ++i) {
        bool ok = !std::isnan(x[i - n]);
        // A NaN makes either comparison false, so it fails each window that contains it.
        for (size_t k = i - n + 1; k <= i; ++k) ok = ok && (d > 0 ? x[k] > x[k - 1] : x[k] < x[k - 1]);
        EXPECT_EQ(got[i], ok) << i;
      }
    }
}

TEST(StyleChangeStretches, UnequalLengthsAndHugeWindows) {
  EXPECT_EQ(style(true, V{1, 2, 3}, V{2}).size(), 1u);
  // A window of SIZE_MAX must act like any window longer than the series; index sums such as i + n
  // would wrap around.
  expect_same(change(V{1, 2}, SIZE_MAX), V{N, N});
  EXPECT_EQ(repeat(B{1, 1}, SIZE_MAX), (B{0, 0}));
  EXPECT_EQ(increase(V{1, 2}, SIZE_MAX, 1), (B{0, 0}));
}

}  // namespace
}  // namespace tarvo::indicators
