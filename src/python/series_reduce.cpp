// Series reductions: one Python value from the column. Also median,
// quantile and describe, and the statistics the frame reductions reuse.
#include "python/series_reduce.hpp"

#include <cmath>
#include <compare>
#include <limits>
#include <memory>
#include <optional>

#include "core/column/ops.hpp"
#include "core/column/order.hpp"
#include "core/stats.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/scalar.hpp"
#include "python/series_ops.hpp"

namespace tarvo::python {

using core::Column;
using core::DType;
namespace stats = core::stats;

namespace series_reduce {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// For float64 the view points into the column's own buffer, so the column must outlive the
// FloatView and stay unmodified while values() is in use. Any other dtype is converted into own_,
// and the view then depends only on this object.
FloatView::FloatView(const Column& column) {
  if (const auto* f = std::get_if<Column::F64>(&column.data)) {
    view_ = f->values.view();
  } else {
    own_ = column.to_f64_vec();
    // Set after own_ is filled, since the span records the address and length the vector has at
    // this moment.
    view_ = own_;
  }
}

// Defined by exclusion: a dtype added later counts as numeric until it is listed here, and would
// then pass require_numeric.
bool is_numeric(DType dtype) { return dtype != DType::Str && dtype != DType::Datetime; }

PyResult<void> require_numeric(const Column& column) {
  if (is_numeric(column.dtype())) return {};
  return std::unexpected(host::PyErr(TarvoError::type_mismatch(
      fmt::format("a numeric operation is not supported on a {} column", core::dtype_name(column.dtype())))));
}

PyResult<Ref> box_float(DType dtype, double value) {
  // The value is rounded to float first and widened again only because py_float takes a double. A
  // result of 0.1 becomes about 0.100000001, the nearest 32-bit value.
  if (dtype == DType::F32) {
    Ref v = TRY(host::py_float(static_cast<double>(static_cast<float>(value))));
    return convert::numpy_scalar(DType::F32, v.get());
  }
  Ref v = TRY(host::py_float(value));
  return convert::numpy_scalar(DType::F64, v.get());
}

PyResult<std::vector<double>> quantiles_f64(const Column& column, std::span<const double> qs) {
  // The test is written as a negated range so that a NaN q, which fails both comparisons, is
  // rejected too. All entries are checked before the column is converted, so one bad q fails the
  // whole request.
  for (double q : qs)
    if (!(q >= 0.0 && q <= 1.0)) return host::err(Exc::ValueError, "quantile: q must be in [0, 1]");
  FloatView v(column);
  return stats::quantiles(v.values(), qs);
}

// Views the single q as a one-element span, so one quantile and several quantiles share the same
// range check and computation.
PyResult<double> quantile_f64(const Column& column, double q) {
  auto r = TRY(quantiles_f64(column, std::span<const double>(&q, 1)));
  return r[0];
}

// The first present row, then each later present row ordered strictly after
// (before) it; none when nothing is present.
std::optional<size_t> extreme_row(const Column& c, bool max) {
  if (c.dtype() == DType::F64 || c.dtype() == DType::F32) {
    // The scan's winner is the first row equal to the extreme value (+0.0 and -0.0 alike).
    const core::TypedScalar t = Column::extreme(c, max);
    // Widening float to double is exact, so the equality test below can find a float32 extreme
    // among values read with get_f64.
    const double best = t.dtype() == DType::F32 ? std::get<core::TypedScalar::F32>(t.data).value
                                                : std::get<core::TypedScalar::F64>(t.data).value;
    // A NaN extreme means there is no present value. NaN equals nothing, so the scan below could
    // not match it anyway; this returns without reading the rows.
    if (std::isnan(best)) return std::nullopt;
    for (size_t i = 0; i < c.len(); ++i)
      if (c.get_f64(i) == best) return i;
    return std::nullopt;
  }
  // The remaining dtypes are compared row against row within the column, so large int64 values are
  // not rounded through double. Only a strictly better row replaces the current one: for the
  // maximum of [3, 7, 7], best moves from 0 to 1 and stays there.
  std::optional<size_t> best;
  const auto want = max ? std::weak_ordering::greater : std::weak_ordering::less;
  for (size_t i = 0; i < c.len(); ++i) {
    // Missing rows are passed over before any comparison, so cmp_at only sees present rows here.
    if (!c.is_valid(i)) continue;
    if (!best || c.cmp_at(i, *best) == want) best = i;
  }
  return best;
}

// Works on the float view in one pass for the extremes, with count, mean, variance and quantiles
// taken from core::stats. The caller must have ruled out strings, which the view would show as
// NaN.
std::array<double, 8> describe_values(const Column& column) {
  FloatView view(column);
  const auto v = view.values();
  const stats::SumCount sc = stats::sum_count(v);
  // NaN doubles as "nothing seen yet". With [NaN, 4, 2] the first value is skipped, 4 sets both
  // bounds, and 2 then lowers only lo. If every value is NaN, both stay NaN.
  double lo = kNaN, hi = kNaN;
  for (double x : v) {
    if (std::isnan(x)) continue;
    if (std::isnan(lo) || x < lo) lo = x;
    if (std::isnan(hi) || x > hi) hi = x;
  }
  constexpr double kQs[] = {0.25, 0.5, 0.75};
  // The three quartiles are requested together so that the selection work is shared; q[0], q[1]
  // and q[2] follow the order of kQs.
  const auto q = stats::quantiles(v, kQs);
  // With no present value the mean is NaN, and the division by a zero count is not reached.
  const double mean = sc.count ? sc.sum / static_cast<double>(sc.count) : kNaN;
  // The order here must match describe_labels(), because describe() joins values and labels purely
  // by position.
  return {static_cast<double>(sc.count), mean, std::sqrt(stats::var(v)), lo, q[0], q[1], q[2], hi};
}

PyResult<PySeries> describe(const PySeries& series) {
  // Without this check a string column would become all NaN in the view and yield a summary with
  // count 0 instead of a TypeError.
  TRY(require_numeric(series.column));
  const auto values = describe_values(series.column);
  auto index = std::make_shared<core::Index>(core::Index::str(series_support::describe_labels()));
  return PySeries{Column::f64(std::vector<double>(values.begin(), values.end())), series.name, std::move(index)};
}

}  // namespace series_reduce

namespace series_support {

// Reordering or adding a label requires the same change in describe_values, whose array has a
// fixed size of eight.
std::vector<std::string> describe_labels() { return {"count", "mean", "std", "min", "25%", "50%", "75%", "max"}; }

}  // namespace series_support

namespace {

using series_reduce::box_float;
using series_reduce::extreme_row;
using series_reduce::FloatView;
using series_reduce::kNaN;
using series_reduce::require_numeric;

// Boxing takes two steps: a Python int is made first, then turned into a numpy scalar. The Ref
// keeps the int alive during the conversion.
PyResult<Ref> np_int64(int64_t v) {
  Ref i = TRY(host::py_int(v));
  return convert::numpy_scalar(DType::I64, i.get());
}
// Unlike box_float, this does not round to 32 bits itself; the float32 callers pass a value
// widened from their own result.
PyResult<Ref> np_float(DType code, double v) {
  Ref f = TRY(host::py_float(v));
  return convert::numpy_scalar(code, f.get());
}
PyResult<Ref> np_bool(bool v) { return convert::numpy_scalar(DType::Bool, v ? Py_True : Py_False); }

// The present integer values (bool as 0 and 1) folded with `combine` from `start`.
template <class Combine>
int64_t fold_ints(const Column& c, int64_t start, Combine combine) {
  // For float, string and datetime columns the visitor does nothing and `start` comes back
  // unchanged. sum and prod therefore reject non-numeric columns and handle both float dtypes
  // before calling this.
  int64_t acc = start;
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        // The compile-time test keeps the body from being instantiated for alternatives whose
        // values cannot be cast to int64_t.
        if constexpr (std::is_same_v<T, Column::I64> || std::is_same_v<T, Column::I32> ||
                      std::is_same_v<T, Column::Bool>) {
          const auto* v = d.values.data();
          const size_t n = d.values.size();
          auto value = [&](size_t i) -> int64_t {
            if constexpr (std::is_same_v<T, Column::Bool>) return v[i] != 0;
            else return static_cast<int64_t>(v[i]);
          };
          // Without a validity mask every row is present, so the loop can skip the per-row test.
          if (!d.validity.present()) {
            for (size_t i = 0; i < n; ++i) acc = combine(acc, value(i));
          } else {
            for (size_t i = 0; i < n; ++i)
              if (d.validity.is_valid(i)) acc = combine(acc, value(i));
          }
        }
      },
      c.data);
  return acc;
}

