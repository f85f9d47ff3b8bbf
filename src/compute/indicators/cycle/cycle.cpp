/*
 * Turns each Hilbert line into a plain call over a price series: it builds the walk for the line
 * and hands it to a driver, which steps the engine and then the tracker row by row. The sweeps run
 * one engine for two lines and read both from the walk after each row. A walk only views the
 * prices, so they must stay in place during the call.
 */
#include "compute/indicators/cycle/cycle.hpp"

#include <cmath>

#include "compute/indicators/cycle/walks.hpp"

namespace tarvo::indicators::cycle {

std::vector<double> ht_dcperiod(std::span<const double> values) { return walk::batch(period_walk(values)); }

std::vector<double> ht_phasor_line(std::span<const double> values, bool quadrature) {
  return walk::batch(phasor_walk(values, quadrature));
}

std::vector<double> ht_dcphase(std::span<const double> values) { return walk::batch(phase_walk(values)); }

std::vector<double> ht_sine_line(std::span<const double> values, bool lead) {
  return walk::batch(sine_walk(values, lead));
}

std::vector<double> ht_trendline(std::span<const double> values) { return walk::batch(trendline_walk(values)); }

std::vector<double> ht_trendmode(std::span<const double> values) { return walk::batch(trendmode_walk(values)); }

HtPair ht_phasor_sweep(std::span<const double> values, kernels::StatesAlong* along) {
  HtPair sweep;
  // The tracker keeps the whole engine row, so I1 and Q1 are both there whatever the flag; false
  // decides only value(), which neither reader uses.
  two_lines(
      phasor_walk(values, false), sweep.first, sweep.second, sweep.state, [](const auto& w) { return w.t.row.i1; },
      [](const auto& w) { return w.t.row.q1; }, along);
  return sweep;
}

HtPair ht_sine_sweep(std::span<const double> values, kernels::StatesAlong* along) {
  HtPair sweep;
  // Built on the phase walk because value() must be in degrees here; with the sine walk, sine_of
  // would take the sine of a sine.
  two_lines(
      phase_walk(values), sweep.first, sweep.second, sweep.state,
      [](const auto& w) { return Phase::sine_of(w.value(), false); },
      [](const auto& w) { return Phase::sine_of(w.value(), true); }, along);
  return sweep;
}

LineAndState ht_sine_line_run(std::span<const double> values, bool lead, kernels::StatesAlong* along) {
  auto [line, state] = along ? walk::run_along(sine_walk(values, lead), along, walk::as_is)
                             : walk::run(sine_walk(values, lead));
  return {std::move(line), std::move(state)};
}

std::vector<double> ht_phasor_line_along(std::span<const double> values, bool quadrature,
                                         kernels::StatesAlong* along) {
  return walk::run_along(phasor_walk(values, quadrature), along, walk::as_is).first;
}

}  // namespace tarvo::indicators::cycle
