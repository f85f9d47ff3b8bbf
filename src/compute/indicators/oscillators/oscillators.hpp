#pragma once
// RSI and CMO, Connors RSI, the price oscillators
// (centre of gravity, rank correlation, detrended price), the raw stochastic
// value with the KDJ lines, and the state forms of the stochastic RSI (whose
// batch lines are in stochastic.hpp). Outputs have the length of the first
// series; unequal lengths are worked to the shortest. RSI, the centre of
// gravity, the CMO, Connors RSI and the KDJ lines are walks (walks.hpp), whose final
// state and resume the walk driver gives.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::oscillators {

using kernels::ResumeResult;
using kernels::ResumeState;

// Wilder's RSI with its own seed (the mean change of the first n bars) and
// unfused updates ((n - 1) avg + x) / n. State: [average gain, average loss].
std::vector<double> rsi(std::span<const double> values, std::size_t n);
// With `along`, the states after its blocks of rows besides (kernels::StatesAlong).
kernels::BatchState rsi_run(std::span<const double> values, std::size_t n, kernels::StatesAlong* along = nullptr);
// rsi_run, with its averages (gain, loss) after the rows `at` (ascending,
// past the seed's row) into gl, two floats a row; `noted` says how many of
// the rows it reached.
kernels::BatchState rsi_run_noting(std::span<const double> values, std::size_t n, std::span<const std::size_t> at,
                                   double* gl, std::size_t& noted);

// Chande momentum oscillator over Wilder-smoothed gains and losses seeded like
// sma_seeded; its state and resume are CmoWalk's (walks.hpp).
std::vector<double> cmo(std::span<const double> values, std::size_t n);
kernels::BatchState cmo_run(std::span<const double> values, std::size_t n);

// -S / T with S the sum of the window weighted 1 (newest) to n (oldest); NaN
// while a value that is not finite is in the window. Its state and resume
// are CogWalk's (walks.hpp).
std::vector<double> cog(std::span<const double> values, std::size_t n);
// 100 times the rank correlation of time and price over each window.
std::vector<double> rci(std::span<const double> values, std::size_t n);
// x[i - n/2 - 1] minus the simple average at i.
std::vector<double> dpo(std::span<const double> values, std::size_t n);
// dpo with its walk's final state (DpoWalk, dpo_walk.hpp).
kernels::BatchState dpo_run(std::span<const double> values, std::size_t n);

// Connors RSI: mean of the RSI, the RSI of the up/down streak and the percent
// rank of the one-bar change among the previous rank_period changes.
std::vector<double> crsi(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period,
                         std::size_t rank_period);
// With its state, as CrsiWalk (walks.hpp) saves it, from one pass.
// With `along`, the states along its rows besides (kernels::StatesAlong).
kernels::BatchState crsi_run(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period,
                             std::size_t rank_period, kernels::StatesAlong* along = nullptr);

// (close - LL) / (HH - LL) * 100, 0 where the range is NaN or at most 1e-10
// in size (so the first n - 1 bars are 0).
std::vector<double> rsv(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n);
std::vector<double> kdj_rsv(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                            std::size_t n);

// K, D and J from init with unfused smoothing by m1 and m2; no warm-up.
std::vector<double> kdj_k(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n, std::size_t m1, double init);
std::vector<double> kdj_d(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n, std::size_t m1, std::size_t m2, double init);
std::vector<double> kdj_j(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n, std::size_t m1, std::size_t m2, double init);
// Their states and resumes are the KDJ walks' (walks.hpp).

// Stochastic RSI state: StochRsiWalk's (walks.hpp), [G, L] of the RSI, then
// the last (fastk - 1), with the D line (fastk - 1) + (fastd - 1), RSI values,
// oldest first; the forms below are the driver's over that walk. The resume
// continues %K alone: it declines with the D line (the table's %D line takes
// the typed form in stochastic.hpp) and unless the state has exactly that
// length.
std::optional<ResumeState> stochrsi_final_state(std::span<const double> values, std::size_t rsi_n, std::size_t fastk,
                                                bool wants_d, std::size_t fastd);
ResumeResult stochrsi_resume(std::span<const double> values, std::size_t rsi_n, std::size_t fastk, bool wants_d,
                             std::size_t fastd, std::size_t start, std::span<const double> state);

// The RSI and the stochastic RSI states of both lines (as
// stochrsi_final_state gives them without and with the D line) from one walk.
// With rows `at` (ascending), the RSI averages after each are noted in the
// pass besides, and k_state_at(j, ...) gives the %K line's state after
// at[j] rows (none for a row the line has no state after).
struct RsiSweep {
  std::vector<double> rsi;
  std::optional<ResumeState> k_state, d_state;
  std::span<const std::size_t> at;
  std::vector<double> noted;
  std::size_t kept = 0;
  std::optional<ResumeState> k_state_at(std::size_t j, std::size_t rsi_n, std::size_t fastk) const;
};
RsiSweep stochrsi_rsi_sweep(std::span<const double> values, std::size_t rsi_n, std::size_t fastk, std::size_t fastd,
                            std::span<const std::size_t> at = {});

// K, D and J with the K line's state [K] and the D and J lines' [K, D],
// as kdj_k, kdj_d, kdj_j and the KDJ walks' final states give them, from one
// walk.
struct KdjSweep {
  std::vector<double> k, d, j;
  std::optional<ResumeState> k_state, kd_state;
};
KdjSweep kdj_sweep(std::span<const double> high, std::span<const double> low, std::span<const double> close,
               std::size_t n, std::size_t m1, std::size_t m2, double init);
// From K's values as kdj_sweep gives them (over inputs as long as each other):
// D smoothed from init (or `d`, D's values, where given) and, with `with_j`,
// J; with both states.
KdjSweep kdj_from_k(std::span<const double> k, std::size_t m2, double init, std::span<const double> d, bool with_j);
// The states after rows along K's and D's values (as kdj_sweep gives them)
// that `k` (K's line) and `kd` (D's and J's) ask for, either null.
void kdj_states_along(std::span<const double> k, std::span<const double> d, kernels::StatesAlong* k_only,
                      kernels::StatesAlong* kd);
// One line (0 K, 1 D, 2 J) with its state, as its batch and its walk's final
// state give them, from one walk; with `along`, the states along the rows.
kernels::BatchState kdj_line_run(std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, std::size_t n, std::size_t m1, std::size_t m2,
                                 double init, unsigned line, kernels::StatesAlong* along = nullptr);

}  // namespace tarvo::indicators::oscillators
