#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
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
        lo = std::min(lo, v[j]);
        hi = std::max(hi, v[j]);
      }
      if (c < 2) {
        ASSERT_TRUE(std::isnan(nu[i]) && std::isnan(mn[i]) && std::isnan(mx[i])) << i;
        continue;
      }
      ASSERT_EQ(nu[i], static_cast<double>(seen.size())) << "window " << win << " row " << i;
      ASSERT_EQ(mn[i], lo) << i;
      ASSERT_EQ(mx[i], hi) << i;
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
  struct Case {
    double q;
    const char* how;
    double want;
  };
  const Case cases[] = {
      {0.125, "nearest", 1.0}, {0.375, "nearest", 3.0}, {0.625, "nearest", 3.0}, {0.3, "nearest", 2.0},
      {0.3, "lower", 2.0},     {0.3, "higher", 3.0},    {0.3, "midpoint", 2.5},  {0.3, "linear", 2.2},
      {0.3, "other", 2.2},     {1.0, "linear", 5.0},    {0.0, "higher", 1.0},    {0.5, "midpoint", 3.0},
  };
  for (const auto& k : cases) EXPECT_DOUBLE_EQ(w::quantile(s, 5, 5, k.q, k.how)[4], k.want) << k.q << " " << k.how;
  // Infinite middle values are returned as they are, not as inf - inf.
  expect_same(w::median(std::vector<double>{1.0, Inf, Inf}, 3, 1), {1.0, Inf, Inf});
  expect_same(w::quantile(std::vector<double>{-Inf, -Inf, 7.0}, 3, 3, 0.5, "midpoint"), {NaN, NaN, -Inf});
  expect_same(w::quantile(std::vector<double>{1.0, Inf}, 2, 2, 1.0, "linear"), {NaN, Inf});
  // A quantile outside [0, 1] is a broken precondition: no value, no crash.
  expect_same(w::quantile(std::vector<double>{1.0, 2.0}, 2, 1, NaN, "linear"), {NaN, NaN});
  expect_same(w::quantile(std::vector<double>{1.0, 2.0}, 2, 1, 1.5, "linear"), {NaN, NaN});
}

TEST(WindowSorted, RankMethodsAndDirections) {
  // Row value 2 in a window holding 1, 2, 2, 3 (the other 2 entered first).
  const std::vector<double> v{1.0, 2.0, 3.0, 2.0};
  struct Case {
    const char* method;
    bool ascending;
    bool pct;
    double want;
  };
  const Case cases[] = {
      {"average", true, false, 2.5}, {"min", true, false, 2.0},  {"max", true, false, 3.0},
      {"average", false, false, 2.5}, {"min", false, false, 2.0}, {"max", false, false, 3.0},
      {"average", true, true, 0.625}, {"dense?", true, false, 2.5},
  };
  for (const auto& k : cases)
    EXPECT_EQ(w::rank(v, 4, 1, k.method, k.ascending, k.pct)[3], k.want) << k.method << k.ascending;
  // A missing own value gives NaN whatever the window holds.
  expect_same(w::rank(std::vector<double>{1.0, NaN}, 2, 1, "average", true, false), {1.0, NaN});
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

}  // namespace
