// The running totals behind the candle settings, where each recogniser
// starts them, what a NaN does to them, and the shape of every output.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "candles_fixture.hpp"
#include "compute/indicators/candles/bars.hpp"

namespace tarvo::indicators::candles::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Bars on a quarter grid whose bodies, ranges and shadows all differ, with
// one tall bar at `tall` so that the bar leaving a window changes the mean.
Ohlc quarter_bars(size_t n, size_t tall) {
  Ohlc s;
  for (size_t j = 0; j < n; ++j) {
    const double o = 100 + static_cast<double>(j % 7) * 0.25;
    const double c = o + (j % 2 ? 1.0 : -1.0) * static_cast<double>(j % 5) * 0.5;
    const double up = static_cast<double>(j % 3) * 0.75 + (j == tall ? 20 : 0);
    s.push({o, std::fmax(o, c) + up, std::fmin(o, c) - static_cast<double>(j % 4) * 0.25, c});
  }
  return s;
}

TEST(CandleTotals, RunningTotalMatchesAFreshSumAcrossThePeriodBoundary) {
  const Ohlc s = quarter_bars(40, 12);
  const Bars b{s.o, s.h, s.l, s.c};
  for (CandleSetting st : {LONG_BODY, DOJI_BODY, SHORT_SHADOW, NEAR_DISTANCE, FAR_DISTANCE, EQUAL_DISTANCE}) {
    SCOPED_TRACE(st.avg_period * 10 + static_cast<size_t>(st.range));
    Total t(b, st, st.avg_period);
    for (size_t r = st.avg_period; r < s.size(); ++r, t.step()) {
      ASSERT_EQ(t.ref(), r);
      // Quarter-grid sums are exact, so carried and fresh agree to the bit.
      EXPECT_EQ(t.threshold(st), candle_average(st, s.o, s.h, s.l, s.c, r)) << "ref " << r;
    }
    // The tall bar counts up to reference bar 12 + P and no longer.
    const size_t P = st.avg_period;
    if (st.range != CandleRange::Body) {
      EXPECT_GT(candle_average(st, s.o, s.h, s.l, s.c, 12 + P), candle_average(st, s.o, s.h, s.l, s.c, 13 + P));
    }
  }
}

TEST(CandleTotals, TrailRemembersTheMeansOfEarlierBars) {
  const Ohlc s = quarter_bars(30, 15);
  const Bars b{s.o, s.h, s.l, s.c};
  Trail<3> t(b, CandleRange::HighLow, 10, 10, 13);
  for (size_t i = 13; i < s.size(); ++i, t.step())
    for (size_t k = 0; k <= 3; ++k)
      EXPECT_EQ(t.threshold(k, DOJI_BODY), candle_average(DOJI_BODY, s.o, s.h, s.l, s.c, i - k)) << i << " " << k;
}

// A running total is missing (or infinite) exactly while a fresh sum over
// its bars is: the value is counted apart and leaves with its bar.
TEST(CandleTotals, ARunningTotalIsMissingExactlyWhileAFreshSumIs) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (double bad : {NaN, inf, -inf}) {
    Ohlc s = quarter_bars(30, 99);
    s.h[8] = bad;
    const Bars b{s.o, s.h, s.l, s.c};
    Total t(b, NEAR_DISTANCE, 5);
    for (size_t r = 5; r < s.size(); ++r, t.step()) {
      const double fresh = candle_average(NEAR_DISTANCE, s.o, s.h, s.l, s.c, r);
      EXPECT_EQ(std::isfinite(fresh), r < 9 || r > 13) << bad << " ref " << r;
      // Quarter-grid sums are exact: the same bits once the bar has left.
      if (std::isnan(fresh)) EXPECT_TRUE(std::isnan(t.threshold(NEAR_DISTANCE))) << bad << " ref " << r;
      else EXPECT_EQ(t.threshold(NEAR_DISTANCE), fresh) << bad << " ref " << r;
    }
  }
}

