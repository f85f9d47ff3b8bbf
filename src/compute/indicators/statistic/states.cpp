// The window statistics' walks with their values not finite counted apart:
// the batch lines they give from row 0, and the final-state and resume forms.
#include <algorithm>
#include <cmath>

#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::statistic {
namespace {

using counted::BetaWalk;
using counted::CorrelWalk;
using counted::FitRead;
using counted::FitWalk;
using counted::SumWalk;
using counted::VarWalk;

template <class W>
std::vector<double> whole(W w, std::size_t out_len, std::size_t len) {
  std::vector<double> out = kernels::nan_vector(out_len);
  if (w.n == 0) return out;
  counted::walk_all(w, len, out.data());
  return out;
}

constexpr double as_is(double v) { return v; }

double deviation(double var, double k) {
  if (std::isnan(var)) return var;
  return var > 0.0 ? k * std::sqrt(var) : 0.0;
}

double at_of(FitRead read, std::size_t n) {
  return read == FitRead::At ? static_cast<double>(n) - 1.0 : 0.0;
}

ResumeResult fit_resume(std::span<const double> x, std::size_t n, FitRead read, double at, std::size_t start,
                        std::size_t origin, const ResumeState& state) {
  return counted::resume_walk(FitWalk(x, n, read, at), x.size(), start, origin, state, as_is);
}

}  // namespace

namespace counted {

std::vector<double> sum_line(std::span<const double> x, std::size_t n) {
  return whole(SumWalk{x, n}, x.size(), x.size());
}

std::vector<double> var_line(std::span<const double> x, std::size_t n) {
  return whole(VarWalk{x, n}, x.size(), x.size());
}

std::vector<double> fit_line(std::span<const double> x, std::size_t n, FitRead read, double at) {
  return whole(FitWalk(x, n, read, at), x.size(), x.size());
}

std::pair<std::vector<double>, std::vector<double>> fit_pair(std::span<const double> x, std::size_t n) {
  std::vector<double> slope = kernels::nan_vector(x.size()), intercept = kernels::nan_vector(x.size());
  if (n == 0) return {std::move(slope), std::move(intercept)};
  FitWalk w(x, n, FitRead::Slope, 0.0);
  for (std::size_t b = w.first(); b < x.size(); ++b) {
    counted::step(w, b, b);
    if (w.missing != 0) continue;
    slope[b] = w.slope();
    intercept[b] = w.intercept(slope[b]);
  }
  return {std::move(slope), std::move(intercept)};
}

std::vector<double> correl_line(std::span<const double> x, std::span<const double> y, std::size_t n) {
  return whole(CorrelWalk{x, y, n}, x.size(), std::min(x.size(), y.size()));
}

std::vector<double> beta_line(std::span<const double> x, std::span<const double> y, std::size_t n) {
  return whole(BetaWalk{x, y, n}, x.size(), std::min(x.size(), y.size()));
}

}  // namespace counted

TARVO_CLONES
std::optional<ResumeState> sum_final_state(std::span<const double> x, std::size_t n) {
  return counted::final_walk(SumWalk{x, n}, x.size());
}

TARVO_CLONES
ResumeResult sum_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t origin,
                        const ResumeState& state) {
  return counted::resume_walk(SumWalk{x, n}, x.size(), start, origin, state, as_is);
}

TARVO_CLONES
std::optional<ResumeState> rolling_var_final_state(std::span<const double> x, std::size_t n) {
  return counted::final_walk(VarWalk{x, n}, x.size());
}

TARVO_CLONES
ResumeResult rolling_var_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t origin,
                                const ResumeState& state) {
  return counted::resume_walk(VarWalk{x, n}, x.size(), start, origin, state, as_is);
}

TARVO_CLONES
ResumeResult stddev_resume(std::span<const double> x, std::size_t n, double k, std::size_t start,
                           std::size_t origin, const ResumeState& state) {
  return counted::resume_walk(VarWalk{x, n}, x.size(), start, origin, state,
                              [k](double v) { return deviation(v, k); });
}

TARVO_CLONES
std::optional<ResumeState> linreg_final_state(std::span<const double> x, std::size_t n) {
  return counted::final_walk(FitWalk(x, n, FitRead::Slope, 0.0), x.size());
}

TARVO_CLONES
ResumeResult linearreg_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t origin,
                              const ResumeState& state) {
  return fit_resume(x, n, FitRead::At, at_of(FitRead::At, n), start, origin, state);
}

TARVO_CLONES
ResumeResult linearreg_slope_resume(std::span<const double> x, std::size_t n, std::size_t start,
                                    std::size_t origin, const ResumeState& state) {
  return fit_resume(x, n, FitRead::Slope, 0.0, start, origin, state);
}

TARVO_CLONES
ResumeResult linearreg_intercept_resume(std::span<const double> x, std::size_t n, std::size_t start,
                                        std::size_t origin, const ResumeState& state) {
  return fit_resume(x, n, FitRead::Intercept, 0.0, start, origin, state);
}

TARVO_CLONES
ResumeResult linearreg_angle_resume(std::span<const double> x, std::size_t n, std::size_t start,
                                    std::size_t origin, const ResumeState& state) {
  return fit_resume(x, n, FitRead::Angle, 0.0, start, origin, state);
}

TARVO_CLONES
ResumeResult tsf_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t origin,
                        const ResumeState& state) {
  return fit_resume(x, n, FitRead::At, static_cast<double>(n), start, origin, state);
}

TARVO_CLONES
std::optional<ResumeState> correl_final_state(std::span<const double> x, std::span<const double> y, std::size_t n) {
  return counted::final_walk(CorrelWalk{x, y, n}, std::min(x.size(), y.size()));
}

TARVO_CLONES
ResumeResult correl_resume(std::span<const double> x, std::span<const double> y, std::size_t n, std::size_t start,
                           std::size_t origin, const ResumeState& state) {
  return counted::resume_walk(CorrelWalk{x, y, n}, std::min(x.size(), y.size()), start, origin, state, as_is);
}

TARVO_CLONES
std::optional<ResumeState> beta_final_state(std::span<const double> x, std::span<const double> y, std::size_t n) {
  return counted::final_walk(BetaWalk{x, y, n}, std::min(x.size(), y.size()));
}

TARVO_CLONES
ResumeResult beta_resume(std::span<const double> x, std::span<const double> y, std::size_t n, std::size_t start,
                         std::size_t origin, const ResumeState& state) {
  return counted::resume_walk(BetaWalk{x, y, n}, std::min(x.size(), y.size()), start, origin, state, as_is);
}

}  // namespace tarvo::indicators::statistic
