// DataFrame::layout(): a position or record place found by name under one
// number must stay right while a frame gives that number. Every change of
// which column a name (or alias) finds, or of where a name's record is,
// gives a new number; writing cells and appending rows keep it, so a live
// loop finds its columns once.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dataframe_fixture.hpp"

namespace tarvo::core {
namespace {

using namespace testing;
using dataframe::SiblingMemo;
using dataframe::TreeState;

// A frame of bars with a cached column "ma:2" and its record.
DataFrame cached_bars() {
  // The five bar columns take positions 0 to 4, so "ma:2" sits at position 5. Tests below use that
  // number directly as a fold target and a tail position.
  DataFrame df = bars(4);
  // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so compiles
  // only in a void function.
  EXPECT_TRUE(df.set_column("ma:2", Column::f64({std::nan(""), 10.5, 11.5, 12.5})));
  // The record covers all 4 rows, so the frame starts with nothing stale.
  df.set_computed("ma:2", record("ma:2", 1, 4));
  df.set_computed("close", record("close", 0, 4));
  return df;
}

// Each case applies one change to a fresh frame and compares the number before and after. A caller
// that remembers a position under the old number must see a different one, or it would go on using
// a place that may have moved.
TEST(FrameLayout, ChangesOfWhatANameFindsGiveANewNumber) {
  const struct {
    const char* what;
    std::function<void(DataFrame&)> change;
  } cases[] = {
      {"a column added", [](DataFrame& df) { ASSERT_TRUE(df.set_column("x", Column::f64({1, 2, 3, 4}))); }},
      {"a column replaced", [](DataFrame& df) { ASSERT_TRUE(df.set_column("close", Column::i64({1, 2, 3, 4}))); }},
      {"an alias", [](DataFrame& df) { df.set_alias("px", "close"); }},
      {"a record added", [](DataFrame& df) { df.set_computed("open", record("open", 0, 4)); }},
      {"a record dropped", [](DataFrame& df) { df.erase_computed("ma:2"); }},
      {"a cached column replaced", [](DataFrame& df) { ASSERT_TRUE(df.set_column("ma:2", Column::f64({1, 2, 3, 4}))); }},
      {"an alias re-pointed", [](DataFrame& df) {
         // Reading the layout between the two alias writes makes the frame give a number while
         // "px" finds "close", before the name moves to "open".
         df.set_alias("px", "close");
         (void)df.layout();
         df.set_alias("px", "open");
       }},
      {"a cell written over a cached column",
       [](DataFrame& df) {
         const Column one = Column::f64({7});
         // Target 5 is "ma:2". A direct write makes its cached values no longer those of the
         // directive, so its record goes, and with it the place where the name's record was found.
         const FoldEntry cell{5, 0, FoldEntry::Sum};
         ASSERT_TRUE(df.write_row_cells(3, {&one, 1}, {&cell, 1}));
       }},
  };
  for (const auto& c : cases) {
    DataFrame df = cached_bars();
    const uint64_t before = df.layout();
    ASSERT_NE(before, 0u);
    // A clone carries the same number as its source. The change that follows must renumber df
    // alone, since the columns of the copy have not moved.
    const DataFrame copy = df.clone();
    c.change(df);
    EXPECT_NE(df.layout(), before) << c.what;
    EXPECT_NE(df.layout(), 0u) << c.what;
    // The copy kept the layout it was taken with.
    EXPECT_EQ(copy.layout(), before) << c.what;
  }
}

// Appending a row makes columns longer but moves none of them, so positions found once stay right
// from bar to bar.
TEST(FrameLayout, WritesAndAppendsKeepTheNumber) {
  DataFrame df = cached_bars();
  const uint64_t before = df.layout();
  // Six cells for six columns: five bar values, then a placeholder for "ma:2".
  const std::vector<RowCell> row{1.0, 2.0, 0.5, 1.5, 10.0, std::monostate{}};
  ASSERT_TRUE(df.append_row(row, Index::range(1)));
  // The append made row 4 with a placeholder in "ma:2"; this writes the computed value there,
  // starting exactly where the 4 rows of the record end.
  ASSERT_TRUE(df.update_computed_tail_at(5, df.computed_record("ma:2"), 4, std::vector<double>{1.0}));
  df.set_alias("px", "close");
  // The new alias changed the number, so this is the one that the second append and the erase of a
  // record that does not exist must keep.
  const uint64_t aliased = df.layout();
  EXPECT_NE(aliased, before);
  ASSERT_TRUE(df.append_row(row, Index::range(1)));
  EXPECT_EQ(df.layout(), aliased);
  // A record dropped that was never there changes nothing.
  df.erase_computed("open");
  EXPECT_EQ(df.layout(), aliased);
}

// The two frames have equal names and cells, yet a place remembered for one must not be taken as
// valid for the other, so equal content does not mean an equal number. A clone does share it, as
// its layout is the same one.
TEST(FrameLayout, FramesBuiltApartNeverShareANumber) {
  const DataFrame a = bars(3), b = bars(3);
  EXPECT_NE(a.layout(), b.layout());
  EXPECT_EQ(a.clone().layout(), a.layout());
}


// cached_bars() with a line "ma:2.lo" kept aside beside its sweep's record.
DataFrame with_kept_line() {
  // The memo names the sweep that produced the lines and its 4 rows, the height of the frame. The
  // line is not a column yet: it waits here until adopt_sibling takes it in.
  DataFrame df = cached_bars();
  SiblingMemo memo{"ma:2", 4, {}};
  memo.lines.push_back({"ma:2.lo", Column::f64({std::nan(""), 9.5, 10.5, 11.5}), record("ma:2.lo", 1, 4)});
  df.keep_siblings(std::move(memo));
  // Makes sure the line is really there at the start; otherwise a later check that a write dropped
  // it would pass without proving anything.
  EXPECT_EQ(df.sibling_names(), std::vector<std::string>{"ma:2.lo"});
  return df;
}

// Every public write, by what it changes: each drops the lines kept aside
// (but a new cached column) and renumbers the layout when a name or alias
// finds another column or record; reads change neither.
TEST(FrameLayout, EveryWriteDoesItsBookkeeping) {
  const Column one = Column::f64({7});
  // Target 0 is "open", which has no record, and target 5 is the cached "ma:2". The same call made
  // with each shows the layout changing only when a record is lost.
  const FoldEntry into_open{0, 0, FoldEntry::Sum}, into_ma{5, 0, FoldEntry::Last};
  const struct {
    const char* what;
    std::function<void(DataFrame&)> change;
    // True when "ma:2.lo" must still be listed after the change. Lines kept aside were computed
    // from the cells as they stood, so a write makes them out of date.
    bool keeps_lines;
    // True when the number must be the same after the change. It is independent of the flag above:
    // an appended row drops the lines but keeps the layout, and a first read of a new column does
    // the reverse.
    bool keeps_layout;
  } cases[] = {
      {"a column added", [](DataFrame& df) { ASSERT_TRUE(df.set_column("x", Column::f64({1, 2, 3, 4}))); }, false,
       false},
      {"a column replaced", [](DataFrame& df) { ASSERT_TRUE(df.set_column("open", Column::f64({1, 2, 3, 4}))); },
       false, false},
      {"an alias", [](DataFrame& df) { df.set_alias("px", "close"); }, false, false},
      {"a record set", [](DataFrame& df) { df.set_computed("open", record("open", 0, 4)); }, false, false},
      {"a record dropped", [](DataFrame& df) { df.erase_computed("close"); }, false, false},
      {"a missing record dropped", [](DataFrame& df) { df.erase_computed("open"); }, false, true},
      {"a record reset", [](DataFrame& df) { df.reset_computed("ma:2"); }, false, true},
      {"a record written", [](DataFrame& df) { df.edit_record("ma:2")->rows = 2; }, false, true},
      {"a record found, then written",
       [](DataFrame& df) { df.edit_record(*df.computed_at(0)).state = TreeState{{1.0}}; }, false, true},
      {"a row appended", [](DataFrame& df) { ASSERT_TRUE(df.append(bars(1))); }, false, true},
      {"a row appended in place",
       [](DataFrame& df) {
         const std::vector<RowCell> row{1.0, 2.0, 0.5, 1.5, 10.0, std::monostate{}};
         ASSERT_TRUE(df.append_row(row, Index::range(1)));
       },
       false, true},
      {"cells assigned",
       [&](DataFrame& df) {
         // The braces below build a span of one position over this local, which therefore has to
         // live until the call returns.
         const size_t row = 1;
         ASSERT_TRUE(df.assign_positions(0, {&row, 1}, one));
       },
       false, true},
      {"cells assigned over a cached column",
       [&](DataFrame& df) {
         // The same assignment as above, but onto a cached column: its record is dropped, so the
         // layout changes too.
         const size_t row = 1;
         ASSERT_TRUE(df.assign_positions(5, {&row, 1}, one));
       },
       false, false},
      {"a bar folded", [&](DataFrame& df) { ASSERT_TRUE(df.fold_forming_row(3, {&one, 1}, {&into_open, 1})); },
       false, true},
      {"a bar folded over a cached column",
       [&](DataFrame& df) { ASSERT_TRUE(df.fold_forming_row(3, {&one, 1}, {&into_ma, 1})); }, false, false},
      {"a cell written", [&](DataFrame& df) { ASSERT_TRUE(df.write_row_cells(3, {&one, 1}, {&into_open, 1})); },
       false, true},
      {"a row reopened", [](DataFrame& df) { df.reopen_computed_row(2); }, false, true},
      {"a tail written",
       [](DataFrame& df) {
         // A tail may start inside the rows already covered: from row 3 of 4 it replaces just the
         // last value, and no column or record changes place.
         ASSERT_TRUE(df.update_computed_tail_at(5, df.computed_record("ma:2"), 3, std::vector<double>{1.0}));
       },
       false, true},
      {"a bool tail written",
       [](DataFrame& df) {
         // Adding "up" renumbers the layout by itself, so this case expects a new number overall.
         // What the tail write does is checked in here, against the number read after the column
         // was added.
         ASSERT_TRUE(df.set_column("up", Column::bool_({1, 0, 1, 0})));
         const std::vector<std::string> kept = df.sibling_names();
         const uint64_t layout = df.layout();
         ASSERT_TRUE(df.update_computed_tail("up", 3, Column::bool_({1})));
         EXPECT_TRUE(df.sibling_names().empty());
         EXPECT_EQ(df.layout(), layout);
       },
       false, false},
      {"a cached column replaced", [](DataFrame& df) { ASSERT_TRUE(df.set_column("ma:2", Column::f64({1, 2, 3, 4}))); },
       false, false},
      {"a first read replacing a column",
       [](DataFrame& df) { ASSERT_TRUE(df.add_first_read("open", Column::f64({1, 2, 3, 4}), record("open", 0, 4), {})); },
       false, false},
      {"a first read of a new column",
       [](DataFrame& df) { ASSERT_TRUE(df.add_first_read("ma:3", Column::f64({1, 2, 3, 4}), record("ma:3", 2, 4), {})); },
       true, false},
      {"the kept line adopted",
       [](DataFrame& df) {
         // The call returns a result that holds a bool; value() unwraps it, and the assertion then
         // needs it to be true. Adoption turns the line into a column with its record, so names
         // find something new and the layout changes.
         ASSERT_TRUE(df.adopt_sibling("ma:2.lo").value());
         EXPECT_TRUE(df.is_computed("ma:2.lo"));
       },
       false, false},
      {"reads",
       [](DataFrame& df) {
         // Both are filled in by the calls below, and the place found for the record of "ma:2" is
         // then handed to computed_at, so these lines need their order.
         size_t column = 0, place = 0;
         EXPECT_TRUE(df.column_pos("close", column));
         EXPECT_TRUE(df.computed_record("ma:2", place));
         EXPECT_TRUE(df.computed_at(place));
         EXPECT_TRUE(df.column("ma:2"));
         EXPECT_FALSE(df.has_stale_computed());
       },
       true, true},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh frame, so lines dropped or numbers changed by one write cannot hide
    // what the next one does.
    DataFrame df = with_kept_line();
    const uint64_t before = df.layout();
    c.change(df);
    EXPECT_EQ(!df.sibling_names().empty(), c.keeps_lines) << c.what;
    EXPECT_EQ(df.layout() == before, c.keeps_layout) << c.what;
  }
}

// A write refused before its first change leaves the frame as it was: its
// cells, its layout number and the lines kept aside.
TEST(FrameLayout, ARefusedWriteChangesNothing) {
  // Each lambda returns whether its write succeeded, and the loop expects false. Dropping the
  // lines or renumbering the layout before the checks are done would fail here even with all the
  // cells intact.
  const Column one = Column::f64({7}), word = Column::i64({1});
  // The frame has six columns, so target 9 lies past the width. Target 3 is the float64 "close",
  // which refuses the int64 cell in word.
  const FoldEntry past_width{9, 0, FoldEntry::Last}, into_close{3, 0, FoldEntry::Last};
  const struct {
    const char* what;
    std::function<bool(DataFrame&)> change;
  } cases[] = {
      {"a column of another height", [](DataFrame& df) { return df.set_column("x", Column::f64({1})).has_value(); }},
      {"a first read of another height",
       [](DataFrame& df) { return df.add_first_read("x", Column::f64({1}), record("x", 0, 1), {}).has_value(); }},
      {"rows of another dtype",
       [](DataFrame& df) {
         // Only the dtype is wrong here: the name "close" is found, but int64 rows do not go onto
         // a float64 column.
         return df.append(frame({{"close", Column::i64({1})}}, Index::range(1))).has_value();
       }},
      {"a row of another width",
       [](DataFrame& df) {
         const std::vector<RowCell> row{1.0};
         return df.append_row(row, Index::range(1)).has_value();
       }},
      {"cells past the height",
       [&](DataFrame& df) {
         const size_t row = 9;
         return df.assign_positions(0, {&row, 1}, one).has_value();
       }},
      {"a fold past the width", [&](DataFrame& df) { return df.fold_forming_row(3, {&one, 1}, {&past_width, 1}).has_value(); }},
      {"a cell of another dtype",
       [&](DataFrame& df) { return df.write_row_cells(3, {&word, 1}, {&into_close, 1}).has_value(); }},
      {"a tail past the record's rows",
       [](DataFrame& df) {
         // The record covers 4 rows, so a tail may start at row 4 at the latest. Starting at 5
         // would leave row 4 without a computed value.
         return df.update_computed_tail_at(5, df.computed_record("ma:2"), 5, std::vector<double>{1.0}).has_value();
       }},
  };
  for (const auto& c : cases) {
    DataFrame df = with_kept_line();
    const DataFrame copy = df.clone();
    const uint64_t before = df.layout();
    EXPECT_FALSE(c.change(df)) << c.what;
    expect_same(df, copy, c.what);
    // expect_same compares cells, index, aliases and records but not the layout number or the
    // lines kept aside, so both need a check of their own.
    EXPECT_EQ(df.layout(), before) << c.what;
    EXPECT_EQ(df.sibling_names(), std::vector<std::string>{"ma:2.lo"}) << c.what;
  }
}

}  // namespace
}  // namespace tarvo::core
