#pragma once
// Wilder's directional movement: the smoothed plus and minus movements, the
// directional indicators, DX, ADX and ADXR. Every kernel carries running
// Wilder sums S = S (1 - 1/n) + x, seeded by the plain sum of bars 1..n-1;
// each line is one walk (trend/walks.hpp), whose final state and resume the
// named forms below take from the walk driver.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/indicators/trend/walks.hpp"
#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::trend {

using kernels::ResumeResult;
using kernels::ResumeState;
using Span = std::span<const double>;

// First value at bar n - 1. State: [the movement sum].
std::vector<double> plus_dm(Span high, Span low, std::size_t n);
std::vector<double> minus_dm(Span high, Span low, std::size_t n);
// A movement line's walk, which reads no close.
template <Directional L>
DirectionalWalk<L> dm_walk(Span high, Span low, std::size_t n) {
  return {high, low, {}, n};
}
inline PlusDmWalk plus_dm_walk(Span high, Span low, std::size_t n) {
  return dm_walk<Directional::PlusDm>(high, low, n);
}
inline MinusDmWalk minus_dm_walk(Span high, Span low, std::size_t n) {
  return dm_walk<Directional::MinusDm>(high, low, n);
}
std::optional<ResumeState> plus_dm_final_state(Span high, Span low, std::size_t n);
std::optional<ResumeState> minus_dm_final_state(Span high, Span low, std::size_t n);
ResumeResult plus_dm_resume(Span high, Span low, std::size_t n, std::size_t start, const ResumeState& state);
ResumeResult minus_dm_resume(Span high, Span low, std::size_t n, std::size_t start, const ResumeState& state);

// First value at bar n. State: [the movement sum, the true range sum].
std::vector<double> plus_di(Span high, Span low, Span close, std::size_t n);
std::vector<double> minus_di(Span high, Span low, Span close, std::size_t n);
std::optional<ResumeState> plus_di_final_state(Span high, Span low, Span close, std::size_t n);
std::optional<ResumeState> minus_di_final_state(Span high, Span low, Span close, std::size_t n);
ResumeResult plus_di_resume(Span high, Span low, Span close, std::size_t n, std::size_t start,
                            const ResumeState& state);
ResumeResult minus_di_resume(Span high, Span low, Span close, std::size_t n, std::size_t start,
                             const ResumeState& state);

// First value at bar n. State: [plus sum, minus sum, true range sum].
std::vector<double> dx(Span high, Span low, Span close, std::size_t n);
std::optional<ResumeState> dx_final_state(Span high, Span low, Span close, std::size_t n);
ResumeResult dx_resume(Span high, Span low, Span close, std::size_t n, std::size_t start, const ResumeState& state);

// First value at bar 2n - 1. State: [plus sum, minus sum, true range sum, last ADX].
std::vector<double> adx(Span high, Span low, Span close, std::size_t n);

// (ADX + ADX n - 1 bars before) / 2, first value at bar 3n - 2. State: the
// three sums, then the last n ADX values, oldest first.
std::vector<double> adxr(Span high, Span low, Span close, std::size_t n);

// Each line with the state its final_state form gives, from one pass.
kernels::BatchState plus_dm_run(Span high, Span low, std::size_t n);
kernels::BatchState minus_dm_run(Span high, Span low, std::size_t n);
kernels::BatchState plus_di_run(Span high, Span low, Span close, std::size_t n);
kernels::BatchState minus_di_run(Span high, Span low, Span close, std::size_t n);
kernels::BatchState dx_run(Span high, Span low, Span close, std::size_t n);
kernels::BatchState adx_run(Span high, Span low, Span close, std::size_t n);
kernels::BatchState adxr_run(Span high, Span low, Span close, std::size_t n);

// (plus sum, minus sum, true range sum) after the last bar; nothing unless 0 < n < length.
std::optional<std::array<double, 3>> dm_tr_sums_final(Span high, Span low, Span close, std::size_t n);

// A directional indicator from smoothed movement and true range series:
// from bar n on, 0 where |TR sum| < 1e-14, else DM sum * 100 / TR sum.
std::vector<double> di(Span dm_sums, Span tr_sums, std::size_t n);

}  // namespace tarvo::indicators::trend
