// Price levels: the floor-trader pivot points, CDP and MIKE.
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::transform {
namespace {

using kernels::per_bar;
using kernels::shortest;
using statistic::extremes;
using Series = std::span<const double>;

}  // namespace

// Each row's level comes from the bar before it, the switch choosing a formula on that bar's mean
// p. With high 12, low 9 and close 12, p is 11 and codes 0 to 6 give 11, 13, 10, 14, 8, 16 and 7.
TARVO_CLONES
std::vector<double> pivot_points(Series high, Series low, Series close, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  // Rows start at 1 because the lambda reads i - 1; at row 0 the unsigned index would wrap and
  // read far outside the spans.
  return per_bar(len, 1, [&](std::size_t i) {
    const double h = high[i - 1], l = low[i - 1], c = close[i - 1];
    const double p = (h + l + c) / 3.0;
    switch (line) {
      case 0: return p;
      case 1: return 2.0 * p - l;
      case 2: return 2.0 * p - h;
      case 3: return (h - l) + p;
      case 4: return p - (h - l);
      case 5: return h + (p - l) * 2.0;
      default: return l - (h - p) * 2.0;
    }
  });
}

// The centre counts the close twice, unlike the pivot's plain mean. With high 12, low 8 and close
// 11, d is 42 * 0.25 = 10.5, and codes 0 to 4 give 10.5, 14.5, 13, 9 and 6.5.
TARVO_CLONES
std::vector<double> cdp(Series high, Series low, Series close, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  return per_bar(len, 1, [&](std::size_t i) {
    const double h = high[i - 1], l = low[i - 1], c = close[i - 1];
    const double d = (h + l + c * 2.0) * 0.25;
    switch (line) {
      case 0: return d;
      case 1: return (h - l) + d;
      case 2: return d * 2.0 - l;
      case 3: return d * 2.0 - h;
      default: return d - (h - l);
    }
  });
}

TARVO_CLONES
std::vector<double> mike(Series high, Series low, Series close, std::size_t n, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  auto [hh, ll] = extremes(high, low, len, n);
  for (std::size_t i = 0; i < len; ++i) {
    // hh is also the output buffer, so its window high is read into h before the switch overwrites
    // the row. With t 10, h 13 and l 8, codes 0 to 5 give 12, 15, 18, 7, 5 and 3.
    const double t = ((high[i] + low[i]) + close[i]) / 3.0, h = hh[i], l = ll[i];
    switch (line) {
      case 0: hh[i] = t + (t - l); break;
      case 1: hh[i] = t + (h - l); break;
      case 2: hh[i] = h * 2.0 - l; break;
      case 3: hh[i] = t - (h - t); break;
      case 4: hh[i] = t - (h - l); break;
      default: hh[i] = l * 2.0 - h; break;
    }
  }
  // hh names a part of what extremes returned, so the return cannot be elided; the move hands the
  // buffer over.
  return std::move(hh);
}

// The level families: the centre of the previous bar once, each line from
// it in its own pass (one output stream at a time keeps the writes at
// memory speed).

TARVO_CLONES
std::array<std::vector<double>, 7> pivot_levels(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  const double *h = high.data(), *l = low.data(), *c = close.data();
  std::vector<double> p = per_bar(len, 1, [=](std::size_t i) { return (h[i - 1] + l[i - 1] + c[i - 1]) / 3.0; });
  const double* q = p.data();
  // q[i] already holds the centre of bar i - 1, so it pairs with h[i - 1] and l[i - 1]; q[i - 1]
  // would mix two bars.
  auto line = [&](auto f) { return per_bar(len, 1, [=](std::size_t i) { return f(q[i], h[i - 1], l[i - 1]); }); };
  auto r1 = line([](double pv, double, double lo) { return 2.0 * pv - lo; });
  auto s1 = line([](double pv, double hi, double) { return 2.0 * pv - hi; });
  auto r2 = line([](double pv, double hi, double lo) { return (hi - lo) + pv; });
  auto s2 = line([](double pv, double hi, double lo) { return pv - (hi - lo); });
  auto r3 = line([](double pv, double hi, double lo) { return hi + (pv - lo) * 2.0; });
  auto s3 = line([](double pv, double hi, double lo) { return lo - (hi - pv) * 2.0; });
  // p is moved out only here because q points into its buffer and each line above reads through
  // it.
  return {std::move(p), std::move(r1), std::move(s1), std::move(r2), std::move(s2), std::move(r3), std::move(s3)};
}

TARVO_CLONES
std::array<std::vector<double>, 5> cdp_levels(Series high, Series low, Series close) {
  const std::size_t len = shortest({high, low, close});
  const double *h = high.data(), *l = low.data(), *c = close.data();
  // Grouped operation for operation as in cdp, as are the lines below; regrouping one of the two
  // alone could make their last bits differ.
  std::vector<double> d = per_bar(len, 1, [=](std::size_t i) { return (h[i - 1] + l[i - 1] + c[i - 1] * 2.0) * 0.25; });
  const double* q = d.data();
  auto line = [&](auto f) { return per_bar(len, 1, [=](std::size_t i) { return f(q[i], h[i - 1], l[i - 1]); }); };
  auto ah = line([](double dv, double hi, double lo) { return (hi - lo) + dv; });
  auto nh = line([](double dv, double, double lo) { return dv * 2.0 - lo; });
  auto nl = line([](double dv, double hi, double) { return dv * 2.0 - hi; });
  auto al = line([](double dv, double hi, double lo) { return dv - (hi - lo); });
  return {std::move(d), std::move(ah), std::move(nh), std::move(nl), std::move(al)};
}

TARVO_CLONES
std::array<std::vector<double>, 6> mike_levels(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  // Unlike in mike, hh and ll must stay unchanged, since each of the six passes reads both.
  const auto [hh, ll] = extremes(high, low, len, n);
  const double *h = high.data(), *l = low.data(), *c = close.data(), *hv = hh.data(), *lv = ll.data();
  auto line = [&](auto f) {
    // Row i reads bar i itself, so there is no start at row 1 here; the typical price is worked
    // out again in each pass, not stored.
    return kernels::from_bars(len, [=](std::size_t i) { return f(((h[i] + l[i]) + c[i]) / 3.0, hv[i], lv[i]); });
  };
  return {line([](double t, double, double lo) { return t + (t - lo); }),
          line([](double t, double hi, double lo) { return t + (hi - lo); }),
          line([](double, double hi, double lo) { return hi * 2.0 - lo; }),
          line([](double t, double hi, double) { return t - (hi - t); }),
          line([](double t, double hi, double lo) { return t - (hi - lo); }),
          line([](double, double hi, double lo) { return lo * 2.0 - hi; })};
}

}  // namespace tarvo::indicators::transform
