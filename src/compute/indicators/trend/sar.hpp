#pragma once
// Wilder's parabolic stop-and-reverse and its extended form (a chosen start,
// an offset on reversal, separate long and short factors, short positions
// shown negative). Both start on bars 0 and 1; bar 0 has no value.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::trend {

using kernels::ResumeResult;
using kernels::ResumeState;

namespace sar_detail {

// maxNum and minNum with a branch: the clamps of the recursion are well
// predicted, and a conditional move would lengthen its chain.
inline double max_num(double a, double b) { return a > b ? a : (b != b ? a : b); }
inline double min_num(double a, double b) { return a < b ? a : (b != b ? a : b); }

}  // namespace sar_detail

// Factor settings after clamping the initial factors and steps to their maxima.
struct SarFactors {
  double long_init, long_step, long_max;
  double short_init, short_step, short_max;
  double offset;
  bool negate_short;  // the extended form shows short positions negative

  static SarFactors plain(double acceleration, double maximum) {
    const double s = sar_detail::min_num(acceleration, maximum);
    return {s, s, maximum, s, s, maximum, 0.0, false};
  }
  static SarFactors ext(double offset, double il, double sl, double ml, double is, double ss, double ms) {
    using sar_detail::min_num;
    return {min_num(il, ml), min_num(sl, ml), ml, min_num(is, ms), min_num(ss, ms), ms, offset, true};
  }
};

// The recursion between bars. fmin/fmax are the IEEE minNum/maxNum, so a NaN
// price is passed over by the clamps, and the comparisons with NaN are false:
// a bar with NaN prices neither reverses nor moves the extreme point.
struct SarRecursion {
  bool long_pos;
  double af_long, af_short, ep, sar, hp, lp;

  static SarRecursion begin(double h0, double l0, double h1, double l1, double start_value, const SarFactors& f) {
    SarRecursion w{true, f.long_init, f.short_init, h1, l0, h1, l1};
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
  double step(const SarFactors& f, double h, double l) {
    using sar_detail::max_num;
    using sar_detail::min_num;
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
};

// A position flag as a state float: 1 long, 0 short; any other float reads
// as long, as the state was always read.
struct SarFlag {
  bool& v;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = v ? 1.0 : 0.0; }
  bool load(const double* in) const {
    v = *in != 0.0;
    return true;
  }
};

// The factor of the position held, as one float; read back into both.
struct SarHeldFactor {
  SarRecursion& r;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = r.long_pos ? r.af_long : r.af_short; }
  bool load(const double* in) const {
    r.af_long = r.af_short = *in;
    return true;
  }
};

// The parabolic stop (Ext: its extended form) as a walk whose first step is
// at its seed: the second of the first two bars whose high and low are both
// present, so the extreme point is never NaN; the bar before the seed's has
// no output. A resume starts at bar 2 or later and reads no bar before
// start. State of the plain form: [long flag, factor of the position held,
// extreme point, SAR for the next bar, last high, last low]; of the
// extended form both factors, long then short, in place of the one.
template <bool Ext>
struct SarWalkOf {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::span<const double> high, low;
  SarFactors f;
  double start_value = 0.0;
  SarRecursion r{};
  double out = kernels::kNaN;
  // The seed's two bars, found once.
  mutable std::size_t seed_a = kNever, seed_b = kNever;
  mutable bool sought = false;

  std::size_t rows() const { return std::min(high.size(), low.size()); }
  std::size_t first() const {
    if (!sought) seek();
    return seed_b;
  }
  static constexpr bool kSeeks = true;
  static constexpr bool kOriginFree = true;  // its start counts the rows handed
  std::size_t earliest() const { return 2; }
  std::size_t reach() const { return 0; }
  auto fields() {
    namespace walk = kernels::walk;
    if constexpr (Ext)
      return walk::fields(SarFlag{r.long_pos}, walk::real(r.af_long), walk::real(r.af_short), walk::real(r.ep),
                          walk::real(r.sar), walk::real(r.hp), walk::real(r.lp));
    else
      return walk::fields(SarFlag{r.long_pos}, SarHeldFactor{r}, walk::real(r.ep), walk::real(r.sar),
                          walk::real(r.hp), walk::real(r.lp));
  }
  void fresh(std::size_t b) {
    first();
    r = SarRecursion::begin(high[seed_a], low[seed_a], high[b], low[b], start_value, f);
    out = r.step(f, high[b], low[b]);
  }
  void slide(std::size_t b) { out = r.step(f, high[b], low[b]); }
  double value() const { return out; }

 private:
  void seek() const {
    sought = true;
    const std::size_t len = rows();
    auto present = [&](std::size_t i) { return !std::isnan(high[i]) && !std::isnan(low[i]); };
    std::size_t a = 0;
    while (a < len && !present(a)) ++a;
    std::size_t b = a + 1;
    while (b < len && !present(b)) ++b;
    if (b < len) seed_a = a, seed_b = b;
  }
};
using SarWalk = SarWalkOf<false>;
using SarExtWalk = SarWalkOf<true>;

inline SarWalk sar_walk(std::span<const double> high, std::span<const double> low, double acceleration,
                        double maximum) {
  return {high, low, SarFactors::plain(acceleration, maximum)};
}
// The start value is not needed once the state exists: a resume may pass 0.
inline SarExtWalk sarext_walk(std::span<const double> high, std::span<const double> low, double start_value,
                              double offset, double il, double sl, double ml, double is, double ss, double ms) {
  return {high, low, SarFactors::ext(offset, il, sl, ml, is, ss, ms), start_value};
}

// The named forms below are the walk driver's over SarWalk and SarExtWalk,
// but for the batch and the run: a pass over the walk's own recursion.
// State: [long flag, factor, extreme point, SAR for the next bar, last high, last low].
std::vector<double> sar(std::span<const double> high, std::span<const double> low, double acceleration,
                        double maximum);
// The line with its final state, from one pass.
kernels::BatchState sar_run(std::span<const double> high, std::span<const double> low, double acceleration,
                            double maximum);
// A resume (the driver's over sar_walk) declines when start < 2: the start
// needs bars 0 and 1.

// State: [long flag, long factor, short factor, extreme point, SAR for the
// next bar (a positive price), last high, last low]. The factors after the
// start value: offset on reversal, then initial factor, step and maximum for
// long positions, then the same for short ones.
std::vector<double> sarext(std::span<const double> high, std::span<const double> low, double start_value,
                           double offset, double long_init, double long_step, double long_max, double short_init,
                           double short_step, double short_max);
kernels::BatchState sarext_run(std::span<const double> high, std::span<const double> low, double start_value,
                               double offset, double long_init, double long_step, double long_max,
                               double short_init, double short_step, double short_max);
// A resume (over sarext_walk) declines when start < 2; the start value is
// not needed once the state exists.

}  // namespace tarvo::indicators::trend
