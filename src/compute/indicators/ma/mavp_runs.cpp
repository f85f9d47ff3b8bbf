#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/mavp_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::ma {
namespace {

// The lane of row i's period among [lo, hi] (the periods may be shorter
// than the values: a missing period).
struct Lanes {
  std::span<const double> periods;
  std::size_t lo, hi;
  // The range's bounds as doubles once, not a conversion a row: a period
  // past it is hi, one within it truncated, as mavp_period reads them (the
  // lanes run only where hi is below the rows, so hi + 1.0 is exact).
  double from = static_cast<double>(lo), past = static_cast<double>(hi) + 1.0;
  std::size_t operator()(std::size_t i) const {
    const double p = i < periods.size() ? periods[i] : kernels::kNaN;
    if (p >= past) return hi - lo;
    if (p >= from) return static_cast<std::size_t>(p) - lo;
    return mavp_period(p, lo, hi) - lo;
  }
};

constexpr std::size_t kGroup = 32;

// The line of each type from its stages, in the order its own kernel forms
// it; T3 with the volume factor the typed average gives it (kTypedT3Factor).
struct Mix {
  std::uint64_t type;
  T3Coefficients t3{kTypedT3Factor};
  explicit Mix(std::uint64_t t) : type(t) {}
  // Lane j of stages laid out stage by stage, `stride` lanes apart.
  template <std::size_t K>
  double operator()(const double* e, std::size_t stride, std::size_t j) const {
    auto at = [&](std::size_t k) { return e[k * stride + j]; };
    if constexpr (K == 1) return at(0);
    else if constexpr (K == 2) return 2.0 * at(0) - at(1);
    else if constexpr (K == 3) return (3.0 * at(0) - 3.0 * at(1)) + at(2);
    else return t3.mix(at(2), at(3), at(4), at(5));
  }
};

// The line and the state: the type, each period's stages, and no kept
// inputs.
template <std::size_t K>
kernels::BatchState done(std::vector<double> out, const std::vector<std::array<double, K>>& stages,
                         std::uint64_t matype) {
  kernels::ResumeState st{static_cast<double>(matype)};
  st.reserve(1 + stages.size() * K);
  for (const auto& s : stages) st.insert(st.end(), s.begin(), s.end());
  return kernels::BatchState{std::move(out), std::move(st)};
}

// The lanes' floats at the rows a first read keeps states at (asked):
// rows[k] the rows stepped, floats each period's floats there as the state
// lays them out (a cascade's K stages, KAMA's walk), from lo to hi.
// A wide state (T3's six stages of 29 periods: 174 floats) costs its copy
// and its room: they stand a kLaneFloats-th of their floats (with the inputs
// kept) times further apart.
constexpr std::size_t kLaneFloats = 32;
struct LaneStates {
  std::vector<std::size_t> rows;
  std::vector<double> floats;
  std::size_t width = 0;  // the floats of every period a row
  LaneStates(kernels::StatesAlong* along, std::size_t from, std::size_t len, std::size_t w, std::size_t kept = 0)
      : width(w) {
    if (!along) return;
    along->spread((width + kept + kLaneFloats - 1) / kLaneFloats);
    rows = along->rows(from, len);
    floats.resize(rows.size() * width);
  }
  double* at(std::size_t k) { return floats.data() + k * width; }
  // Each as a state (mavp_state_into), the inputs kept from x.
  void offer(kernels::StatesAlong* along, std::uint64_t matype, std::size_t hi, std::span<const double> x) const {
    for (std::size_t k = 0; k < rows.size(); ++k)
      along->offer(rows[k], [&](kernels::ResumeState& spare) {
        mavp_state_into(spare, matype, hi, width, x.first(rows[k]),
                        [&](double* o) { std::copy_n(floats.data() + k * width, width, o); });
        return true;
      });
  }
};

// Every period's K stages where its chain's seed completes over the values
// from its own row lb - lookback(p), as its walk seeds them (chain_seed): on
// row lb where the first windows miss no value, later where they do. at[j]
// that row, lost[j] where the chain is lost there instead (NaN for good);
// joint the last of them, where the walk's state first stands and from
// which every lane steps on each row. None where a chain neither completes
// nor is lost: the walk then has no state.
template <std::size_t K>
struct LaneSeeds {
  std::vector<std::array<double, K>> stages;
  std::vector<std::size_t> at;
  std::vector<char> lost;
  bool any_lost = false;
  std::size_t joint = 0;

  static std::optional<LaneSeeds> of(std::span<const double> x, std::size_t lo, std::size_t hi,
                                     std::uint64_t matype) {
    if (lo == 0 || lo > hi) return std::nullopt;
    const std::uint64_t lb = type_lookback(hi, matype);
    if (lb >= x.size()) return std::nullopt;
    LaneSeeds s;
    const std::size_t span = hi - lo + 1;
    s.stages.reserve(span);
    s.at.reserve(span);
    s.lost.reserve(span);
    s.joint = static_cast<std::size_t>(lb);
    for (std::size_t p = lo; p <= hi; ++p) {
      const auto from = static_cast<std::size_t>(lb - type_lookback(p, matype));
      const ChainSeed<K> c = chain_seed<K>(x.subspan(from), p);
      if (c.at >= x.size() - from) return std::nullopt;
      s.stages.push_back(c.e);
      s.at.push_back(from + c.at);
      s.lost.push_back(c.lost);
      s.any_lost |= c.lost;
      s.joint = std::max(s.joint, from + c.at);
    }
    return s;
  }

