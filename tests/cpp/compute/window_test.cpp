#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace w = tarvo::window;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr size_t Exp = w::kExpanding;

// Element-wise equality that treats NaN as equal to NaN and tells 0.0 from -0.0 apart only by value.
void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << "row " << i << " got " << got[i];
    else EXPECT_EQ(got[i], want[i]) << "row " << i;
  }
}

TEST(WindowRunning, InfinityLeavingTheWindowDoesNotPoisonTheSum) {
  const std::vector<double> v{Inf, 1.0, -Inf, 2.0, 3.0, 4.0};
  expect_same(w::sum(v, 2, 1), {Inf, Inf, -Inf, -Inf, 5.0, 7.0});
  expect_same(w::mean(v, 2, 1), {Inf, Inf, -Inf, -Inf, 2.5, 3.5});
  expect_same(w::sum(v, 3, 1), {Inf, Inf, NaN, -Inf, -Inf, 9.0});
}

TEST(WindowRunning, MinPeriodsZeroActsAsOneAndExpandingKeepsEverything) {
  const std::vector<double> v{NaN, 1.0, NaN, 2.0, NaN};
  expect_same(w::sum(v, 2, 0), {NaN, 1.0, 1.0, 2.0, 2.0});
  expect_same(w::mean(v, Exp, 0), {NaN, 1.0, 1.0, 1.5, 1.5});
  expect_same(w::sum(v, Exp, 3), {NaN, NaN, NaN, NaN, NaN});
  const std::vector<double> m{5.0, 1.0, 4.0, NaN, 0.5, 9.0};
  expect_same(w::extremum(m, Exp, 1, true), {5.0, 1.0, 1.0, 1.0, 0.5, 0.5});
  expect_same(w::extremum(m, Exp, 1, false), {5.0, 5.0, 5.0, 5.0, 5.0, 9.0});
  expect_same(w::extremum(m, 2, 2, false), {NaN, 5.0, 4.0, NaN, NaN, 9.0});
}

TEST(WindowRunning, NuniqueAndExtremaMatchBruteForceOnRepetitiveData) {
  std::mt19937_64 rng(11);
  std::vector<double> v(4000);
  for (auto& x : v) {
    const int r = static_cast<int>(rng() % 40);
    x = r == 0 ? NaN : r == 1 ? Inf : r == 2 ? -0.0 : static_cast<double>(r % 9) - 4.0;
  }
  for (size_t win : {size_t{1}, size_t{3}, size_t{17}, size_t{250}, Exp - 1, Exp}) {
    const auto nu = w::nunique(v, win, 2);
    const auto mn = w::extremum(v, win, 2, true);
    const auto mx = w::extremum(v, win, 2, false);
    for (size_t i = 0; i < v.size(); ++i) {
      std::set<uint64_t> seen;
      size_t c = 0;
      double lo = Inf, hi = -Inf;
      for (size_t j = (win != Exp && i + 1 > win) ? i + 1 - win : 0; j <= i; ++j) {
        if (std::isnan(v[j])) continue;
        ++c;
        seen.insert(std::bit_cast<uint64_t>(v[j]));
        // Of equal extremes the latest is the one shown (0.0 and -0.0 differ in bits).
        if (v[j] <= lo) lo = v[j];
        if (v[j] >= hi) hi = v[j];
      }
      if (c < 2) {
        ASSERT_TRUE(std::isnan(nu[i]) && std::isnan(mn[i]) && std::isnan(mx[i])) << i;
        continue;
      }
      ASSERT_EQ(nu[i], static_cast<double>(seen.size())) << "window " << win << " row " << i;
      ASSERT_EQ(std::bit_cast<uint64_t>(mn[i]), std::bit_cast<uint64_t>(lo)) << "window " << win << " row " << i;
      ASSERT_EQ(std::bit_cast<uint64_t>(mx[i]), std::bit_cast<uint64_t>(hi)) << "window " << win << " row " << i;
    }
  }
}

TEST(WindowRunning, NuniqueTellsSignedZerosApart) {
  expect_same(w::nunique(std::vector<double>{0.0, -0.0, 0.0}, 3, 1), {1.0, 2.0, 2.0});
}

TEST(WindowEdges, FirstAndLastValidRowsMatchAFreshCount) {
  std::mt19937_64 rng(5);
  std::vector<char> flags(3000);
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = (i / 200) % 3 == 1 ? 0 : (rng() % 3 != 0);
  auto valid = std::make_unique<bool[]>(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) valid[i] = flags[i];
  const std::span<const bool> vs(valid.get(), flags.size());
  for (size_t win : {size_t{1}, size_t{4}, size_t{60}, Exp}) {
    for (size_t minp : {size_t{0}, size_t{3}}) {
      const auto first = w::edge_positions(vs, win, minp, false);
      const auto last = w::edge_positions(vs, win, minp, true);
      for (size_t i = 0; i < flags.size(); ++i) {
        const size_t start = (win != Exp && i + 1 > win) ? i + 1 - win : 0;
        std::vector<size_t> pos;
        for (size_t j = start; j <= i; ++j)
          if (flags[j]) pos.push_back(j);
        if (pos.size() < std::max<size_t>(minp, 1)) {
          ASSERT_FALSE(first[i] || last[i]) << i;
          continue;
        }
        ASSERT_EQ(first[i], pos.front()) << "window " << win << " row " << i;
        ASSERT_EQ(last[i], pos.back()) << "window " << win << " row " << i;
      }
    }
  }
}

TEST(WindowGathered, OnePresentValue) {
  const std::vector<double> v{NaN, 4.0, NaN};
  expect_same(w::var(v, 2, 1, 1), {NaN, NaN, NaN});
  expect_same(w::var(v, 2, 1, 0), {NaN, 0.0, 0.0});
  expect_same(w::sem(v, 2, 1, 0), {NaN, 0.0, 0.0});
  expect_same(w::corr(v, v, 3, 1), {NaN, NaN, NaN});
}

