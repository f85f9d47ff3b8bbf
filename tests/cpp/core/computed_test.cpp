/*
 * Checks the records a frame keeps beside its cached computed columns. A record holds the
 * directive, its lookback, how many leading rows are computed, an optional resume state, the
 * origin row and an optional history; it is stale while its rows fall short of the frame's height.
 * The tests follow it through appends, tail updates that bring it up to date, writes that reset or
 * remove it, a last row that is reopened, and slices that shift it. A state may stand some held
 * rows before the computed end, and most of the rules turn on where it stands.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/dataframe.hpp"
#include "dataframe_fixture.hpp"

namespace tarvo::core {
namespace {

using namespace testing;
using State = std::optional<std::vector<double>>;

// A frame of `height` bars with a cached "ma" column described by `rec`.
DataFrame cached(size_t height, ComputedMeta rec, std::optional<Index> ix = std::nullopt) {
  DataFrame df = bars(height, std::move(ix));
  std::vector<double> v(height);
  // Each cell holds its own row number, so a test can tell cells a tail update wrote from cells it
  // left alone.
  for (size_t i = 0; i < height; ++i) v[i] = double(i);
  // The column goes in before the record, because writing to a cached column removes that column's
  // record.
  EXPECT_TRUE(df.set_column(rec.directive, Column::f64(v)));
  // The key is copied out first, since rec is moved from in the next call and its directive could
  // no longer be relied on.
  const std::string key = rec.directive;
  df.set_computed(key, std::move(rec));
  return df;
}

TEST(Computed, StaleAfterAppend) {
  DataFrame df = cached(100, record("ma:5", 5, 100, std::vector<double>{1}));
  EXPECT_FALSE(df.has_stale_computed());
  EXPECT_TRUE(stale_computed_entries(df).empty());
  // The append raises the height to 101 while the record stays at 100 rows; it is handed back
  // unchanged, state included.
  ASSERT_TRUE(df.append(bars(1)));
  EXPECT_TRUE(df.has_stale_computed());
  const auto stale = stale_computed_entries(df);
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].first, "ma:5");
  EXPECT_EQ(stale[0].second, record("ma:5", 5, 100, std::vector<double>{1}));
  EXPECT_EQ(stale_computed_entries(df, "ma:5").size(), 1u);
  EXPECT_TRUE(stale_computed_entries(df, "ma:6").empty());
  // A column without a record is not an error, it just has no stale entry.
  EXPECT_TRUE(stale_computed_entries(df, "close").empty());
}

TEST(Computed, StaleEntriesInInsertionOrder) {
  DataFrame df = bars(3);
  for (const char* k : {"z", "a", "m", "b"}) {
    ASSERT_TRUE(df.set_column(k, Column::f64({0, 0, 0})));
    df.set_computed(k, record(k, 0, 1));
  }
  // Three rows equal the height, so the record drops out of the stale list without being erased.
  df.edit_record("m")->rows = 3;  // current
  std::vector<std::string> keys;
  for (const auto& [k, rec] : stale_computed_entries(df)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "b"}));
  // Erasing and setting again moves the key to the end, so the order becomes z, b, a instead of a
  // returning to its old place.
  df.erase_computed("a");
  df.set_computed("a", record("a", 0, 0));
  keys.clear();
  for (const auto& [k, rec] : stale_computed_entries(df)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "b", "a"}));
}

TEST(Computed, UpdateTail) {
  DataFrame df = cached(100, record("ma:5", 5, 98, std::vector<double>{1}));
  // The clone is made before the write, so that the check below can show the write does not reach
  // it.
  const DataFrame keep = df.clone();
  // Only rows 98 and 99 exist past the start, so -1 and -2 are written and the other three tail
  // values are dropped; the column must not grow.
  ASSERT_TRUE(df.update_computed_tail("ma:5", 98, Column::f64({-1, -2, -3, -4, -5})));
  const auto v = f64s(**df.column("ma:5"));
  EXPECT_EQ(v[97], 97);
  EXPECT_EQ(v[98], -1);
  EXPECT_EQ(v[99], -2);
  EXPECT_EQ(v.size(), 100u);
  EXPECT_EQ(df.computed().find("ma:5")->rows, 100u);
  EXPECT_EQ(df.computed().find("ma:5")->state, State(std::vector<double>{1}));  // the caller replaces it
  EXPECT_EQ(f64s(**keep.column("ma:5"))[98], 98);  // the clone kept its cells

  // Rows become min(height, start + tail length).
  DataFrame part = cached(10, record("ma:5", 5, 4));
  // Here 4 + 2 gives 6 computed rows of 10, so the record has moved on but is still stale.
  ASSERT_TRUE(part.update_computed_tail("ma:5", 4, Column::f64({1, 2})));
  EXPECT_EQ(part.computed().find("ma:5")->rows, 6u);
  EXPECT_TRUE(part.has_stale_computed());

  // A column without a record is written all the same.
  DataFrame plain = bars(3);
  ASSERT_TRUE(plain.update_computed_tail("close", 2, Column::f64({9})));
  EXPECT_EQ(f64s(plain.columns()[3])[2], 9);
}

TEST(Computed, UpdateTailRefusals) {
  DataFrame df = cached(5, record("ma:5", 5, 3));
  ASSERT_TRUE(df.set_column("n", Column::i64({1, 2, 3, 4, 5})));
  ASSERT_TRUE(df.set_column("s", Column::str_with({"", "", "", "", ""}, {})));
  ASSERT_TRUE(df.set_column("up", Column::bool_({0, 0, 0, 0, 0})));
  df.set_alias("avg", "ma:5");
  // An alias is not followed here. An int64 or str tail is refused even against a column of its
  // own dtype, and a float32 tail is not widened to float64.
  const struct { const char* name; size_t start; Column tail; TarvoError want; } cases[] = {
      {"avg", 3, Column::f64({1}), TarvoError::column_not_found("avg")},
      {"n", 3, Column::i64({1}), TarvoError::type_mismatch("computed tail dtype int64 does not match column \"n\" dtype int64")},
      {"s", 3, Column::str_with({"x"}, {}),
       TarvoError::type_mismatch("computed tail dtype str does not match column \"s\" dtype str")},
      {"ma:5", 3, Column::f32({1}),
       TarvoError::type_mismatch("computed tail dtype float32 does not match column \"ma:5\" dtype float64")},
      {"up", 3, Column::f64({1}),
       TarvoError::type_mismatch("computed tail dtype float64 does not match column \"up\" dtype bool")},
  };
  for (const auto& c : cases) {
    // A deep copy is compared rather than a clone, because a clone shares buffers and could hide a
    // stray write made in place. A refused call must leave the frame as it was.
    const DataFrame snap = deep_copy(df);
    auto r = df.update_computed_tail(c.name, c.start, c.tail);
    ASSERT_FALSE(r) << c.want.text;
    EXPECT_EQ(r.error(), c.want);
    expect_same(df, snap, c.want.text);
  }
  const DataFrame snap = deep_copy(df);
  // The record covers 3 rows, so a tail starting at row 4 would leave row 3 uncomputed inside the
  // range marked as done. That is reported as an internal error, not a type mismatch.
  auto beyond = df.update_computed_tail("ma:5", 4, Column::f64({1}));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind, ErrorKind::Internal);
  // Finding the text at position 0 is a prefix test; what follows the prefix is left open.
  EXPECT_EQ(beyond.error().text.rfind("internal error: entered unreachable code: ", 0), 0u);
  expect_same(df, snap);
}

TEST(Computed, BoolTailSetsValidity) {
  DataFrame df = bars(2);
  ASSERT_TRUE(df.set_column("up", Column::bool_({1, 0})));
  df.set_computed("up", record("up", 1, 2));
  // The appended bars have no "up" column, so its rows 2 and 3 arrive missing and the tail has to
  // set their validity as well as their values.
  ASSERT_TRUE(df.append(bars(2)));
  const Column* up = *df.column("up");
  EXPECT_FALSE(up->is_valid(2));
  const Validity tail_mask = Validity::from_fn(2, [](size_t i) { return i == 0; });
  ASSERT_TRUE(df.update_computed_tail("up", 2, Column::bool_with({1, 0}, tail_mask)));
  // The column is looked up again after each write, so the checks do not rest on a pointer taken
  // before it.
  up = *df.column("up");
  EXPECT_TRUE(up->is_valid(2));
  EXPECT_EQ(std::get<Column::Bool>(up->data).values[2], 1);
  EXPECT_FALSE(up->is_valid(3));
  // The record already stands at 4 rows; a start below that is allowed and writes rows 2 and 3
  // over again.
  ASSERT_TRUE(df.update_computed_tail("up", 2, Column::bool_({0, 1})));
  up = *df.column("up");
  EXPECT_EQ(up->null_count(), 0u);
  EXPECT_FALSE(up->validity()->present());  // an all-valid bitmap is dropped
  EXPECT_EQ(df.computed().find("up")->rows, 4u);
}

// Every write goes through the frame's own bookkeeping: the written column's
// record goes, and the records the write touches are computed whole again.
TEST(Computed, WritesResetTheRecordsTheyTouch) {
  // Both records exist before each write, with "x" as an alias of "a". Lookback, rows, state and
  // origin differ between them, so a mix-up would show.
  auto make = [] {
    DataFrame df = cached(10, record("a", 3, 10, std::vector<double>{1}, 7));
    EXPECT_TRUE(df.set_column("b", Column::f64(std::vector<double>(10, 0))));
    df.set_computed("b", record("b", 4, 9, std::vector<double>{2}, 8));
    df.set_alias("x", "a");
    return df;
  };
  // A reset sets the rows to 0 and drops the state but keeps directive, lookback and origin, so
  // the column can be computed again from the start.
  const ComputedMeta a_kept = record("a", 3, 10, std::vector<double>{1}, 7), a_reset = record("a", 3, 0, std::nullopt, 7);
  const ComputedMeta b_kept = record("b", 4, 9, std::vector<double>{2}, 8), b_reset = record("b", 4, 0, std::nullopt, 8);
  // An empty a or b means that the record must be gone, which differs from a record reset to 0
  // rows. The writes are void functions because ASSERT_TRUE returns without a value.
  const struct {
    const char* what;
    void (*write)(DataFrame&);
    std::optional<ComputedMeta> a, b;
  } cases[] = {
      {"a data column replaced", [](DataFrame& f) { ASSERT_TRUE(f.set_column("close", Column::f64(std::vector<double>(10, 5)))); }, a_reset, b_reset},
      {"a new column", [](DataFrame& f) { ASSERT_TRUE(f.set_column("new", Column::f64(std::vector<double>(10, 5)))); }, a_kept, b_kept},
      {"a cached column replaced", [](DataFrame& f) { ASSERT_TRUE(f.set_column("a", Column::f64(std::vector<double>(10, 5)))); }, std::nullopt, b_reset},
      {"written through an alias", [](DataFrame& f) { ASSERT_TRUE(f.set_column("x", Column::f64(std::vector<double>(10, 5)))); }, std::nullopt, b_reset},
      {"replaced, for its readers", [](DataFrame& f) {
         // The third argument picks the records that depend on the write: it names only "b", so
         // "a" keeps its 10 rows and its state.
         ASSERT_TRUE(f.set_column("close", Column::f64(std::vector<double>(10, 5)),
                                  [](const ComputedMeta& r) { return r.directive == "b"; }));
       }, a_kept, b_reset},
      {"cells of a cached column", [](DataFrame& f) {
         const size_t at[] = {2};
         // Writing one cell is treated like replacing the column: the record of "b" goes, and "a"
         // is reset as a possible reader.
         ASSERT_TRUE(f.assign_positions(*f.column_pos("b"), at, Column::f64({1})));
       }, a_reset, std::nullopt},
      {"an alias re-pointed", [](DataFrame& f) { f.set_alias("x", "b"); }, a_reset, b_reset},
      {"an alias re-pointed, for its readers", [](DataFrame& f) {
         // The same kind of filter works for aliases, here the other way round: "a" is reset and
         // "b" is kept.
         f.set_alias("x", "b", [](const ComputedMeta& r) { return r.directive == "a"; });
       }, a_reset, b_kept},
      {"an alias set again to its column", [](DataFrame& f) { f.set_alias("x", "a"); }, a_kept, b_kept},
      {"a new alias", [](DataFrame& f) { f.set_alias("y", "a"); }, a_kept, b_kept},
  };
  for (const auto& c : cases) {
    DataFrame df = make();
    c.write(df);
    const ComputedMeta* a = df.computed().find("a");
    const ComputedMeta* b = df.computed().find("b");
    // Presence is asserted before the contents, since a removed record leaves a null pointer.
    ASSERT_EQ(a != nullptr, c.a.has_value()) << c.what;
    ASSERT_EQ(b != nullptr, c.b.has_value()) << c.what;
    if (a) { EXPECT_EQ(*a, *c.a) << c.what; }
    if (b) { EXPECT_EQ(*b, *c.b) << c.what; }
    EXPECT_TRUE(df.column("a").has_value()) << c.what;  // a written column stays as plain data
  }
}

// A bar folded into row r: a record that covers r goes back to it when its
// state stands at or before r (the rows it holds back then count from its
// state), else it is reset; a record short of r is left alone.
TEST(Computed, ReopenRow) {
  // A state stands at rows minus held: held(10, 1) puts it at row 9, held(10, 2) at row 8.
  auto held = [](uint64_t rows, uint64_t back) {
    ComputedMeta rec = record("ma:5", 5, rows, std::vector<double>{1});
    rec.state->held = back;
    return rec;
  };
  // Row 9 is reopened each time. A state at 9 stays with 9 rows and 0 held, and one at 8 stays
  // with 1 held. A state at 10 has already taken in the row, so that record falls back to 0 rows.
  // A record of 9 rows does not cover row 9 and is left alone.
  struct Case {
    const char* what;
    ComputedMeta rec;
    uint64_t rows;
    std::optional<uint64_t> held;  // none: no state
  } cases[] = {
      {"state before the forming row", held(10, 1), 9, 0},
      {"state after it", held(10, 0), 0, std::nullopt},
      {"no state", record("ma:5", 5, 10), 0, std::nullopt},
      {"short of the row", held(9, 0), 9, 0},
      {"stale, state two rows back", held(10, 2), 9, 1},
  };
  for (const Case& c : cases) {
    DataFrame df = cached(10, c.rec);
    df.reopen_computed_row(9);
    const ComputedMeta* got = df.computed().find("ma:5");
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->rows, c.rows) << c.what;
    ASSERT_EQ(got->state.has_value(), c.held.has_value()) << c.what;
    if (c.held) {
      EXPECT_EQ(got->state->held, *c.held) << c.what;
      // Only the count of held rows changes; the state's own values must come through untouched.
      EXPECT_EQ(got->state->nodes, c.rec.state->nodes) << c.what;
    }
  }
}

// A first read's trail: states of varying width read back as the tree
// states they flatten, found by the last row at or before a cut, and kept
// before a row.
TEST(Computed, Trail) {
  using dataframe::History;
  using dataframe::TreeState;
  // The widths 1, 3, 0 and 2 include an empty state, which shares its start with the next one, and
  // a negative zero.
  const std::vector<std::vector<double>> carries = {{1.5}, {2.0, -0.0, 7.0}, {}, {4.0, 5.0}};
  const uint64_t rows[] = {10, 20, 30, 40};
  History::Trail t;
  for (size_t k = 0; k < carries.size(); ++k) t.push(rows[k], carries[k]);
  ASSERT_EQ(t.size(), 4u);
  for (size_t k = 0; k < carries.size(); ++k) {
    EXPECT_EQ(t.state(k), TreeState(carries[k])) << k;
    EXPECT_EQ(t.row(k), rows[k]);
  }
  struct Case {
    uint64_t at;
    // The result equals the trail's size when no row is early enough. A cut at 39 finds row 30 at
    // index 2, and a cut at 40 finds row 40 itself.
    size_t want;  // 4: none
  } cases[] = {{0, 4}, {9, 4}, {10, 0}, {19, 0}, {20, 1}, {39, 2}, {40, 3}, {1000, 3}};
  for (const Case& c : cases) EXPECT_EQ(t.last_at(c.at), c.want) << c.at;
  // Taken over whole (a first read's run hands them out so), the same; a
  // block that is not one (rows or starts out of order, a start past the
  // floats, counts apart) leaves none.
  EXPECT_EQ(History::Trail::of({10, 20, 30, 40}, {0, 1, 4, 4}, {1.5, 2.0, -0.0, 7.0, 4.0, 5.0}), t);
  const struct {
    std::vector<uint64_t> rows;
    std::vector<size_t> starts;
  } bad[] = {{{10, 20, 15, 40}, {0, 1, 4, 4}}, {{10, 20, 30, 40}, {0, 4, 1, 4}},
             {{10, 20, 30, 40}, {0, 1, 4, 7}}, {{10, 20, 30}, {0, 1, 4, 4}}};
  for (const auto& b : bad) EXPECT_TRUE(History::Trail::of(b.rows, b.starts, {1.5, 2.0, -0.0, 7.0, 4.0, 5.0}).empty());
  History::Trail cut = t;
  // The bound is exclusive: the state at row 40 goes, and with a bound of 11 the one at row 10
  // remains. Repeating a cut changes nothing.
  cut.keep_before(40);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut.state(2), TreeState(carries[2]));
  cut.keep_before(11);
  EXPECT_EQ(cut.size(), 1u);
  cut.keep_before(11);
  EXPECT_EQ(cut.size(), 1u);
  cut.keep_before(0);
  EXPECT_TRUE(cut.empty());
  // After emptying, a lower row may be pushed again, and its state must start at the first float,
  // not behind values left from before the cut.
  cut.push(5, carries[1]);
  EXPECT_EQ(cut.state(0), TreeState(carries[1]));

  // A row reopened drops the trail's states after it, as it drops marks,
  // in the frame's own copy of a shared history.
  for (const uint64_t rows_read : {100, 35}) {
    ComputedMeta rec = record("ma:5", 5, rows_read, std::vector<double>{1});
    // With one row held the state stands exactly at the reopened row, so the record is kept; a
    // reset would drop the history under test.
    rec.state->held = 1;
    rec.history = std::make_shared<History>();
    rec.history->trail = t;
    DataFrame df = cached(rows_read, rec);
    // A second owner of the history is held across the call, to show that the frame cuts its own
    // copy.
    const auto shared = df.computed().find("ma:5")->history;
    df.reopen_computed_row(rows_read - 1);
    const ComputedMeta* got = df.computed().find("ma:5");
    ASSERT_TRUE(got && got->history) << rows_read;
    // Reopening row 99 keeps the four states, while reopening row 34 drops the one at row 40.
    EXPECT_EQ(got->history->trail.size(), rows_read > 40 ? 4u : 3u) << rows_read;
    EXPECT_EQ(shared->trail.size(), 4u) << rows_read << ": the shared history was written";
  }
}

// The slice's rows run from start to the smaller of end and the computed rows, never below 0, and
// the origin grows by start. The state stays when the computed end lies between start and end,
// both included. For 40 computed rows cut to 20..50 that gives 20 rows with the state; cut to
// 50..60 it gives 0 rows without it.
TEST(Computed, SliceRule) {
  const std::vector<double> st = {4, 2};
  const struct {
    const char* what;
    size_t height;
    ComputedMeta rec;
    size_t start, end;
    std::optional<ComputedMeta> want;
  } cases[] = {
      {"shorter than the lookback", 100, record("r", 20, 100, st), 0, 10, record("r", 20, 10)},
      {"shorter, past its front", 100, record("r", 20, 100, st, 4), 30, 45, record("r", 20, 15, std::nullopt, 34)},
      {"prefix of a current frame", 100, record("r", 10, 100, st), 0, 10, record("r", 10, 10)},
      {"middle of a current frame", 100, record("r", 5, 100, st, 2), 20, 50, record("r", 5, 30, std::nullopt, 22)},
      {"middle of a stale frame", 100, record("r", 5, 40, st), 20, 50, record("r", 5, 20, st, 20)},
      {"slice ends before rows of a stale frame", 100, record("r", 5, 95, st), 10, 20,
       record("r", 5, 10, std::nullopt, 10)},
      {"live trim keeps state", 100, record("r", 10, 100, st, 3), 90, 100, record("r", 10, 10, st, 93)},
      {"trim of a stale frame", 100, record("r", 10, 95, st), 90, 100, record("r", 10, 5, st, 90)},
      {"slice ends on computed rows", 100, record("r", 5, 60, st), 50, 60, record("r", 5, 10, st, 50)},
      {"computed rows end before the slice", 100, record("r", 5, 40, st), 50, 60, record("r", 5, 0, std::nullopt, 50)},
      {"slice starts where rows end", 100, record("r", 5, 50, st), 50, 60, record("r", 5, 0, st, 50)},
      {"no state to keep", 100, record("r", 2, 100), 98, 100, record("r", 2, 2, std::nullopt, 98)},
      {"clamped bounds", 10, record("r", 0, 10, st, 1), 8, 20, record("r", 0, 2, st, 9)},
      {"empty slice, zero lookback", 10, record("r", 0, 10, st), 5, 2, record("r", 0, 0, std::nullopt, 5)},
      {"exact lookback length", 10, record("r", 4, 10, st), 6, 10, record("r", 4, 4, st, 6)},
  };
  for (const auto& c : cases) {
    const DataFrame df = cached(c.height, c.rec);
    const DataFrame s = df.slice(c.start, c.end);
    const ComputedMeta* got = s.computed().find("r");
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(*got, *c.want) << c.what;
    // Whatever the bounds, a record must not claim more rows than the slice has, even when the end
    // is clamped or lies before the start.
    EXPECT_LE(got->rows, s.height()) << c.what;
  }
}

// A state that holds rows past it (the forming row of a time frame) stays
// with a slice that ends between it and those rows, holding only the rows
// the slice keeps. The core slice keeps no history, at the front or not:
// what a cut keeps of it is decided in one place, by the directive engine's
// cut (resume_slice_test), which also takes the state before the cut.
TEST(Computed, SliceRuleHeldRowsAndHistory) {
  dataframe::TreeState held(std::vector<double>{4, 2});
  held.held = 3;  // stands before row 97
  const auto base = std::make_shared<const dataframe::TreeState>(std::vector<double>{1});
  const auto mark = std::make_shared<const dataframe::TreeState>(std::vector<double>{2});
  auto history = std::make_shared<dataframe::History>();
  history->base = base;
  history->marks = {{60, mark}};
  ComputedMeta rec{"r", held, 5, 100, 7, history};
  // The state stands at 100 - 3 = 97, so a slice ending at 98 holds 1 row, at 99 it holds 2, and
  // at 97 none. Ending at 90 the slice stops short of the state and loses it. The front cut at 10
  // changes the origin, not the held count.
  const struct {
    const char* what;
    size_t start, end;
    std::optional<uint64_t> held;
    bool mark, past;
  } cases[] = {
      {"prefix between the state and its held rows", 0, 98, 1, false, false},
      {"prefix ending on the state", 0, 97, 0, false, false},
      {"prefix ending before the state", 0, 90, std::nullopt, false, false},
      {"prefix ending before the mark", 0, 50, std::nullopt, false, false},
      {"middle ending after the state", 10, 99, 2, false, false},
      {"front cut", 10, 100, 3, false, false},
  };
  for (const auto& c : cases) {
    // A fresh frame is built for each case, though the frames share one history through the
    // record's pointer.
    const DataFrame s = cached(100, rec).slice(c.start, c.end);
    const ComputedMeta* got = s.computed().find("r");
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(got->rows, c.end - c.start) << c.what;
    EXPECT_EQ(got->origin, 7 + c.start) << c.what;
    ASSERT_EQ(got->state.has_value(), c.held.has_value()) << c.what;
    if (c.held) {
      EXPECT_EQ(got->state->held, *c.held) << c.what;
      EXPECT_EQ(got->state->nodes, held.nodes) << c.what;
    }
    ASSERT_EQ(got->history != nullptr, c.past) << c.what;
    if (!c.past) continue;
    EXPECT_EQ(got->history->base, base) << c.what;
    EXPECT_EQ(got->history->marks.size(), c.mark ? 1u : 0u) << c.what;
  }
  // A write, or a folded row that sends the record back past its state,
  // starts the history again at row 0.
  DataFrame written = cached(100, rec);
  ASSERT_TRUE(written.set_column("close", Column::f64(std::vector<double>(100, 1.0))));
  EXPECT_EQ(written.computed().find("r")->history, nullptr);
  DataFrame reopened = cached(100, rec);
  // Row 50 lies before the state at 97, so the record is reset whole and its history goes too.
  reopened.reopen_computed_row(50);
  EXPECT_EQ(reopened.computed().find("r")->history, nullptr);
  // A folded row past the state keeps the history before it.
  DataFrame folded = cached(100, rec);
  // Row 98 lies after the state at 97, so the state remains valid and the mark at row 60 survives.
  folded.reopen_computed_row(98);
  ASSERT_NE(folded.computed().find("r")->history, nullptr);
  EXPECT_EQ(folded.computed().find("r")->history->marks.size(), 1u);
}

// Operations that leave rows and columns as they are, such as cloning or changing the time zone,
// carry the records. Those that pick rows or columns, rename, set another index or rebuild from
// the same schema drop them, even when the cached column is itself selected or the rename is
// empty.
TEST(Computed, CarryTable) {
  DataFrame df = cached(4, record("r", 1, 4, std::vector<double>{3}, 2), Index::datetime({1, 2, 3, 4}, Tz::utc()));
  ASSERT_TRUE(df.set_column("k", Column::i64({1, 2, 3, 4})));
  // The map is copied up front so that each result is compared with the records as they stood
  // before any operation.
  const dataframe::ComputedMap kept = df.computed();
  const size_t pos[] = {0, 1};
  const uint8_t mask[] = {1, 0, 1, 0};
  const std::string sel[] = {"r"};
  const struct { const char* what; DataFrame out; bool keeps; } cases[] = {
      {"clone", df.clone(), true},
      {"tz_convert", *df.tz_convert(Tz::fixed(60)), true},
      {"set_index_tz", *df.set_index_tz(Tz::naive()), true},
      {"tz_localize", *df.set_index_tz(Tz::naive())->tz_localize(Tz::utc()), true},
      {"take", df.take(pos), false},
      {"filter_mask", *df.filter_mask(mask), false},
      {"select", *df.select(sel), false},
      {"rename", *df.rename({}), false},
      {"set_index", *df.set_index("k"), false},
      {"same_schema", df.same_schema(df.columns(), df.shared_index()), false},
  };
  for (const auto& c : cases) {
    if (c.keeps) EXPECT_EQ(c.out.computed(), kept) << c.what;
    else EXPECT_TRUE(c.out.computed().empty()) << c.what;
  }
  // The write goes to a clone, and the record stays there with 0 rows: it is reset, not removed,
  // because "k" is not the cached column.
  DataFrame written = df.clone();
  ASSERT_TRUE(written.set_column("k", Column::i64({0, 0, 0, 0})));
  EXPECT_EQ(written.computed().find("r")->rows, 0u);  // a write resets
}

}  // namespace
}  // namespace tarvo::core
