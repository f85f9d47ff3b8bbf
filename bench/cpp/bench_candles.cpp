// Every candlestick recogniser of the pattern table over 10^6 bars of a
// random walk with a few NaN prices, one benchmark per pattern.
#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "compute/indicators/candles/patterns.hpp"

namespace c = tarvo::indicators::candles;

namespace {

struct Ohlc {
  std::vector<double> o, h, l, c;
};

// The first caller builds the million bars and later calls get the same object. The fixed seed
// gives each pattern identical prices within a run.
const Ohlc& bars() {
  static const Ohlc s = [] {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> step(0.0, 1.0);
    Ohlc x;
    double p = 100.0;
    for (size_t j = 0; j < 1'000'000; ++j) {
      const double o = p, cl = p + step(rng);
      // About one open in a thousand is stored as NaN, some 1000 over the series. The highs, lows
      // and next price use the local o and cl, so the gap stays in this one field.
      x.o.push_back(rng() % 1000 == 0 ? NAN : o);
      x.h.push_back(std::fmax(o, cl) + std::fabs(step(rng)) * 0.5);
      x.l.push_back(std::fmin(o, cl) - std::fabs(step(rng)) * 0.5);
      x.c.push_back(cl);
      p = cl;
    }
    return x;
  }();
  return s;
}

void run_pattern(benchmark::State& state, c::CandlePattern p) {
  const Ohlc& s = bars();
  for (auto _ : state) {
    // The variant holds either a four-series function or one that also takes a penetration, for
    // which the pattern's own default is passed.
    if (auto* f = std::get_if<c::Plain>(&p.func)) benchmark::DoNotOptimize(f->fn(s.o, s.h, s.l, s.c));
    else {
      const auto& w = std::get<c::WithPenetration>(p.func);
      benchmark::DoNotOptimize(w.fn(s.o, s.h, s.l, s.c, w.default_penetration));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.c.size()));
}

// Initialising this constant registers the patterns, before main can run any benchmark.
const bool registered = [] {
  for (const auto& r : c::pattern_table())
    benchmark::RegisterBenchmark(("cdl_" + std::string(r.name)).c_str(), run_pattern, r.pattern)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
