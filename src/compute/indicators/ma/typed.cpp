#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::ResumeResult;
using kernels::ResumeState;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// (n - 1) * k without wrapping, n - 1 taken as 0 for n 0.
std::uint64_t scaled(std::uint64_t n, std::uint64_t k) {
  const std::uint64_t m = n == 0 ? 0 : n - 1;
  return m > kMax / k ? kMax : m * k;
}

constexpr std::size_t kSmaFloats = kernels::SmaWalk::kFloats;
constexpr std::size_t kMamaKept = 33;  // the engine's warm-up after a trim, one row more

std::size_t own_floats(std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return 1;
    case 2: return WmaWalk::kFloats;
    case 5: return TrimaWalk::kFixed + n / 2 + 2;
    case 3: return 2;
    case 4: return 3;
    case 6: return kKamaFloats;
    case 7: return cycle::kMamaFloats;
    case 8: return 6;
    default: return kSmaFloats;
  }
}

// The inputs a type keeps for its next rows.
std::size_t kept_inputs(std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1:
    case 3:
    case 4:
    case 8: return 0;
    case 5: return n - n / 2;
    case 6: return n == std::numeric_limits<std::size_t>::max() ? n : n + 1;
    case 7: return kMamaKept;
    default: return n;
  }
}

// The type's own state after the last value; nothing before its first value.
std::optional<ResumeState> own_final(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return ema_final_state(values, n);
    case 2: return kernels::walk_state(wma_walk_end(values, n), WmaWalk::kFloats);
    case 5: return trima_final_state(values, n);
    case 3: return walk::final_state(dema_walk(values, n));
    case 4: return tema_final_state(values, n);
    case 6: return kama_final_state(values, n);
    case 7: return cycle::mama_state(values, 0.5, 0.05);
    case 8: return walk::final_state(t3_walk(values, n, 0.7));
    default: return kernels::walk_state(kernels::sma_walk_end(values, n), kSmaFloats);
  }
}

// A run continued over the kept inputs `in` (row `base` first) from row
// `row` on, with the outputs and the run's next slots.
template <class Run>
ResumeResult run_resume(Run run, std::span<const double> head, std::span<const double> in, std::size_t base,
                        std::size_t row, std::size_t floats) {
  if (head.size() != floats || !run.load(head.data(), row)) return std::nullopt;
  std::vector<double> out(in.size() - (row - base));
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = run.push(row + j, [&](std::size_t k) { return in[k - base]; });
  ResumeState st(floats);
  run.save(st.data());
  return kernels::Resumed{std::move(out), std::move(st)};
}

}  // namespace

std::size_t typed_state_floats(std::size_t n, std::uint64_t matype) {
  const std::size_t own = 1 + own_floats(n, matype), kept = kept_inputs(n, matype);
  return kept > std::numeric_limits<std::size_t>::max() - own ? std::numeric_limits<std::size_t>::max()
                                                               : own + kept;
}

