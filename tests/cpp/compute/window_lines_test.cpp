// A line without a state (Resume::None) or resumed from its inputs alone
// (Resume::Rows) is refreshed from the rows of its lookback window only (or,
// resumed from its rows, from the rows its resume reaches back), so its value
// at a bar must not depend on any bar before that window. For every
// such line of the indicator table, over argument sets that suit it and every
// moving-average type, the batch over a long random walk must end as the batch
// over its last window + 1 + k bars ends. A line that fails carries
// history (a recursive average, a streak, a lookback shorter than the rows it
// reads) and needs a state.
//
// The running window sums are re-anchored once per window length counted from
// their first output, so a shorter series rounds them at other bars: values
// may differ by rounding (relative 1e-8 of the values compared), never more.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::Resume;

// The generic argument sets, and each moving-average type in turn.
std::vector<std::vector<Arg>> argument_sets(const Indicator& e) {
  auto sets = sample_args(e);
  const auto more = type_args(e);
  sets.insert(sets.end(), more.begin(), more.end());
  return sets;
}

// A line refreshed from its window: no state, or a final state it declines
// to give although its batch has values.
bool windowed(const Indicator& e, const Bars& bars, const std::vector<Arg>& args) {
  if (e.resume != Resume::State) return true;
  return !run_final(e, bars, args).has_value();
}

std::vector<double> as_floats(const indicators::Line& line) {
  if (const auto* f = std::get_if<std::vector<double>>(&line)) return *f;
  const auto& b = std::get<std::vector<std::uint8_t>>(line);
  return {b.begin(), b.end()};
}

// Lines known to read history without a state yet, with what they read.
// Remove a line here once it carries a state (or its lookback covers what it
// reads); the test then holds it to the rule.
const std::map<std::string, std::string>& pending() {
  static const std::map<std::string, std::string> m = {};
  return m;
}

// Argument sets that keep no state after a gap although their values depend
// on it: a T3 cascade whose last stage a NaN reaches before it is seeded never
// seeds (its batch is NaN from there on) and so has no state to carry that.
bool stateless_after_gap(const Indicator& e, const std::vector<Arg>& args) {
  for (std::size_t k = 0; k < e.params.size(); ++k)
    if (e.params[k].kind == ParamKind::MaType) {
      const auto t = std::get<std::uint64_t>(args[k]);
      if (t == 8) return true;
    }
  return false;
}

// The first bar whose value over the last window + 1 + k bars differs from
// its value over all bars, for one argument set; empty when none does.
// With `gap`, a few bars long before the window are missing.
std::string history_fault(const Indicator& e, const std::vector<Arg>& args, bool gap = false) {
  std::string name = key_of(e);
  for (const auto& a : args) name += " " + std::visit([](auto v) { return detail::cat(v); }, a);
  // A line resumed from its rows reads its reach before a new row.
  const std::vector<std::span<const double>> none;
  const std::uint64_t lb = std::max<std::uint64_t>(lookback_of(e, args), e.resume_needs(Call{e, none, args}).reach);
  if (lb >= 1000) return name + ": lookback " + std::to_string(lb) + " too long to check";
  const std::size_t len = 600 + static_cast<std::size_t>(lb);
  Bars bars = random_bars(len, 0, 77);
  if (gap)
    for (auto& s : bars)
      for (std::size_t i = 100; i < 103; ++i) s[i] = NAN;
  if (!windowed(e, bars, args)) return {};
  const auto full = as_floats(run_batch(e, bars, args));
  for (std::size_t k : {0u, 3u, 17u}) {
    const std::size_t m = static_cast<std::size_t>(lb) + 1 + k;
    Bars tail;
    for (const auto& s : bars) tail.emplace_back(s.end() - static_cast<std::ptrdiff_t>(m), s.end());
    const auto part = as_floats(run_batch(e, tail, args));
    double scale = 0.0;
    for (std::size_t j = 0; j <= k; ++j)
      if (std::isfinite(full[len - 1 - j])) scale = std::max(scale, std::fabs(full[len - 1 - j]));
    for (std::size_t j = 0; j <= k; ++j) {
      const double want = full[len - 1 - j], got = part[m - 1 - j];
      if (!same_value(got, want, 0.0, 1e-8 * scale))
        return detail::cat(name, ": bar ", len - 1 - j, " over the last ", m, " bars gives ", got, ", over all bars ",
                           want);
    }
  }
  return {};
}

class WindowLines : public testing::TestWithParam<const Indicator*> {};

TEST_P(WindowLines, DependOnNoBarBeforeTheirLookback) {
  const Indicator& e = *GetParam();
  if (pending().contains(key_of(e))) GTEST_SKIP() << key_of(e) << " reads history: " << pending().at(key_of(e));
  for (const auto& args : argument_sets(e))
    if (const auto fault = history_fault(e, args); !fault.empty()) ADD_FAILURE() << fault;
}

TEST_P(WindowLines, ForgetAMissingValueOnceItLeavesTheWindow) {
  const Indicator& e = *GetParam();
  if (pending().contains(key_of(e))) GTEST_SKIP() << key_of(e) << " reads history: " << pending().at(key_of(e));
  for (const auto& args : argument_sets(e)) {
    if (stateless_after_gap(e, args)) continue;
    if (const auto fault = history_fault(e, args, true); !fault.empty()) ADD_FAILURE() << "after a gap: " << fault;
  }
}

// The check catches a recursive average taken for a window line, and a
// lookback one bar short of what a line reads.
TEST(WindowLinesCheck, CatchesHistoryBeyondTheWindow) {
  Indicator ema = *indicators::find_indicator("ema");
  ema.resume = Resume::None;
  EXPECT_FALSE(history_fault(ema, {u(10)}).empty());
  Indicator mom = *indicators::find_indicator("mom");
  mom.resume = Resume::None;
  mom.needs = nullptr;
  EXPECT_TRUE(history_fault(mom, {u(10)}).empty());
  mom.lookback = indicators::Lookback{.stated = true, .reads = 1,
                                      .formula = [](const indicators::Wide* a) { return a[0] - 1; }};
  EXPECT_FALSE(history_fault(mom, {u(10)}).empty());
}

std::vector<const Indicator*> all_lines() {
  std::vector<const Indicator*> out;
  for (const auto& e : indicators::indicator_table()) out.push_back(&e);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowLines, testing::ValuesIn(all_lines()),
                         [](const testing::TestParamInfo<const Indicator*>& info) {
                           std::string name = key_of(*info.param);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace tarvo::test
