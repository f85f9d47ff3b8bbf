// SuperTrend from its walk; the accumulative swing index and Williams A/D
// from theirs (walks.hpp).
#include <cmath>
#include <utility>
#include <vector>

#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/trend/walks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::trend {
namespace {

// The ATR line under the walk, and its first present row (its size: none).
template <class W>
std::pair<std::vector<double>, std::size_t> atr_under(const W& w) {
  auto atr = volatility::atr(w.high, w.low, w.close, w.n);
  std::size_t s = 0;
  while (s < atr.size() && std::isnan(atr[s])) ++s;
  return {std::move(atr), s};
}

// The walk over every row from its first, its ATR taken from the ATR line
// (volatility::atr, whose pass forms the true ranges apart, several to an
// instruction: the walk's own steps cost a quarter more) and its bands
// stepped by the walk: put(i, walk) at each row; the state after the last.
template <class W, class Put>
std::optional<ResumeState> over_atr(W w, Put&& put) {
  const auto [atr, s] = atr_under(w);
  const std::size_t len = atr.size();
  if (s == len) return std::nullopt;
  walk::Driven<W> d{std::move(w)};
  d.w.atr = atr[s];
  d.w.begin(s);
  put(s, d.w);
  for (std::size_t i = s + 1; i < len; ++i) {
    d.w.atr = atr[i];
    d.w.ratchet(i);
    put(i, d.w);
  }
  return d.state();
}

// over_atr's pass asked for states along the rows: the walk's floats noted
// at the rows `along` keeps them at, the steps between bound by those rows
// (no call in the pass; a copy of the whole walk there kept its floats in
// memory, a tenth more instructions), and each state formed after the pass
// from a copy of the walk with its floats put back.
template <class W, class Put>
std::optional<ResumeState> over_atr_along(W w, kernels::StatesAlong* along, Put&& put) {
  const auto [atr, s] = atr_under(w);
  const std::size_t len = atr.size();
  if (s == len) return std::nullopt;
  walk::Driven<W> d{std::move(w)};
  struct Noted {
    SupertrendBands bands;
    double last_close, atr;
  };
  const std::vector<std::size_t> rows = along->rows(s + 1, len);
  std::vector<Noted> noted(rows.size());
  d.w.atr = atr[s];
  d.w.begin(s);
  put(s, d.w);
  std::size_t kept = 0;
  for (std::size_t i = s + 1; i < len;) {
    // The walk stepped through row i - 1: its state after i rows.
    if (kept < rows.size() && rows[kept] == i) noted[kept++] = {d.w.bands, d.w.last_close, d.w.atr};
    const std::size_t to = kept < rows.size() ? rows[kept] : len;
    for (; i < to; ++i) {
      d.w.atr = atr[i];
      d.w.ratchet(i);
      put(i, d.w);
    }
  }
  std::optional<ResumeState> out = d.state();
  for (std::size_t k = 0; k < kept; ++k)
    along->offer(rows[k], [&](ResumeState& spare) {
      d.w.bands = noted[k].bands;
      d.w.last_close = noted[k].last_close;
      d.w.atr = noted[k].atr;
      d.state_into(spare);
      return true;
    });
  return out;
}

template <class W>
kernels::BatchState line_over_atr(W w, kernels::StatesAlong* along = nullptr) {
  std::vector<double> out = kernels::nan_vector(w.rows());
  double* o = out.data();
  const auto put = [o](std::size_t i, const W& x) { o[i] = x.value(); };
  auto st = along ? over_atr_along(std::move(w), along, put) : over_atr(std::move(w), put);
  return {std::move(out), std::move(st)};
}

}  // namespace

TARVO_CLONES
std::vector<double> supertrend(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction) {
  if (direction) return line_over_atr(SupertrendDirectionWalk{high, low, close, n, multiplier}).first;
  return line_over_atr(SupertrendWalk{high, low, close, n, multiplier}).first;
}

TARVO_CLONES
std::vector<double> asi(Series open, Series high, Series low, Series close, double limit) {
  return walk::batch(AsiWalk{open, high, low, close, limit});
}

TARVO_CLONES
kernels::BatchState asi_run(Series open, Series high, Series low, Series close, double limit) {
  return walk::asked_run(AsiWalk{open, high, low, close, limit});
}

TARVO_CLONES
std::vector<double> wad(Series high, Series low, Series close) { return walk::batch(WadWalk{high, low, close}); }

TARVO_CLONES
kernels::BatchState wad_run(Series high, Series low, Series close) {
  return walk::asked_run(WadWalk{high, low, close});
}

TARVO_CLONES
kernels::BatchState supertrend_line_run(Series high, Series low, Series close, std::size_t n, double multiplier,
                                        bool direction, kernels::StatesAlong* along) {
  if (direction) return line_over_atr(SupertrendDirectionWalk{high, low, close, n, multiplier}, along);
  return line_over_atr(SupertrendWalk{high, low, close, n, multiplier}, along);
}

TARVO_CLONES
SupertrendSweep supertrend_sweep(Series high, Series low, Series close, std::size_t n, double multiplier,
                                 kernels::StatesAlong* along) {
  // Both lines are readings of the same bands: the walk steps once a row.
  const std::size_t len = kernels::shortest({high, low, close});
  SupertrendSweep sweep{kernels::nan_vector(len), kernels::nan_vector(len), std::nullopt};
  double *line = sweep.line.data(), *dir = sweep.direction.data();
  const auto put = [&](std::size_t i, const SupertrendWalk& w) {
    line[i] = w.bands.line(false);
    dir[i] = w.bands.line(true);
  };
  const SupertrendWalk w{high, low, close, n, multiplier};
  sweep.state = along ? over_atr_along(w, along, put) : over_atr(w, put);
  return sweep;
}

}  // namespace tarvo::indicators::trend
