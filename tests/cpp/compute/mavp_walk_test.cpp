// The variable-period average's walk: its settled final state is the state
// its steps reach, its one pass is the batch line from its first step, and a
// resume from the state over any prefix continues the batch bit for bit,
// whichever rows were trimmed from the front. A column of one period keeps
// the room its caller asks for rows to come.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/mavp_walk.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "run_checks.hpp"

namespace tarvo::test {
namespace {

namespace ma = indicators::ma;
namespace walk = kernels::walk;

struct Range {
  std::size_t lo, hi;
};
constexpr Range kRanges[] = {{2, 2}, {1, 3}, {2, 9}, {3, 30}, {5, 40}};

// Periods around the range, missing ones among them: the open's cents spread
// over -0.5..44.5, and every seventh row beyond the signed range.
Series periods_of(const Bars& b) {
  Series p(b[0].size());
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = i % 7 == 3 ? 1e30 : std::isnan(b[0][i]) ? b[0][i] : std::fmod(std::fabs(b[0][i]) * 100.0, 45.0) - 0.5;
  return p;
}

std::span<const double> head(const Series& s, std::size_t n) { return std::span<const double>(s).first(n); }

TEST(MavpWalk, SettledStateAndOnePassAreTheStepsOfEveryType) {
  for (std::uint64_t type = 0; type < ma::kMaTypes; ++type)
    for (const Range r : kRanges)
      for (const std::size_t len : {0u, 5u, 45u, 300u})
        for (const int variant : {0, 1, 2, 3, 5}) {
          const Bars b = random_bars(len, variant, 3 + 13 * len + static_cast<std::uint64_t>(variant) + r.hi);
          const Series periods = periods_of(b);
          const std::string where = detail::cat("type ", type, " range ", r.lo, "..", r.hi, " len ", len, " variant ",
                                                variant);
          const auto settled = ma::mavp_final_state(b[3], periods, r.lo, r.hi, type);
          const auto line = ma::mavp(b[3], periods, r.lo, r.hi, type);
          const bool walked = ma::with_mavp_walk(b[3], periods, r.lo, r.hi, type, [&](auto w) {
            const std::size_t first = w.first();
            EXPECT_TRUE(same_state(settled, walk::final_state(w))) << where << ": the settled state";
            const auto [one, st] = walk::run(w);
            EXPECT_TRUE(same_state(settled, st)) << where << ": the one pass's state";
            for (std::size_t i = 0; i < len; ++i)
              EXPECT_TRUE(same_value(one[i], i < first ? kernels::kNaN : line[i])) << where << ": row " << i;
            return true;
          });
          EXPECT_TRUE(walked) << where;
        }
}

TEST(MavpWalk, ResumeFromAnyPrefixContinuesTheBatch) {
  for (std::uint64_t type = 0; type < ma::kMaTypes; ++type)
    for (const Range r : kRanges)
      for (const int variant : {0, 1, 3}) {
        const std::size_t len = 160;
        const Bars b = random_bars(len, variant, 91 + static_cast<std::uint64_t>(variant) * 7 + r.hi + type);
        const Series periods = periods_of(b);
        const auto line = ma::mavp(b[3], periods, r.lo, r.hi, type);
        const auto last = ma::mavp_final_state(b[3], periods, r.lo, r.hi, type);
        for (const std::size_t split : {1u, 12u, 33u, 34u, 41u, 42u, 80u, 159u, 160u}) {
          const auto st = ma::mavp_final_state(head(b[3], split), head(periods, split), r.lo, r.hi, type);
          if (!st) continue;
          // The rows handed from `cut` on: none trimmed, some, all before the split.
          for (const std::size_t cut : {std::size_t{0}, split / 2, split}) {
            const std::string where = detail::cat("type ", type, " range ", r.lo, "..", r.hi, " variant ", variant,
                                                  " split ", split, " cut ", cut);
            const auto x = std::span<const double>(b[3]).subspan(cut);
            const auto p = std::span<const double>(periods).subspan(cut);
            const auto res = ma::mavp_resume(x, p, r.lo, r.hi, type, split - cut, cut, *st);
            ASSERT_TRUE(res) << where << ": declined";
            ASSERT_EQ(res->first.size(), len - split) << where;
            for (std::size_t i = split; i < len; ++i)
              EXPECT_TRUE(same_value(res->first[i - split], line[i])) << where << ": row " << i;
            EXPECT_TRUE(same_state(res->second, last)) << where << ": the next state";
          }
        }
      }
}

// What a resume must decline: a state it could not have left.
TEST(MavpWalk, ResumeDeclinesStatesItCouldNotHaveLeft) {
  const Bars b = random_bars(120, 0, 5);
  const Series periods = periods_of(b);
  struct Case {
    const char* what;
    std::uint64_t type;
    std::size_t lo, hi, split;
    void (*damage)(indicators::ResumeState&);
  };
  const Case cases[] = {
      {"another type's code", 0, 2, 9, 60, [](indicators::ResumeState& s) { s[0] = 2.0; }},
      {"a float short", 1, 2, 9, 60, [](indicators::ResumeState& s) { s.pop_back(); }},
      {"a step count beyond the period", 6, 2, 9, 60, [](indicators::ResumeState& s) { s[3] = 2.0; }},
      {"a simple average's NaN count beyond its window", 0, 2, 9, 60, [](indicators::ResumeState& s) { s[2] = 3.0; }},
      {"MAMA's copies that disagree", 7, 2, 4, 60,
       [](indicators::ResumeState& s) { s[1 + ma::MavpMama::kOwn] += 1.0; }},
      {"a start before the first output", 0, 2, 9, 8, [](indicators::ResumeState&) {}},
      // TRIMA's parts: period 2's slots from 1 (its first average over one
      // row), period 3's after its 15 (the first average's step count).
      {"TRIMA's NaN count beyond the first average's window", 5, 2, 9, 60,
       [](indicators::ResumeState& s) { s[2] = 2.0; }},
      {"TRIMA's step count beyond the next period's window", 5, 2, 9, 60,
       [](indicators::ResumeState& s) { s[1 + 15 + 4] = 2.0; }},
      {"TRIMA's first row with a value past the next row", 5, 2, 9, 60,
       [](indicators::ResumeState& s) { s[1 + 15 + 6 + 5] = 1e6; }},
  };
  for (const Case& c : cases) {
    const std::size_t at = std::max<std::size_t>(c.split, 40);
    auto st = ma::mavp_final_state(head(b[3], at), head(periods, at), c.lo, c.hi, c.type);
    ASSERT_TRUE(st) << c.what;
    // The undamaged state resumes.
    ASSERT_TRUE(ma::mavp_resume(b[3], periods, c.lo, c.hi, c.type, at, 0, *st)) << c.what;
    c.damage(*st);
    EXPECT_FALSE(ma::mavp_resume(b[3], periods, c.lo, c.hi, c.type, c.split, 0, *st)) << c.what;
  }
  EXPECT_FALSE(ma::mavp_resume(b[3], periods, 2, 9, 5, 60, 0, indicators::ResumeState{5.0})) << "TRIMA's code alone";
}

// Periods far beyond the rows: no state where its size saturates, and a
// resume declines on the state's size, before any part (whose ring may grow
// with its period) is made.
TEST(MavpWalk, HugePeriodsKeepNoStateAndDeclineOnTheSize) {
  const Bars b = random_bars(120, 0, 5);
  const Series periods = periods_of(b);
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  for (std::uint64_t type = 0; type < ma::kMaTypes; ++type)
    for (const Range r : {Range{2, kMost / 2}, Range{1, kMost}, Range{kMost - 1, kMost}, Range{200, 300}}) {
      const std::string where = detail::cat("type ", type, " range ", r.lo, "..", r.hi);
      const std::size_t more = ma::mavp_state_more(r.lo, r.hi, type);
      if (more == kMost) {
        EXPECT_FALSE(ma::mavp_final_state(b[3], periods, r.lo, r.hi, type)) << where;
      }
      const auto st = ma::mavp_final_state(b[3], periods, 2, 9, type);
      ASSERT_TRUE(st) << where;
      if (st->size() - 1 < more) {
        EXPECT_FALSE(ma::mavp_resume(b[3], periods, r.lo, r.hi, type, 100, 1'000'000, *st)) << where;
      }
    }
}

// TRIMA's part settles from the tail of its rows: the slots of the walk
// after the first averages of every row (trima_walk_end), over missing runs
// in front and inside, both infinities in one window, signed zeros, no value
// at all, and series shorter than either window.
TEST(MavpWalk, TrimaTailIsTheWalkAfterEveryRow) {
  std::vector<std::pair<std::string, Series>> series;
  for (const std::size_t len : {0u, 1u, 2u, 5u, 17u, 45u, 160u})
    for (const int variant : {0, 1, 2, 3, 4, 5})
      series.emplace_back(detail::cat("len ", len, " variant ", variant),
                          random_bars(len, variant, 7 + len * 3 + static_cast<std::uint64_t>(variant))[3]);
  Series both = random_bars(90, 0, 4)[3];
  both[40] = INFINITY;
  both[42] = -INFINITY;
  both[70] = INFINITY;
  series.emplace_back("both infinities", both);
  Series gaps = random_bars(90, 0, 6)[3];
  for (std::size_t i = 3; i < 90; i += 11) gaps[i] = NAN;
  series.emplace_back("a missing value every eleventh row", gaps);
  Series front(60, NAN);
  for (std::size_t i = 52; i < 60; ++i) front[i] = static_cast<double>(i);
  series.emplace_back("values only in the last eight rows", front);
  series.emplace_back("no value", Series(40, NAN));
  for (const auto& [what, x] : series)
    for (const std::size_t n : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 30u}) {
      const ma::TrimaWalk tail = ma::trima_walk_tail(x, n), end = ma::trima_walk_end(x, n);
      EXPECT_TRUE(same_state(kernels::pushed_state(tail, tail.floats()), kernels::pushed_state(end, end.floats())))
          << what << " period " << n;
    }
}

// The first windows free of NaN and of the two infinities together, for
// windows of several widths and starts at once, against a scan of each:
// missing runs, infinities of one sign (which leave a window clean) and of
// both, windows that are never clean, starts in any order.
TEST(MavpWalk, FirstCleanWindowsAreEachWindowsOwnScan) {
  Series x = random_bars(200, 0, 8)[3];
  for (std::size_t i = 20; i < 200; i += 9) x[i] = NAN;
  for (std::size_t i = 60; i < 70; ++i) x[i] = NAN;
  x[100] = INFINITY;
  x[104] = -INFINITY;
  x[150] = INFINITY;
  x[152] = INFINITY;
  std::vector<std::size_t> starts, widths;
  for (const std::size_t w : {1u, 2u, 3u, 5u, 8u, 9u, 12u})
    for (const std::size_t s : {0u, 3u, 19u, 61u, 99u, 101u, 148u, 190u, 199u}) {
      starts.push_back(s);
      widths.push_back(w);
    }
  const auto got = ma::first_clean_windows(x, starts, widths);
  ASSERT_EQ(got.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t want = x.size();
    for (std::size_t k = starts[i] + widths[i] - 1; k < x.size() && want == x.size(); ++k) {
      bool nan = false, pinf = false, ninf = false;
      for (std::size_t j = k + 1 - widths[i]; j <= k; ++j) {
        nan = nan || std::isnan(x[j]);
        pinf = pinf || x[j] == INFINITY;
        ninf = ninf || x[j] == -INFINITY;
      }
      if (!nan && !(pinf && ninf)) want = k;
    }
    EXPECT_EQ(got[i], want) << "start " << starts[i] << " width " << widths[i];
  }
}

// The state's size over TRIMA, period by period, is what the parts write.
TEST(MavpWalk, TrimaStateSizeIsEachPartsSlots) {
  for (const Range r : kRanges) {
    std::size_t parts = 0;
    for (std::size_t p = r.lo; p <= r.hi; ++p) parts += ma::TrimaWalk{p}.floats();
    EXPECT_EQ(ma::mavp_state_more(r.lo, r.hi, 5), parts + (r.hi - r.hi / 2)) << r.lo << ".." << r.hi;
  }
}

// One period on every row takes that period's average straight, made over
// the rows from its own start and moved up: the line still has the room
// asked for rows to come (a first read appends to it in place), whether the
// average starts after row 0 or at it, for every type.
TEST(MavpWalk, OnePeriodLineKeepsTheRoomAskedFor) {
  const Bars b = random_bars(300, 0, 11);
  for (std::uint64_t type = 0; type < ma::kMaTypes; ++type)
    for (const double period : {2.0, 9.0}) {
      const Series per(300, period);
      for (const std::size_t room : {0u, 64u}) {
        std::vector<double> line;
        {
          const kernels::OutputSlack slack(room);
          line = ma::mavp(b[3], per, 2, 9, type);
        }
        ASSERT_EQ(line.size(), 300u) << type;
        EXPECT_GE(line.capacity(), 300u + room) << "type " << type << " period " << period;
      }
    }
}

}  // namespace
}  // namespace tarvo::test
