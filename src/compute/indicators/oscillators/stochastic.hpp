#pragma once
// Fast stochastic %K, the stochastic RSI %K, one-pass kernels for the %D
// lines at their default parameters (simple averages of three), which
// decline on input they do not cover so the caller takes the general way,
// and the stochastic momentum index.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::oscillators {

// (close - LL) * 100 / (HH - LL) over n bars, 0 where the range is exactly 0,
// NaN where the close is NaN. Outputs from bar n - 1; all NaN when n is 0 or
// n > length. Short series and small windows take a direct scan, the rest the
// block method; both give the same values.
std::vector<double> stoch_fastk(std::span<const double> high, std::span<const double> low,
                                std::span<const double> close, std::size_t n);

// Fast %K of the RSI series, counted from its first value.
std::vector<double> stochrsi_fastk(std::span<const double> values, std::size_t rsi_n, std::size_t fastk);

// Fast %D for %K 5 and %D 3: first value at bar 6. Nothing unless the three
// lengths are equal and at least 5, or when a high, a low or a close from
// bar 4 on is NaN.
std::optional<std::vector<double>> stochf_d_default_sma(std::span<const double> high, std::span<const double> low,
                                                        std::span<const double> close);
// Slow %D for %K 5, slow %K 3 and slow %D 3: first value at bar 8; declines
// as stochf_d_default_sma does.
std::optional<std::vector<double>> stoch_d_default_sma(std::span<const double> high, std::span<const double> low,
                                                       std::span<const double> close);
// %D of the stochastic RSI for RSI 14, %K 5, %D 3. Nothing when a NaN follows
// the first RSI value.
std::optional<std::vector<double>> stochrsi_d_default_sma(std::span<const double> values);

// The smoothed stochastic lines over averages of free type codes
// (ma::by_type): slow %K = MA(fast %K), slow %D = MA(slow %K), fast %D =
// MA(fast %K), and %D of the stochastic RSI. With every argument at its
// default (%K 5, 3 SMA, 3 SMA; RSI 14, %K 5, 3 SMA) the %D lines first try
// the one-pass kernels above.
std::vector<double> stoch_slow_k(std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, std::size_t fastk, std::size_t slowk,
                                 std::uint64_t slowk_type);
std::vector<double> stoch_slow_d(std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, std::size_t fastk, std::size_t slowk,
                                 std::uint64_t slowk_type, std::size_t slowd, std::uint64_t slowd_type);
std::vector<double> stochf_d(std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, std::size_t fastk, std::size_t fastd,
                             std::uint64_t fastd_type);
std::vector<double> stochrsi_d(std::span<const double> values, std::size_t rsi_n, std::size_t fastk,
                               std::size_t fastd, std::uint64_t fastd_type);

// Their final-state, resume and one-pass forms are their walks'
// (stoch_walks.hpp): StochKWalk for slow %K and fast %D, StochDWalk for slow
// %D, StochRsiDWalk for %D of the stochastic RSI. The one-pass forms below
// give a walk's line and state from the lines before it as their batch
// kernels form them.

// Slow %K (or fast %D) over fast %K `k` formed with window fastk, with
// StochKWalk's state (none for a window of 0). Asked (along), its states
// along the rows besides, where stoch_states_along says it hands them out.
kernels::BatchState stoch_k_run(std::span<const double> k, std::size_t fastk, std::size_t n, std::uint64_t matype,
                                kernels::StatesAlong* along = nullptr);
// %D over its formed line `line` (slow %K, or the stochastic RSI %K) with
// the final state of its walk w: the walk's parts before its average loaded
// from the line's state (StochKWalk's, StochRsiWalk's; none where it has
// none), its average settled over the line, the state then the driver's.
struct StochDWalk;
struct StochRsiDWalk;
kernels::BatchState average_after(StochDWalk w, std::span<const double> line,
                                  const std::optional<kernels::ResumeState>& line_state);
kernels::BatchState average_after(StochRsiDWalk w, std::span<const double> line,
                                  const std::optional<kernels::ResumeState>& line_state);
