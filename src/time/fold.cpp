#include "time/fold.hpp"

#include <span>

#include "core/datetime.hpp"

namespace tarvo::time {

namespace {

using core::Column;
using core::DataFrame;
using core::DType;
using core::FoldEntry;

// Columns written cell by cell rather than folded.
bool cell_dtype(DType d) { return d == DType::Bool || d == DType::Str; }

// The checks `into.append(rows)` makes, without its writes: every column of
// `into` that `rows` has must be of the same dtype, a cached column that
// `rows` lacks needs a missing-value placeholder, and the index kinds must
// join. Nothing that passes here fails in the append itself.
Result<void> check_append(const DataFrame& into, const DataFrame& rows) {
  const auto& names = into.names();
  const auto& cols = into.columns();
  const bool same = into.shared_names() == rows.shared_names() || names == rows.names();
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column* src = nullptr;
    if (same) src = &rows.columns()[i];
    else if (const auto p = rows.column_pos(names[i])) src = &rows.columns()[*p];
    const DType own = cols[i].dtype();
    if (src && src->dtype() != own)
      return fail(ErrorKind::TypeMismatch, "cannot append a {} column onto a {} column", core::dtype_name(src->dtype()),
                  core::dtype_name(own));
    if (!src && into.is_computed(names[i]) && own != DType::F64 && own != DType::F32 && own != DType::Bool)
      return fail(ErrorKind::TypeMismatch, "column type {} has no missing-value placeholder", core::dtype_name(own));
  }
  core::Index probe = into.index().slice(0, 0);
  return probe.extend(rows.index().slice(0, 0));
}

// The dtypes the frame's columns must have to take the re-aggregated
// forming bar: each forming column the frame has, of the same dtype.
Result<void> check_writable(const DataFrame& frame, const DataFrame& forming) {
  const auto& names = forming.names();
  const auto& cols = forming.columns();
  for (size_t j = 0; j < cols.size(); ++j) {
    const auto pos = frame.column_pos(names[j]);
    if (!pos) continue;
    const DType own = frame.columns()[*pos].dtype();
    if (cols[j].dtype() != own)
      return fail(ErrorKind::TypeMismatch, "cannot append a {} column onto a {} column",
                  core::dtype_name(cols[j].dtype()), core::dtype_name(own));
  }
  return {};
}

// The frame's last row as the first bar of its period: the data columns
// only, since cached directive columns are never folded.
Result<DataFrame> seed_of(const DataFrame& frame) {
  std::vector<std::string> data;
  for (const auto& name : frame.names())
    if (!frame.is_computed(name)) data.push_back(name);
  const DataFrame picked = TRY(frame.select(data));
  const size_t h = frame.height();
  return picked.slice(h - 1, h);
}

// Writes the whole forming period, aggregated again, into the frame's row r,
// every cell in place.
Result<void> reaggregate(DataFrame& frame, const TfState& st, size_t r) {
  const DataFrame& fm = *st.forming;
  const size_t bounds[] = {0, fm.height()};
  const DataFrame agg = TRY(aggregate_runs(fm, bounds, {0}, st.spec));
  const auto& names = agg.names();
  const auto& cols = agg.columns();
  std::vector<FoldEntry> entries, cells;
  for (size_t j = 0; j < cols.size(); ++j) {
    const auto pos = frame.column_pos(names[j]);
    // Cached directive columns are never folded: the writes below send
    // their records back to row r.
    if (!pos || frame.is_computed(frame.names()[*pos])) continue;
    (cell_dtype(frame.columns()[*pos].dtype()) ? cells : entries).push_back({*pos, j, FoldEntry::Last});
  }
  TRY(frame.fold_forming_row(r, cols, entries));
  return frame.write_row_cells(r, cols, cells);
}

// Folds one bar into row r with the plan.
Result<void> apply_plan(DataFrame& frame, const FoldPlan& plan, const DataFrame& bar, size_t r) {
  TRY(frame.fold_forming_row(r, bar.columns(), plan.entries));
  return frame.write_row_cells(r, bar.columns(), plan.cells);
}

// The bars as the fold reads them: a column named by an alias of the frame
// under the name of the column it stands for, so that it folds by that
// column's aggregation (a column under the target's own name wins over one
// named by its alias), and without the frame's cached directive columns,
// which are never folded: their rows go stale and the next refresh
// computes them from the folded data, whatever the bars carried. None when
// the bars need neither.
Result<std::optional<DataFrame>> as_folded(const DataFrame& frame, const DataFrame& bars) {
  if (frame.aliases().empty() && frame.computed().empty()) return std::nullopt;
  const auto& own = frame.names();
  enum Way : uint8_t { Keep, Rename, Drop };
  auto way_of = [&](const std::string& name) {
    const auto pos = frame.column_pos(name);
    if (!pos) return Keep;
    if (frame.is_computed(own[*pos])) return Drop;
    if (frame.positions().contains(core::dataframe::hash_key(name)) ||
        bars.positions().contains(core::dataframe::hash_key(own[*pos])))
      return Keep;
    return Rename;
  };
  // The common bar needs neither: found without building anything.
  size_t j = 0;
  while (j < bars.width() && way_of(bars.names()[j]) == Keep) ++j;
  if (j == bars.width()) return std::nullopt;
  std::vector<std::string> names;
  std::vector<Column> columns;
  for (j = 0; j < bars.width(); ++j) {
    const std::string& name = bars.names()[j];
    const Way way = way_of(name);
    if (way == Drop) continue;
    names.push_back(way == Rename ? own[*frame.column_pos(name)] : name);
    columns.push_back(bars.columns()[j]);
  }
  return std::optional<DataFrame>(TRY(DataFrame::create(std::move(names), std::move(columns), bars.index())));
}

}  // namespace

