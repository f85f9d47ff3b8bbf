// Trend lines computed with their final state in one pass.
#include "compute/indicators/families.hpp"
#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/indicators/trend/trend.hpp"

namespace tarvo::indicators {
namespace {

// The lines over (high, low) with one period.
template <kernels::BatchState (*Run)(std::span<const double>, std::span<const double>, std::size_t)>
std::vector<LineRun> hl_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return Run(t.in(0), t.in(1), t.n(0)); });
}
// The lines over (high, low, close) with one period.
template <kernels::BatchState (*Run)(std::span<const double>, std::span<const double>, std::span<const double>,
                                     std::size_t)>
std::vector<LineRun> hlc_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return Run(t.in(0), t.in(1), t.in(2), t.n(0)); });
}

std::vector<LineRun> sar_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return trend::sar_run(t.in(0), t.in(1), t.f(0), t.f(1)); });
}
std::vector<LineRun> sarext_run(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    return trend::sarext_run(t.in(0), t.in(1), t.f(0), t.f(1), t.f(2), t.f(3), t.f(4), t.f(5), t.f(6), t.f(7));
  });
}
std::vector<LineRun> wad_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return trend::wad_run(t.in(0), t.in(1), t.in(2)); });
}
std::vector<LineRun> asi_run(const Call& c) {
  return kernel_run(c, [](const Call& t) { return trend::asi_run(t.in(0), t.in(1), t.in(2), t.in(3), t.f(0)); });
}

constexpr FamilyRow kRuns[] = {
    {"sar", sar_run},
    {"sarext", sarext_run},
    {"wad", wad_run},
    {"asi", asi_run},
    {"plus_dm", hl_run<trend::plus_dm_run>},
    {"minus_dm", hl_run<trend::minus_dm_run>},
    {"plus_di", hlc_run<trend::plus_di_run>},
    {"minus_di", hlc_run<trend::minus_di_run>},
    {"dx", hlc_run<trend::dx_run>},
    {"adx", hlc_run<trend::adx_run>},
    {"adxr", hlc_run<trend::adxr_run>},
};

}  // namespace

std::span<const FamilyRow> trend_runs() { return kRuns; }

}  // namespace tarvo::indicators
