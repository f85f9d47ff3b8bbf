// Trend lines computed with their final state in one pass.
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"
#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/indicators/trend/trend.hpp"

namespace tarvo::indicators::trend_runs {

// The lines over (high, low) with one period.
template <kernels::BatchState (*Run)(std::span<const double>, std::span<const double>, std::size_t)>
std::vector<LineRun> hl_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return Run(t.in(0), t.in(1), t.n(0)); });
}
// The lines over (high, low, close) with one period.
template <kernels::BatchState (*Run)(std::span<const double>, std::span<const double>, std::span<const double>,
                                     std::size_t)>
std::vector<LineRun> hlc_run(const Call& c) {
  // The three price spans share one type, so a swapped order would still compile.
  return kernel_run(c, [](const Call& t) { return Run(t.in(0), t.in(1), t.in(2), t.n(0)); });
}

std::vector<LineRun> sar_run(const Call& c) {
  // The qualifier is needed: unqualified, the name finds this wrapper, which takes a Call. An
  // acceleration above the maximum is clamped to it, so 0.3 with 0.2 starts and steps at 0.2.
  return kernel_run(c, [](const Call& t) { return trend::sar_run(t.in(0), t.in(1), t.f(0), t.f(1)); });
}
std::vector<LineRun> sarext_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    // The sign of f(0) picks the start: 0 lets the first two usable bars decide, a positive price
    // starts long there, and -50 starts short with the SAR at 50.
    return trend::sarext_run(t.in(0), t.in(1), t.f(0), t.f(1), t.f(2), t.f(3), t.f(4), t.f(5), t.f(6), t.f(7));
  });
}
std::vector<LineRun> wad_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return trend::wad_run(t.in(0), t.in(1), t.in(2)); });
}
std::vector<LineRun> asi_run(const Call& c) {
  // Open comes first here, so high, low and close sit one index later than in the other wrappers;
  // f(0) is the limit move.
  return kernel_run(c, [](const Call& t) { return trend::asi_run(t.in(0), t.in(1), t.in(2), t.in(3), t.f(0)); });
}

// A function passed as Run must match its signature exactly, since default arguments do not count
// there.
std::vector<LineRun> plus_dm_run(const Call& c) { return hl_run<trend::plus_dm_run>(c); }
std::vector<LineRun> minus_dm_run(const Call& c) { return hl_run<trend::minus_dm_run>(c); }
std::vector<LineRun> plus_di_run(const Call& c) { return hlc_run<trend::plus_di_run>(c); }
std::vector<LineRun> minus_di_run(const Call& c) { return hlc_run<trend::minus_di_run>(c); }
std::vector<LineRun> dx_run(const Call& c) { return hlc_run<trend::dx_run>(c); }
std::vector<LineRun> adx_run(const Call& c) { return hlc_run<trend::adx_run>(c); }
std::vector<LineRun> adxr_run(const Call& c) { return hlc_run<trend::adxr_run>(c); }

}  // namespace tarvo::indicators::trend_runs
