/*
 * Checks the moving averages in two ways: small tables worked by hand, and random walks compared
 * with direct formulas written out in the tests. The tables pin the edge cases: period 0, series
 * shorter than the window, and missing values in front or in the middle. A missing value inside a
 * series stays in the recursive averages for good, while a windowed average recovers once it has
 * left the window. plain_wma is the reference for both the weighted and the Hull tests, so a
 * change to it moves both.
 */
#include "compute/indicators/ma/ma.hpp"

#include <tuple>

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::ma {
namespace {

namespace walk = tarvo::kernels::walk;

using test::Bars;
using test::expect_same;
using test::random_walk;
using test::V;
// Marks a row without a value, in inputs and expected outputs alike. NaN is unequal to itself, so
// rows holding it cannot be checked with plain equality.
constexpr double N = NAN;

TEST(Ema, Table) {
  // The seed is the mean of the first three values, (1+2+3)/3 = 2, placed on the third one's row;
  // alpha is 2/(3+1) = 0.5, so the next row is 2 + 0.5*(4-2) = 3.
  expect_same(ema(V{N, 1, 2, 3, 4}, 3), V{N, N, N, 2, 3});
  expect_same(ema(V{1, 2}, 3), V{N, N});
  expect_same(ema(V{1, 2}, 0), V{N, N});
  // Even with alpha 1 the step reads the previous average, so the NaN carries on through the later
  // 5 and 6.
  expect_same(ema(V{N, 4, N, 5, 6}, 1), V{N, 4, N, N, N});
  expect_same(smma(V{N, 3, 5, 7}, 1), V{N, 3, 5, 7});
  EXPECT_FALSE(ema_final_state(V{1, N, 2}, 3));
  EXPECT_FALSE(kernels::walk::final_state(smma_walk(V{1, 2}, 0)));
  // The NaN comes after the seed here, so a state exists and holds that NaN; in the three-row case
  // above it falls among the seed's rows and there is no state.
  const auto s = ema_final_state(V{1, 2, 3, N}, 2);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 1u);
  EXPECT_TRUE(std::isnan((*s)[0]));
  // Resuming at the end of the series leaves no rows to compute: the output is empty and the state
  // comes back unchanged. 2.5 is the true state here: seed 1.5, then 1.5 + 2/3*(3-1.5).
  const auto r = walk::resume(ema_walk(V{1, 2, 3}, 2), 3, 0, ResumeState{2.5});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->first.empty());
  EXPECT_EQ(r->second, ResumeState{2.5});
  EXPECT_FALSE(walk::resume(ema_walk(V{1, 2, 3}, 2), 4, 0, ResumeState{2.5}));
  EXPECT_FALSE(kernels::walk::resume(smma_walk(V{1, 2, 3}, 2), 1, 0, ResumeState{}));
}

TEST(Ema, MatchesTheTextbookRecursionSeededByTheFirstMean) {
  const V x = random_walk(400, 21);
  for (size_t n : {1u, 3u, 12u, 26u}) {
    V e(x.size(), N), w(x.size(), N);
    double se = 0.0;
    for (size_t i = 0; i < n; ++i) se += x[i];
    e[n - 1] = w[n - 1] = se / static_cast<double>(n);
    const double a = 2.0 / (n + 1.0);
    for (size_t i = n; i < x.size(); ++i) {
      e[i] = e[i - 1] + a * (x[i] - e[i - 1]);
      // The same recursion with alpha 1/n in place of 2/(n+1).
      w[i] = (w[i - 1] * (n - 1.0) + x[i]) / static_cast<double>(n);
    }
    expect_same(ema(x, n), e, 1e-12);
    expect_same(smma(x, n), w, 1e-12);
  }
}

// Weights 1..n, newest heaviest: the textbook form.
V plain_wma(const V& x, size_t n) {
  V out(x.size(), N);
  const size_t p = test::first_value(x);
  // The test of n must stay in the condition: with n = 0 the divisor below would be 0 and the
  // window empty.
  for (size_t i = p + n - 1; n && i < x.size(); ++i) {
    double s = 0.0;
    for (size_t k = 0; k < n; ++k) s += static_cast<double>(k + 1) * x[i + 1 - n + k];
    out[i] = s / (n * (n + 1) / 2.0);
  }
  return out;
}

TEST(Wma, TableAndPlainFormula) {
  // Row 2 is (1*1 + 2*2 + 3*3)/6 and row 3 is (1*2 + 2*3 + 3*4)/6.
  expect_same(wma(V{1, 2, 3, 4}, 3), V{N, N, 14.0 / 6, 20.0 / 6});
  expect_same(wma(V{N, N, 1, 2, 3, 4}, 3), V{N, N, N, N, 14.0 / 6, 20.0 / 6});
  expect_same(wma(V{1, 2, 3}, 0), V{N, N, N});
  expect_same(wma(V{1, 2, 3}, 4), V{N, N, N});
  expect_same(wma(V{N, N, 1, 2}, 3), V{N, N, N, N});
  // A missing bar leaves the window after n bars.
  expect_same(wma(V{1, 2, N, 4, 5, 6, 7}, 2), V{N, 5.0 / 3, N, N, 14.0 / 3, 17.0 / 3, 20.0 / 3});
  const V x = random_walk(300, 4), holes = random_walk(300, 4, 0.03);
  for (size_t n : {1u, 2u, 9u, 40u}) {
    expect_same(wma(x, n), plain_wma(x, n), 1e-12);
    expect_same(wma(test::with_leading_nan(x, 5), n), test::with_leading_nan(plain_wma(x, n), 5), 1e-12);
    expect_same(wma(holes, n), plain_wma(holes, n), 1e-12);
  }
}

