#pragma once
// The state a stateful kernel hands back after the last bar it processed.
//
// A stateful line has a batch form, a final-state form (the state after the
// last bar, or nothing when the batch has no value at all), a resume form
// (the outputs for bars start.. and the new state) and often a one-pass
// `foo_run` (values and state together). A line written as a walk
// (kernels/walk.hpp) gets all of them from the walk driver; the others are
// still written by hand, most as `foo_final_state(inputs, parameters)` and
// `foo_resume(inputs, parameters, start, state)`, some with their own
// argument order, which their table entries adapt. Counters and flags travel
// as floats; a state is opaque to the directive engine, which stores it
// verbatim and hands it back to the same line.
//
// Every resume returns an optional: it declines (nothing) when start is beyond
// the length or the state is shorter than its layout, and some kernels also
// when start is too small for them; the caller then recomputes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvo::kernels {

using ResumeState = std::vector<double>;

// Outputs for bars start to the last, then the state after the last bar.
using Resumed = std::pair<std::vector<double>, ResumeState>;
using ResumeResult = std::optional<Resumed>;

// A `foo_run` form: the batch outputs with the state foo_final_state gives,
// bit for bit, from one pass.
using BatchState = std::pair<std::vector<double>, std::optional<ResumeState>>;

// A fixed layout written as a struct of doubles: the members in declaration
// order are the slots, so the struct is the one place that names them.
template <class S>
concept StateSlots = std::is_trivially_copyable_v<S> && sizeof(S) % sizeof(double) == 0 && sizeof(S) > 0;

template <StateSlots S>
inline constexpr std::size_t kSlots = sizeof(S) / sizeof(double);

// With room for one more slot: the indicator table appends one to every
// state, which then takes no second allocation.
template <StateSlots S>
ResumeState store_state(const S& s) {
  const auto a = std::bit_cast<std::array<double, kSlots<S>>>(s);
  ResumeState out;
  out.reserve(kSlots<S> + 1);
  out.assign(a.begin(), a.end());
  return out;
}

}  // namespace tarvo::kernels
