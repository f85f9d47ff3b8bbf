// The harness must catch the faults it exists for.
#include <gtest/gtest.h>

#include "compute/indicators/ma/ma.hpp"
#include "resume_harness.hpp"

namespace tarvo::test {
namespace {

namespace ma = indicators::ma;

ResumeCase ema_case(std::size_t n) {
  return {.name = "ema",
          .batch = [n](const Bars& b) { return ma::ema(b[0], n); },
          .final_state = [n](const Bars& b) { return ma::ema_final_state(b[0], n); },
          .resume = [n](const Bars& b, std::size_t k, const ResumeState& s) { return ma::ema_resume(b[0], n, k, s); },
          .state_size = 1};
}

TEST(ResumeHarness, AcceptsASoundKernel) { EXPECT_TRUE(resume_faults(ema_case(4)).empty()); }

TEST(ResumeHarness, CatchesAResumeThatRecomputesFromBarZero) {
  auto c = ema_case(4);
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
  d.declines = [](std::size_t k, std::size_t) { return k < 5; };
  EXPECT_FALSE(resume_faults(d).empty());
}

TEST(ResumeHarness, ToleranceAdmitsSmallDriftOnly) {
  auto c = ema_case(3);
  c.resume = [](const Bars& b, std::size_t k, const ResumeState& s) {
    auto r = ma::ema_resume(b[0], 3, k, s);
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
