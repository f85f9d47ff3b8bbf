#include "compute/indicators/trend/directional.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "compute/indicators/trend/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::trend {
namespace {

namespace walk = tarvo::kernels::walk;

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;

// The textbook system over bars without NaN: smoothed sums S - S/n + x
// seeded by the sum of bars 1..n-1, DI = 100 S(DM)/S(TR), DX from the two
// DI (DX 0 where neither moved), ADX seeded by the mean of n DX values, ADXR averaging ADX n - 1 bars apart.
struct Plain {
  V pdm, mdm, pdi, mdi, dx, adx, adxr;
};

Plain plain(const Bars& b, size_t n) {
  const V &h = b[1], &l = b[2], &c = b[3];
  const size_t len = h.size();
  Plain p{V(len, N), V(len, N), V(len, N), V(len, N), V(len, N), V(len, N), V(len, N)};
  double sp = 0, sm = 0, st = 0, adx = 0;
  for (size_t i = 1; i < len; ++i) {
    const double up = h[i] - h[i - 1], down = l[i - 1] - l[i];
    const double xp = up > down && up > 0 ? up : 0, xm = down > up && down > 0 ? down : 0;
    const double xt = std::max({h[i] - l[i], std::fabs(h[i] - c[i - 1]), std::fabs(l[i] - c[i - 1])});
    if (i < n) {
      sp += xp, sm += xm, st += xt;
    } else {
      sp = sp - sp / n + xp, sm = sm - sm / n + xm, st = st - st / n + xt;
    }
    if (i + 1 >= n) p.pdm[i] = sp, p.mdm[i] = sm;
    if (i < n) continue;
    p.pdi[i] = 100 * sp / st, p.mdi[i] = 100 * sm / st;
    const double both = p.pdi[i] + p.mdi[i];  // 0 without movement: DX 0
    p.dx[i] = both == 0 ? 0 : 100 * std::fabs(p.pdi[i] - p.mdi[i]) / both;
    if (i < 2 * n - 1) adx += p.dx[i];
    else p.adx[i] = adx = i == 2 * n - 1 ? (adx + p.dx[i]) / n : (adx * (n - 1) + p.dx[i]) / n;
    if (i >= 3 * n - 2) p.adxr[i] = (p.adx[i] + p.adx[i - n + 1]) / 2;
  }
  if (n == 1) p.pdm[0] = p.mdm[0] = 0;
  return p;
}

TEST(Directional, MatchesTheTextbookSystem) {
  const Bars b = test::random_bars(400, 0, 17);
  for (size_t n : {1u, 2u, 5u, 14u}) {
    SCOPED_TRACE(n);
    const Plain p = plain(b, n);
    expect_same(plus_dm(b[1], b[2], n), p.pdm, 1e-9);
    expect_same(minus_dm(b[1], b[2], n), p.mdm, 1e-9);
    expect_same(plus_di(b[1], b[2], b[3], n), p.pdi, 1e-9);
    expect_same(minus_di(b[1], b[2], b[3], n), p.mdi, 1e-9);
    expect_same(dx(b[1], b[2], b[3], n), p.dx, 1e-9);
    expect_same(adx(b[1], b[2], b[3], n), p.adx, 1e-9);
    expect_same(adxr(b[1], b[2], b[3], n), p.adxr, 1e-9);
  }
}

TEST(Directional, PeriodOne) {
  const Bars b = test::random_bars(40, 0, 3);
  const auto pdm = plus_dm(b[1], b[2], 1);
  EXPECT_EQ(pdm[0], 0.0);
  const double up = b[1][1] - b[1][0], down = b[2][0] - b[2][1];
  EXPECT_EQ(pdm[1], up > down && up > 0 ? up : 0.0);
  const double tr1 = std::max({b[1][1] - b[2][1], std::fabs(b[1][1] - b[3][0]), std::fabs(b[2][1] - b[3][0])});
  EXPECT_EQ(plus_di(b[1], b[2], b[3], 1)[1], pdm[1] * 100 / tr1);
  // ADX equals DX, and ADXR equals ADX, from bar 1.
  const auto d = dx(b[1], b[2], b[3], 1), a = adx(b[1], b[2], b[3], 1);
  expect_same(a, d);
  expect_same(adxr(b[1], b[2], b[3], 1), a);
  EXPECT_EQ(test::first_value(a), 1u);
}

TEST(Directional, MovementRulesAndFlatBars) {
  // Bar 1 moves up and down by 1 (a tie); bar 2 is inside bar 1; bar 3 has
  // a NaN high. None has directional movement.
  const V h{10, 11, 10.5, N}, l{9, 8, 8.5, 8};
  expect_same(plus_dm(h, l, 1), V{0, 0, 0, 0});
  expect_same(minus_dm(h, l, 1), V{0, 0, 0, 0});
  // A flat series: every sum 0, DI, DX and ADX 0 by their guards.
  const V flat(30, 7.5);
  expect_same(plus_di(flat, flat, flat, 5), [] { V v(30, 0.0); std::fill_n(v.begin(), 5, N); return v; }());
  expect_same(dx(flat, flat, flat, 5), plus_di(flat, flat, flat, 5));
  const auto a = adx(flat, flat, flat, 5);
  EXPECT_EQ(test::first_value(a), 9u);
  for (size_t i = 9; i < a.size(); ++i) EXPECT_EQ(a[i], 0.0);
  // A bar whose high, low and previous close are all NaN poisons the true
  // range sum, and every later DI with it.
  Bars b = test::random_bars(30, 0, 9);
  b[1][12] = b[2][12] = b[3][11] = N;
  const auto di = plus_di(b[1], b[2], b[3], 4);
  EXPECT_FALSE(std::isnan(di[11]));
  for (size_t i = 12; i < di.size(); ++i) EXPECT_TRUE(std::isnan(di[i])) << i;
}

TEST(Directional, WarmUpLengths) {
  const Bars b = test::random_bars(50, 0, 4);
  auto head = [&](size_t k) {
    Bars p;
    for (const auto& s : b) p.emplace_back(s.begin(), s.begin() + k);
    return p;
  };
  // n 14: ADX needs 28 bars and shows only bar 27 there.
  const Bars b27 = head(27), b28 = head(28);
  expect_same(adx(b27[1], b27[2], b27[3], 14), V(27, N));
  EXPECT_FALSE(walk::final_state(AdxWalk{b27[1], b27[2], b27[3], 14}));
  const auto a28 = adx(b28[1], b28[2], b28[3], 14);
  EXPECT_EQ(test::first_value(a28), 27u);
  // ADXR needs 41 bars; its first value stands at bar 40.
  const Bars b40 = head(40), b41 = head(41);
  EXPECT_FALSE(walk::final_state(adxr_walk(b40[1], b40[2], b40[3], 14)));
  EXPECT_EQ(test::first_value(adxr(b41[1], b41[2], b41[3], 14)), 40u);
  EXPECT_EQ(walk::final_state(adxr_walk(b41[1], b41[2], b41[3], 14))->size(), 17u);
  // The movement sums start at n - 1, DI and DX at n; n 0 or n > length
  // gives nothing, n = length the movement sums at the last bar.
  EXPECT_EQ(test::first_value(plus_dm(b[1], b[2], 14)), 13u);
  EXPECT_EQ(test::first_value(minus_di(b[1], b[2], b[3], 14)), 14u);
  EXPECT_EQ(test::first_value(dx(b[1], b[2], b[3], 14)), 14u);
  for (size_t n : {0u, 51u}) {
    expect_same(dx(b[1], b[2], b[3], n), V(50, N));
    EXPECT_FALSE(dm_tr_sums_final(b[1], b[2], b[3], n));
    EXPECT_FALSE(plus_dm_final_state(b[1], b[2], n));
  }
  expect_same(dx(b[1], b[2], b[3], 50), V(50, N));
  EXPECT_EQ(test::first_value(plus_dm(b[1], b[2], 50)), 49u);
  EXPECT_TRUE(plus_dm_final_state(b[1], b[2], 50));
  EXPECT_TRUE(dm_tr_sums_final(b[1], b[2], b[3], 49));
}

TEST(Directional, StatesShareTheirSums) {
  const Bars b = test::random_bars(60, 0, 6);
  const auto s = dm_tr_sums_final(b[1], b[2], b[3], 10);
  ASSERT_TRUE(s);
  const auto [p, m, t] = *s;
  EXPECT_EQ(plus_dm_final_state(b[1], b[2], 10), (ResumeState{p}));
  EXPECT_EQ(minus_dm_final_state(b[1], b[2], 10), (ResumeState{m}));
  EXPECT_EQ(plus_di_final_state(b[1], b[2], b[3], 10), (ResumeState{p, t}));
  EXPECT_EQ(minus_di_final_state(b[1], b[2], b[3], 10), (ResumeState{m, t}));
  EXPECT_EQ(dx_final_state(b[1], b[2], b[3], 10), (ResumeState{p, m, t}));
  const auto a = adx(b[1], b[2], b[3], 10);
  EXPECT_EQ(walk::final_state(AdxWalk{b[1], b[2], b[3], 10}), (ResumeState{p, m, t, a.back()}));
  ResumeState r{p, m, t};
  r.insert(r.end(), a.end() - 10, a.end());
  EXPECT_EQ(walk::final_state(adxr_walk(b[1], b[2], b[3], 10)), r);
}

TEST(Directional, UnequalLengthsAndHugePeriods) {
  const Bars b = test::random_bars(30, 0, 2);
  const V h = b[1], l(b[2].begin(), b[2].begin() + 25), c(b[3].begin(), b[3].begin() + 20);
  EXPECT_EQ(plus_dm(h, l, 3).size(), 25u);
  for (const auto& v : {plus_di(h, l, c, 3), minus_di(h, l, c, 3), dx(h, l, c, 3), adx(h, l, c, 3), adxr(h, l, c, 3)})
    EXPECT_EQ(v.size(), 20u);
  const auto st = walk::final_state(adxr_walk(h, l, c, 3));
  ASSERT_TRUE(st);
  EXPECT_EQ(walk::resume(adxr_walk(h, l, c, 3), 20, 0, *st)->first.size(), 0u);
  EXPECT_FALSE(walk::resume(adxr_walk(h, l, c, 3), 21, 0, *st));
  EXPECT_FALSE(plus_dm_resume(h, l, 3, 26, ResumeState{1}));
  // Periods near the top of size_t give nothing and never wrap into a read.
  for (size_t n : {SIZE_MAX, SIZE_MAX / 2, SIZE_MAX / 3 + 1}) {
    expect_same(adxr(h, l, c, n), V(20, N));
    expect_same(adx(h, l, c, n), V(20, N));
    EXPECT_FALSE(walk::final_state(adxr_walk(h, l, c, n)));
    EXPECT_FALSE(walk::resume(adxr_walk(h, l, c, n), 10, 0, ResumeState(8, 1.0)));
    EXPECT_FALSE(walk::resume(AdxWalk{h, l, c, n}, 10, 0, ResumeState(3, 1.0)));
  }
  EXPECT_FALSE(walk::resume(adxr_walk(h, l, c, SIZE_MAX - 1), 10, 0, ResumeState(8, 1.0)));
}

}  // namespace
}  // namespace tarvo::indicators::trend
