/*
 * Checks how a frame cuts, grows and overwrites its rows. Slices, takes and mask filters return
 * new frames with cells of their own, while append, assign and fold change a frame in place. The
 * tests of in-place writes mostly follow one pattern: take a clone that shares buffers or a deep
 * copy that does not, write, then compare, so the copy has to come before the write. They also
 * follow the records of cached columns: an append leaves them short of the new height, and a write
 * to cells drops the record of its target and resets the others to zero rows.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "core/dataframe.hpp"
#include "dataframe_fixture.hpp"

namespace tarvo::core {
namespace {

using namespace testing;
using Labels = std::vector<int64_t>;

// std::get throws when the index is not of the int64 kind, so a call also checks that a range
// became explicit labels. The result refers into the frame: with a temporary frame, use it within
// the same statement.
const std::vector<int64_t>& i64_labels(const DataFrame& df) { return std::get<IndexKind::I64>(df.index().kind.data).labels; }

// from_fn asks whether a row is present, so a row found in the list answers false and becomes
// missing.
Validity missing_at(size_t n, std::initializer_list<size_t> rows) {
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

// Bounds past the end are cut to the height and an end before the start gives no rows, so no pair
// of bounds here is an error.
TEST(FrameSlice, BoundsAndIndex) {
  const DataFrame df = bars(10);
  // Opens are 10 plus the row number, so 8:20 over 10 rows keeps rows 8 and 9 and starts at 18.
  // The index stays a range in the cases that start at 0; the others carry explicit labels, even
  // when empty.
  const struct { size_t start, end, rows; double first_open; bool range; } cases[] = {
      {5, 2, 0, 0, false}, {8, 20, 2, 18, false}, {3, 6, 3, 13, false}, {0, 6, 6, 10, true},
      {0, 0, 0, 0, true},  {20, 30, 0, 0, false}, {0, 10, 10, 10, true},
  };
  for (const auto& c : cases) {
    const DataFrame s = df.slice(c.start, c.end);
    EXPECT_EQ(s.height(), c.rows) << c.start << ":" << c.end;
    EXPECT_EQ(s.index().is_range(), c.range) << c.start << ":" << c.end;
    EXPECT_EQ(s.index().len(), c.rows);
    for (const auto& col : s.columns()) EXPECT_EQ(col.len(), c.rows);
    // An empty slice has no first cell to read.
    if (c.rows) {
      EXPECT_EQ(f64s(s.columns()[0])[0], c.first_open);
    }
  }
  // Rows keep the labels they had in the source frame instead of being numbered again from 0.
  EXPECT_EQ(i64_labels(df.slice(3, 6)), (Labels{3, 4, 5}));
}

TEST(FrameRows, ResultsOwnExactlyTheirRows) {
  const DataFrame df = frame({{"x", Column::f64({1, 2, 3, 4})}, {"s", Column::str_with({"a", "bb", "ccc", "d"}, {})}});
  // Positions may repeat and come in any order: row 2 is taken twice, around row 0.
  const size_t pos[] = {2, 0, 2};
  const uint8_t mask[] = {0, 1, 1, 0};
  const DataFrame outs[] = {df.slice(1, 3), df.take(pos), *df.filter_mask(mask)};
  for (const auto& o : outs) {
    const auto& x = std::get<Column::F64>(o.columns()[0].data).values;
    // A different address shows that the result copied its rows and is not a view that would keep
    // the whole source buffer in use.
    EXPECT_NE(x.data(), std::get<Column::F64>(df.columns()[0].data).values.data());
    EXPECT_EQ(x.size(), o.height());
    // Rows 1 and 2 hold "bb" and "ccc", which sit at offsets 1, 3, 6 in the source. The slice must
    // store 0, 2, 5 with 5 bytes, carrying no text from outside its rows.
    const auto& s = std::get<Column::Str>(o.columns()[1].data).values;
    EXPECT_EQ(s.offsets[0], 0);  // str rows rebased
    EXPECT_EQ(s.bytes.size(), size_t(s.offsets[o.height()]));
  }
  EXPECT_EQ(f64s(outs[1].columns()[0]), (std::vector<double>{3, 1, 3}));
  // Labels travel with their rows, so a repeated position gives a repeated label.
  EXPECT_EQ(i64_labels(outs[1]), (Labels{2, 0, 2}));
  EXPECT_EQ(std::get<Column::Str>(outs[0].columns()[1].data).values.get(1), "ccc");
}

// With no column to measure, the height has to come from the frame itself. Each operation must
// count its rows from the positions, bounds or mask: 3 positions, 8 - 2 = 6 rows, and 2 set mask
// bytes.
TEST(FrameRows, FrameWithoutColumnsKeepsItsHeight) {
  const DataFrame bare = *bars(10).select({});
  const size_t pos[] = {1, 2, 3};
  std::vector<uint8_t> mask(10, 0);
  mask[4] = mask[7] = 1;
  EXPECT_EQ(bare.take(pos).height(), 3u);
  EXPECT_EQ(bare.slice(2, 8).height(), 6u);
  EXPECT_EQ(bare.filter_mask(mask)->height(), 2u);
}

TEST(FrameRows, FilterMask) {
  const DataFrame df = bars(10);
  // One entry short of the 10 rows: a mask of another length is refused, not padded or cut.
  const std::vector<uint8_t> short_mask(9, 1);
  EXPECT_EQ(df.filter_mask(short_mask).error(), TarvoError::shape("boolean mask length 9 != frame height 10"));
  // A mask that selects nothing is valid, and the result has no rows but still all five columns.
  const std::vector<uint8_t> none(10, 0);
  auto e = df.filter_mask(none);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->height(), 0u);
  EXPECT_EQ(e->width(), 5u);
  std::vector<uint8_t> some(10, 0);
  some[1] = some[8] = 1;
  auto r = df.filter_mask(some);
  EXPECT_EQ(f64s(r->columns()[0]), (std::vector<double>{11, 18}));
  EXPECT_EQ(i64_labels(*r), (Labels{1, 8}));
}

// Rows are matched by column name. Where the bar lacks a column, a plain one gets a missing cell
// and one with a record gets a placeholder, to be replaced when the directive is computed again.
TEST(FrameAppend, ByNameWithMissingAndPlaceholderRows) {
  DataFrame df = frame({{"close", Column::f64({1, 2})},
                        {"note", Column::str_with({"a", "b"}, {})},
                        {"ma:5", Column::f64({1, 1.5})},
                        {"up", Column::bool_({1, 0})},
                        {"n", Column::i64({4, 5})}});
  df.set_computed("ma:5", record("ma:5", 5, 2));
  df.set_computed("up", record("up", 1, 2));
  // The bar supplies only "close"; its "x" has no place in the target and must not add a column.
  const DataFrame bar = frame({{"close", Column::f64({3})}, {"x", Column::f64({99})}});
  ASSERT_TRUE(df.append(bar));
  EXPECT_EQ(df.height(), 3u);
  EXPECT_EQ(f64s(df.columns()[0]), (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(df.columns()[1].is_valid(2));
  const double ph = f64s(df.columns()[2])[2];
  // NaN never equals itself, so the placeholder is compared by its bits. memcpy reads them without
  // breaking the aliasing rules, and the constant is the positive quiet NaN with no payload.
  uint64_t bits;
  std::memcpy(&bits, &ph, 8);
  EXPECT_EQ(bits, 0x7ff8000000000000u);
  // The value under a missing row is also fixed, at 0, so it does not depend on what the buffer
  // held before.
  EXPECT_EQ(std::get<Column::Bool>(df.columns()[3].data).values[2], 0);
  EXPECT_FALSE(df.columns()[3].is_valid(2));  // a placeholder bool row is missing
  EXPECT_FALSE(df.columns()[4].is_valid(2));
  EXPECT_EQ(df.width(), 5u);  // "x" ignored
  EXPECT_EQ(df.index(), Index::range(3));
  EXPECT_TRUE(df.has_stale_computed());
  // The record must not claim the placeholder row: it stays at 2 while the height is 3, and that
  // gap marks the column as stale.
  EXPECT_EQ(df.computed().find("ma:5")->rows, 2u);
  expect_same(df, deep_copy(df));  // every column and bitmap as long as the frame
}

// The bar calls its column "c" and lets "close" find it. A lookup by the target's name has to go
// through the bar's aliases, or row 1 would be missing.
TEST(FrameAppend, ThroughTheOtherFramesAliases) {
  DataFrame df = frame({{"close", Column::f64({1})}});
  DataFrame bar = frame({{"c", Column::f64({2})}});
  bar.set_alias("close", "c");
  ASSERT_TRUE(df.append(bar));
  EXPECT_EQ(f64s(df.columns()[0]), (std::vector<double>{1, 2}));
}

TEST(FrameAppend, ThroughTheTargetsAliases) {
  // The target names "close" also "px"; appended rows may name it either way.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The column's own name wins over the alias, whichever comes first in the bar: with "close" 7
  // and "px" 5 the appended cell is 7. When "open" is not supplied, its new cell is NaN.
  const struct { const char* what; DataFrame bar; std::vector<double> close, open; } cases[] = {
      {"alias and a column", frame({{"px", Column::f64({5})}, {"open", Column::f64({6})}}), {1, 5}, {2, 6}},
      {"alias alone", frame({{"px", Column::f64({5})}}), {1, 5}, {2, nan}},
      {"alias after the own name", frame({{"close", Column::f64({7})}, {"px", Column::f64({5})}}), {1, 7}, {2, nan}},
      {"alias before the own name", frame({{"px", Column::f64({5})}, {"close", Column::f64({7})}}), {1, 7}, {2, nan}},
      {"alias in another order", frame({{"open", Column::f64({6})}, {"px", Column::f64({5})}}), {1, 5}, {2, 6}},
  };
  for (const auto& c : cases) {
    DataFrame df = frame({{"close", Column::f64({1})}, {"open", Column::f64({2})}});
    df.set_alias("px", "close");
    ASSERT_TRUE(df.append(c.bar)) << c.what;
    const auto close = f64s(df.columns()[0]), open = f64s(df.columns()[1]);
    EXPECT_EQ(close, c.close) << c.what;
    // Fatal, because the lines below read open[1] and must not run past the end if the append
    // added no row.
    ASSERT_EQ(open.size(), 2u) << c.what;
    EXPECT_EQ(open[0], 2) << c.what;
    // A NaN that is wanted would fail an equality check against itself, so it needs its own test.
    if (std::isnan(c.open[1])) EXPECT_TRUE(std::isnan(open[1])) << c.what;
    else EXPECT_EQ(open[1], c.open[1]) << c.what;
  }
}

// Each case runs with and without shared buffers and must leave df and its clone as they were. In
// the dtype case "close" fits and "vol" after it does not, so a column grown before all were
// checked would be noticed.
TEST(FrameAppend, FailuresLeaveTheFrameAsItWas) {
  auto make = [] {
    DataFrame df = frame({{"close", Column::f64({1, 2})}, {"vol", Column::i64({10, 20})},
                          {"sig", Column::i64({0, 1})}},
                         Index::i64({5, 6}));
    // This record makes "sig" a cached column. When a bar lacks it, the append needs a
    // placeholder, which int64 does not have; without the record the cell would simply be missing.
    df.set_computed("sig", record("sig", 0, 2));
    return df;
  };
  // cached_sig keeps that record and only the placeholder case sets it. In the repeated label case
  // 7 is new and 6 is already there, so the index must check every label before it takes the
  // first.
  const struct { const char* what; DataFrame other; bool cached_sig; TarvoError want; } cases[] = {
      {"dtype", frame({{"close", Column::f64({3})}, {"vol", Column::f64({1})}, {"sig", Column::i64({1})}},
                      Index::i64({7})),
       false, TarvoError::type_mismatch("cannot append a float64 column onto a int64 column")},
      {"placeholder", frame({{"close", Column::f64({3})}, {"vol", Column::i64({1})}}, Index::i64({7})), true,
       TarvoError::type_mismatch("column type int64 has no missing-value placeholder")},
      {"index kind", frame({{"close", Column::f64({3})}, {"vol", Column::i64({1})}, {"sig", Column::i64({1})}},
                           Index::str({"x"})),
       false, TarvoError::shape("cannot append a string index to a non-string index")},
      {"repeated label", frame({{"close", Column::f64({3, 4})}, {"vol", Column::i64({1, 2})},
                                {"sig", Column::i64({1, 1})}},
                               Index::i64({7, 6})),
       false, TarvoError::invalid_value("cannot append: label 6 is already in the index")},
  };
  for (const auto& c : cases) {
    for (bool shared : {false, true}) {
      DataFrame df = make();
      // Leaves "sig" a plain column, so that the case fails for its own reason.
      if (!c.cached_sig) df.erase_computed("sig");
      const DataFrame keep = df.clone();  // shares every buffer when `shared`
      if (!shared) df = deep_copy(df);
      // Owns its cells, so a wrong write into a buffer shared by df and keep could not change the
      // expected value along with them.
      const DataFrame snap = deep_copy(df);
      auto r = df.append(c.other);
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.want) << c.what;
      expect_same(df, snap, c.what);
      expect_same(keep, snap, c.what);
    }
  }
}

TEST(FrameAppend, IndexKindsAndSelf) {
  DataFrame df = frame({{"a", Column::f64({1, 2})}}, Index::i64({5, 9}));
  // The appended frame has a range index, whose own labels 0 and 1 are not used: the int64 index
  // goes on from its last label, 9, with 10 and 11.
  ASSERT_TRUE(df.append(frame({{"a", Column::f64({3, 4})}})));
  EXPECT_EQ(i64_labels(df), (Labels{5, 9, 10, 11}));
  const Tz tokyo = *Tz::parse("Asia/Tokyo");
  DataFrame dt = frame({{"a", Column::f64({1})}}, Index::datetime({1}, tokyo));
  // The time zones differ, but the stored values are joined as they are and the target keeps its
  // own zone.
  ASSERT_TRUE(dt.append(frame({{"a", Column::f64({2})}}, Index::datetime({2}, Tz::utc()))));
  EXPECT_EQ(dt.index(), Index::datetime({1, 2}, tokyo));
  // A frame appended to itself doubles, through shared buffers and all.
  DataFrame self = bars(2);
  // Source and target are the same object here, so its height and cells must be taken as they were
  // before it grows; otherwise the copy would run into its own new rows.
  ASSERT_TRUE(self.append(self));
  EXPECT_EQ(self.height(), 4u);
  EXPECT_EQ(f64s(self.columns()[0]), (std::vector<double>{10, 11, 10, 11}));
  EXPECT_EQ(self.index(), Index::range(4));
  // A frame without columns grows by the other's rows.
  DataFrame bare = *bars(2).select({});
  // There are no names to match, yet the height must still go from 2 to 5.
  ASSERT_TRUE(bare.append(bars(3)));
  EXPECT_EQ(bare.height(), 5u);
}

// A refused assignment must leave cells and records alone, so the column, the number of values,
// the rows and the dtype are all checked before anything is written.
TEST(FrameAssign, ChecksBeforeWriting) {
  auto make = [] {
    DataFrame df = frame({{"a", Column::f64({1, 2, 3})}, {"b", Column::i64({1, 2, 3})}});
    df.set_computed("a", record("a", 1, 3, std::vector<double>{1}));
    df.set_computed("b", record("b", 1, 3, std::vector<double>{1}));
    return df;
  };
  // Row 0 of far is valid, so writing row by row would change it before reaching 3. The message
  // names 3, the first bad position, and not 9.
  const std::vector<size_t> three = {0, 1, 2}, far = {0, 3, 9};
  // One value stands for all the selected rows, so the cases with a single value pass the count
  // check and fail later, while 2 values for 3 rows match neither one nor all.
  const struct { size_t col; std::vector<size_t> rows; Column values; TarvoError want; } cases[] = {
      {2, three, Column::f64({0}), TarvoError::shape("column position 2 is out of range (width 2)")},
      {0, three, Column::f64({0, 0}), TarvoError::shape("cannot assign 2 values to 3 selected rows")},
      {0, far, Column::f64({0}), TarvoError::shape("row position 3 is out of range (height 3)")},
      {1, three, Column::str_with({"x"}, {}), TarvoError::type_mismatch("cannot assign str values into a int64 column")},
  };
  for (const auto& c : cases) {
    DataFrame df = make();
    const DataFrame snap = deep_copy(df);
    auto r = df.assign_positions(c.col, c.rows, c.values);
    ASSERT_FALSE(r) << c.want.text;
    EXPECT_EQ(r.error(), c.want);
    expect_same(df, snap, c.want.text);
  }
  DataFrame df = make();
  const DataFrame keep = df.clone();
  // The single 7 fills all three rows; keep shared the buffer until now and must still read 1, 2,
  // 3.
  ASSERT_TRUE(df.assign_positions(0, three, Column::f64({7})));
  EXPECT_EQ(f64s(df.columns()[0]), (std::vector<double>{7, 7, 7}));
  EXPECT_EQ(f64s(keep.columns()[0]), (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(df.is_computed("a"));
  // The record of "b" survives without its state and at 0 rows, because its values may have been
  // computed from "a".
  EXPECT_EQ(*df.computed().find("b"), record("b", 1, 0));
  // No positions still invalidates.
  DataFrame none = make();
  // An empty selection writes no cell but still counts as an assignment: the record of "b" goes
  // and that of "a" is reset.
  ASSERT_TRUE(none.assign_positions(1, {}, Column::i64({})));
  EXPECT_FALSE(none.is_computed("b"));
  EXPECT_EQ(none.computed().find("a")->rows, 0u);
}

// Merges a newer bar into the last row while it is still forming. Only "high" has a record among
// the target columns, so it loses it, while "ma:3" starts again from zero rows.
TEST(FrameFold, BarIntoFormingRow) {
  DataFrame df = bars(2);
  df.set_computed("high", record("high", 0, 2));
  df.set_computed("ma:3", record("ma:3", 3, 2, std::vector<double>{4}));
  const DataFrame keep = df.clone();
  DataFrame bar = frame({{"open", Column::f64({50})}, {"high", Column::f64({13.5})}, {"low", Column::f64({9})},
                         {"close", Column::f64({12})}, {"volume", Column::f64({5})}});
  // Each entry gives target, source and op. With Keep the source value 50 for "open" is ignored,
  // as the first open of a bar stands.
  const FoldEntry plan[] = {{1, 1, FoldEntry::Max}, {2, 2, FoldEntry::Min}, {3, 3, FoldEntry::Last},
                            {4, 4, FoldEntry::Sum}, {0, 0, FoldEntry::Keep}};
  // Traced by column: open stays 11, high is max(13, 13.5) = 13.5, low is min(10, 9) = 9, close
  // becomes 12 and volume is 200 + 5 = 205.
  ASSERT_TRUE(df.fold_forming_row(1, bar.columns(), plan));
  // Row 1 was open 11, high 13, low 10, close 12, volume 200.
  const std::vector<double> row = {f64s(df.columns()[0])[1], f64s(df.columns()[1])[1], f64s(df.columns()[2])[1],
                                   f64s(df.columns()[3])[1], f64s(df.columns()[4])[1]};
  EXPECT_EQ(row, (std::vector<double>{11, 13.5, 9, 12, 205}));
  EXPECT_EQ(f64s(df.columns()[1])[0], 12);  // other rows untouched
  // The clone still reads the old high, so the fold copied the shared buffer before writing.
  EXPECT_EQ(f64s(keep.columns()[1])[1], 13);
  EXPECT_FALSE(df.is_computed("high"));
  EXPECT_EQ(*df.computed().find("ma:3"), record("ma:3", 3, 0));
}

// Folds a single cell per case. Max and Min pass over a NaN, NaT or missing side and take the
// other one, Sum lets a NaN through, and Last copies the source even when it is missing.
TEST(FrameFold, CellRulesByDtype) {
  const double N = NAN;
  const int64_t big = std::numeric_limits<int64_t>::max();
  const int32_t big32 = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    Column target;
    Column source;
    uint8_t op;
    Column want;
  };
  const Validity m0 = missing_at(1, {0});
  // Integers are combined on 64 bits and the low bits are stored. For int32, max(1, 2^32) is 2^32,
  // whose low 32 bits are 0, and 2^31 - 1 plus 1 comes out as the lowest int32. A float source
  // loses its fraction first, so 2.9 becomes 2 before the min with 5.
  const Case cases[] = {
      {"f64 max nan source", Column::f64({5}), Column::f64({N}), FoldEntry::Max, Column::f64({5})},
      {"f64 min nan target", Column::f64({N}), Column::f64({3}), FoldEntry::Min, Column::f64({3})},
      {"f64 max both nan", Column::f64({N}), Column::f64({N}), FoldEntry::Max, Column::f64({N})},
      {"f64 sum nan", Column::f64({5}), Column::f64({N}), FoldEntry::Sum, Column::f64({N})},
      {"f64 last from int", Column::f64({5}), Column::i64({7}), FoldEntry::Last, Column::f64({7})},
      {"f32 last rounds", Column::f32({1}), Column::f64({0.1}), FoldEntry::Last, Column::f32({0.1f})},
      {"f32 max", Column::f32({2}), Column::f32({3}), FoldEntry::Max, Column::f32({3})},
      {"i64 sum wraps", Column::i64({big}), Column::i64({1}), FoldEntry::Sum,
       Column::i64({std::numeric_limits<int64_t>::min()})},
      {"i64 max signed", Column::i64({-5}), Column::i64({-7}), FoldEntry::Max, Column::i64({-5})},
      {"i64 min from float", Column::i64({5}), Column::f64({2.9}), FoldEntry::Min, Column::i64({2})},
      {"i64 missing source skipped", Column::i64({5}), Column::i64_with({0}, m0), FoldEntry::Min, Column::i64({5})},
      {"i64 missing target takes source", Column::i64_with({0}, m0), Column::i64({-3}), FoldEntry::Max,
       Column::i64({-3})},
      {"i64 missing both", Column::i64_with({0}, m0), Column::i64_with({0}, m0), FoldEntry::Sum,
       Column::i64_with({0}, m0)},
      {"i64 last missing", Column::i64({5}), Column::i64_with({0}, m0), FoldEntry::Last, Column::i64_with({0}, m0)},
      {"i64 last present", Column::i64_with({0}, m0), Column::i64({8}), FoldEntry::Last, Column::i64({8})},
      {"i32 sum low bits", Column::i32({big32}), Column::i64({1}), FoldEntry::Sum,
       Column::i32({std::numeric_limits<int32_t>::min()})},
      {"i32 max on 64 bits", Column::i32({1}), Column::i64({int64_t{1} << 32}), FoldEntry::Max, Column::i32({0})},
      {"dt min nat target", Column::datetime({kNaT}), Column::datetime({4}), FoldEntry::Min, Column::datetime({4})},
      {"dt max nat source", Column::datetime({4}), Column::datetime({kNaT}), FoldEntry::Max, Column::datetime({4})},
      {"dt sum", Column::datetime({4}), Column::datetime({6}), FoldEntry::Sum, Column::datetime({10})},
      {"dt last nat", Column::datetime({4}), Column::datetime({kNaT}), FoldEntry::Last, Column::datetime({kNaT})},
      {"keep", Column::i64_with({0}, m0), Column::i64({1}), FoldEntry::Keep, Column::i64_with({0}, m0)},
  };
  for (const auto& c : cases) {
    DataFrame df = frame({{"t", c.target}});
    const Column src[] = {c.source};
    const FoldEntry plan[] = {{0, 0, c.op}};
    ASSERT_TRUE(df.fold_forming_row(0, src, plan)) << c.what;
    // equals has to treat two NaN cells as the same, since several wanted columns hold one.
    EXPECT_TRUE(df.columns()[0].equals(c.want)) << c.what;
    // A bitmap that the fold creates or edits must still have exactly one entry for the one row.
    EXPECT_EQ(validity_len(df.columns()[0]), 1u) << c.what;
  }
}

// Bool and str columns cannot be folded, and finding one must stop the whole plan, including
// entries that come before it.
TEST(FrameFold, RefusedTargetsChangeNothing) {
  DataFrame df = frame({{"x", Column::f64({1})}, {"b", Column::bool_({1})}, {"s", Column::str_with({"a"}, {})}});
  df.set_computed("x", record("x", 0, 1, std::vector<double>{1}));
  const Column src[] = {Column::f64({5})};
  for (size_t target : {1, 2}) {
    const DataFrame snap = deep_copy(df);
    // The first entry is valid. Applied too early, it would turn "x" from 1 into 6 and drop its
    // record, and the comparison with snap would show both.
    const FoldEntry plan[] = {{0, 0, FoldEntry::Sum}, {target, 0, FoldEntry::Last}};
    auto r = df.fold_forming_row(0, src, plan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              TarvoError::type_mismatch("combine_at: only numeric / datetime columns can be folded in place"));
    expect_same(df, snap);
  }
  const DataFrame snap = deep_copy(df);
  // Unlike an assignment with no positions, an empty plan does not count as a write: the record of
  // "x" keeps its row and its state.
  ASSERT_TRUE(df.fold_forming_row(0, src, {}));  // an empty plan does nothing at all
  expect_same(df, snap);
}

TEST(FrameFold, PlansThatDoNotFitAreRefusedBeforeAnyRead) {
  DataFrame df = frame({{"x", Column::f64({1, 2})}, {"n", Column::i64({3, 4})}});
  df.set_computed("x", record("x", 0, 2, std::vector<double>{1}));
  // The second source column exists but has no rows, so an entry that uses it passes a check of
  // the column position and must be caught by its length, before row 0 is read.
  const Column src[] = {Column::f64({5}), Column::f64({})};
  // The frame has 2 rows and 2 columns, so row 2 and target 2 are the first ones out of range, as
  // source 2 is for the two source columns. Op 7 is none of the named operations.
  const struct { const char* what; size_t row; FoldEntry bad; } cases[] = {
      {"row past the height", 2, {0, 0, FoldEntry::Sum}},
      {"target past the width", 0, {2, 0, FoldEntry::Sum}},
      {"source past the columns", 0, {0, 2, FoldEntry::Sum}},
      {"empty source column", 0, {1, 1, FoldEntry::Max}},
      {"unknown op", 0, {1, 0, 7}},
  };
  for (const auto& c : cases) {
    const DataFrame snap = deep_copy(df);
    // The valid Sum comes first, so the plan has to be checked to its end before "x" is touched.
    const FoldEntry plan[] = {{0, 0, FoldEntry::Sum}, c.bad};
    auto r = df.fold_forming_row(c.row, src, plan);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::Internal) << c.what;
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(r.error().text.rfind("internal error: entered unreachable code: ", 0), 0u) << c.what;
    expect_same(df, snap, c.what);
  }
}

}  // namespace
}  // namespace tarvo::core
