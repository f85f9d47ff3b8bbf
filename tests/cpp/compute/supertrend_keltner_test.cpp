#include <algorithm>

#include <gtest/gtest.h>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/trend/walks.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

namespace walk = tarvo::kernels::walk;

using bands::kcw;
using bands::keltner_band;
using trend::asi;
using trend::AsiWalk;
using trend::supertrend;
using trend::SupertrendWalk;
using trend::wad;
using trend::WadWalk;
using kernels::ResumeState;

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;
enum { O, H, L, C, Vol };

// The textbook SuperTrend over a given ATR, from bar n on clean input:
// final bands ratchet towards the price unless the previous close crossed them.
std::pair<V, V> plain_supertrend(const Bars& b, const V& atr, double m) {
  V line(atr.size(), N), dir(atr.size(), N);
  double up = 0, dn = 0, d = -1;
  bool started = false;
  for (size_t i = 0; i < atr.size(); ++i) {
    if (std::isnan(atr[i])) continue;
    const double mid = (b[H][i] + b[L][i]) / 2, bu = mid + m * atr[i], bl = mid - m * atr[i];
    if (!started) {
      up = bu, dn = bl, d = -1, started = true;
    } else {
      const double pc = b[C][i - 1];
      up = (bu < up || pc > up) ? bu : up;
      dn = (bl > dn || pc < dn) ? bl : dn;
      d = d < 0 ? (b[C][i] > up ? 1 : -1) : (b[C][i] < dn ? -1 : 1);
    }
    dir[i] = d;
    line[i] = d > 0 ? dn : up;
  }
  return {line, dir};
}

TEST(Supertrend, MatchesTheTextbookRule) {
  const Bars b = test::random_bars(600, 0, 41);
  for (auto [n, m] : {std::pair{10u, 3.0}, {3u, 1.0}, {1u, 0.5}}) {
    const V atr = volatility::atr(b[H], b[L], b[C], n);
    const auto [line, dir] = plain_supertrend(b, atr, m);
    expect_same(supertrend(b[H], b[L], b[C], n, m, false), line);
    expect_same(supertrend(b[H], b[L], b[C], n, m, true), dir);
    EXPECT_EQ(test::first_value(line), n);
    // The direction really changes on this walk, both ways.
    EXPECT_TRUE(std::count(dir.begin(), dir.end(), 1.0) > 0 && std::count(dir.begin(), dir.end(), -1.0) > 0);
  }
}

TEST(Supertrend, FirstBarAndFlip) {
  // n 2, multiplier 1. TR at bars 1, 2: 2, 2, so ATR 2 at bar 2; hl2 10, so
  // U 12 and L 8. Bar 3 closes above U: the direction flips at once and the
  // line switches to the lower band on the same bar.
  const V h{11, 11, 11, 20}, l{9, 9, 9, 18}, c{10, 10, 10, 19.5};
  const V dir = supertrend(h, l, c, 2, 1.0, true), line = supertrend(h, l, c, 2, 1.0, false);
  EXPECT_EQ(dir[2], -1.0);
  EXPECT_EQ(line[2], 12.0);
  EXPECT_TRUE(std::isnan(dir[1]));
  EXPECT_EQ(dir[3], 1.0);
  // Bar 3: TR 10, ATR (2 + 10) / 2 = 6; lower band max(8, 19 - 6) = 13.
  EXPECT_EQ(line[3], 13.0);
  // n >= length: no values and no state.
  expect_same(supertrend(h, l, c, 4, 1.0, false), V(4, N));
  EXPECT_FALSE(walk::final_state(SupertrendWalk{h, l, c, 4, 1.0}));
  EXPECT_FALSE(walk::final_state(SupertrendWalk{h, l, c, 0, 1.0}));
  EXPECT_EQ(*walk::final_state(SupertrendWalk{h, l, c, 2, 1.0}), (ResumeState{1.0, 12.0, 13.0, 19.5, 6.0}));
}

