#pragma once
// Row and column selection shared by the frame indexers (`loc`, `iloc`,
// `at`, `iat`), frame and series assignment and series indexing, and the
// conversion of assigned Python values into core columns.
//
// Rows are addressed as the user sees them: a read or write of a windowed
// frame sees the rows [first, first + n) of its physical frame, and every
// position here is counted from `first` (0 is the first visible row).
//
//   RowSel rows = TRY(frame_index::row_part(key, frame.index(), first, n));
//   ColSel cols = TRY(frame_index::loc_col_axis(col_key, frame));
//   return frame_index::select_2d(frame, first, rows, cols);
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/index.hpp"
#include "core/tz.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::frame_index {

// ---- values ----

// Whether `o` means "missing": None, the NA singleton, a NaN float, an object
// whose float conversion gives NaN, or any object of a type named "NAType".
// Never raises (a failed float conversion counts as not missing).
bool is_na_like_py(PyObject* o);

// One Python scalar as a one-row column for a target of `dtype`: a missing
// marker gives a missing cell of that dtype; numbers for the float targets,
// a bool for bool, an integer for the int targets (int32 when it fits, else
// int64; a non-integral number gives a float64 row the write then judges),
// an instant for datetime, a str for str. TypeError "expected a number",
// "expected a bool" or "expected a string" otherwise (datetime: the
// timestamp parser's own errors).
host::PyResult<core::Column> scalar_to_column(PyObject* value, core::DType dtype);

// `column` with `value` written at `positions` (copied when shared; the
// input never changes). No positions: the column as it is, value unread.
host::PyResult<core::Column> scatter_scalar(const core::Column& column, std::span<const size_t> positions,
                                            PyObject* value);

// The values assigned to `n` selected rows of a `dtype` column: a scalar
// (a str, or anything without __len__) as one row; a Series' column; any
// other column-like value read by coercion. A sequence needs exactly n
// items (ValueError "cannot assign {} values to {} selected rows").
host::PyResult<core::Column> resolve_assignment(PyObject* value, core::DType dtype, size_t n);

// The (rows, column) parts of a `loc` or `iloc` assignment key; `context`
// is "loc" or "iloc" for the TypeErrors.
host::PyResult<std::pair<PyObject*, PyObject*>> split_row_col(PyObject* key, std::string_view context);

// ---- positions ----

// `o` read by Python's integer conversion (int, bool, __index__); none when
// it is no integer. An integer beyond 64 bits is an IndexError "index out of
// range": it names no position.
host::PyResult<std::optional<int64_t>> py_position(PyObject* o);

// `p` counted from the end when negative; IndexError "index out of range"
// unless the result is below `k`.
host::PyResult<size_t> normalize(int64_t p, size_t k);

// A slice object resolved against `n` (Python's clipping; a step of 0 is
// Python's ValueError) as (start, stop, step).
struct Resolved {
  Py_ssize_t start, stop, step;
};
host::PyResult<Resolved> resolve_slice(PyObject* slice, size_t n);

// The rows [start, stop) by step of `frame` counted from row `first` (a
// slice already resolved against the rows seen): a slice for a step of 1, a
// take otherwise.
core::DataFrame positional_slice(const core::DataFrame& frame, Py_ssize_t start, Py_ssize_t stop, Py_ssize_t step,
                                 size_t first = 0);

// ---- rows ----

// The true positions of a boolean mask key (a bool Series, a 1-D bool NumPy
// array or a non-empty sequence of bools) of exactly `n` entries; none when
// the key is no mask. A mask of another length is an IndexError "boolean
// index has wrong length: {} instead of {}"; a bool Series holding a missing
// cell, or a NumPy mask that is not contiguous, raises as a mask read does.
host::PyResult<std::optional<std::vector<size_t>>> as_bool_mask(PyObject* key, size_t n);

// The start and stop of a slice object as labels of `kind` (None: open);
// the step is never read.
using Bounds = std::pair<std::optional<core::Label>, std::optional<core::Label>>;
host::PyResult<Bounds> label_bounds(PyObject* slice, const core::IndexKind& kind);

// The visible position of one label, or KeyError "label not found".
host::PyResult<size_t> label_position(PyObject* label, const core::Index& index, size_t first, size_t n);

// A mask, a label slice (stop included), a list of labels or one label as
// visible positions.
host::PyResult<std::vector<size_t>> loc_positions(PyObject* key, const core::Index& index, size_t first, size_t n);

// A mask, an integer, a slice or a sequence of integers as positions below
// `n`; TypeError "iloc row selector must be an int, slice, int list, or
// boolean mask" for anything else.
host::PyResult<std::vector<size_t>> iloc_positions(PyObject* key, size_t n);

// The period [start, end) named by a str holding a year ("2024") or a year
// and month ("2024-03"), surrounding Unicode whitespace ignored, in `zone`;
// none for any other text, a month outside 1..12, or a midnight that the
// zone skips or repeats.
std::optional<std::pair<int64_t, int64_t>> partial_period_bounds(PyObject* text, core::Tz zone);

// ---- selections ----

// One row or column (single) or a list of them in key order.
struct Sel {
  bool single = false;
  std::vector<size_t> at;
};

// A name, a list of names or a slice of names (both ends included), aliases
// resolved; KeyError `column "{}" not found`, TypeError "loc column
// selector must be a name, name list, or name slice".
host::PyResult<Sel> loc_col_axis(PyObject* key, const core::DataFrame& frame);
// An integer, a slice or a sequence of integers below `m`; TypeError "iloc
// column selector must be an int, slice, or int list".
host::PyResult<Sel> iloc_col_axis(PyObject* key, size_t m);

// The columns at `columns` under their names over `frame`'s index, as a new
// frame without aliases or records; no columns keeps the index's rows.
host::PyResult<core::DataFrame> project_cols(const core::DataFrame& frame, std::span<const size_t> columns);

// The cells of the selected visible rows and columns: a scalar (one row,
// one column), a Row (one row), a Series (one column) or a DataFrame.
host::PyResult<host::Ref> select_2d(const core::DataFrame& frame, size_t first, const Sel& rows, const Sel& columns);

}  // namespace tarvo::python::frame_index
