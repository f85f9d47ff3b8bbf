// The states and resumes of the band lines, and the squeeze's two lines:
// each state is the slots of its walks (walks.hpp) after the last bar, and a
// resume pushes the new rows through the same walks.
#include <algorithm>
#include <cmath>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::bands {
namespace {

using kernels::kNaN;
using kernels::shortest;
using walks::Extreme;
using kernels::SmaWalk;
using kernels::reaches;
using walks::Rows;
using walks::TrueRanges;
using walks::slots;

}  // namespace

TARVO_CLONES
std::optional<ResumeState> sma_final_state(Series values, std::size_t n) {
  return kernels::walk::final_state(walks::mean_walk(values, n));
}

TARVO_CLONES
std::optional<ResumeState> accbands_final_state(Series high, Series low, std::size_t n, bool upper) {
  return kernels::walk::final_state(walks::accbands_walk(high, low, n, upper));
}

TARVO_CLONES
std::optional<ResumeState> boll_final_state(Series values, std::size_t n) {
  return kernels::walk::final_state(walks::boll_walk(values, n, 2.0, BollRead::width));
}

// The squeeze's band test ------------------------------------------------

TARVO_CLONES
std::vector<double> ttm_squeeze_on(Series high, Series low, Series close, std::size_t n, double band_multiplier,
                                   double channel_multiplier) {
  const std::size_t len = shortest({high, low, close});
  const Series c = close.first(len);
  auto out = kernels::sma(c, n);
  auto sd = statistic::rolling_var(c, n);
  for (double& v : sd)
    if (!std::isnan(v)) v = v > 0.0 ? std::sqrt(v) : 0.0;
  const auto k = kernels::sma(volatility::tr(high, low, close), n);
  for (std::size_t i = 0; i < len; ++i)
    out[i] = walks::squeeze_test(out[i], sd[i], k[i], band_multiplier, channel_multiplier);
  return out;
}

TARVO_CLONES
std::optional<ResumeState> ttm_squeeze_on_final_state(Series high, Series low, Series close, std::size_t n) {
  return kernels::walk::final_state(walks::squeeze_on_walk(high, low, close, n, 1.0, 1.0));
}

// The squeeze's momentum ----------------------------------------------------

namespace {

// The distance of the close from the midline of the channel and the average.
double distance(double close, double m, double hh, double ll) { return close - (m + (hh + ll) * 0.5) * 0.5; }

// The walks behind one row's distance: the close's simple average and the
// window's highest high and lowest low.
struct Distance {
  static constexpr std::size_t kFloats = SmaWalk::kFloats + 2 * Extreme<true>::kFloats;
  SmaWalk m;
  Extreme<true> hh{};
  Extreme<false> ll{};

  // Takes row g; its distance, NaN before the first full window.
  double step(std::size_t g, std::size_t n, const Rows& h, const Rows& l, const Rows& c) {
    const std::size_t from = walks::window_from(g, n);
    m.push(g, c);
    hh.advance(from, g, h);
    ll.advance(from, g, l);
    const bool full = g + 1 >= n;
    return distance(c(g), m.mean(g), full ? hh.value : kNaN, full ? ll.value : kNaN);
  }
  // The walks after rows 0 .. len - 1.
  void settle(std::size_t len, std::size_t n, const Rows& h, const Rows& l, const Rows& c) {
    m = SmaWalk::end(len, n, c);
    hh = {};
    ll = {};
    if (len == 0) return;
    hh.advance(walks::window_from(len - 1, n), len - 1, h);
    ll.advance(walks::window_from(len - 1, n), len - 1, l);
  }
  void save(double* o) const {
    m.save(o);
    hh.save(o + SmaWalk::kFloats);
    ll.save(o + SmaWalk::kFloats + 2);
  }
  bool load(const double* in, std::size_t rows) {
    return m.load(in, rows) && hh.load(in + SmaWalk::kFloats, rows) && ll.load(in + SmaWalk::kFloats + 2, rows);
  }
};

// The distance of the rows a resume step reads, by row: the newest (g), the
// one leaving the fit's window (g - n), and those between, which a copy of
// the walks behind steps through in order when the fit sums its window
// afresh.
struct Between {
  std::size_t g, n;
  double d, gone;
  const Distance* behind;
  const Rows *h, *l, *c;
  Distance probe{SmaWalk{n}};
  std::size_t probe_row = 0;
  bool probing = false;
  double probed = kNaN;

