#pragma once
// The moving average chosen by a type code and its warm-up.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

// 0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA (fast limit
// 0.5, slow 0.05; the period is not used), 8 T3 (volume factor 0.7). The
// directive binder refuses other codes; here they give the SMA.
inline constexpr std::uint64_t kMaTypes = 9;

// The average of type code matype over period n, as long as values.
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype);

// Its warm-up rows: n - 1 (0 for n 0) scaled by the stages, n for KAMA, 32 for
// MAMA; saturates instead of wrapping.
std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype);

// Resume forms of the typed average over an input a line forms itself (the
// stochastic lines' %K; the ma line and the lines over two or three typed
// averages walk ma::TypedAverage instead, typed_walk.hpp). The state is the type code, the type's own state, then the last
// inputs the type reads again, oldest first:
//   SMA: kernels::SmaWalk's six slots (window sum, NaN, +inf and -inf
//        counts, steps since its last re-anchoring, first valid row or -1),
//        then the last n inputs;
//   WMA: WmaWalk's six slots (the two window sums, the three counts, the
//        first valid row), then the last n inputs;
//   TRIMA: TrimaWalk's slots (both averages' walks, the ring of n / 2 + 2
//        first averages by row), then the last n - n / 2 inputs;
//   EMA [average], DEMA [e1, e2], TEMA [e1, e2, e3], T3 [e1 .. e6]: no inputs;
//   KAMA [average, noise sum], then the last n + 1 inputs;
//   MAMA the engine's 58 floats, then the last 33 inputs.
// The window types are walked bar by bar as their batch kernels walk them, so
// a resume re-anchors their running sums at the same rows and equals the
// batch bit for bit. The final state is nothing while fewer inputs than the
// type keeps were seen, and for the recursive types before their first value.
// The resume takes the inputs from the first new row on (`fresh`) and the
// count of rows before them since the input began (`row`, which counts rows
// trimmed from the front too).
std::size_t typed_state_floats(std::size_t n, std::uint64_t matype);
std::optional<kernels::ResumeState> typed_final_state(std::span<const double> values, std::size_t n,
                                                      std::uint64_t matype);
// by_type with typed_final_state's state; one pass for the simple average
// over values that are finite from the first present one on.
kernels::BatchState typed_run(std::span<const double> values, std::size_t n, std::uint64_t matype);
// Outputs for fresh and the next state; nothing for a damaged state.
kernels::ResumeResult typed_resume(std::span<const double> fresh, std::size_t n, std::uint64_t matype,
                                   std::span<const double> state, std::size_t row);
// The same over the whole input: the rows from start on are new, and origin
// rows were trimmed from the front of values.
kernels::ResumeResult typed_resume(std::span<const double> values, std::size_t n, std::uint64_t matype,
                                   std::size_t start, std::span<const double> state, std::size_t origin);
// The states of several averages laid end to end; nothing when one is absent.
std::optional<kernels::ResumeState> joined_states(std::initializer_list<std::optional<kernels::ResumeState>> parts);

// typed_final_state, the same floats; over the simple average read from the
// rows since its last re-anchoring alone (the walk's running sum depends on
// no row before them), so a batch pass that has the line need not walk the
// whole input again. The other types take typed_final_state.
std::optional<kernels::ResumeState> typed_final_state_recent(std::span<const double> values, std::size_t n,
                                                             std::uint64_t matype);

}  // namespace tarvo::indicators::ma
