// The weighted, volume-weighted, bull-bear and detrended lines as walks: the
// walk's batch gives the fast kernel's bits (the kernel is the table's batch,
// the walk its resume, so a drift between them shows as a live column that
// differs from a fresh read), and a walk whose state stands while its first
// window fills has a state over every prefix that a resume continues.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/indicators/ma/window_walks.hpp"
#include "compute/indicators/oscillators/dpo_walk.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::test {
namespace {

namespace walk = kernels::walk;
using Span = std::span<const double>;

// Closes whose first row holds a value (as the table's present tail hands
// them), with the faults a running sum must survive: a NaN and each
// infinity in the middle, a stretch near 10^6 that leaves rounding residue
// in a sum never taken afresh, and values that cancel to 0.
V closes() {
  V x = random_walk(150, 7);
  x[20] = NaN;
  x[41] = INFINITY;
  x[57] = -INFINITY;
  for (size_t i = 70; i < 90; ++i) x[i] = 1e6 + static_cast<double>(i);
  x[100] = -0.0;
  return x;
}
// Volumes with a zero window (the weighted average is NaN there) and a NaN.
V volumes() {
  V v = random_walk(150, 11);
  for (double& e : v) e = std::fabs(e);
  for (size_t i = 110; i < 125; ++i) v[i] = 0.0;
  v[30] = NaN;
  return v;
}

// A walk of the table over closes and volumes, and its fast batch kernel.
struct Case {
  std::string name;
  std::function<V(Span, Span)> fast;
  std::function<V(Span, Span)> by_walk;
  // The walk's final state over the first k rows, and its resume from it.
  std::function<std::optional<kernels::ResumeState>(Span, Span)> final_state;
  std::function<kernels::ResumeResult(Span, Span, size_t start, size_t origin, const kernels::ResumeState&)> resume;
};

template <class Make>
Case case_of(std::string name, std::function<V(Span, Span)> fast, Make make) {
  return {std::move(name), std::move(fast), [make](Span c, Span v) { return walk::batch(make(c, v)); },
          [make](Span c, Span v) { return walk::final_state(make(c, v)); },
          [make](Span c, Span v, size_t start, size_t origin, const kernels::ResumeState& s) {
            return walk::resume(make(c, v), start, origin, s);
          }};
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (size_t n : {1, 2, 5, 14}) {
    const std::string p = std::to_string(n);
    all.push_back(case_of(
        "wma " + p, [n](Span c, Span) { return indicators::ma::wma(c, n); },
        [n](Span c, Span) { return indicators::ma::wma_walk(c, n); }));
    all.push_back(case_of(
        "vwma " + p, [n](Span c, Span v) { return indicators::ma::vwma(c, v, n); },
        [n](Span c, Span v) { return indicators::ma::VwmaWalk{c, v, n}; }));
    all.push_back(case_of(
        "dpo " + p, [n](Span c, Span) { return indicators::oscillators::dpo(c, n); },
        [n](Span c, Span) { return indicators::oscillators::dpo_walk(c, n); }));
  }
  for (auto [a, b, c, d] : {std::array<size_t, 4>{3, 6, 12, 24}, {1, 1, 2, 7}, {5, 4, 3, 2}}) {
    const std::string p = std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
    all.push_back(case_of(
        "bbi " + p, [=](Span x, Span) { return indicators::ma::bbi(x, a, b, c, d); },
        [=](Span x, Span) { return indicators::ma::BbiWalk(x, a, b, c, d); }));
  }
  return all;
}

TEST(WindowAverageWalks, WalkGivesTheFastKernelsBits) {
  const V c = closes(), v = volumes();
  // Over the finite prefix the kernels take their fast path; over the whole
  // series their counted fallback.
  for (const size_t len : {size_t{19}, c.size()})
    for (const Case& k : cases()) {
      const Span cs(c.data(), len), vs(v.data(), len);
      expect_bits(k.by_walk(cs, vs), k.fast(cs, vs), k.name + " over " + std::to_string(len));
    }
}

// From the state over every prefix, the resume gives the batch's rows and
// the whole series' final state; a resume whose rows were trimmed reads
// only rows it holds.
TEST(WindowAverageWalks, ResumeFromEveryPrefix) {
  const V c = closes(), v = volumes();
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    const V whole = k.fast(c, v);
    const auto last = k.final_state(c, v);
    ASSERT_TRUE(last.has_value());
    for (size_t at = 0; at <= c.size(); ++at) {
      const auto st = k.final_state(Span(c.data(), at), Span(v.data(), at));
      if (!st) {
        // Only dpo's average has no state before its first window.
        ASSERT_EQ(k.name.rfind("dpo", 0), 0u) << at;
        continue;
      }
      for (const size_t origin : {size_t{0}, at > 30 ? at - 30 : size_t{0}}) {
        const auto r = k.resume(Span(c).subspan(origin), Span(v).subspan(origin), at - origin, origin, *st);
        ASSERT_TRUE(r.has_value()) << "at " << at << " from " << origin;
        expect_bits(r->first, V(whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end()),
                    "resumed at " + std::to_string(at) + " from " + std::to_string(origin));
        expect_bits(r->second, *last, "state resumed at " + std::to_string(at));
      }
    }
  }
}

// A state taken while the first window fills names no row; its resume
// walks the rows from 0, so one whose rows were trimmed must decline
// rather than start from a window it does not hold.
TEST(WindowAverageWalks, FillingStateNeedsTheRowsFromZero) {
  const V c = closes(), v = volumes();
  const indicators::ma::VwmaWalk filling{Span(c.data(), 3), Span(v.data(), 3), 14};
  const auto st = walk::final_state(filling);
  ASSERT_TRUE(st.has_value());
  EXPECT_FALSE(walk::resume(indicators::ma::VwmaWalk{Span(c).subspan(1), Span(v).subspan(1), 14}, 2, 1, *st));
  const auto r = walk::resume(indicators::ma::VwmaWalk{c, v, 14}, 3, 0, *st);
  ASSERT_TRUE(r.has_value());
  // The one-pass run over the same prefix has the same state.
  const auto run = walk::run(filling);
  ASSERT_TRUE(run.second.has_value());
  expect_bits(*run.second, *st, "run's state");
}

}  // namespace
}  // namespace tarvo::test
