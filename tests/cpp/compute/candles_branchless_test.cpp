// The branch-free pieces the recognisers are built from: the vector form of
// a bar's body top and bottom (alone and for two bars at once) against the
// scalar one, the masked pick of a value, and the sign of the zero every
// recogniser writes for "absent".
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "candles_fixture.hpp"
#include "compute/indicators/candles/bars.hpp"

namespace tarvo::indicators::candles::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Opens and closes where the two forms could part: a NaN on either side or
// both, zeros of both signs in both orders, equal values, infinities.
TEST(CandleBranchFree, VectorTopsAndBottomsEqualTheScalarOnesBitForBit) {
  const std::vector<std::pair<double, double>> cases = {
      {1.0, 2.0},  {2.0, 1.0},   {3.0, 3.0},   {NaN, 2.0},  {2.0, NaN},   {NaN, NaN},  {0.0, -0.0},
      {-0.0, 0.0}, {-0.0, -0.0}, {Inf, 1.0},   {1.0, -Inf}, {-Inf, Inf}, {NaN, -Inf}, {Inf, NaN},
  };
  for (const auto& [o, c] : cases) {
    SCOPED_TRACE(std::to_string(o) + " " + std::to_string(c));
    const std::vector<double> op{o}, hi{5.0}, lo{-5.0}, cl{c};
    const Bars s{op, hi, lo, cl};
    const VBars v{op, hi, lo, cl};
    EXPECT_EQ(bits(v.top(0)), bits(s.top(0)));
    EXPECT_EQ(bits(v.bottom(0)), bits(s.bottom(0)));
    EXPECT_EQ(bits(v.upper(0)), bits(s.upper(0)));
    EXPECT_EQ(bits(v.lower(0)), bits(s.lower(0)));
    EXPECT_EQ(bits(s.top(0)), bits(kernels::max_num(o, c)));
    EXPECT_EQ(bits(s.bottom(0)), bits(kernels::min_num(o, c)));
    EXPECT_EQ(bits(max_num(o, c)), bits(kernels::max_num(o, c)));
    EXPECT_EQ(bits(min_num(o, c)), bits(kernels::min_num(o, c)));
  }
}

// Two neighbouring bodies formed at once: each answer as the scalar tops and
// bottoms give it, for every pair of the opens and closes above (bar j-1
// first) and values at, inside and beside the bodies.
TEST(CandleBranchFree, BodyPairsAnswerAsTheScalarTopsAndBottoms) {
  const std::vector<std::pair<double, double>> bodies = {
      {1.0, 2.0}, {2.0, 1.0}, {3.0, 3.0}, {NaN, 2.0}, {2.0, NaN}, {NaN, NaN}, {-0.0, 0.0}, {Inf, 1.0}, {5.0, 4.0},
  };
  const double xs[] = {0.5, 1.0, 1.5, 2.0, 3.5, 4.5, NaN, -0.0};
  for (const auto& [o0, c0] : bodies)
    for (const auto& [o1, c1] : bodies)
      for (double x0 : xs)
        for (double x1 : xs) {
          const std::vector<double> op{o0, o1}, hi{9.0, 9.0}, lo{-9.0, -9.0}, cl{c0, c1};
          const Bars b{op, hi, lo, cl};
          const BodyPair p = body_pair(b, 1, x0, x1);
          SCOPED_TRACE(std::to_string(o0) + " " + std::to_string(c0) + " " + std::to_string(o1) + " " +
                       std::to_string(c1) + " at " + std::to_string(x0) + " " + std::to_string(x1));
          EXPECT_EQ(p.up, b.bottom(1) > b.top(0));
          EXPECT_EQ(p.down, b.top(1) < b.bottom(0));
          EXPECT_EQ(p.inside, b.bottom(0) < x0 && x0 < b.top(0) && b.bottom(1) < x1 && x1 < b.top(1));
        }
}

TEST(CandleBranchFree, PickGivesThePositiveZeroOrTheValueAndNegateFlipsOnlyTheSign) {
  struct Case {
    bool hit, negate;
    double v, want;
  };
  const Case cases[] = {
      {true, false, 100.0, 100.0},  {true, true, 100.0, -100.0}, {false, false, 100.0, 0.0},
      {false, true, 100.0, 0.0},    {true, false, -80.0, -80.0}, {true, true, -80.0, 80.0},
      {false, false, -100.0, 0.0},  {true, false, 200.0, 200.0},
  };
  for (const auto& k : cases) {
    const double got = pick(k.hit, negate_if(k.negate, k.v));
    EXPECT_EQ(bits(got), bits(k.want)) << k.hit << k.negate << k.v;
  }
  EXPECT_EQ(bits(by_colour(true)), bits(100.0));
  EXPECT_EQ(bits(by_colour(false)), bits(-100.0));
}

// Bars on a coarse grid, so that ties, dojis, gaps, shadowless bars and
// level opens and closes are common and every pattern fires somewhere, with
// a few NaN prices.
Ohlc coarse_bars(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> price(0, 5), shadow(0, 3);
  Ohlc s;
  for (size_t j = 0; j < n; ++j) {
    const double o = price(rng), c = price(rng);
    const double h = std::fmax(o, c) + (shadow(rng) == 0 ? 1.0 : 0.0);
    const double l = std::fmin(o, c) - (shadow(rng) == 0 ? 1.0 : 0.0);
    s.push({o, h, l, c});
  }
  for (size_t j = 97; j < n; j += 211) s.at(j, "ohlc"[j % 4]) = NaN;
  return s;
}

// An absent pattern is +0.0 in every recogniser: a value negated after it was
// picked, or picked before it was negated the wrong way, shows as -0.0.
TEST(CandleBranchFree, EveryPatternWritesPositiveZerosAndItsOwnStrengths) {
  const Ohlc s = coarse_bars(6000, 3);
  for (const auto& p : pattern_table()) {
    const std::string name(p.name);
    SCOPED_TRACE(name);
    const std::vector<double> v = recognise(name, s);
    ASSERT_EQ(v.size(), s.size());
    for (size_t i = p.pattern.lookback; i < v.size(); ++i) {
      ASSERT_FALSE(bits(v[i]) == bits(-0.0)) << "bar " << i;
      const double a = std::fabs(v[i]);
      ASSERT_TRUE(a == 0.0 || a == 80.0 || a == 100.0 || a == 200.0) << "bar " << i << ": " << v[i];
    }
  }
}

}  // namespace
}  // namespace tarvo::indicators::candles::test
