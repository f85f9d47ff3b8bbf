/*
 * Exponential and Wilder averages share one seeded recurrence and differ only in the step rule
 * passed in; the last average is all a resume needs to continue.
 */
#include "compute/indicators/trend/ma.hpp"

#include <cmath>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::StepRule;

std::optional<ResumeState> seeded_final(std::span<const double> x, std::size_t n, StepRule rule) {
  // The callback drops each row's value, since only the average left at the end is kept.
  auto f = kernels::seeded_walk(x, n, rule, [](std::size_t, double) {});
  if (!f) return std::nullopt;
  return ResumeState{*f};
}

ResumeResult seeded_resume(std::span<const double> x, std::size_t start, const ResumeState& state, StepRule rule) {
  // Must precede the subtraction below, which is unsigned and would wrap for a start past the end.
  if (!kernels::resume_fits(start, x.size(), state, 1)) return std::nullopt;
  std::vector<double> out(x.size() - start);
  double f = state[0];
  // With start 5 and 8 rows, rows 5 to 7 fill out[0] to out[2], and f ends as the next state.
  for (std::size_t i = start; i < x.size(); ++i) out[i - start] = f = rule.step(f, x[i]);
  return kernels::Resumed{std::move(out), ResumeState{f}};
}

}  // namespace

std::vector<double> ema(std::span<const double> x, std::size_t n) {
  return kernels::sma_seeded(x, n, StepRule::ema_period(n));
}
std::optional<ResumeState> ema_final_state(std::span<const double> x, std::size_t n) {
  return seeded_final(x, n, StepRule::ema_period(n));
}
ResumeResult ema_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  // n sets only the step here, so it must match the n that formed the state; a mismatch goes
  // undetected.
  return seeded_resume(x, start, state, StepRule::ema_period(n));
}

std::vector<double> smma(std::span<const double> x, std::size_t n) {
  return kernels::sma_seeded(x, n, StepRule::wilder_period(n));
}
std::optional<ResumeState> smma_final_state(std::span<const double> x, std::size_t n) {
  return seeded_final(x, n, StepRule::wilder_period(n));
}
ResumeResult smma_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  return seeded_resume(x, start, state, StepRule::wilder_period(n));
}

}  // namespace tarvo::indicators::ma
