// The harness must catch the faults it exists for.
#include <gtest/gtest.h>

#include <cmath>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "resume_harness.hpp"

namespace tarvo::test {
namespace {

namespace walk = tarvo::kernels::walk;

namespace ma = indicators::ma;

// A sound case that later tests alter. reach stays 0, so the harness replaces all bars before the
// start with garbage, and state_size 1 makes it check the state's length and try a resume with an
// empty state.
ResumeCase ema_case(std::size_t n) {
  return {.name = "ema",
          .batch = [n](const Bars& b) { return ma::ema(b[0], n); },
          .final_state = [n](const Bars& b) { return ma::ema_final_state(b[0], n); },
          .resume = [n](const Bars& b, std::size_t k, const ResumeState& s) {
            return walk::resume(ma::ema_walk(b[0], n), k, 0, s);
          },
          .state_size = 1};
}

TEST(ResumeHarness, AcceptsASoundKernel) { EXPECT_TRUE(resume_faults(ema_case(4)).empty()); }

TEST(ResumeHarness, CatchesAResumeThatRecomputesFromBarZero) {
  auto c = ema_case(4);
  // Ignores the state and averages from bar 0, so the garbage put before k runs into its outputs.
  // The bounds check keeps the iterator inside the vector when the harness tries a start one past
  // the length.
  c.resume = [](const Bars& b, std::size_t k, const ResumeState&) -> kernels::ResumeResult {
    if (k > b[0].size()) return std::nullopt;
    auto all = ma::ema(b[0], 4);
    auto st = ma::ema_final_state(b[0], 4);
    return kernels::Resumed{{all.begin() + static_cast<std::ptrdiff_t>(k), all.end()}, st.value_or(ResumeState{0.0})};
  };
  EXPECT_FALSE(resume_faults(c).empty());
}

TEST(ResumeHarness, CatchesAWrongStateAndAMissedDecline) {
  auto c = ema_case(3);
  c.final_state = [](const Bars& b) -> std::optional<ResumeState> {
    auto s = ma::ema_final_state(b[0], 3);
    if (s) s->push_back(0.0);  // one float too many
    return s;
  };
  EXPECT_FALSE(resume_faults(c).empty());
  auto d = ema_case(3);
  // The resume itself is unchanged and still goes through at starts below 5, where this says it
  // must refuse.
  d.declines = [](std::size_t k, std::size_t) { return k < 5; };
  EXPECT_FALSE(resume_faults(d).empty());
}

// An average with no value before bar 10, whose resume counts bars from
// the trimmed front (ignores the origin) unless `counts_origin`.
ResumeCase late_start_case(bool counts_origin) {
  // first_bar is the bar v[0] stands for: with 8, the first two values become NaN and the rest
  // stay.
  auto blank = [](std::vector<double> v, std::size_t first_bar) {
    for (std::size_t j = 0; j < v.size() && first_bar + j < 10; ++j) v[j] = NAN;
    return v;
  };
  ResumeCase c = ema_case(3);
  c.batch = [blank](const Bars& b) { return blank(ma::ema(b[0], 3), 0); };
  c.resume = [blank](const Bars& b, std::size_t k, const ResumeState& s) -> kernels::ResumeResult {
    auto r = walk::resume(ma::ema_walk(b[0], 3), k, 0, s);
    if (r) r->first = blank(r->first, k);
    return r;
  };
  c.resume_trimmed = [blank, counts_origin](const Bars& b, std::size_t k, const ResumeState& s,
                                            std::size_t origin) -> kernels::ResumeResult {
    auto r = walk::resume(ma::ema_walk(b[0], 3), k, 0, s);
    // keep is 0, so the harness drops all rows before the start. For start 12, k is 0 and origin
    // 12: with the origin nothing is blanked, without it bars 12 to 21 turn NaN and differ from
    // the untrimmed resume.
    if (r) r->first = blank(r->first, k + (counts_origin ? origin : 0));
    return r;
  };
  return c;
}

TEST(ResumeHarness, CatchesAResumeThatLosesCountAfterATrim) {
  EXPECT_TRUE(resume_faults(late_start_case(true)).empty());
  EXPECT_FALSE(resume_faults(late_start_case(false)).empty());
}

TEST(ResumeHarness, ToleranceAdmitsSmallDriftOnly) {
  auto c = ema_case(3);
  c.resume = [](const Bars& b, std::size_t k, const ResumeState& s) {
    auto r = walk::resume(ma::ema_walk(b[0], 3), k, 0, s);
    // Near a price of 100 this drift is about 1e-11, enough to change the bits yet far under the
    // 1e-9 + 1e-9 * 100, about 1e-7, allowed once the tolerances are set.
    if (r)
      for (auto& v : r->first) v *= 1.0 + 1e-13;
    return r;
  };
  EXPECT_FALSE(resume_faults(c).empty());
  c.rtol = c.atol = 1e-9;
  EXPECT_TRUE(resume_faults(c).empty());
}

}  // namespace
}  // namespace tarvo::test
