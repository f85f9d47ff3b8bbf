#include "compute/indicators/trend/directional.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/trend/walks.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using D = Directional;

template <D L>
DirectionalWalk<L> dm_walk(Span h, Span l, std::size_t n) {
  return {h, l, {}, n};
}
template <D L>
DirectionalWalk<L> di_walk(Span h, Span l, Span c, std::size_t n) {
  return {h, l, c, n};
}

// A movement line over every row from its first, by the walk's own steps,
// with its state after the last row when asked: the driver's pass, without
// its test per row of whether the line shows yet (a movement line shows from
// its first step), which costs such a short step several percent.
template <class W>
kernels::BatchState dm_pass(W w, bool with_state) {
  const std::size_t len = w.rows(), n = w.n;
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return {std::move(out), std::nullopt};
  walk::Driven<W> d{std::move(w)};
  double* __restrict o = out.data();
  d.w.fresh(n - 1);
  o[n - 1] = d.w.value();
  for (std::size_t b = n; b < len; ++b) {
    d.w.slide(b);
    o[b] = d.w.value();
  }
  if (!with_state) return {std::move(out), std::nullopt};
  return {std::move(out), d.state()};
}

// ADXR's state: the three sums, then the last n ADX values, oldest first;
// the ADX walk's state is the sums and the newest of them.
constexpr std::size_t kSums = 3;

}  // namespace

TARVO_CLONES
std::optional<std::array<double, 3>> dm_tr_sums_final(Span high, Span low, Span close, std::size_t n) {
  const auto st = walk::final_state(di_walk<D::Dx>(high, low, close, n));
  if (!st) return std::nullopt;
  return std::array<double, 3>{(*st)[0], (*st)[1], (*st)[2]};
}

TARVO_CLONES
std::vector<double> di(Span dm_sums, Span tr_sums, std::size_t n) {
  const std::size_t len = std::min(dm_sums.size(), tr_sums.size());
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0) return out;
  for (std::size_t i = n; i < len; ++i) out[i] = di_value(dm_sums[i], tr_sums[i]);
  return out;
}

// The named forms of the lines on the directional sums, each the walk
// driver's over the line's walk.
#define TARVO_DM_FORMS(name, L)                                                                              \
  TARVO_CLONES std::vector<double> name(Span h, Span l, std::size_t n) {                                     \
    return dm_pass(dm_walk<L>(h, l, n), false).first;                                                        \
  }                                                                                                          \
  TARVO_CLONES kernels::BatchState name##_run(Span h, Span l, std::size_t n) {                                \
    return dm_pass(dm_walk<L>(h, l, n), true);                                                               \
  }                                                                                                          \
  std::optional<ResumeState> name##_final_state(Span h, Span l, std::size_t n) {                             \
    return walk::final_state(dm_walk<L>(h, l, n));                                                           \
  }                                                                                                          \
  ResumeResult name##_resume(Span h, Span l, std::size_t n, std::size_t start, const ResumeState& state) {   \
    return walk::resume(dm_walk<L>(h, l, n), start, 0, state);                                               \
  }
#define TARVO_DI_FORMS(name, L)                                                                              \
  TARVO_CLONES std::vector<double> name(Span h, Span l, Span c, std::size_t n) {                             \
    return walk::batch(di_walk<L>(h, l, c, n));                                                              \
  }                                                                                                          \
  TARVO_CLONES kernels::BatchState name##_run(Span h, Span l, Span c, std::size_t n) {                       \
    return walk::run(di_walk<L>(h, l, c, n));                                                                \
  }                                                                                                          \
  std::optional<ResumeState> name##_final_state(Span h, Span l, Span c, std::size_t n) {                     \
    return walk::final_state(di_walk<L>(h, l, c, n));                                                        \
  }                                                                                                          \
  ResumeResult name##_resume(Span h, Span l, Span c, std::size_t n, std::size_t start,                       \
                             const ResumeState& state) {                                                     \
    return walk::resume(di_walk<L>(h, l, c, n), start, 0, state);                                            \
  }

TARVO_DM_FORMS(plus_dm, D::PlusDm)
TARVO_DM_FORMS(minus_dm, D::MinusDm)
TARVO_DI_FORMS(plus_di, D::PlusDi)
TARVO_DI_FORMS(minus_di, D::MinusDi)
TARVO_DI_FORMS(dx, D::Dx)