// ---- sum and prod: on the column's own values ----

constexpr Sig kSum{"sum", Borrow::Shared};
// The result follows the dtype: floats are summed over their own buffers, while int32, int64 and
// bool accumulate in int64. The integer branch sums exactly, not through doubles.
PyResult<Ref> sum(SeriesObj& self) {
  const Column& c = self.state.column;
  TRY(require_numeric(c));
  if (const auto* f = std::get_if<Column::F64>(&c.data)) return np_float(DType::F64, stats::pairwise_sum(f->values.view()));
  if (const auto* f = std::get_if<Column::F32>(&c.data))
    return np_float(DType::F32, static_cast<double>(stats::pairwise_sum(f->values.view())));
  // Overflow wraps around in two's complement: INT64_MAX plus 1 gives INT64_MIN. An empty or
  // all-missing column gives 0.
  return np_int64(fold_ints(c, 0, stats::wrapping_add<int64_t>));
}

// Multiplies in the column's own precision, so a float32 product is rounded to 32 bits at each
// step. NaN is skipped: [2, NaN, 4] gives 8, and no present values give 1.
template <class T>
T float_product(std::span<const T> v) {
  T acc = 1;
  for (T x : v)
    if (!std::isnan(x)) acc *= x;
  return acc;
}

constexpr Sig kProd{"prod", Borrow::Shared};
PyResult<Ref> prod(SeriesObj& self) {
  const Column& c = self.state.column;
  TRY(require_numeric(c));
  if (const auto* f = std::get_if<Column::F64>(&c.data)) return np_float(DType::F64, float_product(f->values.view()));
  if (const auto* f = std::get_if<Column::F32>(&c.data))
    return np_float(DType::F32, static_cast<double>(float_product(f->values.view())));
  // The fold starts at 1, the neutral value of a product, which is also the answer for an empty
  // integer column. Overflow wraps as it does in sum.
  return np_int64(fold_ints(c, 1, stats::wrapping_mul<int64_t>));
}

