// The candle patterns as stateful lines of the indicator table: the resume
// contract for penetrations other than the default, causality over missing
// bars and a high-priced stretch, and states that no recogniser leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "table_calls.hpp"

namespace tarvo::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<const Indicator*> patterns() {
  std::vector<const Indicator*> out;
  for (const auto& e : indicators::indicator_table())
    if (e.pattern) out.push_back(&e);
  return out;
}

// 300 bars near 10^6, then bars near 1.
Bars high_then_low(std::size_t len) {
  Bars b = random_bars(len, 0, 99);
  for (std::size_t i = 0; i < len; ++i) {
    const double scale = i < 300 ? 1e4 : 1e-2;
    for (std::size_t s = 0; s < 4; ++s) b[s][i] *= scale;
  }
  return b;
}

TEST(CandleState, PenetrationsOtherThanTheDefaultResume) {
  for (const Indicator* e : patterns())
    if (!e->params.empty())
      for (double pen : {0.0, 1.5}) check_resume(entry_case(*e, {f(pen)}, key_of(*e) + " " + detail::cat(pen)));
}

// 60 bars amid bars near 100 whose ranges and shadows are finite but near
// the largest double, of either sign by turns, so that the sums of a few and
// the differences of two overflow.
Bars overflowing(std::size_t len) {
  Bars b = random_bars(len, 0, 6);
  for (std::size_t i = 200; i < 260 && i < len; ++i) {
    const double far = i % 3 == 0 ? -6e307 : 6e307;
    b[1][i] = far;
    b[2][i] = -far;
  }
  return b;
}

// The value at a bar depends on that bar and the bars before it only.
TEST(CandleState, ABatchOverMoreBarsKeepsEveryEarlierValue) {
  struct Series {
    std::string what;
    Bars bars;
  };
  const std::vector<Series> series = {
      {"clean", random_bars(700, 0, 1)},
      {"interior NaN", random_bars(700, 2, 2)},
      {"leading and interior NaN", random_bars(700, 3, 3)},
      {"flat streak", random_bars(700, 4, 4)},
      {"high then low", high_then_low(700)},
      {"overflowing sums", overflowing(700)},
  };
  for (const auto& s : series)
    for (const Indicator* e : patterns()) {
      const auto args = *e->default_args();
      const auto all = std::get<std::vector<double>>(run_batch(*e, s.bars, args));
      for (std::size_t n : {0u, 1u, 5u, 11u, 12u, 13u, 14u, 15u, 40u, 230u, 301u, 333u, 699u}) {
        const auto part = std::get<std::vector<double>>(run_batch(*e, detail::prefix(s.bars, n), args));
        ASSERT_EQ(part.size(), n);
        for (std::size_t i = 0; i < n; ++i)
          ASSERT_TRUE(same_value(part[i], all[i])) << key_of(*e) << " " << s.what << " over " << n << " bars, bar "
                                                   << i << ": " << part[i] << " vs " << all[i];
      }
    }
}

// A state a recogniser never leaves is declined, never read as counts or
// positions. Slots: 1 (evaluated), then per total its sum, missing, +inf and
// -inf counts, steps since formed afresh, and the sum and counts of the bars
// that entered since; a trail's remembered means follow its total; a
// hikkake leaves its pending sign and age first.
TEST(CandleState, StatesNoRecogniserLeavesAreDeclined) {
  struct Corrupt {
    std::string pattern;
    std::vector<std::pair<std::size_t, double>> slots;
  };
  const std::vector<Corrupt> cases = {
      {"doji", {{0, 0.5}}},
      {"doji", {{0, 2.0}}},
      {"doji", {{0, NaN}}},
      {"doji", {{2, -1.0}}},
      {"doji", {{2, 11.0}}},
      {"doji", {{2, 2.5}}},
      {"doji", {{2, NaN}}},
      {"doji", {{2, 6.0}, {3, 5.0}}},  // more missing and infinite bars than the period holds
      {"doji", {{5, 10.0}}},           // steps since formed afresh reach the period
      {"doji", {{5, 1e300}}},
      {"doji", {{5, 2.0}, {7, 3.0}}},  // more missing bars entered than steps taken
      {"hikkake", {{2, 4.0}}},         // a pattern too old to confirm
      {"hikkake", {{1, 50.0}, {2, 1.0}}},
      {"hikkake", {{1, 100.0}, {2, 0.0}}},
      {"hikkake", {{1, 0.0}, {2, 2.0}}},
      {"morningstar", {{4, 1e9}}},
      {"advanceblock", {{1, 123.0}}},  // the near and far distances' totals no longer agree
  };
  const Bars bars = random_bars(80, 0, 5);
  for (const auto& c : cases) {
    const Indicator& e = *indicators::find_indicator("style", c.pattern);
    const auto args = *e.default_args();
    const auto in = entry_inputs(e, bars);
    const auto s = spans(in);
    const Call call{e, s, args};
    const std::vector<std::span<const double>> before = [&] {
      std::vector<std::span<const double>> p;
      for (const auto& x : s) p.push_back(x.first(60));
      return p;
    }();
    auto st = e.final_state(Call{e, before, args});
    ASSERT_TRUE(st);
    ASSERT_TRUE(e.resume_from(call, {60, *st, 0})) << c.pattern << ": the state as left resumes";
    for (const auto& [slot, v] : c.slots) (*st)[slot] = v;
    EXPECT_FALSE(e.resume_from(call, {60, *st, 0})) << c.pattern << " slot " << c.slots[0].first;
    // A state before any value, with a slot that is not 0.
    auto early = e.final_state(Call{e, std::vector<std::span<const double>>{s[0].first(3), s[1].first(3),
                                                                               s[2].first(3), s[3].first(3)},
                                    args});
    ASSERT_TRUE(early);
    ASSERT_TRUE(e.resume_from(call, {3, *early, 0}));
    (*early)[1] = 1.0;
    EXPECT_FALSE(e.resume_from(call, {3, *early, 0})) << c.pattern << " before any value";
  }
}

}  // namespace
}  // namespace tarvo::test
