// The wide sweeps of the multi-line commands, as a first read over a frame's
// own columns takes them: every line they give must equal its entry's batch
// and final state bit for bit, over its own inputs among the frame's
// columns, also when those inputs begin their present rows at different
// bars (then a sweep may decline, but never give another value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "run_checks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::DefaultColumns;
using indicators::Line;
using indicators::LineRun;
using indicators::SweepRow;

// The bars of a case: random walks with missing rows in front of every
// series, inside them, in front of one series alone, or a value that is not
// finite inside the close.
struct BarsCase {
  std::string name;
  int variant;
  std::size_t lone_lead;  // leading missing rows of one series alone (0: none)
  std::size_t lone_series;
  bool infinite = false;
};

const BarsCase kCases[] = {
    {"plain", 0, 0, 0},
    {"leading missing rows", 1, 0, 0},
    {"interior missing rows", 2, 0, 0},
    {"leading and interior", 3, 0, 0},
    {"high begins later", 0, 7, 1},
    {"low begins later", 1, 15, 2},
    {"close begins later", 0, 4, 3},
    {"an infinite close", 0, 0, 0, true},
};

Bars case_bars(const BarsCase& k, std::size_t len, std::uint64_t seed) {
  Bars b = random_bars(len, k.variant, seed);
  for (std::size_t i = 0; i < std::min(len, k.lone_lead); ++i) b[k.lone_series][i] = NAN;
  if (k.infinite && len > 30) b[3][len / 2] = INFINITY;
  return b;
}

std::vector<SweepRow> wide_rows() {
  std::vector<SweepRow> rows;
  for (const SweepRow& r : every_sweep())
    if (r.wide) rows.push_back(r);
  return rows;
}

TEST(WideSweeps, EveryWideSweepGivesEachLineAsItsBatchAndFinalState) {
  for (const SweepRow& row : wide_rows()) {
    for (const Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      for (const auto& args : sample_args(e)) {
        for (const BarsCase& k : kCases) {
          for (const std::size_t len : {1u, 40u, 400u}) {
            const Bars b = case_bars(k, len, 11 + len);
            DefaultColumns cols;
            for (std::size_t s = 0; s < 5; ++s) cols.by_input[s] = b[s];
            const auto in = entry_inputs(e, b);
            const auto sp = spans(in);
            const auto lines = row.wide(Call{e, sp, args}, cols);
            const std::string where = detail::cat(key_of(e), " ", k.name, " len ", len);
            if (lines.empty()) continue;  // the sweep declines: each line is read alone
            ASSERT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const LineRun& l) { return l.entry == &e && l.args == args; }))
                << where << ": the sweep does not give the line read";
            for (const LineRun& l : lines)
              expect_batch_and_state(l, b, where, [](const indicators::Indicator&) { return true; });
          }
        }
      }
    }
  }
}

// A sibling takes the read line's argument of the same name, and its
// default where the read line has no such parameter.
TEST(WideSweeps, SiblingsTakeTheReadLinesArgumentsByName) {
  const Bars b = random_bars(60, 0, 3);
  DefaultColumns cols;
  for (std::size_t s = 0; s < 5; ++s) cols.by_input[s] = b[s];
  struct Case {
    std::string_view command, line;
    std::vector<Arg> args;
    std::string_view sibling;
    std::vector<Arg> want;
  };
  const std::vector<Case> cases = {
      {"macd", "", {u(5), u(9)}, "signal", {u(5), u(9), u(9)}},
      {"macd", "histogram", {u(5), u(9), u(4)}, "", {u(5), u(9)}},
      {"boll", "upper", {u(7), f(1.5)}, "", {u(7)}},
      {"keltner", "lower", {u(14), u(7), f(1.5)}, "", {u(14)}},
      {"boll", "lower", {u(7), f(1.5)}, "upper", {u(7), f(1.5)}},
      {"macdfix", "", {}, "signal", {u(9)}},
  };
  for (const Case& k : cases) {
    const Indicator* e = indicators::find_indicator(k.command, k.line);
    const Indicator* want_e = indicators::find_indicator(k.command, k.sibling);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(want_e, nullptr);
    const auto row = indicators::sweep_row(k.command);
    ASSERT_NE(row, nullptr) << k.command;
    const auto in = entry_inputs(*e, b);
    const auto sp = spans(in);
    const auto lines = row->wide(Call{*e, sp, k.args}, cols);
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const LineRun& l) { return l.entry == want_e; });
    ASSERT_NE(it, lines.end()) << k.command << "." << k.sibling;
    EXPECT_EQ(it->args, k.want) << k.command << "." << k.line << " -> " << k.sibling;
  }
}

}  // namespace
}  // namespace tarvo::test
