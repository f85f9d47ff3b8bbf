#include "compute/indicators/cycle/mama.hpp"

#include "compute/indicators/cycle/walks.hpp"

namespace tarvo::indicators::cycle {

std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit) {
  return walk::batch(mama_walk(values, fama, fast_limit, slow_limit));
}

std::vector<double> mama_line_along(std::span<const double> values, bool fama, double fast_limit, double slow_limit,
                                    kernels::StatesAlong* along) {
  return walk::run_along(mama_walk(values, fama, fast_limit, slow_limit), along, walk::as_is).first;
}

std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit) {
  return walk::final_state(mama_walk(values, false, fast_limit, slow_limit));
}

MamaSweep mama_sweep(std::span<const double> values, double fast_limit, double slow_limit,
                     kernels::StatesAlong* along) {
  MamaSweep sweep;
  two_lines(
      mama_walk(values, false, fast_limit, slow_limit), sweep.mama, sweep.fama, sweep.state,
      [](const auto& w) { return w.t.mama; }, [](const auto& w) { return w.t.fama; }, along);
  return sweep;
}

}  // namespace tarvo::indicators::cycle
