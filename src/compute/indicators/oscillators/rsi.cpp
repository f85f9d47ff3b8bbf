// The RSI and CMO lines, and the state forms of the stochastic RSI.
#include <cmath>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/indicators/statistic/blocks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {
namespace {

// The RSI of the next count bars, from bar x + 0 on (x[-1] is read), into
// o: the averages of two bars on their chain, then the two values as one
// vector, whose divisions fit between those of the chain. Out of line and
// calling nothing, so the averages stay in registers.
[[gnu::noinline]] TARVO_CLONES void rsi_steps(const double* x, std::size_t count, RsiAverages& avg,
                                            double* __restrict o) {
  RsiAverages a = avg;
  std::size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    a.step(x[j] - x[j - 1]);
    const double g0 = a.g, l0 = a.l;
    a.step(x[j + 1] - x[j]);
    const V2 v = RsiAverages::value(V2{g0, a.g}, V2{l0, a.l});
    __builtin_memcpy(o + j, &v, sizeof v);
  }
  if (j < count) {
    a.step(x[j] - x[j - 1]);
    o[j] = a.value();
  }
  avg = a;
}

// The averages after the rows `at` (ascending, past the seed's row) into
// gl, two floats a row, as far as the line reaches; `noted` counts them.
struct RsiNotes {
  std::span<const std::size_t> at;
  double* gl;
  std::size_t noted = 0;
};

// The RSI line written once, over the walk's steps; the walk after the
// last bar into end when given (nothing there when the line has no value),
// its state after each block to `along`, and its averages at the rows of
// `notes` (a block's steps stop there, so nothing is called per row).
std::vector<double> rsi_line(std::span<const double> x, std::size_t n, std::optional<RsiWalk>* end = nullptr,
                             kernels::StatesAlong* along = nullptr, RsiNotes* notes = nullptr) {
  const std::size_t len = x.size();
  if (end) *end = std::nullopt;
  if (n == 0 || n >= len) return kernels::nan_vector(len);
  RsiWalk w{x, n};
  w.fresh(n);
  auto line = kernels::by_blocks(len, n, [&](double* o, std::size_t i, std::size_t m) {
    if (i == n) {  // the seed's own value
      *o++ = w.value();
      ++i;
      --m;
    }
    if (notes)
      for (std::size_t& k = notes->noted; k < notes->at.size() && notes->at[k] <= i + m; ++k) {
        const std::size_t r = notes->at[k];
        if (r < i) break;  // before the seed: never asked
        rsi_steps(x.data() + i, r - i, w.a, o);
        o += r - i;
        m -= r - i;
        i = r;
        notes->gl[2 * k] = w.a.g;
        notes->gl[2 * k + 1] = w.a.l;
      }
    rsi_steps(x.data() + i, m, w.a, o);
    if (along)
      along->offer(i + m, [&](kernels::ResumeState& st) {
        kernels::walk::Driven<RsiWalk>{w}.state_into(st);
        return true;
      });
  });
  if (end) *end = w;
  return line;
}

// The %K state after the rows the RSI values `r` cover, from the RSI
// averages there: the last t RSI values the walk wrote follow them.
std::optional<ResumeState> k_state_of(const RsiWalk& w, std::span<const double> r, std::size_t t) {
  const std::size_t len = r.size();
  if (len < t || len - t < w.n) return std::nullopt;
  ResumeState s = kernels::walk::Driven<RsiWalk>{w}.state();
  s.insert(s.end(), r.end() - static_cast<std::ptrdiff_t>(t), r.end());
  return s;
}

}  // namespace

TARVO_CLONES
std::vector<double> rsi(std::span<const double> x, std::size_t n) { return rsi_line(x, n); }
TARVO_CLONES
kernels::BatchState rsi_run(std::span<const double> x, std::size_t n, kernels::StatesAlong* along) {
  std::optional<RsiWalk> end;
  auto line = rsi_line(x, n, &end, along);
  if (!end) return {std::move(line), std::nullopt};
  return {std::move(line), kernels::walk::Driven<RsiWalk>{*end}.state()};
}

TARVO_CLONES
kernels::BatchState rsi_run_noting(std::span<const double> x, std::size_t n, std::span<const std::size_t> at,
                                   double* gl, std::size_t& noted) {
  std::optional<RsiWalk> end;
  RsiNotes notes{at, gl};
  auto line = rsi_line(x, n, &end, nullptr, at.empty() ? nullptr : &notes);
  noted = notes.noted;
  if (!end) return {std::move(line), std::nullopt};
  return {std::move(line), kernels::walk::Driven<RsiWalk>{*end}.state()};
}

TARVO_CLONES
std::vector<double> cmo(std::span<const double> x, std::size_t n) { return kernels::walk::batch(CmoWalk{x, n}); }
TARVO_CLONES
kernels::BatchState cmo_run(std::span<const double> x, std::size_t n) {
  return kernels::walk::asked_run(CmoWalk{x, n});
}

TARVO_CLONES
std::optional<ResumeState> stochrsi_final_state(std::span<const double> x, std::size_t rsi_n, std::size_t fastk,
                                                bool wants_d, std::size_t fastd) {
  return kernels::walk::final_state(StochRsiWalk{{x, rsi_n}, fastk, stochrsi_tail(fastk, wants_d, fastd)});
}

TARVO_CLONES
ResumeResult stochrsi_resume(std::span<const double> x, std::size_t rsi_n, std::size_t fastk, bool wants_d,
                             std::size_t fastd, std::size_t start, std::span<const double> state) {
  const std::size_t t = stochrsi_tail(fastk, wants_d, fastd);
  if (wants_d || state.size() != kernels::walk::kFloats<StochRsiWalk> + t) return std::nullopt;
  // The driver reads a state it owns: a copy kept per thread, as a live
  // refresh resumes a bar or two at a time.
  thread_local ResumeState own;
  own.assign(state.begin(), state.end());
  return kernels::walk::resume(StochRsiWalk{{x, rsi_n}, fastk, t}, start, 0, own);
}

TARVO_CLONES
RsiSweep stochrsi_rsi_sweep(std::span<const double> x, std::size_t rsi_n, std::size_t fastk, std::size_t fastd,
                            std::span<const std::size_t> at) {
  RsiSweep sweep;
  std::optional<RsiWalk> a;
  sweep.at = at;
  sweep.noted.resize(2 * at.size());
  RsiNotes notes{at, sweep.noted.data()};
  sweep.rsi = rsi_line(x, rsi_n, &a, nullptr, at.empty() ? nullptr : &notes);
  if (!a) return sweep;
  sweep.kept = notes.noted;
  // The states keep the last RSI values the walk wrote, as the final-state
  // form collects them.
  sweep.k_state = k_state_of(*a, sweep.rsi, stochrsi_tail(fastk, false, fastd));
  sweep.d_state = k_state_of(*a, sweep.rsi, stochrsi_tail(fastk, true, fastd));
  return sweep;
}

std::optional<ResumeState> RsiSweep::k_state_at(std::size_t j, std::size_t rsi_n, std::size_t fastk) const {
  if (j >= kept) return std::nullopt;
  RsiWalk w{{}, rsi_n};
  w.a.g = noted[2 * j];
  w.a.l = noted[2 * j + 1];
  return k_state_of(w, std::span(rsi).first(at[j]), stochrsi_tail(fastk, false, 0));
}

}  // namespace tarvo::indicators::oscillators
