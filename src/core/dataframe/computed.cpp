// The records of cached directive columns: staleness, tail writes and
// invalidation on writes. Names are matched literally (no aliases).
#include "core/dataframe/computed.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/dataframe.hpp"

namespace tarvo::core::dataframe {

// Must count exactly what flatten writes, since callers size the buffer with it: one float for the
// node count, then two lengths and the floats of each node. Nodes with carry 3 and tail 0, and
// carry 1 and tail 2, give 1 + 5 + 5 = 11.
size_t flat_size(const TreeState& state) {
  size_t n = 1;
  for (const NodeState& node : state.nodes) n += 2 + node.carry.size() + node.tail.size();
  return n;
}

// The caller provides room for flat_size(state) floats. One node with carry {5, 7} and tail {9}
// becomes 1, 2, 1, 5, 7, 9. The held count is not written, so a state read back has held 0.
void flatten(const TreeState& state, double* out) {
  *out++ = static_cast<double>(state.nodes.size());
  for (const NodeState& node : state.nodes) {
    *out++ = static_cast<double>(node.carry.size());
    *out++ = static_cast<double>(node.tail.size());
    out = std::copy(node.carry.begin(), node.carry.end(), out);
    out = std::copy(node.tail.begin(), node.tail.end(), out);
  }
}

std::optional<TreeState> unflatten(std::span<const double> floats) {
  TreeState out;
  // The nodes are added while the layout is still being checked, so a failed read can leave some
  // in out; the return below drops them.
  const bool read = read_flat(floats, [&](std::span<const double> carry, std::span<const double> tail) {
    out.nodes.push_back({{carry.begin(), carry.end()}, {tail.begin(), tail.end()}});
  });
  if (!read) return std::nullopt;
  return out;
}

// Expects found in ascending row order, as marks already is, and keeps marks ascending with one
// entry per row.
void History::add_marks(std::vector<Mark> found) {
  if (found.empty()) return;
  // Strictly less: a found mark on the last kept row must go through the merge, which drops the
  // duplicate. Marks 10, 20 with found 20, 30 end as 10, 20, 30, and the 20 is the old one.
  if (marks.empty() || marks.back().row < found.front().row) {
    marks.insert(marks.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return;
  }
  std::vector<Mark> all;
  all.reserve(marks.size() + found.size());
  std::merge(std::make_move_iterator(marks.begin()), std::make_move_iterator(marks.end()),
             std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()), std::back_inserter(all),
             [](const Mark& x, const Mark& y) { return x.row < y.row; });
  // Of equal rows the one kept before stays (merge puts it first).
  all.erase(std::unique(all.begin(), all.end(), [](const Mark& x, const Mark& y) { return x.row == y.row; }),
            all.end());
  marks = std::move(all);
}

bool DataFrame::has_stale_computed() const {
  return std::any_of(computed().begin(), computed().end(), [&](const auto& e) { return e.value.rows < height(); });
}

// Returns copies, so the list outlives edits of the frame. Each copy shares its record's history,
// so while the list lives a write to that history copies it first.
std::vector<std::pair<std::string, ComputedMeta>> stale_computed_entries(const DataFrame& frame,
                                                                        std::optional<std::string_view> name) {
  std::vector<std::pair<std::string, ComputedMeta>> out;
  for (const auto& e : frame.computed())
    if (e.value.rows < frame.height() && (!name || e.key == *name)) out.emplace_back(e.key, e.value);
  return out;
}

Result<void> DataFrame::update_computed_tail(std::string_view name, size_t start, const Column& tail) {
  const auto it = positions().find(hash_key(name));
  if (it == positions().end()) return fail(TarvoError::column_not_found(std::string(name)));
  return update_computed_tail_at(it->second, computed_record(name), start, tail);
}

namespace {

// The checks every tail write makes: the column exists, its dtype and the
// tail's agree and are float64 or bool, and the tail starts within the
// rows the record covers.
Result<void> check_tail(const std::vector<Column>& columns, const std::vector<std::string>& names, size_t pos,
                        const ComputedMeta* rec, size_t start, DType td) {
  // Comes first because the checks below index columns and names with pos.
  if (pos >= columns.size())
    return fail(internal_error(fmt::format("computed tail written to column {} of {}", pos, columns.size())));
  const DType cd = columns[pos].dtype();
  if (cd != td || (cd != DType::F64 && cd != DType::Bool))
    return fail(ErrorKind::TypeMismatch, "computed tail dtype {} does not match column \"{}\" dtype {}",
                dtype_name(td), names[pos], dtype_name(cd));
  // Starting at rec->rows appends and is allowed; starting later would leave a gap of uncomputed
  // rows that the new row count would cover. With 100 computed rows, 100 passes and 101 fails.
  if (rec && start > rec->rows)
    return fail(internal_error(fmt::format("computed tail of \"{}\" starts at row {} beyond its {} computed rows",
                                           names[pos], start, rec->rows)));
  return {};
}

}  // namespace

Result<void> DataFrame::update_computed_tail_at(size_t pos, const ComputedMeta* rec, size_t start,
                                                std::span<const double> tail) {
  // Checked before the edit, so a refused tail leaves the frame as it was. It also ensures the
  // std::get below finds the float64 alternative.
  TRY(check_tail(columns(), names(), pos, rec, start, DType::F64));
  Parts& parts = edit(Change::Values);
  Column& col = parts.columns[pos];
  const size_t len = col.len();
  // Rows past the column's end are cut off: start 98 in a column of 100 with a tail of 5 writes 2.
  // Testing start first keeps len - start from wrapping around.
  const size_t n = start < len ? std::min(tail.size(), len - start) : 0;
  if (n) {
    auto& dst = std::get<Column::F64>(col.data).values.make_mut();
    std::copy_n(tail.begin(), n, dst.begin() + static_cast<std::ptrdiff_t>(start));
  }
  // The count is set, not only raised: a tail of 5 written at 90 leaves 95 computed rows even
  // where there were 100, so the rows after it count as stale.
  if (rec) writable(parts, rec)->rows = std::min<uint64_t>(parts.height, uint64_t{start} + tail.size());
  return {};
}

Result<void> DataFrame::update_computed_tail_at(size_t pos, const ComputedMeta* rec, size_t start,
                                                const Column& tail) {
  // A float64 tail passes on its values alone. Past this line the dtype check lets only bool
  // through.
  if (const auto* f = std::get_if<Column::F64>(&tail.data)) return update_computed_tail_at(pos, rec, start, f->values.view());
  TRY(check_tail(columns(), names(), pos, rec, start, tail.dtype()));
  Parts& parts = edit(Change::Values);
  Column& col = parts.columns[pos];
  const size_t len = col.len();
  const size_t n = start < len ? std::min(tail.len(), len - start) : 0;
  if (n) {
    const auto& src = std::get<Column::Bool>(tail.data);
    auto& dst = std::get<Column::Bool>(col.data);
    auto& values = dst.values.make_mut();
    // A written bool row takes the tail's validity, so placeholder rows
    // that were missing become present.
    for (size_t i = 0; i < n; ++i) {
      // Validity is set only where the two sides differ, so a write that changes no row's presence
      // leaves the bitmap alone.
      values[start + i] = src.values[i];
      if (dst.validity.is_valid(start + i) != src.validity.is_valid(i))
        dst.validity.set(start + i, len, src.validity.is_valid(i));
    }
    // A cached bool column has no missing row before its record's rows (no
    // directive gives a missing truth value): a tail without missing rows
    // written up to the end leaves none, and its bitmap goes without a scan.
    const bool full = rec && !src.validity.present() && start + n == len;
    // Without the guarantee behind full, the missing rows are counted and the bitmap goes only
    // when none is left.
    if (dst.validity.present()) {
      if (full) dst.validity.drop_full(start);
      else if (dst.validity.null_count() == 0) dst.validity.drop_full(0);
    }
  }
  if (rec) writable(parts, rec)->rows = std::min<uint64_t>(parts.height, uint64_t{start} + tail.len());
  return {};
}

namespace {

}  // namespace

void DataFrame::reopen_computed_row(size_t row) { reopen_records(edit(Change::Values), row); }

// A record covering row is cut back to end before it if its state stands at or before row, and
// otherwise starts over. Records that end at or before row stay as they are.
void DataFrame::reopen_records(Parts& parts, size_t row) {
  for (auto& e : parts.computed) {
    ComputedMeta& rec = e.value;
    if (rec.rows <= row) continue;
    if (rec.state && rec.rows - rec.state->held <= row) {
      // The state's position, rows - held, must not move, so held is worked out before rows
      // changes. With rows 100 and held 3 the state stands after 97 rows; reopening row 98 gives
      // held 1 and rows 98.
      rec.state->held = row - (rec.rows - rec.state->held);
      rec.rows = row;
      // The states it kept past that row saw rows that change.
      const History* was = rec.history.get();
      auto past = [&](const History::Trail& t) { return !t.empty() && t.row(t.size() - 1) > row; };
      // Rows ascend in each list, so looking at the last entry is enough. Testing first avoids
      // copying a shared history that has nothing to remove.
      if (was && ((!was->marks.empty() && was->marks.back().row > row) || past(was->trail) ||
                  std::any_of(was->lines.begin(), was->lines.end(), [&](const auto& l) { return past(l.second); }) ||
                  (!was->recent.empty() && was->recent.row(was->recent.size() - 1) > row))) {
        History& h = own_history(rec);
        // A state at row itself saw only the rows before it and stays, hence the + 1 in the
        // keep_before calls. Reopening row 98 keeps states at 96 and 98 and drops one at 99.
        std::erase_if(h.marks, [&](const Mark& m) { return m.row > row; });
        h.trail.keep_before(static_cast<uint64_t>(row) + 1);
        for (auto& l : h.lines) l.second.keep_before(static_cast<uint64_t>(row) + 1);
        h.recent.keep_if([&](uint64_t at, std::span<const double>) { return at <= row; });
      }
    } else {
      // With no state, or one that already took in the changed row, there is nothing to resume
      // from.
      rec.reset();
    }
  }
}

// The written columns lose their own records. The others are cut back to from where it is given,
// without asking readers; otherwise those that readers picks, or all when it is null, are reset.
void DataFrame::written(Parts& parts, std::span<const size_t> cols, std::optional<size_t> from,
                        const Readers* readers) {
  bool dropped = false;
  for (size_t pos : cols)
    if (pos < parts.names->size()) dropped |= parts.computed.erase((*parts.names)[pos]);
  if (dropped) edit(Change::Layout);  // a written column's record went
  if (from) return reopen_records(parts, *from);
  for (auto& e : parts.computed)
    if (!readers || (*readers)(e.value)) e.value.reset();
}

// A line already kept under a name wins over a new one.
void DataFrame::keep_siblings(SiblingMemo memo) {
  auto& memos = body_.siblings().get();
  if (memos)
    for (const SiblingMemo& old : *memos)
      std::erase_if(memo.lines, [&](const SiblingLine& l) {
        return std::any_of(old.lines.begin(), old.lines.end(), [&](const SiblingLine& k) { return k.name == l.name; });
      });
  // Returning before the list is made means no memo without lines is ever stored.
  if (memo.lines.empty()) return;
  if (!memos) memos = std::make_unique<std::vector<SiblingMemo>>();
  memos->push_back(std::move(memo));
}

Result<void> DataFrame::add_first_read(std::string name, Column column, ComputedMeta record, SiblingMemo siblings) {
  TRY(fits(name, column.len()));  // refused: nothing changed
  // Replacing a column is a write: only a new one keeps what was kept.
  const auto pos = column_pos(name);
  // Runs after the fit check, and the siblings are kept only after it, so they are not subject to
  // this edit.
  Parts& parts = edit(pos ? Change::Layout : Change::NewCachedColumn);
  put_column(parts, pos, name, std::move(column));
  parts.computed.insert_or_assign(std::move(name), std::move(record));
  keep_siblings(std::move(siblings));
  return {};
}

// Gives true only when the kept line became a column; false means none was kept under that name or
// it no longer stands.
Result<bool> DataFrame::adopt_sibling(std::string_view name) {
  auto& memos = body_.siblings().get();
  if (!memos) return false;
  for (auto memo = memos->begin(); memo != memos->end(); ++memo) {
    const auto it = std::find_if(memo->lines.begin(), memo->lines.end(),
                                 [&](const SiblingLine& l) { return l.name == name; });
    if (it == memo->lines.end()) continue;
    // Only while the sweep's own record stands over every row.
    const ComputedMeta* owner = computed_record(memo->owner);
    const bool stands = memo->height == height() && owner && owner->rows == height();
    // Moved out first, because the erasures below destroy the line and perhaps its whole memo.
    SiblingLine line = std::move(*it);
    memo->lines.erase(it);
    // A memo that no longer stands goes with all its lines, since they share the one owner and
    // height. This may invalidate memo, so every path from here returns.
    if (memo->lines.empty() || !stands) memos->erase(memo);
    if (memos->empty()) memos.reset();
    if (!stands) return false;
    TRY(add_first_read(std::move(line.name), std::move(line.column), std::move(line.record), {}));
    return true;
  }
  return false;
}

// Lists names without checking that their memo still stands, so adopt_sibling may still refuse
// one.
std::vector<std::string> DataFrame::sibling_names() const {
  std::vector<std::string> out;
  if (const auto* memos = body_.siblings().peek())
    for (const SiblingMemo& memo : *memos)
      for (const auto& l : memo.lines) out.push_back(l.name);
  return out;
}

}  // namespace tarvo::core::dataframe
