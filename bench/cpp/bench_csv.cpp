// The CSV reader on a bar file of 10^6 rows (timestamp, open, high, low,
// close, volume), from the file and from memory, and the writer on the frame
// read with its datetime index; figures in ns per row. The comparison with
// pandas and pyarrow runs beside the Python read_csv (bench/csv_vs_pandas.py).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/datetime.hpp"
#include "io/csv_reader.hpp"
#include "io/csv_writer.hpp"

namespace {

// Shared by the text generator and the per-row counter, so changing it keeps the figures
// consistent.
constexpr int64_t kRows = 1'000'000;

// Built on first use and kept for the whole run. Callers fetch it before their loop, which keeps
// generation out of the timing.
const std::string& bars_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> d(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s = "timestamp,open,high,low,close,volume\n";
    // Reserves 72 MB at once, so appending does not reallocate while rows average 72 bytes or
    // less.
    s.reserve(static_cast<size_t>(kRows) * 72);
    double p = 1000.0;
    const int64_t t0 = 1'704'187'800'000'000'000;  // 2024-01-02 09:30:00 UTC
    for (int64_t i = 0; i < kRows; ++i) {
      const double open = p + 0.3 * d(rng);
      p += d(rng);
      const double high = std::max(open, p) + u(rng), low = std::min(open, p) - u(rng);
      // Rows are one minute apart, 60 * 10^9 ns. The volume is a whole number from 1000 to 9999,
      // because the cast drops the fraction.
      s += fmt::format("{},{:.2f},{:.2f},{:.2f},{:.2f},{}\n", tarvo::core::datetime::format_ns(t0 + i * 60'000'000'000),
                       open, high, low, p, 1000 + static_cast<int64_t>(9000 * u(rng)));
    }
    return s;
  }();
  return text;
}

const std::string& bars_path() {
  static const std::string path = [] {
    std::string p = fmt::format("/tmp/tarvo_bench_bars_{}.csv", ::getpid());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any reader opens the path.
    std::ofstream(p, std::ios::binary) << bars_text();
    return p;
  }();
  return path;
}

void report(benchmark::State& state) {
  // Inverting the rate gives seconds per row: an iteration of 0.25 s over 10^6 rows yields 2.5e-7,
  // which the console prints as 250n.
  state.counters["ns/row"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
  // The writer also reports bytes against the size of the generated text, so all throughput
  // figures share one base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bars_text().size()));
}

void BM_ReadCsvFile(benchmark::State& state) {
  const std::string& path = bars_path();
  for (auto _ : state) {
    auto df = tarvo::io::read_csv(path, {});
    if (!df) state.SkipWithError(df.error().text.c_str());
    benchmark::DoNotOptimize(df);
  }
  report(state);
}

void BM_ReadCsvMemory(benchmark::State& state) {
  const std::string& text = bars_text();
  for (auto _ : state) {
    auto df = tarvo::io::read_csv_text(text, {});
    if (!df) state.SkipWithError(df.error().text.c_str());
    benchmark::DoNotOptimize(df);
  }
  report(state);
}

// The timestamp column read as instants, as read_csv(parse_dates=...) asks.
void BM_ReadCsvDates(benchmark::State& state) {
  const std::string& path = bars_path();
  const std::vector<tarvo::io::DateColumn> dates = {{"timestamp", std::nullopt, tarvo::core::Tz::utc()}};
  for (auto _ : state) {
    auto df = tarvo::io::read_csv(path, {}, dates);
    if (!df) state.SkipWithError(df.error().text.c_str());
    benchmark::DoNotOptimize(df);
  }
  report(state);
}

void BM_WriteCsv(benchmark::State& state) {
  const std::vector<tarvo::io::DateColumn> dates = {{"timestamp", std::nullopt, tarvo::core::Tz::utc()}};
  auto read = tarvo::io::read_csv(bars_path(), {}, dates);
  if (!read) {
    state.SkipWithError(read.error().text.c_str());
    return;
  }
  // Reading and indexing happen before the loop, so only the writing is timed.
  auto df = read->set_index("timestamp");
  if (!df) {
    state.SkipWithError(df.error().text.c_str());
    return;
  }
  // Five positions for the prices and the volume; the timestamp is the index by now.
  const std::vector<size_t> positions = {0, 1, 2, 3, 4};
  for (auto _ : state) {
    std::string text = tarvo::io::write_csv(*df, positions, {});
    benchmark::DoNotOptimize(text);
  }
  report(state);
}

// Wall-clock time also counts waiting on the file and work done on other threads, which the main
// thread's CPU time would miss.
BENCHMARK(BM_ReadCsvFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsvMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsvDates)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// Removes the generated file when the run ends.
struct Cleanup {
  // The name is rebuilt here because the string in bars_path is created later than this object and
  // so destroyed before it. The format must match the one there. If no file was written, the
  // removal fails and the result is ignored.
  ~Cleanup() { std::remove(fmt::format("/tmp/tarvo_bench_bars_{}.csv", ::getpid()).c_str()); }
} cleanup;

}  // namespace