// 0.1 three times has a computed mean that is off by one unit in the last
// place, so the deviations would not be zero without the constant rule.
TEST(WindowGathered, ConstantWindowsAreExact) {
  const std::vector<double> v{0.1, 0.1, 0.1, 0.1, 0.7};
  const std::vector<double> y{3.0, 1.0, 2.0, 5.0, 4.0};
  expect_same(w::var(v, 4, 2, 1), {NaN, 0.0, 0.0, 0.0, w::var(std::vector<double>{0.1, 0.1, 0.1, 0.7}, 4, 2, 1)[3]});
  expect_same(w::std(v, 4, 2, 1), {NaN, 0.0, 0.0, 0.0, std::sqrt(0.09)});
  expect_same(w::sem(v, 3, 2, 1), {NaN, 0.0, 0.0, 0.0, w::sem(std::vector<double>{0.1, 0.1, 0.7}, 3, 2, 1)[2]});
  expect_same(w::dev(v, 3, 1), {0.0, 0.0, 0.0, 0.0, w::dev(std::vector<double>{0.1, 0.1, 0.7}, 3, 1)[2]});
  expect_same(w::skew(v, 4, 1), {NaN, NaN, NaN, NaN, w::skew(std::vector<double>{0.1, 0.1, 0.1, 0.7}, 4, 1)[3]});
  expect_same(w::kurt(v, 4, 1), {NaN, NaN, NaN, NaN, w::kurt(std::vector<double>{0.1, 0.1, 0.1, 0.7}, 4, 1)[3]});
  expect_same(w::corr(v, y, 4, 1), {NaN, NaN, NaN, NaN, w::corr(std::vector<double>{0.1, 0.1, 0.1, 0.7},
                                                                std::vector<double>{1.0, 2.0, 5.0, 4.0}, 4, 1)[3]});
  expect_same(w::cov(v, y, 3, 1, 1), {NaN, 0.0, 0.0, 0.0, w::cov(std::vector<double>{0.1, 0.1, 0.7},
                                                                 std::vector<double>{2.0, 5.0, 4.0}, 3, 1, 1)[2]});
  EXPECT_GT(w::var(v, 4, 2, 1)[4], 0.0);
  // An infinite constant window is not a number's spread: still NaN.
  expect_same(w::var(std::vector<double>{Inf, Inf}, 2, 1, 1), {NaN, NaN});
  // Constant x against an infinite y keeps the NaN of inf - inf.
  expect_same(w::cov(std::vector<double>{1.0, 1.0}, std::vector<double>{Inf, 2.0}, 2, 1, 1), {NaN, NaN});
}

TEST(WindowGathered, SkewAndKurtNeedThreeAndFourValues) {
  const std::vector<double> v{1.0, 2.0, 4.0, 8.0};
  const auto sk = w::skew(v, 4, 1);
  const auto ku = w::kurt(v, 4, 1);
  EXPECT_TRUE(std::isnan(sk[1]) && !std::isnan(sk[2]));
  EXPECT_TRUE(std::isnan(ku[2]) && !std::isnan(ku[3]));
  // Plain formula for [1, 2, 4]: m = 7/3.
  const double m = 7.0 / 3.0, c = 3.0;
  const double m2 = ((1 - m) * (1 - m) + (2 - m) * (2 - m) + (4 - m) * (4 - m)) / c;
  const double m3 = ((1 - m) * (1 - m) * (1 - m) + (2 - m) * (2 - m) * (2 - m) + (4 - m) * (4 - m) * (4 - m)) / c;
  EXPECT_NEAR(sk[2], std::sqrt(6.0) / 1.0 * m3 / std::pow(m2, 1.5), 1e-12);
}

TEST(WindowSorted, MedianQuantileAndExactPositions) {
  expect_same(w::median(std::vector<double>{1.0, 2.0, 3.0, 4.0}, 4, 4), {NaN, NaN, NaN, 2.5});
  const std::vector<double> s{1.0, 2.0, 3.0, 4.0, 5.0};
  // Positions q * 4: "nearest" at 0.5, 1.5 and 2.5 goes to the even neighbour.
  using I = w::Interpolation;
  struct Case {
    double q;
    I how;
    double want;
  };
  const Case cases[] = {
      {0.125, I::Nearest, 1.0}, {0.375, I::Nearest, 3.0}, {0.625, I::Nearest, 3.0}, {0.3, I::Nearest, 2.0},
      {0.3, I::Lower, 2.0},     {0.3, I::Higher, 3.0},    {0.3, I::Midpoint, 2.5},  {0.3, I::Linear, 2.2},
      {1.0, I::Linear, 5.0},    {0.0, I::Higher, 1.0},    {0.5, I::Midpoint, 3.0},
  };
  for (const auto& k : cases)
    EXPECT_DOUBLE_EQ(w::quantile(s, 5, 5, k.q, k.how)[4], k.want) << k.q << " " << w::name(k.how);
  // Infinite middle values are returned as they are, not as inf - inf.
  expect_same(w::median(std::vector<double>{1.0, Inf, Inf}, 3, 1), {1.0, Inf, Inf});
  expect_same(w::quantile(std::vector<double>{-Inf, -Inf, 7.0}, 3, 3, 0.5, I::Midpoint), {NaN, NaN, -Inf});
  expect_same(w::quantile(std::vector<double>{1.0, Inf}, 2, 2, 1.0, I::Linear), {NaN, Inf});
  // A quantile outside [0, 1] is a broken precondition: no value, no crash.
  expect_same(w::quantile(std::vector<double>{1.0, 2.0}, 2, 1, NaN, I::Linear), {NaN, NaN});
  expect_same(w::quantile(std::vector<double>{1.0, 2.0}, 2, 1, 1.5, I::Linear), {NaN, NaN});
}

TEST(WindowSorted, RankMethodsAndDirections) {
  // Row value 2 in a window holding 1, 2, 2, 3 (the other 2 entered first).
  const std::vector<double> v{1.0, 2.0, 3.0, 2.0};
  using M = w::RankMethod;
  struct Case {
    M method;
    bool ascending;
    bool pct;
    double want;
  };
  const Case cases[] = {
      {M::Average, true, false, 2.5},  {M::Min, true, false, 2.0},  {M::Max, true, false, 3.0},
      {M::Average, false, false, 2.5}, {M::Min, false, false, 2.0}, {M::Max, false, false, 3.0},
      {M::Average, true, true, 0.625},
  };
  for (const auto& k : cases)
    EXPECT_EQ(w::rank(v, 4, 1, k.method, k.ascending, k.pct)[3], k.want) << w::name(k.method) << k.ascending;
  // A missing own value gives NaN whatever the window holds.
  expect_same(w::rank(std::vector<double>{1.0, NaN}, 2, 1, M::Average, true, false), {1.0, NaN});
}

TEST(WindowSorted, ModePrefersTheSmallestOfEqualRuns) {
  expect_same(w::mode(std::vector<double>{3.0, 1.0, 3.0, 1.0, 2.0}, 5, 5), {NaN, NaN, NaN, NaN, 1.0});
  expect_same(w::mode(std::vector<double>{3.0, 3.0, 1.0, NaN}, 3, 1), {3.0, 3.0, 3.0, 1.0});
}

TEST(WindowEwm, FirstObservationAndMissingRows) {
  const std::vector<double> x{NaN, 2.0, NaN, 4.0};
  expect_same(w::ewm_cov(x, x, 0.5, true, false, true, 1), {NaN, 0.0, 0.0, w::ewm_cov(x, x, 0.5, true, false, true, 1)[3]});
  expect_same(w::ewm_cov(x, x, 0.5, true, false, false, 1), {NaN, NaN, NaN, w::ewm_cov(x, x, 0.5, true, false, false, 1)[3]});
  // adjust: weights 1 (past, decayed twice to 0.25 without ignore_na) and 1 (new).
  const double keep = w::ewm_cov(x, x, 0.5, true, false, true, 1)[3];
  const double skip = w::ewm_cov(x, x, 0.5, true, true, true, 1)[3];
  // Weighted population variance of {2 (weight a^k), 4 (weight 1)}.
  auto wvar = [](double wp) {
    const double m = (wp * 2.0 + 4.0) / (wp + 1.0);
    return (wp * (2.0 - m) * (2.0 - m) + (4.0 - m) * (4.0 - m)) / (wp + 1.0);
  };
  EXPECT_NEAR(keep, wvar(0.25), 1e-15);
  EXPECT_NEAR(skip, wvar(0.5), 1e-15);
  // min_periods 0 yields nothing before the first observation.
  expect_same(w::ewm_cov(x, x, 0.5, true, false, true, 0), {NaN, 0.0, 0.0, keep});
  // The shorter input sets the length.
  EXPECT_EQ(w::ewm_cov(x, std::vector<double>{1.0}, 0.5, false, false, false, 1).size(), 1u);
}

