// The evaluator beside direct kernel calls on the same 10^6 bars. Each
// benchmark times evaluation of a parsed directive on a frame (manual time)
// and, in the same iterations, the kernel call(s) that compute the same
// column; the counter vs_direct is the ratio of the two (target: at most
// 1.2). Canonical text is timed at two lengths to show it stays linear.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "core/dataframe.hpp"
#include "directive/exec_resume.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"

namespace {

namespace I = tarvo::indicators;
using tarvo::core::Column;
using tarvo::core::DataFrame;
using Clock = std::chrono::steady_clock;

const DataFrame& frame_of(std::size_t len) {
  static std::map<std::size_t, DataFrame> cache;
  auto it = cache.find(len);
  if (it == cache.end()) {
    const auto& b = tarvo::bench::bars(len);
    auto f = DataFrame::create({"open", "high", "low", "close", "volume"},
                               {Column::f64(b.o), Column::f64(b.h), Column::f64(b.l), Column::f64(b.c),
                                Column::f64(b.v)})
                 .value();
    it = cache.emplace(len, std::move(f)).first;
  }
  return it->second;
}

std::vector<std::uint8_t> above(const std::vector<double>& a, double b) {
  std::vector<std::uint8_t> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] > b;
  return out;
}

std::vector<std::uint8_t> cross(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<std::uint8_t> out(a.size());
  for (std::size_t i = 1; i < a.size(); ++i)
    out[i] = ((a[i - 1] <= b[i - 1]) & (a[i] > b[i])) | ((a[i - 1] >= b[i - 1]) & (a[i] < b[i]));
  return out;
}

// Evaluation of `text` against `direct` on the same bars.
void side_by_side(benchmark::State& state, const std::string& text,
                  const std::function<void(const tarvo::bench::Bars&)>& direct) {
  const std::size_t len = static_cast<std::size_t>(state.range(0));
  const auto& frame = frame_of(len);
  const auto& bars = tarvo::bench::bars(len);
  double exec_s = 0, direct_s = 0;
  bool exec_first = true;
  for (auto _ : state) {
    // Alternate the order, and free each result before the other runs, so
    // neither side is timed on colder memory.
    double e = 0, d = 0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == exec_first) {
        auto t0 = Clock::now();
        {
          auto col = tarvo::directive::exec_resume::evaluate_as_stands(frame, text);
          benchmark::DoNotOptimize(col);
        }
        e = std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        auto t0 = Clock::now();
        direct(bars);
        d = std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    exec_first = !exec_first;
    exec_s += e;
    direct_s += d;
    state.SetIterationTime(e);
  }
  state.counters["vs_direct"] = exec_s / direct_s;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(text);
}

#define SIDE_BY_SIDE(name, text, body)                                                               \
  void BM_exec_##name(benchmark::State& state) {                                                     \
    side_by_side(state, text, [](const tarvo::bench::Bars& b) { body; });                            \
  }                                                                                                  \
  BENCHMARK(BM_exec_##name)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)

SIDE_BY_SIDE(ma20, "ma:20", benchmark::DoNotOptimize(I::ma::by_type(b.c, 20, 0)));
SIDE_BY_SIDE(macd_signal, "macd.signal", benchmark::DoNotOptimize(I::trend::macd_signal(b.c, 12, 26, 9)));
SIDE_BY_SIDE(boll_upper, "boll.upper",
             benchmark::DoNotOptimize(I::bands::boll_line(b.c, 20, 2.0, I::bands::BollRead::upper)));
SIDE_BY_SIDE(rsi_above, "rsi:14 > 70", benchmark::DoNotOptimize(above(I::oscillators::rsi(b.c, 14), 70.0)));
SIDE_BY_SIDE(cross_ma, "ma:5 >< ma:20",
             benchmark::DoNotOptimize(cross(I::ma::by_type(b.c, 5, 0), I::ma::by_type(b.c, 20, 0))));

// Canonical text of a deep and long directive: names of 1 KB down 450
// nested levels, repeated to reach the length.
std::string deep_and_long(std::size_t bytes) {
  std::string one;
  for (int i = 0; i < 450; ++i) one += std::string(1000, 'y') + "-(";
  one += "z-z" + std::string(450, ')');
  std::string s = one;
  while (s.size() < bytes) s = "(" + s + ")*(" + one + ")";
  return s;
}

void BM_stringify(benchmark::State& state) {
  const std::string text = deep_and_long(static_cast<std::size_t>(state.range(0)));
  auto tree = tarvo::directive::parse_cst(text).value();
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::directive::stringify::stringify(tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_stringify)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
