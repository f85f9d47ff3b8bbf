#pragma once
// The statistics of one column shared by the Series reductions and the
// frame reductions, which apply them column by column:
//
//   TRY(series_reduce::require_numeric(column));
//   series_reduce::FloatView v(column);              // no copy for float64
//   double m = core::stats::mean(v.values());
//   double q = TRY(series_reduce::quantile_f64(column, 0.5));
//   Ref boxed = TRY(series_reduce::box_float(column.dtype(), m));
//
// Missing cells are always skipped. Float sums run in NumPy's pairwise
// order (core::stats::pairwise_sum), so they equal pandas' sums.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/column.hpp"
#include "python/host/error.hpp"
#include "python/series.hpp"

namespace tarvo::python::series_reduce {

// The column as 64-bit floats, NaN for every missing cell and every string:
// the float64 buffer itself, or a converted copy for the other dtypes.
class FloatView {
 public:
  explicit FloatView(const core::Column& column);
  std::span<const double> values() const { return view_; }

 private:
  std::vector<double> own_;
  std::span<const double> view_;
};

// float64, float32, bool, int64 and int32.
bool is_numeric(core::DType dtype);
// TypeError "a numeric operation is not supported on a {} column" for str and datetime.
host::PyResult<void> require_numeric(const core::Column& column);

// numpy.float32 of the value rounded to 32 bits for a float32 column,
// numpy.float64 for every other dtype.
host::PyResult<host::Ref> box_float(core::DType dtype, double value);

// The linear-interpolation q-quantile of the present values (NaN when none);
// ValueError "quantile: q must be in [0, 1]" unless 0 <= q <= 1, before the
// column is read. Several q at once share one selection.
host::PyResult<double> quantile_f64(const core::Column& column, double q);
host::PyResult<std::vector<double>> quantiles_f64(const core::Column& column, std::span<const double> qs);

// The row of the first present value that no later present value orders
// strictly after (max) or before (min); none when nothing is present.
std::optional<size_t> extreme_row(const core::Column& column, bool max);

// The eight summary values of a numeric column, in label order: count,
// mean, std, min, 25%, 50%, 75%, max (NaN where undefined).
std::array<double, 8> describe_values(const core::Column& column);
// The summary series: float64 values, the source's name, a new string index
// of describe_labels(). TypeError for str and datetime.
host::PyResult<PySeries> describe(const PySeries& series);

}  // namespace tarvo::python::series_reduce

namespace tarvo::python::series_support {

// "count", "mean", "std", "min", "25%", "50%", "75%", "max" (a fresh list).
std::vector<std::string> describe_labels();

}  // namespace tarvo::python::series_support