TEST(WindowEwm, MeanAndSumRestartAfterInfinitiesCancel) {
  // inf and -inf meet in the mean (and the sum): NaN, until the next present value starts afresh. The
  // weight of the past carries on (1.5 after the second row, halved at the fifth).
  const std::vector<double> x{Inf, -Inf, NaN, 3.0, 5.0};
  expect_same(w::ewm_mean(x, 0.5, true, false, 1), {Inf, NaN, NaN, 3.0, (0.75 * 3.0 + 5.0) / 1.75});
  expect_same(w::ewm_sum(x, 0.5, false, 1), {Inf, NaN, NaN, 3.0, 6.5});
  // min_periods counts present rows, the first row included.
  expect_same(w::ewm_mean(std::vector<double>{NaN, 1.0, 1.0, NaN}, 0.1, false, true, 2), {NaN, NaN, 1.0, 1.0});
  EXPECT_TRUE(w::ewm_mean({}, 0.5, true, false, 0).empty());
}

TEST(WindowEwm, ResolveAlpha) {
  using O = std::optional<double>;
  EXPECT_EQ(w::resolve_alpha(O(), O(9.0), O(), O()).value(), 0.2);
  EXPECT_EQ(w::resolve_alpha(O(-0.0), O(), O(), O()).value(), 1.0);
  EXPECT_EQ(w::resolve_alpha(O(), O(), O(1.0), O()).value(), 0.5);
  // A halflife so long that the factor rounds to 0 is accepted (a positive subnormal too).
  EXPECT_EQ(w::resolve_alpha(O(), O(), O(1e300), O()).value(), 0.0);
  EXPECT_EQ(w::resolve_alpha(O(), O(), O(5e-324), O()).value(), 1.0);
  EXPECT_EQ(w::resolve_alpha(O(1.0), O(), O(), O(0.5)).error(),
            "ewm requires exactly one of com / span / halflife / alpha");
  EXPECT_EQ(w::resolve_alpha(O(), O(), O(), O(NaN)).error(), "ewm alpha must satisfy 0 < alpha <= 1");
  EXPECT_EQ(w::resolve_alpha(O(-1e-300), O(), O(), O()).error(), "ewm com must be finite and >= 0");
}

TEST(WindowBrokenPreconditions, NeverReadOutOfBounds) {
  const std::vector<double> v{1.0, 2.0, 3.0};
  for (auto r : {w::sum(v, 0, 1), w::var(v, 0, 1, 1), w::median(v, 0, 1), w::extremum(v, 0, 1, true),
                 w::nunique(v, 0, 1), w::cov(v, v, 0, 1, 1)})
    expect_same(r, {NaN, NaN, NaN});
  EXPECT_TRUE(w::sum(std::vector<double>{}, 3, 1).empty());
  EXPECT_TRUE(w::median(std::vector<double>{}, Exp, 1).empty());
  // y shorter than x: rows past its end have no pair.
  expect_same(w::cov(v, std::vector<double>{1.0, 3.0}, 3, 2, 1), {NaN, 1.0, 1.0});
  expect_same(w::corr(v, std::vector<double>{}, 3, 1), {NaN, NaN, NaN});
}

}  // namespace

namespace {

namespace d = tarvo::window::detail;

// The order-statistic tree must read the very bits the sorted buffer reads,
// signed zeros included (equal values, kept last-in-first-out).
TEST(WindowSorted, TreeAndBufferGiveTheSameBits) {
  std::mt19937_64 rng(21);
  std::vector<double> v(3000);
  for (auto& x : v) {
    const int r = static_cast<int>(rng() % 50);
    x = r < 4 ? NaN : r < 6 ? Inf : r < 7 ? -Inf : r < 12 ? 0.0 : r < 17 ? -0.0
        : r < 30 ? static_cast<double>(r % 5) - 2.0 : std::ldexp(static_cast<double>(rng() % 1000), -7);
  }
  using Q = d::SortedQuery;
  std::vector<Q> queries;
  for (double q : {0.0, 0.1, 0.5, 0.75, 1.0})
    for (auto how : {Q::Interp::Linear, Q::Interp::Lower, Q::Interp::Higher, Q::Interp::Nearest, Q::Interp::Midpoint}) {
      Q qy;
      qy.q = q;
      qy.interp = how;
      queries.push_back(qy);
    }
  for (auto m : {Q::Method::Average, Q::Method::Min, Q::Method::Max})
    for (bool asc : {true, false}) {
      Q qy;
      qy.kind = Q::Kind::Rank;
      qy.method = m;
      qy.ascending = asc;
      qy.pct = !asc;
      queries.push_back(qy);
    }
  Q mq;
  mq.kind = Q::Kind::Mode;
  queries.push_back(mq);
  for (size_t win : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{1500}, Exp}) {
    for (const auto& qy : queries) {
      const auto a = d::sorted_window(v, win, 3, qy, d::SortedPath::Buffer);
      const auto b = d::sorted_window(v, win, 3, qy, d::SortedPath::Tree);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(a[i]) == std::bit_cast<uint64_t>(b[i]) || (std::isnan(a[i]) && std::isnan(b[i])),
                  true)
            << "window " << win << " kind " << int(qy.kind) << " row " << i << ": " << a[i] << " vs " << b[i];
    }
  }
}

// The block lists must read the very bits the sorted buffer reads, at every
// quantile and rule: across block boundaries, through blocks with no present
// value, with windows longer than the input, and for signed zeros.
TEST(WindowSorted, BlockListsAndBufferGiveTheSameBits) {
  std::mt19937_64 rng(23);
  std::vector<double> v(3000);
  for (size_t i = 0; i < v.size(); ++i) {
    const int r = static_cast<int>(rng() % 50);
    v[i] = r < 4 ? NaN : r < 6 ? Inf : r < 7 ? -Inf : r < 12 ? 0.0 : r < 17 ? -0.0
           : r < 30 ? static_cast<double>(r % 5) - 2.0 : std::ldexp(static_cast<double>(rng() % 1000) - 500.0, -7);
    if (i >= 1200 && i < 1500) v[i] = NaN;  // a run longer than some windows
  }
  using Q = d::SortedQuery;
  for (size_t win : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{16}, size_t{64}, size_t{250}, size_t{1499},
                     size_t{2999}, size_t{3000}, size_t{5000}, Exp})
    for (size_t min_periods : {size_t{1}, size_t{5}})
      for (double q : {0.0, 0.1, 0.5, 0.9, 1.0})
        for (auto how : {Q::Interp::Linear, Q::Interp::Lower, Q::Interp::Higher, Q::Interp::Nearest,
                         Q::Interp::Midpoint}) {
          Q qy;
          qy.q = q;
          qy.interp = how;
          const auto a = d::sorted_window(v, win, min_periods, qy, d::SortedPath::Buffer);
          const auto b = d::sorted_window(v, win, min_periods, qy, d::SortedPath::Blocks);
          ASSERT_EQ(a.size(), b.size());
          for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE(std::bit_cast<uint64_t>(a[i]) == std::bit_cast<uint64_t>(b[i]) ||
                        (std::isnan(a[i]) && std::isnan(b[i])))
                << "window " << win << " min_periods " << min_periods << " q " << q << " rule " << int(how)
                << " row " << i << ": " << a[i] << " vs " << b[i];
        }
}

}  // namespace

