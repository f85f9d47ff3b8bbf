#pragma once
// The states along the rows of a walk made of typed parts (typed_walk.hpp)
// whose run has formed, as whole lines, the series each part is fed: the
// state after any rows is each part settled over that many values of its
// series, as the walk's final state settles it. A simple or weighted
// average settles from its last window alone, so such a state costs a few
// of its rows; the other types read their series from the start, and their
// lines hand out none (typed_states_along).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "compute/indicators/ma/typed.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

// Whether every one of these type codes settles from its last window.
inline bool typed_states_along(std::initializer_list<std::uint64_t> types) {
  for (const std::uint64_t t : types)
    if (t != static_cast<std::uint64_t>(MaType::Sma) && t != static_cast<std::uint64_t>(MaType::Wma)) return false;
  return true;
}

// The states `along` keeps of walk w over len rows: settle(walk, rows)
// settles its parts after that many rows, from its first step on.
template <class W, class Settle>
void offer_settled(kernels::StatesAlong* along, W w, std::size_t len, Settle&& settle) {
  const std::size_t first = w.first();
  if (!along || first >= len) return;
  kernels::walk::Driven<W> d{std::move(w)};
  kernels::offer_along(along, first + 1, len, [&](std::size_t rows, kernels::ResumeState& spare) {
    settle(d.w, rows);
    d.state_into(spare);
    return true;
  });
}

// A simple average of n as a part's state holds it after the first `rows`
// values of x (TypedAverage's run-time floats: SmaPush's slots, then the
// last n values), written at o; the floats after them returned. `lead` is
// x's count of leading NaN. Where the values from the last anchor's window
// on are finite, the sums as kernels::sma_push_end forms them (the window
// afresh at that anchor, then its slides), without its counts; else by it.
// A value that is not finite leaves the sum so (every value left was
// entered first), which tells them apart.
inline double* sma_part(std::span<const double> x, std::size_t n, std::size_t lead, std::size_t rows, double* o) {
  const std::size_t first = lead + n - 1;  // the first mean's row
  bool done = false;
  if (n != 0 && lead < rows && rows > first) {
    const std::size_t a = first + (rows - 1 - first) / n * n, from = a + 1 - n;
    double sum = 0.0;
    for (std::size_t k = from; k <= a; ++k) sum += x[k];
    for (std::size_t i = a + 1; i < rows; ++i) {
      sum += x[i];
      sum -= x[i - n];
    }
    if (std::isfinite(sum)) {
      o[0] = sum;
      o[1] = o[2] = o[3] = 0.0;
      o[4] = static_cast<double>(rows - 1 - a);
      o[5] = static_cast<double>(lead);
      done = true;
    }
  }
  if (!done) kernels::sma_push_end(x.first(rows), n).save(o);
  std::copy_n(x.data() + (rows - n), n, o + kernels::SmaPush::kFloats);
  return o + kernels::SmaPush::kFloats + n;
}

}  // namespace tarvo::indicators::ma
