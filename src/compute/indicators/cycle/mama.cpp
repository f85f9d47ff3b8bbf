#include "compute/indicators/cycle/mama.hpp"

#include "compute/indicators/cycle/walks.hpp"

namespace tarvo::indicators::cycle {

std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit) {
  return walk::batch(mama_walk(values, fama, fast_limit, slow_limit));
}

std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit) {
  return walk::final_state(mama_walk(values, false, fast_limit, slow_limit));
}

MamaRun mama_run(std::span<const double> values, double fast_limit, double slow_limit) {
  MamaRun run;
  two_lines(
      mama_walk(values, false, fast_limit, slow_limit), run.mama, run.fama, run.state,
      [](const auto& w) { return w.t.mama; }, [](const auto& w) { return w.t.fama; });
  return run;
}

}  // namespace tarvo::indicators::cycle
