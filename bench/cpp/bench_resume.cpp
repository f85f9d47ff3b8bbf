// The live path of a cached directive column: one new bar at the end of a
// frame of 10^3, 10^5 and 10^6 bars.
//
// BM_execute_resume times exec_resume::execute_resume over the last bar
// beside the bare kernel resume of the same table entry on the same bars
// (what bench_indicators' *_resume_one_bar measures), alternating the two in
// each iteration; ns_per_bar is the engine's time per bar, kernel_ns the
// kernel's, vs_kernel their ratio (target: at most 2, flat in the length).
//
// BM_refresh_one_bar times the whole refresh of one stale record, as the
// frame's refresh runs it (Refresher::refresh and apply_refresh: direct row,
// resume, or the seam-checked recompute over a slice), after the record is
// set back by one bar.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/table.hpp"
#include "core/dataframe.hpp"
#include "directive/command_table.hpp"
#include "directive/exec.hpp"
#include "directive/exec_resume.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"

namespace {

namespace D = tarvo::directive;
namespace R = tarvo::directive::exec_resume;
namespace I = tarvo::indicators;
using tarvo::core::Column;
using tarvo::core::DataFrame;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;  // calls per timed block

// Bars as float64 columns, or with an int64 volume (converted rows).
const DataFrame& frame_of(std::size_t len, bool int_volume) {
  static std::map<std::pair<std::size_t, bool>, DataFrame> cache;
  auto key = std::pair(len, int_volume);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const auto& b = tarvo::bench::bars(len);
    Column vol = Column::f64(b.v);
    if (int_volume) {
      std::vector<std::int64_t> v(b.v.begin(), b.v.end());
      vol = Column::i64(std::move(v));
    }
    auto f = DataFrame::create({"open", "high", "low", "close", "volume"},
                               {Column::f64(b.o), Column::f64(b.h), Column::f64(b.l), Column::f64(b.c), vol})
                 .value();
    it = cache.emplace(key, std::move(f)).first;
  }
  return it->second;
}

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void execute_resume(benchmark::State& state, std::string text, bool int_volume) {
  const std::size_t len = static_cast<std::size_t>(state.range(0));
  const DataFrame& frame = frame_of(len, int_volume);
  const std::size_t start = len - 1;
  const auto tree = D::parse(text).value();
  const auto st = R::initial_state(frame.slice(0, start), *tree);
  if (!st) {
    state.SkipWithError("no state");
    return;
  }
  // The same entry called directly on float64 spans of the whole series.
  const auto rc = R::as_command(*tree);
  const auto* entry =
      D::command_spec(rc->name(), rc->sub() ? std::optional<std::string_view>(*rc->sub()) : std::nullopt)->indicator;
  std::vector<I::Arg> args;
  (void)D::exec::read_args(rc->command(), *entry, args);
  const auto& b = tarvo::bench::bars(len);
  std::vector<I::Series> in;
  for (I::Input i : entry->inputs) {
    switch (i) {
      case I::Input::Open: in.emplace_back(b.o); break;
      case I::Input::High: in.emplace_back(b.h); break;
      case I::Input::Low: in.emplace_back(b.l); break;
      case I::Input::Volume: in.emplace_back(b.v); break;
      default: in.emplace_back(b.c); break;
    }
  }
  double engine_s = 0, kernel_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) {
      auto r = R::execute_resume(frame, *tree, *st, start, 0);
      benchmark::DoNotOptimize(r);
    }
    const double e = seconds(t0);
    t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) {
      auto r = entry->resume_from(I::Call{*entry, in, args}, {start, *st, 0});
      benchmark::DoNotOptimize(r);
    }
    const double d = seconds(t0);
    engine_s += e;
    kernel_s += d;
    state.SetIterationTime(e);
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["ns_per_bar"] = engine_s / calls * 1e9;
  state.counters["kernel_ns"] = kernel_s / calls * 1e9;
  state.counters["vs_kernel"] = kernel_s > 0 ? engine_s / kernel_s : 0;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}

void refresh_one_bar(benchmark::State& state, std::string text) {
  const std::size_t len = static_cast<std::size_t>(state.range(0));
  DataFrame frame = frame_of(len, false).clone();
  const auto tree = D::parse(text).value();
  const std::string name = D::stringify::stringify(*tree);
  (void)frame.set_column(name, D::exec::execute(frame, *tree).value());
  const auto before = R::initial_state(frame.slice(0, len - 1), *tree);
  const tarvo::core::ComputedMeta rec{name, before, D::lookback::lookback(*tree).value(), len - 1, 0};
  frame.set_computed(name, rec);
  R::Path path = R::Path::Current;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) {
      // One bar behind again, then brought up to date.
      auto* r = frame.computed_record(name);
      r->rows = len - 1;
      r->state = before;
      R::Refresher refresher(frame);
      auto plan = refresher.refresh(name, *r).value();
      path = plan.path;
      (void)R::apply_refresh(frame, name, std::move(plan));
    }
    state.SetIterationTime(seconds(t0));
  }
  state.SetLabel(path == R::Path::DirectRow   ? "direct row"
                 : path == R::Path::Resume    ? "resume"
                 : path == R::Path::Recompute ? "recompute"
                                              : "other");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

const bool registered = [] {
  const std::vector<std::pair<std::string, bool>> texts = {
      {"ema:14", false},   {"rsi:14", false},   {"macd.signal", false}, {"atr:14", false},
      {"kama:10", false},  {"adxr:14", false},  {"stochrsi.k", false},  {"maxindex:14", false},
      {"ht_dcperiod", false}, {"mama", false},  {"tr", false},          {"mom:10", false},
      {"obv", false},      {"obv", true},       {"adosc", true},
  };
  for (const auto& [text, iv] : texts) {
    const std::string name = "BM_execute_resume/" + text + (iv ? "/int_volume" : "");
    benchmark::RegisterBenchmark(name.c_str(), execute_resume, text, iv)
        ->Arg(1'000)
        ->Arg(100'000)
        ->Arg(1'000'000)
        ->UseManualTime()
        ->Unit(benchmark::kNanosecond);
  }
  for (const char* text : {"tr", "ema:14", "ma:20", "close >< ma:5"}) {
    const std::string name = std::string("BM_refresh_one_bar/") + text;
    benchmark::RegisterBenchmark(name.c_str(), refresh_one_bar, std::string(text))
        ->Arg(1'000)
        ->Arg(100'000)
        ->Arg(1'000'000)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
