// Lines of these kernels computed with their final state in one pass.
#include <cmath>

#include "compute/indicators/families.hpp"
#include "compute/indicators/ma/ma.hpp"

namespace tarvo::indicators {
namespace {

// A seeded average's state is its value after the last bar, once seeded:
// once n values were present.
bool seeded(std::span<const double> x, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < x.size() && count < n; ++i) count += std::isnan(x[i]) ? 0 : 1;
  return n > 0 && count == n;
}

std::vector<LineRun> ema_run(const Call& c0) {
  return tail_run(c0, [](const Call& c) {
    auto v = ma::ema(c.in(0), c.n(0));
    std::optional<ResumeState> state;
    if (seeded(c.in(0), c.n(0))) state = ResumeState{v.back()};
    return std::pair{Line(std::move(v)), std::move(state)};
  });
}

constexpr FamilyRow kRuns[] = {
    {"ema", ema_run},
};

}  // namespace

std::span<const FamilyRow> smoothing_runs() { return kRuns; }

}  // namespace tarvo::indicators
