// Rows picked or counted by value: nlargest / nsmallest by one column,
// duplicate rows over all columns by the cell keys of the Series methods,
// and the value counts and modes of the Series methods per column.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <absl/hash/hash.h>

#include "core/column/ops.hpp"
#include "core/column/order.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/frame_reduce.hpp"
#include "python/series.hpp"
#include "python/series_keys.hpp"
#include "python/series_reduce.hpp"
#include "python/series_sets.hpp"

namespace tarvo::python {
namespace {

using core::Column;

// ---- nlargest / nsmallest ----

template <bool Smallest>
PyResult<Ref> extreme_rows(FrameObj& self, int64_t n, std::string_view column) {
  TRY(self.state.stale_guard());
  if (n < 0) return host::err(Exc::ValueError, "n must be >= 0");
  const core::DataFrame rows = self.state.visible();
  const Column& c = *TRY(rows.column(column));
  TRY(series_reduce::require_numeric(c));
  // Float columns already order as floats: the column's partial selection
  // gives the same rows (0.0 and -0.0 equal, ties in row order).
  if (c.dtype() == core::DType::F64 || c.dtype() == core::DType::F32)
    return PyDataFrame::wrap(rows.take(core::argsort_head(c, static_cast<uint64_t>(n), Smallest, false)));
  series_reduce::FloatView view(c);
  const auto v = view.values();
  std::vector<size_t> picked;
  for (size_t i = 0; i < v.size(); ++i)
    if (c.is_valid(i) && !std::isnan(v[i])) picked.push_back(i);
  // Equal values keep their row order in both directions.
  const auto before = [&](size_t a, size_t b) {
    if (v[a] != v[b]) return Smallest ? v[a] < v[b] : v[a] > v[b];
    return a < b;
  };
  const size_t k = std::min<uint64_t>(static_cast<uint64_t>(n), picked.size());
  if (k < picked.size()) {
    std::nth_element(picked.begin(), picked.begin() + static_cast<ptrdiff_t>(k), picked.end(), before);
    picked.resize(k);
  }
  std::sort(picked.begin(), picked.end(), before);
  return PyDataFrame::wrap(rows.take(picked));
}

constexpr Sig kNlargest{"nlargest", Borrow::Shared, Arg<int64_t>{"n"}, Arg<std::string_view>{"column"}};
constexpr Sig kNsmallest{"nsmallest", Borrow::Shared, Arg<int64_t>{"n"}, Arg<std::string_view>{"column"}};

// ---- duplicate rows ----

// A hash of every row's cell keys: rows with equal keys hash alike (the two
// zeros and all missing cells of a column included).
std::vector<uint64_t> row_hashes(const core::DataFrame& rows) {
  const size_t n = rows.height();
  std::vector<uint64_t> h(n, 0x243f6a8885a308d3ULL);
  constexpr uint64_t kMissing = 0x9e3779b97f4a7c15ULL;
  const auto fold = [&](size_t i, uint64_t bits) { h[i] = (std::rotl(h[i], 27) ^ bits) * 0x100000001b3ULL + 0x7f4a7c15ULL; };
  for (const Column& col : rows.columns()) {
    std::visit(
        [&](const auto& d) {
          using T = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<T, Column::F64> || std::is_same_v<T, Column::F32>) {
            const auto* v = d.values.data();
            for (size_t i = 0; i < n; ++i) {
              const double x = static_cast<double>(v[i]);
              fold(i, x != x ? kMissing : x == 0.0 ? 0 : std::bit_cast<uint64_t>(x));
            }
          } else if constexpr (std::is_same_v<T, Column::Datetime>) {
            const auto* v = d.values.data();
            for (size_t i = 0; i < n; ++i) fold(i, static_cast<uint64_t>(v[i]));
          } else if constexpr (std::is_same_v<T, Column::Bool>) {
            const auto* v = d.values.data();
            for (size_t i = 0; i < n; ++i) fold(i, d.validity.is_valid(i) ? uint64_t{v[i] != 0} : kMissing);
          } else if constexpr (std::is_same_v<T, Column::Str>) {
            for (size_t i = 0; i < n; ++i)
              fold(i, d.validity.is_valid(i) ? absl::Hash<std::string_view>()(d.values.get(i)) : kMissing);
          } else {
            const auto* v = d.values.data();
            for (size_t i = 0; i < n; ++i)
              fold(i, d.validity.is_valid(i) ? static_cast<uint64_t>(static_cast<int64_t>(v[i])) : kMissing);
          }
        },
        col.data);
  }
  for (auto& x : h) x = series::mix(x);
  return h;
}

// Cell identity of the cell keys, read straight off the buffers: NaN, NaT
// and cleared validity bits are the one missing value, 0.0 equals -0.0.
bool same_cell(const Column& col, size_t a, size_t b) {
  return std::visit(
      [&](const auto& d) -> bool {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Column::F64> || std::is_same_v<T, Column::F32>) {
          const double x = d.values.data()[a], y = d.values.data()[b];
          return x == y || (x != x && y != y);
        } else if constexpr (std::is_same_v<T, Column::Datetime>) {
          return d.values.data()[a] == d.values.data()[b];
        } else {
          const bool va = d.validity.is_valid(a);
          if (va != d.validity.is_valid(b)) return false;
          if (!va) return true;
          if constexpr (std::is_same_v<T, Column::Str>) return d.values.get(a) == d.values.get(b);
          else if constexpr (std::is_same_v<T, Column::Bool>) return (d.values.data()[a] != 0) == (d.values.data()[b] != 0);
          else return d.values.data()[a] == d.values.data()[b];
        }
      },
      col.data);
}