TARVO_CLONES
std::optional<ResumeState> typed_final_state(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  const std::size_t kept = kept_inputs(n, matype);
  if (n == 0 || values.size() < kept) return std::nullopt;
  const auto own = own_final(values, n, matype);
  if (!own || own->size() != own_floats(n, matype)) return std::nullopt;
  ResumeState st{static_cast<double>(matype)};
  st.insert(st.end(), own->begin(), own->end());
  st.insert(st.end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  return st;
}

TARVO_CLONES
kernels::BatchState typed_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  // Where the type's kernel gives its own state beside its line in one pass,
  // the typed state wraps that one; elsewhere the line, then the state.
  const std::size_t kept = kept_inputs(n, matype);
  std::optional<kernels::BatchState> own;
  if (n != 0 && values.size() >= kept) {
    switch (matype) {
      case 1: {
        auto v = by_type(values, n, matype);
        std::optional<ResumeState> last;
        if (kernels::seed_of(values, n)) last = ResumeState{v.back()};
        own = kernels::BatchState{std::move(v), std::move(last)};
        break;
      }
      case 3: own = dema_run(values, n); break;
      case 4: own = tema_run(values, n); break;
      case 5: own = trima_run(values, n); break;
      case 6: own = kama_run(values, n); break;
      case 8: own = t3_run(values, n, 0.7); break;
      default: break;
    }
  }
  if (!own) return {by_type(values, n, matype), typed_final_state(values, n, matype)};
  std::optional<ResumeState> st;
  if (own->second && own->second->size() == own_floats(n, matype)) {
    st = ResumeState{static_cast<double>(matype)};
    st->insert(st->end(), own->second->begin(), own->second->end());
    st->insert(st->end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  }
  return {std::move(own->first), std::move(st)};
}

namespace {

// The type's own resume over `in`, whose rows from `at` on are new and whose
// row `at` is row `row` of the input: the outputs and the type's own state.
ResumeResult own_resume(std::span<const double> in, std::size_t at, std::size_t n, std::uint64_t matype,
                        const ResumeState& head, std::size_t row) {
  // Row k of the input is in[k - (row - at)], the difference taken modulo
  // 2^64: `in` may begin before the input does (mavp's shorter periods start
  // later than the rows it keeps), and only mama reads that row count itself.
  if (at > row && matype == 7) return std::nullopt;
  switch (matype) {
    case 1: return ema_resume(in, n, at, head);
    case 3: return walk::resume(dema_walk(in, n), at, 0, head);
    case 4: return walk::resume(tema_walk(in, n), at, 0, head);
    case 6: return kama_resume(in, n, at, head);
    case 7: return cycle::mama_resume(in, false, at, head, 0.5, 0.05, row - at);
    case 8: return walk::resume(t3_walk(in, n, 0.7), at, 0, head);
    case 2: return run_resume(WmaWalk{n}, head, in, row - at, row, WmaWalk::kFloats);
    case 5: {
      TrimaWalk run{n};
      const std::size_t floats = run.floats();
      return run_resume(std::move(run), head, in, row - at, row, floats);
    }
    default: return run_resume(kernels::SmaWalk{n}, head, in, row - at, row, kSmaFloats);
  }
}

// A window type continued straight from its state (the type, the walk's
// slots, the kept inputs, row row - kept first) over the new inputs `fresh`
// (row `row` first): the walk run_resume takes over the same rows, read
// where they are instead of gathered first, and the next state built in
// place with room for the slot the table adds.
template <class Run>
ResumeResult window_resume(Run run, std::size_t floats, std::span<const double> fresh, std::uint64_t matype,
                           std::span<const double> state, std::size_t kept, std::size_t row) {
  const std::size_t own = 1 + floats;
  if (state.size() != own + kept || !run.load(state.data() + 1, row)) return std::nullopt;
  const std::span<const double> held = state.subspan(own);
  const std::size_t base = row - kept;
  auto at = [&](std::size_t k) {
    const std::size_t i = k - base;
    return i < kept ? held[i] : fresh[i - kept];
  };
  std::vector<double> out(fresh.size());
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = run.push(row + j, at);
  ResumeState next;
  next.reserve(own + kept + 1);
  next.push_back(static_cast<double>(matype));
  next.resize(own);
  run.save(next.data() + 1);
  // The last `kept` of the held inputs and the new ones.
  const std::size_t new_kept = std::min(kept, fresh.size());
  next.insert(next.end(), held.end() - static_cast<std::ptrdiff_t>(kept - new_kept), held.end());
  next.insert(next.end(), fresh.end() - static_cast<std::ptrdiff_t>(new_kept), fresh.end());
  return kernels::Resumed{std::move(out), std::move(next)};
}

}  // namespace

TARVO_CLONES
ResumeResult typed_resume(std::span<const double> fresh, std::size_t n, std::uint64_t matype,
                          std::span<const double> state, std::size_t row) {
  const std::size_t own = 1 + own_floats(n, matype), kept = kept_inputs(n, matype);
  if (n == 0 || state.size() != typed_state_floats(n, matype) || row < kept ||
      state[0] != static_cast<double>(matype))
    return std::nullopt;
  switch (matype) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8: break;
    case 2: return window_resume(WmaWalk{n}, WmaWalk::kFloats, fresh, matype, state, kept, row);
    case 5: {
      TrimaWalk run{n};
      const std::size_t floats = run.floats();
      return window_resume(std::move(run), floats, fresh, matype, state, kept, row);
    }
    default: return window_resume(kernels::SmaWalk{n}, kSmaFloats, fresh, matype, state, kept, row);
  }
  // The kept inputs, then the new ones, and the type's own slots: buffers
  // kept per thread, since a live bar resumes one row at a time.
  thread_local std::vector<double> in;
  thread_local ResumeState head;
  in.assign(state.begin() + static_cast<std::ptrdiff_t>(own), state.end());
  in.insert(in.end(), fresh.begin(), fresh.end());
  head.assign(state.begin() + 1, state.begin() + static_cast<std::ptrdiff_t>(own));
  auto r = own_resume(in, kept, n, matype, head, row);
  if (!r) return std::nullopt;
  // The type, its slots, the kept inputs, and room for the slot the table
  // adds: one allocation.
  ResumeState next;
  next.reserve(1 + r->second.size() + kept + 1);
  next.push_back(static_cast<double>(matype));
  next.insert(next.end(), r->second.begin(), r->second.end());
  next.insert(next.end(), in.end() - static_cast<std::ptrdiff_t>(kept), in.end());
  r->second = std::move(next);
  return r;
}

