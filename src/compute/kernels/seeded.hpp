#pragma once
// Seeded recursive averages: a recursion of period n ignores invalid inputs
// until it has seen n valid ones, starts from their mean (summed in order),
// and from then on takes every input, NaN included, through its step rule.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Hot kernels are built twice, for processors with AVX2 and fused
// multiply-add and for the baseline, and the loader picks the one that runs
// here. std::fma is exactly rounded either way and nothing is contracted
// (-ffp-contract=off), so both give the same bits; the baseline calls the
// C library's fma where the other has the instruction. flatten inlines the
// helpers a kernel calls into each of its builds, so the loops themselves
// are built twice.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TARVO_CLONES __attribute__((target_clones("arch=x86-64-v3", "default"), flatten))
#else
#define TARVO_CLONES
#endif

namespace tarvo::kernels {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Room for len floats, not yet written. A large buffer is offered huge pages
// (where the system gives them on request): a fresh output of 10^7 bars then
// costs a few hundred page faults instead of twenty thousand.
void reserve_output(std::vector<double>& v, std::size_t len);

// A new output of len floats, all zero, on the pages reserve_output gives.
inline std::vector<double> zero_vector(std::size_t len) {
  std::vector<double> v;
  reserve_output(v, len);
  v.resize(len);
  return v;
}

// A new output of len floats, all NaN.
inline std::vector<double> nan_vector(std::size_t len) {
  std::vector<double> v;
  reserve_output(v, len);
  v.assign(len, kNaN);
  return v;
}

// IEEE maxNum and minNum exactly as the C library's fmax and fmin give them
// (a NaN operand yields the other one; of two zeros the second), written out
// so that they compile inline instead of to a call.
// (The shape compiles to maxsd/minsd and a conditional move, no branch.)
inline double max_num(double a, double b) {
  const double m = a > b ? a : b;
  return b != b ? a : m;
}
inline double min_num(double a, double b) {
  const double m = a < b ? a : b;
  return b != b ? a : m;
}

// Count of NaN values before the first valid one (the length when none is).
inline std::size_t leading_nan(std::span<const double> x) {
  std::size_t p = 0;
  while (p < x.size() && std::isnan(x[p])) ++p;
  return p;
}

inline double ema_alpha(std::size_t n) { return 2.0 / (static_cast<double>(n) + 1.0); }

// The exponential average's step: e moved toward x by alpha, e + alpha (x - e)
// rounded once. Every exponential stage steps by it.
inline double ema_step(double e, double x, double alpha) { return std::fma(x - e, alpha, e); }
// Wilder's step: the previous value f weighted by a, the input x by b.
inline double wilder_step(double f, double x, double a, double b) { return std::fma(f, a, b * x); }

// Update of a seeded average after its seed.
struct StepRule {
  enum class Form : std::uint8_t { Ema, Wilder };
  Form form;
  double a;  // EMA: alpha; Wilder: weight of the previous value
  double b;  // Wilder: weight of the new input

  static StepRule ema(double alpha) { return {Form::Ema, alpha, 0.0}; }
  static StepRule wilder(double a, double b) { return {Form::Wilder, a, b}; }
  // The rules of a period: alpha 2/(n + 1); Wilder (n - 1)/n and 1/n.
  static StepRule ema_period(std::size_t n) { return ema(ema_alpha(n)); }
  static StepRule wilder_period(std::size_t n) {
    const double nd = static_cast<double>(n);
    return wilder((nd - 1.0) / nd, 1.0 / nd);
  }