// ---- float-view statistics ----

template <double (*Stat)(std::span<const double>)>
PyResult<Ref> float_stat(SeriesObj& self) {
  // The statistic is a template argument, so one body serves mean, var, std, sem, skew, kurt and
  // median. It is computed in double over the float view, and only the final result is rounded for
  // a float32 column.
  const Column& c = self.state.column;
  TRY(require_numeric(c));
  FloatView v(c);
  return box_float(c.dtype(), Stat(v.values()));
}

// Packs the square root of the variance into a plain function, the form float_stat needs for its
// template argument.
double std_dev(std::span<const double> v) { return std::sqrt(stats::var(v)); }

constexpr Sig kMean{"mean", Borrow::Shared};
constexpr Sig kVar{"var", Borrow::Shared};
constexpr Sig kStd{"std", Borrow::Shared};
constexpr Sig kSem{"sem", Borrow::Shared};
constexpr Sig kSkew{"skew", Borrow::Shared};
constexpr Sig kKurt{"kurt", Borrow::Shared};
constexpr Sig kMedian{"median", Borrow::Shared};

// ---- extremes ----

template <bool Max>
PyResult<Ref> extreme(SeriesObj& self) {
  const Column& c = self.state.column;
  // Numeric columns take their extreme as a typed scalar, so an int64 result never passes through
  // double. Strings and datetimes go by row instead, and when nothing is present they return NA
  // where idx_extreme raises.
  if (series_reduce::is_numeric(c.dtype())) return convert::scalar_to_numpy(Column::extreme(c, Max));
  auto row = extreme_row(c, Max);
  if (!row) return scalar::na();
  return convert::scalar_to_py(c, *row);
}

