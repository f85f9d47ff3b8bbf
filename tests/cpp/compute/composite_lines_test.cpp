/*
 * Checks composite indicator lines against results worked out by hand or rebuilt with plain loops,
 * so an error in the shared rolling kernels does not hide in both sides. Random bars come from a
 * fixed seed, and the helpers hi, lo and plain_ema supply the window extremes and averages that
 * the expected values are built from. Most tests pin two things: the values, within a tolerance
 * where the order of rounding may differ, and the row of the first value, which shows how the
 * warm-ups of chained windows add up. The last test feeds columns of unequal length and checks
 * only the size of the result.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/series.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

using bands::ttm_squeeze_momentum;
using bands::ttm_squeeze_on;
using kernels::rolling_sum;
using kernels::shift_forward;
using momentum::brar_ar;
using momentum::brar_br;
using momentum::coppock;
using momentum::relative_vigor;
using momentum::relative_vigor_signal;
using oscillators::stoch_momentum;
using oscillators::stoch_momentum_signal;
using transform::cdp;
using transform::mike;
using transform::pivot_points;
using trend::dkx;
using trend::dkx_ma;
using trend::ichimoku;
using trend::vortex;
using volume::vr;
using volume::wvad;

using test::Bars;
using test::expect_same;
using test::first_value;
using test::V;
constexpr double N = NAN;
// The order matters: these are used as indices into the columns of a Bars.
enum { O, H, L, C, Vol };

bool all_nan(const V& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// n must not exceed x.size(), since the end iterator is not clamped.
V slice(const V& x, size_t n) { return V(x.begin(), x.begin() + n); }

// Seeded EMA over input whose first valid value is at `from` and that has
// no NaN after it.
V plain_ema(const V& x, size_t n) {
  V out(x.size(), N);
  const size_t from = first_value(x);
  // Too few values for a seed leaves every row NaN. Otherwise the seed lands on the nth valid row:
  // with from 2 and n 3 it is the mean of rows 2 to 4, stored at row 4. Because the start is
  // looked up in the input, calls can be nested and each one adds n - 1 rows of warm-up.
  if (from + n > x.size()) return out;
  double e = 0;
  for (size_t i = from; i < from + n; ++i) e += x[i];
  out[from + n - 1] = e /= n;
  for (size_t i = from + n; i < x.size(); ++i) out[i] = e = e + 2.0 / (n + 1) * (x[i] - e);
  return out;
}

// Highest high of the n bars ending at bar i. It needs i + 1 >= n, as the unsigned subtraction
// would wrap otherwise; lo has the same precondition.
double hi(const Bars& b, size_t i, size_t n) { return *std::max_element(b[H].begin() + (i + 1 - n), b[H].begin() + i + 1); }
double lo(const Bars& b, size_t i, size_t n) { return *std::min_element(b[L].begin() + (i + 1 - n), b[L].begin() + i + 1); }

TEST(PriceLevels, PivotAndCdp) {
  // Bar 0 (high 12, low 8, close 10) gives the levels shown at bar 1.
  const V h{12, 15}, l{8, 9}, c{10, 14};
  // The pivot is (12 + 8 + 10) / 3 = 10. The pairs around it are 2 * 10 - 8 = 12 and 2 * 10 - 12 =
  // 8, then 10 + 4 and 10 - 4 with the range of 4, then 12 + 2 * (10 - 8) = 16 and 8 - 2 * (12 -
  // 10) = 4.
  const double want_pivot[] = {10, 12, 8, 14, 6, 16, 4};
  for (unsigned line = 0; line < 7; ++line) expect_same(pivot_points(h, l, c, line), V{N, want_pivot[line]});
  // A line number past the last level gives the last level, here 4, rather than NaN.
  expect_same(pivot_points(h, l, c, 99), V{N, 4});
  // CDP 10, AH 14, NH 12, NL 8, AL 6.
  const double want_cdp[] = {10, 14, 12, 8, 6};
  for (unsigned line = 0; line < 5; ++line) expect_same(cdp(h, l, c, line), V{N, want_cdp[line]});
  // The levels come from the bar before, so a single bar has none, and empty input gives an empty
  // line.
  expect_same(pivot_points(V{1}, V{0}, V{0.5}, 0), V{N});
  expect_same(cdp(V{}, V{}, V{}, 0), V{});
}

TEST(PriceLevels, Mike) {
  const Bars b = test::random_bars(50, 0, 7);
  for (size_t i = 4; i < 50; ++i) {
    const double hh = hi(b, i, 5), ll = lo(b, i, 5), t = (b[H][i] + b[L][i] + b[C][i]) / 3;
    const double want[] = {t + (t - ll), t + (hh - ll), 2 * hh - ll, t - (hh - t), t - (hh - ll), 2 * ll - hh};
    for (unsigned line = 0; line < 6; ++line) EXPECT_NEAR(mike(b[H], b[L], b[C], 5, line)[i], want[line], 1e-12);
  }
  EXPECT_EQ(first_value(mike(b[H], b[L], b[C], 5, 2)), 4u);
  // Strong resistance does not depend on the close.
  expect_same(mike(b[H], b[L], b[C], 5, 2), mike(b[H], b[L], b[O], 5, 2));
}

TEST(PriceLevels, Ichimoku) {
  const Bars b = test::random_bars(120, 0, 9);
  const size_t a = 9, k = 26, s = 52;
  expect_same(ichimoku(b[H], b[L], b[C], a, k, s, 4), b[C]);
  EXPECT_EQ(first_value(ichimoku(b[H], b[L], b[C], a, k, s, 0)), a - 1);
  EXPECT_EQ(first_value(ichimoku(b[H], b[L], b[C], a, k, s, 1)), k - 1);
  const V sa = ichimoku(b[H], b[L], b[C], a, k, s, 2), sb = ichimoku(b[H], b[L], b[C], a, k, s, 3);
  // The slower window of the pair fills at row 25 and the shift by 26 moves that to row 51; the
  // 52-bar line goes from row 51 to row 77.
  EXPECT_EQ(first_value(sa), k - 1 + k);
  EXPECT_EQ(first_value(sb), s - 1 + k);
  // The senkou lines show at bar j what was computed at bar j - kijun.
  const size_t j = 90, i = j - k;
  EXPECT_NEAR(sa[j], ((hi(b, i, a) + lo(b, i, a)) / 2 + (hi(b, i, k) + lo(b, i, k)) / 2) / 2, 1e-12);
  EXPECT_NEAR(sb[j], (hi(b, i, s) + lo(b, i, s)) / 2, 1e-12);
  // Swapping tenkan and kijun changes the shift, so the order matters.
  EXPECT_NE(first_value(ichimoku(b[H], b[L], b[C], k, a, s, 3)), first_value(sb));
  expect_same(shift_forward(V{1, 2, 3}, 1), V{N, 1, 2});
  // A shift equal to or longer than the series leaves only NaN and keeps the length.
  expect_same(shift_forward(V{1, 2, 3}, 3), V{N, N, N});
  expect_same(shift_forward(V{1, 2, 3}, 7), V{N, N, N});
}

TEST(CompositeLines, RelativeVigor) {
  const Bars b = test::random_bars(80, 0, 11);
  auto weigh = [](const V& y) {
    V w(y.size(), N);
    // Weights 1, 2, 2, 1 over four bars, so the first result is at row 3. NaN in any of the four
    // carries into the result, which lets the same lambda serve the signal check on a line that
    // starts with NaN.
    for (size_t i = 3; i < y.size(); ++i) w[i] = (y[i] + 2 * y[i - 1] + 2 * y[i - 2] + y[i - 3]) / 6;
    return w;
  };
  V body(80), range(80);
  for (size_t i = 0; i < 80; ++i) body[i] = b[C][i] - b[O][i], range[i] = b[H][i] - b[L][i];
  const V wb = weigh(body), wr = weigh(range);
  V want(80, N);
  const size_t n = 10;
  // The weighted inputs start at row 3 and the sum needs n of them, so the first ratio is at 3 + n
  // - 1 = n + 2. The signal weighs four ratios and starts three rows later, at n + 5.
  for (size_t i = n + 2; i < 80; ++i) {
    double sb = 0, sr = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) sb += wb[j], sr += wr[j];
    want[i] = sb / sr;
  }
  const V rvi = relative_vigor(b[O], b[H], b[L], b[C], n);
  expect_same(rvi, want, 1e-12);
  const V sig = relative_vigor_signal(b[O], b[H], b[L], b[C], n);
  EXPECT_EQ(first_value(sig), n + 5);
  expect_same(sig, weigh(rvi), 1e-12);
}

TEST(CompositeLines, StochasticMomentum) {
  const Bars b = test::random_bars(100, 0, 13);
  const size_t n = 10, sm = 3;
  V d(100, N), r(100, N);
  for (size_t i = n - 1; i < 100; ++i) {
    d[i] = b[C][i] - (hi(b, i, n) + lo(b, i, n)) / 2;
    r[i] = hi(b, i, n) - lo(b, i, n);
  }
  // Distance and range are each smoothed twice before dividing; smoothing their ratio instead
  // would give other values. With n 10 and sm 3 the first value is at 9 + 2 + 2 = 13.
  const V d2 = plain_ema(plain_ema(d, sm), sm), r2 = plain_ema(plain_ema(r, sm), sm);
  V want(100);
  for (size_t i = 0; i < 100; ++i) want[i] = d2[i] / (r2[i] / 2) * 100;
  const V smi = stoch_momentum(b[H], b[L], b[C], n, sm);
  expect_same(smi, want, 1e-9);
  EXPECT_EQ(first_value(smi), (n - 1) + 2 * (sm - 1));
  expect_same(stoch_momentum_signal(b[H], b[L], b[C], n, sm, 4), plain_ema(want, 4), 1e-9);
}

TEST(CompositeLines, TtmSqueeze) {
  // Constant close with a real true range: the band has no width, so it lies
  // inside the channel from bar n on.
  const V c(40, 10.0), h(40, 11.0), l(40, 9.0);
  const V on = ttm_squeeze_on(h, l, c, 20, 2.0, 1.5);
  // Row 20 and not 19: the true range needs a previous close, so its first 20-bar window covers
  // bars 1 to 20.
  EXPECT_EQ(first_value(on), 20u);
  for (size_t i = 20; i < 40; ++i) EXPECT_EQ(on[i], 1.0);
  const Bars b = test::random_bars(200, 0, 15);
  const V sq = ttm_squeeze_on(b[H], b[L], b[C], 20, 2.0, 1.5);
  EXPECT_EQ(first_value(sq), 20u);
  // A wide band multiplier never squeezes; a zero one always does.
  const V wide = ttm_squeeze_on(b[H], b[L], b[C], 20, 100.0, 1.5), none = ttm_squeeze_on(b[H], b[L], b[C], 20, 0.0, 1.5);
  // Comparing with exact 0 and 1 also rules out NaN at any row from 20 on.
  for (size_t i = 20; i < 200; ++i) EXPECT_TRUE(wide[i] == 0.0 && none[i] == 1.0) << i;

  // Momentum: least-squares value at the newest bar of the delta's window.
  const size_t n = 20;
  const V mom = ttm_squeeze_momentum(b[H], b[L], b[C], n);
  // The delta needs 20 bars and starts at row 19; the fit needs 20 deltas, so 19 + 19 = 38.
  EXPECT_EQ(first_value(mom), 38u);
  for (size_t i : {38u, 100u, 199u}) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t j = i + 1 - n + k;
      double m = 0;
      for (size_t q = j + 1 - n; q <= j; ++q) m += b[C][q];
      m /= n;
      // The delta is the close less the midpoint between its 20-bar mean and the centre of the
      // 20-bar high-low range, each taken at bar j and not at bar i.
      const double y = b[C][j] - (m + (hi(b, j, n) + lo(b, j, n)) / 2) / 2;
      sx += k, sy += y, sxx += k * k, sxy += k * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), icpt = (sy - slope * sx) / n;
    EXPECT_NEAR(mom[i], icpt + slope * (n - 1), 1e-9) << i;
  }
  // Twenty bars give one delta, too few for a fit.
  EXPECT_TRUE(all_nan(ttm_squeeze_momentum(slice(b[H], 20), slice(b[L], 20), slice(b[C], 20), 20)));
}

TEST(CompositeLines, CoppockAndDkx) {
  const Bars b = test::random_bars(100, 0, 17);
  const V cp = coppock(b[C], 10, 14, 11);
  // The longer change starts at row 14 and the 10-bar weighted mean adds 9 rows. The newest bar
  // weighs 10 and the oldest 1, hence the division by 55 below.
  EXPECT_EQ(first_value(cp), 23u);
  for (size_t i : {23u, 60u, 99u}) {
    double s = 0;
    for (size_t k = 0; k < 10; ++k) {
      const size_t j = i - 9 + k;
      s += (k + 1) * ((b[C][j] / b[C][j - 14] - 1) * 100 + (b[C][j] / b[C][j - 11] - 1) * 100);
    }
    EXPECT_NEAR(cp[i], s / 55, 1e-9) << i;
  }
  const V d = dkx(b[O], b[H], b[L], b[C]);
  EXPECT_EQ(first_value(d), 19u);
  for (size_t i : {19u, 99u}) {
    double s = 0;
    for (size_t k = 0; k < 20; ++k) {
      const size_t j = i - 19 + k;
      s += (k + 1) * (3 * b[C][j] + b[L][j] + b[O][j] + b[H][j]) / 6;
    }
    EXPECT_NEAR(d[i], s / 210, 1e-9) << i;
  }
  // The 20-bar weighted mean starts at row 19, and its 10-bar average 9 rows later.
  EXPECT_EQ(first_value(dkx_ma(b[O], b[H], b[L], b[C], 10)), 28u);
}

TEST(FlowRatios, VolumeRatios) {
  // A close that never changes puts all volume into the flat share: 100.
  const V vr_flat = vr(V(30, 5.0), V(30, 1000.0), 26);
  EXPECT_EQ(first_value(vr_flat), 26u);
  // Flat volume is split evenly between the two sides, so 26 flat bars of 1000 give 13000 / 13000
  // * 100.
  for (size_t i = 26; i < 30; ++i) EXPECT_EQ(vr_flat[i], 100.0);
  // Up 10, down 20, flat 30 (bar 4 compares with a NaN close: flat).
  expect_same(vr(V{1, 2, 1, N, 3}, V{9, 10, 20, 30, 40}, 4), V{N, N, N, N, (35.0 + 10) / (35.0 + 20) * 100});
  const Bars b = test::random_bars(60, 0, 19);
  const V w = wvad(b[O], b[H], b[L], b[C], b[Vol], 24);
  EXPECT_EQ(first_value(w), 23u);
  double s = 0;
  for (size_t j = 36; j < 60; ++j) s += b[Vol][j] * (b[C][j] - b[O][j]) / (b[H][j] - b[L][j]);
  // The tolerance scales with the sum, because volume makes its size large compared with the
  // prices.
  EXPECT_NEAR(w[59], s, 1e-9 * std::fabs(s));
  EXPECT_EQ(first_value(brar_ar(b[O], b[H], b[L], 26)), 25u);
  // One row later than the line above, as this ratio compares with the previous close while the
  // other uses each bar alone.
  EXPECT_EQ(first_value(brar_br(b[H], b[L], b[C], 26)), 26u);
  // AR: up 1 + 2, down 1 + 0.5.
  expect_same(brar_ar(V{10, 20}, V{11, 22}, V{9, 19.5}, 2), V{N, 200});
  // BR: a NaN high, low or previous close counts as no movement.
  expect_same(brar_br(V{11, N, 13, 14}, V{9, 9, N, 12}, V{10, 11, N, 13}, 3), V{N, N, N, (0 + 2 + 0.0) / (1 + 0 + 0.0) * 100});
}

TEST(FlowRatios, Vortex) {
  const Bars b = test::random_bars(60, 0, 21);
  const V tr = volatility::tr(b[H], b[L], b[C]);
  const V vp = vortex(b[H], b[L], b[C], 14, true), vm = vortex(b[H], b[L], b[C], 14, false);
  EXPECT_EQ(first_value(vp), 14u);
  for (size_t i : {14u, 59u}) {
    double p = 0, m = 0, t = 0;
    // The window is bars i - 13 to i and each term also reads bar j - 1, so i = 14 is the earliest
    // row that can be checked: it reaches back to bar 0.
    for (size_t j = i - 13; j <= i; ++j)
      p += std::fabs(b[H][j] - b[L][j - 1]), m += std::fabs(b[L][j] - b[H][j - 1]), t += tr[j];
    EXPECT_NEAR(vp[i], p / t, 1e-12);
    EXPECT_NEAR(vm[i], m / t, 1e-12);
  }
  // The rolling sum skips leading NaN and recovers after an interior one.
  expect_same(rolling_sum(V{N, 1, 2, N, 4, 5, 6}, 2), V{N, N, 3, N, N, 9, 11});
}

TEST(CompositeLines, UnequalLengthsWorkToTheShortest) {
  const Bars b = test::random_bars(60, 0, 3);
  const V c40 = slice(b[C], 40);
  EXPECT_EQ(pivot_points(b[H], b[L], c40, 0).size(), 40u);
  EXPECT_EQ(mike(b[H], b[L], c40, 5, 0).size(), 40u);
  EXPECT_EQ(relative_vigor(b[O], b[H], b[L], c40, 5).size(), 40u);
  EXPECT_EQ(stoch_momentum(b[H], b[L], c40, 5, 3).size(), 40u);
  EXPECT_EQ(ttm_squeeze_on(b[H], b[L], c40, 5, 2, 1.5).size(), 40u);
  EXPECT_EQ(ttm_squeeze_momentum(b[H], b[L], c40, 5).size(), 40u);
  EXPECT_EQ(vr(c40, b[Vol], 5).size(), 40u);
  EXPECT_EQ(wvad(b[O], b[H], b[L], c40, b[Vol], 5).size(), 40u);
  EXPECT_EQ(vortex(b[H], b[L], c40, 5, true).size(), 40u);
  EXPECT_EQ(dkx(b[O], b[H], b[L], c40).size(), 40u);
  EXPECT_EQ(ichimoku(b[H], b[L], c40, 3, 5, 7, 4).size(), 40u);
  EXPECT_EQ(ichimoku(b[H], b[L], c40, 3, 5, 7, 3).size(), 40u);
}

}  // namespace
}  // namespace tarvo::indicators
