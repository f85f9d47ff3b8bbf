// What the table states of a walked line from its walk alone: the state's
// size, the rows a resume needs, whether the values are row positions, and
// the origin a resume is handed. The live evaluator sizes its records and
// keeps rows by these, so each must stay what the line has always stated;
// the size of absurd arguments saturates (no state is that long: every one
// declines).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compute/indicators/trend/sar.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

namespace walk = kernels::walk;
using indicators::find_indicator;
using indicators::ResumeAt;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

struct Layout {
  std::string_view command, line;
  std::vector<Arg> args;
  std::size_t size, first_start, reach;
  bool positions, grows;
};

std::vector<Arg> sarext_args() { return {f(0.0), f(0.0), f(0.02), f(0.02), f(0.2), f(0.02), f(0.02), f(0.2)}; }

TEST(WalkedLayout, SizesNeedsAndPositionsAreTheLinesOwn) {
  // Fixed parts: sar 6, sarext 7, supertrend 5, mass index 4, DKX average
  // 11, stochastic RSI %K 2, ADXR 3, index lines 2, the Hilbert engine 54
  // (with the phase 106). Each state ends in the table's present-row slot.
  const std::vector<Layout> cases = {
      {"sar", "", {f(0.02), f(0.2)}, 7, 2, 0, false, false},
      {"sarext", "", sarext_args(), 8, 2, 0, false, false},
      {"supertrend", "", {u(10), f(3.0)}, 6, 1, 1, false, false},
      {"supertrend", "direction", {u(1), f(3.0)}, 6, 1, 1, false, false},
      {"mass_index", "", {u(25)}, 30, 0, 0, false, true},
      {"mass_index", "", {u(1)}, 6, 0, 0, false, true},
      {"mass_index", "", {u(kMax)}, kSizeMax, 0, 0, false, true},
      {"dkx", "ma", {u(10)}, 22, 20, 20, false, true},
      {"dkx", "ma", {u(1)}, 13, 20, 20, false, true},
      {"dkx", "ma", {u(kMax)}, 11 + kSizeMax / 2 + 1, 20, 20, false, true},
      {"stochrsi", "k", {u(14), u(5), u(3), u(0)}, 7, 4, 1, false, true},
      {"stochrsi", "k", {u(14), u(1), u(3), u(0)}, 3, 1, 1, false, true},
      {"stochrsi", "k", {u(14), u(2), u(9), u(0)}, 4, 1, 1, false, true},
      {"stochrsi", "k", {u(3), u(kMax), u(3), u(0)}, kSizeMax, kSizeMax - 2, 1, false, true},
      {"adxr", "", {u(14)}, 18, 1, 1, false, true},
      {"adxr", "", {u(1)}, 5, 1, 1, false, true},
      {"adxr", "", {u(kMax)}, kSizeMax, 1, 1, false, true},
      {"maxindex", "", {u(5)}, 3, 0, 4, true, false},
      {"maxindex", "", {u(1)}, 3, 0, 0, true, false},
      {"minindex", "", {u(30)}, 3, 0, 29, true, false},
      {"minmaxindex", "max", {u(5)}, 3, 0, 4, true, false},
      {"minmaxindex", "min", {u(7)}, 3, 0, 6, true, false},
      {"ht_dcperiod", "", {}, 55, 13, 3, false, false},
      {"ht_dcphase", "", {}, 107, 13, 3, false, false},
      {"ht_phasor", "", {}, 55, 13, 3, false, false},
      {"ht_phasor", "quadrature", {}, 55, 13, 3, false, false},
      {"ht_sine", "", {}, 107, 13, 3, false, false},
      {"ht_sine", "leadsine", {}, 107, 13, 3, false, false},
      {"ht_trendline", "", {}, 108, 50, 63, false, false},
      {"ht_trendmode", "", {}, 162, 50, 63, false, false},
      {"mama", "", {f(0.5), f(0.05)}, 59, 13, 3, false, false},
      {"mama", "fama", {f(0.5), f(0.05)}, 59, 13, 3, false, false},
      // The triangular and Hull averages' rings: n / 2 + 2 first averages,
      // round(sqrt(n)) + 1 differences.
      {"trima", "", {u(9)}, 18, 0, 5, false, true},
      {"trima", "", {u(1)}, 14, 0, 1, false, true},
      {"hma", "", {u(9)}, 24, 0, 9, false, true},
      // The variable-period average: the type code, each period's state, the
      // inputs the longest keeps. Over SMA six slots a period and hi inputs;
      // over TRIMA each period's TrimaWalk slots (12, and a ring of p / 2 + 2)
      // and the first average's window of the longest, hi - hi / 2 inputs.
      {"mavp", "", {u(2), u(9), u(0)}, 59, 0, 0, false, true},
      {"mavp", "", {u(2), u(9), u(5)}, 139, 0, 0, false, true},
      {"mavp", "", {u(2), u(2), u(5)}, 18, 0, 0, false, true},
      {"mavp", "", {u(1), u(1), u(5)}, 17, 0, 0, false, true},
      {"mavp", "", {u(std::uint64_t{1} << 40), u(std::uint64_t{1} << 40), u(5)}, (std::size_t{1} << 40) + 16, 0, 0,
       false, true},
      // Saturated: every state declines.
      {"mavp", "", {u(1), u(kMax), u(0)}, kSizeMax, 0, 0, false, true},
      {"mavp", "", {u(1), u(kMax), u(5)}, kSizeMax, 0, 0, false, true},
      {"mavp", "", {u(kMax - 1), u(kMax), u(5)}, kSizeMax, 0, 0, false, true},
      // Walked lines that state neither a start nor positions.
      {"aroon", "up", {u(5)}, 3, 0, 5, false, false},
      {"cmo", "", {u(5)}, 3, 0, 1, false, false},
      {"sum", "", {u(5)}, 6, 0, 5, false, false},
  };
  for (const auto& c : cases) {
    const auto* e = find_indicator(c.command, c.line);
    ASSERT_TRUE(e) << c.command;
    SCOPED_TRACE(std::string(c.command) + "." + std::string(c.line));
    const std::vector<std::span<const double>> none;
    const Call call{*e, none, c.args};
    EXPECT_EQ(e->state_size(call), c.size);
    const auto needs = e->resume_needs(call);
    EXPECT_EQ(needs.first_start, c.first_start);
    EXPECT_EQ(needs.reach, c.reach);
    EXPECT_EQ(e->positions, c.positions);
    EXPECT_EQ(e->state.more != nullptr, c.grows);
  }
}

