#pragma once
// Hilbert-transform cycle indicators over one price series. Each line is a
// walk (cycle/walks.hpp) whose final state, resume and one-pass forms the
// walk driver gives; the forms named here are those other code calls.
//
// States (floats): the 54 engine floats, then
//   ht_dcperiod, ht_phasor: nothing more (the engine state alone);
//   ht_dcphase, ht_sine:    the phase tracker, 52 floats (106 in all);
//   ht_trendline:           raw trends of the last three bars, newest first,
//                           then the batch's prefix sums P(j) for the last 50
//                           bars' windows, oldest first (107);
//   ht_trendmode:           the phase tracker, the three raw trends, days in
//                           trend, the phase of the last bar, then the prefix
//                           sums as the trend line's (161).
// Resumes decline for a start at or before bar 12 (before bar 50 for the
// trend line and trend mode, whose windows reach 50 bars back), a start
// beyond the length, a short state, or a state whose indexes or counter are
// out of range; the trend line's and trend mode's also when fewer than the
// 63 rows before start are handed (the first re-basing of their prefix sums
// reads them), the others' when fewer than 3 are.
//
// The trend line and the trend mode sum their windows from a running prefix
// sum, which their states carry, so a resumed line equals the batch bit for
// bit.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/cycle/engine.hpp"
#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::cycle {

using kernels::ResumeResult;
using kernels::ResumeState;

// Smooth period from bar 32 on.
std::vector<double> ht_dcperiod(std::span<const double> values);

// I1 (Q1 when quadrature) from bar 32 on.
std::vector<double> ht_phasor_line(std::span<const double> values, bool quadrature);

// Dominant-cycle phase in degrees from bar 63 on.
std::vector<double> ht_dcphase(std::span<const double> values);

// Sine of the phase (the lead sine, 45 degrees ahead, where `lead`) from
// bar 63 on; its walk, sine_walk, takes the same arguments. Final state:
// phase_walk's (cycle/walks.hpp).
std::vector<double> ht_sine_line(std::span<const double> values, bool lead);

// Instantaneous trend line from bar 63 on.
std::vector<double> ht_trendline(std::span<const double> values);

// 1 in a trend, 0 in a cycle, from bar 63 on; NaN where the engine holds NaN.
std::vector<double> ht_trendmode(std::span<const double> values);

// A line's batch and its final state from one pass.
using LineAndState = std::pair<std::vector<double>, std::optional<ResumeState>>;

// Two lines of one engine and their state from one pass: the phasor's I1
// and Q1 with phasor_walk's state, the sine and lead sine with phase_walk's.
struct HtPair {
  std::vector<double> first, second;
  std::optional<ResumeState> state;
};
// Asked (`along`), they hand out that state along the rows.
HtPair ht_phasor_sweep(std::span<const double> values, kernels::StatesAlong* along = nullptr);
HtPair ht_sine_sweep(std::span<const double> values, kernels::StatesAlong* along = nullptr);
// The sine alone (the lead sine where `lead`) with phase_walk's state, from
// one pass that forms no other line; asked (`along`), that state along the
// rows too.
LineAndState ht_sine_line_run(std::span<const double> values, bool lead, kernels::StatesAlong* along = nullptr);
// ht_phasor_line, handing out phasor_walk's state along the rows to `along`.
std::vector<double> ht_phasor_line_along(std::span<const double> values, bool quadrature,
                                         kernels::StatesAlong* along);

}  // namespace tarvo::indicators::cycle