  double step(double f, double x) const {
    return form == Form::Ema ? ema_step(f, x, a) : wilder_step(f, x, a, b);
  }
};

// Where a seeded average starts: the bar of its n-th valid input and the
// mean of the first n.
struct Seed {
  std::size_t at;
  double mean;
};

// The seed of an average of period n over x; nothing when n is 0 or fewer
// than n values are valid.
inline std::optional<Seed> seed_of(std::span<const double> x, std::size_t n) {
  if (n == 0) return std::nullopt;
  std::size_t count = 0, i = 0;
  double sum = 0.0;
  for (; i < x.size(); ++i) {
    if (std::isnan(x[i])) continue;
    sum += x[i];
    if (++count == n) break;
  }
  if (count < n) return std::nullopt;
  return Seed{i, sum / static_cast<double>(n)};
}

// One EMA stage fed bar by bar, for cascades and paired averages.
struct SeededEma {
  std::size_t n = 0;
  double alpha = 0.0;
  std::size_t count = 0;
  double sum = 0.0;
  double value = kNaN;
  bool seeded = false;

  explicit SeededEma(std::size_t period) : n(period), alpha(ema_alpha(period)) {}

  // The stage's output after input x; NaN while unseeded.
  double push(double x) {
    if (seeded) return value = ema_step(value, x, alpha);
    if (std::isnan(x)) return kNaN;
    sum += x;
    if (++count != n) return kNaN;
    seeded = true;
    return value = sum / static_cast<double>(n);
  }

  // The stage as four state slots: count, sum, value, seeded (0 or 1).
  static constexpr std::size_t kSlots = 4;
  void save(double* out) const {
    out[0] = static_cast<double>(count);
    out[1] = sum;
    out[2] = value;
    out[3] = seeded ? 1.0 : 0.0;
  }
  // The stage back from its slots; false when they cannot be its own (a count
  // that is no whole number below the period, a flag other than 0 or 1).
  bool load(const double* in) {
    const double c = in[0], f = in[3];
    if (!(c >= 0.0 && c <= static_cast<double>(n)) || c != std::floor(c) || (f != 0.0 && f != 1.0)) return false;
    count = static_cast<std::size_t>(c);
    sum = in[1];
    value = in[2];
    seeded = f == 1.0;
    return true;
  }
};

// K EMA stages of one period, stage k + 1 fed by the outputs of stage k; an
// unseeded stage outputs NaN, which the next one skips.
template <std::size_t K>
struct EmaCascade {
  std::array<SeededEma, K> stages;

  explicit EmaCascade(std::size_t n) : stages(make(n, std::make_index_sequence<K>{})) {}

  // Feeds one bar; true once the last stage is seeded.
  bool push(double x) {
    for (auto& s : stages) x = s.push(x);
    return stages[K - 1].seeded;
  }
  bool seeded() const { return stages[K - 1].seeded; }
  // A stage seeded and then fed a NaN holds NaN for good, and the stages
  // after it are never seeded: every later output is NaN.
  bool poisoned() const {
    for (const auto& s : stages)
      if (s.seeded && std::isnan(s.value)) return true;
    return false;
  }
  static constexpr std::array<double, K> nan_values() {
    std::array<double, K> v{};
    v.fill(kNaN);
    return v;
  }
  // Feeds x[i] for i from `from` on until the last stage is seeded; the bar
  // it was seeded at, or x.size().
  std::size_t seed(std::span<const double> x, std::size_t from = 0) {
    for (std::size_t i = from; i < x.size(); ++i)
      if (push(x[i])) return i;
    return x.size();
  }
  std::array<double, K> values() const {
    std::array<double, K> v{};
    for (std::size_t k = 0; k < K; ++k) v[k] = stages[k].value;
    return v;
  }

 private:
  template <std::size_t... I>
  static std::array<SeededEma, K> make(std::size_t n, std::index_sequence<I...>) {
    return {((void)I, SeededEma(n))...};
  }
};

// Continues K seeded stages from saved values after the seed.
template <std::size_t K>
struct EmaChain {
  std::array<double, K> e;
  double alpha;
  // Unrolled, so that the stages stay in registers: a loop over the array
  // kept them in memory and put a store and a reload on every stage's chain.
  void push(double x) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((x = e[I] = ema_step(e[I], x, alpha)), ...);
    }(std::make_index_sequence<K>{});
  }
};

}  // namespace tarvo::kernels
