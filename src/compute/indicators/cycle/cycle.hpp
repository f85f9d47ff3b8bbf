#pragma once
// Hilbert-transform cycle indicators over one price series.
//
// States (floats): the 54 engine floats, then
//   ht_dcperiod, ht_phasor: nothing more (the engine state, `ht_core_state`);
//   ht_dcphase, ht_sine:    the phase tracker, 52 floats (106 in all);
//   ht_trendline:           raw trends of the last three bars, newest first,
//                           then the batch's prefix sums P(j) for the last 50
//                           bars' windows, oldest first (107);
//   ht_trendmode:           the phase tracker, the three raw trends, days in
//                           trend, the phase of the last bar, then the prefix
//                           sums as the trend line's (161).
// Resumes decline for start <= 12 (start < 50 for the trend line and trend
// mode, whose windows reach 50 bars back), a start beyond the length, a short
// state, or a state whose indexes or counter are out of range; the trend
// line's also when the first re-basing of its prefix sums after start would
// read a row before those handed (it reads the 63 rows before it); the
// trend mode's likewise.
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

// The trend line's floats after the engine's: three raw trends, 50 prefix sums.
inline constexpr std::size_t kTrendLineFloats = 3 + 50;
// The trend mode's: the phase tracker, three raw trends, days in trend, the
// last phase, 50 prefix sums.
inline constexpr std::size_t kTrendModeFloats = kPhaseFloats + 5 + 50;

// Smooth period from bar 32 on.
std::vector<double> ht_dcperiod(std::span<const double> values);
ResumeResult ht_dcperiod_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
                         std::size_t origin = 0);

// I1 (Q1 when quadrature) from bar 32 on.
std::vector<double> ht_phasor_line(std::span<const double> values, bool quadrature);
ResumeResult ht_phasor_resume(std::span<const double> values, bool quadrature, std::size_t start,
                              const ResumeState& state,
                         std::size_t origin = 0);

// Dominant-cycle phase in degrees from bar 63 on.
std::vector<double> ht_dcphase(std::span<const double> values);
std::optional<ResumeState> ht_dcphase_final_state(std::span<const double> values);
ResumeResult ht_dcphase_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
                         std::size_t origin = 0);

// Sine of the phase and the lead sine (45 degrees ahead), from bar 63 on.
// Final state: `ht_dcphase_final_state`.
std::pair<std::vector<double>, std::vector<double>> ht_sine(std::span<const double> values);
ResumeResult ht_sine_resume(std::span<const double> values, bool lead, std::size_t start, const ResumeState& state,
                         std::size_t origin = 0);

// Instantaneous trend line from bar 63 on.
std::vector<double> ht_trendline(std::span<const double> values);
std::optional<ResumeState> ht_trendline_state(std::span<const double> values);
ResumeResult ht_trendline_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
                         std::size_t origin = 0);

// 1 in a trend, 0 in a cycle, from bar 63 on; NaN where the engine holds NaN.
std::vector<double> ht_trendmode(std::span<const double> values);
std::optional<ResumeState> ht_trendmode_state(std::span<const double> values);
ResumeResult ht_trendmode_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
                         std::size_t origin = 0);

// A line's batch and its final state from one pass (as the two forms above
// give them).
using LineAndState = std::pair<std::vector<double>, std::optional<ResumeState>>;
LineAndState ht_dcperiod_run(std::span<const double> values);
LineAndState ht_dcphase_run(std::span<const double> values);
LineAndState ht_trendline_run(std::span<const double> values);
LineAndState ht_trendmode_run(std::span<const double> values);

// Two lines of one engine and their state from one pass: the phasor's I1
// and Q1 with ht_core_state, the sine and lead sine with
// ht_dcphase_final_state.
struct HtPair {
  std::vector<double> first, second;
  std::optional<ResumeState> state;
};
HtPair ht_phasor_run(std::span<const double> values);
HtPair ht_sine_run(std::span<const double> values);
// The sine alone (the lead sine where `lead`) with ht_dcphase_final_state,
// from one pass that forms no other line.
LineAndState ht_sine_line_run(std::span<const double> values, bool lead);

}  // namespace tarvo::indicators::cycle
