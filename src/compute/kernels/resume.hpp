#pragma once
// The state a stateful kernel hands back after the last bar it processed.
//
// Every stateful kernel comes in three forms: `foo` (batch), `foo_final_state`
// (same arguments, returns the state after the last bar or nothing when the
// batch form has no value at all) and `foo_resume` (whole columns, parameters,
// start, state) which returns the outputs for bars start.. and the new state.
// Counters and flags travel as floats; each kernel documents its layout, which
// the directive engine stores verbatim, so layouts never change.
//
// Every resume returns an optional: it declines (nothing) when start is beyond
// the length or the state is shorter than its layout, and some kernels also
// when start is too small for them; the caller then recomputes.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo::kernels {

using ResumeState = std::vector<double>;

// Outputs for bars start to the last, then the state after the last bar.
using Resumed = std::pair<std::vector<double>, ResumeState>;
using ResumeResult = std::optional<Resumed>;

// The checks every resume makes before it reads anything.
inline bool resume_fits(std::size_t start, std::size_t length, const ResumeState& state, std::size_t layout) {
  return start <= length && state.size() >= layout;
}

}  // namespace tarvo::kernels
