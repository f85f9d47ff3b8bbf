// SuperTrend in its three forms; the accumulative swing index and Williams A/D
// from their walks (walks.hpp).
#include <cmath>

#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/trend/walks.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::trend {
namespace {

using kernels::shortest;
using kernels::kNaN;

// The two SuperTrend bands and the direction after some bar.
struct Bands {
  double dir = -1.0, upper = kNaN, lower = kNaN;

  void start(double h, double l, double atr, double mult) {
    const double hl2 = (h + l) * 0.5, w = mult * atr;
    upper = hl2 + w;
    lower = hl2 - w;
    dir = -1.0;
  }
  // A band moves only towards the price, unless the previous close crossed
  // it; comparisons with NaN are false, so a NaN close keeps the direction.
  void step(double h, double l, double c, double pc, double atr, double mult) {
    const double hl2 = (h + l) * 0.5, w = mult * atr;
    const double up = hl2 + w, dn = hl2 - w;
    if (up < upper || pc > upper) upper = up;
    if (dn > lower || pc < lower) lower = dn;
    if (dir < 0.0) dir = c > upper ? 1.0 : -1.0;
    else dir = c < lower ? -1.0 : 1.0;
  }
  double line(bool direction) const { return direction ? dir : (dir > 0.0 ? lower : upper); }
};

// State: the bands, the last close and the ATR.
struct SupertrendSlots {
  Bands bands;
  double close, atr;
};

// Runs the bands from the first bar with a valid ATR; nothing when there is
// none. Writes the selected line into out when given.
std::optional<Bands> run_bands(Series h, Series l, Series c, const std::vector<double>& atr, double mult,
                               bool direction, double* out) {
  const std::size_t len = atr.size();
  std::size_t s = 0;
  while (s < len && std::isnan(atr[s])) ++s;
  if (s == len) return std::nullopt;
  Bands b;
  b.start(h[s], l[s], atr[s], mult);
  if (out) out[s] = b.line(direction);
  for (std::size_t i = s + 1; i < len; ++i) {
    b.step(h[i], l[i], c[i], c[i - 1], atr[i], mult);
    if (out) out[i] = b.line(direction);
  }
  return b;
}

}  // namespace

TARVO_CLONES
std::vector<double> supertrend(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction) {
  const auto atr = volatility::atr(high, low, close, n);
  std::vector<double> out = kernels::nan_vector(atr.size());
  run_bands(high, low, close, atr, multiplier, direction, out.data());
  return out;
}

TARVO_CLONES
std::optional<ResumeState> supertrend_final_state(Series high, Series low, Series close, std::size_t n,
                                                  double multiplier) {
  const auto a = volatility::atr_final_state(high, low, close, n);
  if (!a) return std::nullopt;
  const auto atr = volatility::atr(high, low, close, n);
  const auto b = run_bands(high, low, close, atr, multiplier, false, nullptr);
  if (!b) return std::nullopt;
  return kernels::store_state(SupertrendSlots{*b, close[atr.size() - 1], (*a)[0]});
}

TARVO_CLONES
ResumeResult supertrend_resume(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({high, low, close});
  auto st = kernels::resume_slots<SupertrendSlots>(start, len, state);
  if (!st) return std::nullopt;
  auto atr = volatility::atr_resume(high, low, close, n, start, ResumeState{st->atr});
  if (!atr) return std::nullopt;
  std::vector<double>& out = atr->first;  // overwritten bar by bar
  for (std::size_t i = start; i < len; ++i) {
    st->bands.step(high[i], low[i], close[i], st->close, out[i - start], multiplier);
    out[i - start] = st->bands.line(direction);
    st->close = close[i];
  }
  st->atr = atr->second[0];
  return kernels::Resumed{std::move(out), kernels::store_state(*st)};
}

TARVO_CLONES
std::vector<double> asi(Series open, Series high, Series low, Series close, double limit) {
  return walk::batch(AsiWalk{open, high, low, close, limit});
}

TARVO_CLONES
kernels::BatchState asi_run(Series open, Series high, Series low, Series close, double limit) {
  return walk::run(AsiWalk{open, high, low, close, limit});
}

std::optional<ResumeState> asi_final_state(Series open, Series high, Series low, Series close, double limit) {
  return walk::final_state(AsiWalk{open, high, low, close, limit});
}

ResumeResult asi_resume(Series open, Series high, Series low, Series close, double limit, std::size_t start,
                        const ResumeState& state) {
  return walk::resume(AsiWalk{open, high, low, close, limit}, start, 0, state);
}

TARVO_CLONES
std::vector<double> wad(Series high, Series low, Series close) { return walk::batch(WadWalk{high, low, close}); }

TARVO_CLONES
kernels::BatchState wad_run(Series high, Series low, Series close) { return walk::run(WadWalk{high, low, close}); }

std::optional<ResumeState> wad_final_state(Series high, Series low, Series close) {
  return walk::final_state(WadWalk{high, low, close});
}

ResumeResult wad_resume(Series high, Series low, Series close, std::size_t start, const ResumeState& state) {
  return walk::resume(WadWalk{high, low, close}, start, 0, state);
}

TARVO_CLONES
kernels::BatchState supertrend_line_run(Series high, Series low, Series close, std::size_t n, double multiplier,
                                        bool direction) {
  const auto atr = volatility::atr(high, low, close, n);
  std::vector<double> out = kernels::nan_vector(atr.size());
  const auto b = run_bands(high, low, close, atr, multiplier, direction, out.data());
  // As supertrend_run: a band means the ATR's seed was found, and its last
  // value is the one its final state keeps.
  if (!b) return {std::move(out), std::nullopt};
  const std::size_t len = atr.size();
  return {std::move(out), kernels::store_state(SupertrendSlots{*b, close[len - 1], atr[len - 1]})};
}

TARVO_CLONES
SupertrendRun supertrend_run(Series high, Series low, Series close, std::size_t n, double multiplier) {
  const auto atr = volatility::atr(high, low, close, n);
  SupertrendRun run{kernels::nan_vector(atr.size()), kernels::nan_vector(atr.size()), std::nullopt};
  // run_bands writes one line; the direction is the other reading of the
  // same bands, so the run steps them once and writes both.
  const std::size_t len = atr.size();
  std::size_t s = 0;
  while (s < len && std::isnan(atr[s])) ++s;
  if (s == len) return run;
  Bands b;
  b.start(high[s], low[s], atr[s], multiplier);
  run.line[s] = b.line(false);
  run.direction[s] = b.line(true);
  for (std::size_t i = s + 1; i < len; ++i) {
    b.step(high[i], low[i], close[i], close[i - 1], atr[i], multiplier);
    run.line[i] = b.line(false);
    run.direction[i] = b.line(true);
  }
  // A value of the ATR means its seed was found, and its last value is the
  // one its final state keeps.
  run.state = kernels::store_state(SupertrendSlots{b, close[len - 1], atr[len - 1]});
  return run;
}

}  // namespace tarvo::indicators::trend