// After 300 bars near 10^6, bars near 1: a total that were only ever added
// to and subtracted from would carry the rounding of the high sums into the
// low means. Once a period has passed over low bars alone, each mean must
// match the plain mean of its window's bars (summed here in the test) to the
// rounding of a few additions at the low scale.
TEST(CandleTotals, AHighPricedStretchLeavesNoResidue) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Ohlc s;
  double c = 1e6;
  for (size_t j = 0; j < 600; ++j) {
    if (j == 300) c = 1.0;
    const double scale = j < 300 ? 1e3 : 1e-2;
    const double o = c + scale * (u(rng) - 0.5);
    c = o + scale * (u(rng) - 0.5);
    s.push({o, std::fmax(o, c) + scale * u(rng), std::fmin(o, c) - scale * u(rng), c});
  }
  const Bars b{s.o, s.h, s.l, s.c};
  for (CandleSetting st : {LONG_BODY, DOJI_BODY, SHORT_SHADOW, NEAR_DISTANCE}) {
    const size_t P = st.avg_period;
    SCOPED_TRACE(P * 10 + static_cast<size_t>(st.range));
    for (size_t start : {P, P + 3, size_t{97}}) {
      Total t(b, st.range, P, start);
      for (size_t r = start; r < s.size(); ++r, t.step()) {
        // The window leaves the high bars at 300 + P; a period of steps
        // later the total has been formed afresh over low bars alone.
        if (r < 300 + 2 * P) continue;
        double sum = 0.0;
        for (size_t j = r - P; j < r; ++j) sum += range(st.range, s.o, s.h, s.l, s.c, j);
        const double plain = sum / static_cast<double>(P);
        ASSERT_NEAR(t.mean(), plain, 1e-13 * std::fabs(plain)) << "start " << start << " ref " << r;
      }
    }
  }
}

// Bars with body 0 and range 2: a doji at every bar.
Ohlc dojis(size_t n) {
  Ohlc s;
  for (size_t j = 0; j < n; ++j) s.push({100, 101, 99, 100});
  return s;
}

TEST(CandleTotals, DojiRecoversOnceAMissingRangeLeavesItsTenBars) {
  Ohlc s = dojis(40);
  s.h[20] = NaN;
  const auto out = recognise("doji", s);
  for (size_t i = 10; i <= 20; ++i) EXPECT_EQ(out[i], 100.0) << i;  // bar 20 reads bars 10 ... 19
  for (size_t i = 21; i <= 30; ++i) EXPECT_EQ(out[i], 0.0) << i;    // bars 21 ... 30 read bar 20
  for (size_t i = 31; i < 40; ++i) EXPECT_EQ(out[i], 100.0) << i;
}

TEST(CandleTotals, FlatBars) {
  Ohlc s;
  for (int j = 0; j < 15; ++j) s.push({100, 100, 100, 100});
  for (const auto& r : pattern_table()) {
    const std::string name(r.name);
    const auto out = recognise(name, s);
    const double want = name == "doji" ? 100.0 : 0.0;
    for (size_t i = r.pattern.lookback; i < s.size(); ++i) EXPECT_EQ(out[i], want) << name << " bar " << i;
  }
}

// The hammer carries its near distance from a total over bars 0 ... 4; the
// hanging man sums it afresh over bars 5 ... 9. A NaN range at bar 0 has left
// both by bar 11 (whose ten-bar averages read bars 1 ... 10); one at a bar
// that either reads stops it.
TEST(CandleTotals, HammerAndHangingManForgetABarBeforeTheirWindows) {
  const auto hammer = with_background(11, {{98.8, 100.5, 90, 100}});
  const auto hanging = with_background(11, {{105.5, 107, 100, 106.5}});
  for (size_t bar : {0u, 1u, 4u, 5u, 9u, 10u}) {
    auto a = hammer, b = hanging;
    a.h[bar] = NaN;
    b.h[bar] = NaN;
    EXPECT_EQ(recognise("hammer", a)[11], bar == 0 ? 100.0 : 0.0) << bar;
    EXPECT_EQ(recognise("hangingman", b)[11], bar == 0 ? -100.0 : 0.0) << bar;
  }
}

// Separating lines sum their windows afresh from bar 1 (ten-bar) and bar 5
// (five-bar); kicking carries its ten-bar totals from bars 0 ... 9.
TEST(CandleTotals, SeparatingLinesWindowsBeginAtBarOne) {
  auto sep = with_background(10, {{110, 110.5, 99.5, 100}, {110.3, 121, 110, 120}});
  auto kick = with_background(10, {{110, 110.5, 99.5, 100}, {111, 121.5, 110.8, 121}});
  sep.h[0] = NaN;
  kick.h[0] = NaN;
  EXPECT_EQ(recognise("separatinglines", sep)[11], 100.0);
  EXPECT_EQ(recognise("kicking", kick)[11], 0.0);
}