ResumeResult typed_resume(std::span<const double> values, std::size_t n, std::uint64_t matype, std::size_t start,
                          std::span<const double> state, std::size_t origin) {
  if (start > values.size()) return std::nullopt;
  return typed_resume(values.subspan(start), n, matype, state, origin + start);
}

std::optional<ResumeState> joined_states(std::initializer_list<std::optional<ResumeState>> parts) {
  ResumeState out;
  for (const auto& p : parts) {
    if (!p) return std::nullopt;
    out.insert(out.end(), p->begin(), p->end());
  }
  return out;
}

TARVO_CLONES
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return kernels::sma_seeded(values, n, kernels::StepRule::ema(2.0 / (static_cast<double>(n) + 1.0)));
    case 2: return wma(values, n);
    case 3: return dema(values, n);
    case 4: return tema(values, n);
    case 5: return trima(values, n);
    case 6: return kama(values, n);
    case 7: return cycle::mama_line(values, false, 0.5, 0.05);
    case 8: return t3(values, n, 0.7);
    default: return kernels::sma(values, n);
  }
}

std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype) {
  switch (matype) {
    case 3: return scaled(n, 2);
    case 4: return scaled(n, 3);
    case 6: return n;
    case 7: return 32;
    case 8: return scaled(n, 6);
    default: return scaled(n, 1);
  }
}

