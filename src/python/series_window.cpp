// Series.rolling, Series.expanding and Series.ewm: check the arguments and
// the dtype, then hand a snapshot of the series to a window object.
#include "python/classes.hpp"
#include "python/window.hpp"

namespace tarvo::python {
namespace {


constexpr Sig kRolling{"rolling", Borrow::Shared, Arg<int64_t>{"window"}, Arg<std::optional<int64_t>>{"min_periods"},
                       Arg<bool>{"center", false}};
PyResult<Ref> rolling(SeriesObj& self, int64_t window, std::optional<int64_t> min_periods, bool center) {
  // The range checks must come before the casts to uint64_t further down, where a negative number
  // would turn into a huge one.
  if (window < 1) return host::err(Exc::ValueError, "rolling window must be >= 1");
  if (min_periods && *min_periods < 0) return host::err(Exc::ValueError, "min_periods must be >= 0");
  if (min_periods && *min_periods > window) return host::err(Exc::ValueError, "min_periods must be <= window");
  // The dtype is checked after the arguments, so a bad window is reported first even on a column
  // that cannot be aggregated.
  TRY(window_numeric(self.state.column));
  // Without min_periods a row needs a full window: a window of 5 alone requires 5 values, while
  // min_periods=2 lowers that to 2. An explicit 0 is kept as 0, because value_or replaces only an
  // absent value.
  const WinSpec spec{static_cast<uint64_t>(window), static_cast<uint64_t>(min_periods.value_or(window)), center};
  // The window object gets its own clone of the series state, so it does not depend on the borrow
  // of self lasting beyond this call.
  return host::create<PyWindow>(cls::Rolling, self.state.clone(), spec);
}

constexpr Sig kExpanding{"expanding", Borrow::Shared, Arg<int64_t>{"min_periods", 1}};
PyResult<Ref> expanding(SeriesObj& self, int64_t min_periods) {
  // There is no window length to compare with, so min_periods has a lower bound only.
  if (min_periods < 0) return host::err(Exc::ValueError, "min_periods must be >= 0");
  TRY(window_numeric(self.state.column));
  const WinSpec spec = WinSpec::expanding(static_cast<uint64_t>(min_periods));
  return host::create<PyWindow>(cls::Expanding, self.state.clone(), spec);
}

constexpr Sig kEwm{"ewm",
                   Borrow::Shared,
                   Arg<std::optional<double>>{"com"},
                   Arg<std::optional<double>>{"span"},
                   Arg<std::optional<double>>{"halflife"},
                   Arg<std::optional<double>>{"alpha"},
                   Arg<int64_t>{"min_periods", 0},
                   Arg<bool>{"adjust", true},
                   Arg<bool>{"ignore_na", false}};
// The four decay arguments stay optional up to resolve_alpha, which reduces them to the single
// alpha stored in the spec. Checks run in the order min_periods, dtype, decay, and the first
// failure is the one reported.
PyResult<Ref> ewm(SeriesObj& self, std::optional<double> com, std::optional<double> span,
                  std::optional<double> halflife, std::optional<double> alpha, int64_t min_periods, bool adjust,
                  bool ignore_na) {
  if (min_periods < 0) return host::err(Exc::ValueError, "min_periods must be >= 0");
  TRY(window_numeric(self.state.column));
  auto a = window::resolve_alpha(com, span, halflife, alpha);
  // The message is passed as an argument to a fixed "{}" format, so braces inside it would be
  // printed as they are.
  if (!a) return host::err(Exc::ValueError, "{}", a.error());
  const EwmSpec spec{*a, static_cast<uint64_t>(min_periods), adjust, ignore_na};
  return host::create<PyEwm>(cls::Ewm, self.state.clone(), spec);
}

// Binds the three entry points to the Series class; the aggregations themselves belong to the
// objects they return.
const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<rolling, kRolling>(
      "Fixed-window aggregator (pandas `rolling`): NaN skipped, `min_periods` (default `window`) gates each\n"
      "row, `center=True` labels each window at its centre row, which reads rows after it (look-ahead in live\n"
      "use). A compatibility surface: the results are plain series that `append` does not refresh; prefer\n"
      "directive columns in live systems.");
  b.method<expanding, kExpanding>(
      "All-history aggregator (pandas `expanding`); the results are plain series that `append` does not\n"
      "refresh. A compatibility surface: prefer directive columns in live systems.");
  b.method<ewm, kEwm>(
      "Exponentially weighted aggregator (pandas `ewm`): exactly one of `com`, `span`, `halflife`, `alpha`.\n"
      "The results are plain series that `append` does not refresh. A compatibility surface: prefer directive\n"
      "columns in live systems.");
});

}  // namespace
}  // namespace tarvo::python
