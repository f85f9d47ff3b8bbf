// The candle patterns' values with their final state in one walk (a
// hikkake's pending pattern otherwise costs a second walk over every bar),
// and the states along the rows a first read asks for.
#include "compute/indicators/candles/candles.hpp"
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"

namespace tarvo::indicators::candle_runs {

std::vector<LineRun> pattern_run(const Call& c0) {
  if (!c0.entry.pattern) return {};  // the bar colours keep no state
  return kernel_run(c0, [](const Call& c) {
    const double penetration = c.entry.params.empty() ? 0.0 : c.f(0);
    auto r = candles::pattern_run(*c.entry.pattern, c.in(0), c.in(1), c.in(2), c.in(3), penetration,
                                  kernels::asked_states());
    return kernels::BatchState{std::move(r.values), std::move(r.state)};
  });
}

bool hands_out(const Call& c) { return c.entry.pattern != nullptr; }

}  // namespace tarvo::indicators::candle_runs