  // Each lane alone from its seed through row joint (alpha[j] lane j's),
  // o[i] from the lane of row i's period where that lane has a value.
  void alone_to_joint(std::span<const double> x, const Lanes& lane, const double* alpha, const Mix& mix,
                      double* o) {
    for (std::size_t j = 0; j < stages.size(); ++j) {
      if (lost[j]) continue;
      std::array<double, K>& e = stages[j];
      for (std::size_t i = at[j];; ++i) {
        if (lane(i) == j) o[i] = mix.template operator()<K>(e.data(), 1, 0);
        if (i == joint) break;
        double v = x[i + 1];
        for (std::size_t k = 0; k < K; ++k) v = e[k] = kernels::ema_step(e[k], v, alpha[j]);
      }
    }
  }

  // A lost lane's rows and stages are NaN for good, as its walk holds them
  // (stepped, they would take up a missing value's own NaN): set so on the
  // rows from joint, in the states kept, and in the final stages.
  void settle_lost(const Lanes& lane, std::size_t len, double* o, LaneStates& kept) {
    if (!any_lost) return;
    for (std::size_t i = joint; i < len; ++i)
      if (lost[lane(i)]) o[i] = kernels::kNaN;
    for (std::size_t j = 0; j < stages.size(); ++j) {
      if (!lost[j]) continue;
      stages[j].fill(kernels::kNaN);
      for (std::size_t r = 0; r < kept.rows.size(); ++r) std::fill_n(kept.at(r) + j * K, K, kernels::kNaN);
    }
  }
};

// A lane stepping from bar `first` (the seeds' own, not stepped) to len in
// stretches that end at each of `rows`: step(from, to) steps bars from + 1 to
// to - 1 (a stretch after the first starts on the bar the last one ended
// on), keep(k) takes the lanes after rows[k] rows.
template <class Step, class Keep>
void in_stretches(std::size_t first, std::size_t len, std::span<const std::size_t> rows, Step&& step, Keep&& keep) {
  std::size_t from = first;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    step(from, rows[k]);
    keep(k);
    from = rows[k] - 1;
  }
  step(from, len);
}

#if defined(__x86_64__)
// The lanes' stepping with W lanes to a register, NC registers a stage, all
// of them held in registers across the bars: the same fused step per lane as
// the loop below. stages[j][k] in and out for the m lanes of group g; each
// bar's pick formed from its lane's stages when it is in the group. One body
// for each instruction set (P: the intrinsics' prefix).
#define TARVO_STEP_LANES(NAME, TARGET, V, P, W)                                                                  \
  template <std::size_t K, std::size_t NC>                                                                       \
  [[gnu::target(TARGET)]] void NAME(const double* x, std::size_t first, std::size_t len,                        \
                                    std::array<double, K>* stages, const double* alpha, const Lanes& lane,              \
                                    std::size_t g, std::size_t m, const Mix& mix, double* o) {                     \
    constexpr std::size_t G = W * NC;                                                                            \
    alignas(64) double buf[K][G] = {}, al[G] = {};                                                               \
    for (std::size_t j = 0; j < m; ++j) {                                                                        \
      al[j] = alpha[j];                                                                                          \
      for (std::size_t k = 0; k < K; ++k) buf[k][j] = stages[j][k];                                              \
    }                                                                                                            \
    V e[NC][K], a[NC];                                                                                           \
    _Pragma("GCC unroll 8") for (std::size_t c = 0; c < NC; ++c) {                                               \
      a[c] = P##_load_pd(al + W * c);                                                                            \
      _Pragma("GCC unroll 8") for (std::size_t k = 0; k < K; ++k) e[c][k] = P##_load_pd(&buf[k][W * c]);         \
    }                                                                                                            \
    for (std::size_t i = first; i < len; ++i) {                                                                  \
      /* The first bar is the seeds' own. */                                                                     \
      const V v = P##_set1_pd(x[i]);                                                                             \
      if (i > first) {                                                                                           \
        _Pragma("GCC unroll 8") for (std::size_t c = 0; c < NC; ++c) {                                           \
          V t = v;                                                                                               \
          _Pragma("GCC unroll 8") for (std::size_t k = 0; k < K; ++k) t = e[c][k] =                              \
              P##_fmadd_pd(P##_sub_pd(t, e[c][k]), a[c], e[c][k]);                                               \
        }                                                                                                        \
      }                                                                                                          \
      const std::size_t j = lane(i) - g; /* wraps past the group's end when below it */                 \
      if (j >= m) continue;                                                                                      \
      _Pragma("GCC unroll 8") for (std::size_t c = 0; c < NC; ++c) if (j / W == c) {                             \
        _Pragma("GCC unroll 8") for (std::size_t k = 0; k < K; ++k) P##_store_pd(&buf[k][W * c], e[c][k]);       \
      }                                                                                                          \
      o[i] = mix.template operator()<K>(&buf[0][0], G, j);                                                       \
    }                                                                                                            \
    _Pragma("GCC unroll 8") for (std::size_t c = 0; c < NC; ++c)                                                 \
        _Pragma("GCC unroll 8") for (std::size_t k = 0; k < K; ++k) P##_store_pd(&buf[k][W * c], e[c][k]);       \
    for (std::size_t j = 0; j < m; ++j)                                                                          \
      for (std::size_t k = 0; k < K; ++k) stages[j][k] = buf[k][j];                                              \
  }

TARVO_STEP_LANES(step_lanes_avx2, "avx2,fma", __m256d, _mm256, 4)
TARVO_STEP_LANES(step_lanes_avx512, "avx512f", __m512d, _mm512, 8)
#undef TARVO_STEP_LANES

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}
bool has_avx512() {
  static const bool yes = has_avx2() && __builtin_cpu_supports("avx512f");
  return yes;
}
#endif

