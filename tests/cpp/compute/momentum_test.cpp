#include "compute/indicators/momentum/momentum.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::momentum {
namespace {

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;
enum { O, H, L, C, VOL };

// Clean random bars: high above and low below open and close, so swapped
// series give other numbers.
Bars bars(size_t len, uint64_t seed) { return test::random_bars(len, 0, seed); }

TEST(Momentum, RateOfChangeForms) {
  const V x{2, 0, 4, N, 8, 6};
  expect_same(mom(x, 2), V{N, N, 2, N, 4, N});
  // A zero base gives 0 in every ratio form; NaN on either side gives NaN.
  expect_same(roc(x, 1), V{N, -100, 0, N, N, -25});
  expect_same(rocp(x, 1), V{N, -1, 0, N, N, -0.25});
  expect_same(rocr(x, 1), V{N, 0, 0, N, N, 0.75});
  expect_same(rocr100(x, 1), V{N, 0, 0, N, N, 75});
  expect_same(roc(V{0, 5}, 1), V{N, 0});
  // n at or above the length: nothing; n 0 compares each value with itself.
  expect_same(mom(V{1, 2, 3}, 3), V{N, N, N});
  expect_same(roc(V{1, 2, 3}, 7), V{N, N, N});
  expect_same(mom(V{1, N, 3}, 0), V{0, N, 0});
  expect_same(rocr(V{0, 2}, 0), V{0, 1});
}

TEST(Momentum, BalanceOfPower) {
  // Open, high, low, close differ so a swapped argument shows.
  expect_same(bop(V{1, 5, 2, 1}, V{4, 5, 3, N}, V{0, 5, 1, 0}, V{3, 5, 2.5, 2}), V{0.5, 0, 0.25, N});
  // A range below 1e-14, even a negative one, gives 0.
  expect_same(bop(V{1}, V{1}, V{2}, V{3}), V{0});
}

// Williams %R, CCI and the Aroon lines over windows from the shared extremes,
// plain formulas otherwise.
TEST(Momentum, WindowOscillatorsMatchPlainFormulas) {
  for (size_t n : {1u, 2u, 5u, 14u}) {
    SCOPED_TRACE(n);
    const Bars b = bars(300, n);
    const V hh = kernels::rolling_max(b[H], n), ll = kernels::rolling_min(b[L], n);
    V w(300, N), c(300, N), up(300, N), down(300, N), osc(300, N);
    for (size_t i = n - 1; i < 300; ++i) {
      w[i] = hh[i] == ll[i] ? 0.0 : (-100.0 / (hh[i] - ll[i])) * (hh[i] - b[C][i]);
      V tp;
      double mean = 0.0;
      for (size_t k = i + 1 - n; k <= i; ++k) tp.push_back(((b[H][k] + b[L][k]) + b[C][k]) / 3.0);
      for (double t : tp) mean += t;
      mean /= double(n);
      double dev = 0.0;
      for (double t : tp) dev += std::fabs(t - mean);
      c[i] = (tp.back() - mean) == 0.0 || dev == 0.0 ? 0.0 : (tp.back() - mean) / ((dev / double(n)) * 0.015);
    }
    for (size_t i = n; i < 300 && n >= 2; ++i) {
      size_t ph = i - n, pl = i - n;  // latest of equal values
      for (size_t k = i - n; k <= i; ++k) {
        if (b[H][k] >= b[H][ph]) ph = k;
        if (b[L][k] <= b[L][pl]) pl = k;
      }
      up[i] = (100.0 / double(n)) * double(n - (i - ph));
      down[i] = (100.0 / double(n)) * double(n - (i - pl));
      osc[i] = (100.0 / double(n)) * (double(ph) - double(pl));
    }
    expect_same(willr(b[H], b[L], b[C], n), w);
    expect_same(cci(b[H], b[L], b[C], n), c, 1e-9);
    if (n < 2) continue;
    expect_same(aroon_up(b[H], n), up);
    expect_same(aroon_down(b[L], n), down);
    expect_same(aroonosc(b[H], b[L], n), osc);
  }
}

TEST(Momentum, WindowOscillatorEdges) {
  // %R: a flat window gives 0, a close at the high -0.0, at the low -100.
  const auto w = willr(V{5, 5, 6, 6}, V{5, 5, 4, 4}, V{5, 5, 6, 4}, 2);
  expect_same(w, V{N, 0, -0.0, -100});
  EXPECT_TRUE(std::signbit(w[2]));
  expect_same(willr(V{1, 2}, V{1, 2}, V{1, 2}, 3), V{N, N});
  // A rescan that starts on a NaN high keeps it until that bar leaves.
  expect_same(willr(V{3, N, 2, 1, 1}, V{0, 0, 0, 0, 0}, V{1, 1, 1, 1, 1}, 2), V{N, (-100.0 / 3.0) * 2.0, N, -50, -0.0});
  // CCI of a constant series is 0 from bar n - 1.
  expect_same(cci(V(6, 3), V(6, 3), V(6, 3), 3), V{N, N, 0, 0, 0, 0});
  // Aroon: a rising series is 100, the high n bars back 0, ties count at the later bar.
  expect_same(aroon_up(V{1, 2, 3, 4}, 2), V{N, N, 100, 100});
  expect_same(aroon_up(V{5, 1, 2, 1}, 2), V{N, N, 0, 50});
  expect_same(aroon_up(V{1, 3, 3}, 2), V{N, N, 100});
  expect_same(aroon_down(V{1, 2, 3}, 3), V{N, N, N});
  expect_same(aroonosc(V{1, 2, 3}, V{1, 2, 3}, 2), V{N, N, 100});
}

TEST(Momentum, MoneyFlowAndIntradayMomentum) {
  const size_t len = 200;
  for (size_t n : {1u, 3u, 14u}) {
    SCOPED_TRACE(n);
    const Bars b = bars(len, 40 + n);
    V mf(len, N), im(len, N);
    auto tp = [&](size_t i) { return ((b[H][i] + b[L][i]) + b[C][i]) / 3.0; };
    for (size_t i = n; i < len; ++i) {
      double p = 0.0, q = 0.0;
      for (size_t k = i + 1 - n; k <= i; ++k) {
        if (tp(k) > tp(k - 1)) p += tp(k) * b[VOL][k];
        if (tp(k) < tp(k - 1)) q += tp(k) * b[VOL][k];
      }
      mf[i] = p + q < 1.0 ? 0.0 : (p * 100.0) / (p + q);
    }
    for (size_t i = n - 1; i < len; ++i) {
      double u = 0.0, d = 0.0;
      for (size_t k = i + 1 - n; k <= i; ++k) {
        if (b[C][k] > b[O][k]) u += b[C][k] - b[O][k];
        else d += b[O][k] - b[C][k];
      }
      im[i] = (u / (u + d)) * 100.0;
    }
    expect_same(mfi(b[H], b[L], b[C], b[VOL], n), mf, 1e-9);
    expect_same(imi(b[O], b[C], n), im, 1e-9);
  }
  // Flows below 1 in total give 0; rising typical prices give 100.
  expect_same(mfi(V{1, 2, 3}, V{1, 2, 3}, V{1, 2, 3}, V{0.1, 0.1, 0.1}, 1), V{N, 0, 0});
  expect_same(mfi(V{1, 2, 3}, V{1, 2, 3}, V{1, 2, 3}, V{5, 5, 5}, 2), V{N, N, 100});
  expect_same(mfi(V{1, 2}, V{1, 2}, V{1, 2}, V{5, 5}, 2), V{N, N});
  // IMI over bars with open equal to close has no ratio.
  expect_same(imi(V{2, 2, 2}, V{2, 2, 2}, 2), V{N, N, N});
  expect_same(imi(V{1, 3}, V{2, 2}, 2), V{N, 50});
}

TEST(Momentum, TrixIsTheChangeOfTheThirdCascadeStage) {
  for (double share : {0.0, 0.02}) {
    const V x = test::with_leading_nan(test::random_walk(150, 11, share), 2);
    for (size_t n : {1u, 2u, 5u}) {
      SCOPED_TRACE(n);
      const auto rule = kernels::StepRule::ema_period(n);
      const V e3 = kernels::sma_seeded(kernels::sma_seeded(kernels::sma_seeded(x, n, rule), n, rule), n, rule);
      V want(x.size(), N);
      for (size_t i = 1; i < x.size(); ++i)
        if (!std::isnan(e3[i]) && !std::isnan(e3[i - 1]))
          want[i] = e3[i - 1] == 0.0 ? 0.0 : (e3[i] / e3[i - 1] - 1.0) * 100.0;
      expect_same(trix(x, n), want);
      if (share == 0.0) {
        EXPECT_EQ(test::first_value(trix(x, n)), 2 + 3 * n - 2);
      }
    }
  }
  expect_same(trix(V{1, 2, 3}, 0), V{N, N, N});
  // A third stage at exactly 0 gives 0 for the next bar.
  const auto r = kernels::walk::resume(trix_walk(V{1, 2}, 3), 1, 0, ResumeState{0, 0, 0});
  ASSERT_TRUE(r);
  expect_same(r->first, V{0});
}

TEST(Momentum, UltimateOscillatorWeightsEachWindowInOrder) {
  const size_t len = 120;
  const Bars b = bars(len, 77);
  auto plain = [&](size_t p1, size_t p2, size_t p3) {
    const size_t m = std::max({p1, p2, p3});
    V out(len, N);
    auto part = [&](size_t i, size_t p) {
      double bs = 0.0, ts = 0.0;
      for (size_t k = i + 1 - p; k <= i; ++k) {
        const double pc = b[C][k - 1];
        bs += b[C][k] - std::fmin(b[L][k], pc);
        ts += std::fmax(std::fmax(b[H][k] - b[L][k], std::fabs(pc - b[H][k])), std::fabs(pc - b[L][k]));
      }
      return bs / ts;
    };
    for (size_t i = m; i < len; ++i)
      out[i] = (((part(i, p1) * 4.0 + 2.0 * part(i, p2)) + part(i, p3)) / 7.0) * 100.0;
    return out;
  };
  for (auto [p1, p2, p3] : {std::tuple{7u, 14u, 28u}, {28u, 14u, 7u}, {1u, 1u, 1u}, {5u, 2u, 9u}}) {
    SCOPED_TRACE(p1 * 10000 + p2 * 100 + p3);
    expect_same(ultosc(b[H], b[L], b[C], p1, p2, p3), plain(p1, p2, p3), 1e-9);
  }
  expect_same(ultosc(V{1, 2, 3}, V{1, 2, 3}, V{1, 2, 3}, 1, 0, 1), V{N, N, N});
  expect_same(ultosc(V{1, 2, 3}, V{1, 2, 3}, V{1, 2, 3}, 1, 3, 1), V{N, N, N});
  // Flat bars: every range sum is below the threshold, so each term is left out.
  expect_same(ultosc(V{2, 2, 2}, V{2, 2, 2}, V{2, 2, 2}, 1, 1, 2), V{N, N, 0});
}

TEST(Momentum, UnequalLengthsStayInBounds) {
  const V a{1, 2, 3, 4, 5, 6}, s{1, 2};
  EXPECT_EQ(willr(a, s, a, 2).size(), a.size());
  EXPECT_EQ(cci(s, a, a, 2).size(), s.size());
  EXPECT_EQ(mfi(a, a, a, s, 1).size(), a.size());
  EXPECT_EQ(ultosc(a, a, s, 1, 1, 1).size(), a.size());
  EXPECT_EQ(aroonosc(a, s, 1).size(), a.size());
  EXPECT_EQ(bop(a, a, s, a).size(), a.size());
  EXPECT_EQ(imi(a, s, 1).size(), a.size());
  EXPECT_FALSE(kernels::walk::resume(trix_walk(a, 2), 7, 0, ResumeState{1, 1, 1}));
  EXPECT_FALSE(kernels::walk::resume(trix_walk(a, 2), 3, 0, ResumeState{1, 1}));
}

}  // namespace
}  // namespace tarvo::indicators::momentum
