// Row operations of the frame: gather, slice, filter, and the in-place
// append, positional write and fold of the forming bar.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>
#include <variant>

#include <absl/container/inlined_vector.h>

#include "core/dataframe.hpp"

namespace tarvo::core::dataframe {

namespace {

// Carries the records of a frame into its slice [b, e). Each keeps the
// computed rows the slice holds, whatever its length, so a prefix or middle
// of a current frame stays current; the resume state survives when it stands
// inside the slice (b <= rows - held <= e), the rows past e that it held
// dropped. A record whose state stands elsewhere keeps none: the caller that
// walks directives gives the slice the state its history has there, and
// the rest of the history it keeps (directive::exec_resume::cut_rows, the
// one rule for that). A slice that starts past the computed rows holds none
// of them: its record stays at 0 rows, with no state.
void carry_sliced_records(const ComputedMap& from, size_t b, size_t e, ComputedMap& to) {
  const uint64_t len = e - b;
  to.reserve(from.size());
  for (const auto& [key, rec] : from) {
    ComputedMeta out{rec.directive, std::nullopt, rec.lookback, 0, rec.origin + b};
    if (rec.rows >= b) {
      out.rows = std::min(len, rec.rows - b);
      const uint64_t at = rec.state ? rec.rows - std::min(rec.state->held, rec.rows) : 0;
      if (rec.state && at >= b && at <= e) {
        out.state = rec.state;
        out.state->held = out.rows - (at - b);
      }
    }
    to.insert_or_assign(key, std::move(out));
  }
}

// Where an appended column's rows come from.
struct AppendSource {
  enum Kind { Column, Placeholder, Missing } kind;
  const core::Column* column = nullptr;
};

bool same_names(const DataFrame& a, const DataFrame& b) { return &a.names() == &b.names() || a.names() == b.names(); }

// The column of `other` that each column of `target` takes its rows from
// (none: padded).
std::vector<const Column*> append_sources(const DataFrame& target, const DataFrame& other) {
  std::vector<const Column*> sources(target.width(), nullptr);
  if (same_names(target, other)) {
    for (size_t i = 0; i < target.width(); ++i) sources[i] = &other.columns()[i];
    return sources;
  }
  // Each appended column lands in the column its name resolves to here, an
  // alias included; a column under the target's own name wins over one
  // named by an alias of it.
  std::vector<uint8_t> exact(target.width(), 0);
  for (size_t j = 0; j < other.width(); ++j) {
    const std::string& name = other.names()[j];
    const auto pos = target.column_pos(name);
    if (!pos) continue;
    const bool own = name == target.names()[*pos];
    if (!sources[*pos] || (own && !exact[*pos])) {
      sources[*pos] = &other.columns()[j];
      exact[*pos] = own;
    }
  }
  // A column still unmatched may be named by an alias of the other frame.
  for (size_t i = 0; i < target.width(); ++i)
    if (!sources[i])
      if (const auto p = other.column_pos(target.names()[i])) sources[i] = &other.columns()[*p];
  return sources;
}

bool has_placeholder(DType d) { return d == DType::F64 || d == DType::F32 || d == DType::Bool; }

// The larger or smaller of two floats, a NaN side ignored.
double float_extreme(double c, double v, bool max) {
  if (std::isnan(c)) return v;
  if (std::isnan(v)) return c;
  return max ? std::max(c, v) : std::min(c, v);
}

int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The folded value of an int or datetime cell, or none to leave it alone.
// A missing source is skipped for max, min and sum; a missing target takes
// the source value.
std::optional<int64_t> fold_int(uint8_t op, int64_t c, bool c_valid, int64_t v, bool v_valid) {
  if (op == FoldEntry::Last) return v;
  if (!v_valid) return std::nullopt;
  if (!c_valid) return v;
  switch (op) {
    case FoldEntry::Max: return std::max(c, v);
    case FoldEntry::Min: return std::min(c, v);
    case FoldEntry::Sum: return wrapping_add(c, v);
    default: return std::nullopt;
  }
}

// Folds the source value into one cell of a float, int or datetime column.
void fold_cell(Column& target, size_t row, const Column& src, uint8_t op) {
  if (op == FoldEntry::Keep) return;
  const size_t len = target.len();
  auto fold_float = [&](double c) {
    const double v = src.get_f64(0);
    switch (op) {
      case FoldEntry::Last: return v;
      case FoldEntry::Max: return float_extreme(c, v, true);
      case FoldEntry::Min: return float_extreme(c, v, false);
      default: return c + v;
    }
  };
  auto fold_validated = [&](auto& col, auto& c) {
    const bool c_valid = col.validity.is_valid(row);
    const bool v_valid = src.is_valid(0);
    const auto out = fold_int(op, static_cast<int64_t>(c), c_valid, src.get_i64(0), v_valid);
    if (!out) return;
    c = static_cast<std::remove_reference_t<decltype(c)>>(*out);  // int32: the low 32 bits
    if (op == FoldEntry::Last) col.validity.set(row, len, v_valid);
    else if (!c_valid) col.validity.set(row, len, true);
  };
  switch (target.dtype()) {
    case DType::F64: {
      double& c = std::get<Column::F64>(target.data).values.make_mut()[row];
      c = fold_float(c);
      break;
    }
    case DType::F32: {
      float& c = std::get<Column::F32>(target.data).values.make_mut()[row];
      c = static_cast<float>(fold_float(c));
      break;
    }
    case DType::I64: {
      auto& col = std::get<Column::I64>(target.data);
      fold_validated(col, col.values.make_mut()[row]);
      break;
    }
    case DType::I32: {
      auto& col = std::get<Column::I32>(target.data);
      fold_validated(col, col.values.make_mut()[row]);
      break;
    }
    case DType::Datetime: {
      int64_t& c = std::get<Column::Datetime>(target.data).values.make_mut()[row];
      if (auto out = fold_int(op, c, c != kNaT, src.get_i64(0), src.is_valid(0))) c = *out;
      break;
    }
    default: break;  // refused before the first write
  }
}

// Writes row 0 of `src` (same dtype) into `row` of `target`, in place.
void write_cell(Column& target, size_t row, const Column& src) {
  const size_t len = target.len();
  auto plain = [&](auto& col, const auto& from) { col.values.make_mut()[row] = from.values[0]; };
  auto validated = [&](auto& col, const auto& from) {
    plain(col, from);
    col.validity.set(row, len, from.validity.is_valid(0));
  };
  std::visit(
      [&](auto& col) {
        using C = std::decay_t<decltype(col)>;
        const C& from = std::get<C>(src.data);
        if constexpr (std::is_same_v<C, Column::Str>) {
          const std::string_view v = from.values.get(0);
          auto& offsets = col.values.offsets.make_mut();
          auto& bytes = col.values.bytes.make_mut();
          const auto b = static_cast<size_t>(offsets[row]), e = static_cast<size_t>(offsets[row + 1]);
          if (row + 1 == len) {
            bytes.resize(b);
            bytes.insert(bytes.end(), v.begin(), v.end());
          } else {
            bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(b), bytes.begin() + static_cast<ptrdiff_t>(e));
            bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(b), v.begin(), v.end());
          }
          const int64_t delta = static_cast<int64_t>(v.size()) - static_cast<int64_t>(e - b);
          for (size_t i = row + 1; i < offsets.size(); ++i) offsets[i] += delta;
          col.validity.set(row, len, from.validity.is_valid(0));
        } else if constexpr (std::is_same_v<C, Column::F64> || std::is_same_v<C, Column::F32> ||
                             std::is_same_v<C, Column::Datetime>) {
          plain(col, from);
        } else {
          validated(col, from);
        }
      },
      target.data);
}

