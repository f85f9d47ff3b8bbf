/*
 * Builds frames, finds columns by name, writes single columns or aliases in place and derives
 * frames with other names, columns or index labels. A name lookup follows the alias map first and
 * the position map second, so a read or write through an alias reaches its source column. In-place
 * writes check lengths before taking the parts through edit(), which leaves a refused write
 * without effect. Derived frames go through assemble or same_schema and start without
 * cached-column records, while those that change just the datetime index are clones and keep them.
 */
#include "core/dataframe.hpp"

#include <atomic>

#include "core/datetime_civil.hpp"

namespace tarvo::core::dataframe {

namespace {

// Names {a, b, a} give a=2 and b=1: the map is then smaller than the list, which is how the hinted
// column_pos notices duplicates.
Shared<NameMap> build_positions(const std::vector<std::string>& names) {
  auto map = std::make_shared<NameMap>();
  map->reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) map->insert_or_assign(names[i], i);  // a later duplicate wins
  return map;
}

// On success the pointer is never null, so callers read labels and tz through it unchecked.
Result<const IndexKind::Datetime*> datetime_index(const DataFrame& df, std::string_view op) {
  const auto* dt = df.index().as_datetime();
  if (!dt) return fail(ErrorKind::TypeMismatch, "{} requires a DatetimeIndex", op);
  return dt;
}

}  // namespace

// The label count is not checked here: callers must pass one label per row, in row order.
DataFrame DataFrame::with_datetime_index(std::vector<int64_t> labels, Tz tz) const {
  DataFrame out = clone();
  Index ix = Index::datetime(std::move(labels), tz);
  ix.name = p().index->name;
  // New labels: every name finds what it found.
  out.edit(Change::Values).index = std::make_shared<Index>(std::move(ix));
  return out;
}

// Checks nothing, unlike create: names and columns must pair up by place and all lengths must
// already agree.
DataFrame DataFrame::assemble(std::vector<std::string> names, std::vector<Column> columns, Shared<Index> index,
                              Shared<AliasMap> aliases) {
  Parts parts;
  parts.height = columns.empty() ? index->len() : columns[0].len();
  // Must run before names is moved from below, just as the height is read before columns is moved.
  parts.positions = build_positions(names);
  parts.names = std::make_shared<std::vector<std::string>>(std::move(names));
  parts.columns = std::move(columns);
  parts.index = std::move(index);
  parts.aliases = std::move(aliases);
  return DataFrame(std::move(parts));
}

// All lengths are checked before anything is built. Without columns the height is 0, so an index
// with 3 labels is refused rather than setting the height.
Result<DataFrame> DataFrame::create(std::vector<std::string> names, std::vector<Column> columns,
                                    std::optional<Index> index) {
  if (names.size() != columns.size())
    return fail(ErrorKind::Shape, "{} names but {} columns", names.size(), columns.size());
  const size_t height = columns.empty() ? 0 : columns[0].len();
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].len() != height)
      return fail(ErrorKind::Shape, "column \"{}\" has length {} but frame height is {}", names[i], columns[i].len(),
                  height);
  if (index && index->len() != height)
    return fail(ErrorKind::Shape, "index length {} != frame height {}", index->len(), height);
  Parts parts;
  parts.positions = build_positions(names);
  parts.names = std::make_shared<std::vector<std::string>>(std::move(names));
  parts.columns = std::move(columns);
  parts.index = std::make_shared<Index>(index ? std::move(*index) : Index::range(height));
  parts.height = height;
  return DataFrame(std::move(parts));
}

// Follows one step, not a chain: with x -> y and y -> z, x gives y if y is a column. An alias
// beats a column of its own name when its source exists. The view points into the alias map or the
// caller's string, so it must not outlive either.
std::string_view DataFrame::resolve(std::string_view name) const {
  // An alias whose source is not a column does not shadow its own name.
  const AliasMap& aliases = *p().aliases;
  if (aliases.empty()) return name;
  if (const std::string* source = aliases.find(name); source && p().positions->contains(*source)) return *source;
  return name;
}

// Numbers start at 1 because Body uses 0 for "not numbered yet". Relaxed order is enough, as the
// numbers need to be distinct but order no other memory.
uint64_t DataFrame::next_layout() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::optional<size_t> DataFrame::column_pos(std::string_view name) const {
  const NameMap& positions = *p().positions;
  auto it = positions.find(hash_key(resolve(name)));
  if (it == positions.end()) return std::nullopt;
  return it->second;
}

