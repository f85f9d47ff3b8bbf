#include "compute/indicators/ma/cascade.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::kNaN;

using kernels::kStretch;

// The rows whose stages a run keeps as it steps (rows `at`, ascending, each
// the count of rows its stages stand after, less `base`: 0 for the stages
// after the first row stepped), each row's K of them written from `out` on.
struct KeptStages {
  const std::size_t* at = nullptr;
  const std::size_t* end = nullptr;
  std::size_t base = 0;
  double* out = nullptr;
};

// Every stage stepped on m bars from the values e; each bar's mix into o.
// The stages of a short stretch are kept and mixed after it (kernels::in_stretches):
// the loop on the stages' chains then holds nothing else. With Keeps, the
// stages after the rows `kept` names copied as the loop passes them, so a
// run that keeps them steps whole stretches, as one that keeps none (a
// block stepped in pieces that end there cost DEMA's run 2%). The stages
// after the last.
template <bool Keeps, class Mix>
std::array<double, Mix::K> mixed_steps(std::array<double, Mix::K> e, double alpha, const double* x, double* o,
                                       std::size_t m, const Mix& mix, KeptStages* kept) {
  kernels::EmaChain<Mix::K> chain{e, alpha};
  alignas(64) double st[Mix::K][kStretch];
  // The offset of the next row kept (none: past every offset).
  const auto next_due = [kept] {
    return kept->at != kept->end ? *kept->at - kept->base : std::numeric_limits<std::size_t>::max();
  };
  std::size_t due = Keeps ? next_due() : 0;
  kernels::in_stretches(
      m,
      [&](std::size_t from, std::size_t len) {
        std::size_t k = 0;
        const auto steps_to = [&](std::size_t end) {
          for (; k < end; ++k) {
            chain.push(x[from + k]);
            // Unrolled, as EmaChain::push is, so the stages stay in registers.
            [&]<std::size_t... I>(std::index_sequence<I...>) {
              ((st[I][k] = chain.e[I]), ...);
            }(std::make_index_sequence<Mix::K>{});
          }
        };
        if constexpr (Keeps)
          for (; due < from + len; ++kept->at, kept->out += Mix::K, due = next_due()) {
            steps_to(due - from + 1);
            std::ranges::copy(chain.e, kept->out);
          }
        steps_to(len);
      },
      [&](std::size_t from, std::size_t len) { mix.mix_stretch(o + from, st, len); });
  return chain.e;
}
template <class Mix>
std::array<double, Mix::K> mixed_steps(std::array<double, Mix::K> e, double alpha, const double* x, double* o,
                                       std::size_t m, const Mix& mix, KeptStages* kept) {
  return kept ? mixed_steps<true>(e, alpha, x, o, m, mix, kept) : mixed_steps<false>(e, alpha, x, o, m, mix, kept);
}

// Built apart for each average (never inlined into the loop that grows the
// output, which would keep the stages in memory).
[[gnu::noinline]] TARVO_CLONES std::array<double, 2> dema_steps(std::array<double, 2> e, double alpha,
                                                                const double* x, double* o, std::size_t m,
                                                                KeptStages* kept) {
  return mixed_steps(e, alpha, x, o, m, Dema{{alpha}}, kept);
}
[[gnu::noinline]] TARVO_CLONES std::array<double, 3> tema_steps(std::array<double, 3> e, double alpha,
                                                                const double* x, double* o, std::size_t m,
                                                                KeptStages* kept) {
  return mixed_steps(e, alpha, x, o, m, Tema{{alpha}}, kept);
}
[[gnu::noinline]] TARVO_CLONES std::array<double, 6> t3_steps(std::array<double, 6> e, double alpha, const double* x,
                                                              double* o, std::size_t m, const T3& mix,
                                                              KeptStages* kept) {
  return mixed_steps(e, alpha, x, o, m, mix, kept);
}

