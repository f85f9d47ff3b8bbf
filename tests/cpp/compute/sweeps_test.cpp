// A sweep computes one line, or every line of a command, with its final
// state in one pass (and a command's sweep alone its own line only): each
// line it gives must equal its entry's batch and final state bit for bit,
// over bars with missing values in front and inside, for short and long
// series and several argument sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/ma/ma.hpp"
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
using indicators::SweepRow;

std::string show_line(const Line& l) {
  return std::visit([](const auto& v) {
    std::vector<double> d(v.begin(), v.end());
    return detail::show(d);
  }, l);
}

// Each line a sweep gives (one only where `alone`) equals its entry's batch and
// final state over the bars b.
void expect_batch_and_state(const indicators::SweepFn fn, const Indicator& e, const std::vector<Arg>& args,
                            const Bars& b, bool alone, const std::string& where) {
  const auto in = entry_inputs(e, b);
  const auto s = spans(in);
  const Call c{e, s, args};
  const auto lines = fn(c);
  if (lines.empty()) return;  // the sweep declines: the line is computed alone
  if (alone) {
    EXPECT_EQ(lines.size(), 1u) << where << ": a sweep alone gives its own line only";
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LineRun& l) { return l.entry == &e; }))
      << where << ": the sweep does not give its own line";
  for (const LineRun& l : lines) {
    ASSERT_NE(l.entry, nullptr) << where;
    ASSERT_EQ(l.entry->command, e.command) << where;
    const auto sib_in = entry_inputs(*l.entry, b);
    const auto sib = spans(sib_in);
    const Call sc{*l.entry, sib, l.args};
    const std::string who = detail::cat(where, " line ", key_of(*l.entry));
    const Line want = l.entry->batch(sc);
    EXPECT_TRUE(same_line(l.line, want)) << who << "\n sweep " << show_line(l.line) << "\n batch " << show_line(want);
    const std::optional<ResumeState> state =
        l.entry->resume == Resume::State && l.entry->final_state ? l.entry->final_state(sc) : std::nullopt;
    if (l.entry->resume == Resume::State) {
      EXPECT_TRUE(same_state(l.state, state)) << who << ": the state differs from final_state";
    }
  }
}

// A first read finds a command's sweeps by its name: for each command of the
// table, and each name one letter longer or shorter at either end, the
// search reaches the row a scan of every row finds (none where none has it).
TEST(Sweeps, EachCommandReachesItsOwnRow) {
  const auto scanned = [](std::string_view name) -> const SweepRow* {
    for (const auto list : indicators::kSweepLists)
      for (const SweepRow& row : list)
        if (row.command == name) return &row;
    return nullptr;
  };
  for (const std::string_view name : indicators::command_names()) {
    const std::string s(name);
    for (const std::string& near : {s, s + "_", "a" + s, s.substr(0, s.size() - 1), s.substr(1)})
      EXPECT_EQ(indicators::sweep_row(near), scanned(near)) << near;
  }
}

TEST(Sweeps, EverySweepGivesEachLineAsItsBatchAndFinalState) {
  const auto rows = every_sweep();
  for (const SweepRow& row : rows) {
    for (const Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      for (const auto& args : sample_args(e)) {
        for (const std::size_t len : {0u, 3u, 40u, 400u}) {
          for (const int variant : {0, 1, 3}) {
            const Bars b = random_bars(len, variant, 7 + len + static_cast<std::uint64_t>(variant));
            for (const bool alone : {false, true}) {
              const auto fn = alone ? row.alone : row.combined;
              if (!fn) continue;
              expect_batch_and_state(fn, e, args, b, alone,
                                     detail::cat(key_of(e), " len ", len, " variant ", variant, alone ? " alone" : ""));
            }
          }
        }
      }
    }
  }
}

// A line read alone at its default arguments may take its state from the
// last bars only: over every length about that cut and every phase of the
// averages' re-anchoring, on clean, led, gapped and flat bars, it is still
// the state over the whole series.
TEST(Sweeps, AloneSweepsKeepTheWholeSeriesStateAtEveryLength) {
  for (const SweepRow& row : every_sweep()) {
    if (!row.alone) continue;
    for (const Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      const auto args = sample_args(e).front();
      for (const std::size_t len :
           {20u, 46u, 47u, 48u, 49u, 50u, 51u, 52u, 53u, 54u, 64u, 65u, 66u, 997u, 998u, 999u}) {
        for (const int variant : {0, 1, 2, 4}) {
          const Bars b = random_bars(len, variant, 31 * len + static_cast<std::uint64_t>(variant));
          expect_batch_and_state(row.alone, e, args, b, true,
                                 detail::cat(key_of(e), " len ", len, " variant ", variant));
        }
      }
    }
  }
}

// A first read of the variable-period average keeps the state of every
// period's average; over EMAs they are stepped together in one pass, each
// still the EMA of its period from its own first row (as a lone walk gives
// it), over groups of periods that end inside and past a group. Its run picks
// each row's value from them by the row's period (missing, below and above
// the range among them) as its batch does.
TEST(Sweeps, VariablePeriodEmaStateIsEveryPeriodsOwnWalk) {
  const Indicator* mavp = indicators::find_indicator("mavp");
  ASSERT_NE(mavp, nullptr);
  const auto run = indicators::sweep_of("mavp");
  ASSERT_NE(run, nullptr);
  struct Case {
    std::size_t lo, hi, len;
    int variant;
  };
  for (const Case k : {Case{2, 30, 1000, 0}, Case{2, 30, 1000, 3}, Case{5, 5, 50, 0}, Case{3, 19, 40, 1},
                       Case{1, 40, 300, 2}, Case{7, 23, 23, 0}, Case{1, 70, 500, 0}, Case{4, 9, 200, 4}}) {
    Bars b = random_bars(k.len, k.variant, 11 + k.len);
    // The periods, read from the open: a walk over the range and past it.
    for (std::size_t i = 0; i < k.len; ++i)
      b[0][i] = i % 17 == 5 ? NAN : static_cast<double>((i * 7) % (k.hi + 6)) - 2.5;
    const std::vector<double>& x = b[3];
    const auto st = indicators::ma::mavp_final_state(x, b[4], k.lo, k.hi, 1);
    const std::string where = detail::cat(k.lo, "..", k.hi, " len ", k.len, " variant ", k.variant);
    const std::uint64_t lb = indicators::ma::type_lookback(k.hi, 1);
    std::optional<ResumeState> want;
    if (lb < x.size()) {
      want = ResumeState{1.0};
      for (std::size_t p = k.lo; p <= k.hi && want; ++p) {
        const auto own = indicators::ma::ema_final_state(
            std::span<const double>(x).subspan(static_cast<std::size_t>(lb - indicators::ma::type_lookback(p, 1))), p);
        if (own) want->insert(want->end(), own->begin(), own->end());
        else want.reset();
      }
    }
    EXPECT_TRUE(same_state(st, want)) << where;
    const std::vector<Arg> args{Arg{std::uint64_t{k.lo}}, Arg{std::uint64_t{k.hi}}, Arg{std::uint64_t{1}}};
    expect_batch_and_state(run, *mavp, args, b, false, where);
  }
}

}  // namespace
}  // namespace tarvo::test
