#include "compute/indicators/transform/transform.hpp"
#include "compute/kernels/seeded.hpp"

#include <algorithm>
#include <cstddef>

namespace tarvo::indicators::transform {

using Span = std::span<const double>;

TARVO_CLONES
std::vector<double> avgprice(Span o, Span h, Span l, Span c) {
  std::vector<double> out(std::min({o.size(), h.size(), l.size(), c.size()}));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (((o[i] + h[i]) + l[i]) + c[i]) * 0.25;
  return out;
}

TARVO_CLONES
std::vector<double> medprice(Span h, Span l) {
  std::vector<double> out(std::min(h.size(), l.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (h[i] + l[i]) * 0.5;
  return out;
}

TARVO_CLONES
std::vector<double> typprice(Span h, Span l, Span c) {
  std::vector<double> out(std::min({h.size(), l.size(), c.size()}));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ((h[i] + l[i]) + c[i]) / 3.0;
  return out;
}

TARVO_CLONES
std::vector<double> wclprice(Span h, Span l, Span c) {
  std::vector<double> out(std::min({h.size(), l.size(), c.size()}));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ((h[i] + l[i]) + c[i] * 2.0) * 0.25;
  return out;
}

}  // namespace tarvo::indicators::transform
