#pragma once
// The Python-free table: typed columns of equal length, their names, a row
// index, an alias map and the records of cached directive columns.
//
// Names, the name map, the index and the alias map are shared between a
// frame and every frame cloned or derived from it; a writer copies its part
// first when another holder shares it. Columns share their buffers the same
// way, so a clone copies no cell.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include "core/column.hpp"
#include "core/dataframe/computed.hpp"
#include "core/dataframe/ordered_map.hpp"
#include "core/dataframe/siblings.hpp"
#include "core/error.hpp"
#include "core/index.hpp"
#include "core/tz.hpp"

namespace tarvo::core::dataframe {

using NameMap = absl::flat_hash_map<std::string, size_t>;
using AliasMap = OrderedMap<std::string>;  // alias -> source column name
using RenameMap = absl::flat_hash_map<std::string, std::string>;

// One value of a row appended in place: a missing placeholder (float and
// bool columns, as append pads cached ones), a float for a float64 column, or
// a one-row column of the column's own dtype.
using RowCell = std::variant<std::monostate, double, const Column*>;

template <class T>
struct Matrix {
  std::vector<T> data;  // row-major: row r, column c at r * cols + c
  size_t rows = 0;
  size_t cols = 0;
};

// One entry of a fold plan: fold source column `source` of the incoming
// one-row frame into column `target` of the frame.
struct FoldEntry {
  enum Op : uint8_t { Keep = 0, Last = 1, Max = 2, Min = 3, Sum = 4 };
  size_t target = 0;
  size_t source = 0;
  uint8_t op = Keep;
};

// A part shared between frames. Never write through one directly: take it
// through make_unique_part, which copies it when another holder shares it.
template <class T>
using Shared = std::shared_ptr<T>;

template <class T>
T& make_unique_part(Shared<T>& part) {
  if (!part) part = std::make_shared<T>();
  else if (part.use_count() != 1) part = std::make_shared<T>(*part);
  return *part;
}

// What a write to a frame changes, for the bookkeeping done before it.
enum class Change : uint8_t {
  // Cells, rows, index labels, or a record's rows and state: every name and
  // alias finds the same column and record as before.
  Values,
  // A column or record added, replaced, aliased or dropped.
  Layout,
  // A new cached column with its record (a directive's first read): a layout
  // change that leaves every column kept lines were computed from as it was,
  // so those lines stay.
  NewCachedColumn,
};

class DataFrame {
 public:
  // A default frame is a valid empty one.
  DataFrame() = default;

  // Columns and names are taken over; without an index the frame gets an
  // unnamed range index of its height.
  static Result<DataFrame> create(std::vector<std::string> names, std::vector<Column> columns,
                                  std::optional<Index> index = std::nullopt);

  DataFrame clone() const { return *this; }

  // --- the parts, read-only ---
  size_t width() const { return p().columns.size(); }
  size_t height() const { return p().height; }
  const std::vector<Column>& columns() const { return p().columns; }
  const std::vector<std::string>& names() const { return *p().names; }
  // The name list as frames share it: a fold plan compares it by identity.
  const Shared<std::vector<std::string>>& shared_names() const { return p().names; }
  const NameMap& positions() const { return *p().positions; }  // the last of duplicate names wins
  const Index& index() const { return *p().index; }
  // The index as frames share it: derived frames and series keep it in O(1).
  const Shared<Index>& shared_index() const { return p().index; }
  const AliasMap& aliases() const { return *p().aliases; }
  const ComputedMap& computed() const { return p().computed; }
  // A number naming the frame's layout: the column each name and alias
  // finds, and the place of each name's record. Two frames give the same
  // number only while one is a copy of the other and neither has had a
  // column added, replaced or aliased, or a record added or dropped, since:
  // a position or place found by name stays right while the number does
  // (the column's dtype and length are the caller's to check).
  uint64_t layout() const { return body_.layout(); }

  // --- names and columns ---
  // The source of an alias that names a column, else the name itself.
  std::string_view resolve(std::string_view name) const;
  Result<const Column*> column(std::string_view name) const;
  std::optional<size_t> column_pos(std::string_view name) const;
  // As above, trying first the position `hint` (a guess from an earlier
  // lookup: taken when the column there has exactly this name and no alias
  // or duplicate name could make another the answer) and leaving there the
  // position found.
  std::optional<size_t> column_pos(std::string_view name, size_t& hint) const;
  // Which records a change to a name touches: those whose directive reads it
  // (the directive layer answers; the frame does not parse directives).
  using Readers = absl::FunctionRef<bool(const ComputedMeta&)>;
  // Replacing a column is a write to it: its record goes (it described the
  // values replaced) and every other record, or those `readers` names, is
  // computed whole at its next refresh. A new column touches no record.
  Result<void> set_column(std::string_view name, Column column);
  Result<void> set_column(std::string_view name, Column column, Readers readers);
  // `alias` resolves to `source` from now on (the map is copied first when
  // shared). Re-pointing it to another column is a write for the records
  // that read it (every record, without `readers`): they are computed whole
  // from the new source, never continued from state taken over the old one.
  void set_alias(std::string alias, std::string source);
  void set_alias(std::string alias, std::string source, Readers readers);
  Result<DataFrame> rename(const RenameMap& map) const;
  Result<DataFrame> select(std::span<const std::string> names) const;
  Result<DataFrame> set_index(std::string_view name) const;
  Result<DataFrame> set_index_tz(Tz tz) const;
  Result<DataFrame> tz_convert(Tz tz) const;
  Result<DataFrame> tz_localize(Tz tz) const;
  // A frame of this one's columns names over new columns and a new index.
  DataFrame same_schema(std::vector<Column> new_columns, Shared<Index> new_index) const;
  DataFrame same_schema(std::vector<Column> new_columns, Index new_index) const {
    return same_schema(std::move(new_columns), std::make_shared<Index>(std::move(new_index)));
  }
  // Casts the named columns, in the given order (dataframe/astype.cpp).
  Result<DataFrame> astype(std::span<const std::pair<std::string, DType>> dtypes) const;
  Matrix<double> to_row_major_f64() const;
  Matrix<int64_t> to_row_major_i64() const;