template <bool Max>
PyResult<Ref> idx_extreme(SeriesObj& self) {
  // There is no dtype check, so strings and datetimes work as well. Among equal extremes the
  // earliest row supplies the label.
  auto row = extreme_row(self.state.column, Max);
  if (!row) return host::err(Exc::ValueError, "Encountered all NA values");
  return convert::label_to_py(*self.state.index, *row);
}

constexpr Sig kMin{"min", Borrow::Shared};
constexpr Sig kMax{"max", Borrow::Shared};
constexpr Sig kIdxMax{"idxmax", Borrow::Shared};
constexpr Sig kIdxMin{"idxmin", Borrow::Shared};

// ---- counts ----

constexpr Sig kCount{"count", Borrow::Shared};
PyResult<Ref> count(SeriesObj& self) {
  const Column& c = self.state.column;
  return host::py_uint(c.len() - c.null_count());
}

constexpr Sig kNunique{"nunique", Borrow::Shared};
PyResult<Ref> nunique(SeriesObj& self) {
  size_t n = 0;
  // Each group adds 1 unless it is the group of missing cells: [1, 1, NA, 2] has three groups and
  // counts 2.
  for (const core::GroupRecord& g : self.state.column.group_records()) n += !g.is_missing;
  return host::py_uint(n);
}

// ---- truthiness ----

template <bool Any>
PyResult<Ref> truthiness(SeriesObj& self) {
  const Column& c = self.state.column;
  TRY(require_numeric(c));
  if (const auto* b = std::get_if<Column::Bool>(&c.data)) {
    for (size_t i = 0; i < b->values.size(); ++i) {
      // The stored byte of a missing cell must not decide the answer, so validity is tested first.
      if (!b->validity.is_valid(i)) continue;
      // Each reduction stops at its first deciding element: a true one for any, a false one for
      // all. Running off the end means none was found, so any gives False and all gives True, also
      // for an empty column.
      if (Any && b->values[i] != 0) return np_bool(true);
      if (!Any && b->values[i] == 0) return np_bool(false);
    }
    return np_bool(!Any);
  }
  FloatView v(c);
  for (double x : v.values()) {
    // NaN != 0.0 is true, so any has to exclude NaN explicitly. NaN == 0.0 is false, so the test
    // for all below passes over NaN unaided.
    if (Any && x != 0.0 && !std::isnan(x)) return np_bool(true);
    if (!Any && x == 0.0) return np_bool(false);
  }
  return np_bool(!Any);
}

constexpr Sig kAny{"any", Borrow::Shared};
constexpr Sig kAll{"all", Borrow::Shared};

// ---- two series ----

template <double (*Stat)(std::span<const double>, std::span<const double>)>
PyResult<Ref> pair_stat(SeriesObj& self, SeriesArg other) {
  // The guard is named so that it lives to the end of the function: the borrow of `other` must
  // last as long as `o` and the views into its column. `self` is already borrowed through the Sig.
  auto g = TRY(other.obj->borrow());
  const PySeries& o = other.obj->state;
  TRY(require_numeric(self.state.column));
  TRY(require_numeric(o.column));
  // Equal indexes also mean equal lengths, which the statistic relies on when it pairs x[i] with
  // y[i].
  TRY(series_support::require_same_index(self.state, o));
  FloatView x(self.state.column), y(o.column);
  return host::py_float(Stat(x.values(), y.values()));
}

constexpr Sig kCorr{"corr", Borrow::Shared, Arg<SeriesArg>{"other"}};
constexpr Sig kCov{"cov", Borrow::Shared, Arg<SeriesArg>{"other"}};

// ---- quantiles ----

constexpr Sig kQuantile{"quantile", Borrow::Shared, Arg<double>{"q", 0.5}};
PyResult<Ref> quantile(SeriesObj& self, double q) {
  const Column& c = self.state.column;
  TRY(require_numeric(c));
  // An out-of-range q leaves through the inner TRY before anything is boxed; the default of 0.5
  // asks for the median.
  return box_float(c.dtype(), TRY(series_reduce::quantile_f64(c, q)));
}

