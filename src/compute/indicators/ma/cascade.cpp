#include "compute/indicators/ma/cascade.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "compute/indicators/ma/typed.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::kNaN;

using kernels::kStretch;

// Every stage stepped on m bars from the values e; each bar's mix into o.
// The stages of a short stretch are kept and mixed after it (kernels::in_stretches):
// the loop on the stages' chains then holds nothing else. The stages after
// the last.
template <class Mix>
std::array<double, Mix::K> mixed_steps(std::array<double, Mix::K> e, double alpha, const double* x, double* o,
                                       std::size_t m, const Mix& mix) {
  kernels::EmaChain<Mix::K> chain{e, alpha};
  alignas(64) double st[Mix::K][kStretch];
  kernels::in_stretches(
      m,
      [&](std::size_t from, std::size_t len) {
        for (std::size_t k = 0; k < len; ++k) {
          chain.push(x[from + k]);
          // Unrolled, as EmaChain::push is, so the stages stay in registers.
          [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((st[I][k] = chain.e[I]), ...);
          }(std::make_index_sequence<Mix::K>{});
        }
      },
      [&](std::size_t from, std::size_t len) { mix.mix_stretch(o + from, st, len); });
  return chain.e;
}

// Built apart for each average (never inlined into the loop that grows the
// output, which would keep the stages in memory).
[[gnu::noinline]] TARVO_CLONES std::array<double, 2> dema_steps(std::array<double, 2> e, double alpha,
                                                                const double* x, double* o, std::size_t m) {
  return mixed_steps(e, alpha, x, o, m, Dema{{alpha}});
}
[[gnu::noinline]] TARVO_CLONES std::array<double, 3> tema_steps(std::array<double, 3> e, double alpha,
                                                                const double* x, double* o, std::size_t m) {
  return mixed_steps(e, alpha, x, o, m, Tema{{alpha}});
}
[[gnu::noinline]] TARVO_CLONES std::array<double, 6> t3_steps(std::array<double, 6> e, double alpha, const double* x,
                                                              double* o, std::size_t m, const T3& mix) {
  return mixed_steps(e, alpha, x, o, m, mix);
}

// The chain's seed (the walk's own), then every stage stepped on every bar,
// written block by block: steps(e, alpha, x, o, m) runs a block. With the
// stages after the last bar (the walk's final state), once seeded; asked,
// the state after each block to `along`, laid out as the walk's, or with a
// type code (typed, not 0) as the typed average's part. Given `stages`, the
// stages after each of the rows `noted` besides (K a row, NaN before the
// seed), a block stepped in pieces that end there.
template <class Mix, class Steps>
kernels::BatchState batch(std::span<const double> x, std::size_t n, Mix mix, Steps steps,
                          kernels::StatesAlong* along, std::uint64_t typed = 0,
                          std::span<const std::size_t> noted = {}, std::vector<double>* stages = nullptr) {
  const auto seed = chain_seed<Mix::K>(x, n);
  walk::Driven<SeededWalk<Mix>> d{SeededWalk<Mix>{x, n, mix}};
  if (stages) stages->assign(noted.size() * Mix::K, kNaN);
  if (seed.at >= x.size() || seed.lost) {
    // Lost before the last stage was seeded: NaN for good, as a state.
    std::optional<ResumeState> st;
    if (seed.lost) {
      d.w.adopt(seed.e, true);
      st = d.state();
    }
    return {kernels::nan_vector(x.size()), std::move(st)};
  }
  const std::size_t at = seed.at;
  auto e = seed.e;
  const double alpha = kernels::ema_alpha(n);
  std::size_t next = stages ? static_cast<std::size_t>(std::ranges::upper_bound(noted, at) - noted.begin())
                            : noted.size();
  auto out = kernels::by_blocks(x.size(), at, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == at) o[k++] = mix(e);
    for (; next < noted.size() && noted[next] <= i + m; ++next) {
      const std::size_t r = noted[next] - i;
      e = steps(e, alpha, x.data() + i + k, o + k, r - k);
      k = r;
      std::ranges::copy(e, stages->begin() + static_cast<std::ptrdiff_t>(next * Mix::K));
    }
    e = steps(e, alpha, x.data() + i + k, o + k, m - k);
    if (along)
      along->offer(i + m, [&](ResumeState& st) {
        if (typed != 0) {
          const bool lost = std::ranges::any_of(e, [](double v) { return std::isnan(v); });
          st.resize(1 + 2 * Mix::K);
          st[0] = static_cast<double>(typed);
          for (std::size_t k = 0; k < Mix::K; ++k) {
            st[1 + 2 * k] = static_cast<double>(n);
            st[2 + 2 * k] = lost ? kNaN : e[k];
          }
          return true;
        }
        d.w.adopt(e, false);
        d.state_into(st);
        return true;
      });
  });
  d.w.adopt(e, false);
  return {std::move(out), d.state()};
}

}  // namespace

