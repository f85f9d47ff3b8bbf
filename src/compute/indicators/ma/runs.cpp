// Lines of these kernels computed with their final state in one pass.
#include <cmath>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_along.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma_runs {

// A seeded average's line, and its walk's state from the line's last value
// (none before its seed); asked, the states along its rows likewise, each
// from the value its row ends on.
template <std::vector<double> (*Batch)(std::span<const double>, std::size_t), auto Walk>
std::vector<LineRun> seeded_run(const Call& c0) {
  return tail_run(c0, [](const Call& c) {
    kernels::StatesAlong* along = kernels::asked_states();
    auto v = Batch(c.in(0), c.n(0));
    // The seed found once: past it, a walk over the first rows finds the
    // same, so each state's walk is a copy of this one.
    const auto w = Walk(c.in(0), c.n(0));
    const std::size_t seed = w.first();
    auto state_into = [&](std::size_t rows, ResumeState& st) {
      kernels::walk::Driven<decltype(Walk(c.in(0), c.n(0)))> d{w};
      if (seed >= rows || !d.w.adopt_last(std::span<const double>(v).first(rows))) return false;
      d.state_into(st);
      return true;
    };
    std::optional<ResumeState> state(std::in_place);
    if (!state_into(v.size(), *state)) state.reset();
    // A state stands from the row after the seed on.
    if (state) kernels::offer_along(along, seed + 1, v.size(), state_into);
    return std::pair{Line(std::move(v)), std::move(state)};
  });
}

// Asked, the typed average's states along its rows from its type's own run
// (ma::typed_hands_out); over the close a triangular one forms its state at
// a cut from its last rows instead (ma::typed_close_settle_from_runs).
bool ma_hands_out(const Call& c) { return ma::typed_hands_out(c.n(1)) && ma::typed_close_settle_from_runs({c.n(1)}); }
std::vector<LineRun> ma_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    return ma::typed_walk_run(t.in(0), t.n(0), t.n(1), ma_hands_out(t) ? along : nullptr);
  });
}

// The price oscillators; asked, over simple averages, the states along the
// rows (over exponential ones, their cascades, KAMA and MAMA, ma::run_with_line_states), the pair walk's
// state written from the close, as the driver lays it out (both type codes, then each part's floats from its last window, as
// macdext writes them). Over weighted ones such a state costs the read a
// twentieth more.
template <class Walk>
kernels::BatchState with_simple_states(kernels::BatchState run, const Walk& w, std::span<const double> x,
                                       kernels::StatesAlong* along) {
  if (w.fast.type() != 0) return run;
  return ma::with_sma_pair_states(std::move(run), w.first(), w.fast.period(), w.slow.period(), x, along);
}
namespace {

// Over exponential averages, their cascades, KAMA or MAMA each part's
// states settle from what its run keeps (ma::run_with_line_states).
bool over_kept_lines(const Call& t) {
  return !ma::typed_states_along({t.n(2)}) && ma::typed_close_settle_from_runs({t.n(2)});
}

}  // namespace

