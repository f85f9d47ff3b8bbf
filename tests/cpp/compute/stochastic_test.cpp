// Stochastics (the stochastic module) and the KDJ and stochastic RSI state
// forms that live with the oscillators.
#include "compute/indicators/oscillators/stochastic.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::ResumeState;
using test::Bars;
using test::expect_same;
using test::V;
namespace osc = oscillators;
namespace walk = kernels::walk;
constexpr double N = NAN;
enum { H = 1, L = 2, C = 3 };

// Fast %K over plain windows; NaN highs and lows are ignored.
V plain_fastk(const V& h, const V& l, const V& c, size_t n) {
  V out(c.size(), N);
  for (size_t i = n - 1; i < c.size(); ++i) {
    double hh = -INFINITY, ll = INFINITY;
    for (size_t k = i + 1 - n; k <= i; ++k) {
      if (!std::isnan(h[k])) hh = std::max(hh, h[k]);
      if (!std::isnan(l[k])) ll = std::min(ll, l[k]);
    }
    if (hh == -INFINITY) continue;
    out[i] = std::isnan(c[i]) ? N : hh == ll ? 0.0 : (c[i] - ll) / (hh - ll) * 100.0;
  }
  return out;
}

V with_nan_at(V x, size_t i) {
  x[i] = N;
  return x;
}

TEST(Stochastic, FastKMatchesThePlainFormula) {
  for (int variant : {0, 2, 4}) {
    const Bars b = test::random_bars(500, variant, 3 + variant);
    for (size_t n : {1u, 5u, 14u, 40u}) {
      SCOPED_TRACE(test::detail::cat("variant ", variant, " n ", n));
      expect_same(stoch_fastk(b[H], b[L], b[C], n), plain_fastk(b[H], b[L], b[C], n), 1e-12);
    }
  }
  // A flat window gives 0; a close outside the window is not clamped; a NaN close is NaN.
  expect_same(stoch_fastk(V{2, 2, 3}, V{2, 2, 1}, V{2, 2, 4}, 2), V{N, 0, 150});
  expect_same(stoch_fastk(V{2, 2, 3}, V{2, 2, 1}, V{2, N, 0}, 2), V{N, N, -50});
  expect_same(stoch_fastk(V{2, 2}, V{2, 2}, V{2, 2}, 3), V{N, N});
  expect_same(stoch_fastk(V{2, 2}, V{2, 2}, V{2, 2}, 0), V{N, N});
}

// The direct scan (short series, small windows) and the block method give
// the same numbers: a series of 4096 bars takes the scan, one bar more the
// block method, and a NaN in the last high sends the scan to the general path.
TEST(Stochastic, DirectScanAndBlockMethodAgree) {
  const Bars b = test::random_bars(4097, 4, 99);
  for (size_t n : {1u, 2u, 5u, 16u, 17u}) {
    SCOPED_TRACE(n);
    const auto longer = stoch_fastk(b[H], b[L], b[C], n);
    const std::span<const double> h(b[H]), l(b[L]), c(b[C]);
    auto shorter = stoch_fastk(h.first(4096), l.first(4096), c.first(4096), n);
    expect_same(shorter, V(longer.begin(), longer.end() - 1));
    const V h2 = with_nan_at(V(b[H].begin(), b[H].begin() + 300), 299);
    const auto general = stoch_fastk(h2, l.first(300), c.first(300), n);
    expect_same(V(general.begin(), general.end() - 1), V(shorter.begin(), shorter.begin() + 299));
    expect_same(general, plain_fastk(h2, V(b[L].begin(), b[L].begin() + 300), V(b[C].begin(), b[C].begin() + 300), n),
                1e-12);
  }
}

TEST(Stochastic, StochRsiFastK) {
  for (size_t share : {0u, 1u}) {
    const V x = test::random_walk(300, 4 + share, share ? 0.01 : 0.0);
    for (auto [rn, k] : {std::pair{14u, 5u}, {2u, 1u}, {5u, 8u}, {3u, 12u}}) {
      SCOPED_TRACE(test::detail::cat(rn, ",", k));
      // %K over the RSI counted from its first value.
      const V r = osc::rsi(x, rn);
      const size_t h = test::first_value(r);
      const V q(r.begin() + h, r.end()), kq = plain_fastk(q, q, q, k);
      V want(h, N);
      want.insert(want.end(), kq.begin(), kq.end());
      expect_same(stochrsi_fastk(x, rn, k), want, 1e-12);
      if (!share) {
        EXPECT_EQ(test::first_value(stochrsi_fastk(x, rn, k)), rn + k - 1);
      }
    }
  }
  expect_same(stochrsi_fastk(V{1, 2, 1, 2}, 2, 3), V(4, N));
}

