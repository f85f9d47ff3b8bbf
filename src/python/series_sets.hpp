#pragma once
// The value sets of one series: counts of each distinct value, the modes and
// the distinct values. Frame methods apply them column by column:
//
//   PySeries counts = TRY(series_sets::value_counts(s, false, true, false, true));
//   std::vector<size_t> rows = series_sets::mode_positions(column);   // first rows of the modes
//   PySeries distinct = series_sets::unique(s);
//
// Value identity is that of the cell keys (0.0 and -0.0 are one value, every
// missing cell is the one missing value). Every output order comes from row
// positions and stable sorts, never from hashing.
#include <cstddef>
#include <vector>

#include "core/column.hpp"
#include "python/host/error.hpp"
#include "python/series.hpp"

namespace tarvo::python::series_sets {

// Counts of the distinct present values (int64, or their shares of the
// present cells as float64 when `normalize`), indexed by the values: most
// frequent first unless `ascending`, ties in first-appearance order;
// first-appearance order without `sort`. No name, an unnamed index.
// ValueError for dropna false, TypeError for a float column.
host::PyResult<PySeries> value_counts(const PySeries& series, bool normalize, bool sort, bool ascending,
                                      bool dropna);

// The first row of each most frequent present value, ascending (empty when
// no cell is present).
std::vector<size_t> mode_positions(const core::Column& column);

// The modes in first-occurrence order, the series' name, a new range index.
PySeries mode(const PySeries& series);

// Each distinct value once (the missing value too, if any) in order of first
// appearance, the series' name, a new range index.
PySeries unique(const PySeries& series);

}  // namespace tarvo::python::series_sets
