#include "compute/indicators/ma/kama.hpp"

namespace tarvo::indicators::ma {
namespace {

namespace walk = kernels::walk;

// The line over every row from its first value by the walk's own steps, on
// the driver's anchoring schedule, with its state after the last row when
// asked: the driver's pass without its test per row of whether the line
// shows yet, which costs this short step several percent.
kernels::BatchState kama_pass(KamaWalk w, bool with_state) {
  const std::size_t len = w.rows(), first = w.first(), n = w.n;
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || first >= len) return {std::move(out), std::nullopt};
  walk::Driven<KamaWalk> d{std::move(w)};
  double* __restrict o = out.data();
  d.w.fresh(first);
  o[first] = d.w.value();
  kernels::anchored_steps(
      first, len, n,
      [&](std::size_t b) {
        d.w.slide(b);
        o[b] = d.w.value();
      },
      [&](std::size_t b) {
        d.w.anchor(b);
        o[b] = d.w.value();
      });
  if (!with_state) return {std::move(out), std::nullopt};
  d.steps = (len - 1 - first) % n;
  return {std::move(out), d.state()};
}

}  // namespace

TARVO_CLONES
std::vector<double> kama(std::span<const double> x, std::size_t n) { return kama_pass(kama_walk(x, n), false).first; }

TARVO_CLONES
kernels::BatchState kama_run(std::span<const double> x, std::size_t n) { return kama_pass(kama_walk(x, n), true); }

TARVO_CLONES
std::optional<ResumeState> kama_final_state(std::span<const double> x, std::size_t n) {
  return walk::final_state(kama_walk(x, n));
}

}  // namespace tarvo::indicators::ma
