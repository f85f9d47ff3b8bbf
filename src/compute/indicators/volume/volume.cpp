#include "compute/indicators/volume/volume.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::volume {
namespace {

using kernels::kNaN;
using Span = std::span<const double>;

std::size_t common(Span h, Span l, Span c, Span v) { return std::min({h.size(), l.size(), c.size(), v.size()}); }

// The A/D line: the running total of money flow volume.
struct AdLine {
  double total;
  double step(double h, double l, double c, double v) { return total = total + money_flow(h, l, c, v); }
};

// The A/D total with the two averages of the oscillator; its state.
struct OscSlots {
  double total, fast, slow;
};

struct Osc {
  OscSlots s;
  double alpha_fast, alpha_slow;

  void step(double m) {
    s.total = s.total + m;
    s.fast = std::fma(s.total - s.fast, alpha_fast, s.fast);
    s.slow = std::fma(s.total - s.slow, alpha_slow, s.slow);
  }
  double value() const { return s.fast - s.slow; }
};

double alpha(std::size_t n) { return 2.0 / (static_cast<double>(n) + 1.0); }

// Runs the oscillator over every bar; sink(i, fast - slow) from the first
// bar that shows a value. Nothing for empty input.
template <class Sink>
std::optional<Osc> run_adosc(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow, Sink&& sink) {
  const std::size_t len = common(h, l, c, v);
  if (len == 0) return std::nullopt;
  const double m0 = money_flow(h[0], l[0], c[0], v[0]);
  Osc o{{m0, m0, m0}, alpha(fast), alpha(slow)};
  const std::size_t first = std::max(fast, slow);  // bars before first - 1 show nothing
  if (first < 2) sink(0, m0 - m0);
  for (std::size_t i = 1; i < len; ++i) {
    o.step(money_flow(h[i], l[i], c[i], v[i]));
    if (i + 1 >= first) sink(i, o.value());
  }
  return o;
}

// +1, -1 or 0 (equal closes, or a NaN on either side).
// Formed from the two comparisons, not chosen by branches: on a random walk
// the sign of a change is a coin toss that a branch predictor loses.
double direction(double prev, double cur) {
  return static_cast<double>(static_cast<int>(cur > prev) - static_cast<int>(cur < prev));
}

// On-balance volume and the close it compares the next bar with.
struct Obv {
  double value, close;
  double step(double c, double v) {
    value = value + v * direction(close, c);
    close = c;
    return value;
  }
};

// The money flows of m bars into o, as money_flow gives them (the quotient
// formed for every bar, then kept where the range is positive).
inline void money_flows(double* __restrict o, const double* __restrict h, const double* __restrict l,
                        const double* __restrict c, const double* __restrict v, std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) {
    const double r = h[k] - l[k];
    o[k] = kernels::pick(r > 0.0, (((c[k] - l[k]) - (h[k] - c[k])) / r) * v[k], 0.0);
  }
}

// Each bar's volume times its close's direction from the one before
// (prev_close from the bar before the first), into o: the +1, -1 or 0 of
// direction(), as 1 - 0, 0 - 1 or 0 - 0.
inline void signed_volumes(double* __restrict o, const double* __restrict prev_close, const double* __restrict v,
                           std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) {
    const double prev = prev_close[k], cur = prev_close[k + 1];
    o[k] = v[k] * (kernels::pick(cur > prev, 1.0, 0.0) - kernels::pick(cur < prev, 1.0, 0.0));
  }
}

// The A/D line over m bars from its total; each bar's total into o. The
// money flows are formed ahead of the running total (kernels::formed_ahead),
// the same as AdLine::step forms them. The total after the last.
[[gnu::noinline]] TARVO_CLONES double ad_steps(double total, const double* __restrict h, const double* __restrict l,
                                               const double* __restrict c, const double* __restrict v,
                                               double* __restrict o, std::size_t m) {
  kernels::formed_ahead(
      m,
      [&](std::size_t from, std::size_t count) { money_flows(o + from, h + from, l + from, c + from, v + from, count); },
      [&](std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count; ++k) o[k] = total = total + o[k];
      });
  return total;
}

// On-balance volume over m bars from its value (prev_close from the bar
// before the first); each bar's value into o, as Obv::step forms it. The
// value after the last.
[[gnu::noinline]] TARVO_CLONES double obv_steps(double value, const double* __restrict prev_close,
                                                const double* __restrict v, double* __restrict o, std::size_t m) {
  kernels::formed_ahead(
      m,
      [&](std::size_t from, std::size_t count) { signed_volumes(o + from, prev_close + from, v + from, count); },
      [&](std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count; ++k) o[k] = value = value + o[k];
      });
  return value;
}

}  // namespace

