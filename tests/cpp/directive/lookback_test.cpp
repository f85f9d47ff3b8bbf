/*
 * Checks how many leading bars a directive needs before its first value, from the text through the
 * parser to the count. Most checks pass a text to lb, which parses it, asks for the lookback of
 * the bound tree and hands the count to a table of expected numbers. The tables cover single
 * commands, candle patterns, nested trees and counts near the top of uint64_t. The last test skips
 * the parser and builds nodes by hand, to reach errors that bound text does not produce.
 */
#include "directive/lookback.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compute/indicators/candles/candles.hpp"
#include "directive/parser.hpp"
#include "directive/command_table.hpp"

namespace tarvo::directive {
namespace {

// Largest count a lookback can hold. Sums and products that would pass it must stop here, since
// unsigned arithmetic would otherwise wrap round to a small, plausible number.
constexpr uint64_t kMax = UINT64_MAX;

// Failures here are reported without stopping the caller's loop. The 0 returned afterwards is only
// a filler: a case that wants 0 still fails, because the expectation has already recorded the
// error.
uint64_t lb(std::string_view text) {
  auto p = parse(text);
  EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error().text);
  if (!p) return 0;
  auto r = lookback::lookback(**p);
  EXPECT_TRUE(r) << text;
  return r ? *r : 0;
}

struct Case {
  std::string text;
  uint64_t want;
};

// One entry per (command, sub-command) pair, arguments chosen so that a
// wrong formula gives a different count.
const std::vector<Case>& pair_cases() {
  // Built once, on the first call, so the returned reference stays valid for the whole run. Where
  // lookbacks chain they add up: stoch.d:7,5,0,4,4 needs 6 for the window, 4 for a type 0 average
  // of 5 and 3 * 3 = 9 for a type 4 average of 4, 19 in all. Where two averages run side by side
  // the longer one counts: macdext:7,3,5,0 takes the larger of 2 * 6 and 4, which is 12.
  static const std::vector<Case> cases = {
      // constant
      {"pvt@close", 0}, {"nvi@close", 0}, {"pvi@close", 0}, {"wad@close", 0}, {"asi:5", 0}, {"bop@open", 0},
      {"iii@close", 0}, {"obv@close", 0}, {"ad@close", 0}, {"avgprice@open", 0}, {"medprice@high", 0},
      {"typprice@high", 0}, {"wclprice@high", 0}, {"ichimoku.chikou:7,8,9", 0}, {"style.bullish", 0},
      {"style.bearish", 0}, {"tr@high", 1}, {"sar:0.1", 1}, {"sarext:1", 1}, {"cdp@high", 1}, {"cdp.ah", 1},
      {"cdp.al", 1}, {"cdp.nh", 1}, {"cdp.nl", 1}, {"pivot_points@high", 1}, {"pivot_points.r1", 1},
      {"pivot_points.r2", 1}, {"pivot_points.r3", 1}, {"pivot_points.s1", 1}, {"pivot_points.s2", 1},
      {"pivot_points.s3", 1}, {"swma@open", 3}, {"dkx@open", 19}, {"macdfix@open", 25}, {"ht_dcperiod@open", 32},
      {"ht_phasor@open", 32}, {"ht_phasor.quadrature", 32}, {"mama:0.3,0.1", 32}, {"mama.fama:0.3,0.1", 32},
      {"kst@open", 44}, {"ht_dcphase@open", 63}, {"ht_sine@open", 63}, {"ht_sine.leadsine", 63},
      {"ht_trendline@open", 63}, {"ht_trendmode@open", 63},
      // a0 - 1
      {"ema:7", 6}, {"smma:7", 6}, {"wma:7", 6}, {"trima:7", 6}, {"bias:7", 6}, {"vwma:7", 6}, {"alma:7", 6},
      {"accbands:7", 6}, {"accbands.lower:7", 6}, {"accbands.upper:7", 6}, {"boll:7", 6}, {"boll.lower:7", 6},
      {"boll.upper:7", 6}, {"bbw:7", 6}, {"rsv:7", 6}, {"psy:7", 6}, {"dpo:7", 6}, {"cmf:7", 6},
      {"brar.ar:7", 6}, {"wvad:7", 6}, {"keltner:7", 6}, {"llv:7", 6}, {"hhv:7", 6}, {"donchian:7", 6},
      {"donchian.lower:7", 6}, {"donchian.upper:7", 6}, {"repeat:7", 6}, {"change:7", 6},
      {"willr:7", 6}, {"cci:7", 6}, {"imi:7", 6}, {"stochf.k:7,3,5", 6}, {"plus_dm:7", 6}, {"minus_dm:7", 6},
      {"sum:7", 6}, {"maxindex:7", 6}, {"minindex:7", 6}, {"minmax.max:7", 6}, {"minmax.min:7", 6},
      {"minmaxindex.max:7", 6}, {"minmaxindex.min:7", 6}, {"midpoint:7", 6}, {"midprice:7", 6},
      {"linearreg:7", 6}, {"linearreg_slope:7", 6}, {"linearreg_intercept:7", 6}, {"linearreg_angle:7", 6},
      {"tsf:7", 6}, {"var:7", 6}, {"stddev:7", 6}, {"correl:7", 6}, {"median:7", 6}, {"quantile:7", 6},
      {"rank:7", 6}, {"skew:7", 6}, {"kurt:7", 6}, {"sem:7", 6}, {"cog:7", 6}, {"dev:7", 6}, {"rci:7", 6},
      {"mode:7", 6}, {"mike.midr:7", 6}, {"mike.mids:7", 6}, {"mike.strongr:7", 6}, {"mike.strongs:7", 6},
      {"mike.weakr:7", 6}, {"mike.weaks:7", 6}, {"ichimoku.tenkan:7,30,60", 6},
      // a0
      {"kama:7", 7}, {"rsi:7", 7}, {"cmo:7", 7}, {"atr:7", 7}, {"natr:7", 7}, {"hv:7", 7}, {"mom:7", 7},
      {"roc:7", 7}, {"rocp:7", 7}, {"rocr:7", 7}, {"rocr100:7", 7}, {"mfi:7", 7}, {"chop:7", 7}, {"emv:7", 7},
      {"efi:7", 7}, {"vr:7", 7}, {"vortex.plus:7", 7}, {"vortex.minus:7", 7}, {"brar.br:7", 7},
      {"ttm_squeeze.on:7", 7}, {"supertrend:7", 7}, {"supertrend.direction:7", 7}, {"plus_di:7", 7},
      {"minus_di:7", 7}, {"dx:7", 7}, {"aroon.up:7", 7}, {"aroon.down:7", 7}, {"aroonosc:7", 7}, {"beta:7", 7}, {"increase:7", 7},
      // shifted and scaled
      {"dma:70,8", 7}, {"ichimoku.kijun:90,8", 7}, {"relative_vigor:7", 9}, {"relative_vigor.signal:7", 12},
      {"mass_index:7", 22}, {"dkx.ma:7", 25}, {"macdfix.histogram:7", 31}, {"macdfix.signal:7", 31},
      {"crsi:50,50,100", 101}, {"dema:7", 12}, {"ttm_squeeze:7", 12}, {"tema:7", 18}, {"t3:7", 36},
      {"kdj.k:7", 21}, {"kdj.d:7", 21}, {"kdj.j:7", 21}, {"adx:7", 13}, {"trix:7", 19}, {"adxr:7", 19},
      {"tsi:7,5", 11}, {"coppock:7,5,100", 11}, {"stochrsi.k:7,5", 11}, {"pivothigh:7,5", 12},
      {"pivotlow:7,5", 12}, {"dma.ama:100,8,5", 11}, {"ichimoku.senkou_a:30,10,52", 19},
      {"ichimoku.senkou_b:9,10,20", 29}, {"macd:7,5", 6}, {"kcw:7,5", 6}, {"adosc:5,7", 6},
      {"macd.histogram:7,5,4", 9}, {"macd.signal:5,7,4", 9}, {"keltner.lower:7,9", 9},
      {"keltner.upper:7,3", 6}, {"ultosc:7,9,8", 9}, {"bbi:3,30,4,5", 30}, {"stoch_momentum:7,5", 14},
      {"stoch_momentum.signal:7,5,4", 17}, {"hma:16", 18},
      // moving-average types
      {"ma:5,4", 12}, {"apo:30,10", 9}, {"ppo:5,10,3", 18}, {"mavp:2,10,6", 10}, {"macdext:7,3,5,0", 12}, {"macdext:7,0,5,4", 12},
      {"macdext.histogram:7,0,5,0,4,8", 24}, {"macdext.signal:7,0,5,0,4,8", 24}, {"stoch.k:7,5,1", 10},
      {"stochf.d:7,5,3", 14}, {"stoch.d:7,5,0,4,4", 19}, {"stochrsi.d:7,5,4,2", 14},
  };
  return cases;
}

TEST(Lookback, EveryPair) {
  // Holds the pairs reached by the table above, with a missing sub-command stored as an empty
  // string so that both loops build the same key.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& c : pair_cases()) {
    EXPECT_EQ(lb(c.text), c.want) << c.text;
    auto p = parse(c.text);
    ASSERT_TRUE(p) << c.text;
    // Needs a command at the root of the tree, and std::get throws on any other kind. A bare word
    // is read as a name, so entries without arguments or a sub-command carry an operand, as in
    // swma@open.
    const auto& cmd = std::get<Command>((*p)->v);
    seen.insert({cmd.name, cmd.sub.value_or("")});
  }
  // Goes from the command table back to the cases, so a command added there without an entry in
  // pair_cases fails here.
  for (const auto& r : spec_rows()) {
    // Only two style rows are required in pair_cases; style.mathold is checked with the candle
    // patterns.
    if (r.name == "style" && r.sub != "bullish" && r.sub != "bearish") continue;
    EXPECT_TRUE(seen.contains({std::string(r.name), std::string(r.sub.value_or(""))}))
        << r.name << "." << r.sub.value_or("");
  }
}