bool same_row(const core::DataFrame& rows, size_t a, size_t b) {
  for (const Column& c : rows.columns())
    if (!same_cell(c, a, b)) return false;
  return true;
}

// An open-addressing set of rows keyed by their hash (load at most 1/2).
class RowSet {
 public:
  void reset(size_t n) {
    slots_.assign(std::bit_ceil(std::max<size_t>(16, 2 * n)), Slot{});
    mask_ = slots_.size() - 1;
  }
  // Whether an equal row is already in; inserts the row when not.
  template <class Eq>
  bool seen(uint64_t h, size_t row, Eq eq) {
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.row == kEmpty) {
        s = {h, row};
        return false;
      }
      if (s.hash == h && eq(s.row, row)) return true;
    }
  }

 private:
  static constexpr size_t kEmpty = SIZE_MAX;
  struct Slot {
    uint64_t hash = 0;
    size_t row = kEmpty;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// 1 for every row equal to a row visited before it (first to last, or last
// to first). Many rows are split by the top bits of their hash into runs
// whose set stays in cache; each run keeps the visiting order.
std::vector<uint8_t> repeated_rows(const core::DataFrame& rows, bool from_last) {
  const size_t n = rows.height();
  std::vector<uint8_t> mask(n, 0);
  const std::vector<uint64_t> hash = row_hashes(rows);
  const auto eq = [&](size_t a, size_t b) { return same_row(rows, a, b); };
  const auto row_at = [&](size_t j) { return from_last ? n - 1 - j : j; };
  RowSet set;
  constexpr size_t kRun = size_t{1} << 15;
  if (n <= 2 * kRun) {
    set.reset(n);
    for (size_t j = 0; j < n; ++j) mask[row_at(j)] = set.seen(hash[row_at(j)], row_at(j), eq);
    return mask;
  }
  const int bits = std::min(12, static_cast<int>(std::bit_width(n / kRun)));
  const size_t parts = size_t{1} << bits;
  const auto part_of = [bits](uint64_t h) { return static_cast<size_t>(h >> (64 - bits)); };
  std::vector<size_t> start(parts + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start[part_of(hash[i]) + 1];
  for (size_t p = 0; p < parts; ++p) start[p + 1] += start[p];
  std::vector<size_t> order(n), fill(start.begin(), start.end() - 1);
  for (size_t j = 0; j < n; ++j) order[fill[part_of(hash[row_at(j)])]++] = row_at(j);
  for (size_t p = 0; p < parts; ++p) {
    set.reset(start[p + 1] - start[p]);
    for (size_t e = start[p]; e < start[p + 1]; ++e) mask[order[e]] = set.seen(hash[order[e]], order[e], eq);
  }
  return mask;
}

PyResult<std::vector<uint8_t>> row_duplicated(const core::DataFrame& rows, std::string_view keep) {
  // One column: the Series' duplicates, which key cells the same way.
  if (rows.width() == 1) return series::duplicated_mask_keep(rows.columns()[0], keep);
  if (keep != "first" && keep != "last")
    return host::err(Exc::ValueError, "keep must be 'first' or 'last', got {}", text::quote_debug(keep));
  return repeated_rows(rows, keep == "last");
}

constexpr Sig kDuplicated{"duplicated", Borrow::Shared, Arg<std::string_view>{"keep", "first"}};
PyResult<Ref> duplicated(FrameObj& self, std::string_view keep) {
  TRY(self.state.stale_guard());
  std::vector<uint8_t> mask = TRY(row_duplicated(self.state.visible(), keep));
  return PySeries::make(Column::bool_(std::move(mask)), std::nullopt, self.state.visible_index());
}

constexpr Sig kDropDuplicates{"drop_duplicates", Borrow::Shared, Arg<std::string_view>{"keep", "first"}};
PyResult<Ref> drop_duplicates(FrameObj& self, std::string_view keep) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  const std::vector<uint8_t> mask = TRY(row_duplicated(rows, keep));
  std::vector<size_t> kept;
  kept.reserve(mask.size());
  for (size_t i = 0; i < mask.size(); ++i)
    if (!mask[i]) kept.push_back(i);
  return PyDataFrame::wrap(frame_reduce::take_rows(rows, kept));
}

// ---- value counts and modes ----

constexpr Sig kValueCounts{"value_counts", Borrow::Shared};
PyResult<Ref> value_counts(FrameObj& self) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  if (rows.width() != 1)
    return host::err(Exc::TypeError,
                     "DataFrame.value_counts needs a single column (tarvo has no MultiIndex); use "
                     "df[col].value_counts()");
  const PySeries column{rows.columns()[0], rows.names()[0], rows.shared_index()};
  return PySeries::wrap(TRY(series_sets::value_counts(column, false, true, false, true)));
}

