/*
 * Turns a run-time moving average code and period into a line, a warm-up count and a state that
 * can be resumed. Own holds one specialization per type, and with_type picks it, so by_type,
 * type_lookback and the two own_ helpers share one dispatch. Whole runs go through run_part, which
 * takes line and state from one pass where the type offers that and otherwise leaves the state to
 * settle. typed_walk_run builds on this and, when asked, also hands out the states after earlier
 * rows, in the layout of the final one.
 */
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/typed_along.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::ResumeState;

// (n - 1) * k, n - 1 taken as 0 for n 0.
std::uint64_t scaled(std::uint64_t n, std::uint64_t k) { return kernels::sat::mul(kernels::sat::less1(n), k); }

using Span = std::span<const double>;

// Each type's batch kernel, its own state after the last value (nothing
// before its first value), its one-pass run with that state, and its
// warm-up rows. The SMA's, and any type's that states no other: SMA and WMA
// keep no state of their own (TypedAverage::adopt_end settles them).
template <MaType T>
struct Own {
  static std::vector<double> line(Span x, std::size_t n) { return kernels::sma(x, n); }
  // No value here sends settle on to stepping through the series once adopt_end has declined.
  static std::optional<ResumeState> final_state(Span, std::size_t) { return std::nullopt; }
  // No value here makes run_part take the line from by_type and the state from settle.
  static std::optional<kernels::BatchState> run(Span, std::size_t) { return std::nullopt; }
  // EMA, WMA and TRIMA inherit this count: n 14 gives 13 rows.
  static std::uint64_t lookback(std::uint64_t n) { return scaled(n, 1); }
};
using Plain = Own<MaType::Sma>;

template <>
struct Own<MaType::Ema> : Plain {
  static std::vector<double> line(Span x, std::size_t n) {
    // The weight of a new value is 2 / (n + 1), so n 9 gives 0.2; the cast comes first so that the
    // division is not done in integers.
    return kernels::sma_seeded(x, n, kernels::StepRule::ema(2.0 / (static_cast<double>(n) + 1.0)));
  }
  static std::optional<ResumeState> final_state(Span x, std::size_t n) { return ema_final_state(x, n); }
  static std::optional<kernels::BatchState> run(Span x, std::size_t n) {
    auto v = line(x, n);
    // The walk is not stepped over x again: it adopts the finished line's last value. Where it
    // declines, the line is still returned, with no state.
    walk::Driven<SeededWalk<EmaLine>> d{ema_walk(x, n)};
    std::optional<ResumeState> last;
    if (d.w.adopt_last(v)) last = d.state();
    return kernels::BatchState{std::move(v), std::move(last)};
  }
};
// Only the line differs from the SMA's; the state calls stay empty, so a WMA part is settled from
// its last window.
template <>
struct Own<MaType::Wma> : Plain {
  static std::vector<double> line(Span x, std::size_t n) { return wma(x, n); }
};
template <>
struct Own<MaType::Dema> : Plain {
  static std::vector<double> line(Span x, std::size_t n) { return dema(x, n); }
  static std::optional<ResumeState> final_state(Span x, std::size_t n) { return walk::final_state(dema_walk(x, n)); }
  static std::optional<kernels::BatchState> run(Span x, std::size_t n) { return dema_run(x, n); }
  // Each stage adds n - 1 rows: n 10 gives 18 here, 27 for TEMA's three stages and 54 for T3's
  // six.
  static std::uint64_t lookback(std::uint64_t n) { return scaled(n, 2); }
};
template <>
struct Own<MaType::Tema> : Plain {
  static std::vector<double> line(Span x, std::size_t n) { return tema(x, n); }
  static std::optional<ResumeState> final_state(Span x, std::size_t n) { return tema_final_state(x, n); }
  static std::optional<kernels::BatchState> run(Span x, std::size_t n) { return tema_run(x, n); }
  static std::uint64_t lookback(std::uint64_t n) { return scaled(n, 3); }
};
template <>
struct Own<MaType::Trima> : Plain {
  static std::vector<double> line(Span x, std::size_t n) { return trima(x, n); }
  static std::optional<ResumeState> final_state(Span x, std::size_t n) { return trima_final_state(x, n); }
  static std::optional<kernels::BatchState> run(Span x, std::size_t n) { return trima_run(x, n); }
};
template <>
struct Own<MaType::Kama> : Plain {
  static std::vector<double> line(Span x, std::size_t n) { return kama(x, n); }
  static std::optional<ResumeState> final_state(Span x, std::size_t n) { return kama_final_state(x, n); }
  static std::optional<kernels::BatchState> run(Span x, std::size_t n) { return kama_run(x, n); }
  // One row more than the SMA's count: n 10 gives 10, not 9.
  static std::uint64_t lookback(std::uint64_t n) { return n; }
};
// MAMA reads no period.
template <>
struct Own<MaType::Mama> : Plain {
  static std::vector<double> line(Span x, std::size_t) {
    return cycle::mama_line(x, false, cycle::kMamaFastLimit, cycle::kMamaSlowLimit);
  }
  static std::optional<ResumeState> final_state(Span x, std::size_t) {
    return cycle::mama_state(x, cycle::kMamaFastLimit, cycle::kMamaSlowLimit);
  }
  static std::optional<kernels::BatchState> run(Span x, std::size_t) {
    auto r = cycle::mama_sweep(x, cycle::kMamaFastLimit, cycle::kMamaSlowLimit);
    return kernels::BatchState{std::move(r.mama), std::move(r.state)};
  }
  // Fixed whatever the period: n 5 and n 200 both give 32.
  static std::uint64_t lookback(std::uint64_t) { return 32; }
};
template <>
struct Own<MaType::T3> : Plain {
  static std::vector<double> line(Span x, std::size_t n) { return t3(x, n, kTypedT3Factor); }
  static std::optional<ResumeState> final_state(Span x, std::size_t n) {
    return walk::final_state(t3_walk(x, n, kTypedT3Factor));
  }
  static std::optional<kernels::BatchState> run(Span x, std::size_t n) { return t3_run(x, n, kTypedT3Factor); }
  static std::uint64_t lookback(std::uint64_t n) { return scaled(n, 6); }
};

