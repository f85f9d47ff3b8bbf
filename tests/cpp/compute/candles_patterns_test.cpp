// Every pattern on a hand-made fixture: background bars that set the
// averages, then the pattern's bars, the last of which must score exactly
// `want`; changing one price of the fixture must give 0 instead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "candles_fixture.hpp"

namespace tarvo::indicators::candles::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Tweak {
  size_t bar;  // index into the case's bars
  char field;  // 'o', 'h', 'l' or 'c'
  double value;
};

struct Case {
  std::string name;
  std::vector<Bar> bars;  // the last one is scored
  double want;
  Tweak miss;
  double pen = NaN;  // NaN: the table's default
};

// Comments give the thresholds the deciding tests meet.
const std::vector<Case> kCases = {
    // One bar, all averages over background bars.
    {"doji", {{100, 105, 95, 100.5}}, 100, {0, 'c', 101.5}},                    // body .5 <= 1
    {"dragonflydoji", {{100, 100.5, 95, 100.2}}, 100, {0, 'h', 101.5}},         // upper .3 < 1 < lower 5
    {"gravestonedoji", {{100, 105, 99.8, 100.2}}, 100, {0, 'l', 98}},           // lower .2 < 1 < upper 4.8
    {"longleggeddoji", {{100, 100.5, 95, 100.5}}, 100, {0, 'l', 99.8}},         // lower 5 > body, upper 0
    {"rickshawman", {{100, 105, 95, 100.5}}, 100, {0, 'h', 113}},               // mid 100 +- 2 meets the body
    {"takuri", {{100, 100.5, 95, 100.2}}, 100, {0, 'l', 99.7}},                 // lower 5 > 2 x .2
    {"marubozu", {{100, 110.5, 99.5, 110}}, 100, {0, 'h', 112}},                // body 10 > 4, shadows .5 < 1
    {"marubozu", {{110, 110.5, 99.5, 100}}, -100, {0, 'l', 98}},
    {"closingmarubozu", {{100, 110.5, 95, 110}}, 100, {0, 'h', 112}},           // white: upper .5 < 1
    {"closingmarubozu", {{110, 115, 99.5, 100}}, -100, {0, 'l', 98}},           // black: lower .5 < 1
    {"belthold", {{100, 115, 99.5, 110}}, 100, {0, 'l', 95}},                   // white: lower .5 < 1
    {"belthold", {{110, 110.5, 95, 100}}, -100, {0, 'h', 112}},                 // black: upper .5 < 1
    {"longline", {{100, 112, 98, 110}}, 100, {0, 'h', 113}},                    // shadows 2 < 3; 3 is not
    {"longline", {{110, 112, 98, 100}}, -100, {0, 'l', 97}},
    {"shortline", {{100, 103, 98, 102}}, 100, {0, 'c', 104}},                   // body 2 < 4; 4 is not
    {"shortline", {{102, 103, 98, 100}}, -100, {0, 'h', 106}},
    {"spinningtop", {{100, 104, 96, 101}}, 100, {0, 'l', 99.5}},                // shadows 3, 4 > body 1
    {"spinningtop", {{101, 104, 96, 100}}, -100, {0, 'h', 101.5}},
    {"highwave", {{100, 104, 96, 101}}, 100, {0, 'h', 103}},                    // upper 3 > 2; 2 is not
    {"highwave", {{101, 104, 96, 100}}, -100, {0, 'l', 98}},
    // Judged against the bar before: a background bar with low 97, high 107.
    {"hammer", {kBase, {98.8, 100.5, 90, 100}}, 100, {1, 'o', 99.2}},           // bottom <= 97 + 2
    {"hammer", {kBase, {99, 100.5, 90, 100}}, 100, {1, 'o', 99.01}},            // level with it
    {"hangingman", {kBase, {105.5, 107, 100, 106.5}}, -100, {1, 'o', 104.8}},  // bottom >= 107 - 2
    {"invertedhammer", {kBase, {98, 103, 97.8, 99}}, 100, {1, 'c', 100}},       // top < 100, strictly
    {"shootingstar", {kBase, {105, 110, 104.8, 106}}, -100, {1, 'o', 104}},     // bottom > 104, strictly

    // Two bars. Long black and white bars of body 10 and range 11 before
    // bar i: long body 4 at i-1 and 4.6 at i, doji 1.01 at i, equal 0.5.
    {"engulfing", {{104, 105, 99, 100}, {99, 106, 98, 105}}, 100, {1, 'o', 100.5}},
    {"engulfing", {{104, 105, 99, 100}, {100, 106, 98, 105}}, 80, {1, 'c', 104}},   // opens at c1
    {"engulfing", {{100, 105, 99, 104}, {105, 106, 98, 99}}, -100, {1, 'o', 103.5}},
    {"engulfing", {{100, 105, 99, 104}, {104, 106, 98, 99}}, -80, {1, 'c', 100}},   // opens at c1
    {"darkcloudcover", {{100, 110.5, 99.5, 110}, {111, 112, 103, 104}}, -100, {1, 'c', 105}},
    {"darkcloudcover", {{100, 110.5, 99.5, 110}, {111, 112, 103, 109.9}}, -100, {1, 'c', 110}, 0.0},
    {"piercing", {{110, 110.5, 99.5, 100}, {99, 107, 98.5, 106}}, 100, {1, 'c', 105}},
    {"harami", {{110, 110.5, 99.5, 100}, {102, 106, 101, 105}}, 100, {1, 'o', 99.5}},
    {"harami", {{110, 110.5, 99.5, 100}, {100, 106, 99.8, 103}}, 80, {1, 'c', 110.5}},  // bottom level
    {"harami", {{100, 110.5, 99.5, 110}, {102, 106, 101, 105}}, -100, {1, 'c', 110.5}},
    {"harami", {{100, 110.5, 99.5, 110}, {106, 110.3, 105, 110}}, -80, {1, 'o', 105}},  // top level
    {"haramicross", {{110, 110.5, 99.5, 100}, {104, 106, 103, 104.5}}, 100, {1, 'c', 105.5}},
    {"haramicross", {{100, 110.5, 99.5, 110}, {104, 106, 103, 104.5}}, -100, {1, 'o', 103}},
    {"dojistar", {{100, 110.5, 99.5, 110}, {110.2, 111, 109.5, 110.7}}, -100, {1, 'o', 110}},
    {"dojistar", {{110, 110.5, 99.5, 100}, {99.3, 100.5, 98.5, 99.8}}, 100, {1, 'c', 100}},
    {"homingpigeon", {{110, 110.5, 99.5, 100}, {109.5, 110, 105, 106}}, 100, {1, 'o', 110.2}},
    {"matchinglow", {{104, 105, 99, 100}, {103, 104, 99.5, 100.4}}, 100, {1, 'c', 100.6}},
    {"matchinglow", {{104, 105, 99, 100}, {103, 104, 99.5, 100.5}}, 100, {1, 'c', 100.51}},  // c1 + 0.5
    {"inneck", {{110, 110.5, 99.5, 100}, {98, 100.8, 97.5, 100.3}}, -100, {1, 'c', 100.6}},
    {"inneck", {{110, 110.5, 99.5, 100}, {98, 100.8, 97.5, 100}}, -100, {1, 'c', 99.9}},     // at c1
    {"onneck", {{110, 110.5, 99.5, 100}, {98, 100, 97.5, 99.8}}, -100, {1, 'c', 100.1}},
    {"thrusting", {{110, 110.5, 99.5, 100}, {98, 104, 97.5, 103}}, -100, {1, 'c', 105.5}},
    {"thrusting", {{110, 110.5, 99.5, 100}, {98, 105.5, 97.5, 105}}, -100, {1, 'c', 100.5}},  // midpoint
    {"kicking", {{110, 110.5, 99.5, 100}, {111, 121.5, 110.8, 121}}, 100, {1, 'l', 110.5}},
    {"kicking", {{100, 110.5, 99.5, 110}, {99, 99.2, 88.5, 89}}, -100, {1, 'h', 99.5}},
    {"kickingbylength", {{110, 110.5, 99.5, 100}, {111, 121.5, 110.8, 121}}, -100, {1, 'l', 110.5}},
    {"kickingbylength", {{110, 110.5, 99.5, 100}, {111, 123.5, 110.8, 123}}, 100, {1, 'l', 110.5}},
    {"separatinglines", {{110, 110.5, 99.5, 100}, {110.3, 121, 110, 120}}, 100, {1, 'o', 110.6}},
    {"separatinglines", {{110, 110.5, 99.5, 100}, {109.5, 121, 109.2, 120}}, 100, {1, 'o', 109.45}},
    {"separatinglines", {{100, 110.5, 99.5, 110}, {100.2, 100.5, 90, 90.5}}, -100, {1, 'h', 101.5}},
    {"counterattack", {{110, 110.5, 99.5, 100}, {92, 100.5, 91.5, 100.3}}, 100, {1, 'c', 100.6}},
    {"counterattack", {{100, 110.5, 99.5, 110}, {118, 118.5, 109.5, 110.2}}, -100, {1, 'c', 110.6}},

    // Three bars after background: long body 4 at i-2, (36 + b2) / 10 at
    // i-1, (32 + b2 + b1) / 10 at i; doji (90 + range2) / 100 at i-1.
    {"morningstar", {{110, 110.5, 99.5, 100}, {98, 99, 96, 97}, {98, 106, 97.5, 105.5}}, 100, {2, 'c', 103}},
    {"morningstar", {{110, 110.5, 99.5, 100}, {98, 99, 96, 97}, {95, 106, 94.5, 100.5}}, 100, {0, 'c', 101}, 0.0},
    {"eveningstar", {{100, 110.5, 99.5, 110}, {112, 113, 111, 113}, {112, 112.5, 104, 105}}, -100, {2, 'c', 107}},
    {"morningdojistar", {{110, 110.5, 99.5, 100}, {97.5, 98.5, 96.5, 97.8}, {98, 106, 97.5, 105.5}}, 100,
     {1, 'c', 99}},
    {"eveningdojistar", {{100, 110.5, 99.5, 110}, {112, 113, 111, 112.3}, {112, 112.5, 104, 105}}, -100,
     {2, 'c', 107}},
    {"abandonedbaby", {{110, 110.5, 99.5, 100}, {98, 99, 97, 98.2}, {100, 106, 99.5, 105.5}}, 100, {1, 'h', 99.5}},
    {"abandonedbaby", {{100, 110.5, 99.5, 110}, {112, 113, 111, 112.2}, {110, 110.8, 104, 104.5}}, -100,
     {2, 'h', 111}},
    {"3inside", {{100, 110.5, 99.5, 110}, {101, 107, 100.5, 104}, {105, 105.5, 98, 99}}, -100, {1, 'o', 100}},
    {"3inside", {{110, 110.5, 99.5, 100}, {104, 107, 103, 106}, {105, 112, 104.5, 111}}, 100, {2, 'c', 110}},
    {"3outside", {{104, 105, 99, 100}, {99, 106, 98, 105}, {105, 107, 104, 106}}, 100, {1, 'o', 100}},
    {"3outside", {{104, 105, 99, 100}, {99, 106, 98, 105}, {106, 107, 104, 105.5}}, 100, {2, 'c', 105}},
    {"3outside", {{100, 105, 99, 104}, {105, 106, 98, 99}, {99, 100, 97, 98}}, -100, {2, 'c', 99}},
    {"3whitesoldiers", {{100, 105.3, 99.5, 105}, {103, 108.2, 102.5, 108}, {106, 111.3, 105.5, 111}}, 100,
     {2, 'h', 112}},
    {"advanceblock", {{100, 106, 99.5, 105}, {103, 109, 102.5, 108}, {107, 111.5, 106.5, 109}}, -100,
     {2, 'h', 110}},
    {"stalledpattern", {{100, 106, 99.5, 105}, {104, 110.2, 103.5, 110}, {110.5, 112, 110, 111}}, -100,
     {1, 'h', 111}},
    {"3blackcrows",
     {{100, 111, 99.5, 110}, {110.5, 111, 105.8, 106}, {109, 109.5, 102.9, 103}, {106, 106.5, 99.9, 100}}, -100,
     {0, 'c', 99}},
    {"identical3crows", {{110, 110.5, 104.9, 105}, {105.2, 105.5, 99.9, 100}, {100.3, 100.5, 94.9, 95}}, -100,
     {2, 'o', 100.5}},
    {"identical3crows", {{110, 110.5, 104.9, 105}, {105.5, 105.5, 99.9, 100}, {100.3, 100.5, 94.9, 95}}, -100,
     {1, 'o', 105.51}},  // o1 = c2 + 0.5
    {"2crows", {{100, 110.5, 99.5, 110}, {113, 114, 111, 111.5}, {112, 112.5, 104, 105}}, -100, {2, 'c', 110}},
    {"upsidegap2crows", {{100, 110.5, 99.5, 110}, {113, 114, 111, 111.5}, {114, 115, 110.2, 110.5}}, -100,
     {2, 'c', 109.8}},
    // Five-bar distances over background and bar i-2: near 1.84, equal .46.
    {"tasukigap", {{100, 105, 99, 104}, {105, 110, 104.5, 109}, {108, 108.5, 103.5, 104.5}}, 100, {2, 'c', 104}},
    {"tasukigap", {{104, 105, 99, 100}, {99, 99.5, 94, 95}, {96, 100, 95.5, 99.5}}, -100, {2, 'c', 100}},
    {"gapsidesidewhite", {{100, 105, 99, 104}, {105, 110, 104.5, 109}, {105.2, 110, 104.8, 109.3}}, 100,
     {2, 'o', 105.5}},
    {"gapsidesidewhite", {{104, 105, 99, 100}, {95, 99.5, 94.5, 99}, {94.8, 99.5, 94.5, 98.9}}, -100,
     {2, 'c', 100.5}},
    {"tristar", {{100, 101, 99, 100.2}, {101, 102, 100.5, 101.3}, {100.5, 101.5, 100, 100.8}}, -100,
     {2, 'o', 101.3}},
    {"tristar", {{100, 101, 99, 100.2}, {99, 99.5, 98.5, 99.3}, {99.5, 100, 99, 99.8}}, 100, {2, 'o', 99}},
    {"sticksandwich", {{104, 105, 99, 100}, {101, 106, 100.5, 105}, {106, 107, 99.5, 100.3}}, 100, {2, 'c', 100.6}},
    {"sticksandwich", {{104, 105, 99, 100}, {101, 106, 100.5, 105}, {106, 107, 99.5, 99.5}}, 100, {2, 'c', 99.49}},
    {"unique3river", {{110, 110.5, 99.5, 100}, {105, 106, 98, 102}, {99, 101, 98.5, 100}}, 100, {2, 'o', 97.5}},
    {"3starsinsouth", {{110, 110.5, 94, 105}, {108, 108.5, 100, 105.5}, {103, 103.1, 101.9, 102}}, 100,
     {2, 'l', 99.5}},

    // Multi-bar.
    {"mathold",
     {{100, 110.5, 99.5, 110}, {113, 114, 111.5, 112}, {111, 112, 107.5, 108}, {110, 110.5, 106.5, 107},
      {108, 116, 107.5, 115}},
     100, {4, 'c', 113.5}},
    {"hikkake", {{100, 110, 90, 100}, {100, 108, 92, 100}, {95, 105, 88, 90}}, 100, {2, 'l', 93}},
    {"hikkake", {{100, 110, 90, 100}, {100, 108, 92, 100}, {105, 112, 95, 110}}, -100, {2, 'h', 107}},
    // A pattern at bar 2, confirmed at bar 5 above the high of bar 1.
    {"hikkake",
     {{100, 110, 90, 100}, {100, 108, 92, 100}, {95, 105, 88, 90}, {95, 106, 89, 100}, {95, 106, 89, 100},
      {100, 110, 99, 109}},
     200, {5, 'c', 108}},
    {"hikkake",
     {{100, 110, 90, 100}, {100, 108, 92, 100}, {105, 112, 95, 110}, {95, 113, 94, 100}, {95, 113, 94, 100},
      {95, 100, 90, 91}},
     -200, {5, 'c', 92}},
    // Near distance over bars 3 ... 7: (40 + 20) / 25 = 2.4.
    {"hikkakemod", {{100, 110, 90, 100}, {100, 108, 92, 93}, {96, 106, 94, 100}, {97, 104, 91, 92}}, 100,
     {1, 'c', 95}},
    {"hikkakemod", {{100, 110, 90, 100}, {100, 108, 92, 107}, {96, 106, 94, 100}, {101, 107, 95, 106}}, -100,
     {1, 'c', 105}},
    // A pattern at bar 9, before the first written bar, confirmed at bar 10
    // beyond the high (106) or low (94) of bar 8.
    {"hikkakemod",
     {{100, 110, 90, 100}, {100, 108, 92, 93}, {96, 106, 94, 100}, {97, 104, 91, 92}, {95, 108, 94, 107}}, 200,
     {4, 'c', 106}},
    {"hikkakemod",
     {{100, 110, 90, 100}, {100, 108, 92, 107}, {96, 106, 94, 100}, {101, 107, 95, 106}, {95, 96, 90, 93}}, -200,
     {4, 'c', 94}},
    {"3linestrike", {{100, 105, 99, 104}, {103, 108, 102, 107}, {106, 111, 105, 110}, {111, 112, 98, 99}}, 100,
     {3, 'c', 100.5}},
    {"3linestrike", {{100, 105, 99, 104}, {106, 108, 102, 107}, {106, 111, 105, 110}, {111, 112, 98, 99}}, 100,
     {1, 'o', 106.01}},  // o2 = top3 + near, inclusive
    {"3linestrike", {{104, 105, 99, 100}, {101, 102, 96, 97}, {98, 99, 93, 94}, {93, 106, 92, 105}}, -100,
     {3, 'c', 103.5}},
    {"breakaway",
     {{110, 110.5, 99.5, 100}, {98, 98.5, 95.5, 96}, {95, 96, 93, 94}, {94, 95, 91, 92}, {92, 99.5, 91.5, 99}}, 100,
     {4, 'c', 97.5}},
    {"breakaway",
     {{100, 110.5, 99.5, 110}, {112, 114.5, 111.5, 114}, {115, 117, 114, 116}, {116, 119, 115, 118},
      {118, 118.5, 110.5, 111}},
     -100, {4, 'c', 112.5}},
    {"ladderbottom",
     {{110, 111, 104, 105}, {106, 107, 100, 101}, {102, 103, 96, 97}, {98, 100, 94, 95}, {99, 103, 98.5, 102.5}},
     100, {3, 'h', 98.5}},
    {"concealbabyswall",
     {{110, 110.1, 99.95, 100}, {99.5, 99.6, 94.95, 95}, {94, 96, 91, 92}, {97, 97.5, 88, 89}}, 100,
     {3, 'h', 95.5}},
    {"risefall3methods",
     {{100, 110.5, 99.5, 110}, {108, 108.5, 105.5, 106}, {107, 107.5, 104.5, 105}, {106, 106.5, 103.5, 104},
      {105, 113, 104.5, 112.5}},
     100, {4, 'c', 109.5}},
    {"risefall3methods",
     {{110, 110.5, 99.5, 100}, {102, 104.5, 101.5, 104}, {103, 105.5, 102.5, 105}, {104, 106.5, 103.5, 106},
      {105, 105.5, 96.5, 97}},
     -100, {4, 'c', 100.5}},
    {"xsidegap3methods", {{100, 105, 99, 104}, {105, 110, 104.5, 109}, {107, 108, 101, 102}}, 100, {2, 'o', 109}},
    {"xsidegap3methods", {{104, 105, 99, 100}, {99, 99.5, 94, 95}, {96, 105, 95, 102}}, -100, {2, 'c', 104}},
};