// The parabolic stops and SuperTrend name no row by position: a resume
// counts its start in the rows handed whatever their origin, so one that
// starts too early declines at any origin, and one that starts later goes
// on as the batch does at every origin.
TEST(WalkedLayout, OriginFreeLinesResumeAlikeAtEveryOrigin) {
  const Bars b = random_bars(90, 0, 21);
  struct Case {
    std::string_view command, line;
    std::vector<Arg> args;
    std::size_t declines_below;
  };
  const std::vector<Case> cases = {
      {"sar", "", {f(0.02), f(0.2)}, 2},
      {"sarext", "", sarext_args(), 2},
      {"supertrend", "", {u(4), f(3.0)}, 1},
      {"supertrend", "direction", {u(4), f(3.0)}, 1},
  };
  const auto from = [](const std::vector<std::span<const double>>& in, std::size_t at, std::size_t len) {
    std::vector<std::span<const double>> out;
    for (const auto& s : in) out.push_back(s.subspan(at, len));
    return out;
  };
  for (const auto& c : cases) {
    const auto* e = find_indicator(c.command, c.line);
    ASSERT_TRUE(e) << c.command;
    SCOPED_TRACE(std::string(c.command) + "." + std::string(c.line));
    const auto in = entry_inputs(*e, b);
    const auto all = spans(in);
    const auto batch = std::get<0>(e->batch(Call{*e, all, c.args}));
    const auto st = e->final_state(Call{*e, from(all, 0, 60), c.args});
    ASSERT_TRUE(st);
    for (std::size_t origin : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{40}}) {
      for (std::size_t start = 0; start < c.declines_below; ++start)
        EXPECT_FALSE(e->resume_from(Call{*e, all, c.args}, ResumeAt{start, *st, origin})) << origin << " " << start;
      // Rows 30.. handed, the new ones from 60.
      const auto res = e->resume_from(Call{*e, from(all, 30, 60), c.args}, ResumeAt{30, *st, origin});
      ASSERT_TRUE(res) << origin;
      expect_same(res->first, V(batch.begin() + 60, batch.end()));
    }
  }
}

// The driver hands an origin-free walk origin 0, whatever it is told: the
// earliest start counts the rows handed.
TEST(WalkedLayout, DriverResumesAnOriginFreeWalkFromItsRows) {
  const Bars b = random_bars(40, 0, 5);
  const auto w = [&](std::size_t from) {
    return indicators::trend::sar_walk(std::span<const double>(b[1]).subspan(from),
                                       std::span<const double>(b[2]).subspan(from), 0.02, 0.2);
  };
  const auto st = walk::final_state(w(0));
  ASSERT_TRUE(st);
  // Row 1 of the handed rows is before the earliest start at any origin.
  for (std::size_t origin : {std::size_t{0}, std::size_t{3}, std::size_t{100}})
    EXPECT_FALSE(walk::resume(w(0), 1, origin, *st)) << origin;
  const auto at0 = walk::resume(w(10), 20, 0, *st), at7 = walk::resume(w(10), 20, 7, *st);
  ASSERT_TRUE(at0 && at7);
  expect_same(at7->first, at0->first);
  EXPECT_EQ(at7->second, at0->second);
}

}  // namespace
}  // namespace tarvo::test
