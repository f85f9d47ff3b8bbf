#include "compute/kernels/rolling.hpp"

#include <cmath>
#include <limits>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {
namespace {

struct Greater {
  static constexpr double start = -INFINITY;
  static bool first(double a, double b) { return a > b; }  // a beats b
  static bool keeps(double back, double v) { return back > v; }
};
struct Less {
  static constexpr double start = INFINITY;
  static bool first(double a, double b) { return a < b; }
  static bool keeps(double back, double v) { return back < v; }
};

// The extreme of an earlier value a and a later b; of equal values the later
// one, so a window holding 0.0 and -0.0 gives the zero the queue keeps.
template <class Cmp>
double pick(double a, double b) {
  return Cmp::first(a, b) ? a : b;
}

// NaN-free input: blocks of n from bar 0, a suffix extreme h within each block
// and a running prefix extreme g; a window ending at p spans the tail of one
// block and the head of the next, so out[p] = extreme(h[p - n + 1], g[p]).
// Only the suffixes of the block before and of the current one are kept.
// Every step keeps the later of equal values, as the queue does.
template <class Cmp>
void block_path(std::span<const double> x, std::size_t n, std::vector<double>& out) {
  const std::size_t len = x.size();
  std::vector<double> before(n), current(n);
  auto suffixes = [&](std::size_t b, std::vector<double>& h) {
    const std::size_t e = std::min(len, b + n);
    double m = Cmp::start;
    for (std::size_t j = e; j-- > b;) h[j - b] = m = pick<Cmp>(x[j], m);
  };
  suffixes(0, current);
  out[n - 1] = current[0];
  for (std::size_t b = n; b < len; b += n) {
    std::swap(before, current);
    suffixes(b, current);
    const std::size_t last = b + n - 1;  // its window is this block alone
    const std::size_t e = std::min(len, last);
    const double* h = before.data();
    double g = Cmp::start;
    for (std::size_t p = b; p < e; ++p) {
      g = pick<Cmp>(g, x[p]);
      out[p] = pick<Cmp>(h[p + 1 - b], g);
    }
    if (last < len) out[last] = current[0];
  }
}

// Any input: a monotonic queue of positions in a ring of n slots; NaN values
// are never queued, so they are ignored.
template <class Cmp>
void queue_path(std::span<const double> x, std::size_t n, std::vector<double>& out) {
  const std::size_t len = x.size();
  std::vector<std::size_t> ring(n);
  std::size_t head = 0, size = 0;  // front slot and queue length
  for (std::size_t a = 0; a < len; ++a) {
    while (size != 0 && ring[head] + n <= a) {
      head = head + 1 == n ? 0 : head + 1;
      --size;
    }
    const double v = x[a];
    if (!std::isnan(v)) {
      while (size != 0) {
        const std::size_t back = (head + size - 1) % n;
        if (Cmp::keeps(x[ring[back]], v)) break;
        --size;
      }
      ring[(head + size) % n] = a;
      ++size;
    }
    if (a + 1 >= n && size != 0) out[a] = x[ring[head]];
  }
}

template <class Cmp>
std::vector<double> rolling_extreme(std::span<const double> x, std::size_t n) {
  std::vector<double> out = nan_vector(x.size());
  if (n == 0 || n > x.size()) return out;
  bool has_nan = false;
  for (double v : x) has_nan |= std::isnan(v);
  if (has_nan) queue_path<Cmp>(x, n, out);
  else block_path<Cmp>(x, n, out);
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> rolling_max(std::span<const double> x, std::size_t n) { return rolling_extreme<Greater>(x, n); }
TARVO_CLONES
std::vector<double> rolling_min(std::span<const double> x, std::size_t n) { return rolling_extreme<Less>(x, n); }

TARVO_CLONES
std::pair<std::vector<double>, std::vector<double>> rolling_mean_std(std::span<const double> x, std::size_t n) {
  std::vector<double> mean = nan_vector(x.size()), sd = nan_vector(x.size());
  mean_std_walk(x, n, [&](std::size_t i, double m, double s) {
    mean[i] = m;
    sd[i] = s;
  });
  return {std::move(mean), std::move(sd)};
}

namespace {

ResumeState walk_state(const MeanStdWalk& m) {
  ResumeState st(MeanStdWalk::kFloats);
  m.save(st.data());
  st.reserve(MeanStdWalk::kFloats + 1);  // a slot the indicator table adds
  return st;
}

}  // namespace

void MeanStdWalk::save(double* o) const {
  o[0] = w.sum;
  o[1] = w.sq;
  o[2] = static_cast<double>(w.nan);
  o[3] = static_cast<double>(w.pinf);
  o[4] = static_cast<double>(w.ninf);
  o[5] = static_cast<double>(anchor.steps);
}

bool MeanStdWalk::load(const double* in) {
  if (n == 0) return false;
  WindowSum s;
  std::size_t steps = 0;
  const auto a = count_slot(in[2], n), b = count_slot(in[3], n), c = count_slot(in[4], n),
             st = count_slot(in[5], n - 1);
  if (!a || !b || !c || !st) return false;
  s.nan = *a;
  s.pinf = *b;
  s.ninf = *c;
  steps = *st;
  s.sum = in[0];
  s.sq = in[1];
  w = s;
  anchor.steps = steps;
  return true;
}

TARVO_CLONES
std::optional<ResumeState> rolling_mean_std_final_state(std::span<const double> x, std::size_t n) {
  if (n == 0) return std::nullopt;
  const MeanStdWalk m = MeanStdWalk::end(x.size(), n, [x](std::size_t k) { return x[k]; });
  return walk_state(m);
}

TARVO_CLONES
std::optional<MeanStdResumed> rolling_mean_std_resume(std::span<const double> x, std::size_t n, std::size_t start,
                                                      std::size_t origin, const ResumeState& state) {
  const std::size_t len = x.size();
  MeanStdWalk m{n};
  if (n == 0 || start > len || state.size() < MeanStdWalk::kFloats || !m.load(state.data()) ||
      origin > std::numeric_limits<std::size_t>::max() - len)
    return std::nullopt;
  const std::size_t at = origin + start;
  if (start < std::min(n, at)) return std::nullopt;
  MeanStdResumed r{nan_vector(len - start), nan_vector(len - start), {}};
  for (std::size_t i = start; i < len; ++i) m.push(x, i, origin + i, r.mean[i - start], r.deviation[i - start]);
  r.state = walk_state(m);
  return r;
}

}  // namespace tarvo::kernels