// The columns an entry list writes; a live fold writes a few, held in place.
absl::InlinedVector<size_t, 16> targets(std::span<const FoldEntry> entries) {
  absl::InlinedVector<size_t, 16> out;
  for (const auto& e : entries) out.push_back(e.target);
  return out;
}

}  // namespace

DataFrame DataFrame::take(std::span<const size_t> rows) const {
  std::vector<Column> out;
  out.reserve(width());
  for (const auto& c : p().columns) out.push_back(c.take(rows));
  return same_schema(std::move(out), p().index->take(rows));
}

DataFrame DataFrame::slice(size_t start, size_t end) const {
  const size_t b = std::min(start, height());
  const size_t e = std::min(height(), std::max(end, b));
  std::vector<Column> out;
  out.reserve(width());
  for (const auto& c : p().columns) out.push_back(c.slice(b, e));
  DataFrame df = same_schema(std::move(out), p().index->slice(b, e));
  carry_sliced_records(p().computed, b, e, df.edit(Change::Layout).computed);
  return df;
}

Result<DataFrame> DataFrame::filter_mask(std::span<const uint8_t> mask) const {
  if (mask.size() != height())
    return fail(ErrorKind::Shape, "boolean mask length {} != frame height {}", mask.size(), height());
  std::vector<size_t> rows;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) rows.push_back(i);
  return take(rows);
}

