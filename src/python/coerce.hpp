#pragma once
// Python values to core columns, and dtype names to dtypes. Every path
// copies: a column built here never borrows Python or NumPy memory.
//
//   core::Column c = TRY(coerce::pyany_to_column(value));   // list, tuple, array, Series, masked triple
//   core::DType d = TRY(coerce::parse_dtype("float"));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/column.hpp"
#include "core/dtype.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::coerce {

// A column-like value as a column; the dtype follows the values (bools give
// bool, ints int64, numbers float64, texts str, datetimes datetime64[ns]).
// Values no dtype holds exactly (complex numbers, uint64 beyond int64) are
// refused; `column`, when given, names the column in those messages.
host::PyResult<core::Column> pyany_to_column(PyObject* value, std::string_view column = {});

// The NumPy array a value that is not one but has NumPy's datetime64[ns]
// dtype (a pandas DatetimeIndex or datetime series) reads as: its
// to_numpy(); none for anything else or when that call fails.
host::PyResult<host::Ref> datetime_ns_array(PyObject* value);

// A (values, mask, dtype name) tuple, True in the mask marking a missing
// row; nullopt when the tuple is not of that form.
host::PyResult<std::optional<core::Column>> masked_typed_column(PyObject* tuple, std::string_view column = {});
// A list refused outright (Decimal items, ints beyond int64) or read as
// datetimes (every non-None item datetime-like); nullopt otherwise.
host::PyResult<std::optional<core::Column>> list_special_cases(PyObject* list);


// Absent items are missing cells (value 0 / false); all present gives no validity.
core::Column option_i64_column(const std::vector<std::optional<int64_t>>& values);
core::Column option_bool_column(const std::vector<std::optional<bool>>& values);

// Whether the type of `o` or one of its bases has that qualified name
// ("numpy.ndarray"): asks about NumPy types without importing NumPy.
bool has_type_named(PyObject* o, std::string_view name);

// Exact spellings ("float", "f64", "double", "int", "datetime", "string", ...).
host::PyResult<core::DType> parse_dtype(std::string_view text);
// "ns", "us", "ms" or "s" for the datetime spellings that carry a unit.
std::optional<std::string_view> datetime_unit_of(std::string_view text);

// One value of an appended bar as a one-row column of `dtype`; a missing
// marker (None, NA, NaN) gives a missing cell.
host::PyResult<core::Column> bar_scalar_to_column(PyObject* value, core::DType dtype);
// The value as an int64: the integer conversion, then __index__.
host::PyResult<int64_t> bar_int(PyObject* value);

}  // namespace tarvo::python::coerce