constexpr Sig kDescribe{"describe", Borrow::Shared};
PyResult<Ref> describe(SeriesObj& self) { return PySeries::wrap(TRY(series_reduce::describe(self.state))); }

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<float_stat<stats::mean>, kMean>("NaN-skipping mean (pandas `mean`) -> `np.float64`.");
  b.method<sum, kSum>(
      "Sum (pandas `sum`), dtype-preserving: float -> `np.float64`, int / bool ->\n"
      "`np.int64` (computed natively).");
  b.method<prod, kProd>("Product (pandas `prod`), dtype-preserving.");
  b.method<extreme<false>, kMin>(
      "Minimum (pandas `min`). Order-based, so it serves any ordered dtype:\n"
      "numeric/bool reduce to a numpy scalar (int -> `np.int64`, exact even past\n"
      "2^53), str to a Python str, datetime to `np.datetime64` \u2014 not the f64\n"
      "funnel. See [`extreme_value`].");
  b.method<extreme<true>, kMax>("Maximum (pandas `max`), order-based and dtype-typed. See [`extreme_value`].");
  b.method<float_stat<stats::var>, kVar>("Sample variance (`ddof=1`, pandas `var`) -> `np.float64`.");
  b.method<float_stat<std_dev>, kStd>("Sample standard deviation (`ddof=1`, pandas `std`) -> `np.float64`.");
  b.method<float_stat<stats::sem>, kSem>("Standard error of the mean (`ddof=1`, pandas `sem`) -> `np.float64`.");
  b.method<float_stat<stats::skew>, kSkew>("Adjusted Fisher-Pearson skewness (pandas `skew`) -> `np.float64`.");
  b.method<float_stat<stats::kurt>, kKurt>("Excess kurtosis, Fisher's definition (pandas `kurt`) -> `np.float64`.");
  b.method<pair_stat<stats::corr>, kCorr>(
      "Pairwise Pearson correlation with `other` (pandas `corr`); positional\n"
      "alignment (tarvo does not reindex), dropping NaN pairs.");
  b.method<pair_stat<stats::cov>, kCov>(
      "Pairwise sample covariance with `other`, ddof=1 (pandas `cov`); positional\n"
      "alignment, dropping NaN pairs.");
  b.method<count, kCount>("Number of non-missing values (pandas `count`) -> `int`.");
  b.method<nunique, kNunique>("Number of distinct non-missing values (pandas `nunique`) -> `int`.");
  b.method<truthiness<true>, kAny>(
      "True if any element is truthy (NaN skipped) \u2014 pandas `any` -> `np.bool_`.\n"
      "A bool/numeric truthiness reduction, so str/datetime raise rather than\n"
      "funnel to a silent (and dtype-dependent) answer (C4).");
  b.method<truthiness<false>, kAll>(
      "True if every non-missing element is truthy (empty / all-NA -> True) \u2014 pandas\n"
      "`all` -> `np.bool_`, default `skipna=True`. Bool/numeric only (see `any`).");
  b.method<idx_extreme<true>, kIdxMax>(
      "The index **label** of the maximum value (NaN-skipping); raises on an\n"
      "all-NA series (pandas `idxmax`).");
  b.method<idx_extreme<false>, kIdxMin>(
      "The index **label** of the minimum value (NaN-skipping); raises on an\n"
      "all-NA series (pandas `idxmin`).");
  b.method<float_stat<stats::median>, kMedian>("Median (pandas `median`) -> `np.float64`.");
  b.method<quantile, kQuantile>(
      "The `q`-quantile in `[0, 1]` (linear interpolation, NaN-skipping) \u2014 pandas\n"
      "`quantile` -> `np.float64`.");
  b.method<describe, kDescribe>(
      "Summary statistics (pandas `describe`): a Series indexed by\n"
      "`count / mean / std / min / 25% / 50% / 75% / max`.");
});

}  // namespace
}  // namespace tarvo::python