// ---- Moments of long and expanding windows -----------------------------------------------------------------------

namespace {

namespace wd = tarvo::window::detail;

// The test series: (name, x, y). y pairs with x for cov and corr.
struct Series {
  const char* name;
  std::vector<double> x, y;
};

std::vector<Series> moment_series(size_t n) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> nd;
  auto unit = [&] { return static_cast<double>(rng() % 1000000) / 1e6; };
  std::vector<Series> s{{"prices near 1e4, variance near 1e-6", {}, {}}, {"slow walk near 1e4", {}, {}},
                        {"jump from 1e4 to 2e4", {}, {}},          {"infinities", {}, {}},
                        {"NaN runs", {}, {}},                      {"rare outliers", {}, {}},
                        {"walk with gaps", {}, {}}};
  double walk = 1e4, walk2 = 100.0;
  for (auto& e : s) e.x.resize(n), e.y.resize(n);
  for (size_t i = 0; i < n; ++i) {
    walk += 1e-4 * nd(rng);
    walk2 += nd(rng);
    const double noise = 1e-3 * nd(rng);
    s[0].x[i] = 1e4 + noise;
    s[1].x[i] = walk;
    s[2].x[i] = ((i / 3000) % 2 ? 2e4 : 1e4) + noise;
    s[3].x[i] = unit() < 0.004 ? (unit() < 0.5 ? Inf : -Inf) : unit() < 0.1 ? NaN : 100.0 + nd(rng);
    s[4].x[i] = (i / 500) % 3 == 1 ? NaN : 50.0 + 10.0 * nd(rng);
    s[5].x[i] = unit() < 0.0003 ? 1e12 : 1.0 + 1e-6 * nd(rng);
    s[6].x[i] = unit() < 0.05 ? NaN : std::round(walk2 * 100.0) / 100.0;
    for (size_t k = 0; k < s.size(); ++k) {
      const double base = std::isfinite(s[k].x[i]) ? s[k].x[i] : 0.0;
      s[k].y[i] = (unit() < 0.03 ? NaN : 0.3 * base + (k <= 2 ? 1e-3 : 1.0) * nd(rng));
    }
  }
  return s;
}

// The two-pass definition over the present values of [start, i], in long
// double with the mean refined once: the reference for every statistic. (In
// double, the two-pass itself errs by up to 1e-7 in skew and kurtosis on the
// prices near 1e4: the rounding of its mean enters the third and fourth
// powers of the deviations to first order.)
struct Reference {
  size_t c = 0;
  bool constant = true, infinite = false;
  long double m2 = 0, m3 = 0, m4 = 0;
};

Reference reference(const std::vector<double>& x, size_t start, size_t i) {
  Reference r;
  long double sum = 0;
  double first = NaN;
  for (size_t j = start; j <= i; ++j) {
    if (std::isnan(x[j])) continue;
    if (r.c == 0) first = x[j];
    r.constant = r.constant && x[j] == first;
    r.infinite = r.infinite || std::isinf(x[j]);
    sum += x[j];
    ++r.c;
  }
  if (r.c == 0 || r.infinite) return r;
  long double m = sum / r.c, fix = 0;
  for (size_t j = start; j <= i; ++j)
    if (!std::isnan(x[j])) fix += x[j] - m;
  m += fix / r.c;
  for (size_t j = start; j <= i; ++j) {
    if (std::isnan(x[j])) continue;
    const long double d = x[j] - m;
    r.m2 += d * d;
    r.m3 += d * d * d;
    r.m4 += d * d * d * d;
  }
  return r;
}

struct PairReference {
  size_t c = 0;
  bool x_constant = true, y_constant = true, infinite = false;
  long double sxx = 0, syy = 0, sxy = 0;
};

PairReference pair_reference(const std::vector<double>& x, const std::vector<double>& y, size_t start, size_t i) {
  PairReference r;
  long double sx = 0, sy = 0;
  double fx = NaN, fy = NaN;
  auto pair = [&](size_t j) { return !std::isnan(x[j]) && !std::isnan(y[j]); };
  for (size_t j = start; j <= i; ++j) {
    if (!pair(j)) continue;
    if (r.c == 0) fx = x[j], fy = y[j];
    r.x_constant = r.x_constant && x[j] == fx;
    r.y_constant = r.y_constant && y[j] == fy;
    r.infinite = r.infinite || std::isinf(x[j]) || std::isinf(y[j]);
    sx += x[j];
    sy += y[j];
    ++r.c;
  }
  if (r.c == 0 || r.infinite) return r;
  long double mx = sx / r.c, my = sy / r.c, fixx = 0, fixy = 0;
  for (size_t j = start; j <= i; ++j)
    if (pair(j)) fixx += x[j] - mx, fixy += y[j] - my;
  mx += fixx / r.c;
  my += fixy / r.c;
  for (size_t j = start; j <= i; ++j) {
    if (!pair(j)) continue;
    const long double dx = x[j] - mx, dy = y[j] - my;
    r.sxx += dx * dx;
    r.syy += dy * dy;
    r.sxy += dx * dy;
  }
  return r;
}

// Statistic from a reference, NaN where the definition has none; `scale` is
// what the error is measured against (the value itself for the spreads, 1 for
// the shape statistics, the product of the two deviations for cov).
struct Expect {
  double value, scale;
};

Expect expect_moment(const Reference& r, wd::Moment kind, size_t ddof) {
  const long double c = r.c;
  switch (kind) {
    case wd::Moment::Var:
    case wd::Moment::Std:
    case wd::Moment::Sem: {
      if (r.c <= ddof || r.infinite) return {NaN, 1};
      const long double v = r.constant ? 0 : r.m2 / (c - ddof);
      const long double out = kind == wd::Moment::Var ? v : kind == wd::Moment::Std ? std::sqrt(v) : std::sqrt(v / c);
      return {static_cast<double>(out), static_cast<double>(out)};
    }
    case wd::Moment::Skew: {
      if (r.c < 3 || r.constant || r.infinite) return {NaN, 1};
      const long double m2 = r.m2 / c, m3 = r.m3 / c;
      const long double v = std::sqrt((c - 1) * c) / (c - 2) * m3 / std::pow(m2, 1.5L);
      return {static_cast<double>(v), std::max(1.0, std::fabs(static_cast<double>(v)))};
    }
    case wd::Moment::Kurt: {
      if (r.c < 4 || r.constant || r.infinite) return {NaN, 1};
      const long double m2 = r.m2 / c, m4 = r.m4 / c;
      const long double v = (c - 1) * ((c + 1) * m4 / (m2 * m2) - 3 * (c - 1)) / ((c - 2) * (c - 3));
      return {static_cast<double>(v), std::max(1.0, std::fabs(static_cast<double>(v)))};
    }
  }
  return {NaN, 1};
}

