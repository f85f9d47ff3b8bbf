// A first read takes its command's sweep (a single line's run; the `alone`
// sweep for one line of a multi-line command): its values and state must be
// its entry's batch and final state bit for bit. These bars are where a
// sweep that finds its state from the last rows alone could go wrong: prices on a whole-unit grid (window extremes tie
// often), bars that end flat over one window and over many, and missing
// values in front and inside; arguments at their defaults, least values and
// drawn ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/mavp_walk.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/sweeps.hpp"
#include "run_checks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::Line;
using indicators::LineRun;
using indicators::Resume;
using indicators::SweepFn;
using indicators::SweepRow;

// How the bars end or what they hold (SignedZeros: windows holding 0.0 and
// -0.0, equal values that differ in bits).
enum class Shape { Coarse, FlatLastWindow, FlatLong, GappedCoarse, LedCoarse, SignedZeros };

// Random bars on a whole-unit grid (rounding keeps low <= open, close <=
// high), shaped.
Bars shaped_bars(std::size_t len, Shape shape, std::size_t period, std::uint64_t seed) {
  const int variant = shape == Shape::GappedCoarse ? 2 : shape == Shape::LedCoarse ? 1 : shape == Shape::SignedZeros ? 5 : 0;
  Bars b = random_bars(len, variant, seed);
  for (std::size_t s = 0; s < 4; ++s)
    for (double& v : b[s]) v = std::round(v / 2.0);
  std::size_t flat = 0;
  if (shape == Shape::FlatLastWindow) flat = period;
  if (shape == Shape::FlatLong) flat = 12 * period + 5;
  flat = std::min(flat, len);
  if (flat > 0) {
    const double level = b[3][len - flat];
    for (std::size_t i = len - flat; i < len; ++i)
      for (std::size_t s = 0; s < 4; ++s) b[s][i] = level;
  }
  return b;
}

// The sample argument sets and one drawn set: each count drawn above its
// least value (within its bound), the others at their defaults.
std::vector<std::vector<Arg>> argument_sets(const indicators::Indicator& e, std::mt19937_64& rng) {
  auto sets = sample_args(e);
  auto drawn = sets.front();
  for (std::size_t k = 0; k < e.params.size(); ++k) {
    const indicators::Param& p = e.params[k];
    if (p.kind != indicators::ParamKind::Count) continue;
    std::uint64_t hi = p.umin + 30;
    if (p.bound == indicators::Bound::Within) hi = std::min(hi, p.umax);
    drawn[k] = Arg{p.umin + rng() % (hi - p.umin + 1)};
  }
  if (e.ordered.low >= 0) {
    auto& lo = std::get<std::uint64_t>(drawn[e.ordered.low]);
    auto& hi = std::get<std::uint64_t>(drawn[e.ordered.high]);
    if (lo > hi) std::swap(lo, hi);
  }
  if (e.accepts(drawn)) sets.push_back(std::move(drawn));
  return sets;
}

// Every line fn gives equals its entry's batch and final state over b.
void expect_forms(SweepFn fn, const indicators::Indicator& e, const std::vector<Arg>& args, const Bars& b,
                  const std::string& where) {
  const auto in = entry_inputs(e, b);
  const auto s = spans(in);
  for (const LineRun& l : fn(Call{e, s, args}))
    expect_batch_and_state(l, b, where, [](const indicators::Indicator& x) { return x.resume == Resume::State; });
}

TEST(FirstReadSweeps, EverySweepIsItsBatchAndFinalStateOnTiedAndFlatBars) {
  std::mt19937_64 rng(48);
  for (const SweepRow& row : every_sweep()) {
    for (const indicators::Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      for (const auto& args : argument_sets(e, rng)) {
        std::size_t period = 1;
        for (const Arg& a : args)
          if (const auto* n = std::get_if<std::uint64_t>(&a)) period = std::max<std::size_t>(period, *n);
        period = std::min<std::size_t>(period, 200);
        for (const std::size_t len : {std::size_t{60}, std::size_t{700}}) {
          for (const Shape shape : {Shape::Coarse, Shape::FlatLastWindow, Shape::FlatLong, Shape::GappedCoarse,
                                    Shape::LedCoarse, Shape::SignedZeros}) {
            const Bars b = shaped_bars(len, shape, period, 5 * len + static_cast<std::uint64_t>(shape));
            for (const SweepFn fn : {row.combined, row.alone})
              if (fn)
                expect_forms(fn, e, args, b,
                             detail::cat(key_of(e), " len ", len, " shape ", static_cast<int>(shape),
                                         fn == row.alone ? " alone" : ""));
          }
        }
      }
    }
  }
}

