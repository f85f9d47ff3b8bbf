#pragma once
// Single values back to Python: cells, reduction results and index labels.
// Positions are in range (callers check). Failures are internal errors
// (NumPy missing, an allocation failing).
#include <cstddef>
#include <cstdint>

#include "core/column.hpp"
#include "core/column/ops.hpp"
#include "core/dtype.hpp"
#include "core/index.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::convert {

// float, int, bool, str, naive Timestamp, or NA for a missing cell (a float
// NaN stays a float).
host::PyResult<host::Ref> scalar_to_py(const core::Column& column, size_t pos);
// As scalar_to_py, but numeric and bool cells as NumPy scalars.
host::PyResult<host::Ref> np_scalar_to_py(const core::Column& column, size_t pos);
// The NumPy scalar of the value's own type.
host::PyResult<host::Ref> scalar_to_numpy(const core::TypedScalar& value);
// Calls the NumPy scalar type of `code` (float64, float32, bool_, int64 or
// int32; NumPy is imported on first use) with the Python number `value`.
host::PyResult<host::Ref> numpy_scalar(core::DType code, PyObject* value);
// The label at `pos`: int for range and int64 indexes, Timestamp in the
// index's zone, str; None past the end of a labelled index.
host::PyResult<host::Ref> label_to_py(const core::Index& index, size_t pos);

}  // namespace tarvo::python::convert
