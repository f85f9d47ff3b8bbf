#include "compute/indicators/cycle/mama.hpp"

#include <cmath>

#include "compute/indicators/cycle/drive.hpp"

namespace tarvo::indicators::cycle {
namespace {

constexpr std::size_t kFirstOut = 32;

struct Mama {
  static constexpr std::size_t kExtra = 3;
  bool fama_line;
  double fast, slow;
  double mama = 0.0, fama = 0.0, phase = 0.0;

  void prime(const double*) {}
  double bar(const double* p, std::size_t i, const HtRow& r) {
    const double now = r.i1 != 0.0 ? std::atan(r.q1 / r.i1) * kRadToDeg : 0.0;
    double delta = phase - now;
    if (delta < 1.0) delta = 1.0;
    // A NaN engine (a NaN among the bars it has seen) gives NaN, never the
    // fast limit.
    double alpha = std::isnan(delta) ? kernels::kNaN : fast;
    if (delta > 1.0) {
      alpha = fast / delta;
      if (alpha < slow) alpha = slow;
    }
    mama = p[i] * alpha + mama * (1.0 - alpha);
    fama = fama * (1.0 - 0.5 * alpha) + (0.5 * alpha) * mama;
    phase = now;
    return fama_line ? fama : mama;
  }
  void push_state(ResumeState& s) const { s.insert(s.end(), {mama, fama, phase}); }
  bool load(const ResumeState& s, std::size_t at) {
    mama = s[at];
    fama = s[at + 1];
    phase = s[at + 2];
    return true;
  }
};

}  // namespace

// Leading NaN bars are skipped: the engine starts at the first bar with a
// price, its bar parity counted from there, and the state ends with the
// count of bars skipped.
std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit) {
  std::vector<double> out = kernels::nan_vector(values.size());
  const std::size_t lead = kernels::leading_nan(values);
  detail::batch_into(values.subspan(lead), Mama{.fama_line = fama, .fast = fast_limit, .slow = slow_limit},
                     kFirstOut, out.data() + lead);
  return out;
}

std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit) {
  const std::size_t lead = kernels::leading_nan(values);
  auto s = detail::final_state(values.subspan(lead), Mama{.fama_line = false, .fast = fast_limit, .slow = slow_limit});
  if (s) s->push_back(static_cast<double>(lead));
  return s;
}

ResumeResult mama_resume(std::span<const double> values, bool fama, std::size_t start, const ResumeState& state,
                         double fast_limit, double slow_limit, std::size_t origin) {
  if (state.size() < kMamaFloats || start > values.size()) return std::nullopt;
  // The count of skipped bars is a position in the rows numbered from the
  // series' first row; `values` holds those rows from `origin` on.
  const double skipped = state[kMamaFloats - 1];
  if (!(skipped >= 0.0 && skipped <= static_cast<double>(origin) + static_cast<double>(start)) ||
      skipped != std::floor(skipped))
    return std::nullopt;
  const Mama t{.fama_line = fama, .fast = fast_limit, .slow = slow_limit};
  // The engine's bars count from row `lead`: before these rows when the
  // front was trimmed past it.
  const auto lead = static_cast<std::size_t>(skipped);
  auto r = lead >= origin ? detail::resume(values.subspan(lead - origin), start - (lead - origin), state, t,
                                           kFirstBar + 1, kFirstOut)
                          : detail::resume(values, start, state, t, kFirstBar + 1, kFirstOut, origin - lead);
  if (r) r->second.push_back(skipped);
  return r;
}

MamaRun mama_run(std::span<const double> values, double fast_limit, double slow_limit) {
  MamaRun run{kernels::nan_vector(values.size()), kernels::nan_vector(values.size()), std::nullopt};
  const std::size_t lead = kernels::leading_nan(values);
  Mama t{.fama_line = false, .fast = fast_limit, .slow = slow_limit};
  double *m = run.mama.data() + lead, *f = run.fama.data() + lead;
  run.state = detail::batch_with_state(values.subspan(lead), t, kFirstOut, [&](std::size_t i, double v) {
    m[i] = v;
    f[i] = t.fama;
  });
  if (run.state) run.state->push_back(static_cast<double>(lead));
  return run;
}

}  // namespace tarvo::indicators::cycle