// A code beyond the types lands on the SMA here, so it gives no state rather than an error.
std::optional<ResumeState> own_final(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return with_type(matype, [&]<class M>(M) { return Own<M::type>::final_state(values, n); });
}
std::optional<kernels::BatchState> own_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return with_type(matype, [&]<class M>(M) { return Own<M::type>::run(values, n); });
}

}  // namespace

TARVO_CLONES
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return with_type(matype, [&]<class M>(M) { return Own<M::type>::line(values, n); });
}

std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype) {
  return with_type(matype, [n]<class M>(M) { return Own<M::type>::lookback(n); });
}

// Brings the part to its state after all of x, trying the cheapest way first: its last window,
// then its type's own final state, then a step over every value. The result replaces whatever the
// part held before.
void settle(TypedAverage& a, std::span<const double> x) {
  // Both shortcuts need a period and at least kept() values; a shorter series is stepped instead.
  if (a.period() != 0 && x.size() >= a.kept()) {
    if (a.adopt_end(x)) return;
    if (const auto own = own_final(x, a.period(), a.type()); own && a.adopt(x, *own)) return;
  }
  // The reset must come before the steps, or values the part took earlier would count twice.
  a.reset();
  for (const double v : x) a.step(v);
}

TARVO_CLONES
std::optional<ResumeState> typed_walk_state(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return kernels::walk::final_state(TypedWalk(values, n, matype));
}

// Returns the line over x and leaves the part settled after its last value, so the caller can
// write the state from the part without another pass.
std::vector<double> run_part(TypedAverage& a, std::span<const double> x) {
  const std::size_t n = a.period();
  const std::uint64_t t = a.type();
  auto own = n != 0 && x.size() >= a.kept() ? own_run(x, n, t) : std::nullopt;
  std::vector<double> line = own ? std::move(own->first) : by_type(x, n, t);
  // Settles separately when the type has no run of its own, the run ended without a state, or the
  // part declines the state; the line stands in each case.
  if (!own || !own->second || !a.adopt(x, *own->second)) settle(a, x);
  return line;
}

