#include "compute/indicators/ma/kama.hpp"

#include <algorithm>

#include "compute/indicators/ma/typed.hpp"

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

// The walk's states along the rows, from its line v (kama_from_line);
// where the line is NaN, the walk steps on from the state before.
void kama_along(const KamaWalk& w, std::span<const double> v, kernels::StatesAlong* along, bool typed) {
  const std::size_t first = w.first(), n = w.n;
  if (!along || n == 0 || first >= v.size()) return;
  walk::Driven<KamaWalk> d{w};
  std::size_t stands = 0;  // the rows d stands after (0: none yet)
  kernels::offer_along(along, first + 1, v.size(), [&](std::size_t rows, ResumeState& st) {
    const std::size_t b = rows - 1;
    if (!kama_from_line(d, b, v[b]))
      for (std::size_t r = stands == 0 ? first : stands; r <= b; ++r) d.step(r, r);
    stands = rows;
    if (!typed) {
      d.state_into(st);
      return true;
    }
    constexpr std::size_t kFixed = 2 + walk::Driven<KamaWalk>::kFloats;
    st.resize(kFixed + n + 1);
    st[0] = static_cast<double>(MaType::Kama);
    st[1] = static_cast<double>(w.lead);
    d.save(st.data() + 2);
    std::copy_n(w.x.data() + (rows - (n + 1)), n + 1, st.data() + kFixed);
    return true;
  });
}

}  // namespace

TARVO_CLONES
std::vector<double> kama(std::span<const double> x, std::size_t n) { return kama_pass(kama_walk(x, n), false).first; }

TARVO_CLONES
kernels::BatchState kama_run(std::span<const double> x, std::size_t n, kernels::StatesAlong* along, bool typed) {
  auto run = kama_pass(kama_walk(x, n), true);
  if (along && run.second) kama_along(kama_walk(x, n), run.first, along, typed);
  return run;
}

TARVO_CLONES
std::optional<ResumeState> kama_final_state(std::span<const double> x, std::size_t n) {
  return walk::final_state(kama_walk(x, n));
}

}  // namespace tarvo::indicators::ma