std::vector<LineRun> apo_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    if (along && over_kept_lines(t))
      return ma::run_with_line_states(momentum::apo_walk(t.in(0), t.n(0), t.n(1), t.n(2)), t.in(0), along);
    return with_simple_states(momentum::apo_run(t.in(0), t.n(0), t.n(1), t.n(2)),
                              momentum::apo_walk(t.in(0), t.n(0), t.n(1), t.n(2)), t.in(0), along);
  });
}
std::vector<LineRun> ppo_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    if (along && over_kept_lines(t))
      return ma::run_with_line_states(momentum::ppo_walk(t.in(0), t.n(0), t.n(1), t.n(2)), t.in(0), along);
    return with_simple_states(momentum::ppo_run(t.in(0), t.n(0), t.n(1), t.n(2)),
                              momentum::ppo_walk(t.in(0), t.n(0), t.n(1), t.n(2)), t.in(0), along);
  });
}
bool price_oscillator_hands_out(const Call& c) { return c.n(2) == 0 || over_kept_lines(c); }
// Asked, the states along its rows from its line (ma::kama_run).
std::vector<LineRun> kama_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::kama_run(t.in(0), t.n(0), kernels::asked_states()); });
}
std::vector<LineRun> tsi_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::tsi_run(t.in(0), t.n(0), t.n(1)); });
}
std::vector<LineRun> coppock_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::coppock_run(t.in(0), t.n(0), t.n(1), t.n(2)); });
}
// Asked, the states along its rows from its run (volatility::mass_index_run).
std::vector<LineRun> mass_index_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return volatility::mass_index_run(t.in(0), t.in(1), t.n(0), kernels::asked_states());
  });
}
// Over EMAs, their cascades and KAMA every period's average steps in one
// pass, the line picked from them row by row, over MAMA one walk serves every
// period (asked, with the states along the rows); the other types compute
// their line, then their state.
std::vector<LineRun> mavp_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    if (t.n(2) == 1)
      if (auto r = ma::mavp_ema_run(t.in(0), t.in(1), t.n(0), t.n(1), along)) return std::move(*r);
    if (auto r = ma::mavp_cascade_run(t.in(0), t.in(1), t.n(0), t.n(1), t.n(2), ma::LaneSet::Avx512, along))
      return std::move(*r);
    return ma::mavp_typed_run(t.in(0), t.in(1), t.n(0), t.n(1), t.n(2), along);
  });
}
// Over the present tail, as the run takes its rows.
bool mavp_hands_out(const Call& c) {
  const std::size_t p = present_row(c.inputs);
  const std::span<const double> x = c.in(0);
  return ma::mavp_lanes_serve(x.subspan(std::min(p, x.size())), c.n(0), c.n(1), c.n(2));
}
// The triangular and Hull lines: the fast batch (twice the walk's speed),
// then the walk's final state, taken from the rows near the end.
std::vector<LineRun> trima_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return kernels::BatchState{ma::trima(t.in(0), t.n(0)),
                               kernels::walk::final_state(ma::TrimaLineWalk{t.in(0), t.n(0)})};
  });
}
std::vector<LineRun> hma_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return kernels::BatchState{ma::hma(t.in(0), t.n(0)), kernels::walk::final_state(ma::HmaLineWalk{t.in(0), t.n(0)})};
  });
}
std::vector<LineRun> dema_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::dema_run(t.in(0), t.n(0), kernels::asked_states()); });
}
std::vector<LineRun> tema_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::tema_run(t.in(0), t.n(0), kernels::asked_states()); });
}
std::vector<LineRun> t3_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::t3_run(t.in(0), t.n(0), t.f(1), kernels::asked_states()); });
}
std::vector<LineRun> trix_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::trix_run(t.in(0), t.n(0), kernels::asked_states()); });
}
// Asked, the states along its rows from the average there.
std::vector<LineRun> atr_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    auto run = volatility::atr_run(t.in(0), t.in(1), t.in(2), t.n(0));
    if (run.second) {
      const std::vector<double>& v = run.first;
      const std::size_t first = kernels::leading_nan(v);
      kernels::offer_along(along, first + 1, v.size(), [&](std::size_t rows, ResumeState& st) {
        kernels::walk::Driven<volatility::AtrWalk> d{volatility::atr_walk(t.in(0), t.in(1), t.in(2), t.n(0))};
        d.w.adopt(v[rows - 1]);
        d.state_into(st);
        return true;
      });
    }
    return run;
  });
}
// Asked, with the states along its rows (each pass built apart).
std::vector<LineRun> kcw_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    if (kernels::StatesAlong* along = kernels::asked_states())
      return bands::kcw_run_along(t.in(2), t.in(0), t.in(1), t.n(0), t.n(1), t.f(2), along);
    return bands::kcw_run(t.in(2), t.in(0), t.in(1), t.n(0), t.n(1), t.f(2));
  });
}
// Asked, the average's states after each block of its pass.
std::vector<LineRun> natr_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return volatility::natr_run(t.in(0), t.in(1), t.in(2), t.n(0), kernels::asked_states());
  });
}

