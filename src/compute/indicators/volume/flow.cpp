#include <cmath>

#include "compute/kernels/series.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::group_a {
namespace {

using composite::shortest;
using kernels::kNaN;
using kernels::StepRule;

}  // namespace

std::vector<double> efi_raw(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out(len, kNaN);
  for (std::size_t i = 1; i < len; ++i) out[i] = (close[i] - close[i - 1]) * volume[i];
  return out;
}

std::vector<double> efi(Series close, Series volume, std::size_t n) { return ma::ema(efi_raw(close, volume), n); }

std::optional<ResumeState> efi_final_state(Series close, Series volume, std::size_t n) {
  const auto raw = efi_raw(close, volume);
  const auto e = ma::ema_final_state(raw, n);
  if (!e) return std::nullopt;
  return ResumeState{(*e)[0], close[raw.size() - 1]};
}

ResumeResult efi_resume(Series close, Series volume, std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({close, volume});
  if (!kernels::resume_fits(start, len, state, 2)) return std::nullopt;
  const auto rule = StepRule::ema_period(n);
  double e = state[0], pc = state[1];
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    out[i - start] = e = rule.step(e, (close[i] - pc) * volume[i]);
    pc = close[i];
  }
  return kernels::Resumed{std::move(out), ResumeState{e, pc}};
}

namespace {

// Both averages of the range have period 9 (alpha 0.2) whatever n is.
constexpr std::size_t kMassSpan = 9;

struct MassRatios {
  std::vector<double> e1, e2, q;
};

MassRatios mass_ratios(Series high, Series low) {
  const std::size_t len = shortest({high, low});
  std::vector<double> range(len);
  for (std::size_t i = 0; i < len; ++i) range[i] = high[i] - low[i];
  MassRatios m;
  m.e1 = ma::ema(range, kMassSpan);
  m.e2 = ma::ema(m.e1, kMassSpan);
  m.q.resize(len);
  for (std::size_t i = 0; i < len; ++i) m.q[i] = m.e1[i] / m.e2[i];
  return m;
}

}  // namespace

std::vector<double> mass_index(Series high, Series low, std::size_t n) {
  auto out = kernels::sma(mass_ratios(high, low).q, n);
  const double nd = static_cast<double>(n);
  for (double& v : out) v *= nd;
  return out;
}

// The window sum is kept the way the simple average keeps it: a running sum
// of the finite ratios, with NaN and infinities counted apart. On finite
// ratios that is the plain running sum; after a stretch of 0/0 ratios (both
// averages decayed to exactly 0 over a long flat run) the resumed column
// recovers exactly as the batch one does.
std::optional<ResumeState> mass_index_final_state(Series high, Series low, std::size_t n) {
  const auto m = mass_ratios(high, low);
  const std::size_t len = m.q.size(), p = kernels::leading_nan(m.q);
  if (n == 0 || n > len - p) return std::nullopt;
  kernels::WindowSum w;
  for (std::size_t i = 0; i < len; ++i) {
    w.add(m.q[i]);
    if (i >= n) w.remove(m.q[i - n]);
  }
  ResumeState st{m.e1[len - 1], m.e2[len - 1], w.sum};
  st.insert(st.end(), m.q.end() - static_cast<std::ptrdiff_t>(n), m.q.end());
  return st;
}

ResumeResult mass_index_resume(Series high, Series low, std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({high, low});
  if (n == 0 || !kernels::resume_fits(start, len, state, 3) || state.size() - 3 < n) return std::nullopt;
  const auto rule = StepRule::ema_period(kMassSpan);
  double e1 = state[0], e2 = state[1];
  std::vector<double> ring(state.begin() + 3, state.begin() + 3 + static_cast<std::ptrdiff_t>(n));
  kernels::WindowSum w;
  for (double q : ring)
    if (!std::isfinite(q)) w.add(q);  // counts only
  w.sum = state[2];
  const double nd = static_cast<double>(n);
  std::size_t head = 0;  // the oldest ratio
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    e1 = rule.step(e1, high[i] - low[i]);
    e2 = rule.step(e2, e1);
    const double q = e1 / e2;
    w.add(q);
    w.remove(ring[head]);
    ring[head] = q;
    head = head + 1 == n ? 0 : head + 1;
    out[i - start] = w.mean(nd) * nd;
  }
  ResumeState st{e1, e2, w.sum};
  st.insert(st.end(), ring.begin() + static_cast<std::ptrdiff_t>(head), ring.end());
  st.insert(st.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(head));
  return kernels::Resumed{std::move(out), std::move(st)};
}

namespace {

struct VolumeIndex {
  double value, close, volume;
  bool negative;