// Recomputed and running averages alike recover once a NaN has left every
// window they read.
TEST(CandleTotals, AveragesRecoverOnceAMissingBarLeavesTheirWindows) {
  struct Probe {
    std::string name;
    std::vector<Bar> bars;
    double want;
  };
  const std::vector<Probe> probes = {
      {"ladderbottom",
       {{110, 111, 104, 105}, {106, 107, 100, 101}, {102, 103, 96, 97}, {98, 100, 94, 95}, {99, 103, 98.5, 102.5}},
       100},
      {"stalledpattern", {{100, 106, 99.5, 105}, {104, 110.2, 103.5, 110}, {110.5, 112, 110, 111}}, -100},
      {"3starsinsouth", {{110, 110.5, 94, 105}, {108, 108.5, 100, 105.5}, {103, 103.1, 101.9, 102}}, 100},
      {"3blackcrows",
       {{100, 111, 99.5, 110}, {110.5, 111, 105.8, 106}, {109, 109.5, 102.9, 103}, {106, 106.5, 99.9, 100}}, -100},
      {"concealbabyswall",
       {{110, 110.1, 99.95, 100}, {99.5, 99.6, 94.95, 95}, {94, 96, 91, 92}, {97, 97.5, 88, 89}}, 100},
      {"3whitesoldiers", {{100, 105.3, 99.5, 105}, {103, 108.2, 102.5, 108}, {106, 111.3, 105.5, 111}}, 100},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    auto s = with_background(30, p.bars);
    const size_t last = s.size() - 1;
    EXPECT_EQ(recognise(p.name, s)[last], p.want);
    auto early = s;
    early.h[12] = NaN;  // long before the pattern's windows
    EXPECT_EQ(recognise(p.name, early)[last], p.want);
    auto inside = s;
    inside.h[last - p.bars.size() - 1] = NaN;  // a background bar every window reads
    EXPECT_EQ(recognise(p.name, inside)[last], 0.0);
  }
}

// A bar with a NaN open or close is black, and its top, bottom and shadows
// take the other price: some patterns still fire on it.
TEST(CandleNaN, ColourOfABarWithANaNPrice) {
  struct Probe {
    std::string name;
    std::vector<Bar> bars;
    size_t bar;
    char field;
    double want;
  };
  const std::vector<Probe> probes = {
      {"matchinglow", {{104, 105, 99, 100}, {103, 104, 99.5, 100.4}}, 0, 'o', 100},
      {"matchinglow", {{104, 105, 99, 100}, {103, 104, 99.5, 100.4}}, 1, 'o', 100},
      {"matchinglow", {{104, 105, 99, 100}, {103, 104, 99.5, 100.4}}, 1, 'c', 0},
      {"3inside", {{100, 110.5, 99.5, 110}, {101, 107, 100.5, 104}, {105, 105.5, 98, 99}}, 2, 'o', -100},
      {"identical3crows", {{110, 110.5, 104.9, 105}, {105.2, 105.5, 99.9, 100}, {100.3, 100.5, 94.9, 95}}, 0, 'o',
       -100},
      {"sticksandwich", {{104, 105, 99, 100}, {101, 106, 100.5, 105}, {106, 107, 99.5, 100.3}}, 0, 'o', 100},
      {"sticksandwich", {{104, 105, 99, 100}, {101, 106, 100.5, 105}, {106, 107, 99.5, 100.3}}, 2, 'o', 100},
      {"tristar", {{100, 101, 99, 100.2}, {101, 102, 100.5, 101.3}, {100.5, 101.5, 100, 100.8}}, 1, 'o', -100},
      {"2crows", {{100, 110.5, 99.5, 110}, {113, 114, 111, 111.5}, {112, 112.5, 104, 105}}, 1, 'o', 0},
      {"darkcloudcover", {{100, 110.5, 99.5, 110}, {111, 112, 103, 104}}, 1, 'o', 0},
      {"doji", {{100, 105, 95, 100.5}}, 0, 'o', 0},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name + " bar " + std::to_string(p.bar) + " " + p.field);
    const size_t lookback = row(p.name).lookback;
    auto s = with_background(lookback + 1 - p.bars.size(), p.bars);
    s.at(lookback + 1 - p.bars.size() + p.bar, p.field) = NaN;
    const auto out = recognise(p.name, s);
    EXPECT_EQ(out.back(), p.want);
  }
}

