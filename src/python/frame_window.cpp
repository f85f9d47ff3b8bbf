// DataFrame.rolling, DataFrame.expanding and DataFrame.ewm, and the frame
// window classes they return. A builder checks its arguments and refuses a
// frame with stale directive columns (fulfill() is the remedy), then keeps a
// snapshot of the visible rows. Every method applies one window operation to
// each column in frame order and returns a new frame of the results over a
// copy of the index; the first failing column decides the error and nothing
// partial is returned.
#include <vector>

#include "python/classes.hpp"
#include "python/window.hpp"

namespace tarvo::python {
namespace {

using core::Column;

// The visible rows as the window objects keep them.
PyDataFrame snapshot(const PyDataFrame& frame) { return PyDataFrame{std::nullopt, 0, frame.visible(), std::nullopt}; }

// ---- the builders ----------------------------------------------------------------------------------------------

constexpr Sig kRolling{"rolling", Borrow::Shared, Arg<int64_t>{"window"}, Arg<std::optional<int64_t>>{"min_periods"},
                       Arg<bool>{"center", false}};
// The arguments are checked before the stale guard, so a bad window is reported even when the
// frame is also stale. A missing min_periods takes the value of the window: window=5 alone gives 5
// and 5, while window=5 with min_periods=2 gives 5 and 2. Zero is accepted for min_periods but not
// for the window.
PyResult<Ref> rolling(FrameObj& self, int64_t window, std::optional<int64_t> min_periods, bool center) {
  if (window < 1) return host::err(Exc::ValueError, "rolling window must be >= 1");
  if (min_periods && *min_periods < 0) return host::err(Exc::ValueError, "min_periods must be >= 0");
  if (min_periods && *min_periods > window) return host::err(Exc::ValueError, "min_periods must be <= window");
  // Must come before snapshot(), which builds a new PyDataFrame from visible() and fills the other
  // members with constants. Nothing else of this frame's state travels into the window object, so
  // a stale frame has to be refused here.
  TRY(self.state.stale_guard());
  // The casts to unsigned rely on the range checks above; without them a window of -1 would turn
  // into 18446744073709551615.
  const WinSpec spec{static_cast<uint64_t>(window), static_cast<uint64_t>(min_periods.value_or(window)), center};
  return host::create<PyFrameWindow>(cls::RollingFrame, snapshot(self.state), spec);
}

constexpr Sig kExpanding{"expanding", Borrow::Shared, Arg<int64_t>{"min_periods", 1}};
// There is no upper limit on min_periods because there is no window to compare it with. The
// default is 1, and 0 is accepted. Only the spec and the Python class differ from rolling(): both
// create a PyFrameWindow, so both share the methods bound further down.
PyResult<Ref> expanding(FrameObj& self, int64_t min_periods) {
  if (min_periods < 0) return host::err(Exc::ValueError, "min_periods must be >= 0");
  TRY(self.state.stale_guard());
  return host::create<PyFrameWindow>(cls::ExpandingFrame, snapshot(self.state),
                                     WinSpec::expanding(static_cast<uint64_t>(min_periods)));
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
// The four decay arguments are reduced to one alpha by resolve_alpha, and only that alpha is
// stored; the window object does not remember which of them was given. Since min_periods is tested
// first, a call with min_periods=-1 and no decay argument reports min_periods.
PyResult<Ref> ewm(FrameObj& self, std::optional<double> com, std::optional<double> span,
                  std::optional<double> halflife, std::optional<double> alpha, int64_t min_periods, bool adjust,
                  bool ignore_na) {
  if (min_periods < 0) return host::err(Exc::ValueError, "min_periods must be >= 0");
  auto a = window::resolve_alpha(com, span, halflife, alpha);
  // The message is passed as an argument to "{}" and not as the format string itself, so braces in
  // it are printed as they are.
  if (!a) return host::err(Exc::ValueError, "{}", a.error());
  TRY(self.state.stale_guard());
  const EwmSpec spec{*a, static_cast<uint64_t>(min_periods), adjust, ignore_na};
  return host::create<PyEwmFrame>(cls::EwmFrame, snapshot(self.state), spec);
}

// Each binding pairs a function with its signature table. The trampoline converts arguments in
// table order and passes them on by position, so the order and C++ types of the Arg entries must
// match the function's parameters after self. Change the two together.
const host::Block builders(cls::DataFrame, [](host::BlockDef& b) {
  b.method<rolling, kRolling>(
      "Fixed-window aggregator over every numeric column (pandas `rolling`) -> RollingFrame, holding a\n"
      "snapshot of the visible rows that `append` does not refresh. A compatibility surface: prefer directive\n"
      "columns in live systems.");
  b.method<expanding, kExpanding>(
      "All-history aggregator over every numeric column (pandas `expanding`) -> ExpandingFrame, holding a\n"
      "snapshot of the visible rows that `append` does not refresh.");
  b.method<ewm, kEwm>(
      "Exponentially weighted aggregator over every numeric column (pandas `ewm`): exactly one of `com`,\n"
      "`span`, `halflife`, `alpha` -> EwmFrame, holding a snapshot of the visible rows that `append` does not\n"
      "refresh.");
});

// ---- the per-column procedure ----------------------------------------------------------------------------------

// `op(column)` gives a Column or a Result<Column>.
template <class Op>
PyResult<Ref> per_column(const PyDataFrame& source, Op&& op) {
  // Runs before the first column is looked at, so an error from this guard comes ahead of any
  // column error.
  TRY(source.stale_guard());
  const core::DataFrame& f = source.frame;
  std::vector<Column> out;
  out.reserve(f.width());
  for (const Column& c : f.columns()) {
    // The type check sits inside the loop and is not a separate pass. With a numeric column a
    // followed by a text column b, a is computed in full before b fails, and an error from the
    // operation on a is reported before b is ever checked.
    TRY(window_numeric(c));
    // The branch is chosen at compile time from what op returns. TRY needs a result to unwrap, so
    // an operation giving a bare Column is pushed directly, while one that can fail leaves the
    // function at its first error.
    if constexpr (std::is_same_v<std::invoke_result_t<Op&, const Column&>, Column>)
      out.push_back(op(c));
    else
      out.push_back(TRY(op(c)));
  }
  // Here out holds exactly one result per source column, in the same order. A frame with no
  // columns arrives with an empty vector, op never having been called.
  return source.with_columns(std::move(out));
}

// Refuses a negative ddof before the cast, which would otherwise wrap it to a huge unsigned
// number. No upper limit is applied here.
PyResult<uint64_t> checked_ddof(int64_t ddof) {
  if (ddof < 0) return host::err(Exc::ValueError, "ddof must be >= 0");
  return static_cast<uint64_t>(ddof);
}

// The operation is a template argument, so each one yields a distinct function that can itself be
// bound as a template argument of b.method. The lambda holds spec by reference; this is sound
// because per_column finishes every call to it before returning, while self is still borrowed.
template <Column (WinSpec::*Op)(const Column&) const>
PyResult<Ref> plain(FrameWindowObj& self) {
  const WinSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return (spec.*Op)(c); });
}

template <Column (WinSpec::*Op)(const Column&, uint64_t) const>
PyResult<Ref> with_ddof(FrameWindowObj& self, int64_t ddof) {
  // Checked once, ahead of per_column, so a negative ddof is reported before a stale source or a
  // column of the wrong type.
  const uint64_t d = TRY(checked_ddof(ddof));
  const WinSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return (spec.*Op)(c, d); });
}

