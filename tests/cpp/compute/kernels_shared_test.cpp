#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/deviation.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::kernels {
namespace {

using test::expect_same;
using test::random_walk;
using test::same_value;
using test::V;
constexpr double N = NAN;
constexpr double I = INFINITY;

// Mean of each window of n, NaN when the window holds a NaN: the textbook form.
V plain_sma(const V& x, size_t n) {
  V out(x.size(), N);
  for (size_t i = 0; n && i < x.size(); ++i) {
    if (i + 1 < n) continue;
    double s = 0.0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += x[j];
    out[i] = s / static_cast<double>(n);
  }
  return out;
}

TEST(Sma, Table) {
  const struct { V x; size_t n; V want; } cases[] = {
      {{1, 2, 3, 4}, 4, {N, N, N, 2.5}},
      {{1, 2, 3}, 0, {N, N, N}},
      {{1, 2, 3}, 4, {N, N, N}},
      {{}, 1, {}},
      {{N, N, N, 1, 3, 5}, 2, {N, N, N, N, 2, 4}},
      {{1, 2, 3, N, 5, 6, 7, 8}, 2, {N, 1.5, 2.5, N, N, 5.5, 6.5, 7.5}},
      // Leading NaN leave fewer than n values: nothing to average.
      {{N, N, N, 1, 2}, 3, {N, N, N, N, N}},
      {{N, N, N}, 1, {N, N, N}},
      // An infinity gives the infinity while inside, and the window recovers.
      {{1, I, 3, 5, 7}, 2, {N, I, I, 4, 6}},
      {{1, I, -I, 5, 7}, 2, {N, I, N, -I, 6}},
      {{2, 4, 6}, 1, {2, 4, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " len " << c.x.size());
    expect_same(sma(c.x, c.n), c.want);
  }
}

TEST(Sma, MatchesPlainMeanWithAndWithoutNaN) {
  for (double share : {0.0, 0.05}) {
    const V x = random_walk(500, 3, share);
    for (size_t n : {1u, 2u, 7u, 30u}) expect_same(sma(x, n), plain_sma(x, n), 1e-12);
  }
  // Integers sum exactly, so the running sum matches bit for bit.
  V ints(300);
  for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<double>((i * 37) % 101);
  expect_same(sma(ints, 8), plain_sma(ints, 8));
}

TEST(SmaSeeded, SkipsNaNBeforeTheSeedAndUpdatesAfter) {
  const double a = 0.5;  // EMA rule of n 3
  expect_same(sma_seeded(V{1, N, 2, 3, 4}, 3, StepRule::ema_period(3)), V{N, N, N, 2, std::fma(4 - 2.0, a, 2.0)});
  expect_same(sma_seeded(V{1, N, 2}, 3, StepRule::ema_period(3)), V{N, N, N});
  expect_same(sma_seeded(V{1, 2, 3}, 0, StepRule::ema_period(0)), V{N, N, N});
  // A NaN after the seed poisons the rest.
  expect_same(sma_seeded(V{1, 2, N, 4}, 2, StepRule::ema_period(2)), V{N, 1.5, N, N});
  // Wilder: f*(n-1)/n + x/n in one fused step after x/n is rounded.
  const auto w = StepRule::wilder_period(3);
  const double seed = 2.0, next = std::fma(seed, 2.0 / 3.0, (1.0 / 3.0) * 7.0);
  expect_same(sma_seeded(V{1, 2, 3, 7}, 3, w), V{N, N, 2, next});
}

// Window extremes by brute force, NaN ignored.
V plain_extreme(const V& x, size_t n, bool max) {
  V out(x.size(), N);
  for (size_t i = 0; n && i < x.size(); ++i)
    for (size_t j = i + 1 - std::min(n, i + 1); i + 1 >= n && j <= i; ++j)
      if (!std::isnan(x[j]) && (std::isnan(out[i]) || (max ? x[j] > out[i] : x[j] < out[i]))) out[i] = x[j];
  return out;
}

TEST(RollingExtremes, Table) {
  expect_same(rolling_max(V{1, N, 3}, 2), V{N, 1, 3});
  expect_same(rolling_min(V{1, N, 3}, 2), V{N, 1, 3});
  expect_same(rolling_max(V{1, N, N, 4}, 2), V{N, 1, N, 4});
  expect_same(rolling_max(V{1, 2}, 3), V{N, N});
  expect_same(rolling_max(V{1, 2}, 0), V{N, N});
  expect_same(rolling_min(V{5, 3, 4, 1, 2}, 5), V{N, N, N, N, 1});
  expect_same(rolling_max(V{-I, -I}, 1), V{-I, -I});
}

TEST(RollingExtremes, BothPassesOfTheBlockMethodAgreeWithBruteForce) {
  for (uint64_t seed : {1u, 2u}) {
    V x = random_walk(997, seed);
    for (auto& v : x) v = std::round(v);  // ties
    for (size_t n : {1u, 2u, 3u, 10u, 64u, 997u}) {
      SCOPED_TRACE(n);
      // NaN-free: the pass that declines on a NaN; a trailing NaN sends the
      // same bars through the pass that passes over it.
      V tail = x;
      tail.push_back(N);
      auto hi = rolling_max(x, n), lo = rolling_min(x, n);
      auto qhi = rolling_max(tail, n), qlo = rolling_min(tail, n);
      qhi.pop_back();
      qlo.pop_back();
      expect_same(hi, plain_extreme(x, n, true));
      expect_same(lo, plain_extreme(x, n, false));
      expect_same(qhi, hi);
      expect_same(qlo, lo);
    }
    const V holes = random_walk(500, seed + 10, 0.2);
    for (size_t n : {1u, 4u, 25u}) {
      expect_same(rolling_max(holes, n), plain_extreme(holes, n, true));
      expect_same(rolling_min(holes, n), plain_extreme(holes, n, false));
    }
  }
}

// 0.0 and -0.0 compare equal but differ in bits: of equal values every path
// keeps the latest, so each window's extreme is that of the window alone,
// whatever came before it.
V latest_extreme(const V& x, size_t n, bool max) {
  V out(x.size(), N);
  for (size_t i = 0; n && i < x.size(); ++i)
    for (size_t j = i + 1 - std::min(n, i + 1); i + 1 >= n && j <= i; ++j)
      if (!std::isnan(x[j]) && (std::isnan(out[i]) || (max ? x[j] >= out[i] : x[j] <= out[i]))) out[i] = x[j];
  return out;
}

TEST(RollingExtremes, SignedZerosKeepTheLatestOfEqualValues) {
  // A window of both zeros: the later one.
  expect_same(rolling_max(V{-0.0, 0.0, -0.0}, 2), V{N, 0.0, -0.0});
  expect_same(rolling_min(V{-0.0, 0.0, 1.0, -0.0}, 3), V{N, N, 0.0, -0.0});
  std::mt19937_64 rng(5);
  V x(600);
  for (auto& v : x) {
    const auto r = rng() % 10;
    v = r < 4 ? 0.0 : r < 8 ? -0.0 : r < 9 ? 1.0 : -1.0;
  }
  for (size_t n : {1u, 2u, 3u, 5u, 8u, 31u, 600u}) {
    SCOPED_TRACE(n);
    V tail = x;  // a trailing NaN sends the same bars through the pass over NaN
    tail.push_back(N);
    auto qhi = rolling_max(tail, n), qlo = rolling_min(tail, n);
    qhi.pop_back();
    qlo.pop_back();
    const V hi = latest_extreme(x, n, true), lo = latest_extreme(x, n, false);
    expect_same(rolling_max(x, n), hi);
    expect_same(rolling_min(x, n), lo);
    expect_same(qhi, hi);
    expect_same(qlo, lo);
    // Both sides in one pass, and a block at a time for the oscillators.
    V bhi(x.size(), N), blo(x.size(), N), ohi(x.size(), N), olo(x.size(), N);
    ASSERT_TRUE(rolling_max_min(x, x, n, [&](size_t p, double h, double l) { bhi[p] = h, blo[p] = l; }));
    const bool whole = block_extremes<true, true, BlockGaps::Decline>(
        x, x, n, {}, [&](size_t first, size_t count, const double* h, const double* l) {
          for (size_t k = 0; k < count; ++k) ohi[first + k] = h[k], olo[first + k] = l[k];
        });
    ASSERT_TRUE(whole);
    expect_same(bhi, hi);
    expect_same(blo, lo);
    expect_same(ohi, hi);
    expect_same(olo, lo);
  }
}

// The tracker fed row by row over series with runs of NaN, ties and both
// zeros, by each of its rules: with Ties::Latest and Gaps::Skip it gives the
// block method's bits (the latest of equal present values) and stands on the
// latest row holding it; with Ties::ScanEarliest the same value, on a row of
// the window holding an equal one.
template <kernels::Ties T>
void track(const V& x, size_t n, bool max, V& value, std::vector<size_t>& pos) {
  auto run = [&](auto e) {
    for (size_t i = n - 1; i < x.size(); ++i) {
      e.advance(x, i + 1 - n, i);
      value[i] = e.value;
      pos[i] = e.pos;
    }
  };
  value.assign(x.size(), N);
  pos.assign(x.size(), 0);
  if (max) run(WindowExtreme<true, T, Gaps::Skip>{});
  else run(WindowExtreme<false, T, Gaps::Skip>{});
}

TEST(WindowExtreme, EachTieRuleAgainstThePlainRule) {
  std::mt19937_64 rng(9);
  V x(700);
  for (auto& v : x) {
    const auto r = rng() % 12;
    v = r < 3 ? 0.0 : r < 6 ? -0.0 : r < 8 ? 1.0 : r < 9 ? -1.0 : r < 10 ? N : static_cast<double>(rng() % 5);
  }
  for (size_t i = 200; i < 230; ++i) x[i] = N;  // a window of NaN only
  for (size_t n : {1u, 2u, 3u, 5u, 17u, 40u}) {
    for (bool max : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (max ? " max" : " min"));
      const V want = latest_extreme(x, n, max);
      V latest, earliest;
      std::vector<size_t> at_latest, at_earliest;
      track<Ties::Latest>(x, n, max, latest, at_latest);
      track<Ties::ScanEarliest>(x, n, max, earliest, at_earliest);
      expect_same(latest, want);
      expect_same(earliest, want);
      expect_same(max ? rolling_max(x, n) : rolling_min(x, n), want);
      for (size_t i = n - 1; i < x.size(); ++i) {
        if (std::isnan(want[i])) continue;
        size_t last = i + 1 - n;
        for (size_t j = i + 1 - n; j <= i; ++j)
          if (x[j] == want[i]) last = j;
        EXPECT_EQ(at_latest[i], last) << i;
        EXPECT_TRUE(at_earliest[i] + n > i && at_earliest[i] <= i && x[at_earliest[i]] == want[i]) << i;
      }
    }
  }
}

// Gaps::HeldAtScan: a scan that starts on a NaN row holds NaN until that row
// has left the window; a NaN met after the scan's first row passes.
TEST(WindowExtreme, AScanFromAMissingRowHoldsItUntilItLeaves) {
  const struct {
    V x;
    size_t n;
    V want;
  } cases[] = {
      {{N, 1, 2, 3, 4}, 3, {N, N, N, 3, 4}},
      {{5, N, 2, 3, 1}, 2, {N, 5, N, 3, 3}},
      {{1, N, N, 0, 2}, 2, {N, 1, N, N, 2}},
  };
  for (const auto& c : cases) {
    V got(c.x.size(), N);
    WindowExtreme<true, Ties::ScanEarliest, Gaps::HeldAtScan> e;
    for (size_t i = c.n - 1; i < c.x.size(); ++i) {
      e.advance(c.x, i + 1 - c.n, i);
      got[i] = e.value;
    }
    expect_same(got, c.want);
  }
}

// The rolling mean and deviation in both forms the lines take: the batch
// pass and the driver's batch of the walk.
using MeanStdForm = std::pair<V, V> (*)(std::span<const double>, size_t);
constexpr struct {
  const char* name;
  MeanStdForm lines;
} kMeanStdForms[] = {{"pass", test::mean_std_lines}, {"walk", test::walked_mean_std}};

TEST(RollingMeanStd, ConstantsAndPlainFormula) {
  for (const auto& form : kMeanStdForms) {
    SCOPED_TRACE(form.name);
    {
      auto [m, s] = form.lines(V(50, 7.0), 9);
      for (size_t i = 8; i < 50; ++i) {
        EXPECT_EQ(m[i], 7.0);
        EXPECT_EQ(s[i], 0.0);
      }
    }
    {
      auto [m, s] = form.lines(V(200, 0.1), 13);
      for (size_t i = 12; i < 200; ++i) EXPECT_TRUE(s[i] >= 0.0 && s[i] < 1e-7) << i << " " << s[i];
    }
    for (double share : {0.0, 0.03}) {
      const V x = random_walk(400, 11, share);
      for (size_t n : {1u, 5u, 20u}) {
        auto [m, s] = form.lines(x, n);
        expect_same(m, plain_sma(x, n), 1e-12);
        for (size_t i = 0; i < x.size(); ++i) {
          if (std::isnan(m[i])) {
            EXPECT_TRUE(std::isnan(s[i]));
            continue;
          }
          double q = 0.0;
          for (size_t j = i + 1 - n; j <= i; ++j) q += (x[j] - m[i]) * (x[j] - m[i]);
          // The running sum of squares cancels: compare variances, absolutely.
          EXPECT_NEAR(s[i] * s[i], q / static_cast<double>(n), 1e-8) << i;
        }
      }
    }
  }
}

TEST(RollingMeanStd, NonFiniteValuesLeaveTheWindow) {
  for (const auto& form : kMeanStdForms) {
    SCOPED_TRACE(form.name);
    auto [m, s] = form.lines(V{1, 3, I, 5, 7, N, 2, 4}, 2);
    expect_same(m, V{N, 2, I, I, 6, N, N, 3});
    expect_same(s, V{N, 1, N, N, 1, N, N, 1});
    auto [m0, s0] = form.lines(V{1, 2}, 0);
    expect_same(m0, V{N, N});
    expect_same(s0, V{N, N});
  }
}

// The exponential cascade's state (the triple average's walk): the three
// stages' values after the last row, as three chained seeded averages end.
TEST(EmaCascadeState, MatchesThreeChainedSeededAverages) {
  for (double share : {0.0, 0.02}) {
    V x = random_walk(300, 5, share);
    x[0] = x[1] = N;
    for (size_t n : {1u, 2u, 5u, 30u}) {
      const auto rule = StepRule::ema_period(n);
      const auto e1 = sma_seeded(x, n, rule), e2 = sma_seeded(e1, n, rule), e3 = sma_seeded(e2, n, rule);
      const auto got = walk::final_state(indicators::ma::tema_walk(x, n));
      if (std::isnan(e3.back()) && share == 0.0) ADD_FAILURE() << "stage 3 never seeded for n " << n;
      if (!got) continue;
      ASSERT_EQ(got->size(), 3u);
      EXPECT_TRUE(same_value((*got)[0], e1.back()));
      EXPECT_TRUE(same_value((*got)[1], e2.back()));
      EXPECT_TRUE(same_value((*got)[2], e3.back()));
    }
  }
}

TEST(EmaCascadeState, TooLittleData) {
  const V x = random_walk(40, 9);
  for (size_t n : {2u, 5u, 10u}) {
    const size_t need = 3 * n - 2;
    EXPECT_FALSE(walk::final_state(indicators::ma::tema_walk(std::span(x).first(need - 1), n))) << n;
    EXPECT_TRUE(walk::final_state(indicators::ma::tema_walk(std::span(x).first(need), n))) << n;
  }
  EXPECT_FALSE(walk::final_state(indicators::ma::tema_walk(x, 0)));
  const auto one = walk::final_state(indicators::ma::tema_walk(x, 1));
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 3u);
  for (double e : *one) EXPECT_EQ(e, x.back());
}