// Equal sizes of map and list prove that no name repeats; with {a, b, a} they are 2 and 3, and a
// hint of 0 for a must not hide the right answer, 2. A stale or out-of-range hint just falls
// through to the full lookup, and a name not found leaves the hint as it was.
std::optional<size_t> DataFrame::column_pos(std::string_view name, size_t& hint) const {
  const std::vector<std::string>& names = *p().names;
  if (hint < names.size() && p().aliases->empty() && p().positions->size() == names.size() && names[hint] == name)
    return hint;
  const auto pos = column_pos(name);
  if (pos) hint = *pos;
  return pos;
}

// The pointer goes into the frame's own column vector, so adding a column can leave it dangling.
Result<const Column*> DataFrame::column(std::string_view name) const {
  const auto pos = column_pos(name);
  if (!pos) return fail(TarvoError::column_not_found(std::string(name)));
  return &p().columns[*pos];
}

// A frame without columns takes any length, since put_column then adapts the height and, if
// needed, the index.
Result<void> DataFrame::fits(std::string_view name, size_t len) const {
  if (!p().columns.empty() && len != p().height)
    return fail(ErrorKind::Shape, "new column \"{}\" has length {} but frame height is {}", name, len, p().height);
  return {};
}

// The first column sets the height. Over an index of 3 labels, a column of 3 rows keeps the
// labels, while one of 5 rows swaps them for an unnamed range of 5.
void DataFrame::put_column(Parts& parts, std::optional<size_t> pos, std::string_view name, Column column) {
  const size_t len = column.len();
  if (parts.columns.empty()) {
    if (parts.index->len() != len) parts.index = std::make_shared<Index>(Index::range(len));
    parts.height = len;
  }
  if (pos) {
    parts.columns[*pos] = std::move(column);
    return;
  }
  // The new position is the column count before the push below; pushing first would store a place
  // one past the column.
  make_unique_part(parts.positions).insert_or_assign(std::string(name), parts.columns.size());
  make_unique_part(parts.names).emplace_back(name);
  parts.columns.push_back(std::move(column));
}

// The name is resolved, so setting through an alias replaces the source column and adds none under
// the alias.
Result<void> DataFrame::replace_column(std::string_view name, Column column, const Readers* readers) {
  TRY(fits(name, column.len()));
  const auto pos = column_pos(name);
  Parts& parts = edit(Change::Layout);
  if (pos) written(parts, {&*pos, 1}, std::nullopt, readers);
  put_column(parts, pos, name, std::move(column));
  return {};
}

Result<void> DataFrame::set_column(std::string_view name, Column column) {
  return replace_column(name, std::move(column), nullptr);
}

Result<void> DataFrame::set_column(std::string_view name, Column column, Readers readers) {
  return replace_column(name, std::move(column), &readers);
}

void DataFrame::repoint_alias(std::string alias, std::string source, const Readers* readers) {
  const std::string* was = aliases().find(alias);
  // A first-time alias, or one set again to the same source, touches no record; moving it from one
  // source to another does.
  const bool repointed = was && *was != source;
  // Its readers are found while the alias still names the old column.
  Parts& parts = edit(Change::Layout);
  if (repointed) written(parts, {}, std::nullopt, readers);
  make_unique_part(parts.aliases).insert_or_assign(std::move(alias), std::move(source));
}

void DataFrame::set_alias(std::string alias, std::string source) { repoint_alias(std::move(alias), std::move(source), nullptr); }

void DataFrame::set_alias(std::string alias, std::string source, Readers readers) {
  repoint_alias(std::move(alias), std::move(source), &readers);
}

// Each name is looked up once in the map, so {a -> b, b -> a} swaps two names instead of merging
// them.
Result<DataFrame> DataFrame::rename(const RenameMap& map) const {
  std::vector<std::string> renamed = *p().names;
  for (auto& n : renamed)
    if (auto it = map.find(n); it != map.end()) n = it->second;
  return assemble(std::move(renamed), p().columns, std::make_shared<Index>(*p().index), p().aliases);
}

// Columns are found through aliases but stored under the names asked for, so selecting an alias
// yields a column with the alias's name. A repeated name gives repeated columns, of which lookups
// find the last.
Result<DataFrame> DataFrame::select(std::span<const std::string> wanted) const {
  std::vector<Column> picked;
  picked.reserve(wanted.size());
  for (const auto& n : wanted) {
    picked.push_back(*TRY(column(n)));
  }
  // A selection of no column keeps the frame's height.
  DataFrame out = assemble({wanted.begin(), wanted.end()}, std::move(picked), p().index, p().aliases);
  out.edit(Change::Values).height = p().height;
  return out;
}

