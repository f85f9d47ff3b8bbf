/*
 * Maps pattern names to candlestick recognisers and runs them in three ways: over all bars for
 * values and end state, for the end state alone, or onward from a saved state. A recogniser's
 * arguments are only prices and sometimes a penetration, so a Session is put in scope around the
 * call to set the mode, and the state is read from it afterwards. A state is a flat run of doubles
 * whose length depends on the pattern and whose first slot is 0 before a bar is evaluated and 1
 * after. The measuring helpers and warmup_output hold the arithmetic and the output layout that
 * recognisers share.
 */
#include "compute/indicators/candles/candles.hpp"

#include <cmath>
#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <limits>

#include "compute/indicators/candles/bars.hpp"
#include "compute/indicators/candles/patterns.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::candles {
namespace {

// The numbers after a function are lookback and, where given, carried. Lookback must agree with
// the recogniser: pattern_run offers states from lookback + 1 rows on, and pattern_resume refuses
// a smaller start. A row's position is also its index in the size cache of pattern_state_floats.
constexpr PatternRow kPatterns[] = {
    {"belthold", {Plain{cdl_belthold}, 10}},
    {"closingmarubozu", {Plain{cdl_closingmarubozu}, 10}},
    {"doji", {Plain{cdl_doji}, 10}},
    {"dragonflydoji", {Plain{cdl_dragonflydoji}, 10}},
    {"gravestonedoji", {Plain{cdl_gravestonedoji}, 10}},
    {"hammer", {Plain{cdl_hammer}, 11}},
    {"hangingman", {Plain{cdl_hangingman}, 11}},
    {"highwave", {Plain{cdl_highwave}, 10}},
    {"invertedhammer", {Plain{cdl_invertedhammer}, 11}},
    {"longleggeddoji", {Plain{cdl_longleggeddoji}, 10}},
    {"longline", {Plain{cdl_longline}, 10}},
    {"marubozu", {Plain{cdl_marubozu}, 10}},
    {"rickshawman", {Plain{cdl_rickshawman}, 10}},
    {"shootingstar", {Plain{cdl_shootingstar}, 11}},
    {"shortline", {Plain{cdl_shortline}, 10}},
    {"spinningtop", {Plain{cdl_spinningtop}, 10}},
    {"takuri", {Plain{cdl_takuri}, 10}},
    {"counterattack", {Plain{cdl_counterattack}, 11}},
    {"darkcloudcover", {WithPenetration{cdl_darkcloudcover, 0.5}, 11}},
    {"dojistar", {Plain{cdl_dojistar}, 11}},
    {"engulfing", {Plain{cdl_engulfing}, 2}},
    {"harami", {Plain{cdl_harami}, 11}},
    {"haramicross", {Plain{cdl_haramicross}, 11}},
    {"homingpigeon", {Plain{cdl_homingpigeon}, 11}},
    {"inneck", {Plain{cdl_inneck}, 11}},
    {"kicking", {Plain{cdl_kicking}, 11}},
    {"kickingbylength", {Plain{cdl_kickingbylength}, 11}},
    {"matchinglow", {Plain{cdl_matchinglow}, 6}},
    {"onneck", {Plain{cdl_onneck}, 11}},
    {"piercing", {Plain{cdl_piercing}, 11}},
    {"separatinglines", {Plain{cdl_separatinglines}, 11}},
    {"thrusting", {Plain{cdl_thrusting}, 11}},
    {"2crows", {Plain{cdl_2crows}, 12}},
    {"3blackcrows", {Plain{cdl_3blackcrows}, 13}},
    {"3inside", {Plain{cdl_3inside}, 12}},
    {"3outside", {Plain{cdl_3outside}, 3}},
    {"3starsinsouth", {Plain{cdl_3starsinsouth}, 12}},
    {"3whitesoldiers", {Plain{cdl_3whitesoldiers}, 12}},
    {"abandonedbaby", {WithPenetration{cdl_abandonedbaby, 0.3}, 12}},
    {"advanceblock", {Plain{cdl_advanceblock}, 12}},
    {"eveningdojistar", {WithPenetration{cdl_eveningdojistar, 0.3}, 12}},
    {"eveningstar", {WithPenetration{cdl_eveningstar, 0.3}, 12}},
    {"gapsidesidewhite", {Plain{cdl_gapsidesidewhite}, 7}},
    {"identical3crows", {Plain{cdl_identical3crows}, 12}},
    {"morningdojistar", {WithPenetration{cdl_morningdojistar, 0.3}, 12}},
    {"morningstar", {WithPenetration{cdl_morningstar, 0.3}, 12}},
    {"stalledpattern", {Plain{cdl_stalledpattern}, 12}},
    {"sticksandwich", {Plain{cdl_sticksandwich}, 7}},
    {"tasukigap", {Plain{cdl_tasukigap}, 7}},
    {"tristar", {Plain{cdl_tristar}, 12}},
    {"unique3river", {Plain{cdl_unique3river}, 12}},
    {"upsidegap2crows", {Plain{cdl_upsidegap2crows}, 12}},
    {"3linestrike", {Plain{cdl_3linestrike}, 8}},
    {"breakaway", {Plain{cdl_breakaway}, 14}},
    {"concealbabyswall", {Plain{cdl_concealbabyswall}, 13}},
    {"hikkake", {Plain{cdl_hikkake}, 5, 8}},
    {"hikkakemod", {Plain{cdl_hikkakemod}, 10, 20}},
    {"ladderbottom", {Plain{cdl_ladderbottom}, 14}},
    {"mathold", {WithPenetration{cdl_mathold, 0.5}, 14}},
    {"risefall3methods", {Plain{cdl_risefall3methods}, 14}},
    {"xsidegap3methods", {Plain{cdl_xsidegap3methods}, 2}},
};

// Names are 4 to 16 bytes long; anything else is no pattern.
constexpr size_t kMinName = 4, kMaxName = 16;

}  // namespace

