#include "compute/indicators/oscillators/oscillators.hpp"

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using test::Bars;
using test::expect_same;
using test::random_walk;
using test::V;
using bands::donchian;
using statistic::hhv;
using statistic::midpoint;
using statistic::midprice;
using statistic::pivot;
constexpr double N = NAN;

// Wilder's RSI as the textbook gives it: seed with the mean gain and loss of
// the first n changes, then avg = ((n - 1) avg + x) / n.
V plain_rsi(const V& x, size_t n) {
  V out(x.size(), N);
  if (n == 0 || n >= x.size()) return out;
  double g = 0.0, l = 0.0;
  for (size_t i = 1; i <= n; ++i) {
    const double d = x[i] - x[i - 1];
    g += d > 0 ? d : 0.0;
    l += d < 0 ? -d : 0.0;
  }
  g /= double(n);
  l /= double(n);
  auto value = [&] { return l == 0.0 ? 100.0 : 100.0 - 100.0 / (1.0 + g / l); };
  out[n] = value();
  for (size_t i = n + 1; i < x.size(); ++i) {
    const double d = x[i] - x[i - 1];
    g = ((double(n) - 1.0) * g + (d > 0 ? d : 0.0)) / double(n);
    l = ((double(n) - 1.0) * l + (d < 0 ? -d : 0.0)) / double(n);
    out[i] = value();
  }
  return out;
}

TEST(Rsi, MatchesWildersFormula) {
  for (size_t n : {1u, 2u, 14u, 50u}) {
    SCOPED_TRACE(n);
    const V x = random_walk(400, n);
    expect_same(rsi(x, n), plain_rsi(x, n));
    // CMO uses the same seed with the fused Wilder rule: 2 RSI - 100 up to rounding.
    const V r = rsi(x, n), c = cmo(x, n);
    V want(x.size(), N);
    for (size_t i = 0; i < x.size(); ++i) want[i] = 2.0 * r[i] - 100.0;
    expect_same(c, want, 1e-9);
  }
}

// The CMO's averages are sma_seeded with the Wilder rule over the gains and
// the losses, NaN changes skipped before the seed.
TEST(Rsi, CmoAveragesAreTheSharedSeededAverage) {
  for (double share : {0.0, 0.03}) {
    const V x = test::with_leading_nan(random_walk(300, 17, share), 2);
    V gains(x.size(), N), losses(x.size(), N);
    for (size_t i = 1; i < x.size(); ++i) {
      const double d = x[i] - x[i - 1];
      if (std::isnan(d)) continue;
      gains[i] = d > 0 ? d : 0.0;
      losses[i] = d < 0 ? -d : 0.0;
    }
    for (size_t n : {1u, 3u, 14u}) {
      SCOPED_TRACE(n);
      const auto rule = kernels::StepRule::wilder_period(n);
      const V g = kernels::sma_seeded(gains, n, rule), l = kernels::sma_seeded(losses, n, rule);
      V want(x.size(), N);
      for (size_t i = 0; i < x.size(); ++i)
        if (!std::isnan(g[i]) && !std::isnan(l[i])) want[i] = g[i] + l[i] < 1e-14 ? 0.0 : ((g[i] - l[i]) * 100.0) / (g[i] + l[i]);
      expect_same(cmo(x, n), want);
    }
  }
}

TEST(Rsi, EdgesAndGuards) {
  const V flat(10, 4.0), up{1, 2, 3, 4, 5, 6}, down{6, 5, 4, 3, 2, 1};
  expect_same(rsi(flat, 3), V{N, N, N, 100, 100, 100, 100, 100, 100, 100});
  expect_same(cmo(flat, 3), V{N, N, N, 0, 0, 0, 0, 0, 0, 0});
  expect_same(rsi(up, 2), V{N, N, 100, 100, 100, 100});
  expect_same(cmo(up, 2), V{N, N, 100, 100, 100, 100});
  expect_same(rsi(down, 2), V{N, N, 0, 0, 0, 0});
  expect_same(cmo(down, 2), V{N, N, -100, -100, -100, -100});
  // A leading NaN: the RSI never recovers, the CMO skips the change.
  expect_same(rsi(V{N, 1, 2, 3, 4}, 2), V{N, N, N, N, N});
  expect_same(cmo(V{N, 1, 2, 3, 4}, 2), V{N, N, N, 100, 100});
  // An interior NaN poisons both from there on.
  expect_same(rsi(V{1, 2, 3, N, 4, 5}, 2), V{N, N, 100, N, N, N});
  expect_same(cmo(V{1, 2, 3, N, 4, 5}, 2), V{N, N, 100, N, N, N});
  // n equal to the length leaves nothing; one less leaves the last bar.
  expect_same(rsi(up, 6), V(6, N));
  EXPECT_FALSE(kernels::walk::final_state(RsiWalk{up, 6}));
  EXPECT_FALSE(kernels::walk::final_state(CmoWalk{up, 6}));
  EXPECT_FALSE(kernels::walk::final_state(RsiWalk{up, 0}));
  EXPECT_EQ(test::first_value(rsi(up, 5)), 5u);
  // Fewer valid changes than n: no CMO state.
  EXPECT_FALSE(kernels::walk::final_state(CmoWalk{V{1, N, 2, N, 3}, 2}));
  // Start 0 declines; start at the length keeps the state.
  const ResumeState s{0.5, 0.25};
  EXPECT_FALSE(kernels::walk::resume(RsiWalk{up, 2}, 0, 0, s));
  EXPECT_FALSE(kernels::walk::resume(CmoWalk{up, 2}, 0, 0, s));
  for (auto r : {kernels::walk::resume(RsiWalk{up, 2}, 6, 0, s), kernels::walk::resume(CmoWalk{up, 2}, 6, 0, s)}) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->first.empty());
    EXPECT_EQ(r->second, s);
  }
}

