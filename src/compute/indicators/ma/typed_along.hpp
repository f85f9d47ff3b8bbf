#pragma once
// The states along the rows of a walk made of typed parts (typed_walk.hpp)
// whose run has formed, as whole lines, the series each part is fed: the
// state after any rows is each part settled over that many values of its
// series, as the walk's final state settles it. A simple or weighted
// average settles from its last window alone, so such a state costs a few
// of its rows, an exponential one from its line's value where the run kept
// it, a cascade from its stages, MAMA from its walk's state and the
// triangular one from its walk where the run kept them (run_part_at), a KAMA
// one from its line's value and its last anchor's window
// (typed_states_along, typed_settle_from_lines, typed_settle_from_runs).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

// The cascaded exponential types (DEMA, TEMA, T3).
inline bool is_cascade(std::uint64_t t) {
  return t == static_cast<std::uint64_t>(MaType::Dema) || t == static_cast<std::uint64_t>(MaType::Tema) ||
         t == static_cast<std::uint64_t>(MaType::T3);
}

// Whether every one of these type codes settles from its last window.
inline bool typed_states_along(std::initializer_list<std::uint64_t> types) {
  for (const std::uint64_t t : types)
    if (t != static_cast<std::uint64_t>(MaType::Sma) && t != static_cast<std::uint64_t>(MaType::Wma)) return false;
  return true;
}

// The exponential average and KAMA: each settles from its line's value
// (KAMA besides from its last anchor's window, kama_from_line).
inline bool settles_from_value(std::uint64_t t) {
  return t == static_cast<std::uint64_t>(MaType::Ema) || t == static_cast<std::uint64_t>(MaType::Kama);
}

// Whether each part of these type codes settles in a few rows where its
// run kept its line (settle_from_line): from its last window, or from its
// line's value.
inline bool typed_settle_from_lines(std::initializer_list<std::uint64_t> types) {
  return std::ranges::all_of(types, [](std::uint64_t t) { return typed_states_along({t}) || settles_from_value(t); });
}

// The types whose run keeps, at the rows the states stand after, what the
// part adopts there (run_part_at): a cascade's stages, MAMA's walk's state,
// the triangular average's walk (formed from the first averages its run
// keeps).
inline bool kept_by_run(std::uint64_t t) {
  return is_cascade(t) || t == static_cast<std::uint64_t>(MaType::Mama) || t == static_cast<std::uint64_t>(MaType::Trima);
}

// The same as typed_settle_from_lines where the run keeps, besides, what
// kept_by_run says, from which each settles.
inline bool typed_settle_from_runs(std::initializer_list<std::uint64_t> types) {
  return std::ranges::all_of(types, [](std::uint64_t t) { return typed_settle_from_lines({t}) || kept_by_run(t); });
}
// The same for a line whose parts all average the close (apo, ppo, the
// extended MACD's line). A triangular part there forms its state at a cut
// from its last rows (TypedWalk::settles_near), as a simple or weighted one
// does, so a line of those alone with a triangular part hands out none;
// beside a part the cut would walk for, its run keeps it as any other's.
inline bool typed_close_settle_from_runs(std::initializer_list<std::uint64_t> types) {
  const auto trima = [](std::uint64_t t) { return t == static_cast<std::uint64_t>(MaType::Trima); };
  const auto near = [&](std::uint64_t t) { return typed_states_along({t}) || trima(t); };
  return typed_settle_from_runs(types) && !(std::ranges::any_of(types, trima) && std::ranges::all_of(types, near));
}

// The states `along` keeps of walk w over len rows: settle(walk, rows)
// settles its parts after that many rows, from its first step on (and from
// row `from`); they end where it declines (false).
template <class W, class Settle>
void offer_settled(kernels::StatesAlong* along, W w, std::size_t len, Settle&& settle, std::size_t from = 0) {
  const std::size_t first = w.first();
  if (!along || first >= len) return;
  kernels::walk::Driven<W> d{std::move(w)};
  kernels::offer_along(along, std::max(first + 1, from), len, [&](std::size_t rows, kernels::ResumeState& spare) {
    if (!settle(d.w, rows)) return false;
    d.state_into(spare);
    return true;
  });
}