  double operator()(std::size_t k) {
    if (k == g) return d;
    if (k + n == g) return gone;
    if (!probing) {
      probe = *behind;
      probe_row = g - n;
      probing = true;
    }
    while (probe_row < k) probed = probe.step(++probe_row, n, *h, *l, *c);
    return probed;
  }
};
struct BetweenRows {
  Between* b;
  double operator[](std::size_t k) const { return (*b)(k); }
};

// The fit of the distances from the first present one (`lead`, -1 before
// it) on: the window fit's walk in its own numbering, 0 at lead.
template <class X>
struct LeadFit {
  using Fit = kernels::walk::Driven<statistic::counted::FitWalkOf<X>>;
  static constexpr std::size_t kFloats = Fit::kFloats + 1;
  Fit w;
  double lead = -1.0;
  void save(double* o) const {
    w.save(o);
    o[kFloats - 1] = lead;
  }
  bool load(const double* in, std::size_t rows) {
    if (!w.load(in) || !walks::row_slot(in[kFloats - 1], rows)) return false;
    lead = in[kFloats - 1];
    return true;
  }
};

template <class X>
LeadFit<X> lead_fit(X x, std::size_t n) {
  return {{statistic::counted::FitWalkOf<X>(x, n, statistic::counted::FitRead::At, static_cast<double>(n) - 1.0)}};
}

// The momentum's walks: the distance's walks at the newest row and n rows
// behind it (whose distance leaves the fit's window), and the fit.
struct MomentumWalks {
  static constexpr std::size_t kFloats = 2 * Distance::kFloats + LeadFit<BetweenRows>::kFloats;
  Distance now, behind;
  LeadFit<BetweenRows> fit;
  void save(double* o) const {
    now.save(o);
    behind.save(o + Distance::kFloats);
    fit.save(o + 2 * Distance::kFloats);
  }
  bool load(const double* in, std::size_t rows) {
    return now.load(in, rows) && behind.load(in + Distance::kFloats, rows) &&
           fit.load(in + 2 * Distance::kFloats, rows);
  }
};
static_assert(MomentumWalks::kFloats == 25);

// The distances of every bar, as the batch forms them.
std::vector<double> distances(Series high, Series low, Series close, std::size_t len, std::size_t n) {
  const auto [hh, ll] = statistic::extremes(high, low, len, n);
  const auto m = kernels::sma(close.first(len), n);
  std::vector<double> d(len);
  for (std::size_t i = 0; i < len; ++i) d[i] = distance(close[i], m[i], hh[i], ll[i]);
  return d;
}

// The fit over d from its first present value on.
std::vector<double> momentum_of(const std::vector<double>& d, std::size_t n) {
  const std::size_t len = d.size(), p = kernels::leading_nan(d);
  std::vector<double> out = kernels::nan_vector(len);
  const auto fit = statistic::linearreg(std::span<const double>(d).subspan(p), n);
  std::copy(fit.begin(), fit.end(), out.begin() + static_cast<std::ptrdiff_t>(p));
  return out;
}

// The state after the distances d of the first d.size() bars.
std::optional<ResumeState> momentum_state(Series high, Series low, Series close, const std::vector<double>& d,
                                          std::size_t n) {
  if (n == 0) return std::nullopt;
  const std::size_t len = d.size(), p = kernels::leading_nan(d);
  const Rows c{close, 0}, h{high, 0}, l{low, 0};
  Distance now{SmaWalk{n}}, behind{SmaWalk{n}};
  now.settle(len, n, h, l, c);
  behind.settle(len > n ? len - n : 0, n, h, l, c);
  auto fit = lead_fit(std::span<const double>(d).subspan(p), n);
  if (p < len) {
    fit.lead = static_cast<double>(p);
    kernels::walk::settle(fit.w, len - p);
  }
  ResumeState st = slots(MomentumWalks::kFloats);
  now.save(st.data());
  behind.save(st.data() + Distance::kFloats);
  fit.save(st.data() + 2 * Distance::kFloats);
  return st;
}

}  // namespace

TARVO_CLONES
std::vector<double> ttm_squeeze_momentum(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  return momentum_of(distances(high, low, close, len, n), n);
}

TARVO_CLONES
std::optional<ResumeState> ttm_squeeze_momentum_final_state(Series high, Series low, Series close, std::size_t n) {
  if (n == 0) return std::nullopt;
  const std::size_t len = shortest({high, low, close});
  return momentum_state(high, low, close, distances(high, low, close, len, n), n);
}

TARVO_CLONES
kernels::BatchState ttm_squeeze_momentum_run(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  const auto d = distances(high, low, close, len, n);
  return {momentum_of(d, n), momentum_state(high, low, close, d, n)};
}

TARVO_CLONES
ResumeResult ttm_squeeze_momentum_resume(Series high, Series low, Series close, std::size_t n, std::size_t start,
                                         std::size_t origin, const ResumeState& state) {
  const std::size_t len = shortest({high, low, close});
  if (n == 0 || start > len || state.size() < MomentumWalks::kFloats || !reaches(start, origin, 2 * n))
    return std::nullopt;
  MomentumWalks w{{SmaWalk{n}}, {SmaWalk{n}}, lead_fit(BetweenRows{nullptr}, n)};
  if (!w.load(state.data(), origin + start)) return std::nullopt;
  const Rows c{close, origin}, h{high, origin}, l{low, origin};
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    const std::size_t g = origin + i;
    const double d = w.now.step(g, n, h, l, c);
    const double gone = g >= n ? w.behind.step(g - n, n, h, l, c) : kNaN;
    out[i - start] = kNaN;
    if (w.fit.lead < 0.0) {
      if (std::isnan(d)) continue;
      w.fit.lead = static_cast<double>(g);
    }
    Between rows{g, n, d, gone, &w.behind, &h, &l, &c};
    w.fit.w.w.x = BetweenRows{&rows};
    out[i - start] = kernels::walk::advance(w.fit.w, g, g - static_cast<std::size_t>(w.fit.lead));
  }
  ResumeState st = slots(MomentumWalks::kFloats);
  w.save(st.data());
  return kernels::Resumed{std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::bands