Expect expect_comoment(const PairReference& r, wd::CoMoment kind, size_t ddof) {
  const long double c = r.c;
  if (kind == wd::CoMoment::Cov) {
    if (r.c <= ddof || r.infinite) return {NaN, 1};
    if (r.x_constant || r.y_constant) return {0.0, 0.0};
    return {static_cast<double>(r.sxy / (c - ddof)), static_cast<double>(std::sqrt(r.sxx * r.syy) / (c - ddof))};
  }
  if (r.c < 2 || r.x_constant || r.y_constant || r.infinite) return {NaN, 1};
  return {static_cast<double>(r.sxy / std::sqrt(r.sxx * r.syy)), 1.0};
}

void expect_near_reference(double got, Expect want, const std::string& what, size_t row) {
  if (std::isnan(want.value)) {
    EXPECT_TRUE(std::isnan(got)) << what << " row " << row << " got " << got;
    return;
  }
  if (want.scale == 0.0) {  // constant windows are exact
    EXPECT_EQ(got, 0.0) << what << " row " << row;
    return;
  }
  EXPECT_LE(std::fabs(got - want.value), 1e-10 * want.scale)
      << what << " row " << row << " got " << got << " want " << want.value;
}

// Rolling windows longer than 64 rows and expanding windows update running
// moments; each row agrees with the two-pass definition within 1e-10 (relative
// to the value, or to the natural scale where the value may be near zero).
TEST(WindowMoments, LongAndExpandingWindowsAgreeWithTheTwoPassDefinition) {
  const size_t n = 12000;
  const auto all = moment_series(n);
  for (size_t win : {size_t{65}, size_t{250}, size_t{10000}, Exp}) {
    const size_t stride = win <= 250 ? 7 : 151;
    for (const auto& s : all) {
      struct Run {
        wd::Moment kind;
        size_t ddof;
        std::vector<double> got;
      };
      std::vector<Run> runs;
      for (size_t ddof : {0, 1, 2}) {
        runs.push_back({wd::Moment::Var, ddof, w::var(s.x, win, 1, ddof)});
        runs.push_back({wd::Moment::Std, ddof, w::std(s.x, win, 1, ddof)});
        runs.push_back({wd::Moment::Sem, ddof, w::sem(s.x, win, 1, ddof)});
      }
      runs.push_back({wd::Moment::Skew, 0, w::skew(s.x, win, 1)});
      runs.push_back({wd::Moment::Kurt, 0, w::kurt(s.x, win, 1)});
      const auto cov0 = w::cov(s.x, s.y, win, 1, 0), cov1 = w::cov(s.x, s.y, win, 1, 1);
      const auto cor = w::corr(s.x, s.y, win, 1);
      for (size_t i = 0; i < n; i += (i + stride >= n && i + 1 < n) ? 1 : stride) {
        const size_t start = (win != Exp && i + 1 > win) ? i + 1 - win : 0;
        const Reference r = reference(s.x, start, i);
        const std::string where = std::string(s.name) + ", window " + std::to_string(win == Exp ? 0 : win);
        for (const auto& run : runs)
          expect_near_reference(run.got[i], expect_moment(r, run.kind, run.ddof),
                                where + ", kind " + std::to_string(int(run.kind)) + " ddof " + std::to_string(run.ddof),
                                i);
        const PairReference pr = pair_reference(s.x, s.y, start, i);
        expect_near_reference(cov0[i], expect_comoment(pr, wd::CoMoment::Cov, 0), where + ", cov ddof 0", i);
        expect_near_reference(cov1[i], expect_comoment(pr, wd::CoMoment::Cov, 1), where + ", cov ddof 1", i);
        expect_near_reference(cor[i], expect_comoment(pr, wd::CoMoment::Corr, 1), where + ", corr", i);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The windows of at most 64 rows keep the definition's own arithmetic: a plain
// two-pass over each window, sums in row order, gives the same bits.
TEST(WindowMoments, ShortWindowsKeepTheTwoPassBits) {
  std::mt19937_64 rng(23);
  std::vector<double> x(2000), y(2000);
  for (size_t i = 0; i < x.size(); ++i) {
    const int r = static_cast<int>(rng() % 100);
    x[i] = r < 6 ? NaN : r < 8 ? Inf : r < 9 ? -Inf : (i / 90) % 4 == 2 ? 0.1 : 1e4 + static_cast<double>(rng() % 997) * 1e-3;
    y[i] = rng() % 13 == 0 ? NaN : (i / 70) % 5 == 1 ? 2.5 : static_cast<double>(rng() % 1000) * 0.01;
  }
  auto bits = [](double v) { return std::isnan(v) ? uint64_t{1} : std::bit_cast<uint64_t>(v); };
  for (size_t win : {size_t{1}, size_t{2}, size_t{5}, size_t{20}, size_t{63}, size_t{64}}) {
    const auto var = w::var(x, win, 2, 1), sk = w::skew(x, win, 2), ku = w::kurt(x, win, 2);
    const auto cv = w::cov(x, y, win, 2, 1), cr = w::corr(x, y, win, 2);
    for (size_t i = 0; i < x.size(); ++i) {
      const size_t start = i + 1 > win ? i + 1 - win : 0;
      std::vector<double> v, px, py;
      for (size_t j = start; j <= i; ++j) {
        if (!std::isnan(x[j])) v.push_back(x[j]);
        if (!std::isnan(x[j]) && !std::isnan(y[j])) px.push_back(x[j]), py.push_back(y[j]);
      }
      const double c = static_cast<double>(v.size());
      double sum = 0;
      for (double t : v) sum += t;
      const double m = sum / c;
      double s2 = 0, s3 = 0, s4 = 0;
      for (double t : v) {
        const double d = t - m, d2 = d * d;
        s2 += d2, s3 += d * d2, s4 += d2 * d2;
      }
      const bool constant = !v.empty() && std::isfinite(v[0]) && std::all_of(v.begin(), v.end(), [&](double t) { return t == v[0]; });
      double want_var = NaN, want_skew = NaN, want_kurt = NaN;
      if (v.size() >= 2) {
        want_var = constant ? 0.0 : s2 / (c - 1.0);
        if (v.size() >= 3 && !constant && s2 / c > 0.0)
          want_skew = std::sqrt((c - 1.0) * c) / (c - 2.0) * (s3 / c) / std::pow(s2 / c, 1.5);
        if (v.size() >= 4 && !constant && s2 / c > 0.0)
          want_kurt = (c - 1.0) * ((c + 1.0) * (s4 / c) / ((s2 / c) * (s2 / c)) - 3.0 * (c - 1.0)) / ((c - 2.0) * (c - 3.0));
      }
      ASSERT_EQ(bits(var[i]), bits(want_var)) << "var window " << win << " row " << i;
      ASSERT_EQ(bits(sk[i]), bits(want_skew)) << "skew window " << win << " row " << i;
      ASSERT_EQ(bits(ku[i]), bits(want_kurt)) << "kurt window " << win << " row " << i;
      const double pc = static_cast<double>(px.size());
      double sx = 0, sy = 0;
      for (size_t k = 0; k < px.size(); ++k) sx += px[k], sy += py[k];
      const double mx = sx / pc, my = sy / pc;
      double sxx = 0, syy = 0, sxy = 0;
      for (size_t k = 0; k < px.size(); ++k) {
        const double dx = px[k] - mx, dy = py[k] - my;
        sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
      }
      auto all_equal = [](const std::vector<double>& a) {
        return !a.empty() && std::isfinite(a[0]) && std::all_of(a.begin(), a.end(), [&](double t) { return t == a[0]; });
      };
      double want_cov = NaN, want_corr = NaN;
      if (px.size() >= 2) {
        want_cov = sxy / (pc - 1.0);
        if ((all_equal(px) || all_equal(py)) && !std::isnan(want_cov)) want_cov = 0.0;
        const double vx = sxx / (pc - 1.0), vy = syy / (pc - 1.0);
        if (!all_equal(px) && !all_equal(py) && vx > 0.0 && vy > 0.0)
          want_corr = sxy / (pc - 1.0) / (std::sqrt(vx) * std::sqrt(vy));
      }
      ASSERT_EQ(bits(cv[i]), bits(want_cov)) << "cov window " << win << " row " << i;
      ASSERT_EQ(bits(cr[i]), bits(want_corr)) << "corr window " << win << " row " << i;
    }
  }
}

// A window whose present values are all equal gives exactly 0 (var, std, sem,
// cov) and NaN (skew, kurt, corr), also right after a wide stretch has left a
// long window and for an expanding window whose values never changed.
// Windows without missing values take the unmasked lanes, and the skewness
// reads m2^1.5 without pow where the rounded power is certain: the bits must
// stay pow's at every scale (second moments far outside the range where the
// shortcut holds, powers of two, values the shortcut leaves in doubt), with
// every vector width the processor has.
TEST(WindowMoments, FullWindowsKeepTheTwoPassBitsAtEveryScale) {
  struct Case {
    const char* name;
    double scale;
    int shape;  // 0 random walk, 1 alternating +-1, 2 small integers, 3 prices near 1e4, 4 walk with gaps
  };
  const Case cases[] = {{"walk", 1.0, 0},           {"walk 2^-540", 0x1p-540, 0}, {"walk 2^-300", 0x1p-300, 0},
                        {"walk 2^-350", 0x1p-350, 0}, {"walk 2^-355", 0x1p-355, 0}, {"walk 2^200", 0x1p200, 0},
                        {"walk 2^500", 0x1p500, 0}, {"alternating", 1.0, 1},     {"alternating 2^-700", 0x1p-700, 1},
                        {"small integers", 1.0, 2}, {"prices", 1.0, 3},          {"walk with gaps", 1.0, 4}};
  auto bits = [](double v) { return std::isnan(v) ? uint64_t{1} : std::bit_cast<uint64_t>(v); };
  using L = wd::Lanes;
  for (const auto& cs : cases) {
    std::mt19937_64 rng(41);
    std::normal_distribution<double> nd;
    std::vector<double> x(3000);
    double walk = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      walk += nd(rng);
      const double v = cs.shape == 0 || cs.shape == 4 ? walk
                       : cs.shape == 1                ? (i % 2 ? 1.0 : -1.0)
                       : cs.shape == 2                ? static_cast<double>(rng() % 7)
                                                      : 1e4 + static_cast<double>(rng() % 997) * 1e-2;
      x[i] = cs.shape == 4 && (i % 97 < 3 || i % 41 == 0) ? NaN : v * cs.scale;
    }
    for (size_t win : {size_t{3}, size_t{20}, size_t{64}})
      for (L lanes : {L::Auto, L::Narrow, L::Wide, L::Widest}) {
        if (!wd::lanes_supported(lanes)) continue;
        const auto sk = wd::two_pass_rows(x, win, 1, 0, wd::Moment::Skew, lanes);
        const auto sd = wd::two_pass_rows(x, win, 1, 1, wd::Moment::Std, lanes);
        for (size_t i = 0; i < x.size(); ++i) {
          const size_t start = i + 1 > win ? i + 1 - win : 0;
          std::vector<double> v;
          for (size_t j = start; j <= i; ++j)
            if (!std::isnan(x[j])) v.push_back(x[j]);
          const double c = static_cast<double>(v.size());
          double sum = 0;
          for (double t : v) sum += t;
          const double m = sum / c;
          double s2 = 0, s3 = 0;
          for (double t : v) {
            const double d = t - m, d2 = d * d;
            s2 += d2, s3 += d * d2;
          }
          const bool constant = !v.empty() && std::all_of(v.begin(), v.end(), [&](double t) { return t == v[0]; });
          double want_skew = NaN;
          if (c >= 3 && !constant && s2 / c > 0.0)
            want_skew = std::sqrt((c - 1.0) * c) / (c - 2.0) * (s3 / c) / std::pow(s2 / c, 1.5);
          const double want_std = c < 2 ? NaN : constant ? 0.0 : std::sqrt(s2 / (c - 1.0));
          ASSERT_EQ(bits(sk[i]), bits(want_skew)) << cs.name << " skew window " << win << " lanes " << int(lanes) << " row " << i;
          ASSERT_EQ(bits(sd[i]), bits(want_std)) << cs.name << " std window " << win << " lanes " << int(lanes) << " row " << i;
        }
      }
    // The kernels take the widest lanes.
    const auto sk = w::skew(x, 20, 1), want = wd::two_pass_rows(x, 20, 1, 0, wd::Moment::Skew, L::Auto);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bits(sk[i]), bits(want[i])) << cs.name << " row " << i;
  }
}

TEST(WindowMoments, ConstantWindowsAreExactInLongWindows) {
  struct Case {
    const char* name;
    std::vector<double> x;
    size_t window;
    size_t first_constant_row;  // every later row's window is constant
  };
  std::vector<double> after_spread(900, 1e4 + 0.1);
  for (size_t i = 0; i < 300; ++i) after_spread[i] = i % 2 ? 1e6 : -3.0;
  std::vector<double> signed_zeros(400);
  for (size_t i = 0; i < signed_zeros.size(); ++i) signed_zeros[i] = i % 3 ? 0.0 : -0.0;
  std::vector<double> with_gaps(500, 0.1);
  for (size_t i = 0; i < with_gaps.size(); i += 7) with_gaps[i] = NaN;
  const std::vector<Case> cases{
      {"after a wide stretch leaves", after_spread, 250, 549},
      {"expanding over one value", std::vector<double>(3000, 0.1), Exp, 0},
      {"signed zeros", signed_zeros, 65, 0},
      {"constant with gaps, expanding", with_gaps, Exp, 1},
  };
  for (const auto& k : cases) {
    std::vector<double> y(k.x.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i % 17);
    const auto var = w::var(k.x, k.window, 2, 1), sd = w::std(k.x, k.window, 2, 1), se = w::sem(k.x, k.window, 2, 1);
    const auto sk = w::skew(k.x, k.window, 2), ku = w::kurt(k.x, k.window, 2);
    const auto cv = w::cov(k.x, y, k.window, 2, 1), cr = w::corr(k.x, y, k.window, 2);
    for (size_t i = std::max<size_t>(k.first_constant_row, 3); i < k.x.size(); ++i) {
      ASSERT_EQ(var[i], 0.0) << k.name << " row " << i;
      ASSERT_EQ(sd[i], 0.0) << k.name << " row " << i;
      ASSERT_EQ(se[i], 0.0) << k.name << " row " << i;
      ASSERT_EQ(cv[i], 0.0) << k.name << " row " << i;
      ASSERT_TRUE(std::isnan(sk[i]) && std::isnan(ku[i]) && std::isnan(cr[i])) << k.name << " row " << i;
    }
  }
}

// Present values per clipped window, by the definition, against the running count.
TEST(WindowCount, MatchesAFreshCountOfTheClippedWindow) {
  std::mt19937_64 rng(29);
  std::vector<double> x(700);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 60) % 4 == 1 || rng() % 3 == 0 ? NaN : static_cast<double>(i);
  for (size_t win : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{64}, size_t{699}, size_t{5000}, Exp})
    for (bool center : {false, true})
      for (size_t minp : {size_t{0}, size_t{3}, win == Exp ? size_t{1} : win}) {
        if (center && win == Exp) continue;
        const auto got = w::count(x, win, minp, center);
        const size_t f = center ? w::centre_offset(win) : 0;
        for (size_t i = 0; i < x.size(); ++i) {
          const size_t first = win == Exp || i + f + 1 <= win ? 0 : i + f + 1 - win;
          const size_t last = std::min(x.size() - 1, i + f);
          size_t c = 0;
          for (size_t j = first; j <= last; ++j) c += !std::isnan(x[j]);
          const bool yields = last - first + 1 >= std::max<size_t>(minp, 1);
          if (!yields) ASSERT_TRUE(std::isnan(got[i])) << "window " << win << " row " << i;
          else ASSERT_EQ(got[i], static_cast<double>(c)) << "window " << win << " center " << center << " row " << i;
        }
      }
  // The gate counts the rows of the window, present or not.
  expect_same(w::count(std::vector<double>{NaN, NaN, NaN, 1.0}, 3, 3, false), {NaN, NaN, 0.0, 1.0});
  expect_same(w::count(std::vector<double>{}, 3, 3, true), {});
}