// Callers should pass these rows on by reference: pattern_state_floats knows a row by its address,
// and a copy costs it an extra recogniser call each time.
std::span<const PatternRow> pattern_table() { return kPatterns; }

std::optional<CandlePattern> candle_pattern(std::string_view name) {
  // Cheap rejection before the scan. A new row with a name outside these bounds could not be found
  // here until the bounds are widened.
  if (name.size() < kMinName || name.size() > kMaxName) return std::nullopt;
  for (const auto& row : kPatterns)
    if (row.name == name) return row.pattern;
  return std::nullopt;
}

double range(CandleRange kind, Prices open, Prices high, Prices low, Prices close, size_t i) {
  switch (kind) {
    case CandleRange::Body:
      return std::fabs(close[i] - open[i]);
    case CandleRange::HighLow:
      return high[i] - low[i];
    // With open 10, close 12, high 15 and low 9 this is (15 - 12) + (10 - 9) = 4, both shadows
    // together.
    case CandleRange::Shadows:
      // fmax/fmin ignore a NaN operand, as the body top and bottom do.
      return (high[i] - kernels::max_num(open[i], close[i])) + (kernels::min_num(open[i], close[i]) - low[i]);
  }
  // Reached only by a value outside the enumerators; NaN makes every ordered comparison against it
  // false.
  return std::numeric_limits<double>::quiet_NaN();
}

double uppershadow(Prices open, Prices high, Prices close, size_t i) {
  return high[i] - kernels::max_num(open[i], close[i]);
}

