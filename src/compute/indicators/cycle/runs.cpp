// Lines of these kernels computed with their final state in one pass.
#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/families.hpp"

namespace tarvo::indicators {
namespace {

template <cycle::LineAndState (*Run)(std::span<const double>)>
std::vector<LineRun> one_series(const Call& c0) {
  return kernel_run(c0, [](const Call& c) { return Run(c.in(0)); });
}

constexpr FamilyRow kRuns[] = {
    {"ht_dcperiod", one_series<cycle::ht_dcperiod_run>},
    {"ht_dcphase", one_series<cycle::ht_dcphase_run>},
    {"ht_trendline", one_series<cycle::ht_trendline_run>},
    {"ht_trendmode", one_series<cycle::ht_trendmode_run>},
};

}  // namespace

std::span<const FamilyRow> cycle_runs() { return kRuns; }

}  // namespace tarvo::indicators