  // A NaN volume fails the test, so the index carries over.
  void step(double c, double v) {
    if (negative ? v < volume : v > volume) value = value * ((c - close) / close + 1.0);
    close = c;
    volume = v;
  }
  ResumeState state() const { return {value, close, volume}; }
};

struct PriceVolumeTrend {
  double value, close;
  void step(double c, double v) {
    value = value + v * ((c - close) / close);
    close = c;
  }
  ResumeState state() const { return {value, close}; }
};

// Runs a recursion that has a value from bar 0 over bars 1.. of (close,
// volume), writing each value when out is given.
template <class R>
R run_from_first(R r, Series close, Series volume, std::size_t len, double* out) {
  if (out) out[0] = r.value;
  for (std::size_t i = 1; i < len; ++i) {
    r.step(close[i], volume[i]);
    if (out) out[i] = r.value;
  }
  return r;
}

template <class R>
kernels::Resumed resume_from(R r, Series close, Series volume, std::size_t start, std::size_t len) {
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    r.step(close[i], volume[i]);
    out[i - start] = r.value;
  }
  return {std::move(out), r.state()};
}

}  // namespace

std::vector<double> volume_index(Series close, Series volume, bool negative) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out(len, kNaN);
  if (len) run_from_first(VolumeIndex{1000.0, close[0], volume[0], negative}, close, volume, len, out.data());
  return out;
}

std::optional<ResumeState> volume_index_final_state(Series close, Series volume, bool negative) {
  const std::size_t len = shortest({close, volume});
  if (len == 0) return std::nullopt;
  return run_from_first(VolumeIndex{1000.0, close[0], volume[0], negative}, close, volume, len, nullptr).state();
}

ResumeResult volume_index_resume(Series close, Series volume, std::size_t start, const ResumeState& state,
                                 bool negative) {
  const std::size_t len = shortest({close, volume});
  if (!kernels::resume_fits(start, len, state, 3)) return std::nullopt;
  return resume_from(VolumeIndex{state[0], state[1], state[2], negative}, close, volume, start, len);
}

std::vector<double> pvt(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out(len, kNaN);
  if (len) run_from_first(PriceVolumeTrend{0.0, close[0]}, close, volume, len, out.data());
  return out;
}

std::optional<ResumeState> pvt_final_state(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  if (len == 0) return std::nullopt;
  return run_from_first(PriceVolumeTrend{0.0, close[0]}, close, volume, len, nullptr).state();
}

ResumeResult pvt_resume(Series close, Series volume, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({close, volume});
  if (!kernels::resume_fits(start, len, state, 2)) return std::nullopt;
  return resume_from(PriceVolumeTrend{state[0], state[1]}, close, volume, start, len);
}

namespace {

// The first averages of the momentum and of its absolute value.
struct TsiFirst {
  std::vector<double> m1, a1;
};

TsiFirst tsi_first(Series x, std::size_t r) {
  std::vector<double> m(x.size(), kNaN), a(x.size(), kNaN);
  for (std::size_t i = 1; i < x.size(); ++i) {
    m[i] = x[i] - x[i - 1];
    a[i] = std::fabs(m[i]);
  }
  return {ma::ema(m, r), ma::ema(a, r)};
}

}  // namespace

std::vector<double> tsi(Series values, std::size_t r, std::size_t s) {
  const auto f = tsi_first(values, r);
  auto out = ma::ema(f.m1, s);
  const auto a2 = ma::ema(f.a1, s);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (out[i] * 100.0) / a2[i];
  return out;
}

std::optional<ResumeState> tsi_final_state(Series values, std::size_t r, std::size_t s) {
  const auto f = tsi_first(values, r);
  const auto m2 = ma::ema_final_state(f.m1, s);
  const auto a2 = ma::ema_final_state(f.a1, s);
  if (!m2 || !a2) return std::nullopt;
  return ResumeState{f.m1.back(), (*m2)[0], f.a1.back(), (*a2)[0], values.back()};
}

ResumeResult tsi_resume(Series values, std::size_t r, std::size_t s, std::size_t start, const ResumeState& state) {
  const std::size_t len = values.size();
  if (!kernels::resume_fits(start, len, state, 5)) return std::nullopt;
  const auto first = StepRule::ema_period(r), second = StepRule::ema_period(s);
  double m1 = state[0], m2 = state[1], a1 = state[2], a2 = state[3], prev = state[4];
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    const double m = values[i] - prev;
    m1 = first.step(m1, m);
    m2 = second.step(m2, m1);
    a1 = first.step(a1, std::fabs(m));
    a2 = second.step(a2, a1);
    out[i - start] = (m2 * 100.0) / a2;
    prev = values[i];
  }
  return kernels::Resumed{std::move(out), ResumeState{m1, m2, a1, a2, prev}};
}

}  // namespace tarvo::indicators::group_a
