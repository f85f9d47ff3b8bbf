// The combined sweeps of kMoreFamilies, beside the check of every sweep at
// the sample arguments (Sweeps): started from any line of a command, a sweep
// serves every line of it whenever a row is present, each with the starting
// line's arguments by name (defaults elsewhere) and each line and state
// (a row-by-row line's present-row slot too) bit for bit as the entry's own
// batch and final_state give them, at the arguments and over the bars the
// sample check leaves out: every average type, odd and huge periods, reals
// off their defaults; interior gaps, flat stretches, and inputs whose present
// rows begin at different rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"
#include "table_calls.hpp"

namespace tarvo::indicators {
// A row shows as its command in the test's messages.
void PrintTo(const SweepRow& row, std::ostream* os) { *os << row.command; }
}  // namespace tarvo::indicators

namespace tarvo::test {
namespace {

using indicators::Bound;
using indicators::indicator_table;
using indicators::LineRun;
using indicators::SweepRow;

std::vector<const Indicator*> lines_of(std::string_view command) {
  std::vector<const Indicator*> out;
  for (const Indicator& e : indicator_table())
    if (e.command == command) out.push_back(&e);
  return out;
}

// The sample defaults with every count at `count` and every real scaled by
// `scale` (plus `shift`), each kept within its bound.
std::vector<Arg> counts_at(const Indicator& e, std::uint64_t count, double scale, double shift) {
  std::vector<Arg> a = sample_args(e).front();
  for (std::size_t k = 0; k < e.params.size(); ++k) {
    const Param& p = e.params[k];
    if (p.kind == ParamKind::Count)
      a[k] = u(p.bound == Bound::Within ? std::clamp(count, p.umin, p.umax) : std::max(p.umin, count));
    if (p.kind == ParamKind::Real) {
      const double v = p.f * scale + shift;
      a[k] = f(p.bound == Bound::RealWithin ? std::clamp(v, p.fmin, p.fmax) : v);
    }
  }
  return a;
}

std::vector<std::vector<Arg>> arg_sets(const Indicator& e) {
  auto sets = type_args(e);
  // Odd periods with the reals off their defaults; periods far beyond any
  // series (nothing but missing values, no state, no allocation that grows
  // with the period).
  sets.push_back(counts_at(e, 7, 0.75, 0.125));
  sets.push_back(counts_at(e, std::uint64_t{1} << 40, 1.0, 0.0));
  return sets;
}

// The bars: random_bars' interior gaps (variant 2) and flat stretch (4), and
// bars with only the close and the high missing in front (5).
Bars bars_of(std::size_t len, int variant, std::uint64_t seed) {
  if (variant < 5) return random_bars(len, variant, seed);
  Bars b = random_bars(len, 0, seed);
  for (std::size_t i = 0; i < std::min<std::size_t>(len, 7); ++i) b[3][i] = NAN;
  for (std::size_t i = 0; i < std::min<std::size_t>(len, 3); ++i) b[1][i] = NAN;
  return b;
}

bool same_line(const indicators::Line& a, const indicators::Line& b) {
  const auto* x = std::get_if<std::vector<double>>(&a);
  const auto* y = std::get_if<std::vector<double>>(&b);
  if (!x || !y) return a == b;
  if (x->size() != y->size()) return false;
  for (std::size_t i = 0; i < x->size(); ++i)
    if (!same_value((*x)[i], (*y)[i])) return false;
  return true;
}

bool same_state(const std::optional<ResumeState>& a, const std::optional<ResumeState>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (std::bit_cast<std::uint64_t>((*a)[i]) != std::bit_cast<std::uint64_t>((*b)[i]) &&
        !(std::isnan((*a)[i]) && std::isnan((*b)[i])))
      return false;
  return true;
}

std::string show_args(const std::vector<Arg>& args) {
  std::string s;
  for (const Arg& a : args)
    s += std::visit([](auto v) { return std::to_string(v); }, a) + " ";
  return s;
}

class CombinedSweeps : public ::testing::TestWithParam<SweepRow> {};

TEST_P(CombinedSweeps, ServeEveryLineWithTheArgumentsByName) {
  const SweepRow row = GetParam();
  const auto lines = lines_of(row.command);
  ASSERT_GE(lines.size(), 2u) << row.command;
  const std::vector<std::size_t> lengths = {1, 9, 130, 400};
  for (const Indicator* start : lines) {
    for (const auto& args : arg_sets(*start)) {
      for (std::size_t len : lengths) {
        for (int variant : {2, 4, 5}) {
          const Bars bars = bars_of(len, variant, 1000 * len + static_cast<std::uint64_t>(variant));
          const auto in = entry_inputs(*start, bars);
          const auto s = spans(in);
          const auto swept = row.combined(Call{*start, s, args});
          const std::string where = key_of(*start) + " args " + show_args(args) + "len " + std::to_string(len) +
                                    " variant " + std::to_string(variant);
          // A sweep may leave a command without a present row to its lines alone.
          if (first_present(in) == len && swept.empty()) continue;
          ASSERT_EQ(swept.size(), lines.size()) << where;
          std::set<const Indicator*> seen;
          for (const LineRun& r : swept) {
            ASSERT_NE(r.entry, nullptr) << where;
            EXPECT_EQ(r.entry->command, row.command) << where;
            seen.insert(r.entry);
            // The starting line keeps its arguments; a sibling takes them by name.
            ASSERT_EQ(r.args.size(), r.entry->params.size()) << where;
            for (std::size_t k = 0; k < r.entry->params.size(); ++k)
              for (std::size_t j = 0; j < start->params.size(); ++j)
                if (start->params[j].name == r.entry->params[k].name) {
                  EXPECT_EQ(r.args[k], args[j]) << where << " line " << key_of(*r.entry);
                }
            const Call call{*r.entry, s, r.args};
            EXPECT_TRUE(same_line(r.line, r.entry->batch(call))) << where << " line " << key_of(*r.entry);
            const auto state = r.entry->final_state ? r.entry->final_state(call) : std::nullopt;
            EXPECT_TRUE(same_state(r.state, state)) << where << " state of " << key_of(*r.entry);
          }
          EXPECT_EQ(seen.size(), lines.size()) << where;
        }
      }
    }
  }
}

// A command whose lines read other inputs than the starting one cannot be
// served from its inputs; an argument of the wrong kind is not served.
TEST(CombinedSweeps, DeclineWhatTheyCannotServe) {
  const Indicator& k = *indicators::find_indicator("stoch", "k");
  const Bars bars = random_bars(50, 0, 7);
  const auto in = entry_inputs(k, bars);
  const auto s = spans(in);
  const std::vector<Arg> wrong = {f(5.0), u(3), u(0), u(3), u(0)};
  EXPECT_TRUE(indicators::sweep_of("stoch")(Call{k, s, wrong}).empty());
  // Inputs of unequal lengths are not a frame's columns.
  auto shorter = in;
  shorter[2].pop_back();
  const auto t = spans(shorter);
  EXPECT_TRUE(indicators::sweep_of("stoch")(Call{k, t, sample_args(k).front()}).empty());
}

INSTANTIATE_TEST_SUITE_P(MoreFamilies, CombinedSweeps, ::testing::ValuesIn(indicators::kMoreFamilies),
                         [](const auto& info) { return std::string(info.param.command); });

}  // namespace
}  // namespace tarvo::test