// The same state with the average loaded from its own state over the line
// (TypedWalk's, as stochrsi_d_default_of gives it).
std::optional<kernels::ResumeState> state_after(StochRsiDWalk w, const std::optional<kernels::ResumeState>& line_state,
                                                const kernels::ResumeState& average_state);

// The stochastic RSI's %K and %D lines with their states (each only where
// wanted; %K where %D took it, except for %D alone at its default
// arguments), as stochrsi_fastk, stochrsi_d and their walks' final states
// give them. With `along` and one line wanted, that line's states along the
// rows besides, where stochrsi_states_along says it hands them out (%K, and
// %D over an average of any type).
struct StochRsiLines {
  std::vector<double> k, d;
  std::optional<kernels::ResumeState> k_state, d_state;
  bool has_k = false, has_d = false;
};
StochRsiLines stochrsi_lines(std::span<const double> values, std::size_t rsi_n, std::size_t fastk, std::size_t fastd,
                             std::uint64_t fastd_type, bool wants_k, bool wants_d,
                             kernels::StatesAlong* along = nullptr);
bool stochrsi_states_along(bool d_line, std::uint64_t fastd_type);

// Stochastic momentum index: the distance from the window's midpoint over
// half its range, both smoothed twice by seeded EMAs.
std::vector<double> stoch_momentum(std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::size_t n, std::size_t smooth);
std::vector<double> stoch_momentum_signal(std::span<const double> high, std::span<const double> low,
                                          std::span<const double> close, std::size_t n, std::size_t smooth,
                                          std::size_t signal);
// Both lines keep one state, SmiWalk's (walks.hpp): their final state and
// resume are the driver's over it.

// Slow %D at its default arguments with StochDWalk's state, the values
// by stoch_d_default_sma and the state from the last bars alone (a window's
// %K and the averages' sums since their last re-anchoring depend on no bar
// before them). Nothing where that kernel declines.
// With `along`, its states along the rows besides, noted in its pass.
std::optional<kernels::BatchState> stoch_d_default_run(std::span<const double> high, std::span<const double> low,
                                                       std::span<const double> close,
                                                       kernels::StatesAlong* along = nullptr);
// stochf_d at its default arguments with StochKWalk's state, one pass
// and the last bars; none where stochf_d_default_sma declines.
std::optional<kernels::BatchState> stochf_d_default_run(std::span<const double> high, std::span<const double> low,
                                                        std::span<const double> close,
                                                        kernels::StatesAlong* along = nullptr);

// Asked (along, else nothing), the states along the rows of slow %D `d`
// over the current slow %K `slow` at the rows slow %K kept its own (kept,
// counted from row p of the frame the inputs start at), where they hand
// them out (stoch_states_along; %D's average neither a cascade nor MAMA,
// whose states stoch_d_over_kept forms).
void stoch_d_after_k(kernels::StatesAlong* along, std::span<const double> high, std::span<const double> low,
                     std::span<const double> close, std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type,
                     std::size_t slowd, std::uint64_t slowd_type, std::span<const double> slow,
                     std::span<const double> d, const kernels::KeptAlong& kept, std::size_t p);
// And of the stochastic RSI's %D `d` over its current %K `k`.
void stochrsi_d_after_k(kernels::StatesAlong* along, std::size_t fastd, std::uint64_t fastd_type,
                        std::span<const double> k, std::span<const double> d, const kernels::KeptAlong& kept,
                        std::size_t p);
// Slow %K over fast %K `k` formed with window fastk (stoch_k_run), then
// slow %D over it with the final state of its walk (average_after), as the
// combined sweep forms them; asked, %D's states along the rows besides
// (along) where stoch_states_along says it hands them out, and slow %K's
// (k_along, asked on the same rows as along). Where slow %K's average is a
// cascade or MAMA, its run keeps its stages (MAMA's walk's state) at every
// row along keeps states at, which %D's and its own states settle it from;
// where %D's is, %D's run keeps its own at the rows its states stand after.
std::pair<kernels::BatchState, kernels::BatchState> stoch_slow_lines(
    kernels::StatesAlong* along, kernels::StatesAlong* k_along, std::span<const double> high,
    std::span<const double> low, std::span<const double> close, std::size_t fastk, std::size_t slowk,
    std::uint64_t slowk_type, std::size_t slowd, std::uint64_t slowd_type, std::span<const double> k);