// The two rules for a variance that is not a number, and the sign of a
// deviation from a variance of 0 or below whatever k is.
TEST(Deviation, Table) {
  const struct { double v, k, keep, zero; } cases[] = {
      {4.0, 1.0, 2.0, 2.0},   {4.0, -1.5, -3.0, -3.0}, {0.0, 1.0, 0.0, 0.0}, {-0.0, 1.0, 0.0, 0.0},
      {-1e-18, -2.0, 0.0, -0.0}, {N, 1.0, N, 0.0},       {I, 1.0, I, I},        {-I, 3.0, 0.0, 0.0},
  };
  // Signed zeros apart, NaN as NaN.
  const auto same = [](double got, double want) {
    return std::isnan(want) ? std::isnan(got) : test::bits(got) == test::bits(want);
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(deviation(c.v, c.k), c.keep)) << c.v << " k=" << c.k;
    EXPECT_TRUE(same(deviation<NanVariance::Zero>(c.v, c.k), c.zero)) << c.v << " k=" << c.k;
  }
  EXPECT_EQ(sums_variance(6.0, 14.0, 3.0, 3.0), 2.0 / 3.0);  // 1, 2, 3
  EXPECT_EQ(sums_variance(6.0, 14.0, 3.0, 2.0), 1.0);
}

