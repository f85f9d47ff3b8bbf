#pragma once
// What the frame reductions, statistics tables and row reshapes share: the
// column classes a method reads, the per-column result series and the row
// gather that keeps the columns when the order is unchanged.
#include <span>
#include <string>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::frame_reduce {

// The columns a method reads; the others are skipped without an error.
enum class Uses : uint8_t {
  FloatInt,  // float64, float32, int64, int32
  Numeric,   // those and bool
  All,
};
bool uses(Uses which, core::DType dtype);

// A new Series of one value per used column: no name, a new string index of
// the used columns' names (unnamed). Shares nothing with the frame.
host::PyResult<host::Ref> by_column(std::vector<std::string> names, core::Column values);

// rows.take(positions), without copying a cell when the positions are
// 0..n-1: the columns are shared, a range index still becomes int64 labels,
// the alias map is kept and no computed-column record is.
core::DataFrame take_rows(const core::DataFrame& rows, std::span<const size_t> positions);

}  // namespace tarvo::python::frame_reduce
