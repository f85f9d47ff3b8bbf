/*
 * Checks the statistics on plain spans of doubles, then the running sums and products on integers
 * and on columns with missing rows. NaN counts as missing and is dropped before a statistic is
 * formed, so the number of values left decides whether a result exists or is NaN. Other cases pin
 * exact zeros, signs and wrapping.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/stats.hpp"

namespace tarvo::core {
namespace {

const double kNaN = std::nan("");
using V = std::vector<double>;

TEST(Stats, NonNanAndPairs) {
  EXPECT_EQ(stats::non_nan(V{kNaN, 1, kNaN, -2}), (V{1, -2}));
  // Rows are paired up to the shorter length, so 5 has no partner. Row 1 falls to the NaN on the
  // left and row 2 to the one on the right, leaving (1, 10) and (4, 40).
  auto p = stats::pairs(V{1, kNaN, 3, 4, 5}, V{10, 20, kNaN, 40});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (std::pair<double, double>{1, 10}));
  EXPECT_EQ(p[1], (std::pair<double, double>{4, 40}));
}

TEST(Stats, CovAndCorr) {
  // The means are 2 and 13/3, the products of the deviations add up to 5, and dividing by n - 1 =
  // 2 gives 2.5.
  EXPECT_DOUBLE_EQ(stats::cov(V{1, 2, 3}, V{2, 4, 7}), 2.5);
  // Only the first row is complete here, and a single pair has no covariance.
  EXPECT_TRUE(std::isnan(stats::cov(V{1, kNaN, 3}, V{2, 4, kNaN})));
  EXPECT_TRUE(std::isnan(stats::corr(V{5, 5, 5}, V{1, 2, 3})));
  EXPECT_TRUE(std::isnan(stats::corr(V{1, 2, 3}, V{5, 5, 5})));
  EXPECT_TRUE(std::isnan(stats::corr(V{1}, V{1})));
  EXPECT_EQ(stats::corr(V{1, 2, 3}, V{3, 2, 1}), -1.0);
  // Perfectly proportional data can land a rounding step past 1: clamped.
  for (double k : {0.1, 0.3, 0.7, 1.1, 3.3, 1e-3, 7e5}) {
    V x, y;
    for (int i = 0; i < 17; ++i) {
      x.push_back(0.1 * i + 0.01 * i * i);
      y.push_back(k * x.back());
    }
    double r = stats::corr(x, y);
    EXPECT_LE(r, 1.0);
    EXPECT_NEAR(r, 1.0, 1e-15);
  }
}

TEST(Stats, SkewAndKurt) {
  EXPECT_EQ(stats::skew(V{1, 2, 3}), 0.0);
  EXPECT_EQ(stats::skew(V{5, 5, 5}), 0.0);
  EXPECT_TRUE(std::isnan(stats::skew(V{1, 2})));
  // Adjusted Fisher-Pearson of [1, 2, 4], written out: m2 = 14/9, m3 = 20/27.
  double n = 3, m2 = 14.0 / 9.0, m3 = 20.0 / 27.0;
  EXPECT_NEAR(stats::skew(V{1, 2, 4}), std::sqrt(n * (n - 1)) / (n - 2) * m3 / std::pow(m2, 1.5), 1e-14);
  EXPECT_EQ(stats::skew(V{kNaN, 1, 2, 4}), stats::skew(V{1, 2, 4}));

  // This is excess kurtosis with the sample correction. With m2 = 1.25 and m4 = 2.5625 the plain
  // excess is -1.36, and 3 / (2 * 1) * (5 * -1.36 + 6) = -1.2. At least four values are needed.
  EXPECT_NEAR(stats::kurt(V{1, 2, 3, 4}), -1.2, 1e-12);
  EXPECT_EQ(stats::kurt(V{2, 2, 2, 2}), 0.0);
  EXPECT_TRUE(std::isnan(stats::kurt(V{1, 2, 3})));
  EXPECT_TRUE(std::isnan(stats::kurt(V{1, 2, kNaN, 3})));
}

// Equal values whose mean rounds away from them: the deviations leave a
// residue (0.1 three times gives skew -2.449), which the extremes rule out.
TEST(Stats, ConstantValuesHaveNoSpread) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double c : {0.1, 1.0 / 3.0, -7.3, 123456.789, 1e-300, 0.0}) {
    for (size_t n : {3u, 4u, 9u, 130u, 1000u}) {
      V v(n, c);
      // The NaN leaves n - 1 values, which is why the checks below wait: n = 3 leaves two, too few
      // for skew, and n = 4 leaves three, too few for kurt.
      v[1] = kNaN;
      if (n > 3) {
        EXPECT_EQ(stats::var(v), 0.0) << c << " " << n;
        EXPECT_EQ(stats::sem(v), 0.0) << c << " " << n;
        EXPECT_EQ(stats::skew(v), 0.0) << c << " " << n;
      }
      if (n > 4) {
        EXPECT_EQ(stats::kurt(v), 0.0) << c << " " << n;
      }
      V other(n);
      for (size_t i = 0; i < n; ++i) other[i] = static_cast<double>(i);
      EXPECT_TRUE(std::isnan(stats::corr(v, other))) << c << " " << n;
      EXPECT_TRUE(std::isnan(stats::corr(other, v))) << c << " " << n;
    }
  }
  EXPECT_TRUE(stats::finite_constant(V{kNaN, 0.0, -0.0, kNaN}));
  EXPECT_FALSE(stats::finite_constant(V{kNaN, kNaN}));
  // Infinities are equal to each other but have no finite mean to deviate from, so they must not
  // take the shortcut to zero spread; their variance stays NaN.
  EXPECT_FALSE(stats::finite_constant(V{inf, inf}));
  EXPECT_FALSE(stats::finite_constant(V{1.0, 1.0, 2.0}));
  EXPECT_TRUE(std::isnan(stats::var(V{inf, inf, inf})));
}

TEST(Stats, MeanOfNegativeZerosIsNegativeZero) {
  for (size_t n : {1u, 2u, 7u, 8u, 9u, 130u, 300u}) {
    V v(n, -0.0);
    EXPECT_TRUE(std::signbit(stats::mean(v))) << n;
    v.push_back(kNaN);
    EXPECT_TRUE(std::signbit(stats::mean(v))) << n;
    EXPECT_FALSE(std::signbit(stats::pairwise_sum(v))) << n;  // a sum starts from +0.0
    // One positive zero is enough to turn the sign, since -0.0 + 0.0 is +0.0 in the default
    // rounding mode.
    v.push_back(0.0);
    EXPECT_FALSE(std::signbit(stats::mean(v))) << n;
  }
}

TEST(Stats, RunningSumsAndProductsWrap) {
  // 3 plus the maximum passes the top of int64_t by 3 and wraps to the minimum plus 2.
  std::vector<int64_t> a{1, 2, std::numeric_limits<int64_t>::max()};
  EXPECT_EQ(stats::cumsum(std::span<const int64_t>(a)),
            (std::vector<int64_t>{1, 3, std::numeric_limits<int64_t>::min() + 2}));
  std::vector<int32_t> b{65536, 65536, 3};
  EXPECT_EQ(stats::cumprod(std::span<const int32_t>(b)), (std::vector<int32_t>{65536, 0, 0}));
  EXPECT_TRUE(stats::cumsum(std::span<const int64_t>()).empty());
  std::vector<int32_t> c{2, 3};
  EXPECT_EQ(stats::cumsum(std::span<const int32_t>(c)), (std::vector<int32_t>{2, 5}));
}

TEST(ColumnCum, SkipsMissingRowsUnderTheSharedValidity) {
  // Rows 1 and 3 are present. The 9s stored in the missing rows must not enter the sum, which runs
  // 5 and then 5 + 2 = 7, and the result stores 0 in those rows.
  Validity v = Validity::from_fn(4, [](size_t i) { return i == 1 || i == 3; });
  std::vector<int64_t> vals{9, 5, 9, 2};
  Column r = column::cum(std::span<const int64_t>(vals), v, stats::cumsum, stats::wrapping_add<int64_t>);
  const auto& c = std::get<Column::I64>(r.data);
  EXPECT_EQ(std::vector<int64_t>(c.values.begin(), c.values.end()), (std::vector<int64_t>{0, 5, 0, 7}));
  EXPECT_TRUE(c.validity.shares_with(v));

  std::vector<int32_t> big{1 << 16, 7, 1 << 16};
  Validity hole = Validity::from_fn(3, [](size_t i) { return i != 1; });
  Column p = column::cum(std::span<const int32_t>(big), hole, stats::cumprod, stats::wrapping_mul<int32_t>);
  EXPECT_EQ(std::get<Column::I32>(p.data).values[2], 0) << "2^32 wraps to 0";

  // A default Validity means that no row is missing, and the result has to keep it absent rather
  // than build a mask.
  Column whole = column::cum(std::span<const int32_t>(big), Validity(), stats::cumsum, stats::wrapping_add<int32_t>);
  const auto& w = std::get<Column::I32>(whole.data);
  EXPECT_FALSE(w.validity.present());
  EXPECT_EQ(std::vector<int32_t>(w.values.begin(), w.values.end()), (std::vector<int32_t>{65536, 65543, 131079}));
}

}  // namespace
}  // namespace tarvo::core
