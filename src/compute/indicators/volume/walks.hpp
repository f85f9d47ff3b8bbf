#pragma once
// The volume lines' walks (kernels/walk.hpp): each line's step arithmetic,
// its first row, the rows a resume reads and its state, stated once. The
// final-state and resume forms are the driver's over the walk; a batch
// kernel that keeps a faster path of its own makes the walk's arithmetic.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::volume {

namespace walk = kernels::walk;

// A bar's volume signed by its close's direction from the close before:
// times +1, -1 or 0 (equal closes, or a NaN on either side), the sign
// chosen by masks (kernels::pick) so that a loop over bars vectorises.
inline double signed_volume(double prev, double cur, double volume) {
  return volume * (kernels::pick(cur > prev, 1.0, 0.0) - kernels::pick(cur < prev, 1.0, 0.0));
}

// On-balance volume, from row 0's volume whatever its close: each row adds
// its volume signed by its close's direction from the row before.
struct ObvWalk {
  Series c, v;
  double obv = 0.0, close = 0.0;

  std::size_t rows() const { return std::min(c.size(), v.size()); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(obv), walk::real(close)); }
  void fresh(std::size_t b) {
    obv = v[b];
    close = c[b];
  }
  void slide(std::size_t b) {
    obv = obv + signed_volume(close, c[b], v[b]);
    close = c[b];
  }
  double value() const { return obv; }
  // The walk after row b from its batch line's value there.
  void adopt(double line, std::size_t b) {
    obv = line;
    close = c[b];
  }
};

// The accumulation/distribution line: the running total of money flow
// volume from 0.
struct AdWalk {
  Series h, l, c, v;
  double total = 0.0;

  std::size_t rows() const { return std::min({h.size(), l.size(), c.size(), v.size()}); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(total)); }
  void fresh(std::size_t b) { total = 0.0 + money_flow(h[b], l[b], c[b], v[b]); }
  void slide(std::size_t b) { total = total + money_flow(h[b], l[b], c[b], v[b]); }
  double value() const { return total; }
  // The walk after a row from its batch line's value there.
  void adopt(double line) { total = line; }
};

// The Chaikin oscillator: fast minus slow EMA of the A/D line, both seeded
// with row 0's money flow; the first value at row max(fast, slow) - 1.
struct AdoscWalk {
  Series h, l, c, v;
  std::size_t fast_n, slow_n;
  double total = 0.0, fast = 0.0, slow = 0.0;
  double fast_alpha = alpha(fast_n), slow_alpha = alpha(slow_n);

  std::size_t rows() const { return std::min({h.size(), l.size(), c.size(), v.size()}); }
  std::size_t first() const { return 0; }
  std::size_t shows() const { return std::max({fast_n, slow_n, std::size_t{1}}) - 1; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(total), walk::real(fast), walk::real(slow)); }
  void fresh(std::size_t b) { total = fast = slow = money_flow(h[b], l[b], c[b], v[b]); }
  void slide(std::size_t b) {
    total = total + money_flow(h[b], l[b], c[b], v[b]);
    fast = kernels::ema_step(fast, total, fast_alpha);
    slow = kernels::ema_step(slow, total, slow_alpha);
  }
  double value() const { return fast - slow; }
  static double alpha(std::size_t n) { return 2.0 / (static_cast<double>(n) + 1.0); }
};

// The force index: the EMA of the raw force (c[i] - c[i-1]) v[i], seeded
// with the mean of the first n raw forces that are not NaN (row 0 has none),
// so its first step is found among the rows; then every row steps, NaN
// included. State: the EMA and the close the next raw force starts from.
struct EfiWalk {
  static constexpr bool kSeeks = true;
  struct Seed {
    std::size_t at = std::numeric_limits<std::size_t>::max();  // never
    double mean = kernels::kNaN;
  };
  Series c, v;
  std::size_t n;
  double alpha = kernels::ema_alpha(n);
  double ema = 0.0, close = 0.0;
  // The seed, found once from the rows (first() asks on every step).
  mutable std::optional<Seed> seed{};

