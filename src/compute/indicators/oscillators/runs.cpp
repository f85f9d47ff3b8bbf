// Lines of these kernels computed with their final state in one pass.
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/saturating.hpp"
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

// correl and beta: the batch kernel and the state from the last window;
// asked (over operands a cut evaluates again), the states along the rows,
// each the walk's over the rows before it, formed from its last windows. A
// state costs up to two windows' steps: they stand kStatesApart windows
// apart, which costs the read a few per cent, and no further apart than
// the states other lines form one by one.
inline constexpr std::size_t kStatesApart = 32;
template <class Walk, std::vector<double> (*Batch)(std::span<const double>, std::span<const double>, std::size_t)>
std::vector<LineRun> pair_window_run(const Call& c0) {
  return kernel_run(c0, [](const Call& c) {
    kernels::StatesAlong* along = kernels::asked_states();
    const Walk w{c.in(0), c.in(1), c.n(0)};
    kernels::BatchState run{Batch(c.in(0), c.in(1), c.n(0)), kernels::walk::final_state(w)};
    if (!along || !run.second) return run;
    along->apart(std::min(kernels::sat::mul(c.n(0), kStatesApart), kernels::kFormedApart));
    kernels::offer_along(along, w.first() + 1, w.rows(), [&](std::size_t rows, ResumeState& spare) {
      auto st = kernels::walk::final_state(Walk{c.in(0).first(rows), c.in(1).first(rows), c.n(0)});
      if (st) spare = std::move(*st);
      return st.has_value();
    });
    return run;
  });
}
std::vector<LineRun> correl_run(const Call& c) {
  return pair_window_run<statistic::counted::CorrelWalk, statistic::correl>(c);
}
std::vector<LineRun> beta_run(const Call& c) { return pair_window_run<statistic::counted::BetaWalk, statistic::beta>(c); }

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