// A part of a walk whose run kept what its states settle from, over its
// series x: its whole line, or its stages after each row its states stand
// after (`at`, ascending; `stages`, as many a row: an exponential average's
// or KAMA's one, the line's value on the row before; MAMA's, its walk's
// state; the triangular one's, TrimaWalk's slots); and the row its
// exponential average or cascade is seeded at, KAMA's first value's or
// MAMA's first bar's (0 for the other types).
struct PartLine {
  std::span<const double> x, line;
  std::size_t seed = 0;
  std::span<const std::size_t> at = {};
  std::vector<double> stages = {};
  // Its stages after `rows`, as the part adopts them (an exponential
  // average's or KAMA's from the whole line's value), where they are kept.
  std::optional<std::span<const double>> stages_at(std::size_t rows) const {
    if (!line.empty()) return line.subspan(rows - 1, 1);
    const auto k = static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), rows) - at.begin());
    if (k == at.size() || at[k] != rows || stages.empty()) return std::nullopt;
    const std::size_t per = stages.size() / at.size();
    return std::span<const double>(stages).subspan(k * per, per);
  }
};
// The exponential average and its cascades: each settles from its stages.
inline bool settles_from_stages(std::uint64_t t) { return t == static_cast<std::uint64_t>(MaType::Ema) || is_cascade(t); }
inline std::size_t seed_of(const TypedAverage& a, std::span<const double> x) {
  if (a.type() == static_cast<std::uint64_t>(MaType::Ema)) return ema_walk(x, a.period()).first();
  if (is_cascade(a.type()) && a.period() != 0) return cascade_seed(x, a.period(), a.type());
  if (a.type() == static_cast<std::uint64_t>(MaType::Kama)) return kama_walk(x, a.period()).first();
  if (a.type() == static_cast<std::uint64_t>(MaType::Mama)) return cycle::mama_first(x);
  return 0;
}
inline PartLine part_line(const TypedAverage& a, std::span<const double> x, std::span<const double> line) {
  return {x, line, seed_of(a, x)};
}
// run_part(a, x) into `line`, with what its states at the rows `at` settle
// from: an exponential average's or KAMA's values there, a cascade's stages
// there (copied as its steps pass them), MAMA's walk's state there (its
// walk copied there), the triangular average's walk there (trima_run_at).
inline PartLine run_part_at(TypedAverage& a, std::span<const double> x, std::span<const std::size_t> at,
                            std::vector<double>& line) {
  if (!kept_by_run(a.type()) || a.period() == 0 || x.size() < a.kept()) {
    line = run_part(a, x);
    if (!settles_from_value(a.type())) return PartLine{x, {}};
    PartLine p{x, {}, seed_of(a, x), at};
    p.stages.reserve(at.size());
    for (const std::size_t r : at) p.stages.push_back(line[r - 1]);
    return p;
  }
  PartLine p{x, {}, seed_of(a, x), at};
  auto run = is_cascade(a.type()) ? typed_cascade_run_at(x, a.period(), a.type(), at, p.stages)
             : a.type() == static_cast<std::uint64_t>(MaType::Mama)
                 ? cycle::mama_run_at(x, cycle::kMamaFastLimit, cycle::kMamaSlowLimit, at, p.stages)
                 : trima_run_at(x, a.period(), at, p.stages);
  line = std::move(run.first);
  if (!run.second || !a.adopt(x, *run.second)) settle(a, x);
  return p;
}
// A KAMA part after the first `rows` values of x, from its line's value
// there (kama_from_line); false where that is NaN.
inline bool adopt_kama(TypedAverage& a, std::span<const double> x, std::size_t rows, double v) {
  kernels::walk::Driven<KamaWalk> d{kama_walk(x.first(rows), a.period())};
  return kama_from_line(d, rows - 1, v) && a.adopt_kama(x.first(rows), d);
}
// The part settled after the first `rows` values of its series: an
// exponential average or a cascade from its stages there, MAMA and the
// triangular average from their walk's state there, as their runs adopt
// them; KAMA from its line's value there, else (NaN) stepped on from where
// it stands; the others, and one whose stages there are not kept, as settle
// does (a simple or weighted one from its last window). False, the part left as it was, where KAMA stands
// before its first average and its line is NaN there, unless `from_start`:
// only its walk from that average forms the state, which a run of states
// pays for once (a part settled row after row), not at each (a part made
// afresh for each).
[[nodiscard]] inline bool settle_from_line(TypedAverage& a, const PartLine& p, std::size_t rows,
                                           bool from_start = false) {
  if (rows > p.seed) {
    const auto e = p.stages_at(rows);
    if (a.type() == static_cast<std::uint64_t>(MaType::Kama))
      return (e && adopt_kama(a, p.x, rows, (*e)[0])) || a.kama_walk_on(p.x.first(rows), from_start);
    if (e && (settles_from_stages(a.type()) || kept_by_run(a.type())) && a.adopt(p.x.first(rows), *e))
      return true;
  }
  settle(a, p.x.first(rows));
  return true;
}

// A simple average of n as a part's state holds it after the first `rows`
// values of x (TypedAverage's run-time floats: SmaPush's slots, then the
// last n values), written at o; the floats after them returned. `lead` is
// x's count of leading NaN. Where the values from the last anchor's window
// on are finite, the sums as kernels::sma_push_end forms them, without its
// counts (SmaPush::finite_end); else by it.
inline double* sma_part(std::span<const double> x, std::size_t n, std::size_t lead, std::size_t rows, double* o) {
  if (const auto s = kernels::SmaPush::finite_end(rows, n, lead, kernels::Values{x})) s->save(o);
  else kernels::sma_push_end(x.first(rows), n).save(o);
  std::copy_n(x.data() + (rows - n), n, o + kernels::SmaPush::kFloats);
  return o + kernels::SmaPush::kFloats + n;
}

