// ADXR, Connors RSI, the window moments, the mass index, the TSI, the
// stochastic momentum index, the price oscillators over exponential
// averages and their cascades, the extended MACD over simple, weighted and
// exponential averages and their cascades in any mix (its signal also
// over the triangular average, its line where a part beside it walks at a
// cut), and the stochastics over the first three
// (slow %K and fast %D also over the cascades, KAMA, MAMA and the
// triangular average, slow %D's averages too, in any mix but a triangular
// slow %K under %D), read
// alone and asked for their states along the rows: each must be the line's final state over the rows before it, bit for
// bit, and the values and final state must not change with the request, over
// whole-number bars (ties), a flat stretch longer than the spacing, missing
// bars in front and inside, and infinite prices late in the rows (the states
// past them hold what their sums count apart). A moment over more than 64
// rows hands out none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"
#include "run_checks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

enum class Shape { Plain, Whole, Flat, Inf };

// random_bars, the prices whole numbers (many equal highs and lows), flat
// over rows 300..700, or an infinite high, close and low at rows 1300, 1320
// and 1340.
Bars shaped_bars(std::size_t len, int variant, Shape shape, std::uint64_t seed) {
  Bars b = random_bars(len, variant, seed);
  for (std::size_t i = 0; i < len; ++i) {
    if (shape == Shape::Whole)
      for (std::size_t s = 0; s < 4; ++s) b[s][i] = std::round(b[s][i] / 2.0);
    if (shape == Shape::Flat && i >= 300 && i < 700)
      for (std::size_t s = 0; s < 4; ++s) b[s][i] = std::isnan(b[s][i]) ? b[s][i] : 100.0;
  }
  if (shape == Shape::Inf && len > 1340) {
    b[1][1300] = INFINITY;
    b[3][1320] = -INFINITY;
    b[2][1340] = -INFINITY;
  }
  return b;
}