Ohlc fixture(const Case& k, size_t lookback) {
  const size_t need = lookback + 1;
  return with_background(k.bars.size() < need ? need - k.bars.size() : 0, k.bars);
}

TEST(CandlePatterns, EveryPatternHasAFixture) {
  for (const auto& r : pattern_table()) {
    bool found = false;
    for (const auto& k : kCases) found = found || k.name == r.name;
    EXPECT_TRUE(found) << r.name;
  }
}

TEST(CandlePatterns, FixturesScoreAndNearMissesDoNot) {
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name + " want " + std::to_string(k.want));
    const size_t lookback = row(k.name).lookback;
    Ohlc s = fixture(k, lookback);
    const size_t last = s.size() - 1;
    auto out = recognise(k.name, s, k.pen);
    ASSERT_EQ(out.size(), s.size());
    for (size_t i = 0; i < lookback; ++i) EXPECT_TRUE(std::isnan(out[i])) << "bar " << i;
    EXPECT_EQ(out[last], k.want);

    const size_t first = s.size() - k.bars.size();
    s.at(first + k.miss.bar, k.miss.field) = k.miss.value;
    auto missed = recognise(k.name, s, k.pen);
    EXPECT_EQ(missed[last], 0.0) << "near miss";
    EXPECT_FALSE(std::signbit(missed[last])) << "near miss";
  }
}


