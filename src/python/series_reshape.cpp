// copy, head, tail, rename, to_frame and reset_index of a series.
#include "python/series_reshape.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataframe.hpp"
#include "core/index.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"

namespace tarvo::python::series_reshape {


namespace {

// |n| for a negative n, INT64_MIN included.
uint64_t magnitude(int64_t n) { return static_cast<uint64_t>(-(n + 1)) + 1; }

}  // namespace

// Returns a half-open [start, end) range that stays within the length. With 5 rows, n = 2 gives
// {0, 2}, n = 9 gives {0, 5}, n = -2 gives {0, 3} and n = -7 gives {0, 0}.
std::pair<size_t, size_t> head_range(size_t len, int64_t n) {
  if (n >= 0) return {0, std::min<uint64_t>(static_cast<uint64_t>(n), len)};
  const uint64_t drop = magnitude(n);
  // The comparison comes first because len - drop is unsigned and would wrap to a huge end when
  // more rows are dropped than exist.
  return {0, drop >= len ? 0 : len - drop};
}

// The mirror of head_range, with the end fixed at len. With 5 rows, n = 2 gives {3, 5}, n = -2
// gives {2, 5} and n = -7 gives the empty {5, 5}. n = 0 gives {5, 5} as well, so no rows rather
// than all of them.
std::pair<size_t, size_t> tail_range(size_t len, int64_t n) {
  if (n >= 0) {
    const uint64_t keep = static_cast<uint64_t>(n);
    return {keep >= len ? 0 : len - keep, len};
  }
  return {std::min<uint64_t>(magnitude(n), len), len};
}

// Expects start <= end <= length, which both range functions guarantee. The column and index are
// cut with the same bounds so that labels stay with their values.
PySeries sliced(const PySeries& series, size_t start, size_t end) {
  return PySeries{series.column.slice(start, end), series.name,
                  std::make_shared<core::Index>(series.index->slice(start, end))};
}

namespace {


// Column names a frame gives a series and its index when they have none.
constexpr std::string_view kValuesName = "0";
// Used by reset_index only; to_frame passes the index on as an index and needs no column name for
// it.
constexpr std::string_view kIndexName = "index";

constexpr Sig kCopy{"copy", Borrow::Shared};
PyResult<Ref> copy(SeriesObj& self) { return PySeries::wrap(self.state.clone()); }

constexpr Sig kHead{"head", Borrow::Shared, Arg<int64_t>{"n", 5}};
PyResult<Ref> head(SeriesObj& self, int64_t n) {
  const auto [start, end] = head_range(self.state.len(), n);
  return PySeries::wrap(sliced(self.state, start, end));
}

constexpr Sig kTail{"tail", Borrow::Shared, Arg<int64_t>{"n", 5}};
PyResult<Ref> tail(SeriesObj& self, int64_t n) {
  const auto [start, end] = tail_range(self.state.len(), n);
  return PySeries::wrap(sliced(self.state, start, end));
}

constexpr Sig kRename{"rename", Borrow::Shared, Arg<std::optional<std::string_view>>{"name"}};
PyResult<Ref> rename(SeriesObj& self, std::optional<std::string_view> name) {
  const PySeries& s = self.state;
  // Calling without a name clears the existing one rather than keeping it. The index is shared
  // with the source, not rebuilt, since only the name changes.
  return PySeries::make(s.column.clone(), name ? std::optional<std::string>(*name) : std::nullopt, s.index);
}

constexpr Sig kToFrame{"to_frame", Borrow::Shared, Arg<std::optional<std::string_view>>{"name"}};
PyResult<Ref> to_frame(SeriesObj& self, std::optional<std::string_view> name) {
  const PySeries& s = self.state;
  // The argument wins over the series' own name, and "0" is the last resort. An empty string
  // passed as the name is still a name, so it is used as given.
  std::string column_name(name ? *name : s.name ? std::string_view(*s.name) : kValuesName);
  core::DataFrame frame = TRY(core::DataFrame::create({std::move(column_name)}, {s.column.clone()}, *s.index));
  return PyDataFrame::wrap(std::move(frame));
}

constexpr Sig kResetIndex{"reset_index", Borrow::Shared, Arg<bool>{"drop", false}};
PyResult<Ref> reset_index(SeriesObj& self, bool drop) {
  const PySeries& s = self.state;
  // Dropping keeps the values and the name and replaces the labels with 0 to length - 1. No second
  // column arises, so the name clash tested below cannot occur on this path.
  if (drop)
    return PySeries::make(s.column.clone(), s.name, std::make_shared<core::Index>(core::Index::range(s.len())));
  // Both names are settled, defaults included, before they are compared. A series named "index"
  // over an unnamed index therefore clashes and is refused.
  std::string labels_name(s.index->name ? std::string_view(*s.index->name) : kIndexName);
  std::string values_name(s.name ? std::string_view(*s.name) : kValuesName);
  // Two columns of one name could not be told apart by name afterwards.
  if (labels_name == values_name)
    return host::err(Exc::ValueError,
                     "reset_index would make two columns named \"{}\"; rename the series or its index first",
                     values_name);
  // Names and columns are matched by position, old labels first. The strings are moved only here,
  // after the comparison and the error message have used them. Unlike in to_frame, the old index
  // is not passed on as the frame's index.
  core::DataFrame frame = TRY(core::DataFrame::create({std::move(labels_name), std::move(values_name)},
                                                      {s.index->to_column(), s.column.clone()}));
  return PyDataFrame::wrap(std::move(frame));
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<copy, kCopy>("An independent copy (pandas `copy`; columns are copy-on-write).");
  b.method<head, kHead>(
      "First `n` rows (pandas `head` = `iloc[:n]`, so a negative `n` drops the\n"
      "last `-n` rows \u2014 Python slicing semantics).");
  b.method<tail, kTail>(
      "Last `n` rows (pandas `tail` = `iloc[-n:]`, so a negative `n` drops the\n"
      "first `-n` rows \u2014 Python slicing semantics).");
  b.method<rename, kRename>("A copy with a new name (pandas scalar `rename`).");
  b.method<to_frame, kToFrame>("This series as a 1-column DataFrame (pandas `to_frame`).");
  b.method<reset_index, kResetIndex>(
      "Restore a RangeIndex. `drop=True` returns a Series; otherwise (pandas)\n"
      "the old index becomes an `'index'` column of a 2-column DataFrame.");
});

}  // namespace
}  // namespace tarvo::python::series_reshape
