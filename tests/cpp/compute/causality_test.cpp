// Causality of every line of the indicator table: the value at row k depends
// on rows 0..k only, so a batch over more bars never changes an earlier row,
// bit for bit. Run over every entry with the argument sets that suit it, on
// bars with and without missing values, cut at lengths around the lookback
// (where a line first gives a value) and further on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "table_calls.hpp"

namespace tarvo::test {
namespace {

// Row i of a line as a float (a bool line as 0 or 1).
double at(const indicators::Line& line, std::size_t i) {
  if (const auto* v = std::get_if<std::vector<double>>(&line)) return (*v)[i];
  return std::get<std::vector<std::uint8_t>>(line)[i];
}

std::size_t size_of(const indicators::Line& line) {
  return std::visit([](const auto& v) { return v.size(); }, line);
}

bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The first row where the batch over the first `cut` bars differs from the
// batch over all bars, with both values; empty when none does.
std::string first_change(const Indicator& e, const std::vector<Arg>& args, const Bars& bars, std::size_t cut) {
  const auto whole = run_batch(e, bars, args);
  const auto part = run_batch(e, detail::prefix(bars, cut), args);
  if (size_of(part) != cut) return "a batch over " + std::to_string(cut) + " bars gave " + std::to_string(size_of(part));
  for (std::size_t i = 0; i < cut; ++i)
    if (!same_bits(at(part, i), at(whole, i)))
      return "row " + std::to_string(i) + " over " + std::to_string(cut) + " bars is " + std::to_string(at(part, i)) +
             ", over " + std::to_string(size_of(whole)) + " it is " + std::to_string(at(whole, i));
  return {};
}

struct BarsCase {
  const char* name;
  int variant;  // random_bars: 0 clean, 1 leading NaN, 2 interior NaN, 3 both, 4 flat run
  std::uint64_t seed;
};

constexpr BarsCase kBars[] = {
    {"clean", 0, 11}, {"leading missing", 1, 12}, {"interior missing", 2, 13},
    {"leading and interior missing", 3, 14}, {"flat run", 4, 15}, {"interior missing", 2, 16},
};

// Bars with a run of whole missing bars inside, and one missing close.
Bars gapped_bars(std::size_t len, std::uint64_t seed) {
  Bars b = random_bars(len, 0, seed);
  for (std::size_t i = len / 3; i < len / 3 + 6 && i < len; ++i)
    for (auto& s : b) s[i] = NAN;
  if (len > 10) b[3][len - 7] = NAN;
  return b;
}

// The lengths a batch is cut at: around the lookback, where the first
// values appear, and a few further on.
std::vector<std::size_t> cuts(std::uint64_t lookback, std::size_t len) {
  std::vector<std::size_t> out;
  for (std::uint64_t d : {0, 1, 2, 3}) {
    if (lookback + d >= 1 && lookback + d < len) out.push_back(static_cast<std::size_t>(lookback + d));
    if (lookback >= d + 1 && lookback - d < len) out.push_back(static_cast<std::size_t>(lookback - d));
  }
  for (std::size_t c : {len / 2, len - 9, len - 1})
    if (c >= 1 && c < len) out.push_back(c);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool any_count(const Indicator& e) {
  return std::any_of(e.params.begin(), e.params.end(), [](const Param& p) { return p.kind == ParamKind::Count; });
}

// Argument sets beyond the table's defaults and least values, by command.
std::vector<std::vector<Arg>> drawn_args(const Indicator& e) {
  auto sets = sample_args(e);
  for (auto& more : type_args(e)) sets.push_back(std::move(more));
  // Every count at 70: the window statistics take another path beyond 64.
  auto longer = sets.front();
  bool any = false;
  for (std::size_t k = 0; k < e.params.size(); ++k) {
    const Param& p = e.params[k];
    if (p.kind != ParamKind::Count || p.umax < 70 || p.umin > 70) continue;
    longer[k] = u(70);
    any = true;
  }
  if (any && e.ordered.low < 0) sets.push_back(std::move(longer));
  // Two sets of counts drawn from [least, 40] (a fixed seed per entry).
  std::mt19937_64 rng(std::hash<std::string>{}(key_of(e)));
  for (int draw = 0; draw < 2 && any_count(e); ++draw) {
    auto a = sets.front();
    for (std::size_t k = 0; k < e.params.size(); ++k) {
      const Param& p = e.params[k];
      if (p.kind != ParamKind::Count) continue;
      const std::uint64_t hi = std::max<std::uint64_t>(p.umin, std::min<std::uint64_t>(p.umax, 40));
      a[k] = u(p.umin + rng() % (hi - p.umin + 1));
    }
    if (e.ordered.low >= 0) {
      auto& lo = std::get<std::uint64_t>(a[e.ordered.low]);
      auto& hi = std::get<std::uint64_t>(a[e.ordered.high]);
      if (lo > hi) std::swap(lo, hi);
    }
    sets.push_back(std::move(a));
  }
  return sets;
}

TEST(Causality, EveryLineAtRowKReadsRowsUpToKOnly) {
  std::vector<std::string> faults;
  for (const Indicator& e : indicators::indicator_table()) {
    for (const auto& args : drawn_args(e)) {
      const std::uint64_t lb = lookback_of(e, args);
      if (lb > 400) continue;  // a lookback beyond the bars: nothing to compare but NaN
      const std::size_t len = static_cast<std::size_t>(lb) + 60;
      std::vector<std::pair<std::string, Bars>> all;
      for (const auto& c : kBars) all.emplace_back(c.name, random_bars(len, c.variant, c.seed));
      all.emplace_back("run of missing bars", gapped_bars(len, 17));
      for (const auto& [name, bars] : all)
        for (std::size_t cut : cuts(lb, len)) {
          const std::string f = first_change(e, args, bars, cut);
          if (!f.empty()) {
            std::string a;
            for (const auto& x : args) a += (a.empty() ? "" : ",") + std::visit([](auto v) { return std::to_string(v); }, x);
            faults.push_back(key_of(e) + ":" + a + " on " + name + " bars: " + f);
            break;
          }
        }
    }
  }
  std::string shown;
  for (const auto& f : faults) shown += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << faults.size() << " lines read rows after their own:" << shown;
}

// The lines that were found reading a later row, each at the length where it
// first gives a value: the batch over exactly that many bars has the value
// the longer batch has there.
struct AtLength {
  const char* command;
  const char* line;
  std::vector<Arg> args;
};

TEST(Causality, FirstValueAtExactlyTheLookback) {
  const std::vector<AtLength> cases = {
      {"plus_dm", "", {u(8)}}, {"minus_dm", "", {u(8)}}, {"plus_dm", "", {u(1)}},   {"minus_dm", "", {u(2)}},
      {"plus_dm", "", {u(14)}}, {"minus_dm", "", {u(14)}}, {"skew", "", {u(80)}},   {"kurt", "", {u(70)}},
      {"sem", "", {u(66)}},    {"sem", "", {u(100)}},    {"dev", "", {u(90)}},     {"aroon", "up", {u(20)}}, {"willr", "", {u(20)}},
  };
  for (const auto& c : cases) {
    const Indicator* e = indicators::find_indicator(c.command, c.line);
    ASSERT_NE(e, nullptr) << c.command;
    const std::uint64_t lb = lookback_of(*e, c.args);
    for (int variant : {0, 2, 3}) {
      const Bars bars = random_bars(static_cast<std::size_t>(lb) + 30, variant, 40 + variant);
      for (std::size_t cut = static_cast<std::size_t>(lb) + 1; cut < lb + 4; ++cut)
        EXPECT_EQ(first_change(*e, c.args, bars, cut), "") << key_of(*e) << " variant " << variant;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