Result<void> DataFrame::append(const DataFrame& other) {
  const size_t added = other.height();
  const size_t w = width();
  // Every column and the index are checked before the first row is written.
  std::vector<AppendSource> plan(w, AppendSource{AppendSource::Missing});
  const std::vector<const Column*> sources = append_sources(*this, other);
  for (size_t i = 0; i < w; ++i) {
    const Column* src = sources[i];
    const DType own = p().columns[i].dtype();
    if (src) {
      if (src->dtype() != own) {
        // Column::append words the mismatch; an empty probe gives its error.
        Column probe = Column::na_of(own, 0);
        return fail(probe.append(*src).error());
      }
      plan[i] = {AppendSource::Column, src};
    } else if (p().computed.contains(names()[i])) {
      if (!has_placeholder(own))
        return fail(ErrorKind::TypeMismatch, "column type {} has no missing-value placeholder", dtype_name(own));
      plan[i] = {AppendSource::Placeholder};
    }
  }
  Parts& parts = edit(Change::Values);
  TRY(extend_index(parts, other.index()));
  for (size_t i = 0; i < w; ++i) {
    if (plan[i].kind == AppendSource::Column) {
      (void)parts.columns[i].append(*plan[i].column);  // dtypes checked above
    } else {
      // Cached float and bool columns get NaN and missing placeholder rows,
      // which are what append_na writes for those dtypes.
      parts.columns[i].append_na(added);
    }
  }
  parts.height += added;
  return {};
}

Result<void> DataFrame::append_row(std::span<const RowCell> cells, const Index& label) {
  const size_t w = width();
  if (cells.size() != w || label.len() != 1)
    return fail(internal_error(
        fmt::format("a row of {} cells and {} labels for a frame of width {}", cells.size(), label.len(), w)));
  for (size_t i = 0; i < w; ++i) {
    const DType own = p().columns[i].dtype();
    if (const auto* cell = std::get_if<const Column*>(&cells[i])) {
      if (!*cell || (*cell)->len() != 1) return fail(internal_error(fmt::format("cell {} is not one row", i)));
      if ((*cell)->dtype() != own) {
        Column probe = Column::na_of(own, 0);
        return fail(probe.append(**cell).error());
      }
    } else if (std::holds_alternative<double>(cells[i])) {
      if (own != DType::F64) return fail(internal_error(fmt::format("a float cell for a {} column", dtype_name(own))));
    } else if (!has_placeholder(own)) {
      return fail(ErrorKind::TypeMismatch, "column type {} has no missing-value placeholder", dtype_name(own));
    }
  }
  Parts& parts = edit(Change::Values);
  TRY(extend_index(parts, label));
  for (size_t i = 0; i < w; ++i) {
    if (const auto* cell = std::get_if<const Column*>(&cells[i])) {
      (void)parts.columns[i].append(**cell);  // dtypes checked above
    } else if (const auto* v = std::get_if<double>(&cells[i])) {
      std::get<Column::F64>(parts.columns[i].data).values.make_mut().push_back(*v);
    } else if (auto* f = std::get_if<Column::F64>(&parts.columns[i].data)) {
      // The placeholder of a cached float column, pushed like a float cell.
      f->values.make_mut().push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      parts.columns[i].append_na(1);
    }
  }
  ++parts.height;
  return {};
}