TARVO_CLONES
kernels::BatchState typed_cascade_run_at(std::span<const double> x, std::size_t n, std::uint64_t code,
                                         std::span<const std::size_t> at, std::vector<double>& stages) {
  const double alpha = kernels::ema_alpha(n);
  switch (code) {
    case static_cast<std::uint64_t>(MaType::Dema): return batch(x, n, Dema{{alpha}}, dema_steps, nullptr, 0, at, &stages);
    case static_cast<std::uint64_t>(MaType::Tema): return batch(x, n, Tema{{alpha}}, tema_steps, nullptr, 0, at, &stages);
    default: {
      const T3 mix(n, kTypedT3Factor);
      return batch(
          x, n, mix,
          [&mix](std::array<double, 6> e, double a, const double* from, double* o, std::size_t m) {
            return t3_steps(e, a, from, o, m, mix);
          },
          nullptr, 0, at, &stages);
    }
  }
}

std::size_t cascade_seed(std::span<const double> x, std::size_t n, std::uint64_t code) {
  switch (code) {
    case static_cast<std::uint64_t>(MaType::Dema): return chain_seed<2>(x, n).at;
    case static_cast<std::uint64_t>(MaType::Tema): return chain_seed<3>(x, n).at;
    default: return chain_seed<6>(x, n).at;
  }
}

TARVO_CLONES
std::vector<double> dema(std::span<const double> x, std::size_t n) { return dema_run(x, n).first; }
TARVO_CLONES
kernels::BatchState dema_run(std::span<const double> x, std::size_t n, kernels::StatesAlong* along) {
  return batch(x, n, Dema{{kernels::ema_alpha(n)}}, dema_steps, along);
}

TARVO_CLONES
std::vector<double> tema(std::span<const double> x, std::size_t n) { return tema_run(x, n).first; }
TARVO_CLONES
kernels::BatchState tema_run(std::span<const double> x, std::size_t n, kernels::StatesAlong* along) {
  return batch(x, n, Tema{{kernels::ema_alpha(n)}}, tema_steps, along);
}
TARVO_CLONES
std::optional<ResumeState> tema_final_state(std::span<const double> x, std::size_t n) {
  return walk::final_state(tema_walk(x, n));
}

TARVO_CLONES
std::vector<double> t3(std::span<const double> x, std::size_t n, double v) { return t3_run(x, n, v).first; }
TARVO_CLONES
kernels::BatchState t3_run(std::span<const double> x, std::size_t n, double v, kernels::StatesAlong* along) {
  const T3 mix(n, v);
  return batch(
      x, n, mix,
      [&mix](std::array<double, 6> e, double alpha, const double* from, double* o, std::size_t m) {
        return t3_steps(e, alpha, from, o, m, mix);
      },
      along);
}

TARVO_CLONES
kernels::BatchState typed_cascade_run(std::span<const double> x, std::size_t n, std::uint64_t code,
                                      kernels::StatesAlong* along) {
  const double alpha = kernels::ema_alpha(n);
  switch (code) {
    case static_cast<std::uint64_t>(MaType::Dema): return batch(x, n, Dema{{alpha}}, dema_steps, along, code);
    case static_cast<std::uint64_t>(MaType::Tema): return batch(x, n, Tema{{alpha}}, tema_steps, along, code);
    default: {
      const T3 mix(n, kTypedT3Factor);
      return batch(
          x, n, mix,
          [&mix](std::array<double, 6> e, double a, const double* from, double* o, std::size_t m) {
            return t3_steps(e, a, from, o, m, mix);
          },
          along, code);
    }
  }
}

namespace {

// The walk after the first averages s of values, from their ends.
TrimaWalk trima_end(std::span<const double> x, const std::vector<double>& s, std::size_t n) {
  TrimaWalk w{n};
  w.first = kernels::sma_push_end(x, w.m1);
  w.second = kernels::sma_push_end(s, w.m2);
  for (std::size_t k = s.size() > w.m2 + 1 ? s.size() - (w.m2 + 1) : 0; k < s.size(); ++k)
    w.ring[k % (w.m2 + 1)] = s[k];
  return w;
}

}  // namespace

