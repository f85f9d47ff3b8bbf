// Per-column reductions of a frame: one value per column it can read, as a
// Series indexed by the column names. The statistics are the Series ones;
// columns of another dtype class are skipped, never reported.
#include "python/frame_reduce.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

#include "core/column/ops.hpp"
#include "core/column/order.hpp"
#include "core/stats.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/series.hpp"
#include "python/series_reduce.hpp"
#include "python/series_support.hpp"

namespace tarvo::python {

using core::Column;
using core::DType;
using series_reduce::FloatView;
namespace stats = core::stats;

namespace frame_reduce {

// Reduces a DataFrame to a Series with one number, flag or label per column. Most reductions go
// through each_used, which refuses a stale frame, takes its visible rows and passes on the columns
// whose dtype the method accepts. A callback then appends a name and a result together, and
// by_column joins the two lists. idx_extreme walks the columns itself, because it collects row
// positions and looks them up in the index afterwards. The block at the end binds each reduction
// to its Python name, while take_rows is a separate helper that gathers rows.
bool uses(Uses which, DType dtype) {
  switch (which) {
    case Uses::FloatInt: return dtype == DType::F64 || dtype == DType::F32 || dtype == DType::I64 || dtype == DType::I32;
    case Uses::Numeric: return series_reduce::is_numeric(dtype);
    case Uses::All: return true;
  }
  return false;
}

// Entry i of `values` belongs to entry i of `names`, so callers must fill both in the same order
// and to the same length. Both are taken by value and moved into the result.
PyResult<Ref> by_column(std::vector<std::string> names, Column values) {
  auto index = std::make_shared<core::Index>(core::Index::str(std::move(names)));
  return PySeries::make(std::move(values), std::nullopt, std::move(index));
}

core::DataFrame take_rows(const core::DataFrame& rows, std::span<const size_t> positions) {
  // The length test matters because a prefix would pass the loop: positions 0, 1 on a three-row
  // frame match their own places but still drop a row. Only 0, 1, 2 counts as unchanged there.
  bool identity = positions.size() == rows.height();
  for (size_t i = 0; identity && i < positions.size(); ++i) identity = positions[i] == i;
  if (!identity) return rows.take(positions);
  // Copy on write makes shared columns as good as gathered ones.
  auto index = rows.index().is_range() ? std::make_shared<core::Index>(rows.index().take(positions))
                                       : rows.shared_index();
  return rows.same_schema(rows.columns(), std::move(index));
}

}  // namespace frame_reduce

namespace {

using frame_reduce::Uses;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The used columns of the visible rows, each with its name.
template <class Each>
PyResult<void> each_used(FrameObj& self, Uses which, Each each) {
  // Comes before any column is looked at, so no statistic is computed from a stale frame.
  TRY(self.state.stale_guard());
  // Held for the whole walk, since the callbacks receive references into it. A callback must copy
  // what it wants to keep, as the name is copied below.
  const core::DataFrame rows = self.state.visible();
  for (size_t i = 0; i < rows.width(); ++i)
    if (frame_reduce::uses(which, rows.columns()[i].dtype())) TRY(each(rows.names()[i], rows.columns()[i]));
  return {};
}

// One float64 value per used column.
template <double (*Stat)(const Column&), Uses Which>
PyResult<Ref> float_reduce(FrameObj& self) {
  std::vector<std::string> names;
  std::vector<double> out;
  TRY(each_used(self, Which, [&](const std::string& name, const Column& c) -> PyResult<void> {
    names.push_back(name);
    out.push_back(Stat(c));
    return {};
  }));
  // The result is float64 whatever the column held: int64 cells 1, 2, 3 sum to 6.0. When no column
  // qualifies, both lists are empty and so is the Series.
  return frame_reduce::by_column(std::move(names), Column::f64(std::move(out)));
}

// Statistics of the float view, as the Series reductions compute them.
template <double (*Stat)(std::span<const double>)>
double on_view(const Column& c) {
  // A named local, because the span from values() owns nothing and must not outlive the view
  // during the call.
  FloatView v(c);
  return Stat(v.values());
}

double std_dev(std::span<const double> v) { return std::sqrt(stats::var(v)); }

// Nothing present sums to +0.0, as the pairwise sum starts there.
double sum_of(const Column& c) { return on_view<stats::pairwise_sum>(c); }

double prod_of(const Column& c) {
  FloatView v(c);
  // Starting at one makes a column with nothing but NaN, or no rows, give 1.0; 2, NaN, 3 gives
  // 6.0.
  double acc = 1.0;
  for (double x : v.values())
    if (!std::isnan(x)) acc *= x;
  return acc;
}

double median_of(const Column& c) {
  // q = 0.5 is inside [0, 1]: the quantile cannot fail.
  return series_reduce::quantile_f64(c, 0.5).value_or(kNaN);
}

// The typed extreme as a float; of the two zeros +0.0 counts as the larger.
template <bool Max>
double extreme_of(const Column& c) {
  const core::TypedScalar t = Column::extreme(c, Max);
  // The extreme is found before this conversion, so only the result is rounded: an int64 beyond
  // 2^53 may come back as a neighbouring double.
  const double v = std::visit([](const auto& s) { return static_cast<double>(s.value); }, t.data);
  // True for either zero, since they compare equal. Integers have no signed zero and skip the
  // second scan.
  if (v == 0.0 && (c.dtype() == DType::F64 || c.dtype() == DType::F32)) {
    FloatView view(c);
    // Looks for the zero of the wanted sign: positive for a maximum, negative for a minimum. With
    // cells -0.0 and 0.0 the maximum is 0.0 and the minimum -0.0; if no such zero exists, `v`
    // stands.
    for (double x : view.values())
      if (x == 0.0 && std::signbit(x) != Max) return x;
  }
  return v;
}

// ---- counts ----

constexpr Sig kCount{"count", Borrow::Shared};
PyResult<Ref> count(FrameObj& self) {
  std::vector<std::string> names;
  std::vector<int64_t> out;
  TRY(each_used(self, Uses::All, [&](const std::string& name, const Column& c) -> PyResult<void> {
    names.push_back(name);
    out.push_back(static_cast<int64_t>(c.len() - c.null_count()));
    return {};
  }));
  return frame_reduce::by_column(std::move(names), Column::i64(std::move(out)));
}

// Distinct present values; +0.0 and -0.0 are one value, as in Series.nunique.
constexpr Sig kNunique{"nunique", Borrow::Shared};
PyResult<Ref> nunique(FrameObj& self) {
  std::vector<std::string> names;
  std::vector<int64_t> out;
  TRY(each_used(self, Uses::All, [&](const std::string& name, const Column& c) -> PyResult<void> {
    int64_t n = 0;
    // Each group adds one unless it is marked missing, so a, b, a and a missing cell count as 2.
    for (const core::GroupRecord& g : c.group_records()) n += !g.is_missing;
    names.push_back(name);
    out.push_back(n);
    return {};
  }));
  return frame_reduce::by_column(std::move(names), Column::i64(std::move(out)));
}

// ---- truthiness ----

// Whether some present cell is true (Any) or every present cell is: a
// number is true unless 0, a text unless empty, an instant unless the epoch.
template <bool Any>
bool truth_of(const Column& c) {
  const std::vector<uint8_t> truth = series_support::to_bool_vec(c);
  // Non-null only for a text column, where the length decides instead of `truth`: the texts "0"
  // and "false" are both true.
  const auto* s = std::get_if<Column::Str>(&c.data);
  for (size_t i = 0; i < truth.size(); ++i) {
    if (!c.is_valid(i)) continue;
    const bool t = s ? !s->values.get(i).empty() : truth[i] != 0;
    // Stops at the first cell that settles the answer: a true one for `any`, a false one for
    // `all`.
    if (t == Any) return Any;
  }
  // Reached when no present cell settled it, so an empty or all-missing column gives false for
  // `any` and true for `all`.
  return !Any;
}

template <bool Any>
PyResult<Ref> truthiness(FrameObj& self) {
  std::vector<std::string> names;
  std::vector<uint8_t> out;
  TRY(each_used(self, Uses::All, [&](const std::string& name, const Column& c) -> PyResult<void> {
    names.push_back(name);
    out.push_back(truth_of<Any>(c));
    return {};
  }));
  return frame_reduce::by_column(std::move(names), Column::bool_(std::move(out)));
}

constexpr Sig kAny{"any", Borrow::Shared};
constexpr Sig kAll{"all", Borrow::Shared};

// ---- labels of the extremes ----

template <bool Max>
PyResult<Ref> idx_extreme(FrameObj& self) {
  // Needed here as well, because this method does not go through each_used.
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  std::vector<size_t> found;
  found.reserve(rows.width());
  // No dtype filter applies, so `found` gets one entry per column and lines up with the full list
  // of names below.
  for (const Column& c : rows.columns()) {
    const auto row = series_reduce::extreme_row(c, Max);
    // One column without an extreme fails the whole call; no partial Series is returned.
    if (!row) return host::err(Exc::ValueError, "Encountered all NA values");
    found.push_back(*row);
  }
  // Turns positions into labels, repeats included: with index a, b, c, positions 2, 0, 2 give c,
  // a, c.
  return frame_reduce::by_column(rows.names(), rows.index().take(found).to_column());
}

constexpr Sig kIdxMax{"idxmax", Borrow::Shared};
constexpr Sig kIdxMin{"idxmin", Borrow::Shared};

// No argument follows the borrow mode in these signatures, so options such as `axis` or `skipna`
// are not accepted.
constexpr Sig kSum{"sum", Borrow::Shared};
constexpr Sig kProd{"prod", Borrow::Shared};
constexpr Sig kMean{"mean", Borrow::Shared};
constexpr Sig kVar{"var", Borrow::Shared};
constexpr Sig kStd{"std", Borrow::Shared};
constexpr Sig kMedian{"median", Borrow::Shared};
constexpr Sig kMin{"min", Borrow::Shared};
constexpr Sig kMax{"max", Borrow::Shared};
constexpr Sig kSem{"sem", Borrow::Shared};
constexpr Sig kSkew{"skew", Borrow::Shared};
constexpr Sig kKurt{"kurt", Borrow::Shared};

// Nothing refers to this object by name; constructing it is what registers the methods.
const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<count, kCount>(
      "Per-column count of non-missing values (pandas `count`) -> a Series indexed\n"
      "by column name (`int64`), reading each column's validity.");
  b.method<float_reduce<sum_of, Uses::FloatInt>, kSum>(
      "Per-column NaN-skipping sum (pandas `df.sum()`; non-numeric skipped).");
  b.method<float_reduce<prod_of, Uses::FloatInt>, kProd>("Per-column NaN-skipping product (pandas `df.prod()`).");
  // Numeric also admits bool, unlike the FloatInt used for the sum: a bool column has an entry in
  // `mean` but none in `sum`.
  b.method<float_reduce<on_view<stats::mean>, Uses::Numeric>, kMean>(
      "Per-column NaN-skipping mean (pandas `df.mean()`).");
  b.method<float_reduce<on_view<stats::var>, Uses::Numeric>, kVar>(
      "Per-column sample variance (ddof=1, pandas `df.var()`).");
  b.method<float_reduce<on_view<std_dev>, Uses::Numeric>, kStd>(
      "Per-column sample standard deviation (pandas `df.std()`).");
  b.method<float_reduce<median_of, Uses::Numeric>, kMedian>("Per-column NaN-skipping median (pandas `df.median()`).");
  b.method<float_reduce<extreme_of<false>, Uses::FloatInt>, kMin>(
      "Per-column NaN-skipping minimum (pandas `df.min()`; numeric columns).");
  b.method<float_reduce<extreme_of<true>, Uses::FloatInt>, kMax>("Per-column NaN-skipping maximum (pandas `df.max()`).");
  b.method<nunique, kNunique>("Per-column count of distinct present values (pandas `df.nunique()`).");
  b.method<truthiness<true>, kAny>(
      "Per-column truthiness `any` (pandas `df.any()`): a present, non-zero /\n"
      "True / non-empty cell counts.");
  b.method<truthiness<false>, kAll>("Per-column truthiness `all` (pandas `df.all()`), NA-skipping.");
  b.method<idx_extreme<true>, kIdxMax>("Per-column index label of the maximum (pandas `df.idxmax()`).");
  b.method<idx_extreme<false>, kIdxMin>("Per-column index label of the minimum (pandas `df.idxmin()`).");
  b.method<float_reduce<on_view<stats::sem>, Uses::FloatInt>, kSem>(
      "Per-column standard error of the mean (pandas `sem`).");
  b.method<float_reduce<on_view<stats::skew>, Uses::FloatInt>, kSkew>(
      "Per-column unbiased skewness (pandas `skew`).");
  b.method<float_reduce<on_view<stats::kurt>, Uses::FloatInt>, kKurt>(
      "Per-column unbiased excess kurtosis (pandas `kurt`).");
});

}  // namespace
}  // namespace tarvo::python
