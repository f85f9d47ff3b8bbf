#include "compute/indicators/trend/directional.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using D = Directional;

template <D L>
DirectionalWalk<L> di_walk(Span h, Span l, Span c, std::size_t n) {
  return {h, l, c, n};
}

// A movement line over every row from its first, by the walk's own steps,
// with its state after the last row when asked: the driver's pass, without
// its test per row of whether the line shows yet (a movement line shows from
// its first step), which costs such a short step several percent. Where a
// first read asks for states along the rows (`along`), the walk is copied
// whole at their rows, as the driver's run copies it, and they are offered
// after the pass.
template <class W>
kernels::BatchState dm_pass(W w, bool with_state, kernels::StatesAlong* along = nullptr) {
  const std::size_t len = w.rows(), n = w.n;
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return {std::move(out), std::nullopt};
  walk::Driven<W> d{std::move(w)};
  double* __restrict o = out.data();
  d.w.fresh(n - 1);
  o[n - 1] = d.w.value();
  if (!along) {
    for (std::size_t b = n; b < len; ++b) {
      d.w.slide(b);
      o[b] = d.w.value();
    }
  } else {
    const std::vector<std::size_t> rows = along->rows(n, len);
    std::vector<walk::Driven<W>> copies(rows.size(), d);
    std::size_t b = n;
    for (std::size_t k = 0; k <= rows.size(); ++k) {
      for (const std::size_t to = k < rows.size() ? rows[k] : len; b < to; ++b) {
        d.w.slide(b);
        o[b] = d.w.value();
      }
      if (k < rows.size()) copies[k] = d;
    }
    for (std::size_t k = 0; k < rows.size(); ++k)
      along->offer(rows[k], [&](kernels::ResumeState& st) {
        copies[k].state_into(st);
        return true;
      });
  }
  if (!with_state) return {std::move(out), std::nullopt};
  return {std::move(out), d.state()};
}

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

// A line's run: the request for states along the rows checked here, apart
// from the two passes, each built as a hot kernel (walk::asked_run).
#define TARVO_ASKED_RUN(name, ...)                                  \
  if (kernels::StatesAlong* along = kernels::asked_states())       \
    return name##_run_along(__VA_ARGS__, along);                   \
  return name##_run_unasked(__VA_ARGS__);

// The named forms of the lines on the directional sums, each the walk
// driver's over the line's walk.
#define TARVO_DM_FORMS(name, L)                                                                              \
  TARVO_CLONES std::vector<double> name(Span h, Span l, std::size_t n) {                                     \
    return dm_pass(dm_walk<L>(h, l, n), false).first;                                                        \
  }                                                                                                          \
  TARVO_CLONES kernels::BatchState name##_run_unasked(Span h, Span l, std::size_t n) {                       \
    return dm_pass(dm_walk<L>(h, l, n), true);                                                               \
  }                                                                                                          \
  TARVO_CLONES kernels::BatchState name##_run_along(Span h, Span l, std::size_t n,                           \
                                                    kernels::StatesAlong* along) {                           \
    return dm_pass(dm_walk<L>(h, l, n), true, along);                                                        \
  }                                                                                                          \
  kernels::BatchState name##_run(Span h, Span l, std::size_t n) { TARVO_ASKED_RUN(name, h, l, n) }          \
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
  TARVO_CLONES kernels::BatchState name##_run_unasked(Span h, Span l, Span c, std::size_t n) {               \
    return walk::run(di_walk<L>(h, l, c, n));                                                                \
  }                                                                                                          \
  TARVO_CLONES kernels::BatchState name##_run_along(Span h, Span l, Span c, std::size_t n,                   \
                                                    kernels::StatesAlong* along) {                           \
    return walk::run_along(di_walk<L>(h, l, c, n), along, walk::as_is);                                      \
  }                                                                                                          \
  kernels::BatchState name##_run(Span h, Span l, Span c, std::size_t n) { TARVO_ASKED_RUN(name, h, l, c, n) }\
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
kernels::BatchState adx_run_unasked(Span h, Span l, Span c, std::size_t n) {
  return walk::run(AdxWalk{h, l, c, n});
}
TARVO_CLONES
kernels::BatchState adx_run_along(Span h, Span l, Span c, std::size_t n, kernels::StatesAlong* along) {
  return walk::run_along(AdxWalk{h, l, c, n}, along, walk::as_is);
}
kernels::BatchState adx_run(Span h, Span l, Span c, std::size_t n) { TARVO_ASKED_RUN(adx, h, l, c, n) }