TEST(LineStatesAlong, EachIsTheFinalStateThere) {
  struct Case {
    const char* command;
    std::vector<std::uint64_t> args;
    int variant;  // random_bars': 0 clean, 1 missing in front, 2 missing inside
    Shape shape;
    bool hands_out;
    const char* line = "";
    std::size_t spread = 1;  // a line whose states cost more keeps them this many times as far apart
    bool by_block = false;   // a cascade's own run hands its states out after each block of its pass
    std::size_t seeded = 0;  // about the row past which all its parts are seeded, where that is late
  };
  using enum Shape;
  const Case cases[] = {
      {"adxr", {14}, 0, Plain, true},
      {"adxr", {1}, 0, Plain, true},
      {"adxr", {5}, 2, Whole, true},
      {"adxr", {30}, 1, Flat, true},
      {"crsi", {3, 2, 100}, 0, Plain, true},
      {"crsi", {2, 9, 10}, 1, Whole, true},  // the streak's RSI seeded last
      {"crsi", {14, 3, 5}, 2, Flat, true},
      {"skew", {22}, 0, Plain, true},
      {"kurt", {4}, 2, Flat, true},
      {"sem", {64}, 1, Plain, true},
      {"sem", {65}, 0, Plain, false},
      {"skew", {100}, 0, Plain, false},
      {"mass_index", {25}, 0, Plain, true, "", 2},
      {"mass_index", {1}, 1, Whole, true, "", 2},
      {"mass_index", {9}, 2, Flat, true, "", 2},
      {"mass_index", {30}, 0, Inf, true, "", 2},
      {"tsi", {25, 13}, 0, Plain, true},
      {"tsi", {9, 4}, 1, Whole, true},
      {"tsi", {1, 1}, 2, Flat, true},
      {"tsi", {13, 25}, 0, Inf, true},
      {"stoch_momentum", {10, 3, 3}, 0, Plain, true},
      {"stoch_momentum", {1, 1, 1}, 1, Whole, true, "signal"},
      {"stoch_momentum", {14, 5, 9}, 2, Flat, true, "signal"},  // the walk copied past a missing high
      {"stoch_momentum", {10, 3, 3}, 0, Flat, true},
      {"stoch_momentum", {20, 2, 3}, 0, Inf, true, "signal"},
      // Exponential parts settled from their lines (before a seed, none).
      {"apo", {12, 26, 1}, 0, Plain, true},
      {"apo", {3, 40, 1}, 1, Whole, true},
      {"ppo", {12, 26, 1}, 2, Flat, true},
      {"ppo", {26, 12, 1}, 0, Inf, true},
      {"apo", {12, 26, 3}, 0, Plain, true},
      {"ppo", {5, 9, 8}, 1, Whole, true},
      {"apo", {12, 26, 4}, 2, Plain, true},  // a missing close loses the chains
      // KAMA parts from their lines' values and their last anchors' windows;
      // past a missing or infinite close their lines are NaN and the parts
      // walk on from the state before.
      {"apo", {12, 26, 6}, 0, Plain, true},
      {"ppo", {10, 30, 6}, 2, Inf, true},
      {"apo", {3, 40, 6}, 1, Whole, true},
      // MAMA parts from their walks' states, copied at the rows asked.
      {"apo", {12, 26, 7}, 0, Plain, true},
      {"ppo", {5, 20, 7}, 2, Inf, true},
      {"apo", {12, 26, 5}, 0, Plain, false},
      {"macdext", {12, 1, 26, 1}, 0, Plain, true, "", 2},
      {"macdext", {5, 2, 30, 1}, 2, Whole, true, "", 2},
      {"macdext", {12, 1, 26, 1}, 1, Inf, true, "", 2},
      {"macdext", {12, 1, 26, 8}, 0, Plain, true, "", 2},
      {"macdext", {12, 3, 26, 0}, 0, Inf, true, "", 2},
      {"macdext", {12, 1, 26, 1, 9, 1}, 0, Plain, true, "signal", 2},
      {"macdext", {12, 0, 26, 1, 9, 2}, 1, Flat, true, "signal", 2},
      {"macdext", {12, 0, 26, 0, 9, 1}, 0, Inf, true, "signal", 2},
      {"macdext", {5, 1, 30, 0, 4, 0}, 1, Whole, true, "histogram", 2},
      {"macdext", {12, 0, 26, 0}, 2, Plain, true, "", 2},
      {"macdext", {12, 1, 26, 1, 9, 1}, 1, Flat, true, "signal", 2},
      {"macdext", {12, 1, 26, 1, 9, 1}, 2, Inf, true, "histogram", 2},
      {"macdext", {7, 1, 19, 1, 4, 1}, 0, Whole, true, "histogram", 2},
      {"macdext", {12, 1, 26, 1, 9, 4}, 0, Plain, true, "signal", 2},
      {"macdext", {12, 0, 26, 3, 9, 8}, 1, Flat, true, "histogram", 2},
      {"macdext", {3, 4, 7, 2, 5, 3}, 2, Whole, true, "signal", 2},
      {"macdext", {12, 0, 26, 0, 9, 7}, 1, Plain, true, "signal", 2},
      {"macdext", {12, 7, 26, 1, 9, 7}, 2, Whole, true, "histogram", 2},
      {"macdext", {12, 6, 26, 1}, 0, Plain, true, "", 2},
      {"macdext", {12, 0, 26, 6}, 2, Flat, true, "", 2},
      {"macdext", {12, 1, 26, 1, 9, 6}, 1, Plain, true, "signal", 2},
      {"macdext", {12, 6, 26, 6, 9, 6}, 2, Inf, true, "histogram", 2},
      // The stochastics' averages over exponential ones, alone or mixed with
      // simple and weighted ones, each settled from its line's value.
      {"stoch", {5, 3, 1, 3, 0}, 0, Plain, true, "k"},
      {"stoch", {14, 3, 1, 3, 1}, 1, Whole, true, "d"},
      {"stoch", {5, 3, 0, 3, 1}, 2, Flat, true, "d"},
      {"stoch", {9, 4, 1, 6, 2}, 0, Inf, true, "d"},
      {"stoch", {5, 3, 6, 3, 6}, 2, Plain, true, "d"},
      {"stoch", {5, 3, 0, 3, 6}, 0, Inf, true, "d"},
      // Slow %K and fast %D over the types whose own run hands out its
      // states: a cascade's after each block, KAMA's at the rows asked.
      {"stoch", {5, 3, 3, 3, 0}, 0, Plain, true, "k", 1, true},
      {"stoch", {9, 4, 8, 3, 0}, 2, Whole, true, "k", 1, true},
      {"stochf", {5, 3, 4}, 1, Flat, true, "d", 1, true},
      {"stoch", {5, 3, 6, 3, 0}, 0, Inf, true, "k"},
      {"stochf", {14, 10, 6}, 2, Plain, true, "d"},
      {"stochf", {5, 3, 7}, 0, Plain, true, "d"},
      {"stoch", {5, 3, 7, 3, 0}, 1, Inf, true, "k"},
      // Slow %D over a cascade or MAMA: its run keeps its stages (MAMA's
      // walk's state) at the rows its states stand after, over slow %K of
      // each type that settles from its line.
      {"stoch", {5, 3, 1, 3, 4}, 0, Plain, true, "d"},
      {"stoch", {5, 3, 0, 3, 3}, 0, Plain, true, "d"},
      {"stoch", {5, 3, 0, 3, 4}, 2, Whole, true, "d"},
      {"stoch", {5, 3, 0, 3, 7}, 1, Flat, true, "d"},
      {"stoch", {5, 3, 0, 3, 8}, 0, Inf, true, "d"},
      {"stoch", {14, 3, 1, 5, 3}, 1, Inf, true, "d"},
      {"stoch", {9, 4, 6, 3, 8}, 2, Plain, true, "d"},
      {"stoch", {5, 3, 2, 3, 7}, 0, Whole, true, "d"},
      {"stoch", {5, 3, 6, 9, 7}, 2, Inf, true, "d"},
      // Slow %K a cascade or MAMA under %D: its run keeps its stages (MAMA's
      // walk's state) at every row the states may stand after, under %D of
      // each type that settles from its line or its run; the states stand
      // from the first of those rows past both parts' seeds (a wide fast %K
      // or a long %D seeds them late).
      {"stoch", {5, 3, 3, 3, 4}, 0, Plain, true, "d"},
      {"stoch", {5, 3, 8, 3, 7}, 2, Flat, true, "d"},
      {"stoch", {5, 3, 7, 3, 0}, 1, Whole, true, "d"},
      {"stoch", {5, 3, 3, 3, 0}, 1, Plain, true, "d"},
      {"stoch", {5, 3, 4, 3, 1}, 2, Inf, true, "d"},
      {"stoch", {9, 4, 7, 5, 3}, 0, Inf, true, "d"},
      {"stoch", {5, 3, 8, 3, 6}, 1, Flat, true, "d"},
      {"stoch", {14, 3, 4, 3, 2}, 2, Whole, true, "d"},
      {"stoch", {5, 3, 7, 3, 7}, 2, Plain, true, "d"},
      {"stoch", {5, 3, 3, 9, 8}, 0, Flat, true, "d"},
      {"stoch", {5, 3, 8, 3, 1}, 0, Whole, true, "d"},
      {"stoch", {5, 3, 4, 3, 3}, 1, Inf, true, "d"},
      {"stoch", {150, 3, 3, 3, 0}, 0, Plain, true, "d", 1, false, 150},
      {"stoch", {120, 4, 7, 3, 4}, 2, Inf, true, "d", 1, false, 150},
      {"stoch", {5, 3, 8, 120, 1}, 2, Whole, true, "d", 1, false, 130},
      {"stochf", {5, 3, 1}, 1, Flat, true, "d"},
      {"stochf", {14, 9, 1}, 0, Inf, true, "d"},
      // The triangular average over a line no frame holds (the MACD line,
      // %K): its run keeps its walk at the rows the states stand after,
      // formed from the first averages of its pass (periods 1 and 2 keep
      // one first average, 30 a window longer than the spacing). Over the
      // close (apo, the MACD line) it forms its state at a cut from its last
      // rows instead, as do the simple and weighted parts beside it, so such
      // a line hands out none; beside a part a cut walks for (exponential,
      // cascade, KAMA, MAMA) the MACD line keeps it by its run, fast or
      // slow. Under %D a triangular slow %K keeps its walk at the rows %D's
      // states may stand after, as a cascade does.
      {"macdext", {12, 0, 26, 0, 9, 5}, 0, Plain, true, "signal", 2},
      {"macdext", {12, 5, 26, 0, 9, 5}, 1, Flat, true, "histogram", 2},
      {"macdext", {12, 1, 26, 5, 4, 5}, 2, Inf, true, "signal", 2},
      {"macdext", {3, 5, 7, 5, 30, 5}, 2, Whole, true, "histogram", 2},
      {"macdext", {12, 0, 26, 0, 1, 5}, 1, Inf, true, "signal", 2},
      {"macdext", {12, 6, 26, 3, 2, 5}, 0, Flat, true, "histogram", 2},
      {"macdext", {12, 5, 26, 5}, 0, Plain, false, "", 2},
      {"macdext", {12, 5, 26, 0}, 1, Inf, false, "", 2},
      {"macdext", {12, 2, 26, 5}, 2, Flat, false, "", 2},
      {"macdext", {12, 5, 26, 1}, 0, Plain, true, "", 2},
      {"macdext", {12, 1, 26, 5}, 1, Whole, true, "", 2},
      {"macdext", {12, 5, 26, 3}, 2, Flat, true, "", 2},
      {"macdext", {12, 3, 26, 5}, 0, Inf, true, "", 2},
      {"macdext", {12, 5, 26, 4}, 1, Inf, true, "", 2},
      {"macdext", {12, 4, 26, 5}, 2, Plain, true, "", 2},
      {"macdext", {12, 5, 26, 6}, 0, Flat, true, "", 2},
      {"macdext", {12, 6, 26, 5}, 2, Inf, true, "", 2},
      {"macdext", {12, 5, 26, 7}, 1, Plain, true, "", 2},
      {"macdext", {12, 7, 26, 5}, 0, Whole, true, "", 2},
      {"macdext", {12, 5, 26, 8}, 2, Whole, true, "", 2},
      {"macdext", {12, 8, 26, 5}, 1, Flat, true, "", 2},
      {"macdext", {2, 5, 26, 1}, 1, Inf, true, "", 2},
      {"macdext", {1, 5, 9, 7}, 2, Flat, true, "", 2},
      {"macdext", {30, 5, 40, 3}, 0, Plain, true, "", 2},
      {"macdext", {3, 6, 30, 5}, 2, Whole, true, "", 2},
      {"stoch", {5, 3, 5, 3, 0}, 0, Plain, true, "k"},
      {"stoch", {9, 4, 5, 3, 0}, 2, Inf, true, "k"},
      {"stoch", {14, 30, 5, 3, 0}, 1, Whole, true, "k"},
      {"stochf", {5, 3, 5}, 1, Flat, true, "d"},
      {"stochf", {14, 2, 5}, 2, Whole, true, "d"},
      {"stoch", {5, 3, 0, 3, 5}, 0, Plain, true, "d"},
      {"stoch", {5, 3, 1, 9, 5}, 1, Inf, true, "d"},
      {"stoch", {14, 3, 6, 1, 5}, 2, Flat, true, "d"},
      {"stoch", {5, 3, 2, 30, 5}, 0, Whole, true, "d"},
      {"stoch", {5, 3, 5, 3, 0}, 0, Plain, true, "d"},
      {"stoch", {9, 4, 5, 3, 3}, 2, Inf, true, "d"},
      {"stoch", {5, 3, 5, 30, 7}, 1, Flat, true, "d"},
  };
  for (const Case& k : cases) {
    const indicators::SweepRow* row = indicators::sweep_row(k.command);
    ASSERT_NE(row, nullptr) << k.command;
    ASSERT_NE(row->alone, nullptr) << k.command;
    const indicators::Indicator* e = indicators::find_indicator(k.command, k.line);
    ASSERT_NE(e, nullptr) << k.command;
    std::vector<Arg> args;
    for (const std::uint64_t a : k.args) args.push_back(u(a));
    const Bars b = shaped_bars(1500, k.variant, k.shape, 7 + k.args[0]);
    const auto in = entry_inputs(*e, b);
    const auto s = spans(in);
    const Call call{*e, s, args};
    const std::string where = detail::cat(k.command, ".", k.line, ":", k.args[0], " variant ", k.variant, " shape ",
                                          static_cast<int>(k.shape));
    const kernels::StatesAlong along = asked_along(*row, call, b, k.hands_out, where);
    if (along.kept().empty()) continue;
    // The first stands within the spacing of the first row the line has a
    // state after, and the last at the last row asked.
    const std::size_t first = first_state_row(*e, s, args), every = k.by_block ? 256 : 40 * k.spread;
    EXPECT_LE(along.kept().front().first, std::max({first, every, k.seeded}) + every) << where;
    const std::size_t last = expect_states_along(along, *e, s, args, where);
    if (k.by_block) {
      EXPECT_GE(last + every, 1499u) << where;
    } else {
      EXPECT_EQ(last, 1499u) << where;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