// Williams %R's run finds its tracked extremes from the last windows: a
// window whose extreme is held once fixes the tracker, ties before it
// decide which of equal bars it stands on, and where no such window turns up
// the walk over every bar gives the state. Hand-made highs and lows for
// each, over a period of 3 (the state: position and value of the highest
// high, then of the lowest low).
TEST(FirstReadSweeps, WilliamsRStateFromTheLastWindows) {
  const SweepFn sweep = indicators::sweep_of("willr");
  ASSERT_NE(sweep, nullptr);
  const indicators::Indicator* e = indicators::find_indicator("willr");
  ASSERT_NE(e, nullptr);
  struct Case {
    const char* what;
    Series high, low;
  };
  const Case cases[] = {
      {"unique extremes in the last window", {5, 6, 7, 6, 8, 7, 6}, {1, 2, 1, 0, 2, 3, 4}},
      // The last window's highs tie; the later one entered while the
      // earlier was held, so the tracker stands on it.
      {"a tie the tracker took over", {1, 1, 5, 2, 5}, {3, 3, 0, 1, 0}},
      // The rescan after the extreme left keeps the earlier of equal bars.
      {"a tie met by a rescan", {9, 8, 8, 1}, {0, 1, 1, 5}},
      {"flat to the end", {4, 4, 4, 4, 4, 4, 4, 4, 4}, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {"flat but the first window", {3, 4, 4, 4, 4, 4}, {2, 1, 1, 1, 1, 1}},
      {"one window", {2, 2, 1}, {1, 0, 0}},
      // Tied zeros of both signs: the state holds the later zero's bits,
      // whichever bar the tracker stands on.
      {"zeros tied in the last window", {1, -0.0, 0.0, -0.0, 0.0}, {0.0, -0.0, 0.0, -0.0, -1}},
      {"zeros met by a rescan", {2, -0.0, 0.0, -0.0, -1, -2}, {-3, 0.0, -0.0, 0.0, 1, 2}},
  };
  for (const Case& k : cases) {
    const Series close(k.high.size(), 2.0);
    const Bars b{Series(k.high.size(), 2.0), k.high, k.low, close, Series(k.high.size(), 1.0)};
    expect_forms(sweep, *e, {u(3)}, b, k.what);
  }
}

}  // namespace
}  // namespace tarvo::test

