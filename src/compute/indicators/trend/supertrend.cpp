// SuperTrend, the accumulative swing index and Williams A/D in their three forms.
#include <cmath>

#include "compute/indicators/trend/trend.hpp"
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

namespace {

// Swing index of one bar. A zero divisor (no range and no move between the
// previous open and close) adds nothing instead of an infinity or NaN that
// would stay in the sum for good.
double swing_index(double o, double h, double lo, double c, double pc, double po, double limit) {
  const double a = std::fabs(h - pc), b = std::fabs(lo - pc), r3 = std::fabs(h - lo);
  double r;
  if (a >= b && a >= r3) r = a - 0.5 * b;
  else if (b >= r3 && b >= a) r = b - 0.5 * a;
  else r = r3;
  const double k = kernels::max_num(a, b);
  const double num = ((c - o) * 0.5 + (c - pc)) + (pc - po) * 0.25;
  const double q = std::fabs(pc - po) * 0.25 + r;
  if (q == 0.0) return 0.0;
  return (k / limit) * ((num / q) * 50.0);
}

// Williams A/D contribution of one bar; fmin/fmax pass over a NaN operand.
double wad_step(double h, double l, double c, double pc) {
  if (c > pc) return c - kernels::min_num(pc, l);
  if (c < pc) return c - kernels::max_num(pc, h);
  return 0.0;
}

}  // namespace

namespace {

// The swing index total and the bar the next one swings from.
struct SwingSum {
  double sum, close, open;
  double step(double o, double h, double l, double c, double limit) {
    sum += swing_index(o, h, l, c, close, open, limit);
    close = c;
    open = o;
    return sum;
  }
};

// The Williams A/D total and the close the next bar compares with.
struct WadSum {
  double sum, close;
  double step(double h, double l, double c) {
    sum += wad_step(h, l, c, close);
    close = c;
    return sum;
  }
};

// Both totals are 0 at bar 0 and step over every later bar.
SwingSum swing_from_first(Series o, Series h, Series l, Series c, std::size_t len, double limit, double* out) {
  SwingSum s{0.0, c[0], o[0]};
  if (out) out[0] = 0.0;
  for (std::size_t i = 1; i < len; ++i) {
    const double v = s.step(o[i], h[i], l[i], c[i], limit);
    if (out) out[i] = v;
  }
  return s;
}

WadSum wad_from_first(Series h, Series l, Series c, std::size_t len, double* out) {
  WadSum w{0.0, c[0]};
  if (out) out[0] = 0.0;
  for (std::size_t i = 1; i < len; ++i) {
    const double v = w.step(h[i], l[i], c[i]);
    if (out) out[i] = v;
  }
  return w;
}

}  // namespace

TARVO_CLONES
std::vector<double> asi(Series open, Series high, Series low, Series close, double limit) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> out = kernels::nan_vector(len);
  if (len) swing_from_first(open, high, low, close, len, limit, out.data());
  return out;
}

TARVO_CLONES
std::optional<ResumeState> asi_final_state(Series open, Series high, Series low, Series close, double limit) {
  const std::size_t len = shortest({open, high, low, close});
  if (len == 0) return std::nullopt;
  return kernels::store_state(swing_from_first(open, high, low, close, len, limit, nullptr));
}

TARVO_CLONES
kernels::BatchState asi_run(Series open, Series high, Series low, Series close, double limit) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> out = kernels::nan_vector(len);
  if (len == 0) return {std::move(out), std::nullopt};
  const SwingSum s = swing_from_first(open, high, low, close, len, limit, out.data());
  return {std::move(out), kernels::store_state(s)};
}

TARVO_CLONES
ResumeResult asi_resume(Series open, Series high, Series low, Series close, double limit, std::size_t start,
                        const ResumeState& state) {
  const std::size_t len = shortest({open, high, low, close});
  auto s = kernels::resume_slots<SwingSum>(start, len, state);
  if (!s) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = s->step(open[i], high[i], low[i], close[i], limit);
  return kernels::Resumed{std::move(out), kernels::store_state(*s)};
}

TARVO_CLONES
std::vector<double> wad(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  std::vector<double> out = kernels::nan_vector(len);
  if (len) wad_from_first(high, low, close, len, out.data());
  return out;
}

TARVO_CLONES
std::optional<ResumeState> wad_final_state(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  if (len == 0) return std::nullopt;
  return kernels::store_state(wad_from_first(high, low, close, len, nullptr));
}

TARVO_CLONES
kernels::BatchState wad_run(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  std::vector<double> out = kernels::nan_vector(len);
  if (len == 0) return {std::move(out), std::nullopt};
  const WadSum w = wad_from_first(high, low, close, len, out.data());
  return {std::move(out), kernels::store_state(w)};
}

TARVO_CLONES
ResumeResult wad_resume(Series high, Series low, Series close, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({high, low, close});
  auto w = kernels::resume_slots<WadSum>(start, len, state);
  if (!w) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = w->step(high[i], low[i], close[i]);
  return kernels::Resumed{std::move(out), kernels::store_state(*w)};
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