// The pair lines' mixes, four rows at a time: bit for bit the scalar
// formula (NaN payloads and signed zeros included) at every length around
// the four-row steps, written to a third array or over either input.
TEST(PairMix, DifferenceAndPercentAsTheScalarFormula) {
  const double payload = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
  const V a0{1.5, -0.0, N, 3.0, I, 7.25, payload, 0.0, 2.0, -I, 9.5};
  const V b0{0.5, 0.0, 2.0, payload, I, -7.25, N, 0.0, -0.0, 4.0, 1e-300};
  for (const bool percent : {false, true})
    for (size_t n = 0; n <= a0.size(); ++n) {
      SCOPED_TRACE(std::to_string(n) + (percent ? " percent" : " difference"));
      const V a(a0.begin(), a0.begin() + static_cast<long>(n)), b(b0.begin(), b0.begin() + static_cast<long>(n));
      V want(n);
      for (size_t i = 0; i < n; ++i) want[i] = percent ? (a[i] - b[i]) / b[i] * 100.0 : a[i] - b[i];
      const auto mix = percent ? percent_difference : difference;
      V apart(n), over_a = a, over_b = b;
      mix(a.data(), b.data(), apart.data(), n);
      mix(over_a.data(), b.data(), over_a.data(), n);
      mix(a.data(), over_b.data(), over_b.data(), n);
      test::expect_bits(apart, want, "apart");
      test::expect_bits(over_a, want, "over a");
      test::expect_bits(over_b, want, "over b");
    }
}

}  // namespace
}  // namespace tarvo::kernels