// A signature without Arg entries makes a Python method that takes no arguments. These methods
// only read the stored source and spec, so a shared borrow of the receiver is enough.
constexpr Sig kCount{"count", Borrow::Shared};
constexpr Sig kNunique{"nunique", Borrow::Shared};
constexpr Sig kSum{"sum", Borrow::Shared};
constexpr Sig kMean{"mean", Borrow::Shared};
constexpr Sig kMedian{"median", Borrow::Shared};
constexpr Sig kMin{"min", Borrow::Shared};
constexpr Sig kMax{"max", Borrow::Shared};
// Calling var() is the same as var(ddof=1); ddof=0 is accepted too. The same default is repeated
// for std and sem, so change all three together.
constexpr Sig kVar{"var", Borrow::Shared, Arg<int64_t>{"ddof", 1}};
constexpr Sig kStd{"std", Borrow::Shared, Arg<int64_t>{"ddof", 1}};
constexpr Sig kSem{"sem", Borrow::Shared, Arg<int64_t>{"ddof", 1}};
constexpr Sig kSkew{"skew", Borrow::Shared};
constexpr Sig kKurt{"kurt", Borrow::Shared};
constexpr Sig kFirst{"first", Borrow::Shared};
constexpr Sig kLast{"last", Borrow::Shared};

