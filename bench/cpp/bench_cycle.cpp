// Hilbert-transform indicators over 10^6 and 10^7 bars, and a live-loop
// resume of one new bar from the saved state.
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_bars.hpp"
#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/cycle/mama.hpp"

namespace {

using namespace tarvo::indicators::cycle;

KERNEL(ht_core, ht_core(x));
KERNEL(ht_dcperiod, ht_dcperiod(x));
KERNEL(ht_phasor, ht_phasor_line(x, false));
KERNEL(ht_dcphase, ht_dcphase(x));
KERNEL(ht_sine, ht_sine(x));
KERNEL(ht_trendline, ht_trendline(x));
KERNEL(ht_trendmode, ht_trendmode(x));
KERNEL(mama, mama_line(x, false, 0.5, 0.05));
// Times the state computation alone, the step that the live benchmark below leaves outside its
// loop.
KERNEL(ht_trendmode_state, ht_trendmode_state(x));

// One appended bar resumed from the state of the bars before it.
template <class Final, class Resume>
void live(benchmark::State& state, Final final_state, Resume resume) {
  const auto& x = tarvo::bench::bars(1'000'000).c;
  const std::span<const double> all(x);
  // Covers all closes but the last, so the start index passed to resume, 999,999, is the first bar
  // not yet in the state. The state must exist, as it is dereferenced unchecked. It is const, so
  // each iteration resumes from the same point.
  const auto st = *final_state(all.first(x.size() - 1));
  for (auto _ : state) {
    auto r = resume(all, x.size() - 1, st);
    benchmark::DoNotOptimize(r);
  }
}

void BM_live_trendmode(benchmark::State& state) {
  live(state, [](auto p) { return ht_trendmode_state(p); },
       [](auto p, std::size_t s, const auto& st) { return ht_trendmode_resume(p, s, st); });
}
BENCHMARK(BM_live_trendmode)->Unit(benchmark::kNanosecond);

void BM_live_mama(benchmark::State& state) {
  // The limits 0.5 and 0.05 must agree between the state and the resume call. The false flag goes
  // only to the resume, as the state call takes none.
  live(state, [](auto p) { return mama_state(p, 0.5, 0.05); },
       [](auto p, std::size_t s, const auto& st) { return mama_resume(p, false, s, st, 0.5, 0.05); });
}
BENCHMARK(BM_live_mama)->Unit(benchmark::kNanosecond);

}  // namespace