template <std::size_t K>
std::optional<kernels::BatchState> cascade_run(std::span<const double> x, std::span<const double> periods,
                                               std::size_t lo, std::size_t hi, std::uint64_t matype, LaneSet set,
                                               kernels::StatesAlong* along) {
  auto seeds = LaneSeeds<K>::of(x, lo, hi, matype);
  if (!seeds) return std::nullopt;
  const Mix mix(matype);
  const std::size_t len = x.size(), span = hi - lo + 1;
  std::vector<double> out = kernels::nan_vector(len);
  const Lanes lane{periods, lo, hi};
  double* o = out.data();
  std::vector<double> alpha(span);
  for (std::size_t j = 0; j < span; ++j) alpha[j] = kernels::ema_alpha(lo + j);
  // Up to the row every lane is seeded on, each alone; from it, side by side.
  seeds->alone_to_joint(x, lane, alpha.data(), mix, o);
  const std::size_t first = seeds->joint;
  std::vector<std::array<double, K>>& stages = seeds->stages;
  LaneStates kept(along, first + 2, len, span * K);
  // Groups of G lanes, each stepped by step(from, to, g, m) in stretches
  // that end at the kept rows, its stages kept there.
  [[maybe_unused]] auto in_groups = [&](std::size_t G, auto step) {
    for (std::size_t g = 0; g < span; g += G) {
      const std::size_t m = std::min(G, span - g);
      in_stretches(
          first, len, kept.rows, [&](std::size_t from, std::size_t to) { step(from, to, g, m); },
          [&](std::size_t k) {
            for (std::size_t j = 0; j < m; ++j) std::copy_n(stages[g + j].begin(), K, kept.at(k) + (g + j) * K);
          });
    }
  };
  auto finish = [&] {
    seeds->settle_lost(lane, len, o, kept);
    if (along) kept.offer(along, matype, hi, x);
    return done<K>(std::move(out), stages, matype);
  };
#if defined(__x86_64__)
  if (set >= LaneSet::Avx512 && has_avx512()) {
    // Four registers a stage: every period of a usual range in one pass.
    in_groups(32, [&](std::size_t from, std::size_t to, std::size_t g, std::size_t m) {
      step_lanes_avx512<K, 4>(x.data(), from, to, stages.data() + g, alpha.data() + g, lane, g, m, mix, o);
    });
    return finish();
  }
  if (set >= LaneSet::Avx2 && has_avx2()) {
    // Two registers a stage (eight lanes) keep the six stages of T3 in
    // registers; the shorter cascades take more lanes a pass.
    constexpr std::size_t NC = K == 6 ? 2 : K == 3 ? 3 : 4;
    in_groups(4 * NC, [&](std::size_t from, std::size_t to, std::size_t g, std::size_t m) {
      step_lanes_avx2<K, NC>(x.data(), from, to, stages.data() + g, alpha.data() + g, lane, g, m, mix, o);
    });
    return finish();
  }
#endif
  for (std::size_t g = 0; g < span; g += kGroup) {
    const std::size_t m = std::min(kGroup, span - g);
    // A full group of lanes; the ones past the last period step on nothing.
    alignas(64) double e[K][kGroup] = {}, a[kGroup] = {};
    for (std::size_t j = 0; j < m; ++j) {
      a[j] = alpha[g + j];
      for (std::size_t k = 0; k < K; ++k) e[k][j] = stages[g + j][k];
    }
    auto pick = [&](std::size_t i) {
      const std::size_t j = lane(i) - g;  // wraps past the group's end when below it
      if (j < m) o[i] = mix.template operator()<K>(&e[0][0], kGroup, j);
    };
    pick(first);
    in_stretches(
        first, len, kept.rows,
        [&](std::size_t from, std::size_t to) {
          for (std::size_t i = from + 1; i < to; ++i) {
            const double v = x[i];
            for (std::size_t j = 0; j < kGroup; ++j) e[0][j] = kernels::ema_step(e[0][j], v, a[j]);
            for (std::size_t k = 1; k < K; ++k)
              for (std::size_t j = 0; j < kGroup; ++j) e[k][j] = kernels::ema_step(e[k][j], e[k - 1][j], a[j]);
            pick(i);
          }
        },
        [&](std::size_t r) {
          for (std::size_t j = 0; j < m; ++j)
            for (std::size_t k = 0; k < K; ++k) kept.at(r)[(g + j) * K + k] = e[k][j];
        });
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t k = 0; k < K; ++k) stages[g + j][k] = e[k][j];
  }
  return finish();
}

// KAMA of every period from lo to hi, lane j the period hi - j: each walks
// the values from row j on (lb - lookback(p), so that its first value falls
// on row hi when the values have none missing in front), row i its row
// i - j. Lanes in falling period order read rows i - p side by side.
struct KamaLanes {
  using Lane = kernels::walk::Driven<KamaWalk>;
  std::vector<Lane> lane;
  std::vector<std::size_t> first;  // each lane's first value, as a row of the values
  std::size_t hi;
  std::vector<double> changes;  // the absolute change into each row from the one before

  double value(std::size_t j, std::size_t i) const { return i < first[j] ? kernels::kNaN : lane[j].w.k; }
  // Row i by the walk's own driver, in each lane that has begun.
  void step(std::size_t i) {
    for (std::size_t j = 0; j < lane.size(); ++j)
      if (i >= first[j]) lane[j].step(i - j, i - j);
  }
};

constexpr std::size_t kKamaGroup = 32, kKamaBlock = 256;