// A pair walk of two simple averages of n1 and n2 over x, first stepping at
// row `first`: its run's line and final state, with the states `along`
// keeps written from x alone, as the driver lays them out (both type codes,
// then each part's floats, sma_part).
inline kernels::BatchState with_sma_pair_states(kernels::BatchState run, std::size_t first, std::size_t n1,
                                                std::size_t n2, std::span<const double> x,
                                                kernels::StatesAlong* along) {
  if (!along || !run.second) return run;
  const std::size_t lead = kernels::leading_nan(x), size = run.second->size();
  const std::size_t from = kernels::sat::add(first, 1);
  kernels::offer_along(along, from, x.size(), [&](std::size_t rows, kernels::ResumeState& spare) {
    spare.resize(size);
    double* o = spare.data();
    o[0] = o[1] = 0.0;
    sma_part(x, n2, lead, rows, sma_part(x, n1, lead, rows, o + 2));
    return true;
  });
  return run;
}

// A part of a walk whose states are written from its series: the part,
// its series' line (PartLine) and that series' count of leading NaN.
struct SettledPart {
  TypedAverage& a;
  const PartLine& p;
  std::size_t lead;
};
// The part's run-time floats after the first `rows` values of its series
// (its save_more) at o, as settle_from_line settles it; a simple average's
// written from its windows (sma_part), an exponential one's and a
// cascade's from their stages (an exponential average is a cascade of one
// stage) and a triangular one's from its walk where its run formed it (from
// n rows on), which costs a state a fraction of settling the part. The slot
// after them returned; null where settle_from_line declines.
inline double* settled_floats(const SettledPart& s, std::size_t rows, double* o) {
  if (s.a.type() == static_cast<std::uint64_t>(MaType::Sma) && s.a.period() != 0)
    return sma_part(s.p.x, s.a.period(), s.lead, rows, o);
  if (rows > s.p.seed && settles_from_stages(s.a.type()))
    if (const auto e = s.p.stages_at(rows)) return TypedAverage::adopted_stage_floats(s.a.period(), *e, o);
  if (s.a.type() == static_cast<std::uint64_t>(MaType::Trima) && rows >= s.a.period())
    if (const auto e = s.p.stages_at(rows)) return s.a.adopted_trima_floats(*e, s.p.x.first(rows), o);
  if (!settle_from_line(s.a, s.p, rows, true)) return nullptr;
  s.a.save_more(o);
  return o + s.a.more();
}
// The states `along` keeps of a walk of these parts over len rows, from row
// `from` on, as the driver lays them out: each part's type code, then each
// part's floats (settled_floats); `size` floats each, as the walk's final
// state. They end at the first a part declines.
inline void offer_parts(kernels::StatesAlong* along, std::size_t from, std::size_t len, std::size_t size,
                        std::initializer_list<SettledPart> parts) {
  kernels::offer_along(along, from, len, [&](std::size_t rows, kernels::ResumeState& spare) {
    spare.resize(size);
    double* o = spare.data();
    for (const SettledPart& s : parts) *o++ = static_cast<double>(s.a.type());
    for (const SettledPart& s : parts)
      if (!(o = settled_floats(s, rows, o))) return false;
    return true;
  });
}

// A pair walk's run over x (w.run()), each part's values or stages at the
// rows `along` keeps states at kept until it has taken them, the parts
// settled from them from where both are seeded: the line and its final
// state.
template <class Mix>
kernels::BatchState run_with_line_states(TypedPairWalk<Mix> w, std::span<const double> x,
                                         kernels::StatesAlong* along) {
  TypedAverage fast(w.fast.period(), w.fast.type()), slow(w.slow.period(), w.slow.type());
  const std::size_t from = kernels::sat::add(std::max({w.first(), seed_of(fast, x), seed_of(slow, x)}), 1);
  const std::vector<std::size_t> at = along->rows(from, x.size());
  std::vector<double> f, s;
  const PartLine pf = run_part_at(w.fast, x, at, f), ps = run_part_at(w.slow, x, at, s);
  auto state = state_after_run(std::move(w));
  if (state) {
    const std::size_t lead = kernels::leading_nan(x);
    offer_parts(along, from, x.size(), state->size(), {{fast, pf, lead}, {slow, ps, lead}});
  }
  return {TypedPairWalk<Mix>::mixed(std::move(f), s), std::move(state)};
}

}  // namespace tarvo::indicators::ma
