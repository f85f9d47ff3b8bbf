/*
 * Checks the candle pattern table and the helpers its recognisers build on, without market data.
 * The table tests walk the rows from pattern_table and look the same names up through
 * candle_pattern, so listing and lookup must agree on names, lookbacks and default penetrations.
 * The helper tests use small hand-made bars whose ranges and averages can be worked out on paper.
 * The last test runs each row's recogniser, through whichever of the two function kinds it holds,
 * and compares its NaN prefix with the row's lookback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compute/indicators/candles/candles.hpp"

namespace tarvo::indicators::candles {
namespace {

TEST(CandleTable, Rows) {
  auto table = pattern_table();
  ASSERT_EQ(table.size(), 61u);
  // Serves only to catch duplicates: emplace reports false in second when a name is already there.
  std::map<std::string, size_t> lookbacks;
  size_t with_penetration = 0;
  for (const auto& r : table) {
    EXPECT_TRUE(lookbacks.emplace(std::string(r.name), r.pattern.lookback).second) << r.name;
    if (std::holds_alternative<WithPenetration>(r.pattern.func)) ++with_penetration;
  }
  EXPECT_EQ(with_penetration, 7u);
  // A new pattern needs an entry here as well as new totals above and below, since the names are
  // spelled out by lookback.
  const std::map<size_t, std::vector<std::string>> by_lookback = {
      {2, {"engulfing", "xsidegap3methods"}},
      {3, {"3outside"}},
      {5, {"hikkake"}},
      {6, {"matchinglow"}},
      {7, {"tasukigap", "sticksandwich", "gapsidesidewhite"}},
      {8, {"3linestrike"}},
      {10, {"doji", "takuri", "marubozu", "longline", "highwave", "belthold", "shortline", "hikkakemod",
            "spinningtop", "rickshawman", "dragonflydoji", "gravestonedoji", "longleggeddoji", "closingmarubozu"}},
      {11, {"hammer", "harami", "inneck", "onneck", "kicking", "piercing", "dojistar", "thrusting", "hangingman",
            "haramicross", "shootingstar", "homingpigeon", "counterattack", "invertedhammer", "darkcloudcover",
            "kickingbylength", "separatinglines"}},
      {12, {"2crows", "3inside", "tristar", "morningstar", "eveningstar", "advanceblock", "unique3river",
            "abandonedbaby", "3starsinsouth", "3whitesoldiers", "stalledpattern", "morningdojistar",
            "eveningdojistar", "upsidegap2crows", "identical3crows"}},
      {13, {"3blackcrows", "concealbabyswall"}},
      {14, {"mathold", "breakaway", "ladderbottom", "risefall3methods"}},
  };
  size_t listed = 0;
  for (const auto& [lb, names] : by_lookback)
    for (const auto& n : names) {
      ++listed;
      auto p = candle_pattern(n);
      ASSERT_TRUE(p) << n;
      EXPECT_EQ(p->lookback, lb) << n;
    }
  // With 61 rows of distinct names and each listed name found, this total shows that no row is
  // left out of the list.
  EXPECT_EQ(listed, 61u);
}

TEST(CandleTable, Penetrations) {
  const std::map<std::string, double> pen = {{"abandonedbaby", 0.3},   {"eveningdojistar", 0.3},
                                             {"eveningstar", 0.3},     {"morningdojistar", 0.3},
                                             {"morningstar", 0.3},     {"darkcloudcover", 0.5},
                                             {"mathold", 0.5}};
  for (const auto& r : pattern_table()) {
    auto* w = std::get_if<WithPenetration>(&r.pattern.func);
    auto it = pen.find(std::string(r.name));
    // Both directions count: a listed pattern must take a penetration and an unlisted one must
    // not. Being an assertion that stops the test, it also keeps it->second below from reading the
    // end iterator.
    ASSERT_EQ(w != nullptr, it != pen.end()) << r.name;
    if (w) EXPECT_EQ(w->default_penetration, it->second) << r.name;
    else EXPECT_NE(std::get<Plain>(r.pattern.func).fn, nullptr);
  }
}

TEST(CandleTable, LookupIsExact) {
  // Case, prefixes, suffixes, surrounding spaces and the empty name each have to miss.
  for (auto bad : {"Doji", "DOJI", "doj", "dojis", "doji ", " doji", "", "bullish", "bearish", "cdl_doji",
                   "risefall3methodsx"})
    EXPECT_FALSE(candle_pattern(bad)) << bad;
}

TEST(CandleHelpers, Quantities) {
  std::vector<double> o = {10}, h = {12}, l = {9}, c = {11};
  // Upper shadow 12 - 11 plus lower shadow 10 - 9 gives 2.
  EXPECT_EQ(range(CandleRange::Shadows, o, h, l, c, 0), 2.0);
  EXPECT_EQ(range(CandleRange::Body, o, h, l, c, 0), 1.0);
  EXPECT_EQ(range(CandleRange::HighLow, o, h, l, c, 0), 3.0);
  EXPECT_EQ(uppershadow(o, h, c, 0), 1.0);
  // A NaN open: the body top and bottom fall back to the close.
  std::vector<double> nan_open = {NAN};
  EXPECT_EQ(uppershadow(nan_open, h, c, 0), 1.0);
  EXPECT_TRUE(std::isnan(range(CandleRange::Body, nan_open, h, l, c, 0)));
}

TEST(CandleHelpers, Average) {
  std::vector<double> o, h, l, c;
  for (int i = 0; i < 12; ++i) {
    o.push_back(10 + i);
    c.push_back(10 + i + (i % 3));      // bodies 0, 1, 2, 0, 1, 2, ...
    h.push_back(c.back() + 1 + i % 2);  // upper shadows 1, 2, 1, 2, ...
    l.push_back(o.back() - 1);          // lower shadows 1
  }
  // Bar 3 has fewer than the five earlier bars this average needs, so the result is 0 and not NaN.
  EXPECT_EQ(candle_average(NEAR_DISTANCE, o, h, l, c, 3), 0.0);
  double hl = 0;
  // Bars 0 to 4 only, as the bar asked about stays out of its own average: the ranges 2, 4, 4, 3,
  // 3 average 3.2, and 0.2 of that is 0.64.
  for (int j = 0; j < 5; ++j) hl += h[j] - l[j];
  EXPECT_DOUBLE_EQ(candle_average(NEAR_DISTANCE, o, h, l, c, 5), 0.2 * (hl / 5));
  double sh = 0;
  for (int j = 1; j < 11; ++j) sh += (h[j] - c[j]) + (o[j] - l[j]);
  // The shadows of bars 1 to 10 sum to 25, so the mean is 2.5 and half of it 1.25.
  EXPECT_DOUBLE_EQ(candle_average(SHORT_SHADOW, o, h, l, c, 11), sh / 10 / 2);
  // No averaging here: the result follows bar 5's own body, 2, taken once and, on the next line,
  // twice.
  EXPECT_EQ(candle_average(LONG_SHADOW, o, h, l, c, 5), 2.0);
  EXPECT_EQ(candle_average(VERY_LONG_SHADOW, o, h, l, c, 5), 4.0);
}

TEST(CandleHelpers, WarmupShape) {
  EXPECT_TRUE(warmup_output(0, 10).empty());
  auto exact = warmup_output(10, 10);
  for (double v : exact) EXPECT_TRUE(std::isnan(v));
  auto one_more = warmup_output(11, 10);
  EXPECT_TRUE(std::isnan(one_more[9]));
  EXPECT_EQ(one_more[10], 0.0);
  // Needed beside the equality above, because -0.0 compares equal to 0.0.
  EXPECT_FALSE(std::signbit(one_more[10]));
  // Every recogniser keeps the warm-up of its row.
  std::vector<double> p(20, 1.0);
  for (const auto& r : pattern_table()) {
    std::vector<double> out;
    if (auto* f = std::get_if<Plain>(&r.pattern.func)) out = f->fn(p, p, p, p);
    else out = std::get<WithPenetration>(r.pattern.func).fn(p, p, p, p, 0.3);
    ASSERT_EQ(out.size(), 20u) << r.name;
    for (size_t i = 0; i < r.pattern.lookback; ++i) EXPECT_TRUE(std::isnan(out[i])) << r.name;
    for (size_t i = r.pattern.lookback; i < 20; ++i) EXPECT_FALSE(std::isnan(out[i])) << r.name;
  }
}

}  // namespace
}  // namespace tarvo::indicators::candles
