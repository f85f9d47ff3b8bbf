// The live path of a cached directive column: the refresh of one new bar at
// the end of a frame of about 10^3, 10^5 and 10^6 bars, as a read after append
// runs it (Refresher::refresh, then apply_refresh_at), after the record is
// set back by one bar. It must stay flat in the frame's length, and for a
// window line flat in its window (stddev:5 beside stddev:500): a refresh
// goes on from the line's state, never over its window again. The lengths
// put the new bar off the rows where a window sum is formed afresh (once
// per window length of bars), which every refresh here would pay.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_bars.hpp"

#include "core/dataframe.hpp"
#include "directive/exec_resume.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"

namespace {

namespace D = tarvo::directive;
namespace R = tarvo::directive::exec_resume;
using tarvo::core::Column;
using tarvo::core::DataFrame;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;  // refreshes per timed block

DataFrame frame_of(std::size_t len) {
  const auto& b = tarvo::bench::bars(len);
  return DataFrame::create({"open", "high", "low", "close", "volume"},
                           {Column::f64(b.o), Column::f64(b.h), Column::f64(b.l), Column::f64(b.c), Column::f64(b.v)})
      .value();
}

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void refresh_one_bar(benchmark::State& state, std::string text) {
  const std::size_t len = static_cast<std::size_t>(state.range(0));
  const auto tree = D::parse(text).value();
  const std::string name = D::stringify::stringify(*tree);
  const std::uint64_t lookback = D::lookback::lookback(*tree).value();
  // The column cached over all bars but the last, then the last appended.
  const DataFrame all = frame_of(len);
  DataFrame frame = all.slice(0, len - 1);
  auto made = R::materialize(frame, name, lookback, false);
  if (!made || !frame.add_first_read(name, std::move(made->column), std::move(made->record), {})) {
    state.SkipWithError("no cached column");
    return;
  }
  if (!frame.append(all.slice(len - 1, len))) {
    state.SkipWithError("append failed");
    return;
  }
  const std::size_t pos = *frame.column_pos(name);
  const tarvo::core::ComputedMeta before = *frame.computed_record(name);
  R::RefreshHint hint;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) {
      // One bar behind again, then brought up to date.
      auto* rec = frame.edit_record(name);
      *rec = before;
      R::Evaluation fresh;
      R::Refresher refresher(frame, false);
      if (!refresher.refresh(*rec, fresh, &hint) || !R::apply_refresh_at(frame, pos, fresh, rec)) {
        state.SkipWithError("refresh failed");
        return;
      }
    }
    state.SetIterationTime(seconds(t0));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

const bool registered = [] {
  for (const char* text : {"ema:14", "rsi:14", "macd.signal", "atr:14", "kama:10", "adxr:14", "stochrsi.k",
                           "maxindex:14", "ht_dcperiod", "mama", "tr", "mom:10", "obv", "adosc", "ma:20",
                           "stddev:5", "stddev:500", "wma:5", "wma:500", "cci:5", "cci:500", "linearreg:5",
                           "linearreg:500", "style.doji", "style.morningstar", "close >< ma:5"}) {
    const std::string name = std::string("BM_refresh_one_bar/") + text;
    benchmark::RegisterBenchmark(name.c_str(), refresh_one_bar, std::string(text))
        ->Arg(1'013)
        ->Arg(100'013)
        ->Arg(1'000'013)
        ->UseManualTime()
        ->Unit(benchmark::kNanosecond);
  }
  return true;
}();

}  // namespace
