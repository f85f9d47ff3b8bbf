// A candle pattern's first read hands out its state along the rows: each
// the pattern's final state over the rows before it, bit for bit, whatever
// the penetration (drawn, where the pattern takes one) and the bars (missing
// values in front and inside, bars that open at the close before so that no
// gate passes, flat bars whose totals are all zero), the hikkakes' pending
// patterns among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"
#include "run_checks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

enum class Shape { Random, LedMissing, Missing, Gapless, FlatStretch };

Bars candle_bars(std::size_t len, Shape shape, std::uint64_t seed) {
  const int variant = shape == Shape::LedMissing ? 1 : shape == Shape::Missing ? 2 : 0;
  Bars b = random_bars(len, variant, seed);
  if (shape == Shape::Gapless)
    for (std::size_t i = 1; i < len; ++i) b[0][i] = b[3][i - 1];
  if (shape == Shape::FlatStretch)
    for (std::size_t i = len / 3; i < len / 3 + 700; ++i)
      for (std::size_t s = 0; s < 4; ++s) b[s][i] = 100.0;
  return b;
}

TEST(CandleStatesAlong, EachStateIsThePatternsFinalStateThere) {
  const indicators::SweepRow* row = indicators::sweep_row("style");
  ASSERT_NE(row, nullptr);
  std::mt19937_64 rng(68);
  std::uniform_real_distribution<double> below_one(0.0, 1.0), above_one(1.0, 3.0);
  std::size_t patterns = 0;
  for (const indicators::Indicator& e : indicators::indicator_table()) {
    if (e.command != "style" || !e.pattern) continue;
    ++patterns;
    std::vector<std::vector<Arg>> arg_sets{sample_args(e).front()};
    if (!e.params.empty())
      for (const double pen : {0.0, below_one(rng), above_one(rng)}) arg_sets.push_back({f(pen)});
    for (const auto& args : arg_sets) {
      for (const Shape shape : {Shape::Random, Shape::LedMissing, Shape::Missing, Shape::Gapless, Shape::FlatStretch}) {
        const Bars b = candle_bars(3000, shape, 90 + static_cast<std::uint64_t>(shape));
        const auto in = entry_inputs(e, b);
        const auto s = spans(in);
        const Call call{e, s, args};
        const std::string where = detail::cat(key_of(e), " args ", args.size(), " shape ", static_cast<int>(shape));
        EXPECT_TRUE(indicators::hands_out_states(call)) << where;
        kernels::StatesAlong along(256, {2000, 2990});
        const auto asked = run_asked(*row, call, along, where);
        ASSERT_EQ(asked.size(), 1u) << where;
        expect_states_along(along, e, s, args, where);
        // Four times the walk's spacing (a state costs the pattern a few
        // periods' steps), and one at each row asked near the end.
        EXPECT_GE(along.kept().size(), 3u) << where;
        for (const std::size_t q : {std::size_t{2000}, std::size_t{2990}})
          EXPECT_TRUE(std::ranges::any_of(along.kept(), [&](const auto& k) { return k.first == q; }))
              << where << " near " << q;
      }
    }
  }
  EXPECT_EQ(patterns, indicators::candles::pattern_table().size());
}

}  // namespace
}  // namespace tarvo::test