TEST(CandlePenetration, ZeroAndBoundaries) {
  // Mat hold with penetration 0: the second body would have to dip below
  // and stay above the first close at once.
  const std::vector<Bar> mat = {{100, 110.5, 99.5, 110}, {113, 114, 111.5, 112}, {111, 112, 107.5, 108},
                                {110, 110.5, 106.5, 107}, {108, 116, 107.5, 115}};
  auto s = with_background(10, mat);
  EXPECT_EQ(recognise("mathold", s)[14], 100.0);
  EXPECT_EQ(recognise("mathold", s, 0.0)[14], 0.0);
  // A bottom exactly at c(i-4) - 0.5 x body(i-4) = 105 is not above it.
  s.o[12] = 105;
  s.c[12] = 106;
  EXPECT_EQ(recognise("mathold", s)[14], 0.0);
  // The morning star's close must pass c2 + pen x b2 = 103 strictly.
  auto star = with_background(10, {{110, 110.5, 99.5, 100}, {98, 99, 96, 97}, {98, 106, 97.5, 103}});
  EXPECT_EQ(recognise("morningstar", star)[12], 0.0);
  EXPECT_EQ(recognise("morningstar", star, 0.29)[12], 100.0);
  // The star body may equal its threshold (4.6 after a body of 10): short.
  auto equal_star = with_background(10, {{110, 110.5, 99.5, 100}, {98, 99, 93, 93.4}, {93, 106, 92.5, 105.5}});
  EXPECT_EQ(recognise("morningstar", equal_star)[12], 100.0);
}

TEST(CandleEdges, Engulfing) {
  auto s = with_background(1, {{104, 105, 99, 100}, {100, 106, 98, 104}});  // level at both ends
  EXPECT_EQ(recognise("engulfing", s)[2], 0.0);
  // A previous bar with close = open is white: only a black bar engulfs it.
  s = with_background(1, {{102, 103, 101, 102}, {101, 106, 98, 105}});
  EXPECT_EQ(recognise("engulfing", s)[2], 0.0);
  s = with_background(1, {{102, 103, 101, 102}, {103, 106, 98, 101}});
  EXPECT_EQ(recognise("engulfing", s)[2], -100.0);
}

TEST(CandleEdges, LongBodiesAgainstTheirShadows) {
  struct Probe {
    Bar background, bar;
    double marubozu, closing, belt, longline;
  };
  const std::vector<Probe> probes = {
      // After bars with shadows, a long bar without any.
      {kBase, {100, 110, 100, 110}, 100, 100, 100, 100},
      {kBase, {110, 110, 100, 100}, -100, -100, -100, -100},
      // After bars without shadows the short-shadow threshold is 0.
      {{100, 104, 100, 104}, {100, 110, 100, 110}, 100, 100, 100, 0},
      // A very short shadow on the closing side only, or the opening side.
      {kBase, {100, 110.5, 95, 110}, 0, 100, 0, 0},
      {kBase, {110, 110.5, 95, 100}, 0, 0, -100, 0},
  };
  for (const auto& p : probes) {
    auto s = with_background(0, std::vector<Bar>(10, p.background));
    s.push(p.bar);
    EXPECT_EQ(recognise("marubozu", s)[10], p.marubozu);
    EXPECT_EQ(recognise("closingmarubozu", s)[10], p.closing);
    EXPECT_EQ(recognise("belthold", s)[10], p.belt);
    EXPECT_EQ(recognise("longline", s)[10], p.longline);
  }
}

TEST(CandleEdges, AdvanceBlockWeaknessRules) {
  // Equal second and third bodies can only meet the first rule.
  auto s = with_background(10, {{100, 106, 99.5, 105}, {103, 109, 102.5, 108}, {106, 111.5, 105.5, 111}});
  EXPECT_EQ(recognise("advanceblock", s)[12], 0.0);
  // Second body far shorter than the first (5 - 1.5 > far 6? no; 12 - 1.5 > 6).
  s = with_background(10, {{100, 112.5, 99.5, 112}, {111, 113, 110.5, 112.5}, {112, 114, 111.5, 113.5}});
  EXPECT_EQ(recognise("advanceblock", s)[12], -100.0);
}