// A running total's line `v`, and the state of its walk (make()) from the
// line's value at a row, with the row's inputs the walk keeps: after the
// last row once there is a row, and asked, along its rows.
template <class Make>
kernels::BatchState total_run(std::vector<double> v, Make make) {
  kernels::StatesAlong* along = kernels::asked_states();
  auto state_into = [&](std::size_t rows, ResumeState& st) {
    kernels::walk::Driven<decltype(make())> d{make()};
    d.w.adopt(v[rows - 1], rows - 1);
    d.state_into(st);
    return true;
  };
  std::optional<ResumeState> state;
  if (!v.empty()) state_into(v.size(), state.emplace());
  kernels::offer_along(along, 1, v.size(), state_into);
  return {std::move(v), std::move(state)};
}
std::vector<LineRun> obv_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return total_run(volume::obv(t.in(0), t.in(1)), [&] { return volume::ObvWalk{t.in(0), t.in(1)}; });
  });
}
template <bool negative>
std::vector<LineRun> volume_index_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return total_run(volume::volume_index(t.in(0), t.in(1), negative),
                     [&] { return volume::VolumeIndexWalk{t.in(0), t.in(1), negative}; });
  });
}
// The price-volume trend: values and state from its walk's one pass;
// asked, the states along its rows from the line's value and the close at a
// row (the walk's trend and close there).
std::vector<LineRun> pvt_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    auto run = volume::pvt_run(t.in(0), t.in(1));
    if (run.second) {
      const std::vector<double>& v = run.first;
      kernels::offer_along(along, 1, v.size(), [&](std::size_t rows, ResumeState& st) {
        kernels::walk::Driven<volume::PvtWalk> d{volume::PvtWalk{t.in(0), t.in(1)}};
        d.w.trend = v[rows - 1];
        d.w.close = t.in(0)[rows - 1];
        d.state_into(st);
        return true;
      });
    }
    return run;
  });
}

// The force index, and its walk's state from the line's last value, once
// seeded (n raw forces present); asked, the states along its rows likewise.
std::vector<LineRun> efi_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    auto v = volume::efi(t.in(0), t.in(1), t.n(0));
    const volume::EfiWalk w{t.in(0), t.in(1), t.n(0)};
    // The seed found once, each state's walk a copy.
    const std::size_t seed = w.first();
    auto state_into = [&](std::size_t rows, ResumeState& st) {
      kernels::walk::Driven<volume::EfiWalk> d{w};
      if (!d.w.adopt(v[rows - 1], rows - 1)) return false;
      d.state_into(st);
      return true;
    };
    std::optional<ResumeState> state(std::in_place);
    if (v.empty() || !state_into(v.size(), *state)) state.reset();
    // A state stands from the row after the seed on.
    if (state) kernels::offer_along(along, seed + 1, v.size(), state_into);
    return kernels::BatchState{std::move(v), std::move(state)};
  });
}

// Asked, with the states along its rows (each pass built apart).
std::vector<LineRun> adosc_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    if (kernels::StatesAlong* along = kernels::asked_states())
      return volume::adosc_run_along(t.in(0), t.in(1), t.in(2), t.in(3), t.n(0), t.n(1), along);
    return volume::adosc_run(t.in(0), t.in(1), t.in(2), t.in(3), t.n(0), t.n(1));
  });
}

// The accumulation line, and its walk's state from the line's value at a
// row: after the last row, and asked, along its rows.
std::vector<LineRun> ad_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    auto v = volume::ad(t.in(0), t.in(1), t.in(2), t.in(3));
    auto state_into = [&](std::size_t rows, ResumeState& st) {
      kernels::walk::Driven<volume::AdWalk> d{volume::AdWalk{t.in(0), t.in(1), t.in(2), t.in(3)}};
      d.w.adopt(v[rows - 1]);
      d.state_into(st);
      return true;
    };
    std::optional<ResumeState> state;
    if (!v.empty()) state_into(v.size(), state.emplace());
    kernels::offer_along(along, 1, v.size(), state_into);
    return kernels::BatchState{std::move(v), std::move(state)};
  });
}

std::vector<LineRun> ema_run(const Call& c) { return seeded_run<ma::ema, ma::ema_walk>(c); }
std::vector<LineRun> smma_run(const Call& c) { return seeded_run<ma::smma, ma::smma_walk>(c); }
std::vector<LineRun> nvi_run(const Call& c) { return volume_index_run<true>(c); }
std::vector<LineRun> pvi_run(const Call& c) { return volume_index_run<false>(c); }

}  // namespace tarvo::indicators::ma_runs
