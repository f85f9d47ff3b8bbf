#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"

#include <limits>
#include <utility>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::ResumeState;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// (n - 1) * k without wrapping, n - 1 taken as 0 for n 0.
std::uint64_t scaled(std::uint64_t n, std::uint64_t k) {
  const std::uint64_t m = n == 0 ? 0 : n - 1;
  return m > kMax / k ? kMax : m * k;
}


// The type's own state after the last value; nothing before its first value.
std::optional<ResumeState> own_final(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return ema_final_state(values, n);
    case 5: return trima_final_state(values, n);
    case 3: return walk::final_state(dema_walk(values, n));
    case 4: return tema_final_state(values, n);
    case 6: return kama_final_state(values, n);
    case 7: return cycle::mama_state(values, 0.5, 0.05);
    case 8: return walk::final_state(t3_walk(values, n, 0.7));
    default: return std::nullopt;  // SMA, WMA: TypedAverage::adopt_end
  }
}

// The line with the type's own state from its one-pass run, where it has one.
std::optional<kernels::BatchState> own_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: {
      auto v = by_type(values, n, matype);
      walk::Driven<SeededWalk<EmaLine>> d{ema_walk(values, n)};
      std::optional<ResumeState> last;
      if (d.w.adopt_last(v)) last = d.state();
      return kernels::BatchState{std::move(v), std::move(last)};
    }
    case 3: return dema_run(values, n);
    case 4: return tema_run(values, n);
    case 5: return trima_run(values, n);
    case 6: return kama_run(values, n);
    case 7: {
      auto r = cycle::mama_run(values, 0.5, 0.05);
      return kernels::BatchState{std::move(r.mama), std::move(r.state)};
    }
    case 8: return t3_run(values, n, 0.7);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<ResumeState> joined_states(std::initializer_list<std::optional<ResumeState>> parts) {
  ResumeState out;
  for (const auto& p : parts) {
    if (!p) return std::nullopt;
    out.insert(out.end(), p->begin(), p->end());
  }
  return out;
}

TARVO_CLONES
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return kernels::sma_seeded(values, n, kernels::StepRule::ema(2.0 / (static_cast<double>(n) + 1.0)));
    case 2: return wma(values, n);
    case 3: return dema(values, n);
    case 4: return tema(values, n);
    case 5: return trima(values, n);
    case 6: return kama(values, n);
    case 7: return cycle::mama_line(values, false, 0.5, 0.05);
    case 8: return t3(values, n, 0.7);
    default: return kernels::sma(values, n);
  }
}

std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype) {
  switch (matype) {
    case 3: return scaled(n, 2);
    case 4: return scaled(n, 3);
    case 6: return n;
    case 7: return 32;
    case 8: return scaled(n, 6);
    default: return scaled(n, 1);
  }
}

void settle(TypedAverage& a, std::span<const double> x) {
  if (a.period() != 0 && x.size() >= a.kept()) {
    if (a.adopt_end(x)) return;
    if (const auto own = own_final(x, a.period(), a.type()); own && a.adopt(x, *own)) return;
  }
  a.reset();
  for (const double v : x) a.step(v);
}

TARVO_CLONES
std::optional<ResumeState> typed_walk_state(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return kernels::walk::final_state(TypedWalk(values, n, matype));
}

std::vector<double> run_part(TypedAverage& a, std::span<const double> x) {
  const std::size_t n = a.period();
  const std::uint64_t t = a.type();
  auto own = n != 0 && x.size() >= a.kept() ? own_run(x, n, t) : std::nullopt;
  std::vector<double> line = own ? std::move(own->first) : by_type(x, n, t);
  if (!own || !own->second || !a.adopt(x, *own->second)) settle(a, x);
  return line;
}

TARVO_CLONES
kernels::BatchState typed_walk_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  TypedWalk w(values, n, matype);
  std::vector<double> line = run_part(w.a, values);
  if (values.size() <= w.first()) return {std::move(line), std::nullopt};
  return {std::move(line), kernels::walk::Driven<TypedWalk>{std::move(w)}.state()};
}

}  // namespace tarvo::indicators::ma