TEST(Stochastic, OnePassDefaultsEqualTheGeneralWay) {
  for (int variant : {0, 4}) {
    const Bars b = test::random_bars(700, variant, 12 + variant);
    const V k = stoch_fastk(b[H], b[L], b[C], 5);
    const V fast_d = kernels::sma(k, 3), slow_d = kernels::sma(kernels::sma(k, 3), 3);
    expect_same(*stochf_d_default_sma(b[H], b[L], b[C]), fast_d);
    expect_same(*stoch_d_default_sma(b[H], b[L], b[C]), slow_d);
    EXPECT_EQ(test::first_value(fast_d), 6u);
    EXPECT_EQ(test::first_value(slow_d), 8u);
    expect_same(*stochrsi_d_default_sma(b[C]), kernels::sma(stochrsi_fastk(b[C], 14, 5), 3));
  }
  const Bars b = test::random_bars(30, 0, 5);
  const auto first = [&](size_t len) {
    return std::array{std::span<const double>(b[H]).first(len), std::span<const double>(b[L]).first(len),
                      std::span<const double>(b[C]).first(len)};
  };
  for (size_t len : {0u, 4u}) {
    const auto [h, l, c] = first(len);
    EXPECT_FALSE(stochf_d_default_sma(h, l, c));
    EXPECT_FALSE(stoch_d_default_sma(h, l, c));
  }
  for (size_t len : {5u, 6u}) {
    const auto [h, l, c] = first(len);
    expect_same(*stochf_d_default_sma(h, l, c), V(len, N));
  }
  // Declines: unequal lengths, a NaN high or low anywhere, a NaN close from bar 4 on.
  const auto [h, l, c] = first(30);
  EXPECT_FALSE(stoch_d_default_sma(h, l.first(29), c));
  EXPECT_FALSE(stochf_d_default_sma(with_nan_at(b[H], 0), l, c));
  EXPECT_FALSE(stoch_d_default_sma(h, with_nan_at(b[L], 29), c));
  EXPECT_FALSE(stoch_d_default_sma(h, l, with_nan_at(b[C], 4)));
  EXPECT_TRUE(stoch_d_default_sma(h, l, with_nan_at(b[C], 3)));
  // The stochastic RSI needs seven RSI values for its first %D.
  const V x = test::random_walk(40, 1);
  expect_same(*stochrsi_d_default_sma(std::span(x).first(20)), V(20, N));
  const auto at21 = *stochrsi_d_default_sma(std::span(x).first(21));
  EXPECT_EQ(test::first_value(at21), 20u);
  EXPECT_TRUE(stochrsi_d_default_sma(V{})->empty());
  expect_same(*stochrsi_d_default_sma(with_nan_at(x, 0)), V(40, N));
  EXPECT_FALSE(stochrsi_d_default_sma(with_nan_at(x, 30)));
}

// RSV and the KDJ lines written out: K and D from init, J = 3K - 2D.
TEST(Kdj, LinesMatchThePlainRecursion) {
  const Bars b = test::random_bars(200, 2, 31);
  for (auto [n, m1, m2, init] : {std::tuple{9u, 3u, 3u, 50.0}, {1u, 1u, 2u, 0.0}, {5u, 4u, 7u, 100.0}}) {
    SCOPED_TRACE(n * 100 + m1 * 10 + m2);
    V r(200), k(200), d(200), j(200);
    double kp = init, dp = init;
    for (size_t i = 0; i < 200; ++i) {
      double hh = N, ll = N;  // NaN ignored, NaN when the window has none
      for (size_t q = i + 1 >= n ? i + 1 - n : 0; q <= i && i + 1 >= n; ++q) {
        hh = std::fmax(hh, b[H][q]);
        ll = std::fmin(ll, b[L][q]);
      }
      const double range = hh - ll;
      r[i] = std::isnan(range) || std::fabs(range) <= 1e-10 ? 0.0 : (b[C][i] - ll) / range * 100.0;
      kp = (1.0 - 1.0 / double(m1)) * kp + (1.0 / double(m1)) * r[i];
      dp = (1.0 - 1.0 / double(m2)) * dp + (1.0 / double(m2)) * kp;
      k[i] = kp;
      d[i] = dp;
      j[i] = 3.0 * kp - 2.0 * dp;
    }
    expect_same(osc::rsv(b[H], b[L], b[C], n), r, 1e-12);
    expect_same(osc::kdj_rsv(b[H], b[L], b[C], n), osc::rsv(b[H], b[L], b[C], n));
    expect_same(osc::kdj_k(b[H], b[L], b[C], n, m1, init), k, 1e-9);
    expect_same(osc::kdj_d(b[H], b[L], b[C], n, m1, m2, init), d, 1e-9);
    expect_same(osc::kdj_j(b[H], b[L], b[C], n, m1, m2, init), j, 1e-9);
  }
  // RSV is 0 through the warm-up and for a flat window; K decays from init.
  expect_same(osc::rsv(V{3, 4, 4}, V{1, 4, 4}, V{2, 3, 4}, 2), V{0, 2.0 / 3.0 * 100, 0});
  expect_same(osc::rsv(V{3, 4, 5}, V{1, 1, 1}, V{2, N, 2}, 2), V{0, N, 25});
  const auto k0 = osc::kdj_k(V{3, 4}, V{1, 2}, V{2, 3}, 9, 3, 50.0);
  EXPECT_EQ(k0[0], (1.0 - 1.0 / 3.0) * 50.0 + (1.0 / 3.0) * 0.0);
  EXPECT_DOUBLE_EQ(k0[0], 50.0 * (2.0 / 3.0));
  EXPECT_FALSE(walk::final_state(KdjDWalk{V{}, V{}, V{}, 9, 3, 3, 50.0}));
}

