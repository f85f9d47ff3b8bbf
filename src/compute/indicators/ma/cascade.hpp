#pragma once
// Cascaded exponential averages (dema, tema, Tillson's t3) and the
// triangular average.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"
#include "compute/indicators/ma/walks.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// 2 e1 - e2 (its walk: dema_walk, walks.hpp). State: [e1, e2].
std::vector<double> dema(std::span<const double> values, std::size_t n);
kernels::BatchState dema_run(std::span<const double> values, std::size_t n);

// (3 e1 - 3 e2) + e3. State: [e1, e2, e3], also the state of trix.
std::vector<double> tema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> tema_final_state(std::span<const double> values, std::size_t n);
kernels::BatchState tema_run(std::span<const double> values, std::size_t n);

// Six stages combined with volume factor v (its walk: t3_walk, walks.hpp).
// State: [e1, ..., e6].
std::vector<double> t3(std::span<const double> values, std::size_t n, double v);
kernels::BatchState t3_run(std::span<const double> values, std::size_t n, double v);

// Average over m2 = n/2 + 1 bars of averages over m1 = n - n/2 bars: the
// simple average of the simple average, each with its own first output and
// anchors, and each counting the values that are not finite apart, so a
// window recovers once they have left it.
std::vector<double> trima(std::span<const double> values, std::size_t n);

// The triangular average bar by bar: the first average's walk, the second's
// over the first's values, and those values by row in a ring of m2 + 1 (the
// rows the second reads). Its slots are the resume state of the line and of
// the typed average (ma::typed_final_state).
struct TrimaWalk {
  std::size_t n, m1 = n - n / 2, m2 = n / 2 + 1;
  kernels::SmaWalk first{m1}, second{m2};
  std::vector<double> ring = std::vector<double>(m2 + 1, kernels::kNaN);
  static constexpr std::size_t kFixed = 2 * kernels::SmaWalk::kFloats;

  template <class At>
  double push(std::size_t r, At&& at) {
    ring[r % (m2 + 1)] = first.push(r, at);
    return second.push(r, [this](std::size_t k) { return ring[k % (m2 + 1)]; });
  }
  std::size_t floats() const { return kFixed + m2 + 1; }  // trima_state_floats(n)
  void save(double* o) const {
    first.save(o);
    second.save(o + kernels::SmaWalk::kFloats);
    std::copy(ring.begin(), ring.end(), o + kFixed);
  }
  bool load(const double* in, std::size_t row) {
    if (!first.load(in, row) || !second.load(in + kernels::SmaWalk::kFloats, row)) return false;
    std::copy(in + kFixed, in + kFixed + m2 + 1, ring.begin());
    return true;
  }
};
// The walk after every value; n at least 1.
TrimaWalk trima_walk_end(std::span<const double> values, std::size_t n);
// The slots of its state: none before n values.
std::size_t trima_state_floats(std::size_t n);
std::optional<ResumeState> trima_final_state(std::span<const double> values, std::size_t n);
ResumeResult trima_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state,
                          std::size_t origin);
// trima with its final state from one pass.
kernels::BatchState trima_run(std::span<const double> values, std::size_t n);

}  // namespace tarvo::indicators::ma