// The chain's seed (the walk's own), then every stage stepped on every bar,
// written block by block: steps(e, alpha, x, o, m, kept) runs a block. With the
// stages after the last bar (the walk's final state), once seeded; asked,
// the state after each block to `along`, laid out as the walk's, or with a
// type code (typed, not 0) as the typed average's part. Given `stages`, the
// stages after each of the rows `noted` besides (K a row, NaN before the
// seed), copied as the steps pass them (KeptStages).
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
    // The seed's stages where a row noted stands right after it; the
    // others' in the block as the steps pass them.
    for (; next < noted.size() && noted[next] == i + k; ++next)
      std::ranges::copy(e, stages->begin() + static_cast<std::ptrdiff_t>(next * Mix::K));
    KeptStages kept;
    const std::size_t first = next;
    while (next < noted.size() && noted[next] <= i + m) ++next;
    if (next > first) kept = {noted.data() + first, noted.data() + next, i + k + 1, stages->data() + first * Mix::K};
    e = steps(e, alpha, x.data() + i + k, o + k, m - k, next > first ? &kept : nullptr);
    if (along)
      along->offer(i + m, [&](ResumeState& st) {
        if (typed != 0) {
          st.resize(1 + 2 * Mix::K);
          st[0] = static_cast<double>(typed);
          TypedAverage::adopted_stage_floats(n, e, st.data() + 1);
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

// batch() over the typed part of type `code` (DEMA, TEMA, any other T3).
kernels::BatchState typed_batch(std::span<const double> x, std::size_t n, std::uint64_t code,
                                kernels::StatesAlong* along, std::uint64_t typed, std::span<const std::size_t> at,
                                std::vector<double>* stages) {
  const double alpha = kernels::ema_alpha(n);
  switch (code) {
    case static_cast<std::uint64_t>(MaType::Dema):
      return batch(x, n, Dema{{alpha}}, dema_steps, along, typed, at, stages);
    case static_cast<std::uint64_t>(MaType::Tema):
      return batch(x, n, Tema{{alpha}}, tema_steps, along, typed, at, stages);
    default: {
      const T3 mix(n, kTypedT3Factor);
      return batch(
          x, n, mix,
          [&mix](std::array<double, 6> e, double a, const double* from, double* o, std::size_t m,
                 KeptStages* kept) { return t3_steps(e, a, from, o, m, mix, kept); },
          along, typed, at, stages);
    }
  }
}

}  // namespace

TARVO_CLONES
kernels::BatchState typed_cascade_run_at(std::span<const double> x, std::size_t n, std::uint64_t code,
                                         std::span<const std::size_t> at, std::vector<double>& stages) {
  return typed_batch(x, n, code, nullptr, 0, at, &stages);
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
      [&mix](std::array<double, 6> e, double alpha, const double* from, double* o, std::size_t m, KeptStages* kept) {
        return t3_steps(e, alpha, from, o, m, mix, kept);
      },
      along);
}

TARVO_CLONES
kernels::BatchState typed_cascade_run(std::span<const double> x, std::size_t n, std::uint64_t code,
                                      kernels::StatesAlong* along) {
  return typed_batch(x, n, code, along, code, {}, nullptr);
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
  const TrimaWalk w = trima_walk_tail(values, n);
  return kernels::pushed_state(w, w.floats());
}

TARVO_CLONES
kernels::BatchState trima_run(std::span<const double> values, std::size_t n) {
  std::vector<double> none;
  return trima_run_at(values, n, {}, none);
}

TARVO_CLONES
std::size_t trima_shown(std::span<const double> x, std::size_t n) {
  const std::size_t m1 = n - n / 2, len = x.size();
  if (n == 0 || len < m1) return len;
  kernels::RunningSum seen;
  for (std::size_t k = 0; k + 1 < m1; ++k) seen.add(x[k]);
  for (std::size_t k = m1 - 1; k < len; ++k) {
    seen.add(x[k]);
    if (k >= m1) seen.remove(x[k - m1]);
    if (seen.nan == 0 && (seen.pinf == 0 || seen.ninf == 0)) return k;
  }
  return len;
}

bool trima_shown_near(std::span<const double> x, std::size_t n) {
  const std::size_t f = n - n / 2 - 1, len = x.size(), far = kernels::sat::mul(2, n);
  if (n == 0 || len <= f || len - 1 - f <= far) return true;
  return trima_shown(x.first(f + far + 1), n) <= f + far;
}

namespace {

// SmaPush after rows 0..len - 1 whose rows before `lead` are NaN and whose
// row `lead` is not (len or more for none): the NaN rows leave the walk their
// counts alone, so it reads from lead on, its end from its last anchor
// (where those rows are finite, its plain sums: SmaPush::finite_end).
template <class At>
kernels::SmaPush sma_end_from(std::size_t len, std::size_t n, std::size_t lead, const At& at) {
  if (auto s = kernels::SmaPush::finite_end(len, n, lead, at)) return *s;
  if (lead >= len || len - lead < n) {
    kernels::SmaPush s{n};
    s.w.nan = std::min(std::min(lead, len), n);
    for (std::size_t i = lead; i < len; ++i) s.push(i, at);
    return s;
  }
  kernels::SmaPush s = kernels::SmaPush::end(len - lead, n, [&at, lead](std::size_t k) { return at(k + lead); });
  s.lead = static_cast<double>(lead);
  return s;
}

// The first row of the first averages TrimaWalk's second average and ring
// read after len rows: from the window before the second's last anchor
// (every one from its first value while it has no anchor), and the last
// m2 + 1; those before `shown` are NaN.
std::size_t trima_reads_from(std::size_t len, std::size_t m2, std::size_t shown) {
  const std::size_t ring_from = len > m2 + 1 ? len - (m2 + 1) : 0;
  if (shown >= len || len - shown < m2) return std::min(shown, len);
  const std::size_t last = shown + m2 - 1, anchor = last + (len - 1 - last) / m2 * m2;
  return std::max(shown, std::min(anchor + 1 - m2, ring_from));
}

// w's second average and ring after len rows from the first averages
// avg(k), NaN before `shown`, read from trima_reads_from on.
template <class Avg>
void trima_second(TrimaWalk& w, std::size_t len, std::size_t shown, const Avg& avg) {
  w.second = sma_end_from(len, w.m2, shown, avg);
  if (len < w.m2 + 1) std::ranges::fill(w.ring, kernels::kNaN);
  // Row k at k % (m2 + 1), wrapped as the rows go.
  std::size_t k = len > w.m2 + 1 ? len - (w.m2 + 1) : 0;
  for (std::size_t j = k % (w.m2 + 1); k < len; ++k, j = j == w.m2 ? 0 : j + 1) w.ring[j] = avg(k);
}

}  // namespace

TARVO_CLONES
TrimaWalk trima_walk_from(std::span<const double> x, std::size_t n, std::size_t present, std::size_t shown) {
  TrimaWalk w{n};
  const std::size_t len = x.size(), from = trima_reads_from(len, w.m2, shown);
  const auto row = [x](std::size_t k) { return x[k]; };
  // The first average's walk up to there, then pushed on over the rest.
  w.first = sma_end_from(from, w.m1, present, row);
  std::vector<double> s(len - from);
  for (std::size_t k = from; k < len; ++k) s[k - from] = w.first.push(k, row);
  // Between shown and from only whether a first average is NaN is read.
  trima_second(w, len, shown, [&](std::size_t k) { return k < shown ? kernels::kNaN : k < from ? 0.0 : s[k - from]; });
  return w;
}

TARVO_CLONES
kernels::BatchState trima_run_at(std::span<const double> x, std::size_t n, std::span<const std::size_t> at,
                                 std::vector<double>& stages) {
  stages.clear();
  if (n == 0 || x.size() < n) return {trima(x, n), std::nullopt};
  const std::vector<double> s = kernels::sma(x, n - n / 2);
  TrimaWalk w = trima_end(x, s, n);
  kernels::BatchState out{n > x.size() - kernels::leading_nan(x) ? kernels::nan_vector(x.size())
                                                                   : kernels::sma(s, n / 2 + 1),
                          kernels::pushed_state(w, w.floats())};
  if (at.empty()) return out;
  // Each kept row's walk from the first averages the pass formed: the
  // first average's end from its last anchor over x, the second's and the
  // ring from s; NaN (none) before n rows, as trima_final_state.
  const std::size_t per = w.floats(), present = kernels::leading_nan(x), shown = trima_shown(x, n);
  stages.assign(at.size() * per, kernels::kNaN);
  for (std::size_t j = 0; j < at.size(); ++j) {
    const std::size_t len = at[j];
    if (len < n || len > x.size()) continue;
    w.first = sma_end_from(len, w.m1, present, [x](std::size_t k) { return x[k]; });
    const std::size_t sh = std::min(shown, len);
    trima_second(w, len, sh, [&](std::size_t k) { return k < sh ? kernels::kNaN : s[k]; });
    w.save(stages.data() + j * per);
  }
  return out;
}

TrimaWalk trima_walk_tail(std::span<const double> x, std::size_t n) {
  return trima_walk_from(x, n, kernels::leading_nan(x), trima_shown(x, n));
}

bool TrimaLineWalk::settles_near() const { return trima_shown_near(x, n); }

TARVO_CLONES
void TrimaLineWalk::renew(std::size_t b) {
  // b is an anchor: the first average's window afresh there. The second and
  // the ring as the walk after rows 0..b leaves them (its rows' first holds
  // a value), they rotated to put row b - m2 at the head.
  avg.fresh(b, terms());
  TrimaWalk w = trima_walk_from(x.first(b + 1), n, 0, trima_shown(x.first(b + 1), n));
  second = w.second;
  ring = std::move(w.ring);
  head = (b + 1) % (m2 + 1);
  out = second.mean(b);
}

}  // namespace tarvo::indicators::ma
