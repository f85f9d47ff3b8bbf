#pragma once
// Composite indicators of the first group: force index, mass index, the
// negative and positive volume indexes, price-volume trend and the true
// strength index, each with a final-state and a resume form; Chaikin money
// flow, detrended price oscillator, ease of movement, Know Sure Thing,
// psychological line, choppiness index and Connors RSI, batch only.
//
// Outputs have the length of the shortest series of the call; NaN marks a bar
// without a value. Every resume declines when start is beyond the length or
// the state is shorter than its layout, and otherwise always succeeds.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::group_a {

using kernels::ResumeResult;
using kernels::ResumeState;
using Series = std::span<const double>;

// Raw force (c[i] - c[i-1]) v[i], NaN at bar 0, and its seeded EMA.
// State: [EMA of the raw force, last close].
std::vector<double> efi_raw(Series close, Series volume);
std::vector<double> efi(Series close, Series volume, std::size_t n);
std::optional<ResumeState> efi_final_state(Series close, Series volume, std::size_t n);
ResumeResult efi_resume(Series close, Series volume, std::size_t n, std::size_t start, const ResumeState& state);

// Sum over n bars of EMA9(range) / EMA9(EMA9(range)). State: [E1, E2, S, the
// last n ratios oldest first], S being the window's running sum of its finite
// ratios (NaN and infinities are counted from the ratio list instead).
std::vector<double> mass_index(Series high, Series low, std::size_t n);
std::optional<ResumeState> mass_index_final_state(Series high, Series low, std::size_t n);
ResumeResult mass_index_resume(Series high, Series low, std::size_t n, std::size_t start, const ResumeState& state);

// From 1000, compounding the close's change on bars whose volume fell
// (negative) or rose. State: [index, last close, last volume].
std::vector<double> volume_index(Series close, Series volume, bool negative);
std::optional<ResumeState> volume_index_final_state(Series close, Series volume, bool negative);
ResumeResult volume_index_resume(Series close, Series volume, std::size_t start, const ResumeState& state,
                                 bool negative);

// From 0, adding the volume times the close's relative change.
// State: [trend, last close].
std::vector<double> pvt(Series close, Series volume);
std::optional<ResumeState> pvt_final_state(Series close, Series volume);
ResumeResult pvt_resume(Series close, Series volume, std::size_t start, const ResumeState& state);

// 100 times the doubly smoothed momentum over the doubly smoothed absolute
// momentum. State: [M1, M2, A1, A2, last value].
std::vector<double> tsi(Series values, std::size_t r, std::size_t s);
std::optional<ResumeState> tsi_final_state(Series values, std::size_t r, std::size_t s);
ResumeResult tsi_resume(Series values, std::size_t r, std::size_t s, std::size_t start, const ResumeState& state);

// Window sum of money-flow volume over the window sum of volume. A flat bar
// (high = low) gives NaN for the windows that hold it, and the sums recover
// once it has left.
std::vector<double> cmf(Series high, Series low, Series close, Series volume, std::size_t n);
// x[i - n/2 - 1] minus the simple average at i.
std::vector<double> dpo(Series values, std::size_t n);
// Simple average of the midpoint move over the box ratio (volume / 1e8 / range).
std::vector<double> emv(Series high, Series low, Series volume, std::size_t n);
// Know Sure Thing: weighted sum of four averaged rates of change.
std::vector<double> kst(Series values);
// Share of rising bars over n bars, in percent.
std::vector<double> psy(Series values, std::size_t n);
// Choppiness: log10(sum of true ranges / window range) * 100 / log10(n).
std::vector<double> chop(Series high, Series low, Series close, std::size_t n);
// Connors RSI: mean of the RSI, the RSI of the up/down streak and the percent
// rank of the one-bar change among the previous rank_period changes.
std::vector<double> crsi(Series values, std::size_t rsi_period, std::size_t streak_period, std::size_t rank_period);

}  // namespace tarvo::indicators::group_a
