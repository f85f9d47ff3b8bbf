// The window statistics with values that are not finite, and their states
// over arguments the shared resume contract does not draw.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/rolling.hpp"
#include "kernel_test_util.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::find_indicator;
namespace statistic = indicators::statistic;

constexpr double inf = INFINITY;

// The plain window sum: NaN with a NaN or both infinities inside, the
// infinity with one kind inside, else the sum in bar order.
V plain_sum(const V& x, size_t n) {
  V out(x.size(), NaN);
  for (size_t i = n - 1; i < x.size(); ++i) {
    double s = 0.0;
    for (size_t k = i + 1 - n; k <= i; ++k) s += x[k];
    out[i] = s;
  }
  return out;
}

TEST(WindowSum, InfinitiesGiveTheirSignWhileInTheWindowAndLeaveNoTrace) {
  const V cases[] = {
      {1, inf, 2, 3, 4, 5, 6, 7},
      {1, -inf, 2, 3, 4, 5, 6, 7},
      {1, inf, -inf, 3, 4, 5, 6, 7},
      {1, inf, 2, NaN, 4, -inf, 6, 7, 8, 9},
      {inf, inf, 2, 3, 4, 5, 6, 7},
      // Values that enter and leave between two re-anchorings of a longer
      // window, after the first.
      {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, inf, 7, 9, 3, 2, 3, 8, 4, 6, -inf, 2, 6, 4, 3, NaN, 8, 3, 2, 7},
  };
  for (const V& x : cases)
    for (size_t n : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " first " << x[1]);
      expect_same(statistic::sum(x, n), plain_sum(x, n));
    }
}

// Every value of a line, NaN where its window holds a value that is not
// finite, as the line over finite values alone (small integers: the sums
// are exact, so the batch equals the plain formula bit for bit).
TEST(WindowStatistics, AnInfinityGivesNanWhileInTheWindowThenExactValues) {
  const V x = {3, 1, 4, 1, 5, inf, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
  struct Case {
    std::string name;
    V got;
    size_t n;
    std::function<double(size_t)> plain;
  };
  auto window = [&](size_t i, size_t n) { return V(x.begin() + static_cast<long>(i + 1 - n), x.begin() + static_cast<long>(i + 1)); };
  auto var = [&](size_t i, size_t n) {
    const V w = window(i, n);
    double s = 0.0, q = 0.0;
    for (double v : w) s += v, q += v * v;
    const double m = s / static_cast<double>(n);
    return q / static_cast<double>(n) - m * m;
  };
  const Case cases[] = {
      {"var 3", statistic::rolling_var(x, 3), 3, [&](size_t i) { return var(i, 3); }},
      {"stddev 4", statistic::stddev(x, 4, 2.0), 4, [&](size_t i) { return 2.0 * std::sqrt(var(i, 4)); }},
      {"linearreg_slope 3", statistic::fit_line(x, 3, statistic::FitRead::Slope), 3,
       [&](size_t i) { return (x[i] - x[i - 2]) / 2.0; }},
      {"tsf 2", statistic::fit_line(x, 2, statistic::FitRead::At, true), 2,
       [&](size_t i) { return 2.0 * x[i] - x[i - 1]; }},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < x.size(); ++i) {
      const bool holds = i + 1 >= c.n && i >= 5 && i < 5 + c.n;
      if (i + 1 < c.n || holds) {
        EXPECT_TRUE(std::isnan(c.got[i])) << c.name << " at " << i;
        continue;
      }
      EXPECT_NEAR(c.got[i], c.plain(i), 1e-12) << c.name << " at " << i;
    }
  }
}

// The forms over bars whose gaps are infinities instead of NaN, and over
// periods longer than the contract's.
Bars infinite_gaps(Bars b) {
  for (size_t k = 0; k < b.size(); ++k)
    for (auto& v : b[k])
      if (std::isnan(v)) v = k % 2 ? -inf : inf;
  return b;
}

ResumeCase with_infinities(ResumeCase c) {
  auto batch = c.batch;
  c.batch = [batch](const Bars& b) { return batch(infinite_gaps(b)); };
  auto fin = c.final_state;
  c.final_state = [fin](const Bars& b) { return fin(infinite_gaps(b)); };
  auto res = c.resume;
  c.resume = [res](const Bars& b, size_t k, const ResumeState& s) { return res(infinite_gaps(b), k, s); };
  if (auto in_place = c.resume_in_place)
    c.resume_in_place = [in_place](const Bars& b, size_t k, ResumeState& s) { return in_place(infinite_gaps(b), k, s); };
  auto trimmed = c.resume_trimmed;
  c.resume_trimmed = [trimmed](const Bars& b, size_t k, const ResumeState& s, size_t origin) {
    return trimmed(infinite_gaps(b), k, s, origin);
  };
  c.counts_from_tail = false;  // an infinity is present: the tail starts at the first bar
  c.name += " with infinities";
  return c;
}

struct Line {
  const char* command;
  std::vector<Arg> args;
};

const Line kLines[] = {
    {"sum", {u(1)}},          {"sum", {u(40)}},          {"var", {u(2)}},          {"var", {u(33)}},
    {"stddev", {u(7), f(2.5)}}, {"linearreg", {u(40)}},  {"linearreg_angle", {u(3)}}, {"tsf", {u(2)}},
    {"correl", {u(2)}},       {"correl", {u(31)}},       {"beta", {u(2)}},         {"beta", {u(40)}},
};