TEST(Hma, FirstValueAndComposition) {
  expect_same(hma(V{N, 1, N, 3}, 1), V{N, 1, N, 3});
  expect_same(hma(V{1, 2}, 3), V{N, N});
  expect_same(hma(V{1, 2}, 0), V{N, N});
  const V x = random_walk(200, 8);
  // n -> sqrt(n) rounded half away from zero: 2 -> 1, 3 -> 2, 6 -> 2, 7 -> 3, 9 -> 3.
  const struct { size_t n, m; } cases[] = {{2, 1}, {3, 2}, {6, 2}, {7, 3}, {9, 3}, {16, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto out = hma(x, c.n);
    // The full-length average starts at row n-1 and the smoothing needs m-1 further rows: for n =
    // 9, m = 3 that is row 10.
    EXPECT_EQ(test::first_value(out), (c.n - 1) + (c.m - 1));
    // The half length is rounded down, so 7 gives 3, unlike the square root, which is rounded to
    // nearest.
    const V h = plain_wma(x, c.n / 2), f = plain_wma(x, c.n);
    V d(x.size());
    for (size_t i = 0; i < d.size(); ++i) d[i] = 2.0 * h[i] - f[i];
    expect_same(out, plain_wma(d, c.m), 1e-9);
  }
}

TEST(Alma, PlainGaussianWeights) {
  const V x = random_walk(120, 5);
  for (auto [n, offset, sigma] : {std::tuple{9u, 0.85, 6.0}, {1u, 0.85, 6.0}, {20u, 0.0, 3.0}, {5u, 1.0, 0.5}}) {
    V w(n);
    double total = 0.0;
    // The peak sits at offset*(n-1) counted from the oldest row: 6.8 for n = 9 and offset 0.85,
    // close to the newest row, 8. Offset 0 puts it on the oldest row, 1 on the newest.
    for (size_t k = 0; k < n; ++k) total += w[k] = std::exp(-std::pow(k - offset * (n - 1.0), 2) / (2.0 * std::pow(n / sigma, 2)));
    V want(x.size(), N);
    for (size_t i = n - 1; i < x.size(); ++i) {
      want[i] = 0.0;
      for (size_t k = 0; k < n; ++k) want[i] += w[k] / total * x[i + 1 - n + k];
    }
    expect_same(alma(x, n, offset, sigma), want, 1e-12);
  }
  // The NaN spoils rows 2 and 3, whose two-row windows hold it; rows 1 and 4 must equal those of
  // the unbroken series.
  expect_same(alma(V{1, 2, N, 4, 5}, 2, 0.85, 6.0), [] {
    const auto a = alma(V{1, 2, 3, 4, 5}, 2, 0.85, 6.0);
    return V{N, a[1], N, N, a[4]};
  }());
  expect_same(alma(V{1, 2}, 3, 0.85, 6.0), V{N, N});
}

TEST(Swma, Table) {
  expect_same(swma(V{1, 2, 3}), V{N, N, N});
  // The weights 1, 2, 2, 1 add up to 6, so a constant series comes back unchanged from the fourth
  // row on.
  expect_same(swma(V(6, 6.0)), V{N, N, N, 6, 6, 6});
  const V x = random_walk(50, 6);
  V want(x.size(), N);
  for (size_t i = 3; i < x.size(); ++i) want[i] = (x[i - 3] + 2 * x[i - 2] + 2 * x[i - 1] + x[i]) / 6;
  expect_same(swma(x), want, 1e-12);
}

TEST(Vwma, TableAndPlainFormula) {
  // Row 1 has a window of zero total volume and so no value; row 2 is (2*0 + 3*1)/1 = 3.
  expect_same(vwma(V{1, 2, 3}, V{0, 0, 1}, 2), V{N, N, 3});
  expect_same(vwma(V{1, 2, 3}, V{1, 1, 1}, 4), V{N, N, N});
  expect_same(vwma(V{1, 2, N, 4}, V{1, 1, 1, 1}, 1), V{1, 2, N, 4});
  const V c = random_walk(200, 7), v = random_walk(200, 17);
  for (size_t n : {1u, 3u, 20u}) {
    V want(c.size(), N);
    for (size_t i = n - 1; i < c.size(); ++i) {
      double p = 0.0, q = 0.0;
      for (size_t j = i + 1 - n; j <= i; ++j) p += c[j] * v[j], q += v[j];
      want[i] = p / q;
    }
    expect_same(vwma(c, v, n), want, 1e-9);
  }
  // Unequal lengths stop at the shorter series.
  EXPECT_EQ(vwma(V{1, 2, 3}, V{1, 1}, 1).size(), 2u);
}

TEST(Bbi, MeanOfFourSimpleAverages) {
  const V x = random_walk(100, 12);
  const auto out = bbi(x, 3, 6, 12, 24);
  // The longest window, 24 rows, decides the first value; until then its NaN spoils the sum of the
  // four.
  EXPECT_EQ(test::first_value(out), 23u);
  const auto a = kernels::sma(x, 3), b = kernels::sma(x, 6), c = kernels::sma(x, 12), d = kernels::sma(x, 24);
  V want(x.size());
  for (size_t i = 0; i < x.size(); ++i) want[i] = (a[i] + b[i] + c[i] + d[i]) / 4;
  expect_same(out, want);
}

}  // namespace
}  // namespace tarvo::indicators::ma