#undef TARVO_DM_FORMS
#undef TARVO_DI_FORMS

TARVO_CLONES
std::vector<double> adx(Span h, Span l, Span c, std::size_t n) { return walk::batch(AdxWalk{h, l, c, n}); }
TARVO_CLONES
kernels::BatchState adx_run(Span h, Span l, Span c, std::size_t n) { return walk::run(AdxWalk{h, l, c, n}); }
std::optional<ResumeState> adx_final_state(Span h, Span l, Span c, std::size_t n) {
  return walk::final_state(AdxWalk{h, l, c, n});
}
ResumeResult adx_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  return walk::resume(AdxWalk{h, l, c, n}, start, 0, state);
}

// ADXR keeps the last n ADX values beside the ADX walk's sums: a state of
// n + 3 floats, which no walk's fixed fields hold; its forms step the ADX
// walk through the driver's schedule.
TARVO_CLONES
std::vector<double> adxr(Span h, Span l, Span c, std::size_t n) {
  const std::size_t len = kernels::shortest({h, l, c});
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n >= len || 3 * n - 2 >= len) return out;
  const auto a = adx(h, l, c, n);
  for (std::size_t i = 3 * n - 2; i < len; ++i) out[i] = (a[i] + a[i - n + 1]) * 0.5;
  return out;
}

TARVO_CLONES
std::optional<ResumeState> adxr_final_state(Span h, Span l, Span c, std::size_t n) {
  const std::size_t len = kernels::shortest({h, l, c});
  if (n == 0 || n >= len || 3 * n - 2 >= len) return std::nullopt;
  // The ADX walk from its first row, the last n values in a ring by row.
  walk::Driven<AdxWalk> d{AdxWalk{h, l, c, n}};
  std::vector<double> last(n);
  for (std::size_t i = d.w.first(); i < len; ++i) {
    d.step(i, i);
    last[i % n] = d.w.value();
  }
  ResumeState st{d.w.s.plus, d.w.s.minus, d.w.s.tr};
  st.reserve(kSums + n + 1);
  for (std::size_t i = len - n; i < len; ++i) st.push_back(last[i % n]);
  return st;
}

TARVO_CLONES
ResumeResult adxr_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = kernels::shortest({h, l, c});
  // The three sums, then the last n ADX values (3 + n may wrap).
  if (n == 0 || start == 0 || start > len || state.size() < kSums || state.size() - kSums < n) return std::nullopt;
  walk::Driven<AdxWalk> d{AdxWalk{h, l, c, n}};
  const std::array<double, 4> adx_state{state[0], state[1], state[2], state[kSums + n - 1]};
  if (!d.load(adx_state.data())) return std::nullopt;
  // The window of the last n ADX values as a ring; head is the oldest.
  std::vector<double> window(state.begin() + kSums, state.begin() + static_cast<std::ptrdiff_t>(kSums + n));
  std::size_t head = 0;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    d.w.slide(i);
    window[head] = d.w.value();
    head = head + 1 == n ? 0 : head + 1;
    out[i - start] = (d.w.value() + window[head]) * 0.5;
  }
  ResumeState st{d.w.s.plus, d.w.s.minus, d.w.s.tr};
  st.reserve(kSums + n + 1);
  for (std::size_t k = 0; k < n; ++k) st.push_back(window[(head + k) % n]);
  return kernels::Resumed{std::move(out), std::move(st)};
}

// The ADX line is kept whole: its last n values are the state's window.
TARVO_CLONES
kernels::BatchState adxr_run(Span h, Span l, Span c, std::size_t n) {
  const std::size_t len = kernels::shortest({h, l, c});
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n >= len || 3 * n - 2 >= len) return {std::move(out), std::nullopt};
  auto [a, adx_state] = adx_run(h, l, c, n);
  for (std::size_t i = 3 * n - 2; i < len; ++i) out[i] = (a[i] + a[i - n + 1]) * 0.5;
  ResumeState st(adx_state->begin(), adx_state->begin() + kSums);
  st.reserve(kSums + n + 1);
  st.insert(st.end(), a.end() - static_cast<std::ptrdiff_t>(n), a.end());
  return {std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::trend
