#include "compute/indicators/ma/kama.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

// Fast constant 2/3 less the slow one 2/31, the slow one, and (S + L)^2, as rounded.
const double kSpan = std::bit_cast<double>(std::uint64_t{0x3FE344D1344D1344});
const double kSlow = std::bit_cast<double>(std::uint64_t{0x3FB0842108421084});
const double kFastest = std::bit_cast<double>(std::uint64_t{0x3FDC71C71C71C719});

double smoothing(double change, double noise) {
  if (noise <= change || std::fabs(noise) < 1e-14) return kFastest;
  const double r = std::fma(std::fabs(change / noise), kSpan, kSlow);
  return r * r;
}

// The average, the noise sum of the last n absolute changes and the steps
// since that sum was recomputed from its window; the state. The sum is
// recomputed once per n steps after the first output, so an earlier
// high-priced stretch leaves no rounding behind (a NaN sum stays NaN).
struct Kama {
  double k, noise, steps;

  // Advances over bar t > n (t - n - 1 >= 0), the noise sum running...
  double step(const double* x, std::size_t t, std::size_t n) {
    noise = (noise - std::fabs(x[t - n - 1] - x[t - n])) + std::fabs(x[t] - x[t - 1]);
    return average(x, t, n);
  }
  // ... or recomputed from its window.
  double anchored(const double* x, std::size_t t, std::size_t n) {
    if (std::isnan(noise)) return step(x, t, n);
    noise = kernels::lanes_total(t + 1 - n, t + 1, [x](std::size_t j) { return std::fabs(x[j - 1] - x[j]); });
    return average(x, t, n);
  }
  double average(const double* x, std::size_t t, std::size_t n) {
    const double sc = smoothing(x[t] - x[t - n], noise);
    return k = std::fma(x[t] - k, sc, k);
  }
  // One step as a resume counts them.
  double counted(const double* x, std::size_t t, std::size_t n) {
    if (steps + 1.0 == static_cast<double>(n)) {
      steps = 0.0;
      return anchored(x, t, n);
    }
    steps += 1.0;
    return step(x, t, n);
  }
};

// Runs over values from the first valid one; sink(i, k) for every output.
// Returns the average after the last bar, or nothing with too little data.
template <class Sink>
std::optional<Kama> run(std::span<const double> values, std::size_t n, Sink&& sink) {
  if (n == 0) return std::nullopt;
  const std::size_t p = kernels::leading_nan(values);
  const auto x = values.subspan(p);
  if (x.size() <= n) return std::nullopt;  // n + 1 would wrap for the largest n
  double noise = 0.0;
  for (std::size_t k = 1; k <= n; ++k) noise += std::fabs(x[k - 1] - x[k]);
  const double sc = smoothing(x[n] - x[0], noise);
  Kama a{std::fma(x[n] - x[n - 1], sc, x[n - 1]), noise, 0.0};
  sink(p + n, a.k);
  kernels::anchored_steps(
      n, x.size(), n, [&](std::size_t t) { sink(p + t, a.step(x.data(), t, n)); },
      [&](std::size_t t) { sink(p + t, a.anchored(x.data(), t, n)); });
  a.steps = static_cast<double>((x.size() - 1 - n) % n);
  return a;
}

}  // namespace

TARVO_CLONES
std::vector<double> kama(std::span<const double> x, std::size_t n) { return kama_run(x, n).first; }

TARVO_CLONES
kernels::BatchState kama_run(std::span<const double> x, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  double* o = out.data();
  const auto a = run(x, n, [o](std::size_t i, double k) { o[i] = k; });
  if (!a) return {std::move(out), std::nullopt};
  return {std::move(out), kernels::store_state(*a)};
}

static_assert(kernels::kSlots<Kama> == kKamaFloats);

TARVO_CLONES
std::optional<ResumeState> kama_final_state(std::span<const double> x, std::size_t n) {
  const auto a = run(x, n, [](std::size_t, double) {});
  if (!a) return std::nullopt;
  return kernels::store_state(*a);
}

TARVO_CLONES
ResumeResult kama_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  auto a = kernels::resume_slots<Kama>(start, x.size(), state);
  if (n == 0 || start <= n || !a) return std::nullopt;
  // The step count must be one the batch form reaches.
  if (!(a->steps >= 0.0 && a->steps < static_cast<double>(n)) || a->steps != std::floor(a->steps)) return std::nullopt;
  std::vector<double> out(x.size() - start);
  for (std::size_t t = start; t < x.size(); ++t) out[t - start] = a->counted(x.data(), t, n);
  return kernels::Resumed{std::move(out), kernels::store_state(*a)};
}

}  // namespace tarvo::indicators::ma