bool plan_is_valid(const FoldPlan& plan, const DataFrame& frame, const DataFrame& bar) {
  if (plan.target_names != frame.shared_names()) return false;
  if (plan.source_names != bar.names()) return false;
  const auto& cols = frame.columns();
  if (plan.target_dtypes.size() != cols.size()) return false;
  for (size_t j = 0; j < cols.size(); ++j)
    if (plan.target_dtypes[j] != static_cast<uint8_t>(cols[j].dtype())) return false;
  return true;
}

std::optional<FoldPlan> build_fold_plan(const DataFrame& frame, const DataFrame& bar, const AggSpec& spec) {
  const auto& cols = frame.columns();
  const auto& names = frame.names();
  FoldPlan plan;
  plan.target_dtypes.reserve(cols.size());
  for (size_t j = 0; j < cols.size(); ++j) {
    plan.target_dtypes.push_back(static_cast<uint8_t>(cols[j].dtype()));
    const auto src = bar.column_pos(names[j]);
    if (!src) continue;
    const FoldEntry::Op op = fold_op(spec.agg_for(names[j]));
    if (!cell_dtype(cols[j].dtype())) {
      plan.entries.push_back({j, *src, static_cast<uint8_t>(op)});
    } else if (op == FoldEntry::Last) {
      plan.cells.push_back({j, *src, static_cast<uint8_t>(op)});
    } else if (op != FoldEntry::Keep) {
      return std::nullopt;
    }
  }
  plan.source_names = bar.names();
  plan.target_names = frame.shared_names();
  return plan;
}

