#include "compute/indicators/ma/cascade.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compute/kernels/averages.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::ma {
namespace {

using test::Bars;
using test::expect_same;
using test::random_walk;
using test::V;
constexpr double N = NAN;

// Stage k of the cascade is the seeded EMA of stage k - 1.
std::vector<V> stages(const V& x, size_t n, size_t count) {
  std::vector<V> s{kernels::sma_seeded(x, n, kernels::StepRule::ema_period(n))};
  while (s.size() < count) s.push_back(kernels::sma_seeded(s.back(), n, kernels::StepRule::ema_period(n)));
  return s;
}

TEST(Cascade, CombinationsOfChainedSeededAverages) {
  for (double share : {0.0, 0.01}) {
    const V x = test::with_leading_nan(random_walk(200, 3, share), 3);
    for (size_t n : {1u, 2u, 7u}) {
      SCOPED_TRACE(n);
      const auto e = stages(x, n, 6);
      V d(x.size()), t(x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        d[i] = 2.0 * e[0][i] - e[1][i];
        t[i] = (3.0 * e[0][i] - 3.0 * e[1][i]) + e[2][i];
      }
      expect_same(dema(x, n), d);
      expect_same(tema(x, n), t);
      // v 0 leaves the third stage alone, from where the sixth is seeded.
      V e3 = e[2];
      for (size_t i = 0; i < x.size(); ++i)
        if (std::isnan(e[5][i])) e3[i] = N;
      expect_same(t3(x, n, 0.0), e3);
    }
  }
}

TEST(Cascade, WarmUpAndTooLittleData) {
  const V x = random_walk(60, 9);
  for (size_t n : {2u, 5u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(test::first_value(dema(x, n)), 2 * (n - 1));
    EXPECT_EQ(test::first_value(tema(x, n)), 3 * (n - 1));
    EXPECT_EQ(test::first_value(t3(x, n, 0.7)), 6 * (n - 1));
    const V shorter(x.begin(), x.begin() + static_cast<long>(3 * n - 3));
    EXPECT_EQ(test::first_value(tema(shorter, n)), shorter.size());
    EXPECT_FALSE(tema_final_state(shorter, n));
    const V exact(x.begin(), x.begin() + static_cast<long>(3 * n - 2));
    EXPECT_EQ(test::first_value(tema(exact, n)), exact.size() - 1);
  }
  for (auto f : {dema, tema}) expect_same(f(x, 0), V(x.size(), N));
  EXPECT_FALSE(kernels::walk::final_state(dema_walk(x, 0)));
  EXPECT_FALSE(kernels::walk::final_state(t3_walk(V{1, 2, 3}, 1 + 1, 0.7)));
  // Period 1: every stage follows the input.
  const V lead = test::with_leading_nan(x, 4);
  expect_same(dema(lead, 1), lead, 1e-12);
  expect_same(tema(lead, 1), lead, 1e-12);
  expect_same(t3(lead, 1, 0.7), lead, 1e-12);
}

TEST(Cascade, StateLayouts) {
  // alpha 0.5 keeps the arithmetic exact: e1 runs 2..5, e2 seeds at 3 and reaches 4.
  EXPECT_EQ(kernels::walk::final_state(dema_walk(V{1, 2, 3, 4, 5, 6}, 3)), (ResumeState{5, 4}));
  // e1 reaches 7, e2 6 and e3 (seeded at 4) 5; tema = (21 - 18) + 5.
  const V ramp{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(tema_final_state(ramp, 3), (ResumeState{7, 6, 5}));
  EXPECT_EQ(tema(ramp, 3).back(), 8.0);
  const auto six = kernels::walk::final_state(t3_walk(random_walk(40, 2), 3, 0.7));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->size(), 6u);
  // The tema state, which trix continues too: the three stages' values, as
  // three chained seeded averages end them.
  const V x = random_walk(90, 13);
  const V head(x.begin(), x.begin() + 50);
  const auto st = tema_final_state(head, 4);
  ASSERT_TRUE(st);
  const auto rule = kernels::StepRule::ema_period(4);
  const V e1 = kernels::sma_seeded(head, 4, rule), e2 = kernels::sma_seeded(e1, 4, rule),
          e3 = kernels::sma_seeded(e2, 4, rule);
  EXPECT_EQ(*st, (ResumeState{e1.back(), e2.back(), e3.back()}));
}

// The stages typed_cascade_run_at keeps after each row asked are the
// chained averages' values on the row before, bit for bit (NaN up to the
// seed): at the seed and the rows right after it, at and around the
// output's blocks and the stretches the steps run in, several in one
// stretch, and the last row. Its line and final state are the plain run's.
TEST(Cascade, StagesKeptAtRowsAreTheChainsThere) {
  const V x = test::with_leading_nan(random_walk(1100, 5), 3);
  const std::pair<std::uint64_t, size_t> kinds[] = {{3, 2}, {4, 3}, {8, 6}};  // DEMA, TEMA, T3
  for (const auto& [code, k] : kinds)
    for (size_t n : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::to_string(code) + " " + std::to_string(n));
      const size_t s = cascade_seed(x, n, code);
      std::vector<size_t> at{1, s, s + 1, s + 2, s + 31, s + 32, s + 33, s + 255, s + 256, s + 257,
                             s + 300, s + 301, s + 305, s + 512, x.size() - 1, x.size()};
      std::ranges::sort(at);
      at.erase(std::unique(at.begin(), at.end()), at.end());
      std::vector<double> kept;
      const auto run = typed_cascade_run_at(x, n, code, at, kept);
      const auto plain = typed_cascade_run(x, n, code, nullptr);
      expect_same(run.first, plain.first);
      EXPECT_EQ(run.second, plain.second);
      const auto e = stages(x, n, k);
      ASSERT_EQ(kept.size(), at.size() * k);
      for (size_t j = 0; j < at.size(); ++j) {
        V want(k), got(kept.begin() + static_cast<long>(j * k), kept.begin() + static_cast<long>((j + 1) * k));
        for (size_t i = 0; i < k; ++i) want[i] = at[j] > s ? e[i][at[j] - 1] : N;
        test::expect_bits(got, want, "after " + std::to_string(at[j]) + " rows");
      }
    }
}

V plain_trima(const V& x, size_t n) {
  const size_t m1 = n - n / 2, m2 = n / 2 + 1;
  V first(x.size(), N), out(x.size(), N);
  for (size_t i = m1 - 1; i < x.size(); ++i) {
    double s = 0.0;
    for (size_t j = i + 1 - m1; j <= i; ++j) s += x[j];
    first[i] = s / m1;
  }
  for (size_t i = n - 1; i < x.size(); ++i) {
    double s = 0.0;
    for (size_t j = i + 1 - m2; j <= i; ++j) s += first[j];
    out[i] = s / m2;
  }
  return out;
}

TEST(Trima, TableAndPlainFormula) {
  const V x = random_walk(150, 21);
  expect_same(trima(x, 1), x, 1e-12);  // up to the rounding of the running total
  expect_same(trima(V{1, 2}, 3), V{N, N});
  expect_same(trima(V{1, 2}, 0), V{N, N});
  expect_same(trima(V{N, 1, 2}, 3), V{N, N, N});
  // n 4: the 2-bar average over 3 bars.
  expect_same(trima(V{1, 3, 5, 7, 9}, 4), V{N, N, N, 4, 6});
  for (size_t n : {2u, 3u, 4u, 10u, 31u}) {
    SCOPED_TRACE(n);
    expect_same(trima(x, n), plain_trima(x, n), 1e-12);
    expect_same(trima(test::with_leading_nan(x, 3), n), test::with_leading_nan(plain_trima(x, n), 3), 1e-12);
  }
  V holes = x;
  holes[60] = N;
  const auto t = trima(holes, 5);
  EXPECT_FALSE(std::isnan(t[59]));
  EXPECT_EQ(test::first_value(V(t.begin() + 60, t.end())), 5u);  // NaN while bar 60 is in the window
  expect_same(t, plain_trima(holes, 5), 1e-12);
}

// The one-pass form gives the two passes' bits, across anchors, moves of
// its buffer, the rows where the second average walks on alone, blocks and
// series of an odd length and outputs of several blocks; where a value that
// is not finite enters either sum it gives none, and the two passes serve.
TEST(Trima, OnePassIsTheTwoPassesBitForBit) {
  const V x = random_walk(3000, 7);
  V big = x;
  for (auto& v : big) v *= 1e307;  // finite, but the second sum overflows
  V hole = x, inf = x;
  hole[1500] = N;
  inf[2000] = INFINITY;
  struct Case {
    const char* what;
    V x;
    bool clean;
  };
  const Case cases[] = {{"random", x, true},
                        {"leading NaN", test::with_leading_nan(x, 37), true},
                        {"interior NaN", hole, false},
                        {"infinity", inf, false},
                        {"overflow", big, false},
                        {"short", V(x.begin(), x.begin() + 5), true},
                        {"long", random_walk(20001, 11), true}};
  for (const Case& c : cases) {
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 30u, 63u, 64u, 65u, 255u, 256u, 257u, 1000u, 2940u, 2999u, 3000u, 8001u}) {
      SCOPED_TRACE(std::string(c.what) + ", n " + std::to_string(n));
      const size_t n1 = n - n / 2, n2 = n / 2 + 1;
      const auto one = kernels::sma_of_sma(c.x, n1, n2);
      const V two = kernels::sma(kernels::sma(c.x, n1), n2);
      if (n > c.x.size()) {
        EXPECT_FALSE(one);
        continue;
      }
      EXPECT_EQ(one.has_value(), c.clean);
      if (one) test::expect_bits(*one, two, "one pass");
      test::expect_bits(trima(c.x, n), two, "trima");
    }
  }
}

}  // namespace
}  // namespace tarvo::indicators::ma
