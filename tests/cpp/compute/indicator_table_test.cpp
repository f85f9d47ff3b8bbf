/*
 * Checks the indicator table as a whole: that its entries are unique and self-consistent, and that
 * their batch, lookback and state forms agree with the kernels behind them. Several tests loop
 * over indicator_table() with arguments drawn from the shared test helpers, so a new entry is
 * covered without new code, though the pinned counts must then change. Where an adapter rearranges
 * or fixes arguments, its line is compared with a direct kernel call written out by hand. The last
 * test leaves the table and holds ma::mavp to a slow row-by-row recomputation. Bars come from
 * fixed seeds, so a failure repeats.
 */
#include "compute/indicators/table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_walk.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "kernel_test_util.hpp"
#include "table_calls.hpp"

namespace tarvo::indicators {
namespace {

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;

// Unnamed lines are keyed by the command alone ("kcw"), named ones as "keltner.upper"; the
// duplicate check and the failure messages both rely on this form.
std::string key(const Indicator& e) { return std::string(e.command) + (e.line.empty() ? "" : "." + std::string(e.line)); }

TEST(IndicatorTable, EveryLineOnceWithConsistentForms) {
  std::set<std::string> keys, flags;
  size_t patterns = 0, stateful = 0, rows = 0;
  for (const auto& e : indicator_table()) {
    EXPECT_TRUE(keys.insert(key(e)).second) << key(e);
    // Compares addresses, not contents: the lookup has to return the table's own entry, so a
    // second entry with the same command and line could not pass unnoticed.
    EXPECT_EQ(find_indicator(e.command, e.line), &e) << key(e);
    EXPECT_TRUE(e.batch) << key(e);
    EXPECT_FALSE(e.inputs.empty()) << key(e);
    if (e.flags) flags.insert(key(e));
    if (e.pattern) ++patterns;
    const bool forms = e.final_state && e.resume_from;
    switch (e.resume) {
      case Resume::None: EXPECT_FALSE(e.final_state || e.resume_from) << key(e); break;
      case Resume::Rows:
        // Resuming from rows needs both functions but carries no floats, neither a fixed number
        // nor an extra amount that depends on the arguments.
        EXPECT_TRUE(forms && e.state.floats == 0 && !e.state.more) << key(e);
        ++rows;
        break;
      case Resume::State:
        EXPECT_TRUE(forms && e.state.floats > 0) << key(e);
        ++stateful;
        break;
    }
    for (const auto& p : e.params) EXPECT_FALSE(p.name.empty()) << key(e);
    // The Hilbert lines, and no other, step on the bar's parity.
    EXPECT_EQ(e.alternates, e.command.starts_with("ht_") || e.command == "mama") << key(e);
  }
  // These totals are pinned so that an entry lost or given another resume kind shows up. Of 254
  // lines, 13 + 192 = 205 can resume, and the other 49 have no resume form.
  EXPECT_EQ(indicator_table().size(), 191u + 63u);
  EXPECT_EQ(patterns, 61u);
  EXPECT_EQ(rows, 13u);
  EXPECT_EQ(stateful, 192u);
  EXPECT_EQ(flags, (std::set<std::string>{"increase", "repeat", "style.bullish", "style.bearish"}));
  EXPECT_EQ(find_indicator("macd", "dif"), nullptr);  // aliases are the binder's
  // With no line given, the lookup asks for the unnamed line. kdj has only named ones, so the
  // command alone finds nothing.
  EXPECT_EQ(find_indicator("kdj"), nullptr);
  EXPECT_EQ(find_indicator("style", "doji")->pattern->name, "doji");
  EXPECT_EQ(find_indicator("mavp")->ordered.low, 0);
}

// Defaults satisfy their own bounds, and the argument kinds follow the
// parameter kinds.
TEST(IndicatorTable, DefaultsAreWithinTheirBounds) {
  for (const auto& e : indicator_table()) {
    for (const auto& p : e.params) {
      // A required parameter has no default to hold against its bound.
      if (p.required) continue;
      // The bound decides which member holds the default: u, i, f or text. Within and RealWithin
      // include both ends, while FiniteAbove is strict, so a default equal to fmin passes
      // FiniteAtLeast but not FiniteAbove.
      switch (p.bound) {
        case Bound::AtLeast: EXPECT_GE(p.u, p.umin) << key(e) << " " << p.name; break;
        case Bound::Within: EXPECT_TRUE(p.u >= p.umin && p.u <= p.umax) << key(e) << " " << p.name; break;
        case Bound::OneOf: EXPECT_TRUE(p.i == p.one_of[0] || p.i == p.one_of[1]) << key(e); break;
        case Bound::IntAtLeast: EXPECT_GE(p.i, p.imin) << key(e); break;
        case Bound::Finite: EXPECT_TRUE(std::isfinite(p.f)) << key(e); break;
        case Bound::FiniteAtLeast: EXPECT_GE(p.f, p.fmin) << key(e); break;
        case Bound::FiniteAbove: EXPECT_GT(p.f, p.fmin) << key(e); break;
        case Bound::RealWithin: EXPECT_TRUE(p.f >= p.fmin && p.f <= p.fmax) << key(e); break;
        case Bound::AnyText: EXPECT_FALSE(p.text.empty()) << key(e); break;
      }
    }
    const auto args = test::sample_args(e).front();
    EXPECT_TRUE(e.accepts(args)) << key(e);
    if (!args.empty()) {
      // Dropping the last argument must be refused even when that parameter has a default:
      // accepts() does not fill in what is absent.
      EXPECT_FALSE(e.accepts(std::span(args).first(args.size() - 1))) << key(e);
    }
  }
  EXPECT_EQ(find_indicator("hv")->params[1].i, 1440);  // "1d" in minutes
  // The alternative matters as well as the value: std::get throws unless this default is held as a
  // signed 64-bit integer.
  EXPECT_EQ(std::get<std::int64_t>((*find_indicator("increase")->default_args())[1]), 1);
  EXPECT_FALSE(find_indicator("rsi")->default_args());
}

// Every line over random bars with NaN, and over series too short for it:
// one value per bar of the shortest input, of the line's kind.
TEST(IndicatorTable, EveryLineGivesOneValuePerBar) {
  for (size_t len : {0u, 1u, 3u, 70u}) {
    for (int variant : {0, 3}) {
      const Bars all = test::random_bars(len, variant, 11 + len);
      for (const auto& e : indicator_table()) {
        for (const auto& args : test::sample_args(e)) {
          const auto line = test::run_batch(e, all, args);
          // Doubles sit at index 0 of the result and flags at index 1, so the entry's own flags
          // mark picks the one to measure.
          const size_t got = e.flags ? std::get<1>(line).size() : std::get<0>(line).size();
          EXPECT_EQ(got, len) << key(e) << " length " << len;
        }
      }
    }
  }
}

// Joins the arguments for a failure message. Doubles print with six decimals, so 7 and 1.5 give
// "7,1.500000".
std::string counts_text(const std::vector<Arg>& args) {
  std::string s;
  for (const auto& a : args)
    s += (s.empty() ? "" : ",") + std::visit([](auto v) { return std::to_string(v); }, a);
  return s;
}

// A lookback read from the line's walk is where its batch shows its first
// value on clean bars: a walk whose first value row over no rows went wrong
// would move what a windowed frame keeps and what a directive reports.
TEST(IndicatorTable, WalkLookbackIsTheBatchFirstValue) {
  const Bars bars = test::random_bars(160, 0, 23);
  for (const auto& e : indicator_table()) {
    // A stated lookback is not read from the walk, so it is outside what this test compares.
    if (e.lookback.stated) continue;
    auto sets = test::sample_args(e);
    for (auto& a : test::type_args(e)) sets.push_back(std::move(a));
    for (const auto& args : sets) {
      const std::uint64_t lb = test::lookback_of(e, args);
      const auto line = std::get<std::vector<double>>(test::run_batch(e, bars, args));
      size_t lead = 0;
      while (lead < line.size() && std::isnan(line[lead])) ++lead;
      // The count of leading NaN cannot pass the end of the line, so the lookback is capped too:
      // one of 200 over these 160 bars means 160 NaN and nothing else.
      EXPECT_EQ(lead, std::min<std::uint64_t>(lb, line.size())) << key(e) << ":" << counts_text(args);
    }
  }
}

// Where an entry reorders or fixes a kernel's arguments, it calls the kernel
// as the directive command means it.
TEST(IndicatorTable, AdaptersPassTheKernelsTheirArguments) {
  const Bars b = test::random_bars(120, 0, 5);
  // Unscoped so that the names index the bars directly; C is 3, the column the variable-period
  // test reads as b[3].
  enum { O, H, L, C, Vol };
  using test::u;
  using test::f;
  // The wanted line is a callable, so its kernel runs only when its case is reached. The lambdas
  // capture the bars by reference and must not outlive the test body.
  struct Case {
    std::string_view command, line;
    std::vector<Arg> args;
    std::function<V()> want;
  };
  // Arguments of the same type mostly differ within a case, so a swap changes the result: keltner
  // takes 7 and 4, and its kernel wants close, high, low rather than the bars' own order.
  const Case cases[] = {
      {"keltner", "upper", {u(7), u(4), f(1.5)}, [&] { return bands::keltner_band(b[C], b[H], b[L], 7, 4, 1.5, true); }},
      {"keltner", "lower", {u(7), u(4), f(1.5)}, [&] { return bands::keltner_band(b[C], b[H], b[L], 7, 4, 1.5, false); }},
      {"keltner", "", {u(7)}, [&] { return ma::ema(b[C], 7); }},
      {"kcw", "", {u(7), u(4), f(1.5)}, [&] { return bands::kcw(b[C], b[H], b[L], 7, 4, 1.5); }},
      {"aroon", "down", {u(5)}, [&] { return momentum::aroon_down(b[L], 5); }},
      {"aroon", "up", {u(5)}, [&] { return momentum::aroon_up(b[H], 5); }},
      {"macdfix", "signal", {u(4)}, [&] { return trend::macd_signal(b[C], 12, 26, 4); }},
      {"kdj", "k", {u(5), u(2), f(30.0)}, [&] { return oscillators::kdj_k(b[H], b[L], b[C], 5, 2, 30.0); }},
      {"kdj", "j", {u(5), u(2), u(4), f(30.0)}, [&] { return oscillators::kdj_j(b[H], b[L], b[C], 5, 2, 4, 30.0); }},
      // The value itself is the one-bar average, as the running sum gives it.
      {"bias", "", {u(6)}, [&] {
         const V p = kernels::sma(b[C], 1), s = kernels::sma(b[C], 6);
         V out(120);
         // The warm-up needs no branch: s is NaN on rows 0 to 4 and the arithmetic carries that
         // into out.
         for (size_t i = 0; i < 120; ++i) out[i] = (p[i] - s[i]) / s[i] * 100;
         return out;
       }},
      {"ppo", "", {u(3), u(8), u(1)}, [&] {
         const V fast = ma::ema(b[C], 3), slow = ma::ema(b[C], 8);
         V out(120);
         // Keep this order of operations. The comparison has no tolerance, and multiplying by 100
         // before dividing could round differently.
         for (size_t i = 0; i < 120; ++i) out[i] = (fast[i] - slow[i]) / slow[i] * 100;
         return out;
       }},
      {"dma", "ama", {u(3), u(8), u(4)}, [&] {
         const V a = kernels::sma(b[C], 3), s = kernels::sma(b[C], 8);
         V d(120);
         for (size_t i = 0; i < 120; ++i) d[i] = a[i] - s[i];
         // The difference starts at row 7, where the 8-bar mean does, and sma passes over the
         // leading NaN, so the 4-bar mean starts at row 10.
         return kernels::sma(d, 4);
       }},
      {"macdext", "histogram", {u(3), u(2), u(8), u(0), u(4), u(1)}, [&] {
         // The arguments are pairs of period and average type: 3 with type 2 is the weighted fast
         // average, 8 with type 0 the simple slow one, 4 with type 1 the exponential signal.
         const V fast = ma::wma(b[C], 3), slow = kernels::sma(b[C], 8);
         V line(120);
         for (size_t i = 0; i < 120; ++i) line[i] = fast[i] - slow[i];
         // Must be taken before the loop below overwrites line with the histogram.
         const V sig = ma::ema(line, 4);
         for (size_t i = 0; i < 120; ++i) line[i] -= sig[i];
         return line;
       }},
      {"bbw", "", {u(5)}, [&] {
         auto [mean, sd] = test::mean_std_lines(b[C], 5);
         for (size_t i = 0; i < 120; ++i) sd[i] = sd[i] * 4.0 / mean[i];
         return sd;
       }},
      {"stoch", "k", {u(5), u(3), u(1), u(3), u(0)}, [&] { return ma::ema(oscillators::stoch_fastk(b[H], b[L], b[C], 5), 3); }},
  };
  for (const auto& c : cases) {
    const auto* e = find_indicator(c.command, c.line);
    // Stops the test here, since the trace on the next line dereferences the entry.
    ASSERT_TRUE(e) << c.command;
    SCOPED_TRACE(key(*e));
    expect_same(std::get<0>(test::run_batch(*e, b, c.args)), c.want());
  }
}

// The stateful forms receive the arguments their layout was written with.
TEST(IndicatorTable, StateFormsTakeTheirOwnArguments) {
  const Bars b = test::random_bars(80, 0, 9);
  using test::u;
  using test::f;
  // t3's state does not depend on the volume factor; the resume does.
  const auto* t3 = find_indicator("t3");
  const auto s1 = test::run_final(*t3, b, {u(4), f(0.7)}), s2 = test::run_final(*t3, b, {u(4), f(0.1)});
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(*s1, *s2);
  // The stochastic RSI %D line keeps a state over every average type.
  const auto* d = find_indicator("stochrsi", "d");
  EXPECT_TRUE(test::run_final(*d, b, {u(14), u(5), u(3), u(0)}));
  EXPECT_TRUE(test::run_final(*d, b, {u(14), u(5), u(3), u(1)}));
  // State sizes that grow with the arguments.
  const auto size = [&](std::string_view cmd, std::string_view line, std::vector<Arg> args) {
    const auto* e = find_indicator(cmd, line);
    const auto st = test::run_final(*e, b, args);
    EXPECT_TRUE(st) << cmd;
    // Left empty on purpose: state_size() has to work out the count from the arguments alone, and
    // it must equal the size of the state really produced.
    const std::vector<Series> in;
    const Call call{*e, in, args};
    // The check above does not stop the test, so an absent state counts as size 0 instead of being
    // dereferenced.
    EXPECT_EQ(st ? st->size() : 0, e->state_size(call)) << cmd;
  };
  size("adxr", "", {u(5)});
  size("mass_index", "", {u(7)});
  size("stochrsi", "k", {u(6), u(4), u(3), u(0)});
  size("stochrsi", "d", {u(6), u(4), u(3), u(0)});
  // Same periods as the case above with another average type, because the size can depend on the
  // type as well.
  size("stochrsi", "d", {u(6), u(4), u(3), u(6)});
  size("ma", "", {u(7), u(5)});
  size("macdext", "signal", {u(3), u(6), u(8), u(0), u(4), u(2)});
  size("stoch", "d", {u(5), u(3), u(7), u(4), u(5)});
  size("ht_trendmode", "", {});
}

// The variable-period average against a per-row recomputation.
TEST(IndicatorTable, MavpFollowsThePeriodOfEachRow) {
  const Bars b = test::random_bars(60, 0, 13);
  V periods(60);
  // Cycles through -1, 0.7, 2.4, 4.1, 5.8, 7.5 and 9.2, which the limits 2 and 6 below turn into
  // 2, 2, 2, 4, 5, 6 and 6: values under, between and over the limits, with fractions cut off.
  for (size_t i = 0; i < 60; ++i) periods[i] = static_cast<double>(i % 7) * 1.7 - 1.0;
  periods[40] = N;
  periods[41] = 1000;
  for (uint64_t type : {0u, 1u, 3u, 6u, 7u}) {
    const size_t lo = 2, hi = 6;
    // The longest period sets the warm-up for the whole line, so a row with a short period still
    // stays NaN before lb.
    const size_t lb = ma::type_lookback(hi, type);
    V want(60, N);
    for (size_t i = lb; i < 60; ++i) {
      const double p = periods[i];
      // NaN and values below lo are settled before the cast, since converting NaN or a negative
      // double to size_t is undefined. Row 40 therefore uses 2, and row 41, asking for 1000, uses
      // 6.
      size_t q = std::isnan(p) || p < static_cast<double>(lo) ? lo : std::min(static_cast<size_t>(p), hi);
      // Starts the slice so that an average of period q has its first value exactly at lb. For
      // type 0, lb is 5 and period 2 needs 1 earlier row, so from is 4. The start matters for
      // recursive averages, whose later values depend on where they were seeded.
      const size_t from = lb - ma::type_lookback(q, type);
      want[i] = ma::by_type(std::span(b[3]).subspan(from), q, type)[i - from];
    }
    expect_same(ma::mavp(b[3], periods, lo, hi, type), want);
  }
  // A series no longer than the warm-up of the longest average is all NaN.
  expect_same(ma::mavp(V(29, 1.0), V(29, 30.0), 2, 30, 0), V(29, N));
}

}  // namespace
}  // namespace tarvo::indicators
