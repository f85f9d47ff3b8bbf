// Lines of these kernels computed with their final state in one pass: the
// walk driver's run over each line's walk.
#include "compute/indicators/cycle/walks.hpp"
#include "compute/indicators/families.hpp"

namespace tarvo::indicators {
namespace {

template <auto Make>
std::vector<LineRun> one_series(const Call& c0) {
  return kernel_run(c0, [](const Call& c) { return kernels::walk::run(Make(c.in(0))); });
}

constexpr FamilyRow kRuns[] = {
    {"ht_dcperiod", one_series<cycle::period_walk>},
    {"ht_dcphase", one_series<cycle::phase_walk>},
    {"ht_trendline", one_series<cycle::trendline_walk>},
    {"ht_trendmode", one_series<cycle::trendmode_walk>},
};

}  // namespace

std::span<const FamilyRow> cycle_runs() { return kRuns; }

}  // namespace tarvo::indicators