// Bars that go before a fixture and must leave no trace on its score once
// they have left every total: a bar with a missing or infinite price, a
// long stretch near 10^6 whose sums round at another scale, or a long
// gapless stretch (every bar opening at the close before), after which the
// walk asks a recogniser's gate before its test; the stretches' lengths put
// the fixture at different places in the walk's blocks. Twenty background
// bars after them let every total be formed afresh over the fixture's scale
// before it scores.
struct Lead {
  std::string what;
  std::vector<Bar> bars;
};

std::vector<Lead> leads() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<Lead> out = {
      {"missing bar", {{NaN, NaN, NaN, NaN}}},
      {"missing high", {{100, NaN, 97, 104}}},
      {"missing open", {{NaN, 107, 97, 104}}},
      {"missing close", {{100, 107, 97, NaN}}},
      {"infinite high", {{100, inf, 97, 104}}},
      {"infinite low", {{100, 107, -inf, 104}}},
  };
  Lead high{"300 bars near 10^6", {}};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double c = 1e6;
  for (int j = 0; j < 300; ++j) {
    const double o = c + 300.0 * (u(rng) - 0.5);
    c = o + 2000.0 * (u(rng) - 0.5);
    high.bars.push_back({o, std::fmax(o, c) + 500.0 * u(rng), std::fmin(o, c) - 500.0 * u(rng), c});
  }
  out.push_back(high);
  for (int len : {300, 341, 397}) {
    Lead gapless{std::to_string(len) + " gapless bars", {}};
    c = 100.0;
    for (int j = 0; j < len; ++j) {
      const double o = c;
      c = o + 4.0 * (u(rng) - 0.5);
      gapless.bars.push_back({o, std::fmax(o, c) + 3.0 * u(rng), std::fmin(o, c) - 3.0 * u(rng), c});
    }
    out.push_back(gapless);
  }
  return out;
}

TEST(CandlePatterns, FixturesScoreAgainOnceEarlierBarsHaveLeftEveryTotal) {
  for (const auto& lead : leads()) {
    for (const auto& k : kCases) {
      SCOPED_TRACE(k.name + " want " + std::to_string(k.want) + " after " + lead.what);
      const size_t lookback = row(k.name).lookback;
      const Ohlc f = fixture(k, lookback);
      Ohlc s;
      for (const auto& b : lead.bars) s.push(b);
      for (int j = 0; j < 20; ++j) s.push(kBase);
      const size_t skip = s.size();
      for (size_t j = 0; j < f.size(); ++j) s.push({f.o[j], f.h[j], f.l[j], f.c[j]});
      const auto alone = recognise(k.name, f, k.pen), after = recognise(k.name, s, k.pen);
      ASSERT_EQ(after.size(), s.size());
      EXPECT_EQ(after.back(), k.want);
      // Every value the fixture alone has, from its first on.
      for (size_t j = lookback; j < f.size(); ++j) EXPECT_EQ(after[skip + j], alone[j]) << "fixture bar " << j;
    }
  }
}

}  // namespace
}  // namespace tarvo::indicators::candles::test
