// Sorting a series by value or label, its extreme values and monotonicity.
#include "python/series_order.hpp"

#include <memory>
#include <numeric>
#include <vector>

#include "core/index.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/series_reduce.hpp"

namespace tarvo::python::series_order {

using core::NaPosition;

// The match is exact and case-sensitive, so "Last" or an empty text is an error; the rejected text
// is quoted in the message.
PyResult<NaPosition> parse_na_position(std::string_view text) {
  if (text == "last") return NaPosition::Last;
  if (text == "first") return NaPosition::First;
  return host::err(Exc::ValueError, "sort_values: na_position must be 'first' or 'last', got {}",
                   text::quote_debug(text));
}

// Every ordering in this namespace ends here: the callers only compute positions. Taking the
// column and the index with the same positions is what keeps each label beside its value.
PySeries take_rows(const PySeries& series, std::span<const size_t> positions) {
  return PySeries{series.column.take(positions), series.name,
                  std::make_shared<core::Index>(series.index->take(positions))};
}

PySeries sort_values(const PySeries& series, bool ascending, NaPosition na) {
  // The argsort yields row positions, not values: [3, 1, 2] ascending gives positions [1, 2, 0],
  // so labels [a, b, c] come out as [b, c, a].
  return take_rows(series, core::argsort_values(series.column, ascending, na));
}

PySeries sort_index(const PySeries& series, bool ascending) {
  return take_rows(series, series.index->argsort(ascending));
}

PySeries slice_head(const PySeries& series, size_t k) {
  // Clamping to the length keeps every position valid: k = 10 on 3 rows picks rows 0, 1 and 2, and
  // k = 0 gives an empty series.
  std::vector<size_t> rows(std::min(k, series.len()));
  std::iota(rows.begin(), rows.end(), size_t{0});
  return take_rows(series, rows);
}

// The last argument of the selection is the ascending flag, hence the negated `largest`. Ties keep
// their row order: [5, 1, 5, 3] with n = 2 and largest set takes row 0, then row 2.
PyResult<PySeries> extreme_values(const PySeries& series, int64_t n, bool largest) {
  // This has to come before the cast to size_t below, where -1 would turn into the largest
  // possible count.
  if (n < 0) return host::err(Exc::ValueError, "n must be >= 0");
  // sort_values has no such check, so strings and datetimes can be sorted by value but not reduced
  // to their n extremes.
  TRY(series_reduce::require_numeric(series.column));
  // The head of the sort, selected without sorting the rest.
  return take_rows(series, core::argsort_head(series.column, static_cast<size_t>(n), !largest));
}

namespace {


// The Arg entries follow the order of the function's parameters after `self`; change both
// together.
constexpr Sig kSortValues{"sort_values", Borrow::Shared, Arg<bool>{"ascending", true},
                          Arg<std::string_view>{"na_position", "last"}};
PyResult<Ref> sort_values_method(SeriesObj& self, bool ascending, std::string_view na_position) {
  const NaPosition na = TRY(parse_na_position(na_position));
  return PySeries::wrap(sort_values(self.state, ascending, na));
}

constexpr Sig kSortIndex{"sort_index", Borrow::Shared, Arg<bool>{"ascending", true}};
PyResult<Ref> sort_index_method(SeriesObj& self, bool ascending) {
  return PySeries::wrap(sort_index(self.state, ascending));
}

constexpr Sig kNlargest{"nlargest", Borrow::Shared, Arg<int64_t>{"n"}};
PyResult<Ref> nlargest(SeriesObj& self, int64_t n) { return PySeries::wrap(TRY(extreme_values(self.state, n, true))); }

constexpr Sig kNsmallest{"nsmallest", Borrow::Shared, Arg<int64_t>{"n"}};
PyResult<Ref> nsmallest(SeriesObj& self, int64_t n) {
  return PySeries::wrap(TRY(extreme_values(self.state, n, false)));
}

// The direction is a template parameter because a getter takes no arguments: the block below
// registers one instantiation per property.
template <bool Increasing>
PyResult<Ref> monotonic(SeriesObj& self) {
  return host::boolean(core::is_monotonic(self.state.column, Increasing));
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<sort_values_method, kSortValues>(
      "Sort by value (pandas `sort_values`), stable; `na_position` places the\n"
      "missing values `'last'` (default) or `'first'`; the index follows.");
  b.method<sort_index_method, kSortIndex>("Sort by index labels (pandas `sort_index`).");
  b.method<nlargest, kNlargest>("The `n` largest values, descending (pandas `nlargest`).");
  b.method<nsmallest, kNsmallest>("The `n` smallest values, ascending (pandas `nsmallest`).");
  b.getter<monotonic<true>, Borrow::Shared>(
      "is_monotonic_increasing", "Whether the values are monotonically non-decreasing, NA-free (pandas).");
  b.getter<monotonic<false>, Borrow::Shared>(
      "is_monotonic_decreasing", "Whether the values are monotonically non-increasing, NA-free (pandas).");
});

}  // namespace
}  // namespace tarvo::python::series_order
