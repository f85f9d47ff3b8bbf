#pragma once
// Volume accumulation: the Chaikin accumulation/distribution line and its
// oscillator, on-balance volume and the intraday intensity.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::volume {

using kernels::ResumeResult;
using kernels::ResumeState;

// Money flow volume of one bar: the close location in its range times the
// volume; 0 when the range is not positive (NaN included). Chosen by a mask
// (kernels::pick), so that a loop over bars vectorises.
inline double money_flow(double high, double low, double close, double volume) {
  const double r = high - low;
  return kernels::pick(r > 0.0, (((close - low) - (high - close)) / r) * volume, 0.0);
}

// The lines' walks, with their states, are in walks.hpp; their final-state
// and resume forms are the walk driver's over them.

// The running total of money flow volume (AdWalk).
std::vector<double> ad(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                       std::span<const double> volume);

// Fast minus slow EMA of the A/D line, both seeded with bar 0's money flow;
// first value at bar max(fast, slow) - 1 (AdoscWalk).
std::vector<double> adosc(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::span<const double> volume, std::size_t fast, std::size_t slow);
// adosc with its final state, from one pass.
kernels::BatchState adosc_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                              std::span<const double> volume, std::size_t fast, std::size_t slow);
// adosc_run handing its states along the rows to `along`.
kernels::BatchState adosc_run_along(std::span<const double> high, std::span<const double> low,
                                    std::span<const double> close, std::span<const double> volume, std::size_t fast,
                                    std::size_t slow, kernels::StatesAlong* along);

// On-balance volume (ObvWalk).
std::vector<double> obv(std::span<const double> close, std::span<const double> volume);

// Intraday intensity: volume times (2 close - high - low) / range; 0 for a
// range below 1e-14, NaN for a NaN range.
std::vector<double> iii(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::span<const double> volume);

}  // namespace tarvo::indicators::volume
