#pragma once
// Truth bytes and boolean masks shared by series and frame methods. A mask is
// one byte per row, 1 for true and 0 for false.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/column.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::series_support {

// The truth of every cell: a bool column's stored bytes (validity not read);
// any other column 1 where its float reading is not 0.0 (NaN, a missing cell
// and every string cell count as true).
std::vector<uint8_t> to_bool_vec(const core::Column& column);

// A column as a mask: as to_bool_vec, but a bool column with a missing cell
// is refused with ValueError (an unknown signal is never read as false).
host::PyResult<std::vector<uint8_t>> bool_mask_vec(const core::Column& column);

// A Python key as a mask, or none when it is not one: a bool Series, a 1-D
// bool NumPy array (TypeError when not contiguous), or a non-empty sequence
// of bools. Lengths are the caller's to compare.
host::PyResult<std::optional<std::vector<uint8_t>>> bool_mask_key(PyObject* key);

// The positions start, start + step, ... up to (not including) stop; none
// for a step of 0. Pass the triple of a slice resolved against a length.
std::vector<size_t> strided(int64_t start, int64_t stop, int64_t step);

}  // namespace tarvo::python::series_support