TARVO_CLONES
std::vector<double> adxr(Span h, Span l, Span c, std::size_t n) { return walk::batch(adxr_walk(h, l, c, n)); }

namespace {

// ADXR's run: the ADX walk's values over its rows into the line, then each
// row's ADXR from its ADX and the one n - 1 rows before, written backwards
// over them (AdxrWalk's steps, its ring read from the line). Where a first
// read asks (Along), the ADX walk is copied whole at the rows its states
// stand at, and each state is formed after the pass from the copy and the n
// ADX values before its row.
template <bool Along>
kernels::BatchState adxr_pass(Span h, Span l, Span c, std::size_t n, kernels::StatesAlong* along) {
  AdxrWalk shape = adxr_walk(h, l, c, n);
  const std::size_t len = shape.rows(), first = shape.first();
  if (first >= len) return walk::run(std::move(shape));
  std::vector<double> out = kernels::nan_vector(len);
  double* __restrict o = out.data();
  AdxWalk w = shape.adx;
  const std::size_t a = w.first();
  w.fresh(a);
  o[a] = w.value();
  std::vector<std::size_t> rows;
  std::vector<AdxWalk> copies;
  if constexpr (Along) {
    rows = along->rows(first + 1, len);
    copies.assign(rows.size(), w);
  }
  std::size_t b = a + 1;
  for (std::size_t k = 0;; ++k) {
    std::size_t to = len;
    if constexpr (Along) to = k < rows.size() ? rows[k] : len;
    for (; b < to; ++b) {
      w.slide(b);
      o[b] = w.value();
    }
    if constexpr (Along) {
      if (k < rows.size()) {
        copies[k] = w;
        continue;
      }
    }
    break;
  }
  // The state after `end` rows: the walk's sums there and its last n ADX
  // values.
  walk::Driven<AdxrWalk> d{std::move(shape)};
  auto state_at = [&](const AdxWalk& at, std::size_t end, ResumeState& st) {
    d.w.adx = at;
    d.w.ring.assign(o + (end - n), o + end);
    d.w.head = 0;
    d.state_into(st);
  };
  if constexpr (Along)
    for (std::size_t k = 0; k < rows.size(); ++k)
      along->offer(rows[k], [&](ResumeState& st) {
        state_at(copies[k], rows[k], st);
        return true;
      });
  ResumeState st;
  state_at(w, len, st);
  for (std::size_t r = len; r-- > first;) o[r] = (o[r] + o[r + 1 - n]) * 0.5;
  for (std::size_t r = a; r < first; ++r) o[r] = kernels::kNaN;
  return {std::move(out), std::move(st)};
}

}  // namespace

TARVO_CLONES
kernels::BatchState adxr_run_unasked(Span h, Span l, Span c, std::size_t n) {
  return adxr_pass<false>(h, l, c, n, nullptr);
}
TARVO_CLONES
kernels::BatchState adxr_run_along(Span h, Span l, Span c, std::size_t n, kernels::StatesAlong* along) {
  return adxr_pass<true>(h, l, c, n, along);
}
kernels::BatchState adxr_run(Span h, Span l, Span c, std::size_t n) { TARVO_ASKED_RUN(adxr, h, l, c, n) }
#undef TARVO_ASKED_RUN

}  // namespace tarvo::indicators::trend