  // --- rows ---
  DataFrame take(std::span<const size_t> positions) const;
  DataFrame slice(size_t start, size_t end) const;
  Result<DataFrame> filter_mask(std::span<const uint8_t> mask) const;
  // In place and all or nothing: on error the frame is as it was.
  Result<void> append(const DataFrame& other);
  // One row in place, all or nothing: `cells[i]` is column i's value (see
  // RowCell); `label` is a one-row index that extends this one's as append
  // does.
  Result<void> append_row(std::span<const RowCell> cells, const Index& label);
  Result<void> assign_positions(size_t column_pos, std::span<const size_t> rows, const Column& values);
  // Folds the bar into row `row`: a folded column loses its own record, the
  // others go back to that row (reopen_computed_row).
  Result<void> fold_forming_row(size_t row, std::span<const Column> source, std::span<const FoldEntry> plan);
  // Row 0 of source column `e.source` written into row `row` of column
  // `e.target`, for every entry (op ignored), in place and all or nothing:
  // every dtype is checked first. One cell costs O(1) (a str cell before the
  // last row moves the bytes after it). A written column loses its own
  // record; the others go back to that row (reopen_computed_row).
  Result<void> write_row_cells(size_t row, std::span<const Column> source, std::span<const FoldEntry> cells);

  // --- computed-column records (names taken literally) ---
  bool has_stale_computed() const;
  bool is_computed(std::string_view name) const { return p().computed.contains(name); }
  void set_computed(std::string name, ComputedMeta record) {
    edit(Change::Layout).computed.insert_or_assign(std::move(name), std::move(record));
  }
  // Records are found read-only; one is written only once taken through
  // edit_record, which does a write's bookkeeping first.
  const ComputedMeta* computed_record(std::string_view name) const { return p().computed.find(name); }
  // As above, trying first the record at place `hint` (see OrderedMap::find).
  const ComputedMeta* computed_record(std::string_view name, size_t& hint) const {
    return p().computed.find(name, hint);
  }
  // The record at place `place` (as computed_record leaves in its hint), or
  // null past the last.
  const ComputedMeta* computed_at(size_t place) const { return p().computed.at(place); }
  // The record `name` to write (its rows and state: the layout stays), or null.
  ComputedMeta* edit_record(std::string_view name) { return edit(Change::Values).computed.find(name); }
  // A record of this frame's, found above, to write; O(1).
  ComputedMeta& edit_record(const ComputedMeta& found) { return *writable(edit(Change::Values), &found); }
  // The record `name` (if any) computed whole from its inputs at its next
  // refresh: 0 rows, no state, as after a write to a column it reads.
  void reset_computed(std::string_view name) {
    if (ComputedMeta* rec = edit_record(name)) rec->reset();
  }
  void erase_computed(std::string_view name) {
    // A record that was not there leaves the layout as it was.
    if (edit(Change::Values).computed.erase(name)) edit(Change::Layout);
  }
  Result<void> update_computed_tail(std::string_view name, size_t start, const Column& tail);
  // As above for the column at `pos` and its record `rec` (null when it has
  // none), both already found: a refresh looks them up once per read.
  Result<void> update_computed_tail_at(size_t pos, const ComputedMeta* rec, size_t start, const Column& tail);
  // As above for a float64 tail handed as values (a live refresh writes a
  // kernel's rows without wrapping them in a column first).
  Result<void> update_computed_tail_at(size_t pos, const ComputedMeta* rec, size_t start,
                                       std::span<const double> tail);
  // Row `row` of the data columns changed in place (a bar folded into the
  // forming row): each record that covers it keeps its state when the state
  // stands at or before that row and goes back to it; any other is reset.
  void reopen_computed_row(size_t row);