TEST(Lookback, CandlePatternsTakeTheTableLookback) {
  for (const auto& p : indicators::candles::pattern_table())
    EXPECT_EQ(lb("cdl." + std::string(p.name)), p.pattern.lookback) << p.name;
  // The loop takes its expected values from the same table the code reads, so these fixed numbers
  // are what notices a changed table entry.
  EXPECT_EQ(lb("cdl.doji"), 10u);
  EXPECT_EQ(lb("CDL.engulfing"), 2u);
  EXPECT_EQ(lb("style.mathold:0.1"), 14u);
}

// An operand's lookback is added to that of the command reading it, and among several operands the
// longest counts: correl:20@(ma:5),(ma:30) gives 19 + max(4, 29) = 48. Operators add nothing and
// take the larger side, so rsi:14 + ema:30 gives max(14, 29) = 29.
TEST(Lookback, Trees) {
  // Bare names differ: tr, kst and macd count as their commands, while rsi, kdj and ma count 0, as
  // a plain column does.
  const Case cases[] = {
      {"ma:5", 4}, {"ma:5,3", 8}, {"rsi:14", 14}, {"ma:5@(ema:10)", 13}, {"ma:5@tr", 5},
      {"ma:5@close", 4}, {"rsi:14 + ema:30", 29}, {"-tr", 1}, {"kst", 44}, {"2", 0}, {"1 + 2", 0},
      {"close", 0}, {"volume", 0}, {"tr", 1}, {"TR", 1}, {"obv", 0}, {"rsi", 0}, {"kdj", 0}, {"cdl", 0},
      {"ma", 0}, {"rsi:14@(rsi:14)", 28}, {"correl:20@(ma:5),(ma:30)", 48}, {"rsi:14@close,(ma:50)", 63},
      {"bbi", 24}, {"ma:10,7", 32}, {"ma:1,7", 32}, {"hma:17", 19}, {"ema:1", 0}, {"change", 1},
      {"~(kst > ma:5) | tr", 44}, {"macd", 25}, {"MACD.s", 33},
  };
  for (const auto& c : cases) EXPECT_EQ(lb(c.text), c.want) << c.text;
}