namespace tarvo::test {
namespace {

// Equal bit for bit, NaN payloads and signs included.
bool same_bits(std::span<const double> a, std::span<const double> b) {
  return std::ranges::equal(a, b, [](double p, double q) {
    return std::bit_cast<std::uint64_t>(p) == std::bit_cast<std::uint64_t>(q);
  });
}

// Each state the variable-period average kept along the rows of x (its
// periods read from `periods`) against the walk's final state over the rows
// before it, bit for bit.
void expect_mavp_kept(const kernels::StatesAlong& along, std::span<const double> x, std::span<const double> periods,
                      std::size_t lo, std::size_t hi, std::uint64_t type, const std::string& where) {
  for (const auto& [at, st] : along.kept()) {
    const auto want = indicators::ma::mavp_final_state(x.first(at), periods.first(std::min(at, periods.size())), lo,
                                                       hi, type);
    EXPECT_TRUE(want && same_bits(st, *want)) << where << " after " << at << " rows";
  }
}

// The variable-period average over the cascaded types steps every period's
// stages side by side: over periods read from the open (missing, below and
// above the range among them), clean and gapped values, ranges that fill a
// group of lanes and go past one, and series too short. Closes missing in
// the first windows seed the periods on different rows, each lane from its
// own (a cascade fed a NaN between its stages' seeds is lost: NaN for good);
// one missing on the last row of every first window, one later, a run longer
// than the longest period, and one through the end that leaves periods
// never seeded (no state: the sweep declines, the batch serves). The lanes
// serve exactly where the walk has a final state. Asked, their states along
// the rows are the final states there.
TEST(FirstReadSweeps, VariablePeriodCascadesAreEachPeriodsOwnStages) {
  const indicators::Indicator* mavp = indicators::find_indicator("mavp");
  ASSERT_NE(mavp, nullptr);
  const SweepFn sweep = indicators::sweep_of("mavp");
  ASSERT_NE(sweep, nullptr);
  struct Gap {
    std::size_t from, rows;
  };
  struct Case {
    std::size_t lo, hi, len;
    int variant;
    std::vector<Gap> missing = {};  // closes missing, a NaN of either sign
  };
  const Case cases[] = {
      {2, 30, 1000, 0}, {2, 30, 1000, 2}, {5, 5, 80, 0}, {3, 19, 200, 1}, {1, 40, 600, 0}, {1, 3, 3, 0},
      {7, 23, 40, 0}, {4, 9, 300, 4}, {2, 30, 1000, 0, {{10, 1}}}, {2, 30, 1000, 0, {{29, 1}}},
      {2, 30, 1000, 0, {{40, 1}, {701, 1}}}, {3, 19, 600, 0, {{130, 2}}}, {2, 30, 1000, 0, {{5, 45}}},
      {1, 40, 600, 1, {{60, 70}, {333, 1}}}, {5, 30, 300, 0, {{150, 150}}}};
  for (const std::uint64_t type : {1u, 3u, 4u, 8u}) {
    for (const Case& k : cases) {
      Bars b = random_bars(k.len, k.variant, 17 + k.len + type);
      for (std::size_t i = 0; i < k.len; ++i)
        b[0][i] = i % 13 == 4 ? NAN : static_cast<double>((i * 5) % (k.hi + 6)) - 2.5;
      std::string gaps;
      for (const Gap g : k.missing) {
        for (std::size_t i = g.from; i < std::min(k.len, g.from + g.rows); ++i) b[3][i] = i % 2 ? -NAN : NAN;
        gaps += detail::cat(" missing ", g.from, "+", g.rows);
      }
      const std::vector<Arg> args{u(k.lo), u(k.hi), u(type)};
      const std::string where =
          detail::cat("type ", type, " ", k.lo, "..", k.hi, " len ", k.len, " variant ", k.variant, gaps);
      expect_forms(sweep, *mavp, args, b, where);
      // Each register width the lanes can be stepped in, over the close.
      const auto batch = indicators::ma::mavp(b[3], b[0], k.lo, k.hi, type);
      const auto state = indicators::ma::mavp_final_state(b[3], b[0], k.lo, k.hi, type);
      if (type == 1) {
        kernels::StatesAlong along(32);
        const auto r = indicators::ma::mavp_ema_run(b[3], b[0], k.lo, k.hi, &along);
        EXPECT_EQ(r.has_value(), indicators::ma::mavp_lanes_serve(b[3], k.lo, k.hi, type)) << where;
        EXPECT_EQ(r.has_value(), state.has_value()) << where;
        if (!r) continue;
        EXPECT_TRUE(same_bits(r->first, batch)) << where;
        EXPECT_TRUE(r->second && state && same_bits(*r->second, *state)) << where;
        if (k.len >= 200) {
          EXPECT_FALSE(along.kept().empty()) << where;
        }
        expect_mavp_kept(along, b[3], b[0], k.lo, k.hi, type, where);
        continue;
      }
      for (const auto set : {indicators::ma::LaneSet::Plain, indicators::ma::LaneSet::Avx2,
                             indicators::ma::LaneSet::Avx512}) {
        const std::string at = detail::cat(where, " set ", static_cast<int>(set));
        kernels::StatesAlong along(32);
        const auto r = indicators::ma::mavp_cascade_run(b[3], b[0], k.lo, k.hi, type, set, &along);
        EXPECT_EQ(r.has_value(), indicators::ma::mavp_lanes_serve(b[3], k.lo, k.hi, type)) << at;
        EXPECT_EQ(r.has_value(), state.has_value()) << at;
        if (!r) continue;  // declined: the batch and final state serve
        EXPECT_TRUE(same_bits(r->first, batch)) << at;
        EXPECT_TRUE(r->second && state && same_bits(*r->second, *state)) << at;
        if (k.len >= 200) {
          EXPECT_FALSE(along.kept().empty()) << at;
        }
        expect_mavp_kept(along, b[3], b[0], k.lo, k.hi, type, at);
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::test

namespace tarvo::test {
namespace {

// Over KAMA every period's walk steps side by side, its slides several
// periods to a register: the values and state must be the batch's and the
// final state's bit for bit, over periods that jump across the range row by
// row (missing, below and above it among them), values with missing ones
// inside (the noise sums turn NaN) and in front (the periods begin on
// different rows), flat stretches (no noise: the fastest constant), values
// whose running noise sums round (a high-priced stretch among them, so a
// re-anchoring on the wrong row shows), infinite values (the noise sums turn
// NaN while the lanes' averages may not), ranges that fill a register, a
// group of lanes, and go past one, and series just long enough or too short.
// Asked, the lanes' states along the rows are the final states there. At
// each width, asked for the states or not: without AVX-512 (a set the
// machine lacks, Avx2, stands for such a machine) the pass serves one lane
// at a time where the states are asked for, and declines otherwise.
TEST(FirstReadSweeps, VariablePeriodKamaIsEachPeriodsOwnWalk) {
  const indicators::Indicator* mavp = indicators::find_indicator("mavp");
  ASSERT_NE(mavp, nullptr);
  const SweepFn sweep = indicators::sweep_of("mavp");
  ASSERT_NE(sweep, nullptr);
  enum class Values { Cents, Flat, Rough, Infinite };
  struct Case {
    std::size_t lo, hi, len;
    int variant;     // random_bars' missing values
    bool drawn;      // periods drawn at random, else a sawtooth
    Values values;
    bool declines;   // some period has no first value
  };
  using enum Values;
#if defined(__x86_64__)
  const bool wide = __builtin_cpu_supports("avx512f");
#else
  const bool wide = false;
#endif
  const Case cases[] = {
      {2, 30, 1000, 0, false, Cents, false}, {2, 30, 1000, 2, true, Cents, false},
      {2, 30, 1200, 1, true, Flat, false},   {2, 30, 900, 3, false, Flat, false},
      {2, 30, 1500, 0, true, Rough, false},  {1, 40, 800, 2, false, Rough, false},
      {5, 5, 80, 0, true, Cents, false},     {3, 19, 200, 2, false, Cents, false},
      {1, 40, 600, 0, true, Flat, false},    {1, 70, 500, 2, true, Rough, false},
      {8, 15, 16, 0, true, Cents, false},    {8, 15, 15, 0, true, Cents, true},
      {1, 3, 3, 0, false, Cents, true},      {7, 23, 40, 1, true, Rough, false},
      {4, 9, 300, 4, false, Cents, false},   {9, 16, 10, 0, false, Cents, true},
      {2, 30, 1000, 0, true, Infinite, false}, {3, 12, 600, 1, false, Infinite, false},
      {2, 30, 1000, 3, true, Infinite, false},
  };
  for (const Case& k : cases) {
    Bars b = random_bars(k.len, k.variant, 29 + k.len + k.lo);
    std::mt19937_64 rng(k.len * 7 + k.hi);
    for (std::size_t i = 0; i < k.len; ++i) {
      const double drawn = static_cast<double>(rng() % (k.hi + 8)) - 3.5;
      b[0][i] = i % 13 == 4 ? NAN : k.drawn ? drawn : static_cast<double>((i * 5) % (k.hi + 6)) - 2.5;
    }
    if (k.values == Flat)
      for (std::size_t i = k.len / 3; i < std::min(k.len, k.len / 3 + 3 * k.hi); ++i) b[3][i] = b[3][k.len / 3];
    if (k.values == Rough)
      for (std::size_t i = 0; i < k.len; ++i)
        b[3][i] = b[3][i] / 3.0 * (i > k.len / 4 && i < k.len / 4 + 2 * k.hi ? 1e7 : 1.0);
    if (k.values == Infinite)
      for (const std::size_t i : {k.len / 5, k.len / 2, k.len / 2 + 1, k.len - 40})
        b[3][i] = i % 2 ? -INFINITY : INFINITY;
    const std::string where = detail::cat(k.lo, "..", k.hi, " len ", k.len, " variant ", k.variant,
                                          k.drawn ? " drawn" : " sawtooth", " values ", static_cast<int>(k.values));
    expect_forms(sweep, *mavp, {u(k.lo), u(k.hi), u(6)}, b, where);
    const auto batch = indicators::ma::mavp(b[3], b[0], k.lo, k.hi, 6);
    const auto state = indicators::ma::mavp_final_state(b[3], b[0], k.lo, k.hi, 6);
    for (const auto set : {indicators::ma::LaneSet::Plain, indicators::ma::LaneSet::Avx2,
                           indicators::ma::LaneSet::Avx512}) {
      for (const bool asked : {true, false}) {
        const std::string at = detail::cat(where, " set ", static_cast<int>(set), asked ? " asked" : "");
        kernels::StatesAlong along(16);
        const auto r = indicators::ma::mavp_kama_run(b[3], b[0], k.lo, k.hi, set, asked ? &along : nullptr);
        const bool by_name = set == indicators::ma::LaneSet::Plain || (set == indicators::ma::LaneSet::Avx512 && wide);
        EXPECT_EQ(!r, k.declines || (!by_name && !asked)) << at;
        if (!r) continue;
        EXPECT_TRUE(same_line(Line{r->first}, Line{batch})) << at;
        EXPECT_TRUE(same_state(r->second, state)) << at;
        if (k.len >= 200 && asked) {
          EXPECT_GE(along.kept().size(), 3u) << at;
        }
        expect_mavp_kept(along, b[3], b[0], k.lo, k.hi, 6, at);
      }
    }
    // A first read, which asks for the states, has them wherever every
    // period has a first value.
    EXPECT_EQ(indicators::ma::mavp_lanes_serve(b[3], k.lo, k.hi, 6), !k.declines) << where;
    // The typed run, which the indicator's run takes, gives the same.
    const auto typed = indicators::ma::mavp_typed_run(b[3], b[0], k.lo, k.hi, 6);
    EXPECT_TRUE(same_line(Line{typed.first}, Line{batch})) << where;
    EXPECT_TRUE(same_state(typed.second, state)) << where;
  }
}

// Over MAMA one walk serves every period; asked, the run copies it at the
// rows the states stand after, and each state (the walk's floats once per
// period, then the inputs kept) is the final state there, bit for bit: over
// clean values, NaN in front (the walk starts late), inside (its line turns
// NaN for good), a flat stretch, infinite values, and series too short for a
// state or a first value.
TEST(FirstReadSweeps, VariablePeriodMamaHandsOutItsWalksStates) {
  const indicators::Indicator* mavp = indicators::find_indicator("mavp");
  ASSERT_NE(mavp, nullptr);
  const SweepFn sweep = indicators::sweep_of("mavp");
  ASSERT_NE(sweep, nullptr);
  enum class Values { Clean, Led, Holed, Flat, Infinite };
  struct Case {
    std::size_t lo, hi, len;
    Values values;
  };
  using enum Values;
  const Case cases[] = {
      {2, 30, 1500, Clean}, {2, 30, 1500, Led},  {2, 30, 1500, Holed}, {5, 9, 800, Flat},
      {2, 30, 1500, Infinite}, {1, 1, 400, Clean}, {3, 40, 33, Clean}, {3, 40, 60, Led}, {2, 9, 20, Clean},
  };
  for (const Case& k : cases) {
    Bars b = random_bars(k.len, 0, 41 + k.len + k.hi);
    for (std::size_t i = 0; i < k.len; ++i)
      b[0][i] = i % 11 == 3 ? NAN : static_cast<double>((i * 7) % (k.hi + 5)) - 1.5;
    if (k.values == Led)
      for (std::size_t i = 0; i < std::min<std::size_t>(k.len, 25); ++i) b[3][i] = NAN;
    if (k.values == Holed) b[3][k.len / 3] = NAN;
    if (k.values == Flat)
      for (std::size_t i = k.len / 4; i < k.len / 2; ++i) b[3][i] = b[3][k.len / 4];
    if (k.values == Infinite) {
      b[3][k.len / 3] = INFINITY;
      b[3][k.len / 2] = -INFINITY;
    }
    const std::string where = detail::cat(k.lo, "..", k.hi, " len ", k.len, " values ", static_cast<int>(k.values));
    expect_forms(sweep, *mavp, {u(k.lo), u(k.hi), u(7)}, b, where);
    const auto batch = indicators::ma::mavp(b[3], b[0], k.lo, k.hi, 7);
    const auto state = indicators::ma::mavp_final_state(b[3], b[0], k.lo, k.hi, 7);
    kernels::StatesAlong along(16, {k.len - 7});
    const auto r = indicators::ma::mavp_typed_run(b[3], b[0], k.lo, k.hi, 7, &along);
    EXPECT_TRUE(same_line(Line{r.first}, Line{batch})) << where;
    EXPECT_TRUE(same_state(r.second, state)) << where;
    // Handed out wherever the walk has a state, one at or after the near
    // row wherever a row before the last has one.
    EXPECT_EQ(indicators::ma::mavp_lanes_serve(b[3], k.lo, k.hi, 7), state.has_value()) << where;
    if (k.len >= 400) {
      EXPECT_GE(along.kept().size(), 3u) << where;
    }
    const bool before_last = indicators::ma::mavp_final_state(std::span<const double>(b[3]).first(k.len - 1),
                                                              std::span<const double>(b[0]).first(k.len - 1), k.lo,
                                                              k.hi, 7)
                                 .has_value();
    EXPECT_EQ(std::ranges::any_of(along.kept(), [&](const auto& st) { return st.first >= k.len - 7; }), before_last)
        << where;
    expect_mavp_kept(along, b[3], b[0], k.lo, k.hi, 7, where);
  }
}

}  // namespace
}  // namespace tarvo::test

namespace tarvo::test {
namespace {

// A sweep that hands out its states along its rows, asked, hands out each
// one its entry's final state over the rows before it gives bit for bit, one
// every so many rows from the first state on and one at or just after each
// row asked for near the end; the values and the final state it gives
// beside them are those it gives unasked. Over bars with missing values in
// front (the states count the rows from the first present one) and inside,
// arguments at their samples and drawn.
TEST(FirstReadSweeps, StatesAlongTheRowsAreTheFinalStatesThere) {
  std::mt19937_64 rng(61);
  std::size_t rows_with_states = 0;
  for (const SweepRow& row : every_sweep()) {
    if (!row.states_along) continue;
    for (const indicators::Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      for (const auto& args : argument_sets(e, rng)) {
        for (const int variant : {0, 1, 2}) {
          const Bars b = random_bars(3000, variant, 71 + static_cast<std::uint64_t>(variant));
          const auto in = entry_inputs(e, b);
          const auto s = spans(in);
          const Call call{e, s, args};
          const std::string where = detail::cat(key_of(e), " variant ", variant);
          const bool hands_out = indicators::hands_out_states(call);
          const std::vector<std::size_t> near{2000, 2010, 2990};
          kernels::StatesAlong along(256, near);
          const auto asked = run_asked(row, call, along, where);
          expect_states_along(along, e, s, args, where);
          // Past the line's first state they stand every 256 rows (512 or
          // 1024 for a line whose states cost it a pass each); none where
          // the sweep says it hands out none.
          if (!hands_out) EXPECT_TRUE(along.kept().empty()) << where;
          else if (!asked.empty() && asked.front().state) {
            EXPECT_GE(along.kept().size(), 4u) << where;
            // The rows near the end count from the first present row, as
            // the states do: a block of rows at most past each.
            const std::size_t p = indicators::present_row(s);
            for (const std::size_t q : near) {
              const bool kept = std::ranges::any_of(
                  along.kept(), [&](const auto& k) { return k.first >= q && k.first <= q + std::max<std::size_t>(p, 256); });
              EXPECT_TRUE(kept) << where << " near " << q;
            }
          }
          rows_with_states += along.kept().size();
        }
      }
    }
  }
  EXPECT_GT(rows_with_states, 0u);
}

// The lines over a typed average, at every type: where the line says it
// hands out its states, each is its final state there, bit for bit, and
// they stand all along the rows; the types that settle from their window at
// a cut (simple, weighted, and over the close the triangular one) hand out
// none there; mavp hands them out over the exponential types, KAMA (its
// lanes one at a time too, as a machine without AVX-512 steps them) and
// MAMA. Over bars with missing, flat and signed-zero values, and with
// infinite closes inside (a KAMA average turns NaN while its noise sum
// stays a number, and its states then walk on from the one before; a
// triangular one counts them apart in both its windows).
TEST(FirstReadSweeps, TypedLinesHandOutTheirStatesAtEveryType) {
  for (const char* command : {"ma", "apo", "ppo", "mavp", "macdext", "stoch", "stochf", "stochrsi"}) {
    const SweepRow* row = indicators::sweep_row(command);
    ASSERT_NE(row, nullptr) << command;
    // The extended MACD and the stochastic RSI keep their states twice as
    // far apart; the stochastic RSI's %D over KAMA ends them where KAMA's
    // line turns NaN (past a missing or infinite close), each formed afresh.
    const std::string_view name = command;
    const bool spread = name == "macdext" || name == "stochrsi";
    for (const indicators::Indicator& e : indicators::indicator_table()) {
      if (e.command != command) continue;
      for (const auto& args : type_args(e)) {
        for (const int variant : {0, 2, 3, 4, 5, 6}) {
          Bars b = random_bars(3000, variant == 6 ? 0 : variant, 83 + static_cast<std::uint64_t>(variant));
          if (variant == 6)
            for (const std::size_t i : {700u, 1500u, 2200u, 2201u}) b[3][i] = i % 2 ? -INFINITY : INFINITY;
          const auto in = entry_inputs(e, b);
          const auto s = spans(in);
          const Call call{e, s, args};
          const auto type = std::get<std::uint64_t>(args.back());
          const std::string where = detail::cat(key_of(e), " type ", type, " variant ", variant);
          kernels::StatesAlong along(256, {2000, 2990});
          const auto asked = run_asked(*row, call, along, where);
          expect_states_along(along, e, s, args, where);
          const bool hands_out = indicators::hands_out_states(call);
          if (!hands_out) {
            EXPECT_TRUE(along.kept().empty()) << where;
          } else if (!asked.empty() && asked.front().state &&
                     !(name == "stochrsi" && type == 6 && (variant == 2 || variant == 3 || variant == 6))) {
            EXPECT_GE(along.kept().size(), spread ? 6u : 8u) << where;
          }
          // The exponential types, KAMA and MAMA hand them out on ma.
          if (e.command == "ma") {
            EXPECT_EQ(hands_out, type == 1 || type == 3 || type == 4 || type == 6 || type == 7 || type == 8) << where;
          }
          // mavp over KAMA (its lanes, at any width asked for the states)
          // and MAMA; over the exponential types where their lanes serve.
          if (e.command == "mavp" && (type == 6 || type == 7)) {
            EXPECT_TRUE(hands_out) << where;
          }
          if (e.command == "mavp" && type == 6) {
            const auto lo = std::get<std::uint64_t>(args[0]), hi = std::get<std::uint64_t>(args[1]);
            // Not wide (Avx2 is not), asked: one lane at a time.
            kernels::StatesAlong plain(256, {2000, 2990});
            const auto r = indicators::ma::mavp_kama_run(s[0], s[1], lo, hi, indicators::ma::LaneSet::Avx2, &plain);
            ASSERT_TRUE(r.has_value()) << where;
            EXPECT_TRUE(same_line(Line{r->first}, Line{indicators::ma::mavp(s[0], s[1], lo, hi, 6)})) << where;
            EXPECT_GE(plain.kept().size(), 8u) << where;
            expect_mavp_kept(plain, s[0], s[1], lo, hi, 6, detail::cat(where, " one lane at a time"));
          }
          if (e.command == "mavp" && (type == 0 || type == 2 || type == 5)) {
            EXPECT_FALSE(hands_out) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::test

namespace tarvo::test {
namespace {

// Line o's arguments as a frame reads it beside line e read with `args`:
// e's argument of the same name and kind, else o's default; none where o
// requires one e does not have.
std::optional<std::vector<Arg>> sibling_args(const indicators::Indicator& o, const indicators::Indicator& e,
                                             std::span<const Arg> args) {
  std::vector<Arg> out;
  for (const indicators::Param& p : o.params) {
    const auto same = std::ranges::find_if(e.params, [&](const indicators::Param& q) {
      return q.name == p.name && q.kind == p.kind;
    });
    if (same != e.params.end() && static_cast<std::size_t>(same - e.params.begin()) < args.size()) {
      out.push_back(args[static_cast<std::size_t>(same - e.params.begin())]);
      continue;
    }
    if (p.required) return std::nullopt;
    switch (p.kind) {
      case indicators::ParamKind::Count:
      case indicators::ParamKind::MaType: out.push_back(Arg{p.u}); break;
      case indicators::ParamKind::Int:
      case indicators::ParamKind::TimeFrame: out.push_back(Arg{p.i}); break;
      case indicators::ParamKind::Real: out.push_back(Arg{p.f}); break;
    }
  }
  return out;
}

// The arguments as a key writes them.
std::string show_args(const std::vector<Arg>& args) {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ",";
    if (const auto* n = std::get_if<std::uint64_t>(&a)) out += std::to_string(*n);
    else out += "?";
  }
  return out;
}

// The sweeps a first read over the frame's own columns takes of e's line
// with `args` beside each other line of its command current (beside none
// too for a pair), asked: each line they give its entry's final state over
// the rows before each, bit for bit, every so many rows and near the end
// (unless `near_rows` is false: a line whose states stand after each block
// of a cascade's run, or are formed from such); the values and final
// states those they give unasked. The lines that handed out states
// counted.
std::size_t expect_states_beside(const SweepRow& row, const indicators::Indicator& e, const std::vector<Arg>& args,
                                 int variant, bool near_rows = true) {
  std::size_t lines_with_states = 0;
  const Bars b = random_bars(3000, variant, 73 + static_cast<std::uint64_t>(variant));
  indicators::DefaultColumns cols;
  for (std::size_t k = 0; k < 5; ++k) cols.by_input[k] = b[k];
  const auto in = entry_inputs(e, b);
  const auto s = spans(in);
  const Call call{e, s, args};
  // Each other line of the command current over every row, with the
  // states its own first read kept along the rows, and none for a
  // pair (a first read of any other line takes its alone sweep then).
  std::vector<std::vector<indicators::CurrentLine>> currents;
  if (row.pair) currents.emplace_back();
  std::vector<std::vector<double>> values;
  std::vector<std::vector<Arg>> own_args;
  std::vector<kernels::StatesAlong::Block> kept_by;
  values.reserve(8);
  own_args.reserve(8);
  kept_by.reserve(8);
  for (const indicators::Indicator& o : indicators::indicator_table()) {
    if (o.command != e.command || &o == &e) continue;
    auto oargs = sibling_args(o, e, args);
    if (!oargs || !o.accepts(*oargs)) continue;
    own_args.push_back(std::move(*oargs));
    const auto oin = entry_inputs(o, b);
    const auto os = spans(oin);
    const Call oc{o, os, own_args.back()};
    values.push_back(std::get<std::vector<double>>(o.batch(oc)));
    kernels::StatesAlong own(256, {2000, 2990});
    std::vector<LineRun> first;
    {
      const kernels::AskStates ask(&own);
      first = indicators::first_read_sweeps(oc, {&cols, {}, true});
    }
    const auto& from = first.size() == 1 && first[0].along ? *first[0].along : own;
    kept_by.push_back(kernels::StatesAlong(from).take_before(b[0].size() + 1));
    const auto& k = kept_by.back();
    auto ostate = o.final_state ? o.final_state(oc) : std::nullopt;
    currents.push_back({{&o, own_args.back(), values.back(), std::move(ostate), {k.rows, k.starts, k.floats}}});
  }
  for (const auto& current : currents) {
    const std::string where = detail::cat(key_of(e), ":", show_args(args), " variant ", variant, " beside ",
                                          current.empty() ? std::string("none") : key_of(*current[0].entry));
    // Beside the others a line hands out its states wherever its own
    // run would.
    if (!indicators::sweep_hands_out_states(call, current)) {
      EXPECT_FALSE(indicators::hands_out_states(call)) << where;
      continue;
    }
    const indicators::Siblings at{&cols, current, true};
    const auto plain = indicators::first_read_sweeps(call, at);
    kernels::StatesAlong along(256, {2000, 2990});
    along.formed_apart(256);
    std::vector<LineRun> asked;
    {
      const kernels::AskStates ask(&along);
      asked = indicators::first_read_sweeps(call, at);
    }
    // Asked, a sweep may give the read line alone (in a pass that
    // hands its states out); each line it gives is the unasked one.
    EXPECT_TRUE(std::ranges::any_of(asked, [&](const LineRun& r) { return r.entry == &e; })) << where;
    for (std::size_t k = 0; k < asked.size(); ++k) {
      const LineRun& r = asked[k];
      const std::string line = detail::cat(where, " line ", key_of(*r.entry));
      const auto same = std::ranges::find_if(plain, [&](const LineRun& q) { return q.entry == r.entry; });
      if (same == plain.end()) {
        ADD_FAILURE() << line;
        continue;
      }
      EXPECT_TRUE(same_line(same->line, r.line)) << line;
      EXPECT_TRUE(same_state(same->state, r.state)) << line;
      EXPECT_EQ(same->along, nullptr) << line;
      if (!r.along) {
        ADD_FAILURE() << line;
        continue;
      }
      const auto kept = r.along->kept();
      EXPECT_GE(kept.size(), 5u) << line;
      const auto rin = entry_inputs(*r.entry, b);
      expect_states_along(*r.along, *r.entry, spans(rin), r.args, line);
      const std::size_t p = indicators::present_row(s);
      if (!near_rows) continue;
      for (const std::size_t q : {2000, 2990})
        EXPECT_TRUE(std::ranges::any_of(kept, [&](const auto& st) { return st.first >= q && st.first <= q + p + 1; }))
            << line << " near " << q;
      ++lines_with_states;
    }
  }
  return lines_with_states;
}

// The sweeps a first read over the frame's own columns takes of a row that
// says it hands out its lines' states (a pair's combined sweep; the line
// read beside the other current), as expect_states_beside holds them. Over
// bars with missing values in front (the states count from the first
// present row) and inside, arguments at their samples and drawn.
TEST(FirstReadSweeps, ASweepOfTheFramesColumnsHandsEachLineItsStatesAlongTheRows) {
  std::mt19937_64 rng(67);
  std::size_t lines_with_states = 0;
  for (const SweepRow& row : every_sweep()) {
    if (!row.swept_along) continue;
    for (const indicators::Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      for (const auto& args : argument_sets(e, rng))
        for (const int variant : {0, 1, 2}) lines_with_states += expect_states_beside(row, e, args, variant);
    }
  }
  EXPECT_GT(lines_with_states, 0u);
}

// The slow stochastic with a cascade or MAMA in either average (each type
// in one or both, and some mixed): %D read beside its current slow %K forms
// its states from those %K kept, and %K beside its current %D from its own
// run (expect_states_beside); both swept together, asked (the combined
// sweep a read takes where the current line's arguments differ), one run
// of slow %K keeps what both lines' states settle it from (a cascade's
// stages, MAMA's walk's state). Each state is its line's final state there,
// bit for bit, and the values and final states are the unasked ones; a
// line hands out states where its read alone does.
TEST(FirstReadSweeps, TheSlowStochasticOverACascadeOrMamaHandsOutItsStatesBesideAndTogether) {
  const SweepRow* row = indicators::sweep_row("stoch");
  ASSERT_NE(row, nullptr);
  std::size_t lines_with_states = 0;
  for (const indicators::Indicator& e : indicators::indicator_table()) {
    if (e.command != "stoch") continue;
    auto sets = type_args(e);
    if (e.line == "d") sets.insert(sets.end(), {{u(5), u(3), u(3), u(3), u(7)}, {u(9), u(4), u(7), u(3), u(2)},
                                                {u(5), u(3), u(8), u(3), u(1)}, {u(14), u(3), u(4), u(5), u(2)}});
    for (const auto& args : sets) {
      // A cascade or MAMA in either average.
      const auto type = [&](std::size_t k) { return k < args.size() ? std::get<std::uint64_t>(args[k]) : 0; };
      const auto cascade = [](std::uint64_t t) { return t == 3 || t == 4 || t == 8; };  // DEMA, TEMA, T3
      if (!cascade(type(2)) && !cascade(type(4)) && type(2) != 7 && type(4) != 7) continue;
      // Slow %K of a cascade hands out its states after each block of its
      // own run, and %D beside it forms its own there.
      const bool by_block = cascade(type(2));
      for (const int variant : {0, 1, 2}) {
        lines_with_states += expect_states_beside(*row, e, args, variant, !by_block);
        if (e.line != "d") continue;
        const Bars b = random_bars(3000, variant, 79 + static_cast<std::uint64_t>(variant));
        const auto in = entry_inputs(e, b);
        const auto s = spans(in);
        const Call call{e, s, args};
        const std::string where = detail::cat(key_of(e), ":", show_args(args), " variant ", variant, " together");
        const auto plain = row->combined(call);
        kernels::StatesAlong along(256, {2000, 2990});
        std::vector<LineRun> asked;
        {
          const kernels::AskStates ask(&along);
          asked = row->combined(call);
        }
        ASSERT_EQ(asked.size(), plain.size()) << where;
        for (std::size_t k = 0; k < asked.size(); ++k) {
          const LineRun& r = asked[k];
          const std::string line = detail::cat(where, " line ", key_of(*r.entry));
          EXPECT_EQ(r.entry, plain[k].entry) << line;
          EXPECT_TRUE(same_line(plain[k].line, r.line)) << line;
          EXPECT_TRUE(same_state(plain[k].state, r.state)) << line;
          const Call own{*r.entry, s, r.args};
          EXPECT_EQ(r.along != nullptr && !r.along->empty(), indicators::hands_out_states(own)) << line;
          if (!r.along) continue;
          EXPECT_GE(r.along->size(), 8u) << line;
          expect_states_along(*r.along, *r.entry, s, r.args, line);
          ++lines_with_states;
        }
      }
    }
  }
  EXPECT_GT(lines_with_states, 0u);
}

}  // namespace
}  // namespace tarvo::test
