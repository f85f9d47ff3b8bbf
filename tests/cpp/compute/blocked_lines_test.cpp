// Lines computed a block at a time (the chain of a recursion or the window
// extremes in one loop, the values of a block finished afterwards) must not
// depend on where the blocks fall: every line over the first m bars equals,
// bit for bit, the first m values of the line over all bars, for m on both
// sides of the block edges; and the read-outs of the least-squares line
// equal those the fit's own walk gives.
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

using test::Bars;
using test::expect_same;
using test::V;
using S = std::span<const double>;
enum { H = 1, L = 2, C = 3 };

struct Line {
  std::string name;
  std::function<V(S h, S l, S c)> run;
  bool declines_on_nan = false;  // the one-pass lines decline on a NaN
};

V value_or_nan(std::optional<V> v, std::size_t len) { return v ? *v : V(len, NAN); }

const Line kLines[] = {
    {"rsi 14", [](S, S, S c) { return oscillators::rsi(c, 14); }},
    {"rsi 1", [](S, S, S c) { return oscillators::rsi(c, 1); }},
    {"rsi 70", [](S, S, S c) { return oscillators::rsi(c, 70); }},
    {"willr 14", [](S h, S l, S c) { return momentum::willr(h, l, c, 14); }},
    {"willr 1", [](S h, S l, S c) { return momentum::willr(h, l, c, 1); }},
    {"willr 100", [](S h, S l, S c) { return momentum::willr(h, l, c, 100); }},
    {"fast k 5", [](S h, S l, S c) { return oscillators::stoch_fastk(h, l, c, 5); }},
    {"fast k 33", [](S h, S l, S c) { return oscillators::stoch_fastk(h, l, c, 33); }},
    {"stoch rsi k", [](S, S, S c) { return oscillators::stochrsi_fastk(c, 14, 5); }},
    {"stoch rsi k 12", [](S, S, S c) { return oscillators::stochrsi_fastk(c, 3, 12); }},
    {"stoch rsi d", [](S, S, S c) { return value_or_nan(oscillators::stochrsi_d_default_sma(c), c.size()); },
     true},
    {"fast d", [](S h, S l, S c) { return value_or_nan(oscillators::stochf_d_default_sma(h, l, c), c.size()); },
     true},
    {"slow d", [](S h, S l, S c) { return value_or_nan(oscillators::stoch_d_default_sma(h, l, c), c.size()); },
     true},
    {"linearreg 14", [](S, S, S c) { return statistic::linearreg(c, 14); }},
    {"linearreg 2", [](S, S, S c) { return statistic::linearreg(c, 2); }},
    {"slope 3", [](S, S, S c) { return statistic::fit_line(c, 3, statistic::FitRead::Slope); }},
    {"intercept 100", [](S, S, S c) { return statistic::fit_line(c, 100, statistic::FitRead::Intercept); }},
    {"angle 9", [](S, S, S c) { return statistic::fit_line(c, 9, statistic::FitRead::Angle); }},
    {"tsf 14", [](S, S, S c) { return statistic::fit_line(c, 14, statistic::FitRead::At, true); }},
    {"sar", [](S h, S l, S) { return trend::sar(h, l, 0.02, 0.2); }},
    {"sarext", [](S h, S l, S) { return trend::sarext(h, l, 0.0, 0.01, 0.02, 0.02, 0.2, 0.03, 0.03, 0.3); }},
};

class BlockedLines : public testing::TestWithParam<std::tuple<Line, int>> {};

// Each line over clean bars, and over bars with NaN unless it declines there.
std::vector<std::tuple<Line, int>> cases() {
  std::vector<std::tuple<Line, int>> out;
  for (const Line& line : kLines)
    for (int variant : {0, 2})
      if (variant == 0 || !line.declines_on_nan) out.emplace_back(line, variant);
  return out;
}

// Bars on a cent grid (ties and flat windows occur); variant 2 has interior
// NaN, which sends the window lines to their general ways.
TEST_P(BlockedLines, APrefixGivesTheSameValues) {
  const auto& [line, variant] = GetParam();
  const Bars b = test::random_bars(1300, variant, 41);
  const V all = line.run(b[H], b[L], b[C]);
  ASSERT_EQ(all.size(), b[C].size());
  for (std::size_t m : {1u, 2u, 5u, 63u, 64u, 65u, 66u, 67u, 130u, 511u, 512u, 513u, 514u, 1025u, 1299u}) {
    SCOPED_TRACE(m);
    const auto part = line.run(S(b[H]).first(m), S(b[L]).first(m), S(b[C]).first(m));
    expect_same(part, V(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(m)));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockedLines, testing::ValuesIn(cases()),
                         [](const auto& info) {
                           std::string s = std::get<0>(info.param).name + "_" +
                                           std::to_string(std::get<1>(info.param));
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

// The read-outs computed a block at a time equal those built from the fit's
// slope and intercept, bar by bar.
TEST(BlockedLines, LeastSquaresReadOutsAreTheFitsOwn) {
  const V x = test::random_walk(1500, 8, 0.0);
  for (std::size_t n : {2u, 3u, 14u, 64u, 513u}) {
    SCOPED_TRACE(n);
    const auto [slope, intercept] = statistic::linreg_fit(x, n);
    const double nd = static_cast<double>(n);
    V end(x.size()), forecast(x.size()), angle(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      end[i] = intercept[i] + slope[i] * (nd - 1.0);
      forecast[i] = intercept[i] + slope[i] * nd;
      angle[i] = std::atan(slope[i]) * 57.29577951308232;
    }
    expect_same(statistic::linearreg(x, n), end);
    expect_same(statistic::fit_line(x, n, statistic::FitRead::At, true), forecast);
    expect_same(statistic::fit_line(x, n, statistic::FitRead::Angle), angle);
    expect_same(statistic::fit_line(x, n, statistic::FitRead::Slope), slope);
    expect_same(statistic::fit_line(x, n, statistic::FitRead::Intercept), intercept);
  }
}

}  // namespace
}  // namespace tarvo::indicators
