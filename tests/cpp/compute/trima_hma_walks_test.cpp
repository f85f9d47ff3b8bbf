// The triangular and Hull averages as walks. Their batch stays the fast
// kernels' and their refresh is the walk's, so the walk must give the
// kernels' bits; their final state is taken from the rows near the end
// (renew), so it must equal the state the walk leaves after every row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::test {
namespace {

namespace walk = kernels::walk;
using Span = std::span<const double>;

// Series whose first row holds a value (as the table's present tail hands
// them), each with a fault the walks must carry as the kernels do.
struct Data {
  std::string name;
  V x;
};
std::vector<Data> data() {
  std::vector<Data> all;
  {
    // A NaN and each infinity in the middle, a stretch near 10^6 that
    // leaves rounding residue in a running sum, a negative zero.
    V x = random_walk(160, 7);
    x[20] = NaN;
    x[41] = INFINITY;
    x[57] = -INFINITY;
    for (size_t i = 70; i < 90; ++i) x[i] = 1e6 + static_cast<double>(i);
    x[100] = -0.0;
    all.push_back({"faults", std::move(x)});
  }
  {
    // A NaN right after the first row: the inner averages' first values
    // come late, so the outer average's first row with a value moves.
    V x = random_walk(120, 3);
    x[1] = NaN;
    x[30] = NaN;
    all.push_back({"late lead", std::move(x)});
  }
  {
    // Both infinities in one window (NaN without a NaN input), and values
    // whose weighted sums overflow.
    V x = random_walk(120, 5);
    x[10] = INFINITY;
    x[12] = -INFINITY;
    for (size_t i = 60; i < 66; ++i) x[i] = 1.5e308;
    all.push_back({"overflow", std::move(x)});
  }
  {
    V x = random_walk(150, 9, 0.08);
    x[0] = 50.0;
    all.push_back({"sparse gaps", std::move(x)});
  }
  {
    // NaN every fourth row for a stretch, then none: the second average's
    // first row with a value stands far past the first window; and NaN
    // every fourth row throughout, where it never comes (periods over 4).
    V late = random_walk(140, 13), never = random_walk(100, 17);
    for (size_t i = 3; i < 80; i += 4) late[i] = NaN;
    for (size_t i = 3; i < never.size(); i += 4) never[i] = NaN;
    all.push_back({"holes then clean", std::move(late)});
    all.push_back({"holes throughout", std::move(never)});
  }
  all.push_back({"clean", random_walk(130, 11)});
  return all;
}

// A walked line: its fast batch kernel and its walk over the rows.
struct Case {
  std::string name;
  std::function<V(Span)> fast;
  std::function<V(Span)> by_walk;
  std::function<std::optional<kernels::ResumeState>(Span)> final_state;
  std::function<kernels::BatchState(Span)> run;
  std::function<kernels::ResumeResult(Span, size_t start, size_t origin, const kernels::ResumeState&)> resume;
  size_t nan_count;  // the state slot of the first window's NaN count
};

template <class Make>
Case case_of(std::string name, std::function<V(Span)> fast, Make make, size_t nan_count) {
  return {std::move(name),
          std::move(fast),
          [make](Span x) { return walk::batch(make(x)); },
          [make](Span x) { return walk::final_state(make(x)); },
          [make](Span x) { return walk::run(make(x)); },
          [make](Span x, size_t start, size_t origin, const kernels::ResumeState& s) {
            return walk::resume(make(x), start, origin, s);
          },
          nan_count};
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (size_t n : {1, 2, 3, 4, 5, 8, 9, 14, 20, 25, 30}) {
    const std::string p = std::to_string(n);
    all.push_back(case_of(
        "trima " + p, [n](Span x) { return indicators::ma::trima(x, n); },
        [n](Span x) { return indicators::ma::TrimaLineWalk{x, n}; }, 1));
    all.push_back(case_of(
        "hma " + p, [n](Span x) { return indicators::ma::hma(x, n); },
        [n](Span x) { return indicators::ma::HmaLineWalk{x, n}; }, 2));
  }
  return all;
}

TEST(TrimaHmaWalks, WalkGivesTheFastKernelsBits) {
  for (const Data& d : data())
    for (const Case& k : cases())
      for (const size_t len : {size_t{0}, size_t{1}, size_t{7}, size_t{19}, d.x.size()}) {
        const Span xs(d.x.data(), std::min(len, d.x.size()));
        expect_bits(k.by_walk(xs), k.fast(xs), k.name + " on " + d.name + " over " + std::to_string(len));
        expect_bits(k.run(xs).first, k.fast(xs), k.name + " run on " + d.name + " over " + std::to_string(len));
      }
}

// The final state taken from the rows near the end is the state the walk
// leaves after stepping every row, over every prefix.
TEST(TrimaHmaWalks, FinalStateIsTheWalksStateAfterEveryRow) {
  for (const Data& d : data())
    for (const Case& k : cases())
      for (size_t at = 0; at <= d.x.size(); ++at) {
        const Span xs(d.x.data(), at);
        const auto settled = k.final_state(xs);
        const auto walked = k.run(xs).second;
        ASSERT_EQ(settled.has_value(), walked.has_value()) << k.name << " on " << d.name << " at " << at;
        if (settled) expect_bits(*settled, *walked, k.name + " on " + d.name + " at " + std::to_string(at));
      }
}

// From the state over every prefix, the resume gives the batch's rows and
// the whole series' final state; a resume whose rows were trimmed reads
// only rows it holds.
TEST(TrimaHmaWalks, ResumeFromEveryPrefix) {
  for (const Data& d : data())
    for (const Case& k : cases()) {
      SCOPED_TRACE(k.name + " on " + d.name);
      const V whole = k.fast(d.x);
      const auto last = k.final_state(d.x);
      ASSERT_TRUE(last.has_value());
      for (size_t at = 0; at <= d.x.size(); ++at) {
        const auto st = k.final_state(Span(d.x.data(), at));
        if (!st) continue;
        for (const size_t origin : {size_t{0}, at > 30 ? at - 30 : size_t{0}}) {
          const auto r = k.resume(Span(d.x).subspan(origin), at - origin, origin, *st);
          ASSERT_TRUE(r.has_value()) << "at " << at << " from " << origin;
          expect_bits(r->first, V(whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end()),
                      "resumed at " + std::to_string(at) + " from " + std::to_string(origin));
          expect_bits(r->second, *last, "state resumed at " + std::to_string(at));
        }
      }
    }
}

// A state the walk could not have left is declined, not read.
TEST(TrimaHmaWalks, DeclinesStatesItCouldNotHold) {
  const V x = data()[0].x;
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    const auto st = k.final_state(Span(x.data(), 60));
    ASSERT_TRUE(st.has_value());
    auto shorter = *st;
    shorter.pop_back();
    EXPECT_FALSE(k.resume(x, 60, 0, shorter).has_value()) << "short state";
    auto bad_count = *st;
    bad_count[k.nan_count] = 0.5;
    EXPECT_FALSE(k.resume(x, 60, 0, bad_count).has_value()) << "fractional count";
    // Rows before start that a step reads are not handed.
    EXPECT_FALSE(k.resume(Span(x).subspan(60), 0, 60, *st).has_value()) << "trimmed rows";
  }
}

}  // namespace
}  // namespace tarvo::test