// The re-anchorings of lanes [g, g + m) (m <= 32) over a block of rows at a
// time: lane t's noise sum afresh for row i at fresh[(i - start) * 32 + t],
// summed by the walk's own window sum over the changes into each row (k's,
// formed once for every lane), and the lanes that re-anchor on each row
// (bit t of due[i - start]). The pass over the lanes then takes no branch on
// which lanes re-anchor.
struct KamaAnchors {
  std::size_t g, m;
  std::vector<double> fresh = std::vector<double>(kKamaBlock * kKamaGroup);
  std::array<std::uint32_t, kKamaBlock> due{};
  std::array<std::size_t, kKamaGroup> next{};

  // The lanes as the driver leaves them after row from - 1: it re-anchors
  // when its count of steps reaches the period.
  KamaAnchors(const KamaLanes& k, std::size_t group, std::size_t lanes, std::size_t from) : g(group), m(lanes) {
    for (std::size_t t = 0; t < m; ++t) next[t] = from - 1 + (k.lane[g + t].w.n - k.lane[g + t].steps);
  }
  // Rows start..end - 1 (start > hi, end - start <= the block).
  void plan(const KamaLanes& k, std::size_t start, std::size_t end) {
    auto change = [c = k.changes.data()](std::size_t j) { return c[j]; };
    std::fill_n(due.begin(), end - start, 0u);
    for (std::size_t t = 0; t < m; ++t) {
      const std::size_t n = k.lane[g + t].w.n;
      for (std::size_t& i = next[t]; i < end; i += n) {
        fresh[(i - start) * kKamaGroup + t] = KamaWalk::window_noise(i, n, change);
        due[i - start] |= 1u << t;
      }
    }
  }
};

// Lanes [g, g + m)'s walks after kept.rows[r] rows, their averages kv and
// noise sums nv, written as the state lays each period's out (the shortest
// first): the steps since the last anchor follow from the lane's first row.
void keep_kama_lanes(const KamaLanes& k, LaneStates& kept, std::size_t r, std::size_t g, std::size_t m,
                     const double* kv, const double* nv) {
  const std::size_t span = k.lane.size(), last = kept.rows[r] - 1;
  for (std::size_t t = 0; t < m; ++t) {
    double* o = kept.at(r) + (span - 1 - (g + t)) * kKamaFloats;
    o[0] = kv[t];
    o[1] = nv[t];
    o[2] = static_cast<double>((last - k.first[g + t]) % k.lane[g + t].w.n);
  }
}
static_assert(kKamaFloats == 3);

// The rows of the next block from `start`: a block ends at the next row a
// state is kept at (kept.rows[r]).
std::size_t kama_block_end(std::size_t start, std::size_t len, const LaneStates& kept, std::size_t r) {
  return std::min({len, start + kKamaBlock, r < kept.rows.size() ? kept.rows[r] : len});
}

// Rows from..len - 1 of lanes [g, g + m) (m <= 32), every lane past its
// first value, one lane at a time: the walk's slide, the noise sum taken
// afresh (unless it is NaN) where the lane re-anchors. o[i] from the lane of
// row i's period when it is in the group; the lanes kept at kept.rows (each
// past from - 1).
void step_kama_lanes_plain(const double* x, std::size_t from, std::size_t len, KamaLanes& k, std::size_t g,
                           std::size_t m, const Lanes& period, double* o, LaneStates& kept) {
  using S = KamaSmoothing;
  constexpr std::size_t G = kKamaGroup;
  double kv[G] = {}, nv[G] = {};
  for (std::size_t t = 0; t < m; ++t) {
    kv[t] = k.lane[g + t].w.k;
    nv[t] = k.lane[g + t].w.noise;
  }
  KamaAnchors an(k, g, m, from);
  std::size_t r = 0;  // the next state kept
  for (std::size_t start = from, end = 0; start < len; start = end) {
    if (r < kept.rows.size() && kept.rows[r] == start) keep_kama_lanes(k, kept, r++, g, m, kv, nv);
    end = kama_block_end(start, len, kept, r);
    an.plan(k, start, end);
    for (std::size_t i = start; i < end; ++i) {
      const double* f = an.fresh.data() + (i - start) * G;
      const std::uint32_t anchored = an.due[i - start];
      // Lane t reads row i - p: row i - hi + g + t.
      const double* at = x + (i - k.hi + g);
      const double v = x[i], entering = std::fabs(x[i] - x[i - 1]);
      for (std::size_t t = 0; t < m; ++t) {
        const double back = at[t];
        double n = (nv[t] - std::fabs(at[t - 1] - back)) + entering;
        if ((anchored >> t & 1u) != 0 && !std::isnan(nv[t])) n = f[t];
        nv[t] = n;
        // kama_smoothing's bits without its branch, which the noise of
        // prices would mispredict lane after lane.
        const double change = v - back, r = std::fma(std::fabs(change / n), S::kSpan, S::kSlow);
        const double sc = n <= change || std::fabs(n) < S::kFlat ? S::kFastest : r * r;
        kv[t] = kernels::ema_step(kv[t], v, sc);
      }
      const std::size_t t = k.hi - (period(i) + period.lo) - g;  // wraps past the group's end when below it
      if (t < m) o[i] = kv[t];
    }
  }
  for (std::size_t t = 0; t < m; ++t) {
    k.lane[g + t].w.k = kv[t];
    k.lane[g + t].w.noise = nv[t];
  }
}

