#include <cmath>
#include <cstring>

#include "compute/kernels/series.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::group_a {
namespace {

using composite::percent_change;
using composite::shortest;
using kernels::kNaN;

// How many of x[0..n) are strictly below c (a NaN never is), two lanes at a
// time: a true lane of a vector comparison is -1.
std::size_t count_below(const double* x, std::size_t n, double c) {
  using V2 = double __attribute__((vector_size(16)));
  using L2 = long long __attribute__((vector_size(16)));
  const V2 cc = {c, c};
  L2 a = {0, 0}, b = {0, 0};
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    V2 u, v;
    std::memcpy(&u, x + j, sizeof u);
    std::memcpy(&v, x + j + 2, sizeof v);
    a -= u < cc;
    b -= v < cc;
  }
  a += b;
  auto count = static_cast<std::size_t>(a[0] + a[1]);
  for (; j < n; ++j) count += x[j] < c;
  return count;
}

}  // namespace

// The window sums are the plain running sums of the window sum kernel, with
// NaN counted apart: a flat bar's 0/0 money flow makes the windows that hold
// it NaN instead of every later bar. mean(1.0) is the finite sum itself.
std::vector<double> cmf(Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, close, volume});
  std::vector<double> out(len, kNaN);
  if (n == 0 || n > len) return out;
  std::vector<double> mfv(len);
  for (std::size_t i = 0; i < len; ++i)
    mfv[i] = volume[i] * (((close[i] - low[i]) - (high[i] - close[i])) / (high[i] - low[i]));
  kernels::WindowSum flow, vol;
  for (std::size_t i = 0; i < len; ++i) {
    flow.add(mfv[i]);
    vol.add(volume[i]);
    if (i + 1 < n) continue;
    out[i] = flow.mean(1.0) / vol.mean(1.0);
    flow.remove(mfv[i + 1 - n]);
    vol.remove(volume[i + 1 - n]);
  }
  return out;
}

std::vector<double> dpo(Series values, std::size_t n) {
  auto out = kernels::sma(values, n);
  const std::size_t k = n / 2;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i > k ? values[i - k - 1] - out[i] : kNaN;
  return out;
}

std::vector<double> emv(Series high, Series low, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, volume});
  std::vector<double> raw(len, kNaN);
  for (std::size_t i = 1; i < len; ++i) {
    const double move = (high[i] + low[i]) * 0.5 - (high[i - 1] + low[i - 1]) * 0.5;
    raw[i] = move / ((volume[i] / 1e8) / (high[i] - low[i]));
  }
  return kernels::sma(raw, n);
}

std::vector<double> kst(Series values) {
  const auto s1 = kernels::sma(percent_change(values, 10), 10);
  const auto s2 = kernels::sma(percent_change(values, 15), 10);
  const auto s3 = kernels::sma(percent_change(values, 20), 10);
  auto out = kernels::sma(percent_change(values, 30), 15);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ((s1[i] + (s2[i] + s2[i])) + s3[i] * 3.0) + out[i] * 4.0;
  return out;
}

std::vector<double> psy(Series values, std::size_t n) {
  std::vector<double> rise(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) rise[i] = values[i] > values[i - 1] ? 1.0 : 0.0;
  auto out = kernels::sma(rise, n);
  for (double& v : out) v *= 100.0;
  return out;
}

std::vector<double> chop(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  auto out = kernels::sma(volatility::tr(high, low, close), n);
  const auto hh = oscillators::hhv(high.first(len), n);
  const auto ll = kernels::rolling_min(low.first(len), n);
  const double nd = static_cast<double>(n), scale = std::log10(nd);
  for (std::size_t i = 0; i < len; ++i) out[i] = (std::log10((out[i] * nd) / (hh[i] - ll[i])) * 100.0) / scale;
  return out;
}

std::vector<double> crsi(Series values, std::size_t rsi_period, std::size_t streak_period, std::size_t rank_period) {
  const std::size_t len = values.size();
  std::vector<double> streak(len, 0.0);
  for (std::size_t i = 1; i < len; ++i) {
    const double s = streak[i - 1];
    if (values[i] > values[i - 1]) streak[i] = s > 0.0 ? s + 1.0 : 1.0;
    else if (values[i] < values[i - 1]) streak[i] = s < 0.0 ? s - 1.0 : -1.0;
  }
  auto out = oscillators::rsi(values, rsi_period);
  const auto r2 = oscillators::rsi(streak, streak_period);
  const auto ch = percent_change(values, 1);
  const std::size_t k = rank_period;
  const double kd = static_cast<double>(k);
  for (std::size_t i = 0; i < len; ++i) {
    const double c = ch[i];
    double rank = kNaN;
    if (i > k) rank = std::isnan(c) ? 0.0 : (static_cast<double>(count_below(ch.data() + (i - k), k, c)) / kd) * 100.0;
    out[i] = ((out[i] + r2[i]) + rank) / 3.0;
  }
  return out;
}

}  // namespace tarvo::indicators::group_a