TARVO_CLONES
std::vector<double> ad(Span h, Span l, Span c, Span v) {
  const std::size_t len = common(h, l, c, v);
  double total = 0.0;
  return kernels::by_blocks(len, 0, [&](double* o, std::size_t i, std::size_t m) {
    total = ad_steps(total, h.data() + i, l.data() + i, c.data() + i, v.data() + i, o, m);
  });
}

TARVO_CLONES
std::optional<ResumeState> ad_final_state(Span h, Span l, Span c, Span v) {
  const std::size_t len = common(h, l, c, v);
  if (len == 0) return std::nullopt;
  AdLine a{0.0};
  for (std::size_t i = 0; i < len; ++i) a.step(h[i], l[i], c[i], v[i]);
  return kernels::store_state(a);
}

TARVO_CLONES
ResumeResult ad_resume(Span h, Span l, Span c, Span v, std::size_t start, const ResumeState& state) {
  const std::size_t len = common(h, l, c, v);
  auto a = kernels::resume_slots<AdLine>(start, len, state);
  if (!a) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = a->step(h[i], l[i], c[i], v[i]);
  return kernels::Resumed{std::move(out), kernels::store_state(*a)};
}

TARVO_CLONES
std::vector<double> adosc(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow) {
  return adosc_run(h, l, c, v, fast, slow).first;
}

TARVO_CLONES
kernels::BatchState adosc_run(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow) {
  std::vector<double> out = kernels::nan_vector(common(h, l, c, v));
  double* o = out.data();
  const auto r = run_adosc(h, l, c, v, fast, slow, [o](std::size_t i, double x) { o[i] = x; });
  if (!r) return {std::move(out), std::nullopt};
  return {std::move(out), kernels::store_state(r->s)};
}

TARVO_CLONES
std::optional<ResumeState> adosc_final_state(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow) {
  const auto o = run_adosc(h, l, c, v, fast, slow, [](std::size_t, double) {});
  if (!o) return std::nullopt;
  return kernels::store_state(o->s);
}

TARVO_CLONES
ResumeResult adosc_resume(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow, std::size_t start,
                          const ResumeState& state) {
  const std::size_t len = common(h, l, c, v);
  const auto s = kernels::resume_slots<OscSlots>(start, len, state);
  if (!s) return std::nullopt;
  Osc o{*s, alpha(fast), alpha(slow)};
  const std::size_t first = std::max(fast, slow);
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    o.step(money_flow(h[i], l[i], c[i], v[i]));
    // Bars before the batch form's first value stay NaN here too.
    out[i - start] = i + 1 >= first ? o.value() : kNaN;
  }
  return kernels::Resumed{std::move(out), kernels::store_state(o.s)};
}

// OBV starts from bar 0's volume, whatever its close.
TARVO_CLONES
std::vector<double> obv(Span c, Span v) {
  const std::size_t len = std::min(c.size(), v.size());
  if (len == 0) return {};
  double value = v[0];
  return kernels::by_blocks(len, 0, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == 0) o[k++] = value;
    value = obv_steps(value, c.data() + i + k - 1, v.data() + i + k, o + k, m - k);
  });
}

TARVO_CLONES
std::optional<ResumeState> obv_final_state(Span c, Span v) {
  const std::size_t len = std::min(c.size(), v.size());
  if (len == 0) return std::nullopt;
  Obv o{v[0], c[0]};
  for (std::size_t i = 1; i < len; ++i) o.step(c[i], v[i]);
  return kernels::store_state(o);
}

TARVO_CLONES
ResumeResult obv_resume(Span c, Span v, std::size_t start, const ResumeState& state) {
  const std::size_t len = std::min(c.size(), v.size());
  auto o = kernels::resume_slots<Obv>(start, len, state);
  if (!o) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = o->step(c[i], v[i]);
  return kernels::Resumed{std::move(out), kernels::store_state(*o)};
}

TARVO_CLONES
std::vector<double> iii(Span h, Span l, Span c, Span v) {
  const std::size_t len = common(h, l, c, v);
  std::vector<double> out = kernels::nan_vector(len);
  for (std::size_t i = 0; i < len; ++i) {
    const double r = h[i] - l[i];
    out[i] = r < 1e-14 ? 0.0 : v[i] * (((2.0 * c[i] - h[i]) - l[i]) / r);
  }
  return out;
}

}  // namespace tarvo::indicators::volume
