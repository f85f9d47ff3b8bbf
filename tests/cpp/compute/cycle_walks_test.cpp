// The Hilbert lines' walks: resumes handed only the rows a step reads (the
// engine's bar parity and the trend's prefix sums then come from the
// position, not the row), MAMA resumed past its skipped leading NaN, and the
// two-line passes against the lines read alone.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/cycle/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::cycle {
namespace {

using test::V;
using Span = std::span<const double>;
namespace walk = kernels::walk;

struct Line {
  std::string name;
  std::function<V(Span)> batch;
  std::function<std::optional<ResumeState>(Span)> final_state;
  // Rows from `origin` of the series, resumed at their row `start`.
  std::function<kernels::ResumeResult(Span rows, std::size_t start, const ResumeState&, std::size_t origin)> resume;
  std::size_t reach;
};

template <class Make>
Line line(std::string name, Make make) {
  return {name, [make](Span p) { return walk::batch(make(p)); }, [make](Span p) { return walk::final_state(make(p)); },
          [make](Span p, std::size_t start, const ResumeState& s, std::size_t origin) {
            return walk::resume(make(p), start, origin, s);
          },
          make(Span{}).reach()};
}

std::vector<Line> lines() {
  return {
      line("dcperiod", [](Span p) { return period_walk(p); }),
      line("phasor", [](Span p) { return phasor_walk(p, false); }),
      line("quadrature", [](Span p) { return phasor_walk(p, true); }),
      line("dcphase", [](Span p) { return phase_walk(p); }),
      line("sine", [](Span p) { return sine_walk(p, false); }),
      line("leadsine", [](Span p) { return sine_walk(p, true); }),
      line("trendline", [](Span p) { return trendline_walk(p); }),
      line("trendmode", [](Span p) { return trendmode_walk(p); }),
      line("mama", [](Span p) { return mama_walk(p, false, 0.5, 0.05); }),
      line("fama", [](Span p) { return mama_walk(p, true, 0.3, 0.1); }),
  };
}

// A resume handed exactly the rows its steps read before start, the cut
// falling on odd and even positions and across the trend's re-basing at 64
// and 128, equals the batch bit for bit and leaves the state of the whole
// series; one row fewer declines.
TEST(HilbertWalks, ResumesFromTheRowsTheyReadAlone) {
  const V p = test::random_walk(300, 5);
  for (const auto& l : lines())
    for (std::size_t at : {70u, 71u, 100u, 127u, 128u, 129u, 191u, 192u, 250u}) {
      const auto st = l.final_state(Span(p).first(at));
      ASSERT_TRUE(st) << l.name;
      const std::size_t origin = at - l.reach;
      const Span rows = Span(p).subspan(origin);
      const auto r = l.resume(rows, l.reach, *st, origin);
      ASSERT_TRUE(r) << l.name << " at " << at;
      const V all = l.batch(p);
      test::expect_same(r->first, V(all.begin() + static_cast<std::ptrdiff_t>(at), all.end()));
      test::expect_same(r->second, *l.final_state(p));
      EXPECT_FALSE(l.resume(Span(p).subspan(origin + 1), l.reach - 1, *st, origin + 1)) << l.name << " at " << at;
    }
}

// MAMA counts its engine's bars from the first price: resumed over rows cut
// after the NaN it skipped, its parity still counts from there.
TEST(HilbertWalks, MamaResumedPastItsSkippedLead) {
  for (std::size_t lead : {0u, 1u, 6u, 7u}) {
    const V p = test::with_leading_nan(test::random_walk(200, 9), lead);
    const V all = mama_line(p, false, 0.5, 0.05);
    for (std::size_t at : {lead + 13, lead + 14, lead + 40, lead + 41, std::size_t{150}}) {
      const auto st = walk::final_state(mama_walk(Span(p).first(at), false, 0.5, 0.05));
      ASSERT_TRUE(st) << lead << " " << at;
      EXPECT_EQ(st->back(), static_cast<double>(lead));
      for (std::size_t keep : {3u, 4u, 12u}) {
        if (keep > at) continue;
        const std::size_t origin = at - keep;
        const auto r = walk::resume(mama_walk(Span(p).subspan(origin), false, 0.5, 0.05), keep, origin, *st);
        ASSERT_TRUE(r) << lead << " " << at << " " << keep;
        test::expect_same(r->first, V(all.begin() + static_cast<std::ptrdiff_t>(at), all.end()));
        test::expect_same(r->second, *walk::final_state(mama_walk(p, false, 0.5, 0.05)));
      }
      // A count of skipped rows beyond the resume's start is no state a walk left.
      auto bad = *st;
      bad.back() = static_cast<double>(at + 1);
      EXPECT_FALSE(walk::resume(mama_walk(p, false, 0.5, 0.05), at, 0, bad));
    }
  }
}

// The passes that give two lines of one engine give each line's bits and
// the state of the line read alone, at the lengths around the engine's
// first bar and the lines' first values.
TEST(HilbertWalks, TwoLinePassesMatchTheLinesAlone) {
  const V whole = test::with_leading_nan(test::random_walk(120, 3), 2);
  for (std::size_t len : {0u, 12u, 13u, 14u, 31u, 32u, 33u, 34u, 35u, 62u, 63u, 64u, 65u, 66u, 121u}) {
    const Span p = Span(whole).subspan(2, std::min<std::size_t>(len, whole.size() - 2));  // no leading NaN
    const Span q = Span(whole).first(len + 2 > whole.size() ? whole.size() : len + 2);  // two of them
    const auto phasor = ht_phasor_sweep(p);
    test::expect_same(phasor.first, ht_phasor_line(p, false));
    test::expect_same(phasor.second, ht_phasor_line(p, true));
    EXPECT_EQ(phasor.state, walk::final_state(period_walk(p))) << len;
    const auto sine = ht_sine_sweep(p);
    const auto s = ht_sine_line(p, false), l = ht_sine_line(p, true);
    test::expect_same(sine.first, s);
    test::expect_same(sine.second, l);
    EXPECT_EQ(sine.state, walk::final_state(phase_walk(p))) << len;
    for (bool lead : {false, true}) {
      const auto [v, st] = ht_sine_line_run(p, lead);
      test::expect_same(v, lead ? l : s);
      EXPECT_EQ(st, walk::final_state(phase_walk(p))) << len;
    }
    const auto mama = mama_sweep(q, 0.5, 0.05);
    test::expect_same(mama.mama, mama_line(q, false, 0.5, 0.05));
    test::expect_same(mama.fama, mama_line(q, true, 0.5, 0.05));
    EXPECT_EQ(mama.state, walk::final_state(mama_walk(q, false, 0.5, 0.05))) << len;
  }
}

}  // namespace
}  // namespace tarvo::indicators::cycle