// With an alias, the source column leaves the frame and the index takes the alias as its name.
Result<DataFrame> DataFrame::set_index(std::string_view name) const {
  const auto pos = column_pos(name);
  if (!pos) return fail(TarvoError::column_not_found(std::string(name)));
  Index ix = TRY(Index::from_column_tz(p().columns[*pos], Tz::naive()));
  ix.name = std::string(name);
  std::vector<std::string> rest_names = *p().names;
  std::vector<Column> rest = p().columns;
  // Names and columns pair by place, so both must lose the same position.
  rest_names.erase(rest_names.begin() + static_cast<std::ptrdiff_t>(*pos));
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*pos));
  // Setting the only column as the index keeps the rows: the frame has no
  // columns and the height of its new index.
  return assemble(std::move(rest_names), std::move(rest), std::make_shared<Index>(std::move(ix)), p().aliases);
}

// Swaps the zone and leaves the stored labels alone, for naive and aware indexes alike;
// tz_localize is the one that recomputes them.
Result<DataFrame> DataFrame::set_index_tz(Tz tz) const {
  const auto* dt = TRY(datetime_index(*this, "set_index_tz"));
  return with_datetime_index(dt->labels, tz);
}

Result<DataFrame> DataFrame::tz_convert(Tz tz) const {
  const auto* dt = TRY(datetime_index(*this, "tz_convert"));
  if (dt->tz.is_naive())
    return fail(ErrorKind::TypeMismatch,
                "cannot tz_convert a tz-naive DatetimeIndex; use tz_localize to anchor it first");
  return with_datetime_index(dt->labels, tz);
}

// Reads each naive label as wall-clock time in tz and stores the UTC instant: 09:30 in a zone five
// hours behind UTC becomes 14:30. One label that cannot be placed fails the whole call.
Result<DataFrame> DataFrame::tz_localize(Tz tz) const {
  const auto* dt = TRY(datetime_index(*this, "tz_localize"));
  if (!dt->tz.is_naive())
    return fail(ErrorKind::TypeMismatch, "index is already tz-aware ({}); use tz_convert", Tz::name(dt->tz));
  std::vector<int64_t> labels;
  labels.reserve(dt->labels.size());
  for (int64_t ns : dt->labels) {
    if (ns == kNaT) {  // a missing label stays missing
      labels.push_back(kNaT);
      continue;
    }
    const CivilParts p = Tz::civil_parts(Tz::naive(), ns);
    // The zone conversion takes whole seconds, so the remainder is set aside and added back after
    // it. Floor keeps it non-negative before 1970: a label of -1 gives 999,999,999, which belongs
    // to second 23:59:59 of the day before.
    const auto sub = civil::floor_mod(ns, 1'000'000'000);
    const auto at = Tz::wall_to_utc_ns(tz, static_cast<int32_t>(p.year), p.month, p.day, p.hour, p.minute, p.second);
    int64_t out = 0;
    // The sub-second part can carry the last second of the range past it.
    if (!at || __builtin_add_overflow(*at, sub, &out))
      return fail(ErrorKind::InvalidValue,
                  "wall-clock {:04}-{:02}-{:02} {:02}:{:02}:{:02} does not exist in {} (or is DST-ambiguous)", p.year,
                  p.month, p.day, p.hour, p.minute, p.second, Tz::name(tz));
    labels.push_back(out);
  }
  return with_datetime_index(std::move(labels), tz);
}

// Names and positions are shared as they stand, so new_columns must hold one column per name in
// the same order; this is not checked.
DataFrame DataFrame::same_schema(std::vector<Column> new_columns, Shared<Index> new_index) const {
  Parts parts;
  // A frame without columns takes its height from its index.
  parts.height = new_columns.empty() ? new_index->len() : new_columns[0].len();
  parts.columns = std::move(new_columns);
  parts.names = p().names;
  parts.positions = p().positions;
  parts.index = std::move(new_index);
  parts.aliases = p().aliases;
  return DataFrame(std::move(parts));
}

Matrix<double> DataFrame::to_row_major_f64() const {
  const size_t w = width();
  Matrix<double> m{std::vector<double>(height() * w, 0.0), height(), w};
  for (size_t c = 0; c < w; ++c) {
    const std::vector<double> v = p().columns[c].to_f64_vec();
    // With 3 columns, row 2 of column 1 lands at 2 * 3 + 1 = 7.
    for (size_t r = 0; r < m.rows; ++r) m.data[r * w + c] = v[r];
  }
  return m;
}

// Cells are read as integers directly, because going through double would round values beyond
// 2^53, such as 9007199254740993 to 9007199254740992.
Matrix<int64_t> DataFrame::to_row_major_i64() const {
  const size_t w = width();
  Matrix<int64_t> m{std::vector<int64_t>(height() * w, 0), height(), w};
  for (size_t c = 0; c < w; ++c)
    for (size_t r = 0; r < m.rows; ++r) m.data[r * w + c] = p().columns[c].get_i64(r);
  return m;
}

}  // namespace tarvo::core::dataframe
