// Indicators of indicators: every line of the table over operands with a
// leading warm-up (ma:5, ema:10, rsi:14 of the bars) computes exactly, bit
// for bit, as the same line over the operands' present tail, padded in front
// with missing values (false in a bool line); so do the final-state and
// resume forms, also after rows were dropped from the front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::find_indicator;
using indicators::Line;
using indicators::Resume;
using indicators::ResumeAt;

struct Operand {
  const char* command;
  std::uint64_t period;
};
constexpr Operand kOperands[] = {{"ma", 5}, {"ema", 10}, {"rsi", 14}};

Series operand_of(const Operand& op, const Series& x) {
  const Indicator& e = *find_indicator(op.command);
  const std::vector<Arg> args = e.params.size() == 2 ? std::vector<Arg>{u(op.period), u(0)} : std::vector<Arg>{u(op.period)};
  const std::vector<std::span<const double>> in{x};
  return std::get<0>(e.batch(Call{e, in, args}));
}

// The entry's inputs with the operand applied to every one of them, or to
// the last alone (the operands then start at different rows). Truth values
// stay as they are.
std::vector<Series> composed(const Indicator& e, const Bars& b, const Operand& op, bool last_only) {
  auto in = entry_inputs(e, b);
  for (std::size_t k = 0; k < in.size(); ++k)
    if (e.inputs[k] != Input::Flags && (!last_only || k + 1 == in.size())) in[k] = operand_of(op, in[k]);
  return in;
}

// The entry's lookback for the Count arguments.
std::size_t lookback_of(const Indicator& e, const std::vector<Arg>& args) {
  std::vector<std::uint64_t> a;
  for (const auto& x : args) a.push_back(std::holds_alternative<std::uint64_t>(x) ? std::get<std::uint64_t>(x) : 0);
  return static_cast<std::size_t>(e.lookback_rows(a));
}

std::vector<Series> from_row(const std::vector<Series>& in, std::size_t p) {
  std::vector<Series> out;
  for (const auto& s : in) out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(std::min(p, s.size())), s.end());
  return out;
}

std::vector<Series> upto(const std::vector<Series>& in, std::size_t n) {
  std::vector<Series> out;
  for (const auto& s : in) out.emplace_back(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(n, s.size())));
  return out;
}

Line run(const Indicator& e, const std::vector<Series>& in, const std::vector<Arg>& args) {
  const auto s = spans(in);
  return e.batch(Call{e, s, args});
}

std::optional<ResumeState> final_of(const Indicator& e, const std::vector<Series>& in, const std::vector<Arg>& args) {
  const auto s = spans(in);
  return e.final_state(Call{e, s, args});
}

// The line over the tail from p, in the caller's rows.
std::vector<double> expected(const Indicator& e, const std::vector<Series>& in, const std::vector<Arg>& args,
                             std::size_t p) {
  const Line tail = run(e, from_row(in, p), args);
  std::vector<double> out(p, e.flags ? 0.0 : NAN);
  std::visit([&](const auto& v) {
    for (auto x : v) out.push_back(static_cast<double>(x) + (e.positions ? static_cast<double>(p) : 0.0));
  }, tail);
  return out;
}

std::vector<double> as_doubles(const Line& l) {
  return std::visit([](const auto& v) { return std::vector<double>(v.begin(), v.end()); }, l);
}