TEST(RangeOscillators, CentreOfGravity) {
  for (double share : {0.0, 0.05}) {
    const V x = random_walk(200, 5, share);
    for (size_t n : {1u, 2u, 10u}) {
      SCOPED_TRACE(n);
      V want(x.size(), N);
      for (size_t i = n - 1; i < x.size(); ++i) {
        double s = 0.0, t = 0.0;
        for (size_t k = 0; k < n; ++k) {
          s += double(k + 1) * x[i - k];
          t += x[i - k];
        }
        want[i] = -s / t;
      }
      expect_same(cog(x, n), want, 1e-9);
    }
  }
  expect_same(cog(V(5, 2.0), 3), V{N, N, -2, -2, -2});
  expect_same(cog(V(4, 0.0), 2), V(4, N));
  expect_same(cog(V{1, 2}, 3), V{N, N});
}

TEST(RangeOscillators, HighestValueAndMidpoints) {
  for (double share : {0.0, 0.1}) {
    const V x = random_walk(300, 8, share), y = random_walk(300, 9, share);
    for (size_t n : {1u, 3u, 10u, 11u}) {
      SCOPED_TRACE(n);
      const V hh = kernels::rolling_max(x, n), ll = kernels::rolling_min(y, n), lx = kernels::rolling_min(x, n);
      // The direct scan at n 10 must give the shared kernel's values.
      expect_same(hhv(x, n), hh);
      V mid(x.size()), own(x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        mid[i] = (hh[i] + ll[i]) * 0.5;
        own[i] = (hh[i] + lx[i]) * 0.5;
      }
      expect_same(donchian(x, y, n), mid);
      expect_same(midprice(x, y, n), mid);
      expect_same(midpoint(x, n), own);
    }
  }
  // Ties and a maximum leaving the window of 10.
  V x{9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  expect_same(hhv(x, 10), kernels::rolling_max(x, 10));
}

// Rank correlation with ranks counted plainly: 1 + smaller values + half the ties.
TEST(RangeOscillators, RankCorrelationIndex) {
  auto plain = [](const V& x, size_t n) {
    V out(x.size(), N);
    const double c = (double(n) + 1.0) / 2.0;
    for (size_t j = n; j <= x.size(); ++j) {
      double str = 0, srr = 0, stt = 0;
      bool bad = false;
      for (size_t k = 0; k < n; ++k) {
        const double v = x[j - n + k];
        bad |= std::isnan(v);
        double less = 0, same = 0;
        for (size_t q = 0; q < n; ++q) {
          less += x[j - n + q] < v;
          same += x[j - n + q] == v;
        }
        const double r = 1.0 + less + (same - 1.0) / 2.0;
        str += (double(k + 1) - c) * (r - c);
        srr += (r - c) * (r - c);
        stt += (double(k + 1) - c) * (double(k + 1) - c);
      }
      if (!bad && srr > 0) out[j - 1] = str / std::sqrt(stt * srr) * 100.0;
    }
    return out;
  };
  // Prices on a coarse grid, so ties are common; some NaN.
  V x = random_walk(250, 21, 0.03);
  for (auto& v : x) v = std::round(v);
  for (size_t n : {2u, 3u, 9u, 26u}) {
    SCOPED_TRACE(n);
    expect_same(rci(x, n), plain(x, n), 1e-12);
  }
  expect_same(rci(V{1, 2, 3, 4}, 4), V{N, N, N, 100});
  expect_same(rci(V{4, 3, 2, 1}, 2), V{N, -100, -100, -100});
  expect_same(rci(V(5, 2.0), 3), V(5, N));
  expect_same(rci(V{1, 2, 3}, 1), V(3, N));
  expect_same(rci(V{1, 2, 3}, 4), V(3, N));
  // Ties 1, 2, 2, 3 rank 1, 2.5, 2.5, 4.
  const double tie = (-1.5 * -1.5 + -0.5 * 0.0 + 0.5 * 0.0 + 1.5 * 1.5) / std::sqrt(5.0 * 4.5) * 100.0;
  expect_same(rci(V{1, 2, 2, 3}, 4), V{N, N, N, tie});
}

TEST(RangeOscillators, Pivots) {
  struct Case {
    V x;
    size_t left, right;
    bool high;
    V want;
  };
  const Case cases[] = {
      {{1, 2, 5, 2, 1}, 2, 2, true, {N, N, N, N, 5}},
      {{1, 2, 5, 5, 1}, 2, 2, true, V(5, N)},  // an equal neighbour
      {{5, 4, 1, 4, 5}, 2, 2, false, {N, N, N, N, 1}},
      {{1, 2, 5, 2, 1}, 2, 2, false, V(5, N)},
      {{1, 3, 2, 4, 3, 1}, 1, 1, true, {N, N, 3, N, 4, N}},
      {{1, 3, N, 4, 3}, 1, 1, true, V(5, N)},  // a NaN neighbour fails, a NaN candidate gives nothing
      {{1, 3, 2, N, 4, 3}, 1, 1, true, {N, N, 3, N, N, N}},
      {{1, 5, 2}, 1, 0, true, {N, 5, N}},
      {{1, N, 2}, 0, 0, true, {1, N, 2}},
      {{1, 5, 2}, 2, 1, true, V(3, N)},
      {{1, 5, 2}, 0, 3, true, V(3, N)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::detail::show(c.x));
    expect_same(pivot(c.x, c.left, c.right, c.high), c.want);
  }
  EXPECT_EQ(pivot(V{1, 2}, SIZE_MAX, SIZE_MAX, true).size(), 2u);
}

}  // namespace
}  // namespace tarvo::indicators::oscillators