// The text and the range of q are checked by the column operation, so only
// once a first (numeric) column reaches it.
constexpr Sig kQuantile{"quantile", Borrow::Shared, Arg<double>{"q"}, Arg<std::string_view>{"interpolation", "linear"}};
PyResult<Ref> quantile(FrameWindowObj& self, double q, std::string_view interpolation) {
  const WinSpec& spec = self.state.spec;
  // The return type is spelled out because the body returns either an error through TRY or the
  // value of spec.quantile. It also sends per_column down its unwrapping branch.
  return per_column(self.state.source, [&](const Column& c) -> Result<Column> {
    const window::Interpolation how = TRY(interpolation_named(interpolation));
    return spec.quantile(c, q, how);
  });
}

constexpr Sig kRank{"rank", Borrow::Shared, Arg<std::string_view>{"method", "average"}, Arg<bool>{"ascending", true},
                    Arg<bool>{"pct", false}};
// The method name is looked up inside the lambda, after the column has passed the numeric check.
// An unknown name on a frame whose first column is text therefore reports the column, and on a
// frame without columns it is not looked at.
PyResult<Ref> rank(FrameWindowObj& self, std::string_view method, bool ascending, bool pct) {
  const WinSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) -> Result<Column> {
    const window::RankMethod m = TRY(rank_method_named(method));
    return spec.rank(c, m, ascending, pct);
  });
}

// One template serves both first and last: the flag is handed to WinSpec::edge and tells it which
// end of the window to take.
template <bool Last>
PyResult<Ref> edge(FrameWindowObj& self) {
  const WinSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return spec.edge(c, Last); });
}

// The docstrings for one window class. The blocks below fill it with designated initializers,
// which must follow the declaration order, and a field left out would silently become a null
// pointer.
struct Docs {
  const char* count;
  const char* nunique;
  const char* sum;
  const char* mean;
  const char* median;
  const char* min;
  const char* max;
  const char* var;
  const char* std;
  const char* sem;
  const char* skew;
  const char* kurt;
  const char* quantile;
  const char* rank;
  const char* first;
  const char* last;
};

// Binds the same methods to both classes. That works because RollingFrame and ExpandingFrame both
// carry a PyFrameWindow, and only the WinSpec inside it tells them apart. A new method needs a
// signature, a Docs field, a binding here and a text in each of the two blocks.
void frame_window_methods(host::BlockDef& b, const Docs& d) {
  b.state<PyFrameWindow>();
  b.method<plain<&WinSpec::count>, kCount>(d.count);
  b.method<plain<&WinSpec::nunique>, kNunique>(d.nunique);
  b.method<plain<&WinSpec::sum>, kSum>(d.sum);
  b.method<plain<&WinSpec::mean>, kMean>(d.mean);
  b.method<plain<&WinSpec::median>, kMedian>(d.median);
  b.method<plain<&WinSpec::min>, kMin>(d.min);
  b.method<plain<&WinSpec::max>, kMax>(d.max);
  b.method<with_ddof<&WinSpec::var>, kVar>(d.var);
  b.method<with_ddof<&WinSpec::std>, kStd>(d.std);
  b.method<with_ddof<&WinSpec::sem>, kSem>(d.sem);
  b.method<plain<&WinSpec::skew>, kSkew>(d.skew);
  b.method<plain<&WinSpec::kurt>, kKurt>(d.kurt);
  b.method<quantile, kQuantile>(d.quantile);
  b.method<rank, kRank>(d.rank);
  b.method<edge<false>, kFirst>(d.first);
  b.method<edge<true>, kLast>(d.last);
}