namespace {

// mavp's line; with `state`, its final state from the same walks: every
// period's own state (met by a row or not), stepped beside its line where
// the type's kernel does so (KAMA), else from its final-state form.
std::vector<double> mavp_walk(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                              std::size_t max_period, std::uint64_t matype, std::optional<ResumeState>* state) {
  const std::size_t rows = values.size();
  std::vector<double> out = kernels::nan_vector(rows);
  const std::uint64_t lb = type_lookback(max_period, matype);
  if (state) {
    state->reset();
    if (mavp_has_state(matype) && min_period != 0 && min_period <= max_period && lb < rows &&
        rows >= kept_inputs(max_period, matype))
      *state = ResumeState{static_cast<double>(matype)};
  }
  if (lb >= rows || min_period > max_period) return out;
  // Rows from lb on, grouped by their period (a counting sort over the
  // periods): each average is computed once and freed before the next.
  const std::size_t span = max_period - min_period + 1;
  const std::size_t first = static_cast<std::size_t>(lb), count = rows - first;
  std::vector<std::size_t> period_of(count), start(span + 1, 0);
  for (std::size_t i = first; i < rows; ++i) {
    const double p = i < periods.size() ? periods[i] : kernels::kNaN;
    period_of[i - first] = mavp_period(p, min_period, max_period);
    ++start[period_of[i - first] - min_period + 1];
  }
  for (std::size_t k = 1; k <= span; ++k) start[k] += start[k - 1];
  std::vector<std::size_t> order(count), next(start.begin(), start.end() - 1);
  for (std::size_t j = 0; j < count; ++j) order[next[period_of[j] - min_period]++] = first + j;
  const bool states = state && *state;
  // MAMA reads no period and starts every period on the same row: one line
  // and one state serve them all.
  const bool one_for_all = matype == 7;
  std::vector<double> shared_avg;
  std::optional<ResumeState> shared_own;
  for (std::size_t k = 0; k < span; ++k) {
    const bool met = start[k] != start[k + 1];
    if (!met && !states) continue;
    const std::size_t p = min_period + k;
    // Starting at lb - lookback(p) puts the first value of every period on row lb.
    const std::size_t from = first - static_cast<std::size_t>(type_lookback(p, matype));
    const auto x = values.subspan(from);
    std::vector<double> avg;
    std::optional<ResumeState> own;
    if (one_for_all) {
      if (states && !shared_own) {
        // The line and the state from one pass.
        auto run = cycle::mama_run(x, 0.5, 0.05);
        shared_avg = std::move(run.mama);
        shared_own = std::move(run.state);
      }
      if (met && shared_avg.empty()) shared_avg = by_type(x, p, matype);
      own = shared_own;
    } else if (states && matype == 6) {
      std::tie(avg, own) = kama_run(x, p);
    } else {
      if (met) avg = by_type(x, p, matype);
      if (states) own = own_final(x, p, matype);
    }
    const std::vector<double>& line = one_for_all ? shared_avg : avg;
    for (std::size_t j = start[k]; j < start[k + 1]; ++j) out[order[j]] = line[order[j] - from];
    if (!states || !*state) continue;
    if (!own || own->size() != own_floats(p, matype)) state->reset();
    else (*state)->insert((*state)->end(), own->begin(), own->end());
  }
  if (states && *state) {
    const std::size_t kept = kept_inputs(max_period, matype);
    (*state)->insert((*state)->end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  }
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> mavp(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype) {
  return mavp_walk(values, periods, min_period, max_period, matype, nullptr);
}

TARVO_CLONES
kernels::BatchState mavp_typed_run(std::span<const double> values, std::span<const double> periods,
                                   std::size_t min_period, std::size_t max_period, std::uint64_t matype) {
  // KAMA's walks step side by side in one pass: a walk per period after the
  // line would read every row once per period.
  if (matype == 6)
    if (auto r = mavp_kama_run(values, periods, min_period, max_period)) return std::move(*r);
  std::optional<ResumeState> state;
  auto line = mavp_walk(values, periods, min_period, max_period, matype, &state);
  return {std::move(line), std::move(state)};
}

namespace {

// The EMA of every period from lo to hi, each over the values from its own
// row lb - lookback(p) as ema and ema_final_state walk it (seeded by the mean
// of its first p values, then the same fused step), stepped in groups of
// lanes that take each bar once.
struct EmaLanes {
  ResumeState f;                  // each period's EMA after the bars stepped
  std::vector<double> alpha;
  std::vector<std::size_t> next;  // each period's next bar
};

std::optional<EmaLanes> seed_lanes(std::span<const double> x, std::size_t lo, std::size_t hi, std::uint64_t lb) {
  const std::size_t span = hi - lo + 1;
  EmaLanes e{ResumeState(span), std::vector<double>(span), std::vector<std::size_t>(span)};
  for (std::size_t k = 0; k < span; ++k) {
    const std::size_t p = lo + k;
    const auto from = static_cast<std::size_t>(lb - type_lookback(p, 1));
    const auto seed = kernels::seed_of(x.subspan(from), p);
    if (!seed) return std::nullopt;
    e.f[k] = seed->mean;
    e.alpha[k] = kernels::ema_alpha(p);
    e.next[k] = from + seed->at + 1;
  }
  return e;
}

constexpr std::size_t kEmaGroup = 32;

// Steps lanes [g, g + m) to the last bar: each alone up to the first bar
// every one of them has reached, then all together, emit(i, lanes) after each
// bar i they take together.
template <class Emit>
void step_group(std::span<const double> x, EmaLanes& e, std::size_t g, std::size_t m, Emit&& emit) {
  const std::size_t len = x.size();
  std::size_t joint = 0;
  for (std::size_t k = g; k < g + m; ++k) joint = std::max(joint, e.next[k]);
  for (std::size_t k = g; k < g + m; ++k)
    for (std::size_t i = e.next[k]; i < joint && i < len; ++i) e.f[k] = std::fma(x[i] - e.f[k], e.alpha[k], e.f[k]);
  // A full group of lanes; the ones past the last period step on nothing.
  double lf[kEmaGroup] = {}, la[kEmaGroup] = {};
  std::copy_n(e.f.begin() + static_cast<std::ptrdiff_t>(g), m, lf);
  std::copy_n(e.alpha.begin() + static_cast<std::ptrdiff_t>(g), m, la);
  for (std::size_t i = joint; i < len; ++i) {
    const double v = x[i];
    for (std::size_t j = 0; j < kEmaGroup; ++j) lf[j] = std::fma(v - lf[j], la[j], lf[j]);
    emit(i, static_cast<const double*>(lf));
  }
  std::copy_n(lf, m, e.f.begin() + static_cast<std::ptrdiff_t>(g));
}

std::optional<ResumeState> ema_finals(std::span<const double> x, std::size_t lo, std::size_t hi, std::uint64_t lb) {
  auto e = seed_lanes(x, lo, hi, lb);
  if (!e) return std::nullopt;
  const std::size_t span = hi - lo + 1;
  for (std::size_t g = 0; g < span; g += kEmaGroup)
    step_group(x, *e, g, std::min(kEmaGroup, span - g), [](std::size_t, const double*) {});
  return std::move(e->f);
}

}  // namespace

TARVO_CLONES
std::optional<ResumeState> mavp_final_state(std::span<const double> values, std::span<const double> periods,
                                            std::size_t min_period, std::size_t max_period, std::uint64_t matype) {
  (void)periods;
  if (!mavp_has_state(matype) || min_period == 0 || min_period > max_period) return std::nullopt;
  const std::uint64_t lb = type_lookback(max_period, matype);
  const std::size_t kept = kept_inputs(max_period, matype);
  if (lb >= values.size() || values.size() < kept) return std::nullopt;
  ResumeState st{static_cast<double>(matype)};
  // The EMA's own state is its value alone: every period's in one pass.
  if (matype == 1) {
    const auto f = ema_finals(values, min_period, max_period, lb);
    if (!f) return std::nullopt;
    st.insert(st.end(), f->begin(), f->end());
  } else {
    for (std::size_t p = min_period; p <= max_period; ++p) {
      const auto from = static_cast<std::size_t>(lb - type_lookback(p, matype));
      const auto own = own_final(values.subspan(from), p, matype);
      if (!own || own->size() != own_floats(p, matype)) return std::nullopt;
      st.insert(st.end(), own->begin(), own->end());
    }
  }
  st.insert(st.end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  return st;
}

TARVO_CLONES
std::optional<kernels::BatchState> mavp_ema_run(std::span<const double> values, std::span<const double> periods,
                                                std::size_t min_period, std::size_t max_period) {
  const std::size_t len = values.size();
  if (min_period == 0 || min_period > max_period) return std::nullopt;
  const std::uint64_t lb = type_lookback(max_period, 1);
  if (lb >= len) return std::nullopt;
  auto e = seed_lanes(values, min_period, max_period, lb);
  if (!e) return std::nullopt;
  // Every period seeded on row lb, the first output, so each lane is its
  // period's average on every row from there.
  for (const std::size_t n : e->next)
    if (n != lb + 1) return std::nullopt;
  const std::size_t span = max_period - min_period + 1;
  auto lane = [&](std::size_t i) {
    return mavp_period(i < periods.size() ? periods[i] : kernels::kNaN, min_period, max_period) - min_period;
  };
  std::vector<double> out = kernels::nan_vector(len);
  out[lb] = e->f[lane(lb)];
  double* o = out.data();
  for (std::size_t g = 0; g < span; g += kEmaGroup) {
    const std::size_t m = std::min(kEmaGroup, span - g);
    step_group(values, *e, g, m, [&](std::size_t i, const double* lf) {
      const std::size_t k = lane(i) - g;  // wraps past the group's end when below it
      if (k < m) o[i] = lf[k];
    });
  }
  ResumeState st{1.0};
  st.insert(st.end(), e->f.begin(), e->f.end());
  return kernels::BatchState{std::move(out), std::move(st)};
}

TARVO_CLONES
ResumeResult mavp_resume(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype, std::size_t start, const ResumeState& state,
                         std::size_t origin) {
  if (!mavp_has_state(matype) || min_period == 0 || min_period > max_period || start > values.size() ||
      state.size() != mavp_state_floats(min_period, max_period, matype) || state[0] != static_cast<double>(matype))
    return std::nullopt;
  const std::uint64_t lb = type_lookback(max_period, matype);
  const std::size_t kept = kept_inputs(max_period, matype), own = own_floats(max_period, matype);
  const std::size_t row = origin + start, len = values.size();
  if (row < kept || row <= lb) return std::nullopt;
  // The kept inputs, then the new ones, shared by every period.
  std::vector<double> in(state.end() - static_cast<std::ptrdiff_t>(kept), state.end());
  in.insert(in.end(), values.begin() + static_cast<std::ptrdiff_t>(start), values.end());
  std::vector<std::size_t> period_of(len - start);
  for (std::size_t i = start; i < len; ++i)
    period_of[i - start] = mavp_period(i < periods.size() ? periods[i] : kernels::kNaN, min_period, max_period);
  std::vector<double> out(len - start);
  ResumeState next{static_cast<double>(matype)};
  for (std::size_t p = min_period; p <= max_period; ++p) {
    const auto from = static_cast<std::size_t>(lb - type_lookback(p, matype));
    const double* h = state.data() + 1 + (p - min_period) * own;
    auto r = own_resume(in, kept, p, matype, ResumeState(h, h + own), row - from);
    if (!r || r->second.size() != own) return std::nullopt;
    for (std::size_t j = 0; j < out.size(); ++j)
      if (period_of[j] == p) out[j] = r->first[j];
    next.insert(next.end(), r->second.begin(), r->second.end());
  }
  next.insert(next.end(), in.end() - static_cast<std::ptrdiff_t>(kept), in.end());
  return kernels::Resumed{std::move(out), std::move(next)};
}

std::size_t mavp_state_floats(std::size_t min_period, std::size_t max_period, std::uint64_t matype) {
  if (!mavp_has_state(matype) || min_period > max_period) return 0;
  const std::size_t span = max_period - min_period + 1, own = own_floats(max_period, matype);
  const std::size_t kept = kept_inputs(max_period, matype), most = std::numeric_limits<std::size_t>::max();
  if (own != 0 && span > (most - 1 - kept) / own) return most;
  return 1 + span * own + kept;
}

TARVO_CLONES
std::optional<ResumeState> typed_final_state_recent(std::span<const double> values, std::size_t n,
                                                    std::uint64_t matype) {
  return typed_final_state(values, n, matype);
}

namespace {

// The line with the type's own state from its one-pass run, where it has one.
std::optional<kernels::BatchState> own_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: {
      auto v = by_type(values, n, matype);
      std::optional<ResumeState> last;
      if (kernels::seed_of(values, n)) last = ResumeState{v.back()};
      return kernels::BatchState{std::move(v), std::move(last)};
    }
    case 3: return dema_run(values, n);
    case 4: return tema_run(values, n);
    case 5: return trima_run(values, n);
    case 6: return kama_run(values, n);
    case 7: {
      auto r = cycle::mama_run(values, 0.5, 0.05);
      return kernels::BatchState{std::move(r.mama), std::move(r.state)};
    }
    case 8: return t3_run(values, n, 0.7);
    default: return std::nullopt;
  }
}

}  // namespace

void settle(TypedAverage& a, std::span<const double> x) {
  if (a.period() != 0 && x.size() >= a.kept())
    if (const auto own = own_final(x, a.period(), a.type()); own && a.adopt(x, *own)) return;
  a.reset();
  for (const double v : x) a.step(v);
}

TARVO_CLONES
std::optional<ResumeState> typed_walk_state(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return settled_state(TypedWalk(values, n, matype));
}

std::vector<double> run_part(TypedAverage& a, std::span<const double> x) {
  const std::size_t n = a.period();
  const std::uint64_t t = a.type();
  auto own = n != 0 && x.size() >= a.kept() ? own_run(x, n, t) : std::nullopt;
  std::vector<double> line = own ? std::move(own->first) : by_type(x, n, t);
  if (!own || !own->second || !a.adopt(x, *own->second)) settle(a, x);
  return line;
}

TARVO_CLONES
kernels::BatchState typed_walk_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  TypedWalk w(values, n, matype);
  std::vector<double> line = run_part(w.a, values);
  if (values.size() <= w.first()) return {std::move(line), std::nullopt};
  return {std::move(line), kernels::walk::Driven<TypedWalk>{std::move(w)}.state()};
}

}  // namespace tarvo::indicators::ma