#if defined(__x86_64__)
// The same, eight lanes to a register, in the walk's order of operations.
[[gnu::target("avx512f")]] void step_kama_lanes(const double* x, std::size_t from, std::size_t len, KamaLanes& k,
                                                std::size_t g, std::size_t m, const Lanes& period, double* o,
                                                LaneStates& kept) {
  using S = KamaSmoothing;
  constexpr std::size_t NC = 4, G = 8 * NC;
  static_assert(G == kKamaGroup);
  alignas(64) double kb[G] = {}, nb[G] = {};
  for (std::size_t t = 0; t < m; ++t) {
    kb[t] = k.lane[g + t].w.k;
    nb[t] = k.lane[g + t].w.noise;
  }
  __mmask8 mask[NC];
  __m512d kv[NC], nv[NC];
#pragma GCC unroll 4
  for (std::size_t c = 0; c < NC; ++c) {
    const std::size_t in = m > 8 * c ? std::min<std::size_t>(8, m - 8 * c) : 0;
    mask[c] = static_cast<__mmask8>((1u << in) - 1u);
    kv[c] = _mm512_load_pd(kb + 8 * c);
    nv[c] = _mm512_load_pd(nb + 8 * c);
  }
  const __m512d span = _mm512_set1_pd(S::kSpan), slow = _mm512_set1_pd(S::kSlow);
  const __m512d fastest = _mm512_set1_pd(S::kFastest), flat = _mm512_set1_pd(S::kFlat);
  KamaAnchors an(k, g, m, from);
  std::size_t r = 0;  // the next state kept
  for (std::size_t start = from, end = 0; start < len; start = end) {
    if (r < kept.rows.size() && kept.rows[r] == start) {
#pragma GCC unroll 4
      for (std::size_t c = 0; c < NC; ++c) _mm512_store_pd(nb + 8 * c, nv[c]);
      keep_kama_lanes(k, kept, r++, g, m, kb, nb);
    }
    end = kama_block_end(start, len, kept, r);
    an.plan(k, start, end);
    for (std::size_t i = start; i < end; ++i) {
      const double* f = an.fresh.data() + (i - start) * G;
      const std::uint32_t anchored = an.due[i - start];
      // Lane t reads row i - p: row i - hi + g + t.
      const double* at = x + (i - k.hi + g);
      const __m512d v = _mm512_set1_pd(x[i]);
      const __m512d entering = _mm512_set1_pd(std::fabs(x[i] - x[i - 1]));
#pragma GCC unroll 4
      for (std::size_t c = 0; c < NC; ++c) {
        const auto a = static_cast<__mmask8>(anchored >> (8 * c));
        const __m512d back = _mm512_maskz_loadu_pd(mask[c], at + 8 * c);
        const __m512d before = _mm512_maskz_loadu_pd(mask[c], at + 8 * c - 1);
        const __m512d leaving = _mm512_abs_pd(_mm512_sub_pd(before, back));
        const __m512d slid = _mm512_add_pd(_mm512_sub_pd(nv[c], leaving), entering);
        // A NaN sum stays NaN and slides on.
        const __mmask8 afresh = a & _mm512_cmp_pd_mask(nv[c], nv[c], _CMP_ORD_Q);
        nv[c] = _mm512_mask_loadu_pd(slid, afresh, f + 8 * c);
        const __m512d change = _mm512_sub_pd(v, back);
        const __mmask8 fast = _mm512_cmp_pd_mask(nv[c], change, _CMP_LE_OQ) |
                              _mm512_cmp_pd_mask(_mm512_abs_pd(nv[c]), flat, _CMP_LT_OQ);
        const __m512d r = _mm512_fmadd_pd(_mm512_abs_pd(_mm512_div_pd(change, nv[c])), span, slow);
        const __m512d sc = _mm512_mask_blend_pd(fast, _mm512_mul_pd(r, r), fastest);
        kv[c] = _mm512_fmadd_pd(_mm512_sub_pd(v, kv[c]), sc, kv[c]);
        _mm512_store_pd(kb + 8 * c, kv[c]);
      }
      const std::size_t t = k.hi - (period(i) + period.lo) - g;  // wraps past the group's end when below it
      if (t < m) o[i] = kb[t];
    }
  }
#pragma GCC unroll 4
  for (std::size_t c = 0; c < NC; ++c) _mm512_store_pd(nb + 8 * c, nv[c]);
  for (std::size_t t = 0; t < m; ++t) {
    k.lane[g + t].w.k = kb[t];
    k.lane[g + t].w.noise = nb[t];
  }
}
#endif

// Whether the lanes step eight to a register.
bool kama_wide(LaneSet set) {
#if defined(__x86_64__)
  return set >= LaneSet::Avx512 && has_avx512();
#else
  return false;
#endif
}

// Every period's walk as the pass below takes it, each formed once;
// nothing where the first output and the kept inputs (hi + 1) both need
// more rows, or a period has no value (and so no state).
std::optional<KamaLanes> kama_lanes(std::span<const double> x, std::size_t lo, std::size_t hi) {
  const std::size_t len = x.size();
  if (lo == 0 || lo > hi || hi >= len) return std::nullopt;
  const std::size_t span = hi - lo + 1;
  KamaLanes k{{}, std::vector<std::size_t>(span), hi, {}};
  k.lane.reserve(span);
  for (std::size_t j = 0; j < span; ++j) {
    k.lane.push_back(KamaLanes::Lane{kama_walk(x.subspan(j), hi - j)});
    k.first[j] = j + k.lane.back().w.first();
    if (k.first[j] >= len) return std::nullopt;
  }
  return k;
}