// A centred window pads the series with the centre offset's NaN rows; no more
// than the series' length is ever needed, so a window far longer than the
// series costs nothing in proportion to it.
TEST(WindowCount, CentrePaddingNeverExceedsTheSeries) {
  const std::vector<double> x{3.0, NaN, 1.0, 4.0, 1.0, NaN, 5.0, 9.0, 2.0, 6.0};
  const size_t n = x.size();
  EXPECT_EQ(w::centre_offset(5), 2u);
  EXPECT_EQ(w::centre_offset(4), 1u);
  EXPECT_EQ(w::centre_offset(1), 0u);
  EXPECT_EQ(w::centre_padding(n, 41), n);
  EXPECT_EQ(w::centre_padding(n, size_t{1} << 62), n);
  for (size_t win : {size_t{3}, size_t{4}, size_t{19}, size_t{20}, size_t{41}, size_t{1000}}) {
    auto centred = [&](size_t pad, auto kernel) {
      std::vector<double> padded(x);
      padded.resize(n + pad, NaN);
      const auto r = kernel(padded);
      return std::vector<double>(r.begin() + static_cast<long>(pad), r.begin() + static_cast<long>(pad + n));
    };
    const size_t full = w::centre_offset(win), clipped = w::centre_padding(n, win);
    auto check = [&](auto kernel) { expect_same(centred(clipped, kernel), centred(full, kernel)); };
    check([&](const std::vector<double>& v) { return w::sum(v, win, 1); });
    check([&](const std::vector<double>& v) { return w::var(v, win, 1, 1); });
    check([&](const std::vector<double>& v) { return w::median(v, win, 1); });
    check([&](const std::vector<double>& v) { return w::extremum(v, win, 2, false); });
    // count takes the centre itself, with the same windows.
    expect_same(w::count(x, win, 1, true), centred(full, [&](const std::vector<double>& v) {
                  std::vector<double> c(v.size(), NaN);
                  for (size_t i = 0; i < v.size(); ++i) {
                    const size_t s = i + 1 > win ? i + 1 - win : 0;
                    c[i] = 0;
                    for (size_t j = s; j <= i; ++j) c[i] += !std::isnan(v[j]) && j < n;
                  }
                  return c;
                }));
  }
}