  // --- lines of combined sweeps kept aside (dataframe/computed.cpp) ---
  // A directive's first read: its column (new, under `name`) and record,
  // and the sibling lines its sweep gave, kept until read. A new cached column
  // changes none of the columns kept lines were computed from, so lines kept
  // before stay; any other change to the frame drops them all. Errors: those
  // of set_column (the frame is then as it was).
  Result<void> add_first_read(std::string name, Column column, ComputedMeta record, SiblingMemo siblings);
  // Keeps `memo` beside the lines kept before (a name kept already is not
  // kept twice); the record named `memo.owner` must stand over every row.
  void keep_siblings(SiblingMemo memo);
  // The kept line `name` made a cached column under that name, with its
  // record, and no longer kept; the other kept lines stay. False when none
  // is kept under that name (or its sweep's record no longer stands over the
  // frame's rows). Errors: those of set_column.
  Result<bool> adopt_sibling(std::string_view name);
  // The names of the kept lines, in the order the sweep gave them.
  std::vector<std::string> sibling_names() const;

 private:
  // The parts of a frame. Names, positions, the index and aliases are shared
  // between frames (see make_unique_part).
  struct Parts {
    std::vector<Column> columns;
    Shared<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    Shared<NameMap> positions = std::make_shared<NameMap>();
    Shared<Index> index = std::make_shared<Index>(Index::range(0));
    Shared<AliasMap> aliases = std::make_shared<AliasMap>();
    ComputedMap computed;
    size_t height = 0;
  };

  // The parts behind one gate. Readers see them const; a writer takes them
  // from edit(), which first drops the lines kept aside and, when the layout
  // changes, its number, so no write can miss that bookkeeping: the frame
  // reaches its parts in no other way.
  class Body {
   public:
    Body() = default;
    explicit Body(Parts parts) : parts_(std::move(parts)) {}

    const Parts& get() const { return parts_; }
    // Inlined: a live append or refresh passes here several times a bar.
    [[gnu::always_inline]] Parts& edit(Change change) {
      if (change != Change::NewCachedColumn && siblings_.peek()) [[unlikely]]
        siblings_.reset();
      if (change != Change::Values) layout_ = 0;
      return parts_;
    }
    uint64_t layout() const { return layout_ ? layout_ : (layout_ = next_layout()); }
    // Lines kept aside are no part of the frame: keeping or taking one is no
    // write to it.
    SiblingSlot& siblings() { return siblings_; }
    const SiblingSlot& siblings() const { return siblings_; }

   private:
    Parts parts_;
    SiblingSlot siblings_;
    mutable uint64_t layout_ = 0;  // 0: not numbered since the layout last changed
  };

  explicit DataFrame(Parts parts) : body_(std::move(parts)) {}

  const Parts& p() const { return body_.get(); }
  // The one way to write the frame: `change` says what the write changes.
  Parts& edit(Change change) { return body_.edit(change); }
  // A record found read-only in `parts` (taken through edit) made writable.
  static ComputedMeta* writable(Parts& parts, const ComputedMeta* found) {
    (void)parts;
    return const_cast<ComputedMeta*>(found);  // NOLINT: the gate has run
  }
  // A layout number not given before.
  static uint64_t next_layout();

  // A frame from parts that already agree in length (derivations of a valid
  // frame); a frame without columns keeps the height of its index.
  static DataFrame assemble(std::vector<std::string> names, std::vector<Column> columns, Shared<Index> index,
                            Shared<AliasMap> aliases);
  // Whether a column of `len` rows can go in under `name`.
  Result<void> fits(std::string_view name, size_t len) const;
  // Puts `column` in under `name` in parts taken through edit (`pos`: where
  // the name finds a column, if anywhere); fits() said yes.
  static void put_column(Parts& parts, std::optional<size_t> pos, std::string_view name, Column column);
  // set_column and set_alias, the records touched being every one or those
  // `readers` names (null: every one).
  Result<void> replace_column(std::string_view name, Column column, const Readers* readers);
  void repoint_alias(std::string alias, std::string source, const Readers* readers);
  // Appends `more`'s labels to the index (copied first when shared).
  static Result<void> extend_index(Parts& parts, const Index& more);
  // A clone (records included) over a new datetime index named as this one's.
  DataFrame with_datetime_index(std::vector<int64_t> labels, Tz tz) const;
  // Every record that covers row `row` goes back to it (see reopen_computed_row).
  static void reopen_records(Parts& parts, size_t row);
  // The one bookkeeping of a write to values, taken through edit(): the
  // records of the written columns (positions `cols`) go, as they described
  // the values replaced; every other record the write touches (all, or those
  // `readers` names) goes back to row `from` when only rows from there on
  // changed, and is computed whole when the whole column did (no `from`).
  void written(Parts& parts, std::span<const size_t> cols, std::optional<size_t> from,
               const Readers* readers = nullptr);

  Body body_;
};

// Copies of the stale records (optionally only the one keyed `name`), in
// the map's order; the caller may write the frame while holding them.
std::vector<std::pair<std::string, ComputedMeta>> stale_computed_entries(
    const DataFrame& frame, std::optional<std::string_view> name = std::nullopt);

}  // namespace tarvo::core::dataframe

namespace tarvo::core {
using dataframe::ComputedMeta;
using dataframe::DataFrame;
using dataframe::FoldEntry;
using dataframe::RowCell;
}  // namespace tarvo::core
