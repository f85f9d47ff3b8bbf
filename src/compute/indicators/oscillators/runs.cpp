// Lines of these kernels computed with their final state in one pass.
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/window/window.hpp"

namespace tarvo::indicators::oscillator_runs {

// A line of one series and one period whose kernel has a `foo_run` form.
template <kernels::BatchState (*Run)(std::span<const double>, std::size_t)>
std::vector<LineRun> period_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) { return Run(c.in(0), c.n(0)); });
}

// Aroon's lines keep their tracked extremes from the walk that forms them.
std::vector<LineRun> aroon_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) {
    return c.entry.line == "up" ? momentum::aroon_up_run(c.in(0), c.n(0)) : momentum::aroon_down_run(c.in(1), c.n(0));
  });
}
std::vector<LineRun> willr_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) { return momentum::willr_run(c.in(0), c.in(1), c.in(2), c.n(0)); });
}
// Asked, with the states along its rows (each pass built apart).
std::vector<LineRun> aroonosc_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) {
    if (kernels::StatesAlong* along = kernels::asked_states())
      return momentum::aroonosc_run_along(c.in(0), c.in(1), c.n(0), along);
    return momentum::aroonosc_run(c.in(0), c.in(1), c.n(0));
  });
}

// The window moments beyond 64 rows leave their walk's credit; a shorter
// window's rows are each their own two-pass, and its state after any rows is
// the same one slot, handed out along them at once where asked.
bool moments_hand_out(const Call& c) { return c.n(0) <= window::kTwoPassRows; }
template <class Run>
std::vector<LineRun> moment_run(const Call& c0, Run run) {
  return kernel_run(c0, [run](const Call& c) {
    kernels::StatesAlong* along = kernels::asked_states();
    window::MomentRun r = run(c);
    if (r.second && c.n(0) <= window::kTwoPassRows)
      kernels::offer_along(along, 1, r.first.size(), [](std::size_t, ResumeState& st) {
        st.assign(1, 0.0);
        return true;
      });
    return r;
  });
}
std::vector<LineRun> skew_run(const Call& c0) {
  return moment_run(c0, [](const Call& c) { return window::skew_run(c.in(0), c.n(0)); });
}
std::vector<LineRun> kurt_run(const Call& c0) {
  return moment_run(c0, [](const Call& c) { return window::kurt_run(c.in(0), c.n(0)); });
}
std::vector<LineRun> sem_run(const Call& c0) {
  return moment_run(c0, [](const Call& c) { return window::sem_run(c.in(0), c.n(0), 1); });
}

std::vector<LineRun> crsi_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) {
    return oscillators::crsi_run(c.in(0), c.n(0), c.n(1), c.n(2), kernels::asked_states());
  });
}

std::vector<LineRun> rsi_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) { return oscillators::rsi_run(c.in(0), c.n(0), kernels::asked_states()); });
}
std::vector<LineRun> cmo_run(const Call& c) { return period_run<oscillators::cmo_run>(c); }
std::vector<LineRun> dpo_run(const Call& c) { return period_run<oscillators::dpo_run>(c); }
std::vector<LineRun> maxindex_run(const Call& c) { return period_run<statistic::maxindex_run>(c); }
std::vector<LineRun> minindex_run(const Call& c) { return period_run<statistic::minindex_run>(c); }

}  // namespace tarvo::indicators::oscillator_runs