// Hikkake: a pattern at bar 2 (down-break after an inside bar), confirmed
// by a close above the high of bar 1 (108) within three bars, once.
TEST(CandleEdges, HikkakeConfirmation) {
  const Bar mother{100, 110, 90, 100}, inside{100, 108, 92, 100}, down{95, 105, 88, 90};
  const Bar quiet{95, 106, 89, 100}, above{100, 110, 99, 109};
  auto tail = [&](std::vector<Bar> after) {
    std::vector<Bar> bars = {kBase, kBase, kBase, kBase, kBase, kBase, kBase, mother, inside, down};
    bars.insert(bars.end(), after.begin(), after.end());
    return with_background(0, bars);
  };
  auto out = recognise("hikkake", tail({quiet, quiet, above, above}));
  EXPECT_EQ(out[9], 100.0);
  EXPECT_EQ(out[10], 0.0);
  EXPECT_EQ(out[11], 0.0);
  EXPECT_EQ(out[12], 200.0);
  EXPECT_EQ(out[13], 0.0);  // confirmed once only
  out = recognise("hikkake", tail({quiet, quiet, quiet, above}));
  EXPECT_EQ(out[13], 0.0);  // four bars after: too late
  // A bar that breaks down on the high only is no pattern and may confirm.
  out = recognise("hikkake", tail({{100, 107, 92, 109}}));
  EXPECT_EQ(out[10], 200.0);
}

TEST(CandleEdges, HikkakeModNeedsTwoNestedInsideBars) {
  // One inside bar, then a down-break: the plain hikkake fires, the
  // modified one does not.
  const std::vector<Bar> bars = {{100, 110, 90, 100}, {100, 108, 92, 93}, {97, 104, 91, 92}};
  auto s = with_background(8, bars);
  EXPECT_EQ(recognise("hikkake", s)[10], 100.0);
  EXPECT_EQ(recognise("hikkakemod", s)[10], 0.0);
}

// Random bars with NaN: lengths, warm-up, the values each pattern may
// write, and hikkake confirmations that follow their pattern.
TEST(CandleShape, EveryPatternOnRandomBars) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> step(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Ohlc s;
  double p = 100;
  for (int j = 0; j < 3000; ++j) {
    const double o = p, c = p + step(rng);
    Bar b{o, std::fmax(o, c) + std::fabs(step(rng)) * 0.5, std::fmin(o, c) - std::fabs(step(rng)) * 0.5, c};
    if (u(rng) < 0.01) (u(rng) < 0.5 ? b.o : b.h) = NaN;
    s.push(b);
    p = c;
  }
  const std::set<double> allowed = {0, 100, -100, 80, -80, 200, -200};
  for (const auto& r : pattern_table()) {
    const std::string name(r.name);
    const size_t L = r.pattern.lookback;
    // Every short length: the running totals start on partial data.
    for (size_t n = 0; n <= L + 1; ++n) {
      Ohlc head;
      for (size_t j = 0; j < n; ++j) head.push({s.o[j], s.h[j], s.l[j], s.c[j]});
      const auto out = recognise(name, head);
      ASSERT_EQ(out.size(), n) << name;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(std::isnan(out[i]), i < L) << name << " n " << n;
    }
    const auto out = recognise(name, s);
    ASSERT_EQ(out.size(), s.size());
    for (size_t i = L; i < out.size(); ++i) {
      ASSERT_TRUE(allowed.count(out[i])) << name << " bar " << i << ": " << out[i];
      EXPECT_FALSE(std::signbit(out[i]) && out[i] == 0.0) << name;
    }
    if (name == "hikkake" || name == "hikkakemod")
      for (size_t i = L + 3; i < out.size(); ++i)
        if (std::fabs(out[i]) == 200.0) {
          bool marked = false;
          for (size_t k = i - 3; k < i; ++k) marked = marked || out[k] == out[i] / 2;
          EXPECT_TRUE(marked) << name << " bar " << i;
        }
  }
}

// Lists of unequal length are cut to the shortest: no read past any list.
TEST(CandleShape, UnequalListsAreCutToTheShortest) {
  const Ohlc s = dojis(30);
  for (const auto& r : pattern_table()) {
    const std::string name(r.name);
    for (int shorter = 0; shorter < 4; ++shorter) {
      Ohlc cut = s;
      std::vector<double>& list = shorter == 0 ? cut.o : shorter == 1 ? cut.h : shorter == 2 ? cut.l : cut.c;
      list.resize(20);
      const auto out = recognise(name, cut);
      const auto want = recognise(name, with_background(0, std::vector<Bar>(20, {100, 101, 99, 100})));
      ASSERT_EQ(out.size(), want.size()) << name;
      for (size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(std::isnan(out[i]) ? std::isnan(want[i]) : out[i] == want[i]) << name << " bar " << i;
    }
  }
}

}  // namespace
}  // namespace tarvo::indicators::candles::test
