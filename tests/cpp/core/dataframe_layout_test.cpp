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

// A frame of bars with a cached column "ma:2" and its record.
DataFrame cached_bars() {
  DataFrame df = bars(4);
  EXPECT_TRUE(df.set_column("ma:2", Column::f64({std::nan(""), 10.5, 11.5, 12.5})));
  df.set_computed("ma:2", record("ma:2", 1, 4));
  df.set_computed("close", record("close", 0, 4));
  return df;
}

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
      {"a written column's record dropped", [](DataFrame& df) { df.invalidate_computed_on_write("ma:2"); }},
      {"a written position's record dropped", [](DataFrame& df) { df.invalidate_computed_on_write_at(5); }},
      {"a cell written over a cached column",
       [](DataFrame& df) {
         const Column one = Column::f64({7});
         const FoldEntry cell{5, 0, FoldEntry::Sum};
         ASSERT_TRUE(df.write_row_cells(3, {&one, 1}, {&cell, 1}));
       }},
  };
  for (const auto& c : cases) {
    DataFrame df = cached_bars();
    const uint64_t before = df.layout();
    ASSERT_NE(before, 0u);
    const DataFrame copy = df.clone();
    c.change(df);
    EXPECT_NE(df.layout(), before) << c.what;
    EXPECT_NE(df.layout(), 0u) << c.what;
    // The copy kept the layout it was taken with.
    EXPECT_EQ(copy.layout(), before) << c.what;
  }
}

TEST(FrameLayout, WritesAndAppendsKeepTheNumber) {
  DataFrame df = cached_bars();
  const uint64_t before = df.layout();
  const std::vector<RowCell> row{1.0, 2.0, 0.5, 1.5, 10.0, std::monostate{}};
  ASSERT_TRUE(df.append_row(row, Index::range(1)));
  ASSERT_TRUE(df.update_computed_tail_at(5, df.computed_record("ma:2"), 4, std::vector<double>{1.0}));
  df.set_alias("px", "close");
  const uint64_t aliased = df.layout();
  EXPECT_NE(aliased, before);
  ASSERT_TRUE(df.append_row(row, Index::range(1)));
  EXPECT_EQ(df.layout(), aliased);
  // A record dropped that was never there changes nothing.
  df.erase_computed("open");
  EXPECT_EQ(df.layout(), aliased);
}

TEST(FrameLayout, FramesBuiltApartNeverShareANumber) {
  const DataFrame a = bars(3), b = bars(3);
  EXPECT_NE(a.layout(), b.layout());
  EXPECT_EQ(a.clone().layout(), a.layout());
}

}  // namespace
}  // namespace tarvo::core
