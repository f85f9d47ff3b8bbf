// The combined sweep of every command in kMoreFamilies at 10^6 bars, beside
// computing its lines alone: the three are timed interleaved in one loop and
// reported as the sweep's time and its ratios to the sum of every line's
// batch + final_state (`vs_lines`, below 1 where the sweep saves) and to one
// line's: the costliest line (`vs_dearest`) and the cheapest (`vs_cheapest`).
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_bars.hpp"

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"

namespace {

using namespace tarvo::indicators;
using tarvo::bench::Bars;
using tarvo::bench::bench_args;
using Clock = std::chrono::steady_clock;

std::vector<Series> inputs_of(const Indicator& e, const Bars& b) {
  std::vector<Series> in;
  for (Input i : e.inputs) {
    switch (i) {
      case Input::Open: in.emplace_back(b.o); break;
      case Input::High: in.emplace_back(b.h); break;
      case Input::Low: in.emplace_back(b.l); break;
      case Input::Volume: in.emplace_back(b.v); break;
      default: in.emplace_back(b.c); break;
    }
  }
  return in;
}

// A line alone, as a first read without a sweep computes it; its values are
// kept, as a frame keeps the column, until the caller is done.
void alone(const LineRun& r, std::span<const Series> in, std::vector<Line>& kept) {
  const Call c{*r.entry, in, r.args};
  kept.push_back(r.entry->batch(c));
  if (r.entry->final_state) {
    auto st = r.entry->final_state(c);
    benchmark::DoNotOptimize(st);
  }
}

template <class F>
double seconds(F&& f) {
  const auto t = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void family(benchmark::State& state, const SweepRow* row) {
  const auto& b = tarvo::bench::bars(1'000'000);
  const Indicator* first = find_indicator(row->command);
  for (const Indicator& e : indicator_table())
    if (!first && e.command == row->command) first = &e;
  const auto in = inputs_of(*first, b);
  const auto args = bench_args(*first);
  const Call c{*first, in, args};
  const auto lines = row->combined(c);
  if (lines.empty()) {
    state.SkipWithError("the sweep declined");
    return;
  }
  const double inf = std::numeric_limits<double>::infinity();
  double best_sweep = inf, best_lines = inf;
  std::vector<double> best_one(lines.size(), inf);
  for (auto _ : state) {
    const double t = seconds([&] {
      auto out = row->combined(c);
      benchmark::DoNotOptimize(out);
    });
    state.SetIterationTime(t);
    best_sweep = std::min(best_sweep, t);
    best_lines = std::min(best_lines, seconds([&] {
                            std::vector<Line> kept;
                            for (const LineRun& r : lines) alone(r, in, kept);
                          }));
    for (std::size_t k = 0; k < lines.size(); ++k)
      best_one[k] = std::min(best_one[k], seconds([&] {
                               std::vector<Line> kept;
                               alone(lines[k], in, kept);
                             }));
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["vs_lines"] = best_sweep / best_lines;
  state.counters["vs_dearest"] = best_sweep / *std::max_element(best_one.begin(), best_one.end());
  state.counters["vs_cheapest"] = best_sweep / *std::min_element(best_one.begin(), best_one.end());
}

const bool registered = [] {
  for (const SweepRow& row : kMoreFamilies)
    benchmark::RegisterBenchmark(("family/" + std::string(row.command)).c_str(), family, &row)
        ->UseManualTime()
        ->Iterations(15)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
