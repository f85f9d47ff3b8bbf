// Timestamp text on the paths that read and write whole columns: parsing
// the common CSV forms, formatting instants, strftime and the str cast.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/column.hpp"
#include "core/datetime.hpp"

namespace dt = tarvo::core::datetime;
using tarvo::core::Column;
using tarvo::core::DType;
using tarvo::core::Tz;

namespace {

// The fixed seed makes every call with the same n return the same values. They lie from 1.6e18 up
// to just under 1.9e18 ns, that is from September 2020 to March 2030.
std::vector<int64_t> instants(size_t n) {
  std::mt19937_64 rng(5);
  std::vector<int64_t> v(n);
  for (auto& x : v) x = 1'600'000'000'000'000'000 + int64_t(rng() % 300'000'000'000'000'000);
  return v;
}

// Texts of one form: 0 wall clock, 1 with fraction and offset, 2 date alone.
std::vector<std::string> texts(int form, size_t n) {
  std::vector<std::string> out;
  for (int64_t ns : instants(n)) {
    std::string s = dt::format_ns(ns);
    // Nineteen characters keep the date and the time to the second, as in 2024-01-02 09:30:00, and
    // drop whatever follows. Form 1 adds its own fraction and offset to the same cut, and ten
    // characters leave the date.
    if (form == 0) s = s.substr(0, 19);
    if (form == 1) s = s.substr(0, 19) + ".123+05:30";
    if (form == 2) s = s.substr(0, 10);
    out.push_back(std::move(s));
  }
  return out;
}

// The first argument is the text form, the second picks New York or UTC as the zone.
void BM_parse(benchmark::State& st) {
  const auto t = texts(int(st.range(0)), 4096);
  const Tz tz = st.range(1) ? *Tz::parse("America/New_York") : Tz::utc();
  for (auto _ : st)
    for (const auto& s : t) benchmark::DoNotOptimize(dt::parse_ns_in_tz(s, tz));
  // One iteration parses all 4096 texts, so items are counted per text.
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}
// The product gives six runs, three forms in two zones.
BENCHMARK(BM_parse)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_format_ns(benchmark::State& st) {
  const auto v = instants(4096);
  for (auto _ : st)
    for (int64_t ns : v) benchmark::DoNotOptimize(dt::format_ns(ns));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_format_ns);

void BM_strftime(benchmark::State& st) {
  const auto v = instants(4096);
  for (auto _ : st)
    for (int64_t ns : v) benchmark::DoNotOptimize(dt::strftime(ns, Tz::utc(), "%Y-%m-%d %H:%M:%S%.3f"));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_strftime);

void BM_cast_str_to_datetime(benchmark::State& st) {
  // The column of 100,000 wall-clock texts is built once. It is const, so each iteration casts
  // from text again.
  const Column c = Column::str_with(texts(0, 100'000), {});
  for (auto _ : st) benchmark::DoNotOptimize(c.cast(DType::Datetime));
  st.SetItemsProcessed(int64_t(st.iterations()) * 100'000);
}
BENCHMARK(BM_cast_str_to_datetime);

}  // namespace
