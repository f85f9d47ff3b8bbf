// Lines of these kernels computed with their final state in one pass.
#include <cmath>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/families.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators {
namespace {

// A seeded average's state is its value after the last bar, once seeded:
// once n values were present.
bool seeded(std::span<const double> x, std::size_t n) { return kernels::seed_of(x, n).has_value(); }

// A seeded average's line and state: the value after the last bar.
template <std::vector<double> (*Batch)(std::span<const double>, std::size_t)>
std::vector<LineRun> seeded_run(const Call& c0) {
  return tail_run(c0, [](const Call& c) {
    auto v = Batch(c.in(0), c.n(0));
    std::optional<ResumeState> state;
    if (seeded(c.in(0), c.n(0))) state = ResumeState{v.back()};
    return std::pair{Line(std::move(v)), std::move(state)};
  });
}

std::vector<LineRun> ma_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::typed_walk_run(t.in(0), t.n(0), t.n(1)); });
}
std::vector<LineRun> apo_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::apo_run(t.in(0), t.n(0), t.n(1), t.n(2)); });
}
std::vector<LineRun> ppo_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::ppo_run(t.in(0), t.n(0), t.n(1), t.n(2)); });
}
std::vector<LineRun> kama_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::kama_run(t.in(0), t.n(0)); });
}
std::vector<LineRun> tsi_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::tsi_run(t.in(0), t.n(0), t.n(1)); });
}
std::vector<LineRun> coppock_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::coppock_run(t.in(0), t.n(0), t.n(1), t.n(2)); });
}
std::vector<LineRun> mass_index_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return volatility::mass_index_run(t.in(0), t.in(1), t.n(0)); });
}
// Over EMAs and their cascades every period's average steps in one pass,
// the line picked from them row by row; the other types compute their line,
// then their state.
std::vector<LineRun> mavp_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    if (t.n(2) == 1)
      if (auto r = ma::mavp_ema_run(t.in(0), t.in(1), t.n(0), t.n(1))) return std::move(*r);
    if (auto r = ma::mavp_cascade_run(t.in(0), t.in(1), t.n(0), t.n(1), t.n(2))) return std::move(*r);
    return ma::mavp_typed_run(t.in(0), t.in(1), t.n(0), t.n(1), t.n(2));
  });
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
  return kernel_run(c, [](const Call& t) { return ma::dema_run(t.in(0), t.n(0)); });
}
std::vector<LineRun> tema_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::tema_run(t.in(0), t.n(0)); });
}
std::vector<LineRun> t3_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return ma::t3_run(t.in(0), t.n(0), t.f(1)); });
}
std::vector<LineRun> trix_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return momentum::trix_run(t.in(0), t.n(0)); });
}
std::vector<LineRun> atr_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return volatility::atr_run(t.in(0), t.in(1), t.in(2), t.n(0)); });
}
std::vector<LineRun> kcw_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return bands::kcw_run(t.in(2), t.in(0), t.in(1), t.n(0), t.n(1), t.f(2));
  });
}
std::vector<LineRun> natr_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return volatility::natr_run(t.in(0), t.in(1), t.in(2), t.n(0)); });
}

// The running totals: the state is the last value (with obv's last close),
// once there is a bar.
std::vector<LineRun> obv_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    auto v = volume::obv(t.in(0), t.in(1));
    std::optional<ResumeState> state;
    if (!v.empty()) state = ResumeState{v.back(), t.in(0)[v.size() - 1]};
    return kernels::BatchState{std::move(v), std::move(state)};
  });
}
// The running lines over (close, volume) whose state is the last value and
// the last bar's inputs (volume's too where `with_volume`).
template <std::vector<double> (*Batch)(Series, Series), bool with_volume>
std::vector<LineRun> running_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    auto v = Batch(t.in(0), t.in(1));
    std::optional<ResumeState> state;
    if (const std::size_t len = v.size()) {
      state = ResumeState{v.back(), t.in(0)[len - 1]};
      if (with_volume) state->push_back(t.in(1)[len - 1]);
    }
    return kernels::BatchState{std::move(v), std::move(state)};
  });
}
// The price-volume trend: values and state from its walk's one pass.
std::vector<LineRun> pvt_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return volume::pvt_run(t.in(0), t.in(1)); });
}
std::vector<double> nvi(Series c, Series v) { return volume::volume_index(c, v, true); }
std::vector<double> pvi(Series c, Series v) { return volume::volume_index(c, v, false); }

// The force index: its EMA after the last bar, once seeded (n raw forces
// present), and the last close.
std::vector<LineRun> efi_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    const Series close = t.in(0), volume = t.in(1);
    const std::size_t n = t.n(0);
    auto v = volume::efi(close, volume, n);
    std::size_t count = 0;
    for (std::size_t i = 1; i < v.size() && count < n; ++i)
      count += std::isnan((close[i] - close[i - 1]) * volume[i]) ? 0 : 1;
    std::optional<ResumeState> state;
    if (n > 0 && count == n) state = ResumeState{v.back(), close[v.size() - 1]};
    return kernels::BatchState{std::move(v), std::move(state)};
  });
}

std::vector<LineRun> adosc_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return volume::adosc_run(t.in(0), t.in(1), t.in(2), t.in(3), t.n(0), t.n(1));
  });
}

std::vector<LineRun> ad_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    auto v = volume::ad(t.in(0), t.in(1), t.in(2), t.in(3));
    std::optional<ResumeState> state;
    if (!v.empty()) state = ResumeState{v.back()};
    return kernels::BatchState{std::move(v), std::move(state)};
  });
}

constexpr FamilyRow kRuns[] = {
    {"ema", seeded_run<ma::ema>},
    {"smma", seeded_run<ma::smma>},
    {"ma", ma_run},
    {"dema", dema_run},
    {"trima", trima_run},
    {"hma", hma_run},
    {"tema", tema_run},
    {"t3", t3_run},
    {"trix", trix_run},
    {"atr", atr_run},
    {"natr", natr_run},
    {"kcw", kcw_run},
    {"obv", obv_run},
    {"ad", ad_run},
    {"apo", apo_run},
    {"ppo", ppo_run},
    {"pvt", pvt_run},
    {"nvi", running_run<nvi, true>},
    {"pvi", running_run<pvi, true>},
    {"efi", efi_run},
    {"adosc", adosc_run},
    {"kama", kama_run},
    {"mavp", mavp_run},
    {"tsi", tsi_run},
    {"coppock", coppock_run},
    {"mass_index", mass_index_run},
};

}  // namespace

std::span<const FamilyRow> smoothing_runs() { return kRuns; }

}  // namespace tarvo::indicators