TEST(Kdj, ResumeDeclines) {
  const V x{1, 2, 3, 4, 5};
  // A state too short for the line, or one at the first row (no state
  // precedes it).
  EXPECT_FALSE(walk::resume(KdjDWalk{x, x, x, 2, 3, 3, 0.0}, 2, 0, ResumeState{50}));
  EXPECT_FALSE(walk::resume(KdjJWalk{x, x, x, 2, 3, 3, 0.0}, 2, 0, ResumeState{50}));
  EXPECT_FALSE(walk::resume(KdjKWalk{x, x, x, 2, 3, 3, 0.0}, 0, 0, ResumeState{50}));
  // Rows before start that the windows read were trimmed.
  EXPECT_FALSE(walk::resume(KdjKWalk{std::span(x).subspan(3), std::span(x).subspan(3), std::span(x).subspan(3), 4,
                                     3, 3, 0.0},
                            0, 3, ResumeState{50}));
  // At the length the state is kept as it is.
  const auto same = walk::resume(KdjJWalk{x, x, x, 2, 3, 3, 0.0}, 5, 0, ResumeState{40, 45});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->first.empty());
  EXPECT_EQ(same->second, (ResumeState{40, 45}));
}

TEST(StochRsi, StateAndDeclines) {
  const V x = test::random_walk(60, 8);
  // State: G and L of the RSI, then the last RSI values.
  const auto s = *osc::stochrsi_final_state(x, 14, 5, true, 3);
  ASSERT_EQ(s.size(), 2u + 6u);
  const auto g = *walk::final_state(RsiWalk{x, 14});
  EXPECT_EQ(s[0], g[0]);
  EXPECT_EQ(s[1], g[1]);
  const V r = osc::rsi(x, 14);
  EXPECT_EQ(V(s.begin() + 2, s.end()), V(r.end() - 6, r.end()));
  // Too short for the tail outside the RSI warm-up.
  EXPECT_FALSE(osc::stochrsi_final_state(std::span(x).first(19), 14, 5, true, 3));
  EXPECT_TRUE(osc::stochrsi_final_state(std::span(x).first(20), 14, 5, true, 3));
  EXPECT_FALSE(osc::stochrsi_final_state(x, 0, 5, false, 3));
  // Resume: the state must have exactly its layout; start within 1..len and at least t.
  const auto k40 = *osc::stochrsi_final_state(std::span(x).first(40), 14, 5, true, 3);
  // The resume continues %K alone: a state with the D line's tail is not one.
  EXPECT_FALSE(osc::stochrsi_resume(x, 14, 5, true, 3, 40, k40));
  EXPECT_FALSE(osc::stochrsi_resume(x, 14, 5, false, 3, 40, k40));
  ResumeState longer = k40;
  longer.push_back(50);
  EXPECT_FALSE(osc::stochrsi_resume(x, 14, 5, true, 3, 40, longer));
  EXPECT_FALSE(osc::stochrsi_resume(x, 14, 5, true, 3, 61, k40));
  EXPECT_FALSE(osc::stochrsi_resume(x, 14, 5, true, 3, 0, k40));
  EXPECT_FALSE(osc::stochrsi_resume(x, 14, 5, true, 3, 5, k40));
  // A NaN among the new bars is taken in as the batch takes it: the RSI and
  // %K are NaN for good from it (the resume no longer declines there).
  const V holed = with_nan_at(x, 50);
  const auto k40k = *osc::stochrsi_final_state(std::span(x).first(40), 14, 5, false, 3);
  const auto on = osc::stochrsi_resume(holed, 14, 5, false, 3, 40, k40k);
  ASSERT_TRUE(on);
  const V want = osc::stochrsi_fastk(holed, 14, 5);
  test::expect_same(on->first, V(want.begin() + 40, want.end()));
  EXPECT_TRUE(std::isnan(on->first.back()));
}

}  // namespace
}  // namespace tarvo::indicators::oscillators