TEST(Supertrend, BandsStartAtTheFirstValidAtr) {
  // Three leading NaN bars move the ATR seed from bar 3 to bar 5; the bands
  // start there instead of staying NaN for good.
  Bars b = test::random_bars(60, 0, 5);
  for (size_t i = 0; i < 3; ++i)
    for (auto& s : b) s[i] = N;
  const size_t n = 3;
  const V atr = volatility::atr(b[H], b[L], b[C], n);
  ASSERT_EQ(test::first_value(atr), 5u);
  const auto [line, dir] = plain_supertrend(b, atr, 2.0);
  const V got = supertrend(b[H], b[L], b[C], n, 2.0, false);
  EXPECT_EQ(test::first_value(got), 5u);
  expect_same(got, line);
  expect_same(supertrend(b[H], b[L], b[C], n, 2.0, true), dir);
  // The state forms agree: a state after bar 5, resumed to the end.
  const V h6(b[H].begin(), b[H].begin() + 6), l6(b[L].begin(), b[L].begin() + 6), c6(b[C].begin(), b[C].begin() + 6);
  EXPECT_FALSE(walk::final_state(SupertrendWalk{V(h6.begin(), h6.end() - 1), V(l6.begin(), l6.end() - 1),
                                                V(c6.begin(), c6.end() - 1), n, 2.0}));
  const auto st = walk::final_state(SupertrendWalk{h6, l6, c6, n, 2.0});
  ASSERT_TRUE(st);
  const auto r = walk::resume(SupertrendWalk{b[H], b[L], b[C], n, 2.0}, 6, 0, *st);
  ASSERT_TRUE(r);
  expect_same(r->first, V(line.begin() + 6, line.end()));
}

TEST(Keltner, BandsAroundTheEma) {
  const Bars b = test::random_bars(300, 2, 8);
  const V e = ma::ema(b[C], 20), a = volatility::atr(b[H], b[L], b[C], 10);
  V up(e.size()), dn(e.size()), width(e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    up[i] = e[i] + 2.0 * a[i];
    dn[i] = e[i] - 2.0 * a[i];
    width[i] = 4.0 * a[i] / e[i];
  }
  // Close first, then high and low.
  expect_same(keltner_band(b[C], b[H], b[L], 20, 10, 2.0, true), up);
  expect_same(keltner_band(b[C], b[H], b[L], 20, 10, 2.0, false), dn);
  expect_same(kcw(b[C], b[H], b[L], 20, 10, 2.0), width);
  // kcw is NaN where the average is exactly 0, not infinite.
  const V zero(30, 0.0), hi(30, 1.0), lo(30, -1.0);
  const V w = kcw(zero, hi, lo, 5, 3, 2.0);
  EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](double v) { return std::isnan(v); }));
  // No state before both averages are seeded.
  EXPECT_FALSE(kernels::walk::final_state(bands::walks::keltner_walk(b[C], b[H], b[L], 301, 10, 1.0, true)));
  EXPECT_FALSE(kernels::walk::final_state(bands::walks::keltner_walk(b[C], b[H], b[L], 20, 300, 1.0, true)));
}

// The swing index written out plainly, without the zero-divisor guard.
V plain_asi(const Bars& b, double t) {
  V out(b[C].size(), N);
  out[0] = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    const double cp = b[C][i - 1], op = b[O][i - 1];
    const double a = std::fabs(b[H][i] - cp), bb = std::fabs(b[L][i] - cp), c = std::fabs(b[H][i] - b[L][i]);
    const double r = (a >= bb && a >= c) ? a - bb / 2 : (bb >= c && bb >= a) ? bb - a / 2 : c;
    const double num = (b[C][i] - b[O][i]) / 2 + (b[C][i] - cp) + (cp - op) / 4;
    out[i] = out[i - 1] + std::max(a, bb) / t * (num / (std::fabs(cp - op) / 4 + r) * 50);
  }
  return out;
}