// Linear work for count, edges and the running moments: an expanding window,
// or one nearly as long as the series, over 10^6 rows finishes at once where a
// per-window recount would take hours.
TEST(WindowCount, CountsEdgesAndMomentsOfHugeWindowsRunInLinearTime) {
  const size_t n = 1'000'000;
  std::vector<double> x(n);
  auto valid = std::make_unique<bool[]>(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = i % 5 == 0 ? NaN : static_cast<double>(i % 1000);
    valid[i] = !std::isnan(x[i]);
  }
  const std::span<const bool> vs(valid.get(), n);
  for (size_t win : {n - 1, Exp}) {
    const auto c = w::count(x, win, 1, false);
    EXPECT_EQ(c[n - 1], static_cast<double>(win == Exp ? n - n / 5 : n - 1 - (n - 1) / 5));
    EXPECT_EQ(w::edge_positions(vs, win, 1, false)[n - 1], 1u);
    EXPECT_EQ(w::edge_positions(vs, win, 1, true)[n - 1], n - 1);
    EXPECT_FALSE(std::isnan(w::std(x, win, 1, 1)[n - 1]));
    EXPECT_FALSE(std::isnan(w::corr(x, x, win, 1)[n - 1]));
  }
}

// A sorted window holding 0.0 and -0.0 (equal, two bit patterns) orders them
// by row, so every row's value is that of its window alone, whatever rows
// came before: the zeros read from the stable sort of the window's present
// values, on every path.
TEST(WindowSorted, SignedZerosReadInRowOrderOnEveryPath) {
  using Q = wd::SortedQuery;
  // Quantile, lower/higher rules and the mode by the textbook: a stable sort.
  auto plain = [](const std::vector<double>& v, size_t win, const Q& qy) {
    std::vector<double> out(v.size(), NaN);
    for (size_t i = 0; i < v.size(); ++i) {
      std::vector<double> s;
      for (size_t j = i + 1 - std::min(win, i + 1); j <= i; ++j)
        if (!std::isnan(v[j])) s.push_back(v[j]);
      if (s.size() < 2) continue;
      std::stable_sort(s.begin(), s.end());
      if (qy.kind == Q::Kind::Mode) {
        size_t best = 0, best_len = 0;
        for (size_t k = 0, e; k < s.size(); k = e) {
          for (e = k + 1; e < s.size() && s[e] == s[k];) ++e;
          if (e - k > best_len) best = k, best_len = e - k;
        }
        out[i] = s[best];
        continue;
      }
      const double p = qy.q * static_cast<double>(s.size() - 1);
      const size_t l = static_cast<size_t>(std::floor(p)), h = static_cast<size_t>(std::ceil(p));
      const double f = p - std::floor(p), a = s[l], b = s[h];
      if (qy.interp == Q::Interp::Lower) out[i] = a;
      else if (qy.interp == Q::Interp::Higher) out[i] = b;
      else out[i] = f == 0.0 || a == b ? a : a + f * (b - a);
    }
    return out;
  };
  std::mt19937_64 rng(37);
  std::vector<double> v(700);
  for (auto& x : v) {
    const int r = static_cast<int>(rng() % 20);
    x = r < 1 ? NaN : r < 8 ? 0.0 : r < 15 ? -0.0 : static_cast<double>(r % 3) - 1.0;
  }
  std::vector<Q> queries;
  for (double q : {0.0, 0.3, 0.5, 1.0})
    for (auto how : {Q::Interp::Linear, Q::Interp::Lower, Q::Interp::Higher}) {
      Q qy;
      qy.q = q;
      qy.interp = how;
      queries.push_back(qy);
    }
  Q mq;
  mq.kind = Q::Kind::Mode;
  queries.push_back(mq);
  auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_TRUE(std::bit_cast<uint64_t>(a[i]) == std::bit_cast<uint64_t>(b[i]) || (std::isnan(a[i]) && std::isnan(b[i])))
          << what << " row " << i << ": " << a[i] << " want " << b[i];
  };
  for (size_t win : {size_t{2}, size_t{3}, size_t{8}, size_t{25}, size_t{64}, size_t{699}}) {
    for (const auto& qy : queries) {
      const auto want = plain(v, win, qy);
      const std::string what = "window " + std::to_string(win) + " kind " + std::to_string(int(qy.kind)) + " q " +
                               std::to_string(qy.q) + " rule " + std::to_string(int(qy.interp));
      same_bits(wd::sorted_window(v, win, 2, qy, wd::SortedPath::Buffer), want, what + " buffer");
      same_bits(wd::sorted_window(v, win, 2, qy, wd::SortedPath::Tree), want, what + " tree");
      if (qy.kind == Q::Kind::Quantile)
        same_bits(wd::sorted_window(v, win, 2, qy, wd::SortedPath::Blocks), want, what + " block lists");
      else same_bits(w::mode(v, win, 2), want, what + " counts");
    }
  }
}