// SMA and WMA are left out, as is a code beyond the types: typed_walk_run then returns their line
// and final state and offers nothing along the rows.
bool typed_hands_out(std::uint64_t matype) {
  switch (matype) {
    case static_cast<std::uint64_t>(MaType::Ema):
    case static_cast<std::uint64_t>(MaType::Dema):
    case static_cast<std::uint64_t>(MaType::Tema):
    case static_cast<std::uint64_t>(MaType::Trima):
    case static_cast<std::uint64_t>(MaType::Kama):
    case static_cast<std::uint64_t>(MaType::Mama):
    case static_cast<std::uint64_t>(MaType::T3): return true;
    default: return false;
  }
}

// The line and the walk's final state, which is left empty when the values end at or before the
// walk's first row. The walk is moved from when its state is written, so whatever needs w must
// come before that.
TARVO_CLONES
kernels::BatchState typed_walk_run(std::span<const double> values, std::size_t n, std::uint64_t matype,
                                   kernels::StatesAlong* along) {
  TypedWalk w(values, n, matype);
  if (along && typed_hands_out(matype) && n != 0 && !values.empty()) {
    // run_part, the type's own run handing out its states laid out as the
    // part's: the exponential average's from its line (its one stage
    // seeded, the line's value, from the row after the seed), the
    // cascades' after each block, KAMA's from its line, MAMA's and the
    // triangular one's written from their walks kept at the rows asked.
    std::optional<kernels::BatchState> run;
    if (matype == static_cast<std::uint64_t>(MaType::Ema)) {
      run = Own<MaType::Ema>::run(values, n);
      const std::vector<double>& line = run->first;
      const std::size_t seed = ema_walk(values, n).first();
      // Without a seed inside the values there is no row to offer from.
      if (seed < values.size())
        kernels::offer_along(along, seed + 1, values.size(), [&](std::size_t rows, ResumeState& st) {
          // The layout must match the final state's: type code, period, then the one stage. For n
          // 9 after 20 rows that is 1, 9 and line[19].
          st.resize(3);
          st[0] = static_cast<double>(matype);
          st[1] = static_cast<double>(n);
          // rows counts values, so the last one taken sits at rows - 1; offers start at seed + 1,
          // which keeps this index at the seed or later.
          st[2] = line[rows - 1];
          return true;
        });
    } else if (matype == static_cast<std::uint64_t>(MaType::Kama)) {
      run = kama_run(values, n, along, true);
    } else if (matype == static_cast<std::uint64_t>(MaType::Trima) ||
               matype == static_cast<std::uint64_t>(MaType::Mama)) {
      // The part's run keeps at the rows asked what the part adopts there
      // (run_part_at: the triangular average's walk formed there, MAMA's
      // walk copied there); each state is written from it as the part's
      // floats (offer_parts). MAMA's stand from its first bar on.
      std::size_t first = w.first();
      if (matype == static_cast<std::uint64_t>(MaType::Mama)) first = std::max(first, cycle::mama_first(values));
      // Saturating, so that a first row at the top of the range cannot wrap round to 0.
      const std::size_t from = kernels::sat::add(first, 1);
      // p keeps a span over this list, not a copy, so the list has to outlive the offer below.
      const std::vector<std::size_t> at = along->rows(from, values.size());
      std::vector<double> line;
      const PartLine p = run_part_at(w.a, values, at, line);
      if (values.size() <= w.first()) return {std::move(line), std::nullopt};
      auto state = kernels::walk::Driven<TypedWalk>{std::move(w)}.state();
      // w has been moved from by now, so a fresh part of the same period and type serves to write
      // the states.
      TypedAverage a(n, matype);
      offer_parts(along, from, values.size(), state.size(), {{a, p, kernels::leading_nan(values)}});
      return {std::move(line), std::move(state)};
    } else {
      run = typed_cascade_run(values, n, matype, along);
    }
    if (values.size() <= w.first()) return {std::move(run->first), std::nullopt};
    // adopt is tried first because it spares a second pass; settle covers a run without a state
    // and a state the part declines.
    if (!run->second || !w.a.adopt(values, *run->second)) settle(w.a, values);
    return {std::move(run->first), kernels::walk::Driven<TypedWalk>{std::move(w)}.state()};
  }
  // Reached when no states are asked for, the type hands out none, n is 0 or there are no values.
  std::vector<double> line = run_part(w.a, values);
  if (values.size() <= w.first()) return {std::move(line), std::nullopt};
  return {std::move(line), kernels::walk::Driven<TypedWalk>{std::move(w)}.state()};
}

}  // namespace tarvo::indicators::ma