const host::Block rolling_frame_block(cls::RollingFrame, [](host::BlockDef& b) {
  frame_window_methods(b, Docs{
      .count = "Per-column rolling count (int64) -> DataFrame.",
      .nunique = "Per-column rolling distinct-count (int64).",
      .sum = "Per-column rolling sum.",
      .mean = "Per-column rolling mean.",
      .median = "Per-column rolling median.",
      .min = "Per-column rolling minimum.",
      .max = "Per-column rolling maximum.",
      .var = "Per-column rolling sample variance.",
      .std = "Per-column rolling sample standard deviation.",
      .sem = "Per-column standard error of the mean.",
      .skew = "Per-column rolling skewness.",
      .kurt = "Per-column rolling excess kurtosis.",
      .quantile = "Per-column rolling quantile.",
      .rank = "Per-column rolling rank of the current value within its window.",
      .first = "Per-column first present value per window, dtype-preserving.",
      .last = "Per-column last present value per window, dtype-preserving.",
  });
});

const host::Block expanding_frame_block(cls::ExpandingFrame, [](host::BlockDef& b) {
  frame_window_methods(b, Docs{
      .count = "Per-column expanding count (int64) -> DataFrame.",
      .nunique = "Per-column expanding distinct-count (int64).",
      .sum = "Per-column expanding sum.",
      .mean = "Per-column expanding mean.",
      .median = "Per-column expanding median.",
      .min = "Per-column expanding minimum.",
      .max = "Per-column expanding maximum.",
      .var = "Per-column expanding sample variance.",
      .std = "Per-column expanding sample standard deviation.",
      .sem = "Per-column expanding standard error of the mean.",
      .skew = "Per-column expanding skewness.",
      .kurt = "Per-column expanding excess kurtosis.",
      .quantile = "Per-column expanding quantile.",
      .rank = "Per-column expanding rank.",
      .first = "Per-column first present value so far, dtype-preserving.",
      .last = "Per-column last present value so far, dtype-preserving.",
  });
});

// ---- EwmFrame --------------------------------------------------------------------------------------------------

constexpr Sig kEwmMean{"mean", Borrow::Shared};
// The ewm methods have their own wrappers because plain and with_ddof accept only WinSpec members
// and a FrameWindowObj. The path through per_column is the same, with the same guard and column
// checks.
PyResult<Ref> ewm_mean(EwmFrameObj& self) {
  const EwmSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return spec.mean(c); });
}

constexpr Sig kEwmSum{"sum", Borrow::Shared};
// The lambda returns whatever type spec.sum has, and per_column picks its branch from that type,
// so this wrapper does not depend on whether the operation can fail.
PyResult<Ref> ewm_sum(EwmFrameObj& self) {
  const EwmSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return spec.sum(c); });
}

// The flag is converted by to_bool, so bias=1 is a TypeError and not a true value.
constexpr Sig kEwmVar{"var", Borrow::Shared, Arg<bool>{"bias", false}};
PyResult<Ref> ewm_var(EwmFrameObj& self, bool bias) {
  const EwmSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return spec.var(c, bias); });
}

constexpr Sig kEwmStd{"std", Borrow::Shared, Arg<bool>{"bias", false}};
PyResult<Ref> ewm_std(EwmFrameObj& self, bool bias) {
  const EwmSpec& spec = self.state.spec;
  return per_column(self.state.source, [&](const Column& c) { return spec.std(c, bias); });
}

// EwmFrame has a different state type, so it registers its own short list of methods and does not
// go through frame_window_methods.
const host::Block ewm_frame_block(cls::EwmFrame, [](host::BlockDef& b) {
  b.state<PyEwmFrame>();
  b.method<ewm_mean, kEwmMean>("Per-column exponentially-weighted mean -> DataFrame.");
  b.method<ewm_sum, kEwmSum>("Per-column exponentially-weighted sum (`adjust=True` only).");
  b.method<ewm_var, kEwmVar>("Per-column exponentially-weighted variance.");
  b.method<ewm_std, kEwmStd>("Per-column exponentially-weighted standard deviation.");
});

}  // namespace
}  // namespace tarvo::python
