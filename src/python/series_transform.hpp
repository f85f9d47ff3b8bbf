#pragma once
// The element-wise, missing-value, conditional and running transforms of
// one series, as functions the frame transforms run column by column:
//
//   Column a = TRY(series_transform::abs(column));
//   Column r = TRY(series_transform::rank(column, "min", true, false, "keep"));
//   PySeries one{column, name, frame_index};                     // a frame column as a series
//   Column f = TRY(series_transform::fillna(one, value, std::nullopt));
//   Column w = TRY(series_transform::select_with(one, keep_bytes, other));
//
// Each returns the new column (the series methods wrap it under the
// receiver's name and index) or the Python error the method raises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/column.hpp"
#include "core/column/transform.hpp"
#include "python/host/error.hpp"
#include "python/series.hpp"

namespace tarvo::python::series_transform {

// ---- element-wise math ----

// The float64 result of one math function (str and datetime refused).
host::PyResult<core::Column> math(const core::Column& column, core::MathFn fn);
// Absolute values in the column's dtype (ints wrap; str and datetime refused).
host::PyResult<core::Column> abs(const core::Column& column);

// ---- running values, differences, ranks, rounding, casts ----

host::PyResult<core::Column> cumsum(const core::Column& column);
host::PyResult<core::Column> cumprod(const core::Column& column);
host::PyResult<core::Column> cummax(const core::Column& column);
host::PyResult<core::Column> cummin(const core::Column& column);
host::PyResult<core::Column> diff(const core::Column& column, int64_t n);
// float64 ranks; `na_option` is checked before `method` (ValueError each).
host::PyResult<core::Column> rank(const core::Column& column, std::string_view method, bool ascending, bool pct,
                                  std::string_view na_option);
host::PyResult<core::Column> round(const core::Column& column, int32_t decimals);
// The cast named by a dtype text; datetime names with a unit read numbers
// as epochs and texts as UTC instants.
host::PyResult<core::Column> astype(const core::Column& column, std::string_view dtype);

// ---- missing values ----

// float64 linear interpolation across interior gaps (str and datetime refused).
host::PyResult<core::Column> interpolate(const core::Column& column);
// Missing cells filled from `value` (a scalar, a same-index Series or a
// missing marker), at most `limit` of them counted from the top.
host::PyResult<core::Column> fillna(const PySeries& series, PyObject* value, std::optional<int64_t> limit);
// Every cell kept, but in the dtype a fill of `value` gives the column; a
// fill that does not suit the column is refused (a frame's fillna with a
// limit of 0 still meets its fill).
host::PyResult<core::Column> fill_converted(const PySeries& series, PyObject* value);
// The series' cell where keep[i] is 1, else the fill's cell: `other`
// nullptr or a missing marker (missing cells), a Series with the series'
// index, or a scalar (series_support::scalar_fill_col). `other` is not
// looked at when every byte is 1. The result dtype follows the series' and
// the fill's dtypes.
host::PyResult<core::Column> select_with(const PySeries& series, std::span<const uint8_t> keep, PyObject* other);
// The present rows only: column and index taken together (a range index
// becomes int64 labels of the kept positions).
PySeries dropna(const PySeries& series);

// ---- conditions ----

// select_with by a bool condition series (no missing cells, as long as the
// series); `invert` keeps where the condition is false (mask).
host::PyResult<core::Column> select_where(const PySeries& series, const PySeries& cond, PyObject* other, bool invert);
// Bool bytes: the cell inside [left, right] with the bounds `inclusive`
// names ("both", "left", "right", "neither"); missing cells false.
host::PyResult<core::Column> between(const core::Column& column, double left, double right,
                                     std::string_view inclusive);
// Bool column: whether each present cell's value is among `values`
// (anything coerce::pyany_to_column reads); ints and floats compare by value.
host::PyResult<core::Column> isin(const core::Column& column, PyObject* values);
// Every cell equal to `to_replace`, read as a comparison scalar (every
// missing cell for a float NaN on a numeric column), set to `value`, in the
// column's dtype.
host::PyResult<core::Column> replace(const core::Column& column, PyObject* to_replace, PyObject* value);
host::PyResult<core::Column> clip(const core::Column& column, std::optional<double> lower, std::optional<double> upper);

}  // namespace tarvo::python::series_transform

namespace tarvo::python::series_support {

// A fill value as a column of n rows, with the dtype the value calls for
// (an integral number into an int column stays int, a fractional one asks
// for float64; numbers are carried as float64).
struct FillColumn {
  core::Column column;
  core::DType dtype;
};
host::PyResult<FillColumn> scalar_fill_col(PyObject* value, core::DType target, size_t n);
// The same as one row standing for every row.
host::PyResult<FillColumn> scalar_fill_one(PyObject* value, core::DType target);

}  // namespace tarvo::python::series_support