  double force(std::size_t i) const { return (c[i] - c[i - 1]) * v[i]; }
  const Seed& found() const {
    if (seed) return *seed;
    seed = Seed{};
    const std::size_t len = rows();
    if (n == 0) return *seed;
    std::size_t count = 0;
    double sum = 0.0;
    for (std::size_t i = 1; i < len; ++i) {
      const double f = force(i);
      if (std::isnan(f)) continue;
      sum += f;
      if (++count == n) {
        *seed = Seed{i, sum / static_cast<double>(n)};
        break;
      }
    }
    return *seed;
  }
  std::size_t rows() const { return std::min(c.size(), v.size()); }
  std::size_t first() const { return found().at; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(ema), walk::real(close)); }
  void fresh(std::size_t b) {
    ema = found().mean;
    close = c[b];
  }
  void slide(std::size_t b) {
    ema = kernels::ema_step(ema, (c[b] - close) * v[b], alpha);
    close = c[b];
  }
  double value() const { return ema; }
  // The walk after row b from its batch line's value there; false before
  // its seed, where it has no state.
  bool adopt(double line, std::size_t b) {
    if (first() > b) return false;
    ema = line;
    close = c[b];
    return true;
  }
};

// The price-volume trend from 0: each row adds its volume times the close's
// relative change.
struct PvtWalk {
  Series c, v;
  double trend = 0.0, close = 0.0;

  std::size_t rows() const { return std::min(c.size(), v.size()); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(trend), walk::real(close)); }
  void fresh(std::size_t b) {
    trend = 0.0;
    close = c[b];
  }
  void slide(std::size_t b) {
    trend = trend + v[b] * ((c[b] - close) / close);
    close = c[b];
  }
  double value() const { return trend; }
};

// The negative (or positive) volume index from 1000: a row whose volume
// fell (rose) compounds the close's change; a NaN volume fails the test, so
// the index carries over.
struct VolumeIndexWalk {
  Series c, v;
  bool negative;
  double index = 0.0, close = 0.0, volume = 0.0;

  std::size_t rows() const { return std::min(c.size(), v.size()); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(index), walk::real(close), walk::real(volume)); }
  void fresh(std::size_t b) {
    index = 1000.0;
    close = c[b];
    volume = v[b];
  }
  void slide(std::size_t b) {
    if (negative ? v[b] < volume : v[b] > volume) index = index * ((c[b] - close) / close + 1.0);
    close = c[b];
    volume = v[b];
  }
  double value() const { return index; }
  // The walk after row b from its batch line's value there.
  void adopt(double line, std::size_t b) {
    index = line;
    close = c[b];
    volume = v[b];
  }
};

// Chaikin money flow: the window sums of money flow volume and of volume.
// The first window is summed plainly; each later row takes the leaving row
// out before it adds its own, and once per n steps both sums are taken
// afresh in four lanes (kernels::lanes_total), so an earlier high-priced
// stretch leaves no rounding behind. A flat row (high = low) gives a 0/0
// money flow, counted apart like a missing value. The arithmetic is the
// static functions below, on any pair of sums with enter, leave and total:
// the walk's counting sums, or FiniteSum for a batch that knows every value
// is finite.
struct CmfWalk {
  static constexpr bool kRenewsFromWindow = true;
  Series h, l, c, v;
  std::size_t n;
  std::array<kernels::RunningSum, 2> w{};  // money flow, volume

  // A window sum of values known to be finite: nothing to count.
  struct FiniteSum {
    double sum = 0.0;
    void enter(double x) { sum += x; }
    void leave(double x) { sum -= x; }
    double total() const { return sum; }
  };

