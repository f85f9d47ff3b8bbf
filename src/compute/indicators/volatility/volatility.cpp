#include "compute/indicators/volatility/volatility.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::volatility {
namespace {

std::size_t common(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return std::min({h.size(), l.size(), c.size()});
}

// State of both averages: the average true range.
struct AtrSlots {
  double atr;
};

// Turns average true ranges into percentages of the close, in place.
void normalise(std::span<double> a, std::span<const double> close) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = (a[i] / close[i]) * 100.0;
}

}  // namespace

TARVO_CLONES
std::vector<double> tr(std::span<const double> high, std::span<const double> low, std::span<const double> close) {
  return kernels::per_bar(common(high, low, close), 1,
                          [&](std::size_t i) { return true_range(high[i], low[i], close[i - 1]); });
}

namespace {

// The seeded Wilder walk of atr over the true ranges, formed bar by bar (bar
// 0 has none): sink(i, value) from the seed on; the value after the last bar,
// or nothing when fewer than n ranges are valid.
template <class Sink>
std::optional<double> atr_walk(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                               std::size_t n, Sink&& sink) {
  if (n == 0) return std::nullopt;
  const std::size_t len = common(h, l, c);
  std::size_t count = 0, i = 1;
  double sum = 0.0;
  for (; i < len; ++i) {
    const double r = true_range(h[i], l[i], c[i - 1]);
    if (std::isnan(r)) continue;
    sum += r;
    if (++count == n) break;
  }
  if (count < n) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  const double a = rule.a, b = rule.b;
  double f = sum / static_cast<double>(n);
  sink(i, f);
  for (++i; i < len; ++i) {
    f = std::fma(f, a, b * true_range(h[i], l[i], c[i - 1]));
    sink(i, f);
  }
  return f;
}

}  // namespace

TARVO_CLONES
std::vector<double> atr(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n) {
  std::vector<double> out = kernels::nan_vector(common(high, low, close));
  double* o = out.data();
  atr_walk(high, low, close, n, [o](std::size_t i, double a) { o[i] = a; });
  return out;
}

TARVO_CLONES
std::vector<double> natr(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(common(high, low, close));
  double* o = out.data();
  const double* c = close.data();
  atr_walk(high, low, close, n, [o, c](std::size_t i, double a) { o[i] = (a / c[i]) * 100.0; });
  return out;
}

TARVO_CLONES
std::optional<ResumeState> atr_final_state(std::span<const double> high, std::span<const double> low,
                                           std::span<const double> close, std::size_t n) {
  const auto a = atr_walk(high, low, close, n, [](std::size_t, double) {});
  if (!a) return std::nullopt;
  return kernels::store_state(AtrSlots{*a});
}

TARVO_CLONES
ResumeResult atr_resume(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = common(high, low, close);
  auto s = kernels::resume_slots<AtrSlots>(start, len, state);
  if (n == 0 || start == 0 || !s) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  std::vector<double> out(len - start);
  for (std::size_t t = start; t < len; ++t)
    out[t - start] = s->atr = rule.step(s->atr, true_range(high[t], low[t], close[t - 1]));
  return kernels::Resumed{std::move(out), kernels::store_state(*s)};
}

TARVO_CLONES
ResumeResult natr_resume(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n, std::size_t start, const ResumeState& state) {
  auto r = atr_resume(high, low, close, n, start, state);
  if (r) normalise(r->first, close.subspan(start));
  return r;
}

}  // namespace tarvo::indicators::volatility
