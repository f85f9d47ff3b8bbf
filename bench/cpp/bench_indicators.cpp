// Every line of the indicator table over 10^6 and 10^7 bars of random OHLCV,
// with its default arguments (14 for a required period), and for every
// resumable line the live path: one new bar of a 10^6-bar series resumed from
// the state of the bars before it. Compare the items/s with BM_fresh_output
// of bench_kernels, the cost of the output vector alone.
#include <algorithm>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bench_args.hpp"
#include "bench_bars.hpp"

#include "compute/indicators/table.hpp"

namespace {

using namespace tarvo::indicators;
using tarvo::bench::Bars;
using tarvo::bench::bench_args;

// The entry's inputs over the bars: a written operand is the open, truth
// values whether the close rose above the open.
std::vector<Series> inputs(const Indicator& e, const Bars& b, std::vector<double>& flags, std::size_t len) {
  std::vector<Series> in;
  for (Input i : e.inputs) {
    switch (i) {
      case Input::Open: case Input::Operand: in.emplace_back(b.o); break;
      case Input::High: in.emplace_back(b.h); break;
      case Input::Low: in.emplace_back(b.l); break;
      case Input::Close: in.emplace_back(b.c); break;
      case Input::Volume: in.emplace_back(b.v); break;
      case Input::Flags:
        flags.assign(b.up.begin(), b.up.end());
        in.emplace_back(flags);
        break;
    }
    in.back() = in.back().first(len);
  }
  return in;
}

std::string name_of(const Indicator& e) {
  return std::string(e.command) + (e.line.empty() ? "" : "." + std::string(e.line));
}

void batch(benchmark::State& state, const Indicator* e) {
  const auto& b = tarvo::bench::bars(static_cast<std::size_t>(state.range(0)));
  std::vector<double> flags;
  const auto in = inputs(*e, b, flags, b.c.size());
  const auto args = bench_args(*e);
  for (auto _ : state) {
    auto out = e->batch(Call{*e, in, args});
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void resume_one_bar(benchmark::State& state, const Indicator* e) {
  const auto& b = tarvo::bench::bars(1'000'000);
  std::vector<double> flags;
  const std::size_t k = b.c.size() - 1;
  const auto args = bench_args(*e);
  const auto before = inputs(*e, b, flags, k), all = inputs(*e, b, flags, b.c.size());
  const auto st = e->final_state(Call{*e, before, args});
  if (!st) {
    state.SkipWithError("no state over the bars");
    return;
  }
  for (auto _ : state) {
    auto r = e->resume_from(Call{*e, all, args}, {k, *st, 0});
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
  for (const auto& e : indicator_table()) {
    benchmark::RegisterBenchmark(name_of(e).c_str(), batch, &e)
        ->Arg(1'000'000)
        ->Arg(10'000'000)
        ->Unit(benchmark::kMillisecond);
    if (e.resume != Resume::None)
      benchmark::RegisterBenchmark((name_of(e) + "_resume_one_bar").c_str(), resume_one_bar, &e)
          ->Unit(benchmark::kNanosecond);
  }
  return true;
}();

}  // namespace