std::optional<kernels::BatchState> kama_lanes_run(std::span<const double> x, std::span<const double> periods,
                                                  std::size_t lo, std::size_t hi, LaneSet set,
                                                  kernels::StatesAlong* along) {
  // Not eight to a register, the pass serves where it is asked for by name,
  // or where the states along the rows are: the walks per period keep none,
  // and one lane at a time costs about half of them with their final state.
  const bool wide = kama_wide(set);
  if (!wide && set != LaneSet::Plain && !along) return std::nullopt;
  auto lanes = kama_lanes(x, lo, hi);
  if (!lanes) return std::nullopt;
  KamaLanes& k = *lanes;
  const std::size_t len = x.size(), span = hi - lo + 1;
  const std::size_t joint = std::max(hi, *std::ranges::max_element(k.first));
  std::vector<double> out = kernels::nan_vector(len);
  double* o = out.data();
  const Lanes period{periods, lo, hi};
  auto pick = [&](std::size_t i) { o[i] = k.value(hi - lo - period(i), i); };
  // Row by row, every lane by its driver, up to the row every lane has begun
  // on; then the lanes in groups.
  std::size_t i = hi;
  for (; i <= joint && i < len; ++i) {
    k.step(i);
    pick(i);
  }
  // A state stands after each row from the one every lane has begun on.
  LaneStates kept(along, i, len, span * kKamaFloats, mavp_kept(hi, 6));
  if (i < len) {
    k.changes.resize(len);
    for (std::size_t j = 1; j < len; ++j) k.changes[j] = std::fabs(x[j - 1] - x[j]);
    for (std::size_t g = 0; g < span; g += kKamaGroup) {
      const std::size_t m = std::min(kKamaGroup, span - g);
#if defined(__x86_64__)
      if (wide) {
        step_kama_lanes(x.data(), i, len, k, g, m, period, o, kept);
        continue;
      }
#endif
      step_kama_lanes_plain(x.data(), i, len, k, g, m, period, o, kept);
    }
    for (std::size_t j = 0; j < span; ++j) k.lane[j].steps = (len - 1 - k.first[j]) % k.lane[j].w.n;
  }
  if (along) kept.offer(along, 6, hi, x);
  // Each period's state from the shortest.
  kernels::ResumeState st;
  mavp_state_into(st, 6, hi, span * kKamaFloats, x, [&](double* o) {
    for (std::size_t j = span; j-- > 0; o += kKamaFloats) k.lane[j].save(o);
  });
  return kernels::BatchState{std::move(out), std::move(st)};
}

}  // namespace

TARVO_CLONES
std::optional<kernels::BatchState> mavp_kama_run(std::span<const double> values, std::span<const double> periods,
                                                 std::size_t min_period, std::size_t max_period, LaneSet widest,
                                                 kernels::StatesAlong* along) {
  return kama_lanes_run(values, periods, min_period, max_period, widest, along);
}

TARVO_CLONES
std::optional<kernels::BatchState> mavp_cascade_run(std::span<const double> values, std::span<const double> periods,
                                                    std::size_t min_period, std::size_t max_period,
                                                    std::uint64_t matype, LaneSet widest, kernels::StatesAlong* along) {
  if (min_period == 0 || min_period > max_period) return std::nullopt;
  return with_type(
      matype,
      [&]<class M>(M) -> std::optional<kernels::BatchState> {
        using W = MavpWalkOf<M::type>;
        if constexpr (M::type == MaType::Dema || M::type == MaType::Tema || M::type == MaType::T3)
          return cascade_run<W::PartWalk::K>(values, periods, min_period, max_period, matype, widest, along);
        else return std::nullopt;
      },
      [] { return std::optional<kernels::BatchState>{}; });
}

namespace {

constexpr std::size_t kEmaGroup = 32;

// Steps lanes [g, g + m) of every period's EMA (f its values, alpha its
// rates) together over bars from..len - 1, each bar taken once:
// emit(i, lanes) after each bar i, keep(k, lanes) after rows[k] rows (each
// past `from`).
template <class Emit, class Keep>
void step_group(std::span<const double> x, std::size_t from, std::array<double, 1>* f, const double* alpha,
                std::size_t m, Emit&& emit, std::span<const std::size_t> rows, Keep&& keep) {
  const std::size_t len = x.size();
  // A full group of lanes; the ones past the last period step on nothing.
  double lf[kEmaGroup] = {}, la[kEmaGroup] = {};
  for (std::size_t j = 0; j < m; ++j) lf[j] = f[j][0];
  std::copy_n(alpha, m, la);
  std::size_t i = from;
  for (std::size_t k = 0; k <= rows.size(); ++k) {
    const std::size_t to = k < rows.size() ? std::min(rows[k], len) : len;
    for (; i < to; ++i) {
      const double v = x[i];
      for (std::size_t j = 0; j < kEmaGroup; ++j) lf[j] = kernels::ema_step(lf[j], v, la[j]);
      emit(i, static_cast<const double*>(lf));
    }
    if (k < rows.size()) keep(k, static_cast<const double*>(lf));
  }
  for (std::size_t j = 0; j < m; ++j) f[j][0] = lf[j];
}

}  // namespace

