#pragma once
// The state a line hands back after its last row, and what its forms
// return (batch, final state, resume and run, as the list at the top of
// kernels/walk.hpp names them). A line written as a walk gets every form
// from the walk driver; the others write theirs by hand (foo_final_state,
// foo_resume, foo_run), some with their own argument order, which their
// table entries adapt. Counters and flags travel as floats; a state is
// opaque to the directive engine, which stores it verbatim and hands it back
// to the same line.
//
// A resume declines (nothing) when start is beyond the rows or the state is
// not one its line leaves, and some also when start is too small for them;
// the caller then recomputes.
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

// A run: the batch outputs with the state the final-state form gives, bit
// for bit, from one pass.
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
