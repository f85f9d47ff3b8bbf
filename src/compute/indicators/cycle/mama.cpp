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
    double alpha = fast;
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

std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit) {
  return detail::batch(values, Mama{.fama_line = fama, .fast = fast_limit, .slow = slow_limit}, kFirstOut);
}

std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit) {
  return detail::final_state(values, Mama{.fama_line = false, .fast = fast_limit, .slow = slow_limit});
}

ResumeResult mama_resume(std::span<const double> values, bool fama, std::size_t start, const ResumeState& state,
                         double fast_limit, double slow_limit) {
  return detail::resume(values, start, state, Mama{.fama_line = fama, .fast = fast_limit, .slow = slow_limit},
                        kFirstBar + 1, kFirstOut);
}

}  // namespace tarvo::indicators::cycle
