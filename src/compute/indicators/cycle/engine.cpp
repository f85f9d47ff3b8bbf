/*
 * Steps the engine one price at a time and turns its smoothed price and period into a phase.
 * Priming fills the sums before the first step; after that each step builds on what the last one
 * left, so bars must come in order and without gaps. The phase tracker takes a step's outputs and
 * sums over a window as long as the rounded period.
 */
#include "compute/indicators/cycle/engine.hpp"

#include <math.h>  // sincos

#include <cmath>

namespace tarvo::indicators::cycle {

void HtCoreState::prime(const double* p) {
  sum = ((p[0] + p[1]) + p[2]) + p[3];
  // Less the sum, each price's weight is already one lower, as the next bar needs: prices 1, 2, 3,
  // 4 give sum 10 and rest 30 - 10 = 20, and a next price of 5 gives w = 20 + 20 = 40, which is
  // 4*5 + 3*4 + 2*3 + 2.
  rest = (((p[0] + 2.0 * p[1]) + 3.0 * p[2]) + 4.0 * p[3]) - sum;
  for (std::size_t k = 4; k < kFirstBar; ++k) {
    const double w = 4.0 * p[k] + rest;
    sum = (sum + p[k]) - p[k - 4];
    rest = w - sum;
  }
  leaving = p[8];
}

HtRow HtCoreState::step(double x, double x3, bool odd) {
  sum = (sum + x) - leaving;
  const double w = 4.0 * x + rest;
  rest = w - sum;
  leaving = x3;
  const double sp = w * 0.1;
  const double a = std::fma(0.075, period, 0.54);

  const unsigned par = odd ? 0U : 1U;
  const double d = detrender.step(sp, par, ring, a);
  const double q = q1.step(d, par, ring, a);
  // I1 is D of three bars before, passed along through the other parity.
  double i1;
  if (odd) {
    i1 = i1_odd;
    // Must come before d_odd is overwritten: the next even bar then reads the D of three bars
    // before it.
    i1_even = d_odd;
    d_odd = d;
  } else {
    i1 = i1_even;
    i1_odd = d_even;
    d_even = d;
  }
  const double j_i = ji.step(i1, par, ring, a);
  const double j_q = jq.step(q, par, ring, a);
  // Moves on only after an even bar, so each parity comes back to a slot after three bars of its
  // own and finds its input of six bars before.
  if (!odd) ring = ring == 2 ? 0 : ring + 1;

  const double i2_new = 0.2 * (i1 - j_q) + 0.8 * i2;
  const double q2_new = 0.2 * (q + j_i) + 0.8 * q2;
  re = 0.2 * (i2_new * i2 + q2_new * q2) + 0.8 * re;
  im = 0.2 * (i2_new * q2 - q2_new * i2) + 0.8 * im;
  i2 = i2_new;
  q2 = q2_new;

  double c = period;
  if (re != 0.0 && im != 0.0) c = 360.0 / (std::atan(im / re) * kRadToDeg);
  // The limits relative to the last period come first, so the range 6 to 50 has the last word:
  // from period 0, c is cut to 0, raised to 6, and the new period is 0.2 * 6 = 1.2. A NaN fails
  // these comparisons and stays NaN.
  if (c > 1.5 * period) c = 1.5 * period;
  if (c < 0.67 * period) c = 0.67 * period;
  if (c < 6.0) c = 6.0;
  else if (c > 50.0) c = 50.0;
  period = 0.8 * period + 0.2 * c;
  smooth_period = 0.33 * period + 0.67 * smooth_period;
  return {smooth_period, sp, i1, q};
}

ResumeState HtCoreState::serialize() const {
  std::array<double, kCoreFloats> a;
  const_cast<HtCoreState&>(*this).fields().save(a.data());  // saving writes no member
  return ResumeState(a.begin(), a.end());
}

std::optional<HtCoreState> ht_core_resume_setup(const ResumeState& state, std::size_t start) {
  if (start <= kFirstBar || state.size() < kCoreFloats) return std::nullopt;
  HtCoreState e;
  if (!e.fields().load(state.data())) return std::nullopt;
  return e;
}

std::vector<HtRow> ht_core(std::span<const double> values) {
  std::vector<HtRow> rows(values.size());
  if (values.size() <= kFirstBar) return rows;
  HtCoreState e;
  e.prime(values.data());
  for (std::size_t i = kFirstBar; i < values.size(); ++i) rows[i] = e.step(values.data(), i);
  return rows;
}

const DftTwiddle& DFT_TWIDDLE() {
  static const DftTwiddle table = [] {
    DftTwiddle t{};
    for (std::size_t n = 1; n <= kRing; ++n) {
      const double q = 6.283185307179586 / static_cast<double>(n);
      for (std::size_t k = 0; k < n; ++k) ::sincos(static_cast<double>(k) * q, &t[n][k].first, &t[n][k].second);
    }
    return t;
  }();
  return table;
}

std::size_t period_count(double smooth_period) {
  const double r = std::floor(smooth_period + 0.5);
  // Negated so that NaN, which fails the comparison, gives 0 too and does not reach the cast.
  if (!(r >= 0.0)) return 0;
  return r >= static_cast<double>(kRing) ? kRing : static_cast<std::size_t>(r);
}

double DcPhase::push(double smooth_price, double smooth_period) {
  ring[index] = smooth_price;
  const std::size_t n = period_count(smooth_period);
  const auto& row = DFT_TWIDDLE()[n];
  double real = 0.0, imag = 0.0;
  // Backwards from the slot just written: slots index..0, then 49 down.
  const std::size_t head = n < index + 1 ? n : index + 1;
  std::size_t k = 0;
  for (; k < head; ++k) {
    const double v = ring[index - k];
    real += row[k].first * v;
    imag += row[k].second * v;
  }
  for (; k < n; ++k) {
    const double v = ring[index + kRing - k];
    real += row[k].first * v;
    imag += row[k].second * v;
  }

  double phase;
  if (imag != 0.0 && !std::isnan(imag)) {
    phase = 360.0 / smooth_period + (std::atan(real / imag) * kRadToDeg + 90.0);
    // Tells apart the half turns atan cannot: at period 20, real = imag > 0 gives 18 + 45 + 90 =
    // 153, and both negative give 333, which the wrap below turns into -27.
    if (imag < 0.0) phase += 180.0;
  } else {
    double base = previous;
    if (imag == 0.0 && real != 0.0) base = (real < 0.0 ? -90.0 : 90.0) + previous;
    phase = 360.0 / smooth_period + (base + 90.0);
  }
  if (phase > 315.0) phase -= 360.0;
  previous = phase;
  index = index + 1 == kRing ? 0 : index + 1;
  return phase;
}

}  // namespace tarvo::indicators::cycle