TARVO_CLONES
std::vector<double> mavp(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype) {
  const std::size_t rows = values.size();
  const std::uint64_t lb = type_lookback(max_period, matype);
  if (lb >= rows || min_period > max_period) return kernels::nan_vector(rows);
  // Rows from lb on, grouped by their period (a counting sort over the
  // periods): each average is computed once and freed before the next.
  const std::size_t span = max_period - min_period + 1;
  const std::size_t first = static_cast<std::size_t>(lb), count = rows - first;
  const auto period_at = [&](std::size_t i) {
    return mavp_period(i < periods.size() ? periods[i] : kernels::kNaN, min_period, max_period);
  };
  // One period on every row (a constant column): its average is the line,
  // without the sort. The same bits on every row (each row's equal to the
  // next's) are the common case, tested with no conversion.
  {
    const std::size_t p = period_at(first);
    bool one = periods.size() >= rows &&
               std::memcmp(periods.data() + first, periods.data() + first + 1, (rows - first - 1) * sizeof(double)) == 0;
    if (!one) {
      std::size_t i = first + 1;
      while (i < rows && period_at(i) == p) ++i;
      one = i == rows;
    }
    if (one) {
      const std::size_t from = first - static_cast<std::size_t>(type_lookback(p, matype));
      // The average over the rows from `from`, made with room for the rows
      // before them: moved up in place, it is the line, NaN before `first`
      // (no second output to fault in and copy to).
      std::vector<double> line;
      {
        const kernels::OutputSlack room(kernels::OutputSlack::rows() + from);
        line = by_type(values.subspan(from), p, matype);
      }
      const auto lead = static_cast<std::ptrdiff_t>(first);
      if (line.capacity() - line.size() >= from) {
        line.insert(line.begin(), from, kernels::kNaN);
        std::fill(line.begin(), line.begin() + lead, kernels::kNaN);
        return line;
      }
      std::vector<double> out = kernels::nan_vector(rows);
      std::copy(line.begin() + static_cast<std::ptrdiff_t>(first - from), line.end(), out.begin() + lead);
      return out;
    }
  }
  std::vector<double> out = kernels::nan_vector(rows);
  std::vector<std::size_t> period_of(count), start(span + 1, 0);
  for (std::size_t i = first; i < rows; ++i) {
    period_of[i - first] = period_at(i);
    ++start[period_of[i - first] - min_period + 1];
  }
  for (std::size_t k = 1; k <= span; ++k) start[k] += start[k - 1];
  std::vector<std::size_t> order(count), next(start.begin(), start.end() - 1);
  for (std::size_t j = 0; j < count; ++j) order[next[period_of[j] - min_period]++] = first + j;
  // MAMA reads no period and starts every period on the same row: one line
  // serves them all.
  std::vector<double> shared;
  for (std::size_t k = 0; k < span; ++k) {
    if (start[k] == start[k + 1]) continue;
    const std::size_t p = min_period + k;
    // Starting at lb - lookback(p) puts the first value of every period on row lb.
    const std::size_t from = first - static_cast<std::size_t>(type_lookback(p, matype));
    std::vector<double> avg;
    if (matype != 7) avg = by_type(values.subspan(from), p, matype);
    else if (shared.empty()) shared = by_type(values.subspan(from), p, matype);
    const std::vector<double>& line = matype == 7 ? shared : avg;
    for (std::size_t j = start[k]; j < start[k + 1]; ++j) out[order[j]] = line[order[j] - from];
  }
  return out;
}

TARVO_CLONES
std::vector<std::size_t> first_clean_windows(std::span<const double> x, std::span<const std::size_t> starts,
                                             std::span<const std::size_t> widths) {
  const std::size_t len = x.size(), count = starts.size();
  std::vector<std::size_t> out(count, len), order(count);
  const auto ready = [&](std::size_t i) { return starts[i] + widths[i] - 1; };  // the first window's last row
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ready(a) < ready(b); });
  // The windows that may end on the row and are not found yet, the
  // narrowest on top.
  using Pending = std::pair<std::size_t, std::size_t>;  // width, window
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
  std::size_t next = 0;
  // One past the last NaN, +inf and -inf taken in, and the earliest start of
  // a window ending on the row with no NaN and not both infinities.
  std::size_t nan_after = 0, pinf_after = 0, ninf_after = 0, bound = 0;
  const auto take = [&](std::size_t k) {
    if (const double v = x[k]; !std::isfinite(v)) {
      if (std::isnan(v)) nan_after = k + 1;
      else if (v > 0.0) pinf_after = k + 1;
      else ninf_after = k + 1;
      bound = std::max(nan_after, std::min(pinf_after, ninf_after));
    }
  };
  for (std::size_t k = 0; k < len;) {
    take(k);
    for (; next < count && ready(order[next]) <= k; ++next) pending.emplace(widths[order[next]], order[next]);
    for (; !pending.empty() && pending.top().first <= k + 1 - bound; pending.pop()) out[pending.top().second] = k;
    if (next == count && pending.empty()) break;
    // The rows before the next window may end and while the narrowest one
    // pending does not fit: taken in alone (a row taken twice is taken once).
    const std::size_t stop = next < count ? std::min(len, ready(order[next])) : len;
    const std::size_t need = pending.empty() ? len + 1 : pending.top().first;
    for (++k; k < stop; ++k) {
      take(k);
      if (k + 1 - bound >= need) break;
    }
  }
  return out;
}

