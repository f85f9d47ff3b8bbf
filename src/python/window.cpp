// `Rolling`, `Expanding` and `Ewm`: the window objects of a series. Every
// method is one window operation over the snapshot's column; the result is
// a new Series of the same length under the source's name and index.
#include "python/window.hpp"

#include "python/classes.hpp"
#include "python/window_args.hpp"

namespace tarvo::python {
namespace {

using core::Column;

// Refuses a negative ddof before the cast to unsigned, where -1 would turn into
// 18446744073709551615. Zero and all positive values pass; there is no upper bound here, so a ddof
// larger than a window's count of values reaches the operation unchanged.
PyResult<uint64_t> checked_ddof(int64_t ddof) {
  if (ddof < 0) return host::err(Exc::ValueError, "ddof must be >= 0");
  return static_cast<uint64_t>(ddof);
}

// The other series of corr and cov, read under its own borrow.
PyResult<Column> other_column(SeriesArg other) {
  // The guard keeps the borrow until the function returns, and the returned column is built before
  // the guard is destroyed. A refused borrow comes back as the error, with the state unread.
  auto g = TRY(other.obj->borrow());
  return other.obj->state.column;
}

// ---- Rolling and Expanding -------------------------------------------------------------------------------------

template <Column (WinSpec::*Op)(const Column&) const>
PyResult<Ref> plain(WindowObj& self) {
  // The operation is a template argument, so each instantiation is a function of its own that can
  // be bound as one Python method. The window's state is only read, so one window object can serve
  // many calls.
  const PyWindow& w = self.state;
  return w.source.with_column((w.spec.*Op)(w.source.column));
}

// The form of plain for var, std and sem. A bad ddof is refused before the operation starts, so it
// is an error whatever the column holds.
template <Column (WinSpec::*Op)(const Column&, uint64_t) const>
PyResult<Ref> with_ddof(WindowObj& self, int64_t ddof) {
  const uint64_t d = TRY(checked_ddof(ddof));
  const PyWindow& w = self.state;
  return w.source.with_column((w.spec.*Op)(w.source.column, d));
}

// Each signature must agree with the function it is bound to in window_methods: the arguments
// after the borrow are that function's parameters after self, in the same order.
constexpr Sig kCount{"count", Borrow::Shared};
constexpr Sig kNunique{"nunique", Borrow::Shared};
constexpr Sig kSum{"sum", Borrow::Shared};
constexpr Sig kMean{"mean", Borrow::Shared};
constexpr Sig kMedian{"median", Borrow::Shared};
constexpr Sig kMin{"min", Borrow::Shared};
constexpr Sig kMax{"max", Borrow::Shared};
// With ddof 1 the divisor of a variance is n - 1: the values 1, 2, 3 have squared deviations
// summing to 2, which gives 1, while ddof 0 would give 2/3.
constexpr Sig kVar{"var", Borrow::Shared, Arg<int64_t>{"ddof", 1}};
constexpr Sig kStd{"std", Borrow::Shared, Arg<int64_t>{"ddof", 1}};
constexpr Sig kSem{"sem", Borrow::Shared, Arg<int64_t>{"ddof", 1}};
constexpr Sig kSkew{"skew", Borrow::Shared};
constexpr Sig kKurt{"kurt", Borrow::Shared};
constexpr Sig kFirst{"first", Borrow::Shared};
constexpr Sig kLast{"last", Borrow::Shared};

constexpr Sig kQuantile{"quantile", Borrow::Shared, Arg<double>{"q"},
                        Arg<InterpolationArg>{"interpolation", {window::Interpolation::Linear}}};
// The range of q is not tested here; it goes to the spec as given, and an error from there is
// returned before a result Series is made.
PyResult<Ref> quantile(WindowObj& self, double q, InterpolationArg how) {
  const PyWindow& w = self.state;
  return w.source.with_column(TRY(w.spec.quantile(w.source.column, q, how.value)));
}

// The method's name is checked once every argument is taken.
constexpr Sig kRank{"rank", Borrow::Shared, Arg<std::string_view>{"method", "average"}, Arg<bool>{"ascending", true},
                    Arg<bool>{"pct", false}};
// The method arrives as plain text, so an argument that fails its own conversion is reported ahead
// of an unknown method name. The name is then resolved before the column is touched.
PyResult<Ref> rank(WindowObj& self, std::string_view method, bool ascending, bool pct) {
  const window::RankMethod m = TRY(rank_method_named(method));
  const PyWindow& w = self.state;
  return w.source.with_column(w.spec.rank(w.source.column, m, ascending, pct));
}

// One body for first and last: edge<false> asks for the first present value of a window and
// edge<true> for the last.
template <bool Last>
PyResult<Ref> edge(WindowObj& self) {
  const PyWindow& w = self.state;
  return w.source.with_column(w.spec.edge(w.source.column, Last));
}

constexpr Sig kCorr{"corr", Borrow::Shared, Arg<SeriesArg>{"other"}};
// Only the other's column is passed on, not its index, so values are never matched by label here.
// The borrow of the other series has already ended when the computation starts, since y is a value
// of its own.
PyResult<Ref> corr(WindowObj& self, SeriesArg other) {
  const Column y = TRY(other_column(other));
  const PyWindow& w = self.state;
  return w.source.with_column(TRY(w.spec.corr(w.source.column, y)));
}

constexpr Sig kCov{"cov", Borrow::Shared, Arg<SeriesArg>{"other"}, Arg<int64_t>{"ddof", 1}};
// The ddof is tested before the other series is borrowed, so a negative one gives the ValueError
// even when that borrow would fail.
PyResult<Ref> cov(WindowObj& self, SeriesArg other, int64_t ddof) {
  const uint64_t d = TRY(checked_ddof(ddof));
  const Column y = TRY(other_column(other));
  const PyWindow& w = self.state;
  return w.source.with_column(TRY(w.spec.cov(w.source.column, y, d)));
}

// The eighteen methods, in this order, with the class's own docstrings.
struct Docs {
  // Designated initializers must follow the order of these fields, or the blocks below do not
  // compile. A field left out does compile and is a null pointer.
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
  const char* corr;
  const char* cov;
};

// Rolling and Expanding share these bindings and differ only in their docstrings. A new method
// needs a signature, a field in Docs, a line here and a text in both blocks.
void window_methods(host::BlockDef& b, const Docs& d) {
  b.state<PyWindow>();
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
  b.method<corr, kCorr>(d.corr);
  b.method<cov, kCov>(d.cov);
}

const host::Block rolling_block(cls::Rolling, [](host::BlockDef& b) {
  // The temporary Docs lives until the call returns; the string literals it points to last as long
  // as the program.
  window_methods(b, Docs{
      .count = "Present-value count per window (pandas `count`); int64, gaps are NA.",
      .nunique = "Distinct present values per window (pandas `nunique`); int64.",
      .sum = "Rolling sum (pandas `sum`).",
      .mean = "Rolling mean (pandas `mean`).",
      .median = "Rolling median (pandas `median`).",
      .min = "Rolling minimum (pandas `min`).",
      .max = "Rolling maximum (pandas `max`).",
      .var = "Rolling sample variance (pandas `var(ddof=1)`).",
      .std = "Rolling sample standard deviation (pandas `std(ddof=1)`).",
      .sem = "Standard error of the mean (pandas `sem`).",
      .skew = "Bias-corrected sample skewness (pandas `skew`; >= 3 present values).",
      .kurt = "Bias-corrected excess kurtosis (pandas `kurt`; >= 4 present values).",
      .quantile = "Rolling quantile (pandas `quantile(q, interpolation='linear')`).",
      .rank = "Rank of each row's value within its own window (pandas `rank`).",
      .first = "First present value per window (pandas `first`), dtype-preserving.",
      .last = "Last present value per window (pandas `last`), dtype-preserving.",
      .corr = "Rolling Pearson correlation against another series (pandas `corr`).",
      .cov = "Rolling sample covariance against another series (pandas `cov`).",
  });
});

// No separate code computes expanding windows in these bindings: the same functions run, and what
// sets them apart from rolling ones comes from the spec in the state.
const host::Block expanding_block(cls::Expanding, [](host::BlockDef& b) {
  window_methods(b, Docs{
      .count = "Expanding present-value count; int64.",
      .nunique = "Expanding distinct present values; int64.",
      .sum = "Expanding sum.",
      .mean = "Expanding mean.",
      .median = "Expanding median.",
      .min = "Expanding minimum.",
      .max = "Expanding maximum.",
      .var = "Expanding sample variance (`ddof=1`).",
      .std = "Expanding sample standard deviation (`ddof=1`).",
      .sem = "Expanding standard error of the mean.",
      .skew = "Expanding skewness.",
      .kurt = "Expanding excess kurtosis.",
      .quantile = "Expanding quantile.",
      .rank = "Expanding rank of each row's value within all history so far.",
      .first = "First present value so far, dtype-preserving.",
      .last = "Last present value so far, dtype-preserving.",
      .corr = "Expanding Pearson correlation against another series.",
      .cov = "Expanding sample covariance against another series.",
  });
});

// ---- Ewm -------------------------------------------------------------------------------------------------------

constexpr Sig kEwmMean{"mean", Borrow::Shared};
PyResult<Ref> ewm_mean(EwmObj& self) {
  const PyEwm& e = self.state;
  return e.source.with_column(e.spec.mean(e.source.column));
}

constexpr Sig kEwmSum{"sum", Borrow::Shared};
// Unlike the mean, the sum can be refused by the spec, so its error is passed on instead of a
// Series.
PyResult<Ref> ewm_sum(EwmObj& self) {
  const PyEwm& e = self.state;
  return e.source.with_column(TRY(e.spec.sum(e.source.column)));
}

constexpr Sig kEwmVar{"var", Borrow::Shared, Arg<bool>{"bias", false}};
PyResult<Ref> ewm_var(EwmObj& self, bool bias) {
  const PyEwm& e = self.state;
  return e.source.with_column(e.spec.var(e.source.column, bias));
}

constexpr Sig kEwmStd{"std", Borrow::Shared, Arg<bool>{"bias", false}};
PyResult<Ref> ewm_std(EwmObj& self, bool bias) {
  const PyEwm& e = self.state;
  return e.source.with_column(e.spec.std(e.source.column, bias));
}

constexpr Sig kEwmCov{"cov", Borrow::Shared, Arg<SeriesArg>{"other"}, Arg<bool>{"bias", false}};
// The flow of the windowed cov with bias in place of ddof; both values of a bool are valid, so
// nothing is checked before the borrow.
PyResult<Ref> ewm_cov(EwmObj& self, SeriesArg other, bool bias) {
  const Column y = TRY(other_column(other));
  const PyEwm& e = self.state;
  return e.source.with_column(TRY(e.spec.cov(e.source.column, y, bias)));
}

constexpr Sig kEwmCorr{"corr", Borrow::Shared, Arg<SeriesArg>{"other"}};
// There is no bias argument: a correction factor common to the covariance and both variances
// cancels in their ratio.
PyResult<Ref> ewm_corr(EwmObj& self, SeriesArg other) {
  const Column y = TRY(other_column(other));
  const PyEwm& e = self.state;
  return e.source.with_column(TRY(e.spec.corr(e.source.column, y)));
}

// Ewm has its own state type and its methods take an EwmObj, so window_methods cannot bind them.
const host::Block ewm_block(cls::Ewm, [](host::BlockDef& b) {
  b.state<PyEwm>();
  b.method<ewm_mean, kEwmMean>("Exponentially-weighted mean (pandas `ewm(...).mean()`).");
  b.method<ewm_sum, kEwmSum>(
      "Exponentially-weighted (un-normalized) sum; like pandas, only defined\n"
      "for `adjust=True`.");
  b.method<ewm_var, kEwmVar>("Exponentially-weighted variance (pandas `var(bias=False)`).");
  b.method<ewm_std, kEwmStd>("Exponentially-weighted standard deviation.");
  b.method<ewm_cov, kEwmCov>("Exponentially-weighted covariance against another series.");
  b.method<ewm_corr, kEwmCorr>("Exponentially-weighted correlation against another series.");
});

}  // namespace
}  // namespace tarvo::python