// Slow %D over the current slow %K `slow` (its state slow_state), its
// states at the rows slow %K kept its own (stoch_d_after_k); and the
// stochastic RSI's %D over its current %K (stochrsi_d_after_k).
kernels::BatchState stoch_d_over_kept(kernels::StatesAlong* along, std::span<const double> high,
                                      std::span<const double> low, std::span<const double> close, std::size_t fastk,
                                      std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
                                      std::uint64_t slowd_type, std::span<const double> slow,
                                      const std::optional<kernels::ResumeState>& slow_state,
                                      const kernels::KeptAlong& kept, std::size_t p);
kernels::BatchState stochrsi_d_over_kept(kernels::StatesAlong* along, std::span<const double> values,
                                         std::size_t rsi_n, std::size_t fastk, std::size_t fastd,
                                         std::uint64_t fastd_type, std::span<const double> k,
                                         const std::optional<kernels::ResumeState>& k_state,
                                         const kernels::KeptAlong& kept, std::size_t p);

// One line of the slow stochastic (%D where d_line, else slow %K), or the
// fast %D, with its state, as the combined sweep forms it read alone: %D at
// its default arguments in one pass, else fast %K once and the averages
// over it. With `along`, its states along the rows besides where
// stoch_states_along says it hands them out (its averages of any type):
// from the lines the pass formed and what the averages'
// runs kept, or noted in the one pass.
bool stoch_states_along(bool d_line, std::uint64_t first_type, std::uint64_t second_type);
kernels::BatchState stoch_line_run(std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::size_t fastk, std::size_t slowk,
                                   std::uint64_t slowk_type, std::size_t slowd, std::uint64_t slowd_type,
                                   bool d_line, kernels::StatesAlong* along = nullptr);
kernels::BatchState stochf_d_run(std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, std::size_t fastk, std::size_t fastd,
                                 std::uint64_t fastd_type, kernels::StatesAlong* along = nullptr);
// %D of the stochastic RSI at its default arguments over the RSI values
// already formed, as stochrsi_d_default_sma gives it, with the state of its
// average over %K (the part of StochRsiDWalk's state after %K's),
// taken from the last values alone. Nothing where that kernel declines or the
// line is that short.
std::optional<kernels::BatchState> stochrsi_d_default_of(std::span<const double> rsi_values);

// The stochastic RSI %K over RSI values already formed (rsi(values, rsi_n)),
// as stochrsi_fastk gives it.
std::vector<double> stochrsi_fastk_of(std::span<const double> rsi_values, std::size_t fastk);

// Both lines of the stochastic momentum index and their one state, as
// stoch_momentum, stoch_momentum_signal and SmiWalk's final state give them, from one pass where high and low hold no NaN.
struct SmiSweep {
  std::vector<double> smi, signal;
  std::optional<kernels::ResumeState> state;
};
SmiSweep stoch_momentum_sweep(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n, std::size_t smooth, std::size_t signal);
// One of those lines (the signal where `signal_line`) with the shared state,
// from one pass that writes no other line where high and low hold no NaN.
kernels::BatchState stoch_momentum_line_run(std::span<const double> high, std::span<const double> low,
                                            std::span<const double> close, std::size_t n, std::size_t smooth,
                                            std::size_t signal, bool signal_line);
// The same with its states along the rows (kernels::StatesAlong), each
// SmiWalk's final state there.
kernels::BatchState stoch_momentum_line_along(std::span<const double> high, std::span<const double> low,
                                              std::span<const double> close, std::size_t n, std::size_t smooth,
                                              std::size_t signal, bool signal_line, kernels::StatesAlong* along);

}  // namespace tarvo::indicators::oscillators
