#pragma once
// Candle settings, the per-bar quantities the recognisers measure, and the
// table that maps a pattern name to its recogniser and warm-up length.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo::kernels {
class StatesAlong;
}

namespace tarvo::indicators::candles {

using Prices = std::span<const double>;

enum class CandleRange : uint8_t { Body = 0, HighLow = 1, Shadows = 2 };

// A bar quantity averaged over the avg_period bars before a reference bar
// (or the reference bar's own quantity when avg_period is 0), times factor.
struct CandleSetting {
  size_t avg_period;
  double factor;
  CandleRange range;
};

inline constexpr CandleSetting LONG_BODY{10, 1.0, CandleRange::Body};
inline constexpr CandleSetting SHORT_BODY{10, 1.0, CandleRange::Body};
inline constexpr CandleSetting DOJI_BODY{10, 0.1, CandleRange::HighLow};
inline constexpr CandleSetting LONG_SHADOW{0, 1.0, CandleRange::Body};
inline constexpr CandleSetting VERY_LONG_SHADOW{0, 2.0, CandleRange::Body};
inline constexpr CandleSetting SHORT_SHADOW{10, 1.0, CandleRange::Shadows};
inline constexpr CandleSetting VERY_SHORT_SHADOW{10, 0.1, CandleRange::HighLow};
inline constexpr CandleSetting NEAR_DISTANCE{5, 0.2, CandleRange::HighLow};
inline constexpr CandleSetting FAR_DISTANCE{5, 0.6, CandleRange::HighLow};
inline constexpr CandleSetting EQUAL_DISTANCE{5, 0.05, CandleRange::HighLow};

using PlainFn = std::vector<double> (*)(Prices open, Prices high, Prices low, Prices close);
using PenetrationFn = std::vector<double> (*)(Prices open, Prices high, Prices low, Prices close,
                                              double penetration);

struct Plain {
  PlainFn fn;
};
struct WithPenetration {
  PenetrationFn fn;
  double default_penetration;
};
using CandleFn = std::variant<Plain, WithPenetration>;

struct CandlePattern {
  CandleFn func;
  size_t lookback;  // leading bars the recogniser always leaves NaN
  // Where its test keeps state (a hikkake's pending pattern, at most three
  // bars old), which its totals alone cannot jump to: the last bars a walk
  // needs to leave its state after a row, when it starts at a multiple of
  // ten (so that its totals, of five bars, are formed afresh on the same
  // bars as over every bar). 0 for the others.
  size_t carried = 0;
};

struct PatternRow {
  std::string_view name;
  CandlePattern pattern;
};

// The 61 patterns; names are exact and lower case.
std::span<const PatternRow> pattern_table();

// The row for a name compared byte for byte, or none.
std::optional<CandlePattern> candle_pattern(std::string_view name);

// Body, high-low range or both shadows of bar i.
double range(CandleRange kind, Prices open, Prices high, Prices low, Prices close, size_t i);
double uppershadow(Prices open, Prices high, Prices close, size_t i);
// Threshold of a setting at reference bar i, summed afresh.
double candle_average(CandleSetting s, Prices open, Prices high, Prices low, Prices close, size_t i);

// A recogniser's running totals after its last bar, so that new bars go on
// from there: every total's finite sum, its counts of missing and infinite
// quantities, its steps since it was last formed afresh and the sum and
// counts of the bars that entered since, the means a pattern remembers, and
// a hikkake's pending pattern. `penetration` is read by the patterns that
// take one.
std::vector<double> pattern_state(const PatternRow& p, Prices open, Prices high, Prices low, Prices close,
                                  double penetration);
// The floats of that state.
size_t pattern_state_floats(const PatternRow& p);

// The values of bars start ... n-1 and the state after them, continued from
// the state pattern_state left after bar start - 1. The bars from
// start - lookback on are read; `origin` rows were dropped before the first
// one handed. None when the state is not one a recogniser leaves, or when
// the rows it needs are not there.
struct PatternResumed {
  std::vector<double> values;
  std::vector<double> state;
};
std::optional<PatternResumed> pattern_resume(const PatternRow& p, Prices open, Prices high, Prices low,
                                             Prices close, double penetration, size_t start,
                                             std::span<const double> state, size_t origin);

// The values over every bar and pattern_state's state after them, from one
// walk; with `along`, also the states after the rows it asks for (from the
// first value on), each pattern_state's over the bars before (its totals
// jump to the row, or a pattern that carries state walks its last bars: no
// step of the walk is added).
PatternResumed pattern_run(const PatternRow& p, Prices open, Prices high, Prices low, Prices close,
                           double penetration, kernels::StatesAlong* along = nullptr);

// Bar colour: close < open (bearish) or close > open (bullish), one byte per
// bar; a NaN or a doji is neither.
std::vector<std::uint8_t> style(bool bearish, Prices open, Prices close);

// The output every recogniser starts from: n values, NaN for the first
// `lookback` bars (all of them when n <= lookback) and 0 after.
std::vector<double> warmup_output(size_t n, size_t lookback);

}  // namespace tarvo::indicators::candles
