/*
 * Reduces each bar's prices to one weighted mean, with no window and nothing carried from row to
 * row. The output is as long as the shortest input, so extra rows of a longer series are ignored.
 */
#include "compute/indicators/transform/transform.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

#include <algorithm>
#include <cstddef>

namespace tarvo::indicators::transform {

using Span = std::span<const double>;

TARVO_CLONES
std::vector<double> avgprice(Span o, Span h, Span l, Span c) {
  return kernels::from_bars(std::min({o.size(), h.size(), l.size(), c.size()}),
                            [&](std::size_t i) { return (((o[i] + h[i]) + l[i]) + c[i]) * 0.25; });
}

TARVO_CLONES
std::vector<double> medprice(Span h, Span l) {
  return kernels::from_bars(std::min(h.size(), l.size()), [&](std::size_t i) { return (h[i] + l[i]) * 0.5; });
}

TARVO_CLONES
std::vector<double> typprice(Span h, Span l, Span c) {
  return kernels::from_bars(std::min({h.size(), l.size(), c.size()}),
                            [&](std::size_t i) { return ((h[i] + l[i]) + c[i]) / 3.0; });
}

TARVO_CLONES
std::vector<double> wclprice(Span h, Span l, Span c) {
  // The close makes up two of the four parts: high 12, low 8 and close 11 give 42 * 0.25 = 10.5,
  // where typprice gives about 10.33.
  return kernels::from_bars(std::min({h.size(), l.size(), c.size()}),
                            [&](std::size_t i) { return ((h[i] + l[i]) + c[i] * 2.0) * 0.25; });
}

}  // namespace tarvo::indicators::transform