Result<void> fold_append(DataFrame& frame, TfState& st, const DataFrame& given) {
  const std::optional<DataFrame> renamed = TRY(as_folded(frame, given));
  const DataFrame& incoming = renamed ? *renamed : given;
  const auto* in_dt = incoming.index().as_datetime();
  if (!in_dt) return fail(ErrorKind::InvalidValue, "append to a time_frame DataFrame requires a DatetimeIndex");
  const auto& ts = in_dt->labels;
  const size_t n = ts.size();
  if (n == 0) return {};
  const auto* fr_dt = frame.index().as_datetime();
  const core::Tz zone = fr_dt ? fr_dt->tz : in_dt->tz;
  const bool frame_has_last = fr_dt && !fr_dt->labels.empty() && fr_dt->labels.back() != core::kNaT;

  // A forming period only counts while the frame has the row it forms.
  bool have_forming = st.forming && st.forming->height() > 0 && frame.height() > 0;
  const core::IndexKind::Datetime* fm_dt = have_forming ? st.forming->index().as_datetime() : nullptr;
  if (have_forming && !fm_dt) return fail(internal_error("the forming bars of a time frame are on a DatetimeIndex"));

  // Timestamps, in order, before anything changes.
  std::optional<int64_t> bound;
  if (have_forming) bound = fm_dt->labels.back();
  else if (frame_has_last) bound = fr_dt->labels.back();
  for (size_t i = 0; i < n; ++i) {
    if (ts[i] == core::kNaT)
      return fail(ErrorKind::InvalidValue,
                  "cannot append a NaT-timestamped bar to a time_frame DataFrame; a missing instant has no period "
                  "(drop it or supply a real timestamp)");
    const std::optional<int64_t> prev = i == 0 ? bound : std::optional<int64_t>(ts[i - 1]);
    if (prev && ts[i] < *prev)
      return fail(ErrorKind::InvalidValue,
                  "cannot append an out-of-order bar to a time_frame DataFrame (its timestamp precedes the forming "
                  "period's latest bar); handle late / re-ordered feed data before folding so the OHLCV stays "
                  "monotonic");
  }

  if (!st.periods || st.periods->time_frame() != st.time_frame || !(st.periods->tz() == zone))
    st.periods.emplace(st.time_frame, zone);
  PeriodFinder& periods = *st.periods;

  // Which rows open a period and which fold, and what that needs.
  std::optional<int64_t> cur;  // start of the open period
  bool cur_is_held = false;    // it is the period of the forming bars held now
  if (have_forming) {
    cur = periods.at(fm_dt->labels.back()).start;
    cur_is_held = true;
  }
  // Without forming bars, a first bar in the period of the frame's last row
  // folds into that row, taken as the period's first bar.
  bool seed = false;
  if (!have_forming && frame_has_last) {
    const int64_t last = periods.at(fr_dt->labels.back()).start;
    seed = last == periods.at(ts[0]).start;
    if (seed) cur = last;
  }
  bool folds_into_forming = false;
  std::vector<int64_t> starts(n);
  for (size_t i = 0; i < n; ++i) {
    const Period& p = periods.at(ts[i]);
    if (p.start == Period::kNoStart)
      return fail(ErrorKind::InvalidValue,
                  "cannot label the {} bar of {}: its period begins before the earliest datetime64[ns] instant",
                  st.time_frame.label(), core::datetime::format_ns_tz(ts[i], zone));
    starts[i] = p.start;
    if (cur && *cur == p.start) {
      folds_into_forming |= cur_is_held;
      continue;
    }
    cur = p.start;
    cur_is_held = false;
  }
  TRY(check_aggs(incoming, st.spec));
  TRY(check_append(frame, incoming));
  std::optional<DataFrame> seeded;
  if (seed) {
    seeded = TRY(seed_of(frame));
    TRY(check_aggs(*seeded, st.spec));
  }
  if (folds_into_forming) {
    TRY(check_aggs(*st.forming, st.spec));
    TRY(check_append(*st.forming, incoming));
    TRY(check_writable(frame, *st.forming));
  }

  // Every bar is read in the frame's zone.
  const DataFrame* bars = &incoming;
  DataFrame rezoned;
  if (!(in_dt->tz == zone)) {
    rezoned = TRY(incoming.set_index_tz(zone));
    bars = &rezoned;
  }
  auto bar_at = [&](size_t i) { return n == 1 ? bars->clone() : bars->slice(i, i + 1); };

  if (!have_forming) st.forming.reset();
  if (seeded) st.forming = std::move(*seeded);
  cur.reset();
  if (st.forming) cur = periods.at(st.forming->index().as_datetime()->labels.back()).start;
  for (size_t i = 0; i < n; ++i) {
    if (!cur || *cur != starts[i]) {
      DataFrame bar = bar_at(i);
      const size_t bounds[] = {0, 1};
      const DataFrame agg = TRY(aggregate_runs(bar, bounds, {starts[i]}, st.spec));
      TRY(frame.append(agg));
      st.forming = std::move(bar);
      cur = starts[i];
      continue;
    }
    DataFrame bar = bar_at(i);
    DataFrame& fm = *st.forming;
    const size_t fh = fm.height();
    const bool resent = fm.index().as_datetime()->labels.back() == ts[i];
    if (resent) fm = fm.slice(0, fh - 1);
    TRY(fm.append(bar));
    const size_t r = frame.height() - 1;
    if (resent) {
      TRY(reaggregate(frame, st, r));
      continue;
    }
    if (!st.plan || !plan_is_valid(*st.plan, frame, bar)) st.plan = build_fold_plan(frame, bar, st.spec);
    if (st.plan) TRY(apply_plan(frame, *st.plan, bar, r));
    else TRY(reaggregate(frame, st, r));
  }
  return {};
}

}  // namespace tarvo::time