TEST(Swing, AsiMatchesThePlainFormula) {
  const Bars b = test::random_bars(400, 0, 13);
  expect_same(asi(b[O], b[H], b[L], b[C], 3.0), plain_asi(b, 3.0), 1e-12);
  expect_same(asi(b[O], b[H], b[L], b[C], 0.5), plain_asi(b, 0.5), 1e-12);
  expect_same(asi(V{}, V{}, V{}, V{}, 3.0), V{});
  expect_same(asi(V{1}, V{2}, V{0}, V{1}, 3.0), V{0});
  EXPECT_FALSE(walk::final_state(AsiWalk{V{}, V{}, V{}, V{}, 3.0}));
}

TEST(Swing, AsiZeroDivisorAddsNothing) {
  // Bar 1 opened and closed at 10 and bar 2 is a flat bar at that close, so
  // the divisor |Cp - Op| / 4 + R is 0: the bar adds 0 and bar 3 still counts.
  const V o{10, 10, 10, 10}, h{11, 10.5, 10, 12}, l{9, 9.5, 10, 10}, c{10, 10, 10, 11.5};
  const V got = asi(o, h, l, c, 3.0);
  EXPECT_EQ(got[2], got[1]);
  EXPECT_TRUE(std::isfinite(got[3]));
  EXPECT_NE(got[3], got[2]);
  const auto st = walk::final_state(AsiWalk{V(o.begin(), o.begin() + 2), V(h.begin(), h.begin() + 2),
                                            V(l.begin(), l.begin() + 2), V(c.begin(), c.begin() + 2), 3.0});
  expect_same(walk::resume(AsiWalk{o, h, l, c, 3.0}, 2, 0, *st)->first, V{got[2], got[3]});
}

TEST(Swing, WadCases) {
  // Up bar: close - min(pc, low); down bar: close - max(pc, high); a NaN
  // close adds nothing on its bar and the next; a NaN low is passed over.
  expect_same(wad(V{11, 12, 12, 12, 12, 11}, V{9, 10, 9, 9, 9, N}, V{10, 11, 9.5, N, 10, 10.5}),
              V{0, 1, 1 + (9.5 - 12), 1 + (9.5 - 12), 1 + (9.5 - 12), 1 + (9.5 - 12) + (10.5 - 10)});
  expect_same(wad(V{5, 6, 7}, V{1, 2, 3}, V{4, 4, 4}), V{0, 0, 0});
  EXPECT_FALSE(walk::final_state(WadWalk{V{}, V{}, V{}}));
  EXPECT_EQ(*walk::final_state(WadWalk{V{11, 12}, V{9, 10}, V{10, 11}}), (ResumeState{1, 11}));
}

TEST(SupertrendKeltner, UnequalLengthsWorkToTheShortest) {
  const Bars b = test::random_bars(40, 0, 3);
  const V c30(b[C].begin(), b[C].begin() + 30);
  EXPECT_EQ(supertrend(b[H], b[L], c30, 5, 3.0, false).size(), 30u);
  EXPECT_EQ(keltner_band(b[C], b[H], V(b[L].begin(), b[L].begin() + 25), 5, 5, 2.0, true).size(), 25u);
  EXPECT_EQ(asi(b[O], b[H], b[L], c30, 3.0).size(), 30u);
  EXPECT_EQ(wad(b[H], b[L], c30).size(), 30u);
  const auto st = walk::final_state(WadWalk{b[H], b[L], c30});
  EXPECT_FALSE(walk::resume(WadWalk{b[H], b[L], c30}, 31, 0, *st));
  EXPECT_EQ(walk::resume(WadWalk{b[H], b[L], c30}, 28, 0, *st)->first.size(), 2u);
}

}  // namespace
}  // namespace tarvo::indicators