TARVO_CLONES
std::optional<kernels::ResumeState> mavp_final_state(std::span<const double> values, std::span<const double> periods,
                                                     std::size_t min_period, std::size_t max_period,
                                                     std::uint64_t matype) {
  if (mavp_state_more(min_period, max_period, matype) == std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return with_mavp_walk(values, periods, min_period, max_period, matype,
                        [](auto w) { return kernels::walk::final_state(std::move(w)); });
}

kernels::ResumeResult mavp_resume(std::span<const double> values, std::span<const double> periods,
                                  std::size_t min_period, std::size_t max_period, std::uint64_t matype,
                                  std::size_t start, std::size_t origin, const kernels::ResumeState& state) {
  return with_mavp_walk(values, periods, min_period, max_period, matype, [&](auto w) {
    return kernels::walk::built_resume([&] { return std::move(w); }, start, origin, state);
  });
}

namespace {

// MAMA's one part serves every period and starts on row 0: the walk's own
// pass is the line and the state (one it can write).
bool mama_walks(std::size_t lo, std::size_t hi) {
  return lo != 0 && lo <= hi && mavp_state_more(lo, hi, 7) != std::numeric_limits<std::size_t>::max();
}

// A state of MAMA's walk repeats the part's floats for every period: they
// stand a kMamaStateFloats-th of their floats times further apart.
constexpr std::size_t kMamaStateFloats = 256;

// The walk's pass over MAMA with its states along the rows: MAMA's walk
// copied at the rows a first read keeps them at (cycle::mama_run_at), each
// copy's floats once per period.
kernels::BatchState mama_run_along(std::span<const double> x, std::span<const double> periods, std::size_t lo,
                                   std::size_t hi, kernels::StatesAlong* along) {
  MavpMama w(x, periods, lo, hi, 7);
  const std::size_t len = x.size(), first = w.first();
  if (first >= len) return kernels::walk::run(std::move(w));
  constexpr std::size_t own = MavpMama::kOwn;
  static_assert(own == cycle::kMamaFloats);
  const std::size_t floats = (hi - lo + 1) * own;
  along->spread((floats + mavp_kept(hi, 7) + kMamaStateFloats - 1) / kMamaStateFloats);
  const std::vector<std::size_t> rows = along->rows(first + 1, len);
  std::vector<double> copies;
  auto run = cycle::mama_run_at(x, cycle::kMamaFastLimit, cycle::kMamaSlowLimit, rows, copies);
  auto state_into = [&](kernels::ResumeState& st, const double* part, std::size_t after) {
    mavp_state_into(st, 7, hi, floats, x.first(after), [&](double* o) {
      for (std::size_t k = 0; k < floats; k += own) std::copy_n(part, own, o + k);
    });
  };
  for (std::size_t k = 0; k < rows.size(); ++k)
    along->offer(rows[k], [&](kernels::ResumeState& spare) {
      state_into(spare, copies.data() + k * own, rows[k]);
      return true;
    });
  kernels::ResumeState st;
  state_into(st, run.second->data(), len);
  return {std::move(run.first), std::move(st)};
}

}  // namespace

TARVO_CLONES
kernels::BatchState mavp_typed_run(std::span<const double> values, std::span<const double> periods,
                                   std::size_t min_period, std::size_t max_period, std::uint64_t matype,
                                   kernels::StatesAlong* along) {
  // KAMA's walks step side by side in one pass: a walk per period after the
  // line would read every row once per period.
  if (matype == 6)
    if (auto r = mavp_kama_run(values, periods, min_period, max_period, LaneSet::Avx512, along))
      return std::move(*r);
  if (matype == 7 && mama_walks(min_period, max_period)) {
    if (along) return mama_run_along(values, periods, min_period, max_period, along);
    return kernels::walk::run(MavpMama(values, periods, min_period, max_period, matype));
  }
  return {mavp(values, periods, min_period, max_period, matype),
          mavp_final_state(values, periods, min_period, max_period, matype)};
}

bool mavp_lanes_serve(std::span<const double> values, std::size_t min_period, std::size_t max_period,
                      std::uint64_t matype) {
  if (min_period == 0 || min_period > max_period) return false;
  // A first read asks for the states: KAMA's lanes then serve at any width.
  if (matype == 6) return kama_lanes(values, min_period, max_period).has_value();
  if (matype == 7)
    return mama_walks(min_period, max_period) && MavpMama(values, {}, min_period, max_period, 7).first() < values.size();
  // The EMA types' runs serve exactly where their lanes seed.
  return with_type(
      matype,
      [&]<class M>(M) {
        if constexpr (M::type == MaType::Ema || M::type == MaType::Dema || M::type == MaType::Tema ||
                      M::type == MaType::T3)
          return LaneSeeds<MavpWalkOf<M::type>::PartWalk::K>::of(values, min_period, max_period, matype).has_value();
        else return false;
      },
      [] { return false; });
}

TARVO_CLONES
std::optional<kernels::BatchState> mavp_ema_run(std::span<const double> values, std::span<const double> periods,
                                                std::size_t min_period, std::size_t max_period,
                                                kernels::StatesAlong* along) {
  auto seeds = LaneSeeds<1>::of(values, min_period, max_period, 1);
  if (!seeds) return std::nullopt;
  const std::size_t len = values.size(), span = max_period - min_period + 1;
  const Lanes lane{periods, min_period, max_period};
  std::vector<double> out = kernels::nan_vector(len), alpha(span);
  for (std::size_t j = 0; j < span; ++j) alpha[j] = kernels::ema_alpha(min_period + j);
  double* o = out.data();
  // Up to the row every period is seeded on, each alone; after it, side by
  // side.
  seeds->alone_to_joint(values, lane, alpha.data(), Mix(1), o);
  LaneStates kept(along, seeds->joint + 2, len, span);
  for (std::size_t g = 0; g < span; g += kEmaGroup) {
    const std::size_t m = std::min(kEmaGroup, span - g);
    step_group(
        values, seeds->joint + 1, seeds->stages.data() + g, alpha.data() + g, m,
        [&](std::size_t i, const double* lf) {
          const std::size_t k = lane(i) - g;  // wraps past the group's end when below it
          if (k < m) o[i] = lf[k];
        },
        kept.rows, [&](std::size_t k, const double* lf) { std::copy_n(lf, m, kept.at(k) + g); });
  }
  if (along) kept.offer(along, 1, max_period, values);
  return done<1>(std::move(out), seeds->stages, 1);
}

}  // namespace tarvo::indicators::ma
