#include "compute/indicators/trend/sar.hpp"

#include <gtest/gtest.h>

#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::trend {
namespace {

namespace walk = tarvo::kernels::walk;

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;

// sarext with its default factors and the given start value and offset.
V ext(const V& h, const V& l, double start = 0.0, double offset = 0.0) {
  return sarext(h, l, start, offset, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
}

// A rising start, three long bars (two new highs), then a reversal to short.
const V kHigh{10, 11, 12, 11.5, 9}, kLow{9, 10, 11, 10, 8};

TEST(Sar, HandComputedLongRunAndReversal) {
  const double s2 = 9 + 0.02 * (11.0 - 9);          // EP 11, af 0.02
  const double s3 = s2 + 0.04 * (12.0 - s2);        // new high 12: af 0.04
  const double s4 = s3 + 0.04 * (12.0 - s3);        // no new high
  expect_same(sar(kHigh, kLow, 0.02, 0.2), V{N, 9, s2, s3, 12});  // bar 4 reverses at max(EP, hp, h) = 12
  const double next = 12 + 0.02 * (8.0 - 12);
  EXPECT_EQ(walk::final_state(sar_walk(kHigh, kLow, 0.02, 0.2)), (ResumeState{0.0, 0.02, 8, next, 9, 8}));
  EXPECT_LT(s4, 10.0);  // bar 3's low 10 stays above its SAR, so no reversal there

  // The extended form: the same prices, short bars negative; an offset widens
  // the reversal SAR before it is shown.
  expect_same(ext(kHigh, kLow), V{N, 9, s2, s3, -12});
  expect_same(ext(kHigh, kLow, 0.0, 0.1), V{N, 9, s2, s3, -(12 + 0.1 * 12)});
}

TEST(Sar, StartDirection) {
  // Two falling bars start short at h0; the bar whose high reaches the SAR
  // reverses to long and shows min(EP, previous low, low).
  const V h{10, 9, 8.5, 12}, l{9, 7, 7.5, 8};
  const auto out = sar(h, l, 0.02, 0.2);
  EXPECT_EQ(out[1], 10.0);
  EXPECT_EQ(out[3], 7.0);  // EP 7 (bar 1's low)
  EXPECT_EQ(walk::final_state(sar_walk(h, l, 0.02, 0.2))->at(0), 1.0);
  EXPECT_EQ(ext(h, l)[1], -10.0);
  // Two rising bars start long at l0.
  EXPECT_EQ(sar(V{10, 11}, V{9, 10}, 0.02, 0.2)[1], 9.0);
  // Equal up and down moves start long (SAR l0 9, EP h1 11), and bar 1's low
  // reverses at once to max(EP, high) = 11; a short start would show 8.
  EXPECT_EQ(sar(V{10, 11}, V{9, 8}, 0.02, 0.2)[1], 11.0);
  // Fewer than two bars: no value and no state.
  expect_same(sar(V{}, V{}, 0.02, 0.2), V{});
  expect_same(sar(V{10}, V{9}, 0.02, 0.2), V{N});
  EXPECT_FALSE(walk::final_state(sar_walk(V{10}, V{9}, 0.02, 0.2)));
  EXPECT_FALSE(walk::final_state(sarext_walk(V{10}, V{9}, 0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2)));
}

TEST(Sar, ChosenStartValue) {
  // A positive start value starts long at that SAR; a negative one short at its magnitude.
  const V h{10, 11, 12}, l{9, 10, 11};
  EXPECT_EQ(ext(h, l, 8.5)[1], 8.5);
  EXPECT_EQ(walk::final_state(sarext_walk(h, l, 8.5, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2))->at(3), 12.0);  // EP
  const V fh{10, 9, 8.5}, fl{9, 7, 7.5};
  EXPECT_EQ(ext(fh, fl, -11.0)[1], -11.0);
  EXPECT_EQ(walk::final_state(sarext_walk(fh, fl, -11.0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2))->at(0), 0.0);
}

TEST(Sar, FactorsAreClampedToTheirMaximum) {
  // Acceleration above the maximum: the factor is the maximum from the start
  // and never grows, new highs or not.
  const V h{10, 11, 12, 13, 14}, l{9, 10, 11, 12, 13};
  const auto st = walk::final_state(sar_walk(h, l, 0.5, 0.1));
  ASSERT_TRUE(st);
  EXPECT_EQ((*st)[1], 0.1);
  const double s2 = 9 + 0.1 * (11.0 - 9), s3 = s2 + 0.1 * (12.0 - s2);
  expect_same(sar(h, l, 0.5, 0.1), V{N, 9, s2, s3, s3 + 0.1 * (13.0 - s3)});
  // Separate long and short settings of the extended form.
  const auto e = walk::final_state(sarext_walk(h, l, 0, 0, 0.3, 0.3, 0.05, 0.01, 0.02, 0.4));
  EXPECT_EQ((*e)[1], 0.05);
  EXPECT_EQ((*e)[2], 0.01);
}

TEST(Sar, ExtendedDefaultsMirrorThePlainForm) {
  for (uint64_t seed = 1; seed < 6; ++seed) {
    const Bars b = test::random_bars(300, static_cast<int>(seed % 4), seed);
    const auto plain = sar(b[1], b[2], 0.02, 0.2);
    const auto extended = ext(b[1], b[2]);
    const auto st = walk::final_state(sar_walk(b[1], b[2], 0.02, 0.2));
    for (size_t i = 0; i < plain.size(); ++i) {
      // Short bars are the ones the extended form shows negative.
      if (std::isnan(plain[i])) EXPECT_TRUE(std::isnan(extended[i]));
      else EXPECT_EQ(std::fabs(extended[i]), plain[i]) << i;
    }
    EXPECT_EQ(extended.back() < 0, (*st)[0] == 0.0);
  }
}

TEST(Sar, NaNBarsPassWithoutCorruptingTheState) {
  // Falling bars keep the position short; bar 3 has no prices.
  const V h{10, 9, 8.5, N, 8}, l{9, 7, 7.2, N, 6.5};
  const auto before = walk::final_state(sar_walk(V(h.begin(), h.begin() + 3), V(l.begin(), l.begin() + 3), 0.02, 0.2));
  const auto after = walk::final_state(sar_walk(V(h.begin(), h.begin() + 4), V(l.begin(), l.begin() + 4), 0.02, 0.2));
  const auto out = sar(h, l, 0.02, 0.2);
  EXPECT_EQ(out[3], (*before)[3]);   // the SAR of the bar before
  EXPECT_EQ((*after)[0], 0.0);       // still short
  EXPECT_EQ((*after)[2], (*before)[2]);  // same extreme point
  EXPECT_EQ((*after)[1], (*before)[1]);  // same factor
  EXPECT_FALSE(std::isnan(out[4]));
  // A NaN low never reverses a long position either.
  EXPECT_FALSE(std::isnan(sar(V{10, 11, 12, 13}, V{9, 10, N, 12}, 0.02, 0.2)[3]));
}

TEST(Sar, UnequalLengths) {
  const Bars b = test::random_bars(10, 0, 3);
  const V low(b[2].begin(), b[2].begin() + 6);
  EXPECT_EQ(sar(b[1], low, 0.02, 0.2).size(), 6u);
  EXPECT_EQ(sarext(low, b[1], 0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2).size(), 6u);
  const auto st = walk::final_state(sar_walk(b[1], low, 0.02, 0.2));
  ASSERT_TRUE(st);
  EXPECT_FALSE(walk::resume(sar_walk(b[1], low, 0.02, 0.2), 8, 0, *st));
  EXPECT_FALSE(
      walk::resume(sarext_walk(b[1], low, 0.0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2), 7, 0, ResumeState(7, 1.0)));
  EXPECT_TRUE(walk::resume(sar_walk(b[1], low, 0.02, 0.2), 6, 0, *st));
}

}  // namespace
}  // namespace tarvo::indicators::trend