TEST(WindowStatistics, ResumeFromEveryStateOverInfinitiesAndLongPeriods) {
  for (const auto& l : kLines) {
    std::string name = l.command;
    for (const auto& a : l.args) name += " " + std::visit([](auto v) { return detail::cat(v); }, a);
    const auto c = entry_case(*find_indicator(l.command), l.args, name);
    check_resume(c);
    check_resume(with_infinities(c));
  }
}

// Beta's batch keeps each pair of returns for the rows its window holds it
// instead of forming the leaving pair again: it must give the walk driver's
// pass over the same walk bit for bit, for periods of a power of two and
// not (the kept pairs' slots), at every length around the fresh sums, over a
// zero and a near-zero price (returns of 0), lists of unequal length, and
// values that are not finite (where the counted walk takes over).
TEST(WindowStatistics, BetaBatchIsTheWalksPassBitForBit) {
  V x = random_walk(130, 21), y = random_walk(130, 22);
  x[37] = 0.0;
  y[61] = 1e-300;
  V x_bad = x;
  x_bad[90] = inf;
  struct Case {
    std::string what;
    V x, y;
  };
  const Case cases[] = {
      {"finite", x, y},
      {"y shorter", x, V(y.begin(), y.begin() + 101)},
      {"x shorter", V(x.begin(), x.begin() + 77), y},
      {"an infinity", x_bad, y},
      {"NaN bars", random_walk(130, 23, 0.05), y},
  };
  for (const auto& c : cases)
    for (size_t n : {1u, 2u, 3u, 5u, 8u, 14u, 31u, 32u, 33u, 64u})
      for (size_t len : {n, n + 1, 2 * n, 2 * n + 1, 3 * n + 2, size_t{130}}) {
        const auto cx = std::span(c.x).first(std::min(len, c.x.size()));
        const auto cy = std::span(c.y).first(std::min(len, c.y.size()));
        const V want = kernels::walk::batch_while_clean(statistic::counted::BetaWalkOf<false>{cx, cy, n},
                                                        statistic::counted::BetaWalk{cx, cy, n}, cx.size());
        expect_bits(statistic::beta(cx, cy, n), want, c.what + " n " + std::to_string(n) + " over " +
                                                          std::to_string(len));
      }
}

// A state whose counts or steps no walk of its period leaves is refused.
TEST(WindowStatistics, DamagedCountsDecline) {
  const V x = random_walk(60, 4);
  const auto st = *kernels::walk::final_state(statistic::counted::VarWalk{std::span(x).first(50), 5});
  const auto sum_st = *kernels::walk::final_state(statistic::counted::sum_walk(std::span(x).first(50), 5));
  for (double bad : {-1.0, 0.5, 6.0, NaN, inf}) {
    auto s = st;
    s[3] = bad;  // steps
    EXPECT_FALSE(kernels::walk::resume(statistic::counted::VarWalk{x, 5}, 50, 0, s)) << bad;
    s = st;
    s[2] = bad;  // values not finite
    EXPECT_FALSE(kernels::walk::resume(statistic::counted::VarWalk{x, 5}, 50, 0, s)) << bad;
    auto t = sum_st;
    t[1] = bad;
    EXPECT_FALSE(kernels::walk::resume(statistic::counted::sum_walk(x, 5), 50, 0, t)) << bad;
  }
  // Rows it must read that were not handed.
  EXPECT_FALSE(kernels::walk::resume(statistic::counted::sum_walk(std::span(x).subspan(47), 5), 3, 47, sum_st));
  EXPECT_TRUE(kernels::walk::resume(statistic::counted::sum_walk(std::span(x).subspan(45), 5), 5, 45, sum_st));
}

// The walk of the rolling mean and deviation, for the lines built on it:
// the driver's final state and resume of its mean and deviation continue
// the lines' batch bit for bit, also over infinities and after a trim of
// the rows before start.
ResumeCase mean_std_case(size_t n, bool deviation) {
  const auto read = [deviation](const auto& w) { return deviation ? w.deviation() : w.mean(); };
  auto walk_of = [n, read](std::span<const double> x) {
    return kernels::mean_std_walk(kernels::Values{x}, read, x.size(), n, n);
  };
  ResumeCase c;
  c.name = detail::cat("mean_std_walk ", n, deviation ? " deviation" : " mean");
  c.batch = [n, deviation](const Bars& b) {
    auto [mean, sd] = test::mean_std_lines(b[0], n);
    return deviation ? sd : mean;
  };
  c.final_state = [walk_of](const Bars& b) { return kernels::walk::final_state(walk_of(b[0])); };
  c.resume = [walk_of](const Bars& b, size_t k, const ResumeState& st) -> kernels::ResumeResult {
    return kernels::walk::resume(walk_of(b[0]), k, 0, st);
  };
  c.resume_trimmed = [walk_of](const Bars& b, size_t k, const ResumeState& st, size_t origin) -> kernels::ResumeResult {
    return kernels::walk::resume(walk_of(b[0]), k, origin, st);
  };
  c.reach = c.keep = n;
  c.state_size = kernels::walk::kFloats<decltype(walk_of(std::span<const double>{}))>;
  return c;
}

TEST(RollingMeanStd, ResumeContinuesTheBatch) {
  for (size_t n : {1u, 2u, 5u, 20u, 64u})
    for (bool deviation : {false, true}) {
      const auto c = mean_std_case(n, deviation);
      check_resume(c);
      check_resume(with_infinities(c));
    }
}

}  // namespace
}  // namespace tarvo::test