TARVO_CLONES
std::vector<double> trima(std::span<const double> values, std::size_t n) {
  if (n == 0 || n > values.size() - kernels::leading_nan(values)) return kernels::nan_vector(values.size());
  if (auto line = kernels::sma_of_sma(values, n - n / 2, n / 2 + 1)) return std::move(*line);
  return kernels::sma(kernels::sma(values, n - n / 2), n / 2 + 1);
}

TARVO_CLONES
TrimaWalk trima_walk_end(std::span<const double> values, std::size_t n) {
  return trima_end(values, kernels::sma(values, n - n / 2), n);
}

TARVO_CLONES
std::optional<ResumeState> trima_final_state(std::span<const double> values, std::size_t n) {
  // Before n values the line has none, and its ring is not sized by a
  // period longer than the series.
  if (n == 0 || values.size() < n) return std::nullopt;
  const TrimaWalk w = trima_walk_end(values, n);
  return kernels::pushed_state(w, w.floats());
}

TARVO_CLONES
kernels::BatchState trima_run(std::span<const double> values, std::size_t n) {
  if (n == 0 || values.size() < n) return {trima(values, n), std::nullopt};
  const std::vector<double> s = kernels::sma(values, n - n / 2);
  const TrimaWalk w = trima_end(values, s, n);
  std::vector<double> out = n > values.size() - kernels::leading_nan(values) ? kernels::nan_vector(values.size())
                                                                             : kernels::sma(s, n / 2 + 1);
  return {std::move(out), kernels::pushed_state(w, w.floats())};
}

TARVO_CLONES
std::size_t TrimaLineWalk::lead_upto(std::size_t b) const {
  const std::size_t f = first();
  kernels::RunningSum seen;
  for (std::size_t k = 0; k < f; ++k) seen.add(x[k]);
  for (std::size_t k = f; k <= b; ++k) {
    seen.add(x[k]);
    if (k > f) seen.remove(x[k - m1]);
    if (seen.nan == 0 && (seen.pinf == 0 || seen.ninf == 0)) return k;
  }
  return b + 1;
}

bool TrimaLineWalk::settles_near() const {
  const std::size_t len = x.size();
  if (len <= first() || len - 1 - first() <= 2 * n) return true;
  const std::size_t upto = first() + 2 * n;
  return lead_upto(upto) <= upto;
}

TARVO_CLONES
void TrimaLineWalk::renew(std::size_t b) {
  const std::size_t f = first();
  const std::size_t lead = lead_upto(b);
  second = kernels::SmaPush{m2};
  head = 0;
  if (lead > b) {
    avg.fresh(b, terms());
    second.w.nan = std::min(b + 1, m2);
    ring.assign(m2 + 1, kernels::kNaN);
    out = kernels::kNaN;
    return;
  }
  // The first averages from `from` on: the rows the second reads below
  // (back to the window before its last anchor) and the ring holds; those
  // before lead are NaN. Walked from the first average's last fresh window
  // at or before from, as the batch takes its steps.
  const std::size_t back = std::max(m2, 2 * m2 - 2), from = std::max(lead, b >= back ? b - back : 0);
  const std::size_t start = f + (from - f) / m1 * m1;
  std::vector<double> s(b + 1 - from);
  avg.fresh(start, terms());
  if (start >= from) s[start - from] = first_mean();
  for (std::size_t k = start + 1; k <= b; ++k) {
    if ((k - f) % m1 == 0) avg.anchor(k, terms());
    else avg.slide(k, terms());
    if (k >= from) s[k - from] = first_mean();
  }
  auto at = [&](std::size_t k) { return k < lead ? kernels::kNaN : s[k - from]; };
  // The second as SmaPush leaves it: its window summed afresh at its last
  // anchor (or the running sum from lead, before its first value), then
  // moved on row by row.
  second.lead = static_cast<double>(lead);
  const std::size_t shown = lead + m2 - 1;
  const std::size_t a = b < shown ? lead : shown + (b - shown) / m2 * m2;
  for (std::size_t k = a + 1 >= m2 ? a + 1 - m2 : 0; k <= a; ++k) {
    const double v = at(k);
    if (std::isfinite(v)) second.w.sum += v;
    else second.w.add(v);
  }
  for (std::size_t k = a + 1; k <= b; ++k) {
    second.w.add(at(k));
    if (k >= m2) second.w.remove(at(k - m2));
  }
  second.anchor.steps = b < shown ? 0 : (b - shown) % m2;
  ring.resize(m2 + 1);
  for (std::size_t j = 0; j <= m2; ++j) ring[j] = b + j >= m2 ? at(b + j - m2) : kernels::kNaN;
  out = second.mean(b);
}

}  // namespace tarvo::indicators::ma
