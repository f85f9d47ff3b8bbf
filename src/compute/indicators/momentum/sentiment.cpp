// Sentiment of the bars: the psychological line, the AR and BR ratios and the
// relative vigor index.
#include <array>
#include <cmath>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/window_state.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::momentum {
namespace {

using kernels::per_bar;
using kernels::rolling_sum;
using kernels::shortest;
using Series = std::span<const double>;


using windows::SmaWalk;

// The symmetric weighting at row t of y(k), the value at row k.
template <class Y>
double weighted_at(Y&& y, std::size_t t) {
  return t < 3 ? kernels::kNaN : (y(t - 3) + ((y(t) + 2.0 * y(t - 1)) + 2.0 * y(t - 2))) / 6.0;
}

// numerator / denominator * 100 of two window sums.
std::vector<double> sum_ratio(const std::vector<double>& num, const std::vector<double>& den, std::size_t n) {
  auto out = rolling_sum(num, n);
  const auto d = rolling_sum(den, n);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (out[i] / d[i]) * 100.0;
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> psy(Series values, std::size_t n) {
  std::vector<double> rise(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) rise[i] = values[i] > values[i - 1] ? 1.0 : 0.0;
  auto out = kernels::sma(rise, n);
  for (double& v : out) v *= 100.0;
  return out;
}

TARVO_CLONES
std::vector<double> relative_vigor(Series open, Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> body(len), range(len);
  for (std::size_t i = 0; i < len; ++i) {
    body[i] = close[i] - open[i];
    range[i] = high[i] - low[i];
  }
  auto out = kernels::sma(symmetric_weighting(body), n);
  const auto den = kernels::sma(symmetric_weighting(range), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = out[i] / den[i];
  return out;
}

TARVO_CLONES
std::vector<double> relative_vigor_signal(Series open, Series high, Series low, Series close, std::size_t n) {
  return symmetric_weighting(relative_vigor(open, high, low, close, n));
}

TARVO_CLONES
std::vector<double> brar_ar(Series open, Series high, Series low, std::size_t n) {
  const std::size_t len = shortest({open, high, low});
  std::vector<double> up(len), down(len);
  for (std::size_t i = 0; i < len; ++i) {
    up[i] = high[i] - open[i];
    down[i] = open[i] - low[i];
  }
  return sum_ratio(up, down, n);
}

TARVO_CLONES
std::vector<double> brar_br(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  // fmax passes over a NaN difference: no movement on that bar.
  const auto up = per_bar(len, 1, [&](std::size_t i) { return kernels::max_num(high[i] - close[i - 1], 0.0); });
  const auto down = per_bar(len, 1, [&](std::size_t i) { return kernels::max_num(close[i - 1] - low[i], 0.0); });
  return sum_ratio(up, down, n);
}

namespace {

// The relative vigor index's walk: the averages of the weighted bodies and
// ranges, and the index at the last three rows (newest first) for the
// signal's weighting.
struct VigorWalk {
  SmaWalk body, range;
  double last[3] = {kernels::kNaN, kernels::kNaN, kernels::kNaN};
  static constexpr std::size_t kFloats = 2 * kSmaSlots + 3;

  // The index and the signal at row t; body(k) and range(k) the weighted
  // values at row k.
  template <class B, class R>
  std::pair<double, double> push(std::size_t t, B&& b, R&& r) {
    const double x = body.push(t, b) / range.push(t, r);
    const double sig = t < 3 ? kernels::kNaN : (last[2] + ((x + 2.0 * last[0]) + 2.0 * last[1])) / 6.0;
    last[2] = last[1];
    last[1] = last[0];
    last[0] = x;
    return {x, sig};
  }
  void save(double* o) const {
    o = range.save(body.save(o));
    o[0] = last[0];
    o[1] = last[1];
    o[2] = last[2];
  }
  bool load(const ResumeState& st, std::size_t row) {
    if (st.size() < kFloats || !body.load(st.data(), row) || !range.load(st.data() + kSmaSlots, row)) return false;
    for (std::size_t k = 0; k < 3; ++k) last[k] = st[2 * kSmaSlots + k];
    return true;
  }
  ResumeState state() const {
    ResumeState st(kFloats);
    st.reserve(kFloats + 1);
    save(st.data());
    return st;
  }
};

// The weighted bodies and ranges at row t of rows handed from `origin` on.
struct VigorRows {
  Series open, high, low, close;
  std::size_t origin;
  double body(std::size_t t) const {
    return weighted_at([this](std::size_t k) { return close[k - origin] - open[k - origin]; }, t);
  }
  double range(std::size_t t) const {
    return weighted_at([this](std::size_t k) { return high[k - origin] - low[k - origin]; }, t);
  }
};

// The walk's state after `len` rows: each average from its last anchor up
// to three rows before the end, then the last three rows walked.
VigorWalk vigor_end(const VigorRows& rows, std::size_t len, std::size_t n) {
  auto b = [&rows](std::size_t t) { return rows.body(t); };
  auto r = [&rows](std::size_t t) { return rows.range(t); };
  const std::size_t base = len < 3 ? 0 : len - 3;
  VigorWalk w{SmaWalk::end(base, n, b), SmaWalk::end(base, n, r)};
  for (std::size_t t = base; t < len; ++t) w.push(t, b, r);
  return w;
}

}  // namespace

TARVO_CLONES
std::optional<ResumeState> relative_vigor_final_state(Series open, Series high, Series low, Series close,
                                                      std::size_t n) {
  if (n == 0) return std::nullopt;
  return vigor_end(VigorRows{open, high, low, close, 0}, shortest({open, high, low, close}), n).state();
}

TARVO_CLONES
ResumeResult relative_vigor_resume(Series open, Series high, Series low, Series close, std::size_t n, bool signal,
                                   std::size_t start, const ResumeState& state, std::size_t origin) {
  const std::size_t len = shortest({open, high, low, close});
  if (n == 0 || start > len || !windows::has_rows(start, origin, n + 3)) return std::nullopt;
  VigorWalk w{SmaWalk{n}, SmaWalk{n}};
  if (!w.load(state, origin + start)) return std::nullopt;
  const VigorRows rows{open, high, low, close, origin};
  auto b = [&rows](std::size_t t) { return rows.body(t); };
  auto r = [&rows](std::size_t t) { return rows.range(t); };
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    const auto [x, sig] = w.push(origin + i, b, r);
    out[i - start] = signal ? sig : x;
  }
  return windows::resumed(std::move(out), w.state());
}

TARVO_CLONES
RelativeVigorLines relative_vigor_lines(Series open, Series high, Series low, Series close, std::size_t n) {
  RelativeVigorLines r;
  r.index = relative_vigor(open, high, low, close, n);
  r.signal = symmetric_weighting(r.index);
  if (n == 0) return r;
  // The averages' walks from their last anchors; the last three values of
  // the index as the batch formed them.
  const std::size_t len = shortest({open, high, low, close});
  const VigorRows rows{open, high, low, close, 0};
  VigorWalk w{SmaWalk::end(len, n, [&rows](std::size_t t) { return rows.body(t); }),
              SmaWalk::end(len, n, [&rows](std::size_t t) { return rows.range(t); })};
  for (std::size_t k = 0; k < 3 && k < len; ++k) w.last[k] = r.index[len - 1 - k];
  r.state = w.state();
  return r;
}

TARVO_CLONES
std::vector<double> symmetric_weighting(std::span<const double> y) {
  return per_bar(y.size(), 3, [&](std::size_t i) { return (y[i - 3] + ((y[i] + 2.0 * y[i - 1]) + 2.0 * y[i - 2])) / 6.0; });
}

}  // namespace tarvo::indicators::momentum
