#pragma once
// Trailing-window statistics over float slices, shared by the window objects
// and the directive engine. NaN marks a missing value and is skipped; a row
// yields a value only when its window holds at least max(min_periods, 1)
// present values (complete pairs for cov/corr). Every kernel returns a fresh
// vector with one entry per row and keeps no state between calls.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "compute/window/options.hpp"

namespace tarvo::window {

// Window size that stands for an expanding window (rows 0..i).
inline constexpr size_t kExpanding = std::numeric_limits<size_t>::max();

using Values = std::span<const double>;

std::vector<double> sum(Values values, size_t window, size_t min_periods);
std::vector<double> mean(Values values, size_t window, size_t min_periods);

// The moment statistics (var, std, sem, skew, kurt, and cov and corr below)
// of rolling windows up to 64 rows are the two-pass definition's own bits;
// longer and expanding windows keep running moments in constant time per row,
// within 1e-10 of that definition. A window whose present values are all
// equal gives exactly 0 (var, std, sem, cov) or NaN (skew, kurt, corr). dev
// gathers every window.
std::vector<double> var(Values values, size_t window, size_t min_periods, size_t ddof);
std::vector<double> std(Values values, size_t window, size_t min_periods, size_t ddof);
std::vector<double> sem(Values values, size_t window, size_t min_periods, size_t ddof);
std::vector<double> dev(Values values, size_t window, size_t min_periods);
std::vector<double> skew(Values values, size_t window, size_t min_periods);
std::vector<double> kurt(Values values, size_t window, size_t min_periods);

// skew, kurt and sem with min_periods = window, continued from a state: the
// running walk of a window longer than 64 rows (blocks of `window` rows
// counted from the series' first row) carries its allowance of exact rows,
// the state's one slot (0 for shorter windows, whose rows are each their
// window's two-pass). The resume reads the rows from the block before
// start's (2 windows less a row before start at most; w - 1 for the
// two-pass), `origin` rows having been cut from the series' front; it
// declines where those rows are not handed or the state is not its own.
// The longest window whose rows are each their window's two-pass.
inline constexpr size_t kTwoPassRows = 64;
using MomentResumed = std::optional<std::pair<std::vector<double>, std::vector<double>>>;
// The line (min_periods = window) with its final state, from one walk.
using MomentRun = std::pair<std::vector<double>, std::optional<std::vector<double>>>;
MomentRun skew_run(Values values, size_t window);
MomentRun kurt_run(Values values, size_t window);
MomentRun sem_run(Values values, size_t window, size_t ddof);
std::optional<std::vector<double>> skew_final_state(Values values, size_t window);
std::optional<std::vector<double>> kurt_final_state(Values values, size_t window);
std::optional<std::vector<double>> sem_final_state(Values values, size_t window, size_t ddof);
MomentResumed skew_resume(Values values, size_t window, size_t start, size_t origin, const std::vector<double>& state);
MomentResumed kurt_resume(Values values, size_t window, size_t start, size_t origin, const std::vector<double>& state);
MomentResumed sem_resume(Values values, size_t window, size_t ddof, size_t start, size_t origin,
                         const std::vector<double>& state);

// `minimum` true gives the rolling minimum, false the maximum.
std::vector<double> extremum(Values values, size_t window, size_t min_periods, bool minimum);

std::vector<double> median(Values values, size_t window, size_t min_periods);
// q outside [0, 1] (or NaN) gives NaN rows: callers check it first.
std::vector<double> quantile(Values values, size_t window, size_t min_periods, double q,
                             Interpolation interpolation);
// NaN where the row's own value is missing.
std::vector<double> rank(Values values, size_t window, size_t min_periods, RankMethod method, bool ascending,
                         bool pct);
std::vector<double> mode(Values values, size_t window, size_t min_periods);
// Distinct values by bit pattern (0.0 and -0.0 are two values), as floats.
std::vector<double> nunique(Values values, size_t window, size_t min_periods);

// Result has the length of x; rows past the end of y have no pair.
std::vector<double> cov(Values x, Values y, size_t window, size_t min_periods, size_t ddof);
std::vector<double> corr(Values x, Values y, size_t window, size_t min_periods);

// Exponentially weighted mean and (un-normalised) sum, one value per row:
// NaN while fewer than max(min_periods, 1) values are present, then the
// current mean or sum (a missing row repeats it). With `adjust` the weights
// are 1 for the newest value and (1 - alpha)^k for older ones, without it
// the recursive form; with `ignore_na` a missing row does not age the past.
// The sum has no recursive form (callers refuse adjust false).
std::vector<double> ewm_mean(Values values, double alpha, bool adjust, bool ignore_na, size_t min_periods);
std::vector<double> ewm_sum(Values values, double alpha, bool ignore_na, size_t min_periods);

// The smoothing factor from exactly one of com, span, halflife and alpha
// (the others absent), or the message refusing them.
std::expected<double, std::string_view> resolve_alpha(std::optional<double> com, std::optional<double> span,
                                                      std::optional<double> halflife, std::optional<double> alpha);

// Result has the length of the shorter input; rows before the first complete
// pair are NaN whatever min_periods says.
std::vector<double> ewm_cov(Values x, Values y, double alpha, bool adjust, bool ignore_na, bool bias,
                            size_t min_periods);

// Present values per window, the window of row i being rows i - (window - 1
// - f) through i + f clipped to the series, f the centre offset when
// `center` is set and 0 otherwise. A row yields a value when its clipped
// window spans at least max(min_periods, 1) rows, present or not; counts are
// returned as floats, NaN where no value is yielded.
std::vector<double> count(Values values, size_t window, size_t min_periods, bool center);

// Rows a centred window reaches past its label row: (window - 1) - window / 2.
size_t centre_offset(size_t window);
// NaN rows to append to a series of `rows` rows so that a trailing kernel
// labels each window at its centre: run the kernel over the padded values and
// keep rows p .. p + rows - 1, p being this padding. It is the centre offset,
// but never more than `rows`: a longer padding changes no window, so a window
// far longer than the series costs nothing in proportion to the window.
size_t centre_padding(size_t rows, size_t window);

// Position of the first (`last` false) or last (`last` true) valid row of each
// window, none where the window holds fewer than max(min_periods, 1) valid rows.
std::vector<std::optional<size_t>> edge_positions(std::span<const bool> valid, size_t window,
                                                  size_t min_periods, bool last);

}  // namespace tarvo::window