double candle_average(CandleSetting s, Prices open, Prices high, Prices low, Prices close, size_t i) {
  double base;
  // A zero period measures the reference bar itself, so it needs no earlier bars and works from
  // bar 0.
  if (s.avg_period == 0) {
    base = range(s.range, open, high, low, close, i);
  } else if (i >= s.avg_period) {
    // The quantity chosen once, outside the loop; summed in bar order.
    const auto sum = [&](auto quantity) {
      double total = 0.0;
      // Bar i itself is left out: with a period of 10 and i = 10, bars 0 to 9 are summed. The
      // branch above guarantees i >= avg_period, so the unsigned subtraction cannot wrap.
      for (size_t j = i - s.avg_period; j < i; ++j) total += quantity(j);
      return total;
    };
    double total = 0.0;
    switch (s.range) {
      case CandleRange::Body: total = sum([&](size_t j) { return std::fabs(close[j] - open[j]); }); break;
      case CandleRange::HighLow: total = sum([&](size_t j) { return high[j] - low[j]; }); break;
      case CandleRange::Shadows:
        total = sum([&](size_t j) { return range(CandleRange::Shadows, open, high, low, close, j); });
        break;
    }
    base = total / static_cast<double>(s.avg_period);
  } else {
    // Too few earlier bars for a full period: the threshold is 0, not a partial average.
    base = 0.0;
  }
  // Shadows measures upper and lower together, so halving gives the threshold for one shadow. With
  // SHORT_SHADOW, ten bars totalling 40 average 4 and give a threshold of 2.
  return base * s.factor / (s.range == CandleRange::Shadows ? 2.0 : 1.0);
}

namespace {

// Hides which signature a recogniser has. A Plain one ignores penetration, and default_penetration
// is not applied here, so the caller must pass the value it wants.
std::vector<double> recognise(const CandlePattern& p, Prices open, Prices high, Prices low, Prices close,
                              double penetration) {
  if (const auto* w = std::get_if<WithPenetration>(&p.func)) return w->fn(open, high, low, close, penetration);
  return std::get<Plain>(p.func).fn(open, high, low, close);
}

}  // namespace

std::vector<double> pattern_state(const PatternRow& p, Prices open, Prices high, Prices low, Prices close,
                                  double penetration) {
  Session s{.mode = Session::Mode::Final};
  const SessionScope scope(s);
  recognise(p.pattern, open, high, low, close, penetration);
  // A member is not moved implicitly on return; without the move the state would be copied.
  return std::move(s.out);
}

PatternResumed pattern_run(const PatternRow& p, Prices open, Prices high, Prices low, Prices close,
                           double penetration, kernels::StatesAlong* along) {
  Session s{.mode = Session::Mode::Run};
  std::vector<double> values;
  {
    // The inner block ends this session's scope before the callback below opens scopes of its own
    // for the states along the way.
    const SessionScope scope(s);
    values = recognise(p.pattern, open, high, low, close, penetration);
  }
  if (along) {
    // A state costs a few periods' steps of every total (as many as a few
    // dozen bars of the walk): four times as far apart as the walk's. Each
    // is written into the one before's room: no allocation each.
    along->spread(4);
    // The shortest series bounds the rows, so every subspan taken below stays inside all four.
    const size_t n = std::min({open.size(), high.size(), low.size(), close.size()});
    // Here rows counts the leading bars a state covers. The first one asked for is lookback + 1,
    // the shortest prefix that holds a value: 3 rows for a lookback of 2.
    kernels::offer_along(along, p.pattern.lookback + 1, n, [&](size_t rows, kernels::ResumeState& spare) {
      // A pattern whose test keeps state walks its last bars only.
      const size_t carried = p.pattern.carried;
      // Rounded down to a multiple of ten, so at least carried bars and at most nine more are
      // walked. With carried 8 and 37 rows, 29 becomes 20 and bars 20 to 36 are walked. The rows >
      // carried test keeps the unsigned subtraction from wrapping; shorter prefixes start at bar
      // 0.
      const size_t from = carried != 0 && rows > carried ? (rows - carried) / 10 * 10 : 0;
      const auto part = [&](Prices x) { return x.subspan(from, rows - from); };
      Session at{.mode = Session::Mode::Final, .out = std::move(spare)};
      {
        const SessionScope scope(at);
        recognise(p.pattern, part(open), part(high), part(low), part(close), penetration);
      }
      // Hands the buffer back with the state in it, so its capacity serves the next row.
      spare = std::move(at.out);
      return true;
    });
  }
  return PatternResumed{std::move(values), std::move(s.out)};
}

