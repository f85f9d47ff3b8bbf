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

std::vector<double> supertrend(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction) {
  const auto atr = volatility::atr(high, low, close, n);
  std::vector<double> out(atr.size(), kNaN);
  run_bands(high, low, close, atr, multiplier, direction, out.data());
  return out;
}

std::optional<ResumeState> supertrend_final_state(Series high, Series low, Series close, std::size_t n,
                                                  double multiplier) {
  const auto a = volatility::atr_final_state(high, low, close, n);
  if (!a) return std::nullopt;
  const auto atr = volatility::atr(high, low, close, n);
  const auto b = run_bands(high, low, close, atr, multiplier, false, nullptr);
  if (!b) return std::nullopt;
  return ResumeState{b->dir, b->upper, b->lower, close[atr.size() - 1], (*a)[0]};
}

ResumeResult supertrend_resume(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({high, low, close});
  if (!kernels::resume_fits(start, len, state, 5)) return std::nullopt;
  auto atr = volatility::atr_resume(high, low, close, n, start, ResumeState{state[4]});
  if (!atr) return std::nullopt;
  Bands b{state[0], state[1], state[2]};
  double pc = state[3];
  std::vector<double>& out = atr->first;  // overwritten bar by bar
  for (std::size_t i = start; i < len; ++i) {
    b.step(high[i], low[i], close[i], pc, out[i - start], multiplier);
    out[i - start] = b.line(direction);
    pc = close[i];
  }
  return kernels::Resumed{std::move(out), ResumeState{b.dir, b.upper, b.lower, pc, atr->second[0]}};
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
  const double k = std::fmax(a, b);
  const double num = ((c - o) * 0.5 + (c - pc)) + (pc - po) * 0.25;
  const double q = std::fabs(pc - po) * 0.25 + r;
  if (q == 0.0) return 0.0;
  return (k / limit) * ((num / q) * 50.0);
}

// Williams A/D contribution of one bar; fmin/fmax pass over a NaN operand.
double wad_step(double h, double l, double c, double pc) {
  if (c > pc) return c - std::fmin(pc, l);
  if (c < pc) return c - std::fmax(pc, h);
  return 0.0;
}

}  // namespace

std::vector<double> asi(Series open, Series high, Series low, Series close, double limit) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> out(len, kNaN);
  if (len == 0) return out;
  double sum = out[0] = 0.0;
  for (std::size_t i = 1; i < len; ++i)
    out[i] = sum += swing_index(open[i], high[i], low[i], close[i], close[i - 1], open[i - 1], limit);
  return out;
}

std::optional<ResumeState> asi_final_state(Series open, Series high, Series low, Series close, double limit) {
  const std::size_t len = shortest({open, high, low, close});
  if (len == 0) return std::nullopt;
  const auto line = asi(open, high, low, close, limit);
  return ResumeState{line[len - 1], close[len - 1], open[len - 1]};
}

ResumeResult asi_resume(Series open, Series high, Series low, Series close, double limit, std::size_t start,
                        const ResumeState& state) {
  const std::size_t len = shortest({open, high, low, close});
  if (!kernels::resume_fits(start, len, state, 3)) return std::nullopt;
  double sum = state[0], pc = state[1], po = state[2];
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    out[i - start] = sum += swing_index(open[i], high[i], low[i], close[i], pc, po, limit);
    pc = close[i];
    po = open[i];
  }
  return kernels::Resumed{std::move(out), ResumeState{sum, pc, po}};
}

std::vector<double> wad(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  std::vector<double> out(len, kNaN);
  if (len == 0) return out;
  double sum = out[0] = 0.0;
  for (std::size_t i = 1; i < len; ++i) out[i] = sum += wad_step(high[i], low[i], close[i], close[i - 1]);
  return out;
}

std::optional<ResumeState> wad_final_state(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  if (len == 0) return std::nullopt;
  return ResumeState{wad(high, low, close)[len - 1], close[len - 1]};
}

ResumeResult wad_resume(Series high, Series low, Series close, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({high, low, close});
  if (!kernels::resume_fits(start, len, state, 2)) return std::nullopt;
  double sum = state[0], pc = state[1];
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    out[i - start] = sum += wad_step(high[i], low[i], close[i], pc);
    pc = close[i];
  }
  return kernels::Resumed{std::move(out), ResumeState{sum, pc}};
}

}  // namespace tarvo::indicators::trend
