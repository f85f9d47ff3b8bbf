#pragma once
// Cascaded exponential averages (dema, tema, Tillson's t3) and the
// triangular average.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// 2 e1 - e2. State: [e1, e2].
std::vector<double> dema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> dema_final_state(std::span<const double> values, std::size_t n);
ResumeResult dema_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);
kernels::BatchState dema_run(std::span<const double> values, std::size_t n);

// (3 e1 - 3 e2) + e3. State: [e1, e2, e3], also the state of trix.
std::vector<double> tema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> tema_final_state(std::span<const double> values, std::size_t n);
ResumeResult tema_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);
kernels::BatchState tema_run(std::span<const double> values, std::size_t n);

// Six stages combined with volume factor v. State: [e1, ..., e6].
std::vector<double> t3(std::span<const double> values, std::size_t n, double v);
std::optional<ResumeState> t3_final_state(std::span<const double> values, std::size_t n);
ResumeResult t3_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state,
                       double v);
kernels::BatchState t3_run(std::span<const double> values, std::size_t n, double v);

// Average over m2 = n/2 + 1 bars of averages over m1 = n - n/2 bars, walked
// by TrimaWalk below.
std::vector<double> trima(std::span<const double> values, std::size_t n);

// The triangular average bar by bar over the values after the leading NaN:
// an average over m1 bars, then one over m2 of those, each running sum
// re-anchored once per its length, counted from its first full window, unless
// it is NaN (a NaN that entered stays). Its slots are the resume state of
// the typed average (ma::typed_final_state).
struct TrimaWalk {
  std::size_t n, m1 = n - n / 2, m2 = n / 2 + 1;
  double sum = 0.0, total = 0.0;
  std::size_t lead = 0;  // the first row with a value, once started
  bool started = false;
  kernels::Anchor first{m1}, second{m2};
  std::size_t slot = 0, seen = 0;
  std::vector<double> ring = std::vector<double>(m2, 0.0);
  static constexpr std::size_t kFixed = 7;

  template <class At>
  double push(std::size_t r, At&& at) {
    if (!started) {
      if (std::isnan(at(r))) return kernels::kNaN;
      started = true;
      lead = r;
    }
    const std::size_t i = r - lead;
    if (i >= m1 && first.next() && !std::isnan(sum)) {
      sum = 0.0;
      for (std::size_t k = r + 1 - m1; k <= r; ++k) sum += at(k);
    } else {
      sum += at(r);
      if (i >= m1) sum -= at(r - m1);
    }
    if (i + 1 < m1) return kernels::kNaN;
    const double s = sum / static_cast<double>(m1), leaving = ring[slot];
    ring[slot] = s;
    if (seen >= m2 && second.next() && !std::isnan(total)) {
      total = 0.0;  // the ring from its oldest slot on
      for (std::size_t k = slot + 1; k < m2; ++k) total += ring[k];
      for (std::size_t k = 0; k <= slot; ++k) total += ring[k];
    } else {
      total += s;
      if (seen >= m2) total -= leaving;
    }
    slot = slot + 1 == m2 ? 0 : slot + 1;
    if (seen < m2) ++seen;
    return seen >= m2 ? total / static_cast<double>(m2) : kernels::kNaN;
  }
  std::size_t floats() const { return kFixed + m2; }
  void save(double* o) const {
    o[0] = sum;
    o[1] = total;
    o[2] = started ? static_cast<double>(lead) : -1.0;
    o[3] = static_cast<double>(first.steps);
    o[4] = static_cast<double>(second.steps);
    o[5] = static_cast<double>(slot);
    o[6] = static_cast<double>(seen);
    std::copy(ring.begin(), ring.end(), o + kFixed);
  }
  bool load(const double* in, std::size_t row) {
    if (!(in[2] >= -1.0 && in[2] < static_cast<double>(row)) || in[2] != std::floor(in[2])) return false;
    const double d1 = static_cast<double>(m1), d2 = static_cast<double>(m2);
    auto whole = [](double c, double most) { return c >= 0.0 && c <= most && c == std::floor(c); };
    if (!whole(in[3], d1 - 1.0) || !whole(in[4], d2 - 1.0) || !whole(in[5], d2 - 1.0) || !whole(in[6], d2))
      return false;
    sum = in[0];
    total = in[1];
    started = in[2] >= 0.0;
    lead = started ? static_cast<std::size_t>(in[2]) : 0;
    first.steps = static_cast<std::size_t>(in[3]);
    second.steps = static_cast<std::size_t>(in[4]);
    slot = static_cast<std::size_t>(in[5]);
    seen = static_cast<std::size_t>(in[6]);
    std::copy(in + kFixed, in + kFixed + m2, ring.begin());
    return true;
  }
};

}  // namespace tarvo::indicators::ma
