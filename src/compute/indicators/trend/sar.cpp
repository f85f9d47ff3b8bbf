#include "compute/indicators/trend/sar.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::trend {
namespace {

// maxNum and minNum with a branch: the clamps of the recursion are well
// predicted, and a conditional move would lengthen its chain.
double max_num(double a, double b) { return a > b ? a : (b != b ? a : b); }
double min_num(double a, double b) { return a < b ? a : (b != b ? a : b); }

// Factor settings after clamping the initial factors and steps to their maxima.
struct Factors {
  double long_init, long_step, long_max;
  double short_init, short_step, short_max;
  double offset;
  bool negate_short;  // the extended form shows short positions negative
};

Factors plain_factors(double acceleration, double maximum) {
  const double s = min_num(acceleration, maximum);
  return {s, s, maximum, s, s, maximum, 0.0, false};
}

Factors ext_factors(double offset, double il, double sl, double ml, double is, double ss, double ms) {
  return {min_num(il, ml), min_num(sl, ml), ml, min_num(is, ms), min_num(ss, ms), ms, offset, true};
}

// The recursion between bars. fmin/fmax are the IEEE minNum/maxNum, so a NaN
// price is passed over by the clamps, and the comparisons with NaN are false:
// a bar with NaN prices neither reverses nor moves the extreme point.
struct Walk {
  bool long_pos;
  double af_long, af_short, ep, sar, hp, lp;

  static Walk begin(double h0, double l0, double h1, double l1, double start_value, const Factors& f) {
    Walk w{true, f.long_init, f.short_init, h1, l0, h1, l1};
    if (start_value == 0.0) {
      const double up = h1 - h0, down = l0 - l1;
      if (down > up && down > 0.0) w.long_pos = false, w.sar = h0, w.ep = l1;
    } else if (start_value > 0.0) {
      w.sar = start_value;
    } else {
      w.long_pos = false, w.sar = std::fabs(start_value), w.ep = l1;
    }
    return w;
  }

  // Advances over one bar and returns its output.
  double step(const Factors& f, double h, double l) {
    double out;
    if (long_pos) {
      if (l <= sar) {
        sar = max_num(max_num(ep, hp), h);
        if (f.offset != 0.0) sar = sar + f.offset * sar;
        out = f.negate_short ? -sar : sar;
        long_pos = false;
        af_short = f.short_init;
        ep = l;
        sar = sar + af_short * (ep - sar);
        sar = max_num(max_num(sar, hp), h);
      } else {
        out = sar;
        // A new extreme is taken by selection, not a branch: it comes on
        // about a third of random bars, unpredictably, and the selection
        // waits only on the extreme point, never on the SAR.
        const double up = min_num(af_long + f.long_step, f.long_max);
        const bool higher = h > ep;
        ep = higher ? h : ep;
        af_long = higher ? up : af_long;
        sar = sar + af_long * (ep - sar);
        sar = min_num(min_num(sar, lp), l);
      }
    } else {
      if (h >= sar) {
        sar = min_num(min_num(ep, lp), l);
        if (f.offset != 0.0) sar = sar - f.offset * sar;
        out = sar;
        long_pos = true;
        af_long = f.long_init;
        ep = h;
        sar = sar + af_long * (ep - sar);
        sar = min_num(min_num(sar, lp), l);
      } else {
        out = f.negate_short ? -sar : sar;
        const double up = min_num(af_short + f.short_step, f.short_max);
        const bool lower = l < ep;
        ep = lower ? l : ep;
        af_short = lower ? up : af_short;
        sar = sar + af_short * (ep - sar);
        sar = max_num(max_num(sar, hp), h);
      }
    }
    hp = h;
    lp = l;
    return out;
  }

  // Bars from..to - 1, their outputs into out[i - from] when out is given.
  // Out of line and calling nothing, on copies of the state and the
  // factors, so the recursion runs in registers.
  [[gnu::noinline]] TARVO_CLONES void run(const double* high, const double* low, std::size_t from, std::size_t to,
                                          const Factors& factors, double* __restrict out) {
    const Factors f = factors;
    Walk w = *this;
    if (out) {
      for (std::size_t i = from; i < to; ++i) out[i - from] = w.step(f, high[i], low[i]);
    } else {
      for (std::size_t i = from; i < to; ++i) w.step(f, high[i], low[i]);
    }
    *this = w;
  }
};

std::size_t common(std::span<const double> high, std::span<const double> low) {
  return std::min(high.size(), low.size());
}

// The walk at its seed: the first two bars whose high and low are both
// present, so the extreme point is never NaN; the second of them, at
// `first`, gives the first output. Nothing when there are no two such bars.
std::optional<Walk> seed(std::span<const double> high, std::span<const double> low, double start_value,
                         const Factors& f, std::size_t& first) {
  const std::size_t len = common(high, low);
  auto present = [&](std::size_t i) { return !std::isnan(high[i]) && !std::isnan(low[i]); };
  std::size_t a = 0;
  while (a < len && !present(a)) ++a;
  std::size_t b = a + 1;
  while (b < len && !present(b)) ++b;
  if (b >= len) return std::nullopt;
  first = b;
  return Walk::begin(high[a], low[a], high[b], low[b], start_value, f);
}

// The line from the seed on, NaN before it, written once; the walk after
// the last bar into *end when asked (left empty without a seed).
std::vector<double> line(std::span<const double> high, std::span<const double> low, double start_value,
                         const Factors& f, std::optional<Walk>* end = nullptr) {
  const std::size_t len = common(high, low);
  std::size_t b = 0;
  auto w = seed(high, low, start_value, f, b);
  if (!w) return kernels::nan_vector(len);
  auto out = kernels::by_blocks(len, b, [&](double* o, std::size_t i, std::size_t m) {
    w->run(high.data(), low.data(), i, i + m, f, o);
  });
  if (end) *end = w;
  return out;
}

// The line with the state `save` makes of the walk after the last bar.
template <class Save>
kernels::BatchState line_run(std::span<const double> high, std::span<const double> low, double start_value,
                             const Factors& f, Save&& save) {
  std::optional<Walk> end;
  auto out = line(high, low, start_value, f, &end);
  std::optional<ResumeState> state;
  if (end) state = save(*end);
  return {std::move(out), std::move(state)};
}

// The walk over every bar from the seed on.
std::optional<Walk> full(std::span<const double> high, std::span<const double> low, double start_value,
                         const Factors& f) {
  std::size_t b = 0;
  auto w = seed(high, low, start_value, f, b);
  if (w) w->run(high.data(), low.data(), b, common(high, low), f, nullptr);
  return w;
}

// State of sar: one factor, the one of the position held.
struct SarSlots {
  double long_flag, factor, ep, sar, high, low;