TEST(WindowSorted, ModeFromCountsGivesTheBuffersBits) {
  std::mt19937_64 rng(31);
  std::vector<double> v(3000);
  for (auto& x : v) {
    const int r = static_cast<int>(rng() % 40);
    x = r < 3 ? NaN : r < 5 ? Inf : r < 6 ? -Inf : r < 12 ? 0.0 : r < 18 ? -0.0 : static_cast<double>(r % 7) - 3.0;
  }
  wd::SortedQuery mq;
  mq.kind = wd::SortedQuery::Kind::Mode;
  for (size_t win : {size_t{1}, size_t{2}, size_t{9}, size_t{64}, size_t{250}, size_t{2999}, Exp}) {
    const auto a = wd::sorted_window(v, win, 2, mq, wd::SortedPath::Buffer);
    const auto b = w::mode(v, win, 2);
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_TRUE(std::bit_cast<uint64_t>(a[i]) == std::bit_cast<uint64_t>(b[i]) || (std::isnan(a[i]) && std::isnan(b[i])))
          << "window " << win << " row " << i << ": " << a[i] << " vs " << b[i];
  }
}

}  // namespace

namespace {

// Values whose squared deviations overflow: the running sums cannot hold them
// (a growing window switches to sums scaled by a power of two, a rolling one
// takes the two-pass for such rows). The scale-free statistics stay exact and
// the variance overflows to infinity as the double two-pass does.
TEST(WindowMoments, ValuesBeyondTheRangeOfSquares) {
  std::mt19937_64 rng(37);
  std::normal_distribution<double> nd;
  std::vector<double> x(1500), y(1500);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = i % 11 == 0 ? NaN : 1e200 * (1.0 + 0.1 * nd(rng));
    y[i] = 1e200 * (0.5 + 0.1 * nd(rng)) + 0.3 * (std::isnan(x[i]) ? 0.0 : x[i]);
  }
  for (size_t win : {size_t{65}, size_t{250}, Exp}) {
    const auto sk = w::skew(x, win, 1), ku = w::kurt(x, win, 1), var = w::var(x, win, 1, 1);
    const auto cr = w::corr(x, y, win, 1);
    for (size_t i = 0; i < x.size(); i += 3) {
      const size_t start = (win != Exp && i + 1 > win) ? i + 1 - win : 0;
      const std::string where = "window " + std::to_string(win == Exp ? 0 : win);
      const Reference r = reference(x, start, i);
      expect_near_reference(sk[i], expect_moment(r, wd::Moment::Skew, 0), where + " skew", i);
      expect_near_reference(ku[i], expect_moment(r, wd::Moment::Kurt, 0), where + " kurt", i);
      expect_near_reference(cr[i], expect_comoment(pair_reference(x, y, start, i), wd::CoMoment::Corr, 1),
                            where + " corr", i);
      if (r.c >= 2) {
        EXPECT_EQ(var[i], Inf) << where << " var row " << i;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace

// A window and min_periods beyond the rows: no row holds that many values,
// so every moment is NaN. A count of 2^63 or more turns negative through a
// signed conversion; the windows past the growing walk's block (256 rows)
// and a constant series (whose windows are exact) are among them.
TEST(WindowMoments, MinPeriodsBeyondTheRowsGiveNoValue) {
  std::vector<double> varied(300);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = std::sin(static_cast<double>(i)) * 5.0 + 0.01 * i;
  std::vector<double> constant(40, 2.5);
  const size_t top = std::numeric_limits<size_t>::max();
  for (const std::vector<double>* x : {&varied, &constant}) {
    for (const size_t n : {x->size() + 1, size_t{1} << 62, size_t{1} << 63, top - 2, top - 1, top}) {
      const std::vector<std::pair<const char*, std::vector<double>>> lines = {
          {"var", w::var(*x, n, n, 1)},   {"std", w::std(*x, n, n, 1)}, {"sem", w::sem(*x, n, n, 1)},
          {"var ddof 0", w::var(*x, n, n, 0)}, {"skew", w::skew(*x, n, n)},  {"kurt", w::kurt(*x, n, n)},
          {"var expanding", w::var(*x, Exp, n, 1)},
      };
      for (const auto& [name, got] : lines) {
        ASSERT_EQ(got.size(), x->size()) << name;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(std::isnan(got[i])) << name << " " << n << " row " << i;
      }
    }
  }
}