// One row of the first mode of every column; a column without a mode (no
// present cell) holds a missing cell there rather than failing the frame.
constexpr Sig kMode{"mode", Borrow::Shared};
PyResult<Ref> mode(FrameObj& self) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  std::vector<std::optional<size_t>> first(rows.width());
  size_t height = 0;
  for (size_t i = 0; i < rows.width(); ++i) {
    const std::vector<size_t> at = series_sets::mode_positions(rows.columns()[i]);
    if (!at.empty()) {
      first[i] = at.front();
      height = 1;
    }
  }
  std::vector<Column> columns;
  columns.reserve(rows.width());
  for (size_t i = 0; i < rows.width(); ++i) {
    const Column& c = rows.columns()[i];
    if (first[i]) columns.push_back(c.take(std::span<const size_t>(&*first[i], 1)));
    else columns.push_back(Column::na_of(c.dtype(), height));
  }
  return PyDataFrame::wrap(TRY(core::DataFrame::create(rows.names(), std::move(columns))));
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<extreme_rows<false>, kNlargest>("The `n` rows with the largest values in `column` (pandas `nlargest`).");
  b.method<extreme_rows<true>, kNsmallest>("The `n` rows with the smallest values in `column` (pandas `nsmallest`).");
  b.method<duplicated, kDuplicated>("True per row for a later duplicate of an earlier row (pandas `duplicated`).");
  b.method<drop_duplicates, kDropDuplicates>(
      "Drop later duplicate ROWS, keeping the first (pandas\n"
      "`drop_duplicates(keep='first')`, over all columns).");
  b.method<value_counts, kValueCounts>(
      "Counts of unique values (pandas `df.value_counts()`); tarvo has no\n"
      "MultiIndex, so only a single-column frame is supported \u2014 call it on the\n"
      "column (`df[col].value_counts()`) otherwise.");
  b.method<mode, kMode>(
      "The first (smallest-position) mode of each column, as a 1-row frame.\n"
      "(pandas pads multi-modal columns into extra rows; tarvo keeps the single\n"
      "deterministic first mode per column \u2014 documented divergence.)");
});

}  // namespace
}  // namespace tarvo::python
