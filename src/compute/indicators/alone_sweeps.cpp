// One line of a multi-line command read alone with its state, where the
// command's combined sweep costs more than that line: each gives c's own line
// only, bit for bit its entry's batch and final state.
#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/sweeps.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/indicators/trend/trend.hpp"

namespace tarvo::indicators {

// The entry's own batch and final state: for the lines whose final state
// reads only the last rows (a window's sums since their last re-anchoring),
// so the pair costs about one pass.
std::vector<LineRun> own_forms(const Call& c) {
  if (c.entry.resume != Resume::State || !c.entry.final_state || !c.entry.accepts(c.args)) return {};
  std::vector<LineRun> out(1);
  out[0].entry = &c.entry;
  out[0].args.assign(c.args.begin(), c.args.end());
  out[0].line = c.entry.batch(c);
  out[0].state = c.entry.final_state(c);
  return out;
}

// The squeeze's momentum by its run; its "on" line by its own forms.
std::vector<LineRun> ttm_squeeze_alone(const Call& c0) {
  if (!c0.entry.line.empty()) return own_forms(c0);
  return kernel_run(c0, [](const Call& c) {
    return bands::ttm_squeeze_momentum_run(c.in(0), c.in(1), c.in(2), c.n(0));
  });
}

// K, D or J alone: one walk that smooths D only for the lines that read it.
std::vector<LineRun> kdj_alone(const Call& c0) {
  return kernel_run(c0, [](const Call& c) {
    const std::string_view line = c.entry.line;
    kernels::StatesAlong* along = kernels::asked_states();
    // K takes no m2: its init follows m1.
    if (line == "k")
      return oscillators::kdj_line_run(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), 3, c.f(2), 0, along);
    return oscillators::kdj_line_run(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), c.f(3), line == "d" ? 1 : 2,
                                     along);
  });
}

// %K or %D alone as the combined sweep forms it; asked for its states along
// the rows, where it hands them out, by the same run with them.
std::vector<LineRun> stochrsi_alone(const Call& c0) {
  if (!kernels::AskStates::asked() || !stochrsi_hands_out(c0) || !c0.entry.accepts(c0.args))
    return families_more::sweep<families_more::stochrsi, true>(c0);
  return kernel_run(c0, [](const Call& c) {
    const bool d = c.entry.line == "d";
    auto r = oscillators::stochrsi_lines(c.in(0), c.n(0), c.n(1), c.n(2), c.n(3), !d, d, kernels::asked_states());
    return d ? kernels::BatchState{std::move(r.d), std::move(r.d_state)}
             : kernels::BatchState{std::move(r.k), std::move(r.k_state)};
  });
}

bool stochrsi_hands_out(const Call& c) { return oscillators::stochrsi_states_along(c.entry.line == "d", c.n(3)); }

// Whether c's inputs are as long as each other and have a present row, as
// the combined sweeps' families take them.
bool swept_whole(const Call& c) {
  if (c.inputs.empty()) return false;
  for (const Series& s : c.inputs)
    if (s.size() != c.inputs[0].size()) return false;
  return present_row(c.inputs) < c.inputs[0].size();
}

// Slow %K or %D alone as the combined sweep forms it; asked for its states
// along the rows, where it hands them out, by the same run with them.
std::vector<LineRun> stoch_alone(const Call& c0) {
  if (!kernels::AskStates::asked() || !stoch_hands_out(c0) || !c0.entry.accepts(c0.args) || !swept_whole(c0))
    return families_more::sweep<families_more::stoch, true>(c0);
  return kernel_run(c0, [](const Call& c) {
    return oscillators::stoch_line_run(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), c.n(3), c.n(4),
                                       c.entry.line == "d", kernels::asked_states());
  });
}

// The index or its signal alone as the line's run forms it; asked for its
// states along the rows, by the same pass with them.
std::vector<LineRun> stoch_momentum_alone(const Call& c0) {
  if (!kernels::AskStates::asked() || !c0.entry.accepts(c0.args) || !swept_whole(c0))
    return families_more::sweep<families_more::stoch_momentum_alone, true>(c0);
  return kernel_run(c0, [](const Call& c) {
    return oscillators::stoch_momentum_line_along(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2),
                                                  c.entry.line == "signal", kernels::asked_states());
  });
}

// The index read beside its current signal takes its own pass, which hands
// out its states; the signal beside the index is formed from the index's
// values, and its states are the index's where it kept them.
bool stoch_momentum_swept_along(const Call& c, std::span<const CurrentLine> current) {
  return c.entry.line.empty() || beside_kept(c, current, "");
}

bool stoch_hands_out(const Call& c) { return oscillators::stoch_states_along(c.entry.line == "d", c.n(2), c.n(4)); }

// Beside the other line each hands out its states where its own run would:
// %K (or the MA line) formed in its own pass, %D over the current %K (the
// average over the current line) where that line kept its own.
bool stoch_swept_along(const Call& c, std::span<const CurrentLine> current) {
  return stoch_hands_out(c) && (c.entry.line != "d" || beside_kept(c, current, "k"));
}
bool stochf_swept_along(const Call& c, std::span<const CurrentLine>) { return stochf_hands_out(c); }
bool stochrsi_swept_along(const Call& c, std::span<const CurrentLine> current) {
  return stochrsi_hands_out(c) && (c.entry.line != "d" || beside_kept(c, current, "k"));
}
bool dma_swept_along(const Call& c, std::span<const CurrentLine> current) {
  return c.entry.line.empty() || beside_kept(c, current, "");
}

bool stochf_hands_out(const Call& c) {
  return c.entry.line == "d" && oscillators::stoch_states_along(false, c.n(2), 0);
}

// The difference of two simple averages or its average alone, as the
// combined sweep forms it (the MACD over simple averages); asked for its
// states along the rows, by the MACD's runs with them.
std::vector<LineRun> dma_alone(const Call& c0) {
  if (!kernels::AskStates::asked() || !c0.entry.accepts(c0.args) || !swept_whole(c0))
    return families_more::sweep<families_more::dma, true>(c0);
  return kernel_run(c0, [](const Call& c) {
    kernels::StatesAlong* along = kernels::asked_states();
    if (c.entry.line.empty()) return trend::macdext_run(c.in(0), c.n(0), 0, c.n(1), 0, along);
    return trend::macdext_signal_run(c.in(0), c.n(0), 0, c.n(1), 0, c.n(2), 0, false, along);
  });
}

std::vector<LineRun> supertrend_alone(const Call& c0) {
  return kernel_run(c0, [](const Call& c) {
    return trend::supertrend_line_run(c.in(0), c.in(1), c.in(2), c.n(0), c.f(1), c.entry.line == "direction",
                                      kernels::asked_states());
  });
}

// Fast %D: at its default arguments in one pass and the last bars, else
// fast %K once, then its average with its state (fast %K keeps no state).
std::vector<LineRun> stochf_alone(const Call& c0) {
  if (c0.entry.line != "d") return {};
  return kernel_run(c0, [](const Call& c) {
    const std::size_t fastk = c.n(0), fastd = c.n(1);
    const std::uint64_t type = c.n(2);
    return oscillators::stochf_d_run(c.in(0), c.in(1), c.in(2), fastk, fastd, type, kernels::asked_states());
  });
}

}  // namespace tarvo::indicators
