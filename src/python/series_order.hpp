#pragma once
// The orderings of one series, for the series methods and the frame methods
// that sort or pick rows:
//
//   core::NaPosition na = TRY(series_order::parse_na_position(text));
//   PySeries sorted = series_order::sort_values(s, /*ascending=*/true, na);
//   PySeries top = TRY(series_order::extreme_values(s, 10, /*largest=*/true));
//   PySeries rows = series_order::take_rows(s, positions);
//
// Sorts are stable in both directions; missing cells go last unless
// NaPosition::First. Every result takes its index rows with the values
// (a range index becomes int64 labels of the positions) and keeps the name.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/column/order.hpp"
#include "python/host/error.hpp"
#include "python/series.hpp"

namespace tarvo::python::series_order {

// "first" or "last"; otherwise ValueError
// "sort_values: na_position must be 'first' or 'last', got {}" (quoted text).
host::PyResult<core::NaPosition> parse_na_position(std::string_view text);

// The rows at `positions`, in that order, of the column and the index.
PySeries take_rows(const PySeries& series, std::span<const size_t> positions);

PySeries sort_values(const PySeries& series, bool ascending, core::NaPosition na);

// Rows ordered by their index labels (stable; NaT labels last).
PySeries sort_index(const PySeries& series, bool ascending);

// The first min(k, length) rows.
PySeries slice_head(const PySeries& series, size_t k);

// nlargest (largest) / nsmallest: the first n rows of the stable sort with
// missing cells last. ValueError "n must be >= 0"; TypeError "a numeric
// operation is not supported on a {} column" for str and datetime.
host::PyResult<PySeries> extreme_values(const PySeries& series, int64_t n, bool largest);

}  // namespace tarvo::python::series_order