TEST(Lookback, Saturates) {
  const std::string big = "18446744073709551615";
  // Not every row overflows: ema takes one off the period and must give exactly kMax - 1, while
  // rsi reaches kMax with the period itself. In rsi:14 over the huge rsi, a wrapping sum would
  // give 13.
  const Case cases[] = {
      {"rsi:" + big, kMax},
      {"ema:" + big, kMax - 1},
      {"ma:" + big + ",8", kMax},
      {"ma:" + big + ",6", kMax},
      {"kdj.k:" + big, kMax},
      {"trix:" + big, kMax},
      {"adx:" + big, kMax},
      {"pivothigh:" + big + "," + big, kMax},
      {"rsi:" + big + "@(rsi:14)", kMax},
      {"rsi:14@(rsi:" + big + ")", kMax},
      {"rsi:" + big + "@(rsi:" + big + ")", kMax},
      {"macdext.signal:" + big + ",8," + big + ",8," + big + ",8", kMax},
      {"stochrsi.d:" + big + "," + big + "," + big + ",4", kMax},
      {"hma:" + big, kMax},
      {"relative_vigor.signal:" + big, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(lb(c.text), c.want) << c.text;
  EXPECT_EQ(lookback::ma_lookback(kMax, 4), kMax);
  // A period of 0 must give 0, because taking one off it unsigned would wrap to kMax.
  EXPECT_EQ(lookback::ma_lookback(0, 0), 0u);
  EXPECT_EQ(lookback::ma_lookback(0, 6), 0u);
  // A type number outside the ones used above falls back to the period less one, here 9 - 1 = 8.
  EXPECT_EQ(lookback::ma_lookback(9, 99), 8u);
}

// Hand-built nodes can break what the binder guarantees about names, argument counts and argument
// kinds. Each breach must come back as an error value, and the exact texts are part of the check.
TEST(Lookback, TreesNotFromTheBinderAreInternalErrors) {
  Node unknown{Command{"nosuch", std::nullopt, {}, {}}};
  auto r = lookback::lookback(unknown);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "internal error: entered unreachable code: every bound command has a lookback arm");
  Node short_args{Command{"rsi", std::nullopt, {}, {}}};
  EXPECT_FALSE(lookback::lookback(short_args));
  // A fractional number is refused, not truncated to 2, and the message shows both its kind and
  // its value.
  Node wrong_kind{Command{"rsi", std::nullopt, {ArgValue{2.5}}, {}}};
  auto w = lookback::lookback(wrong_kind);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, "internal error: entered unreachable code: argument is not a usize: F64(2.5)");
  Node text_arg{Command{"rsi", std::nullopt, {ArgValue{std::string("1d")}}, {}}};
  EXPECT_EQ(lookback::lookback(text_arg).error().text,
            "internal error: entered unreachable code: argument is not a usize: Str(\"1d\")");
}

}  // namespace
}  // namespace tarvo::directive
