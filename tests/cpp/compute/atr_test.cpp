#include <algorithm>

#include <gtest/gtest.h>

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::volatility {
namespace {

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;

// The textbook true range and Wilder average (seed: mean of TR 1..n, then
// (A (n - 1) + TR) / n), over bars without NaN.
V plain_tr(const Bars& b) {
  V out(b[1].size(), N);
  for (size_t i = 1; i < out.size(); ++i)
    out[i] = std::max({b[1][i] - b[2][i], std::fabs(b[1][i] - b[3][i - 1]), std::fabs(b[2][i] - b[3][i - 1])});
  return out;
}

V plain_atr(const Bars& b, size_t n) {
  const V t = plain_tr(b);
  V out(t.size(), N);
  if (n >= t.size()) return out;
  double a = 0.0;
  for (size_t i = 1; i <= n; ++i) a += t[i];
  out[n] = a /= n;
  for (size_t i = n + 1; i < t.size(); ++i) out[i] = a = (a * (n - 1) + t[i]) / n;
  return out;
}

TEST(Atr, MatchesTheTextbookFormulas) {
  const Bars b = test::random_bars(400, 0, 11);
  expect_same(tr(b[1], b[2], b[3]), plain_tr(b));
  for (size_t n : {1u, 2u, 14u, 50u}) {
    expect_same(atr(b[1], b[2], b[3], n), plain_atr(b, n), 1e-12);
    V pct = plain_atr(b, n);
    for (size_t i = 0; i < pct.size(); ++i) pct[i] = pct[i] / b[3][i] * 100;
    expect_same(natr(b[1], b[2], b[3], n), pct, 1e-12);
  }
  // With n 1 the average is the true range itself, exactly.
  auto a1 = atr(b[1], b[2], b[3], 1);
  expect_same(a1, tr(b[1], b[2], b[3]));
}

TEST(Atr, TrueRangePassesOverNaN) {
  expect_same(tr(V{5}, V{4}, V{4.5}), V{N});
  // Bar 1: previous close NaN, the range alone. Bar 2: high NaN, the low's
  // gap alone. Bar 3: high and low NaN, no true range.
  expect_same(tr(V{5, 6, N, N, 9}, V{4, 5, 4, N, 8}, V{N, 5.5, 6, 6.5, 8.5}), V{N, 1, 1.5, N, 2.5});
  EXPECT_EQ(true_range(N, 5, 7), 2.0);
}

TEST(Atr, WarmUpAndTooLittleData) {
  const Bars b = test::random_bars(20, 0, 3);
  // n = length - 1: one value, at the last bar; n = length: none, and no state.
  const auto one = atr(b[1], b[2], b[3], 19);
  EXPECT_EQ(test::first_value(one), 19u);
  expect_same(atr(b[1], b[2], b[3], 20), V(20, N));
  EXPECT_FALSE(kernels::walk::final_state(volatility::atr_walk(b[1], b[2], b[3], 20)));
  EXPECT_TRUE(kernels::walk::final_state(volatility::atr_walk(b[1], b[2], b[3], 19)));
  expect_same(atr(b[1], b[2], b[3], 0), V(20, N));
  EXPECT_FALSE(kernels::walk::final_state(volatility::atr_walk(b[1], b[2], b[3], 0)));
  // Two leading NaN bars shift the seed by one bar: bar 2's true range is
  // its own range, as its previous close is NaN.
  Bars lead = b;
  for (auto& s : lead) s[0] = s[1] = N;
  EXPECT_EQ(test::first_value(atr(lead[1], lead[2], lead[3], 5)), 6u);
  // A close of 0 gives an infinite value, not an error.
  Bars zero = b;
  zero[3][10] = 0.0;
  EXPECT_TRUE(std::isinf(natr(zero[1], zero[2], zero[3], 3)[10]));
}

TEST(Atr, ResumeDeclinesWithoutAPreviousClose) {
  const Bars b = test::random_bars(30, 0, 5);
  EXPECT_FALSE(kernels::walk::resume(volatility::atr_walk(b[1], b[2], b[3], 5), 0, 0, ResumeState{1.0}));
  EXPECT_FALSE(kernels::walk::resume(volatility::natr_walk(b[1], b[2], b[3], 5), 0, 0, ResumeState{1.0}));
  EXPECT_TRUE(kernels::walk::resume(volatility::atr_walk(b[1], b[2], b[3], 5), 1, 0, ResumeState{1.0}));
  // natr carries the atr state.
  const V h20(b[1].begin(), b[1].begin() + 20), l20(b[2].begin(), b[2].begin() + 20);
  const V c20(b[3].begin(), b[3].begin() + 20);
  const auto st = kernels::walk::final_state(volatility::atr_walk(h20, l20, c20, 5));
  const auto a = kernels::walk::resume(volatility::atr_walk(b[1], b[2], b[3], 5), 20, 0, *st);
  const auto p = kernels::walk::resume(volatility::natr_walk(b[1], b[2], b[3], 5), 20, 0, *st);
  EXPECT_EQ(a->second, p->second);
}

TEST(Atr, UnequalLengths) {
  const Bars b = test::random_bars(20, 0, 4);
  const V close(b[3].begin(), b[3].begin() + 12);
  EXPECT_EQ(tr(b[1], b[2], close).size(), 12u);
  EXPECT_EQ(atr(close, b[1], b[2], 3).size(), 12u);
  EXPECT_EQ(natr(b[1], close, b[2], 3).size(), 12u);
  EXPECT_FALSE(kernels::walk::resume(volatility::atr_walk(b[1], b[2], close, 3), 13, 0, ResumeState{1.0}));
  EXPECT_FALSE(kernels::walk::resume(volatility::natr_walk(b[1], b[2], close, 3), 13, 0, ResumeState{1.0}));
  EXPECT_EQ(kernels::walk::resume(volatility::natr_walk(b[1], b[2], close, 3), 10, 0, ResumeState{1.0})->first.size(),
            2u);
}

}  // namespace
}  // namespace tarvo::indicators::volatility
