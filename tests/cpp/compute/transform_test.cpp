// Price transforms, the plain window sum and the window extreme positions.
#include <gtest/gtest.h>

#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

using test::Bars;
using test::expect_same;
using test::random_walk;
using test::V;
using kernels::ResumeState;
constexpr double N = NAN;

TEST(Transform, PriceTransforms) {
  // Asymmetric prices, so swapped arguments show.
  const V o{9, 1}, h{12, 4}, l{8, 2}, c{10, 3.5};
  expect_same(transform::avgprice(o, h, l, c), V{9.75, 2.625});
  expect_same(transform::medprice(h, l), V{10, 3});
  expect_same(transform::typprice(h, l, c), V{10, 9.5 / 3});
  expect_same(transform::wclprice(h, l, c), V{10, 3.25});
  expect_same(transform::typprice(V{N}, V{1}, V{1}), V{N});
  // Unequal lengths: only the common bars.
  EXPECT_EQ(transform::wclprice(h, l, V{10}).size(), 1u);
}

TEST(MathOps, WindowSum) {
  const V x = random_walk(50, 3);
  for (size_t n : {1u, 4u, 50u}) {
    const auto s = statistic::sum(x, n);
    for (size_t i = 0; i < x.size(); ++i) {
      if (i + 1 < n) {
        EXPECT_TRUE(std::isnan(s[i]));
        continue;
      }
      double want = 0;
      for (size_t k = i + 1 - n; k <= i; ++k) want += x[k];
      EXPECT_NEAR(s[i], want, 1e-9) << n << " " << i;
    }
  }
  expect_same(statistic::sum(V{1, 2, 3}, 4), V{N, N, N});
  expect_same(statistic::sum(V{1, 2, 3}, 0), V{N, N, N});
  // A NaN gives NaN while it is in the window; the sum recovers after it.
  expect_same(statistic::sum(V{1, 2, N, 4, 5, 6}, 2), V{N, 3, N, N, 9, 11});
}

// Position of the largest (smallest) value of each window, earliest of equals.
V plain_index(const V& x, size_t n, bool max) {
  V out(x.size(), N);
  for (size_t j = n - 1; j < x.size(); ++j) {
    size_t p = j + 1 - n;
    for (size_t k = p; k <= j; ++k)
      if (max ? x[k] > x[p] : x[k] < x[p]) p = k;
    out[j] = static_cast<double>(p);
  }
  return out;
}

TEST(MathOps, IndexExtremesTableCases) {
  struct Case {
    V x;
    size_t n;
    V max, min;
  };
  const Case cases[] = {
      // A rescan keeps the earlier of two equal maxima.
      {{3, 5, 5, 1}, 3, {N, N, 1, 1}, {N, N, 0, 3}},
      // The incremental step lets a newer equal extreme take over.
      {{1, 5, 5}, 2, {N, 1, 2}, {N, 0, 1}},
      {{2, 1}, 1, {0, 1}, {0, 1}},
      {{1, 2}, 3, {N, N}, {N, N}},
      {{1, 2}, 0, {N, N}, {N, N}},
      // A NaN is never taken, except by a rescan that starts on it (bar 2).
      {{4, N, 3, 2, 1}, 2, {N, 0, 1, 2, 3}, {N, 0, 1, 3, 4}},
      {{N, 1, 2}, 2, {N, 0, 2}, {N, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::detail::show(c.x));
    expect_same(statistic::maxindex(c.x, c.n), c.max);
    expect_same(statistic::minindex(c.x, c.n), c.min);
  }
  // Against a plain scan where no ties occur.
  const V x = random_walk(300, 8);
  for (size_t n : {1u, 3u, 17u}) {
    expect_same(statistic::maxindex(x, n), plain_index(x, n, true));
    expect_same(statistic::minindex(x, n), plain_index(x, n, false));
  }
  EXPECT_EQ(kernels::walk::final_state(statistic::MaxIndexWalk{V{3, 5, 5, 1}, 3}), (ResumeState{1, 5}));
  EXPECT_EQ(kernels::walk::final_state(statistic::MinIndexWalk{V{3, 5, 5, 1}, 3}), (ResumeState{3, 1}));
  EXPECT_FALSE(kernels::walk::final_state(statistic::MaxIndexWalk{V{3, 5}, 3}));
}

TEST(MathOps, IndexResumeWithAnOffset) {
  const V x = random_walk(120, 12);
  for (bool max : {true, false}) {
    auto batch = [max](const V& v, size_t n) { return max ? statistic::maxindex(v, n) : statistic::minindex(v, n); };
    auto final_state = [max](const V& v, size_t n) {
      return max ? kernels::walk::final_state(statistic::MaxIndexWalk{v, n})
                 : kernels::walk::final_state(statistic::MinIndexWalk{v, n});
    };
    auto resume = [max](const V& v, size_t n, size_t start, size_t offset, const ResumeState& s) {
      return max ? kernels::walk::resume(statistic::MaxIndexWalk{v, n}, start, offset, s)
                 : kernels::walk::resume(statistic::MinIndexWalk{v, n}, start, offset, s);
    };
    const size_t n = 10;
    const auto full = batch(x, n);
    // State over 80 bars; then 30 bars are dropped from the front and 40 appended.
    const auto st = final_state(V(x.begin(), x.begin() + 80), n);
    ASSERT_TRUE(st);
    const V kept(x.begin() + 30, x.end());
    const auto r = resume(kept, n, 50, 30, *st);
    ASSERT_TRUE(r);
    expect_same(r->first, V(full.begin() + 80, full.end()));
    EXPECT_EQ(r->second, final_state(x, n));
    // Declines without a full window before start, with n 0, or a start beyond the end.
    EXPECT_FALSE(resume(kept, n, 8, 30, *st));
    EXPECT_TRUE(resume(kept, n, 9, 30, *st));
    EXPECT_FALSE(resume(kept, 0, 50, 30, *st));
    EXPECT_FALSE(resume(kept, n, 91, 30, *st));
  }
  // The saved maximum (9 at position 0) was dropped with the first bar: the
  // window 1, 2, 3 is rescanned instead of keeping a value no longer there.
  const auto st = kernels::walk::final_state(statistic::MaxIndexWalk{V{9, 1, 2}, 3});
  const auto r = kernels::walk::resume(statistic::MaxIndexWalk{V{1, 2, 3, 4}, 3}, 2, 1, *st);
  ASSERT_TRUE(r);
  expect_same(r->first, V{3, 4});
  EXPECT_EQ(r->second, (ResumeState{4, 4}));
  // A saved position that is not a bar (NaN, far beyond the end) is rescanned too.
  for (double bad : {N, 1e300, -5.0}) {
    const auto q = kernels::walk::resume(statistic::MinIndexWalk{V{4, 2, 3}, 2}, 2, 0, ResumeState{bad, -100});
    ASSERT_TRUE(q);
    expect_same(q->first, V{1});
  }
}

TEST(MathOps, HugePeriods) {
  const V x{1, 2, 3};
  for (size_t n : {SIZE_MAX, SIZE_MAX - 1}) {
    expect_same(statistic::sum(x, n), V{N, N, N});
    expect_same(statistic::maxindex(x, n), V{N, N, N});
    EXPECT_FALSE(kernels::walk::final_state(statistic::MinIndexWalk{x, n}));
    EXPECT_FALSE(kernels::walk::resume(statistic::MaxIndexWalk{x, n}, 2, 0, ResumeState{0, 1}));
  }
}

}  // namespace
}  // namespace tarvo::indicators