// The first mismatch of got against want, or -1.
std::ptrdiff_t first_difference(std::span<const double> got, std::span<const double> want, double rtol = 0.0) {
  if (got.size() != want.size()) return static_cast<std::ptrdiff_t>(std::min(got.size(), want.size()));
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!same_value(got[i], want[i], rtol, rtol)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// Resumes the kernels document as agreeing within a tolerance: the Hilbert
// trend line's window sums round apart.
double resume_rtol(const Indicator& e) {
  if (e.command == "ht_trendline") return 1e-12;
  return 0.0;
}

std::vector<const Indicator*> every_line() {
  std::vector<const Indicator*> out;
  for (const auto& e : indicators::indicator_table()) out.push_back(&e);
  return out;
}

class PresentTail : public testing::TestWithParam<const Indicator*> {};

TEST_P(PresentTail, EveryFormComputesOverTheOperandsPresentTail) {
  const Indicator& e = *GetParam();
  if (std::all_of(e.inputs.begin(), e.inputs.end(), [](Input in) { return in == Input::Flags; }))
    GTEST_SKIP() << "truth values have no warm-up";
  const auto args = sample_args(e).front();
  const double rtol = resume_rtol(e);
  const Bars bars = random_bars(240, 0, 4242);
  for (const Operand& op : kOperands)
    for (bool last_only : {false, true}) {
      const std::string at = key_of(e) + " over " + op.command + (last_only ? " (last input)" : "");
      const auto in = composed(e, bars, op, last_only);
      const std::size_t p = first_present(in);
      ASSERT_GT(p, 0u) << at;
      const auto full = as_doubles(run(e, in, args));
      const auto want = expected(e, in, args, p);
      const auto bad = first_difference(full, want);
      ASSERT_EQ(bad, -1) << at << ": row " << bad << " batch " << full[bad] << " tail " << want[bad];
      if (e.resume == Resume::None) continue;

      // The final state equals the tail's, the first present row added.
      const auto st_full = final_of(e, in, args);
      auto st_tail = final_of(e, from_row(in, p), args);
      ASSERT_EQ(st_full.has_value(), st_tail.has_value()) << at;
      if (st_tail && e.resume == Resume::State) {
        st_tail->back() = static_cast<double>(p);
        ASSERT_EQ(first_difference(*st_full, *st_tail), -1) << at << ": final state";
      }
      // Resumes from states over a prefix, also after rows were dropped from
      // the front (an even count: the engine keeps the Hilbert parity), and
      // from states short of the first row its kernel resumes from, counted
      // from the tail's first row (13 and 40 rows into a Hilbert line's).
      const std::vector<Arg> a = args;
      const auto needs = e.resume_needs(Call{e, {}, a});
      const std::size_t first = needs.first_start, len = full.size();
      for (std::size_t k : {std::size_t{0}, p - 1, p, p + 1, p + 13, p + 40, p + first, p + first + 7, len / 2, len - 1,
                            len}) {
        if (k > len) continue;
        const auto st = e.resume == Resume::Rows ? std::optional<ResumeState>(ResumeState{}) : final_of(e, upto(in, k), args);
        if (!st) continue;
        for (std::size_t drop : {std::size_t{0}, std::size_t{2}, p & ~std::size_t{1}, (p + 2) & ~std::size_t{1}}) {
          const std::size_t margin = std::max<std::size_t>({needs.reach, first, lookback_of(e, args)});
          if (drop > 0 && (drop > k || k - drop < margin + 1)) continue;
          const auto rest = from_row(in, drop);
          const auto s = spans(rest);
          const auto r = e.resume_from(Call{e, s, args}, ResumeAt{k - drop, *st, drop});
          const std::string where = at + " start " + std::to_string(k) + " drop " + std::to_string(drop);
          // Handed the tail from its first row, a resume short of the rows
          // its kernel resumes from computes the tail afresh.
          if (!r) {
            EXPECT_TRUE(k > p && k - p < first && drop > p) << where << ": declined";
            continue;
          }
          const auto got_bad = first_difference(r->first, std::span<const double>(full).subspan(k), rtol);
          EXPECT_EQ(got_bad, -1) << where << ": row " << k + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got_bad, 0));
          if (e.resume == Resume::State) {
            EXPECT_EQ(first_difference(r->second, *st_full, rtol), -1) << where << ": state";
          }
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PresentTail, testing::ValuesIn(every_line()),
                         [](const testing::TestParamInfo<const Indicator*>& info) {
                           std::string name = key_of(*info.param);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_" + std::to_string(info.index);
                         });

// The directives that gave a column of NaN: their values start once the
// operand has its first value plus the line's own warm-up.
TEST(PresentTail, ComposedDirectivesHaveValues) {
  const Bars bars = random_bars(400, 0, 77);
  const Series close = bars[3];
  struct Case {
    const char* command;
    std::vector<Arg> args;
    Operand op;
    std::size_t first_value;  // the operand's warm-up plus the line's lookback
  };
  const Case cases[] = {
      {"rsi", {u(14)}, {"ma", 5}, 4 + 14},          {"stddev", {u(20), f(1.0)}, {"rsi", 14}, 14 + 19},
      {"linearreg", {u(14)}, {"ema", 10}, 9 + 13},  {"ht_dcperiod", {}, {"ma", 3}, 2 + 32},
      {"sum", {u(5)}, {"ma", 5}, 4 + 4},            {"cci", {u(14)}, {"ma", 5}, 4 + 13},
  };
  for (const auto& c : cases) {
    const Indicator& e = *find_indicator(c.command);
    std::vector<Series> in(e.inputs.size(), operand_of(c.op, close));
    const auto out = as_doubles(run(e, in, c.args));
    EXPECT_TRUE(std::isnan(out[c.first_value - 1])) << c.command;
    EXPECT_FALSE(std::isnan(out[c.first_value])) << c.command;
    EXPECT_FALSE(std::isnan(out.back())) << c.command;
  }
  // correl:20@close,(ma:5): the pair is present from row 4.
  const Indicator& correl = *find_indicator("correl");
  const std::vector<Series> pair{close, operand_of({"ma", 5}, close)};
  const auto out = as_doubles(run(correl, pair, {u(20)}));
  EXPECT_TRUE(std::isnan(out[4 + 18]));
  EXPECT_FALSE(std::isnan(out[4 + 19]));
}

}  // namespace
}  // namespace tarvo::test