size_t pattern_state_floats(const PatternRow& p) {
  // Every state of a pattern has the slots of the totals it builds: those of
  // a state over no bars.
  static const auto floats = [] {
    // Filled once, on the first call, by running every pattern over empty prices. Penetration is
    // 0.0 because only the length of the result is kept.
    std::array<size_t, std::size(kPatterns)> f{};
    for (size_t k = 0; k < f.size(); ++k) f[k] = pattern_state(kPatterns[k], {}, {}, {}, {}, 0.0).size();
    return f;
  }();
  const PatternRow* first = kPatterns;
  // std::less gives a total order even for pointers into different arrays, where the built-in <
  // promises none; p may be a row from outside the table.
  const std::less<const PatternRow*> before;
  if (!before(&p, first) && before(&p, first + std::size(kPatterns))) return floats[static_cast<size_t>(&p - first)];
  return pattern_state(p, {}, {}, {}, {}, 0.0).size();
}

std::optional<PatternResumed> pattern_resume(const PatternRow& p, Prices open, Prices high, Prices low,
                                             Prices close, double penetration, size_t start,
                                             std::span<const double> state, size_t origin) {
  const size_t n = std::min({open.size(), high.size(), low.size(), close.size()});
  const size_t floats = pattern_state_floats(p);
  // start == n is allowed and asks for no new values. Extra slots after the state are tolerated
  // and cut off next.
  if (start > n || state.size() < floats) return std::nullopt;
  state = state.first(floats);
  // The first slot picks the path: 0 restarts from the first bar, 1 continues, and anything else,
  // NaN included, is refused below.
  if (state[0] == 0.0) {
    // No bar evaluated yet: every bar from the first is here, or none can be.
    if (origin != 0 || std::any_of(state.begin(), state.end(), [](double v) { return v != 0.0; }))
      return std::nullopt;
    Session s{.mode = Session::Mode::Run};
    std::vector<double> all;
    {
      const SessionScope scope(s);
      all = recognise(p.pattern, open, high, low, close, penetration);
    }
    // The walk covered every bar, so the values before start, which the caller already has, are
    // dropped.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(start));
    return PatternResumed{std::move(all), std::move(s.out)};
  }
  // The continuation reads back to bar start - lookback, which would lie before the first bar
  // handed in if start were smaller.
  if (state[0] != 1.0 || start < p.pattern.lookback) return std::nullopt;
  Session s{.mode = Session::Mode::Resume, .start = start, .in = state};
  std::vector<double> values;
  {
    const SessionScope scope(s);
    values = recognise(p.pattern, open, high, low, close, penetration);
  }
  // The recogniser must have consumed exactly the slots the pattern has; a leftover or a shortfall
  // means the state does not fit, and the values are discarded.
  if (!s.ok || s.pos != floats) return std::nullopt;
  return PatternResumed{std::move(values), std::move(s.out)};
}

std::vector<std::uint8_t> style(bool bearish, Prices open, Prices close) {
  std::vector<std::uint8_t> out(std::min(open.size(), close.size()));
  // Both comparisons are strict, so open 10 and close 10 give 0 for either colour.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = bearish ? close[i] < open[i] : close[i] > open[i];
  return out;
}

std::vector<double> warmup_output(size_t n, size_t lookback) {
  std::vector<double> out;
  kernels::reserve_output(out, n);
  // Value-initialised: +0.0 set as one block of zero bytes.
  out.resize(n);
  // The count is capped at n so that a short series is not written past its end: n = 5 with
  // lookback 10 gives five NaN, n = 20 gives ten NaN and then ten zeros.
  std::fill_n(out.begin(), n <= lookback ? n : lookback, kernels::kNaN);
  return out;
}

}  // namespace tarvo::indicators::candles
