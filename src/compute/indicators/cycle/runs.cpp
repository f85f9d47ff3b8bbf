// Lines of these kernels computed with their final state in one pass: the
// walk driver's run over each line's walk.
#include "compute/indicators/cycle/walks.hpp"
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"

namespace tarvo::indicators::cycle_runs {

template <auto Make>
std::vector<LineRun> one_series(const Call& c0) {
  return kernel_run(c0, [](const Call& c) { return kernels::walk::asked_run(Make(c.in(0))); });
}

std::vector<LineRun> ht_dcperiod_run(const Call& c) { return one_series<cycle::period_walk>(c); }
std::vector<LineRun> ht_dcphase_run(const Call& c) { return one_series<cycle::phase_walk>(c); }
std::vector<LineRun> ht_trendline_run(const Call& c) { return one_series<cycle::trendline_walk>(c); }
std::vector<LineRun> ht_trendmode_run(const Call& c) { return one_series<cycle::trendmode_walk>(c); }

}  // namespace tarvo::indicators::cycle_runs