  static SarSlots of(const Walk& w) {
    return {w.long_pos ? 1.0 : 0.0, w.long_pos ? w.af_long : w.af_short, w.ep, w.sar, w.hp, w.lp};
  }
  Walk walk() const { return {long_flag != 0.0, factor, factor, ep, sar, high, low}; }
};

// State of sarext: both factors.
struct SarExtSlots {
  double long_flag, af_long, af_short, ep, sar, high, low;

  static SarExtSlots of(const Walk& w) {
    return {w.long_pos ? 1.0 : 0.0, w.af_long, w.af_short, w.ep, w.sar, w.hp, w.lp};
  }
  Walk walk() const { return {long_flag != 0.0, af_long, af_short, ep, sar, high, low}; }
};

ResumeState plain_state(const Walk& w) { return kernels::store_state(SarSlots::of(w)); }
ResumeState ext_state(const Walk& w) { return kernels::store_state(SarExtSlots::of(w)); }

template <class Save>
ResumeResult resume(std::span<const double> high, std::span<const double> low, std::size_t start, Walk w,
                    const Factors& f, Save&& save) {
  // The new bars of a live refresh are few: they step inline.
  const std::size_t len = common(high, low);
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = w.step(f, high[i], low[i]);
  return kernels::Resumed{std::move(out), save(w)};
}

}  // namespace

TARVO_CLONES
std::vector<double> sar(std::span<const double> high, std::span<const double> low, double acceleration,
                        double maximum) {
  return line(high, low, 0.0, plain_factors(acceleration, maximum));
}

TARVO_CLONES
std::optional<ResumeState> sar_final_state(std::span<const double> high, std::span<const double> low,
                                           double acceleration, double maximum) {
  const auto w = full(high, low, 0.0, plain_factors(acceleration, maximum));
  if (!w) return std::nullopt;
  return plain_state(*w);
}

TARVO_CLONES
kernels::BatchState sar_run(std::span<const double> high, std::span<const double> low, double acceleration,
                            double maximum) {
  return line_run(high, low, 0.0, plain_factors(acceleration, maximum), plain_state);
}

TARVO_CLONES
ResumeResult sar_resume(std::span<const double> high, std::span<const double> low, std::size_t start,
                        const ResumeState& s, double acceleration, double maximum) {
  const auto slots = kernels::resume_slots<SarSlots>(start, common(high, low), s);
  if (start < 2 || !slots) return std::nullopt;
  return resume(high, low, start, slots->walk(), plain_factors(acceleration, maximum), plain_state);
}

TARVO_CLONES
std::vector<double> sarext(std::span<const double> high, std::span<const double> low, double start_value,
                           double offset, double il, double sl, double ml, double is, double ss, double ms) {
  return line(high, low, start_value, ext_factors(offset, il, sl, ml, is, ss, ms));
}

TARVO_CLONES
std::optional<ResumeState> sarext_final_state(std::span<const double> high, std::span<const double> low,
                                              double start_value, double offset, double il, double sl, double ml,
                                              double is, double ss, double ms) {
  const auto w = full(high, low, start_value, ext_factors(offset, il, sl, ml, is, ss, ms));
  if (!w) return std::nullopt;
  return ext_state(*w);
}

TARVO_CLONES
kernels::BatchState sarext_run(std::span<const double> high, std::span<const double> low, double start_value,
                               double offset, double il, double sl, double ml, double is, double ss, double ms) {
  return line_run(high, low, start_value, ext_factors(offset, il, sl, ml, is, ss, ms), ext_state);
}

TARVO_CLONES
ResumeResult sarext_resume(std::span<const double> high, std::span<const double> low, std::size_t start,
                           const ResumeState& s, double offset, double il, double sl, double ml, double is,
                           double ss, double ms) {
  const auto slots = kernels::resume_slots<SarExtSlots>(start, common(high, low), s);
  if (start < 2 || !slots) return std::nullopt;
  return resume(high, low, start, slots->walk(), ext_factors(offset, il, sl, ml, is, ss, ms), ext_state);
}

}  // namespace tarvo::indicators::trend