Result<void> DataFrame::extend_index(Parts& parts, const Index& more) {
  // Grown in place when this frame alone holds the index; else a copy grows.
  if (parts.index.use_count() == 1) return parts.index->extend(more);
  Index grown = *parts.index;
  TRY(grown.extend(more));
  parts.index = std::make_shared<Index>(std::move(grown));
  return {};
}

Result<void> DataFrame::assign_positions(size_t column_pos, std::span<const size_t> rows, const Column& values) {
  if (column_pos >= width())
    return fail(ErrorKind::Shape, "column position {} is out of range (width {})", column_pos, width());
  if (values.len() != 1 && values.len() != rows.size())
    return fail(ErrorKind::Shape, "cannot assign {} values to {} selected rows", values.len(), rows.size());
  for (size_t r : rows)
    if (r >= height()) return fail(ErrorKind::Shape, "row position {} is out of range (height {})", r, height());
  Parts& parts = edit(Change::Values);
  TRY(parts.columns[column_pos].scatter_in_place(rows, values));
  written(parts, {&column_pos, 1}, std::nullopt);
  return {};
}

Result<void> DataFrame::fold_forming_row(size_t row, std::span<const Column> source, std::span<const FoldEntry> plan) {
  if (plan.empty()) return {};
  // A plan that does not fit the frame is a caller's fault; refuse it before
  // anything is read or written out of bounds.
  if (row >= height())
    return fail(internal_error(fmt::format("forming row {} is out of range (height {})", row, height())));
  for (const auto& e : plan) {
    if (e.target >= width() || e.source >= source.size() || source[e.source].len() == 0 || e.op > FoldEntry::Sum)
      return fail(internal_error(fmt::format("fold entry (target {}, source {}, op {}) does not fit the frame",
                                             e.target, e.source, e.op)));
  }
  for (const auto& e : plan) {
    const DType d = p().columns[e.target].dtype();
    if (d == DType::Bool || d == DType::Str)
      return fail(ErrorKind::TypeMismatch, "combine_at: only numeric / datetime columns can be folded in place");
  }
  Parts& parts = edit(Change::Values);
  for (const auto& e : plan) fold_cell(parts.columns[e.target], row, source[e.source], e.op);
  written(parts, targets(plan), row);
  return {};
}

Result<void> DataFrame::write_row_cells(size_t row, std::span<const Column> source, std::span<const FoldEntry> cells) {
  if (cells.empty()) return {};
  if (row >= height())
    return fail(ErrorKind::Shape, "row position {} is out of range (height {})", row, height());
  for (const auto& e : cells) {
    if (e.target >= width())
      return fail(ErrorKind::Shape, "column position {} is out of range (width {})", e.target, width());
    if (e.source >= source.size() || source[e.source].len() == 0)
      return fail(internal_error(fmt::format("cell source {} is not a column of one row or more", e.source)));
    const DType own = p().columns[e.target].dtype(), theirs = source[e.source].dtype();
    if (own != theirs)
      return fail(ErrorKind::TypeMismatch, "cannot assign {} values into a {} column", dtype_name(theirs),
                  dtype_name(own));
  }
  Parts& parts = edit(Change::Values);
  for (const auto& e : cells) write_cell(parts.columns[e.target], row, source[e.source]);
  written(parts, targets(cells), row);
  return {};
}

}  // namespace tarvo::core::dataframe