  std::size_t rows() const { return std::min({h.size(), l.size(), c.size(), v.size()}); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::sums(w, n)); }
  double flow(std::size_t i) const { return v[i] * (((c[i] - l[i]) - (h[i] - c[i])) / (h[i] - l[i])); }
  // A row entering the window's sums, while the first window forms.
  template <class S>
  static void open(S& f, S& vol, double flow_in, double vol_in) {
    f.enter(flow_in);
    vol.enter(vol_in);
  }
  // One row on: the leaving row out of each sum, then the entering row in.
  template <class S>
  static void step(S& f, S& vol, double flow_out, double vol_out, double flow_in, double vol_in) {
    f.leave(flow_out);
    vol.leave(vol_out);
    f.enter(flow_in);
    vol.enter(vol_in);
  }
  // A sum taken afresh over rows [from, to), each value from at(j).
  template <class F>
  static double afresh(std::size_t from, std::size_t to, F&& at) {
    return kernels::lanes_total(from, to, at);
  }
  template <class S>
  static double ratio(const S& f, const S& vol) {
    return f.total() / vol.total();
  }
  void fresh(std::size_t b) {
    w = {};
    for (std::size_t j = b + 1 - n; j <= b; ++j) open(w[0], w[1], flow(j), v[j]);
  }
  void slide(std::size_t b) { step(w[0], w[1], flow(b - n), v[b - n], flow(b), v[b]); }
  void renew(std::size_t b) {
    fresh(b);
    lanes(b);
  }
  void anchor(std::size_t b) {
    slide(b);
    lanes(b);
  }
  void lanes(std::size_t b) {
    const std::size_t from = b + 1 - n;
    w[0].sum = afresh(from, b + 1, [&](std::size_t j) { return finite_part(flow(j)); });
    w[1].sum = afresh(from, b + 1, [&](std::size_t j) { return finite_part(v[j]); });
  }
  double value() const { return ratio(w[0], w[1]); }
  static double finite_part(double x) { return std::isfinite(x) ? x : 0.0; }
};

// Ease of movement: the simple average over n rows of the midpoint's move
// over the box ratio (volume / 1e8 / range); row 0 has no move, so the first
// value stands at row n.
inline auto emv_walk(Series high, Series low, Series volume, std::size_t n) {
  const double nd = static_cast<double>(n);
  return walk::sums_walk<1>(
      [=](std::size_t i) {
        const double move = (high[i] + low[i]) * 0.5 - (high[i - 1] + low[i - 1]) * 0.5;
        return std::array<double, 1>{move / ((volume[i] / 1e8) / (high[i] - low[i]))};
      },
      [nd](const std::array<kernels::RunningSum, 1>& w) { return w[0].mean(nd); },
      std::min({high.size(), low.size(), volume.size()}), n, n, kernels::sat::add(n, 1));
}

// The volume ratio over n rows: volume on rising rows plus half the flat
// volume, over volume on falling rows plus half the flat volume, in percent.
inline auto vr_walk(Series close, Series volume, std::size_t n) {
  const double nd = static_cast<double>(n);
  return walk::sums_walk<3>(
      [=](std::size_t i) {
        const double v = volume[i];
        const bool rise = close[i] > close[i - 1], fall = close[i] < close[i - 1];
        return std::array<double, 3>{rise ? v : 0.0, fall ? v : 0.0, rise || fall ? 0.0 : v};
      },
      [nd](const std::array<kernels::RunningSum, 3>& w) {
        const double u = w[0].mean(nd) * nd, d = w[1].mean(nd) * nd, f = w[2].mean(nd) * nd;
        return ((f * 0.5 + u) / (f * 0.5 + d)) * 100.0;
      },
      std::min(close.size(), volume.size()), n, n, kernels::sat::add(n, 1));
}

// Williams' variable accumulation/distribution: the window sum of volume
// times (close - open) / (high - low), as the simple average times n.
inline auto wvad_walk(Series open, Series high, Series low, Series close, Series volume, std::size_t n) {
  const double nd = static_cast<double>(n);
  return walk::sums_walk<1>(
      [=](std::size_t i) { return std::array<double, 1>{volume[i] * ((close[i] - open[i]) / (high[i] - low[i]))}; },
      [nd](const std::array<kernels::RunningSum, 1>& w) { return w[0].mean(nd) * nd; },
      std::min({open.size(), high.size(), low.size(), close.size(), volume.size()}), n, n - 1, n);
}

}  // namespace tarvo::indicators::volume
