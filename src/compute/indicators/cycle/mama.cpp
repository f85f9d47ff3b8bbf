/*
 * Gives the MAMA and FAMA lines, their states and their first row by building one walk and handing
 * it to a driver. The tracker updates both averages at each bar, and the fama flag picks only
 * which of them value() returns. So the state is the same for either flag, and one pass can yield
 * both lines.
 */
#include "compute/indicators/cycle/mama.hpp"

#include <algorithm>

#include "compute/indicators/cycle/walks.hpp"

namespace tarvo::indicators::cycle {

std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit) {
  return walk::batch(mama_walk(values, fama, fast_limit, slow_limit));
}

std::vector<double> mama_line_along(std::span<const double> values, bool fama, double fast_limit, double slow_limit,
                                    kernels::StatesAlong* along) {
  return walk::run_along(mama_walk(values, fama, fast_limit, slow_limit), along, walk::as_is).first;
}

std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit) {
  return walk::final_state(mama_walk(values, false, fast_limit, slow_limit));
}

MamaSweep mama_sweep(std::span<const double> values, double fast_limit, double slow_limit,
                     kernels::StatesAlong* along) {
  MamaSweep sweep;
  two_lines(
      mama_walk(values, false, fast_limit, slow_limit), sweep.mama, sweep.fama, sweep.state,
      [](const auto& w) { return w.t.mama; }, [](const auto& w) { return w.t.fama; }, along);
  return sweep;
}

kernels::BatchState mama_run_at(std::span<const double> values, double fast_limit, double slow_limit,
                                std::span<const std::size_t> at, std::vector<double>& states) {
  auto w = mama_walk(values, false, fast_limit, slow_limit);
  const std::size_t len = w.rows(), first = w.first();
  states.assign(at.size() * kMamaFloats, kernels::kNaN);
  if (first >= len) return walk::run(std::move(w));
  // A state needs more than `first` rows, and rows at or past the length are left out. With first
  // = 12, len = 100 and at = {5, 12, 13, 40, 100}, from is 2 and to is 4, so rows 13 and 40 are
  // copied. Both searches rely on `at` being ascending.
  const auto from = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), first) - at.begin());
  const auto to = static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), len) - at.begin());
  auto r = walk::run_copied(std::move(w), at.subspan(from, to - from), walk::as_is);
  // Copy k belongs to entry from + k of `at`; the entries outside the range keep their NaN.
  for (std::size_t k = 0; k < r.copies.size(); ++k) r.copies[k].save(states.data() + (from + k) * kMamaFloats);
  return std::move(r.run);
}

std::size_t mama_first(std::span<const double> values) {
  // The limits do not matter here: the row is the count of leading NaN plus 12, so 15 after three
  // of them.
  return mama_walk(values, false, kMamaFastLimit, kMamaSlowLimit).first();
}

}  // namespace tarvo::indicators::cycle
