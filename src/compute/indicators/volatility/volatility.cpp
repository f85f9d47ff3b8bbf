#include "compute/indicators/volatility/volatility.hpp"

#include <algorithm>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::volatility {
namespace {

std::size_t common(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return std::min({h.size(), l.size(), c.size()});
}

// State of both averages: the average true range.
struct AtrSlots {
  double atr;
};

// Turns average true ranges into percentages of the close, in place.
void normalise(std::span<double> a, std::span<const double> close) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = (a[i] / close[i]) * 100.0;
}

}  // namespace

std::vector<double> tr(std::span<const double> high, std::span<const double> low, std::span<const double> close) {
  const std::size_t len = common(high, low, close);
  std::vector<double> out(len, kernels::kNaN);
  for (std::size_t i = 1; i < len; ++i) out[i] = true_range(high[i], low[i], close[i - 1]);
  return out;
}

std::vector<double> atr(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n) {
  if (n == 0) return std::vector<double>(common(high, low, close), kernels::kNaN);
  return kernels::sma_seeded(tr(high, low, close), n, kernels::StepRule::wilder_period(n));
}

std::vector<double> natr(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n) {
  auto out = atr(high, low, close, n);
  normalise(out, close);
  return out;
}

std::optional<ResumeState> atr_final_state(std::span<const double> high, std::span<const double> low,
                                           std::span<const double> close, std::size_t n) {
  if (n == 0) return std::nullopt;
  const auto a = kernels::seeded_walk(tr(high, low, close), n, kernels::StepRule::wilder_period(n),
                                      [](std::size_t, double) {});
  if (!a) return std::nullopt;
  return kernels::store_state(AtrSlots{*a});
}

ResumeResult atr_resume(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = common(high, low, close);
  auto s = kernels::resume_slots<AtrSlots>(start, len, state);
  if (n == 0 || start == 0 || !s) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  std::vector<double> out(len - start);
  for (std::size_t t = start; t < len; ++t)
    out[t - start] = s->atr = rule.step(s->atr, true_range(high[t], low[t], close[t - 1]));
  return kernels::Resumed{std::move(out), kernels::store_state(*s)};
}

ResumeResult natr_resume(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n, std::size_t start, const ResumeState& state) {
  auto r = atr_resume(high, low, close, n, start, state);
  if (r) normalise(r->first, close.subspan(start));
  return r;
}

}  // namespace tarvo::indicators::volatility
