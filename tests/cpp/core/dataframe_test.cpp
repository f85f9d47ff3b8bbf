/*
 * Exercises DataFrame through its public calls: construction, name lookup, column writes, index
 * and zone changes, and export to flat matrices. The tests mostly build a small frame, run one
 * operation and compare the result or the exact error value, text included, so rewording an error
 * message breaks them. Two further properties are pinned beside plain values: what a derived frame
 * shares with its source, seen by comparing addresses, and whether records stored with
 * set_computed survive. Where a write must not leak, a deep_copy snapshot is taken first and
 * compared afterwards.
 */
#include "core/dataframe.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dataframe_fixture.hpp"

namespace tarvo::core {
namespace {

using namespace testing;

// The address of the first cell tells shared storage from equal values in separate buffers. The
// column must hold F64 data, since std::get throws for another alternative.
const double* f64_data(const Column& c) { return std::get<Column::F64>(c.data).values.data(); }

// The first case also has columns of unequal length, so it fixes the order of the checks: the name
// count is tested before lengths. Height comes from the first column, which is why "b" is the one
// reported in the second case. Without columns the height is 0, so an explicit index of 3 rows is
// refused here, although select({}) can yield rows without columns.
TEST(FrameCreate, ShapeErrors) {
  const struct { std::vector<std::string> names; std::vector<Column> cols; std::optional<Index> ix; TarvoError want; } cases[] = {
      {{"a", "b"}, {Column::f64({1}), Column::f64({2, 3}), Column::f64({4})}, std::nullopt,
       TarvoError::shape("2 names but 3 columns")},
      {{"a", "b"}, {Column::f64({1, 2}), Column::i64({3})}, std::nullopt,
       TarvoError::shape("column \"b\" has length 1 but frame height is 2")},
      {{}, {}, Index::range(3), TarvoError::shape("index length 3 != frame height 0")},
      {{"a"}, {Column::f64({1, 2})}, Index::i64({1, 2, 3}), TarvoError::shape("index length 3 != frame height 2")},
  };
  for (const auto& c : cases) {
    auto r = DataFrame::create(c.names, c.cols, c.ix);
    // The assertion has to stop the test here, because error() may be read only from a failed
    // result.
    ASSERT_FALSE(r) << c.want.text;
    EXPECT_EQ(r.error(), c.want);
  }
  auto empty = DataFrame::create({}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->height(), 0u);
  EXPECT_EQ(empty->index(), Index::range(0));
}

TEST(FrameNames, DuplicatesAndAliases) {
  DataFrame df = frame({{"a", Column::f64({1})}, {"a", Column::f64({2})}, {"px", Column::f64({3})},
                        {"close", Column::f64({4})}});
  // Both columns named "a" are stored, and lookup by name gives the later one, at position 1.
  EXPECT_EQ(f64s(**df.column("a")), std::vector<double>{2});
  EXPECT_EQ(df.column_pos("a"), 1u);

  df.set_alias("px", "close");  // shadows the column "px"
  df.set_alias("x", "y");       // "y" is not a column
  EXPECT_EQ(f64s(**df.column("px")), std::vector<double>{4});
  // An alias is followed only while its target exists: "px" leads to "close", but "x" resolves to
  // itself because there is no column "y". That is also why the error below names "x" and not "y".
  EXPECT_EQ(df.resolve("px"), "close");
  EXPECT_EQ(df.resolve("x"), "x");
  EXPECT_EQ(df.column("x").error(), TarvoError::column_not_found("x"));
  EXPECT_EQ(df.column("nope").error(), TarvoError::column_not_found("nope"));

  // Writing through an alias that names no column adds the literal name,
  // which then reads back.
  ASSERT_TRUE(df.set_column("x", Column::f64({9})));
  EXPECT_EQ(df.names().back(), "x");
  EXPECT_EQ(f64s(**df.column("x")), std::vector<double>{9});
  // Writing through a live alias replaces its source.
  ASSERT_TRUE(df.set_column("px", Column::f64({7})));
  EXPECT_EQ(f64s(**df.column("close")), std::vector<double>{7});
  // Four original columns plus the added "x". The write through "px" replaced "close" and added
  // nothing.
  EXPECT_EQ(df.width(), 5u);
}

TEST(FrameSetColumn, LengthsAndEmptyFrames) {
  DataFrame df = bars(3);
  // A refused write must leave the frame as it was, so the state before it is kept in separate
  // storage.
  const DataFrame before = deep_copy(df);
  auto r = df.set_column("x", Column::f64({1, 2}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), TarvoError::shape("new column \"x\" has length 2 but frame height is 3"));
  expect_same(df, before);

  // A frame without columns takes the first column's length; an index of
  // another length is replaced by an unnamed range index.
  Index named = Index::i64({5, 6});
  named.name = "k";
  // Selecting nothing drops the columns but keeps the two rows of the index. The three-cell column
  // then disagrees with that index, and the labels 5 and 6 and the name "k" give way to range(3).
  DataFrame cols0 = *bars(2, named).select({});
  ASSERT_TRUE(cols0.set_column("a", Column::f64({1, 2, 3})));
  EXPECT_EQ(cols0.index(), Index::range(3));
  EXPECT_EQ(cols0.height(), 3u);
  // Here the column length equals the index length, so labels and name both stay.
  DataFrame keep = *bars(2, named).select({});
  ASSERT_TRUE(keep.set_column("a", Column::f64({1, 2})));
  EXPECT_EQ(keep.index(), named);
}

TEST(FrameSharing, CloneIsCheapAndWritesStayOnTheirSide) {
  DataFrame a = bars(4);
  // Gives the frame a computed record, so that the comparisons below also cover that part of its
  // state.
  a.set_computed("close", record("close", 0, 4, std::vector<double>{1.5}));
  DataFrame b = a.clone();
  EXPECT_EQ(f64_data(a.columns()[0]), f64_data(b.columns()[0]));  // no cell copied
  // These compare addresses, not contents: a clone that copied its names, positions, index or
  // aliases would hold equal values and still fail.
  EXPECT_EQ(&a.names(), &b.names());
  EXPECT_EQ(&a.positions(), &b.positions());
  EXPECT_EQ(&a.index(), &b.index());
  EXPECT_EQ(&a.aliases(), &b.aliases());
  EXPECT_EQ(a.computed(), b.computed());
  // A plain clone would be useless as the reference, since it shares storage with the frame under
  // test and a leaking write would change both sides alike.
  const DataFrame snap = deep_copy(a);

  // The writes below take different routes: adding a column, replacing one, changing a cell,
  // growing by a row and folding into a row. Each must detach whatever it touches from the storage
  // shared with the source. The appended frame has no "extra" column and is still accepted.
  ASSERT_TRUE(b.set_column("extra", Column::f64({0, 0, 0, 0})));
  ASSERT_TRUE(b.set_column("open", Column::f64({9, 9, 9, 9})));
  const size_t rows[] = {1};
  ASSERT_TRUE(b.assign_positions(3, rows, Column::f64({-1})));
  ASSERT_TRUE(b.append(bars(1)));
  const FoldEntry plan[] = {{1, 1, FoldEntry::Max}};
  ASSERT_TRUE(b.fold_forming_row(0, bars(1).take(std::vector<size_t>{0}).columns(), plan));
  expect_same(a, snap, "clone written");

  // And the other way round: writes to the source do not reach the clone.
  DataFrame c = a.clone();
  const DataFrame csnap = deep_copy(c);
  ASSERT_TRUE(a.set_column("open", Column::f64({5, 5, 5, 5})));
  ASSERT_TRUE(a.append(bars(2)));
  expect_same(c, csnap, "source written");
}

TEST(FrameRename, MatchesStoredNames) {
  DataFrame df = bars(2);
  df.set_alias("c", "close");
  df.set_computed("close", record("close", 0, 2));
  // Keys are matched against stored names and not through aliases, so "c" changes nothing and
  // "close" keeps its name. Renaming "high" to "low" is allowed to create a duplicate.
  auto r = df.rename({{"open", "o"}, {"c", "zzz"}, {"high", "low"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->names(), (std::vector<std::string>{"o", "low", "low", "close", "volume"}));
  EXPECT_EQ(r->column_pos("low"), 2u);  // the later one wins
  EXPECT_EQ(&r->aliases(), &df.aliases());
  // The record was stored under a column name, and the renamed frame starts without records, even
  // though "close" itself was not renamed.
  EXPECT_TRUE(r->computed().empty());
  EXPECT_EQ(r->index(), df.index());
  EXPECT_EQ(f64_data(r->columns()[0]), f64_data(df.columns()[0]));
  // A frame without columns keeps its rows.
  DataFrame bare = *bars(3).select({});
  // With no column to measure, the height of 3 can come only from the index.
  auto rb = bare.rename({});
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->height(), 3u);
}

TEST(FrameSelect, NamesAsRequested) {
  Index ix = Index::i64({7, 8, 9});
  ix.name = "k";
  DataFrame df = bars(3, ix);
  df.set_alias("c", "close");
  df.set_computed("close", record("close", 0, 3));

  // An alias and a repeated name in one request: both "c" columns hold the cells of "close", but
  // carry the name that was asked for.
  const std::string want[] = {"c", "open", "c"};
  auto r = df.select(want);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->names(), (std::vector<std::string>{"c", "open", "c"}));
  EXPECT_EQ(r->column_pos("c"), 2u);
  EXPECT_EQ(f64s(r->columns()[0]), f64s(**df.column("close")));
  // Same address, so selecting columns shares the index and does not copy it.
  EXPECT_EQ(&r->index(), &df.index());
  EXPECT_TRUE(r->computed().empty());

  auto none = df.select({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->height(), 3u);
  EXPECT_EQ(none->width(), 0u);
  EXPECT_EQ(none->index(), ix);

  const std::string bad[] = {"open", "nope", "zz"};
  // Two names are missing, and the error reports the first in request order.
  EXPECT_EQ(df.select(bad).error(), TarvoError::column_not_found("nope"));
}

TEST(FrameSetIndex, FromColumns) {
  DataFrame df = frame({{"k", Column::i64({3, 1, 2})}, {"v", Column::f64({1, 2, 3})}});
  df.set_computed("v", record("v", 0, 3));
  // The labels keep their row order, 3, 1, 2, without sorting, and "k" leaves the columns to
  // become the index name.
  auto r = df.set_index("k");
  ASSERT_TRUE(r);
  Index want = Index::i64({3, 1, 2});
  want.name = "k";
  EXPECT_EQ(r->index(), want);
  EXPECT_EQ(r->names(), std::vector<std::string>{"v"});
  EXPECT_TRUE(r->computed().empty());

  // Valid everywhere but in row 1, so the 0 stored there in the first case below is a missing cell
  // and not a label.
  const Validity hole = Validity::from_fn(3, [](size_t i) { return i != 1; });
  // Each column breaks one rule alone: a missing label, a repeated label, or an unsupported type.
  // The float values are unique and complete, so their type is the sole reason for refusal.
  const struct { Column col; TarvoError want; } cases[] = {
      {Column::i64_with({1, 0, 2}, hole),
       TarvoError::invalid_value("cannot use a int64 column containing tarvo.NA as an index (a missing label has no "
                                 "int64 representation); drop or fill the NA rows first")},
      {Column::i64({1, 2, 1}),
       TarvoError::invalid_value(
           "cannot use a int64 column with duplicate labels as an index (label access assumes unique labels)")},
      {Column::f64({1, 2, 3}),
       TarvoError::type_mismatch("cannot use a float64 column as an index (only datetime / int64 / string)")},
  };
  for (const auto& c : cases) {
    DataFrame d = frame({{"k", c.col}, {"v", Column::f64({1, 2, 3})}});
    EXPECT_EQ(d.set_index("k").error(), c.want);
  }
  EXPECT_EQ(df.set_index("zz").error(), TarvoError::column_not_found("zz"));

  // Through an alias the index is named as asked; the only column leaves
  // a frame of no columns over the same rows.
  DataFrame one = frame({{"when", Column::datetime({5, 6})}});
  one.set_alias("t", "when");
  auto o = one.set_index("t");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->height(), 2u);
  EXPECT_EQ(o->width(), 0u);
  EXPECT_EQ(o->index().name, "t");
  EXPECT_TRUE(o->index().is_datetime());
}

// One row of 1.0 for each label. The values are sized in their own statement because the labels
// are moved away in the next.
DataFrame dated(std::vector<int64_t> labels, Tz tz) {
  std::vector<double> v(labels.size(), 1.0);
  return frame({{"v", Column::f64(v)}}, Index::datetime(std::move(labels), tz));
}

TEST(FrameZones, RequireDatetimeIndex) {
  DataFrame df = bars(2);
  EXPECT_EQ(df.set_index_tz(Tz::utc()).error(), TarvoError::type_mismatch("set_index_tz requires a DatetimeIndex"));
  EXPECT_EQ(df.tz_convert(Tz::utc()).error(), TarvoError::type_mismatch("tz_convert requires a DatetimeIndex"));
  EXPECT_EQ(df.tz_localize(Tz::utc()).error(), TarvoError::type_mismatch("tz_localize requires a DatetimeIndex"));
  EXPECT_EQ(dated({0}, Tz::naive()).tz_convert(Tz::utc()).error(),
            TarvoError::type_mismatch("cannot tz_convert a tz-naive DatetimeIndex; use tz_localize to anchor it first"));
  // The message shows the zone in its printed form: -19800 seconds is 5 hours 30 minutes west,
  // hence "-05:30". Localizing UTC to UTC is refused like the others.
  const struct { Tz tz; const char* msg; } aware[] = {
      {Tz::utc(), "index is already tz-aware (UTC); use tz_convert"},
      {Tz::fixed(-19800), "index is already tz-aware (-05:30); use tz_convert"},
      {*Tz::parse("Asia/Tokyo"), "index is already tz-aware (Asia/Tokyo); use tz_convert"},
  };
  for (const auto& c : aware) EXPECT_EQ(dated({0}, c.tz).tz_localize(Tz::utc()).error(), TarvoError::type_mismatch(c.msg));
}

TEST(FrameZones, ConvertAndSetKeepLabelsAndRecords) {
  Index named = Index::datetime({0, kNaT, 5}, Tz::utc());
  named.name = "t";
  DataFrame df = frame({{"v", Column::f64({1, 1, 1})}}, named);
  df.set_computed("v", record("v", 1, 3, std::vector<double>{2}));
  const Tz tokyo = *Tz::parse("Asia/Tokyo");
  // Both calls change the zone and leave the stored instants alone, NaT included. The records stay
  // valid because neither cells nor rows change.
  for (auto r : {df.tz_convert(tokyo), df.set_index_tz(tokyo)}) {
    ASSERT_TRUE(r);
    Index want = Index::datetime({0, kNaT, 5}, tokyo);
    want.name = "t";
    EXPECT_EQ(r->index(), want);
    EXPECT_EQ(r->computed(), df.computed());
  }
  EXPECT_EQ(df.index(), named);  // the source keeps its zone
  auto naive = df.set_index_tz(Tz::naive());
  ASSERT_TRUE(naive);
  EXPECT_TRUE(naive->index().as_datetime()->tz.is_naive());
}

TEST(FrameZones, Localize) {
  constexpr int64_t S = 1'000'000'000;
  // 2024-01-15 09:30:00.250 wall clock at +01:00 is 08:30:00.250 UTC.
  const int64_t wall = 1705311000 * S + 250'000'000;
  // Localizing reads the label as wall time and subtracts the offset: 09:30:00.250 minus 3600
  // seconds. NaT has no wall time and passes through.
  auto r = dated({wall, kNaT}, Tz::naive()).tz_localize(Tz::fixed(3600));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index(), Index::datetime({wall - 3600 * S, kNaT}, Tz::fixed(3600)));
  // Before the epoch the sub-second part is still a non-negative remainder.
  auto pre = dated({-S / 4}, Tz::naive()).tz_localize(Tz::utc());
  ASSERT_TRUE(pre);
  // -250,000,000 ns splits into second -1 and remainder 750,000,000, which add up to the same
  // label again.
  EXPECT_EQ(pre->index().as_datetime()->labels[0], -S / 4);

  const Tz paris = *Tz::parse("Europe/Paris");
  // Paris clocks jump from 02:00 to 03:00 that day, so this time never occurs.
  const int64_t gap = 1711852200 * S;  // 2024-03-31 02:30:00 wall clock
  // Clocks go back from 03:00 to 02:00 that day, so this time occurs twice. It gets the same error
  // as the gap, because no side is picked.
  const int64_t fold = 1729996200 * S;  // 2024-10-27 02:30:00 wall clock
  // In the third case the shifted second, 9223372036, still fits in nanoseconds, but adding
  // 999,999,999 exceeds the maximum, whose fraction is 854,775,807. In the fourth, subtracting an
  // hour falls below the minimum.
  const struct { int64_t label; Tz tz; const char* msg; } cases[] = {
      {gap, paris, "wall-clock 2024-03-31 02:30:00 does not exist in Europe/Paris (or is DST-ambiguous)"},
      {fold, paris, "wall-clock 2024-10-27 02:30:00 does not exist in Europe/Paris (or is DST-ambiguous)"},
      // The last second of the range with a sub-second part that carries past it.
      {(9223372036 - 3600) * S + 999'999'999, Tz::fixed(-3600),
       "wall-clock 2262-04-11 22:47:16 does not exist in -01:00 (or is DST-ambiguous)"},
      {std::numeric_limits<int64_t>::min() + 1, Tz::fixed(3600),
       "wall-clock 1677-09-21 00:12:43 does not exist in +01:00 (or is DST-ambiguous)"},
  };
  for (const auto& c : cases) {
    // The first label is convertible, so this also shows that one bad label fails the whole call.
    auto e = dated({0, c.label}, Tz::naive()).tz_localize(c.tz);
    ASSERT_FALSE(e) << c.msg;
    EXPECT_EQ(e.error(), TarvoError::invalid_value(c.msg));
  }
  auto last = dated({std::numeric_limits<int64_t>::max()}, Tz::naive()).tz_localize(Tz::utc());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->index().as_datetime()->labels[0], std::numeric_limits<int64_t>::max());
  // 01:30 is before the jump, when Paris is still one hour ahead of UTC, hence the second 3600
  // seconds subtracted below.
  auto ok = dated({gap - 3600 * S}, Tz::naive()).tz_localize(paris);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->index().as_datetime()->labels[0], gap - 3600 * S - 3600 * S);
}

TEST(FrameExport, RowMajorMatrices) {
  const Validity hole = Validity::from_fn(2, [](size_t i) { return i != 1; });
  DataFrame df = frame({{"f", Column::f64({NAN, 2.9})},
                        {"g", Column::f32({-2.9f, 1e30f})},
                        {"b", Column::bool_with({1, 1}, hole)},
                        {"i", Column::i32_with({-7, 5}, hole)},
                        {"t", Column::datetime({kNaT, 3})},
                        {"s", Column::str_with({"x", "y"}, {})}});
  const auto m = df.to_row_major_i64();
  EXPECT_EQ(m.rows, 2u);
  EXPECT_EQ(m.cols, 6u);
  const int64_t big = std::numeric_limits<int64_t>::max();
  // Cells run row by row. Floats are cut toward zero (-2.9 gives -2), NaN becomes 0, 1e30
  // saturates and strings give 0. Missing cells are not marked: the bool and int in row 1 export
  // their stored 1 and 5.
  EXPECT_EQ(m.data, (std::vector<int64_t>{0, -2, 1, -7, kNaT, 0, 2, big, 1, 5, 3, 0}));
  const auto f = df.to_row_major_f64();
  ASSERT_EQ(f.data.size(), 12u);
  EXPECT_TRUE(std::isnan(f.data[0]));
  // The float is widened, so the expected value is double(-2.9f), which differs from the double
  // -2.9.
  EXPECT_EQ(f.data[1], double(-2.9f));
  EXPECT_EQ(f.data[2], 1.0);
  EXPECT_EQ(f.data[3], -7.0);
  EXPECT_TRUE(std::isnan(f.data[4]));  // NaT is missing
  EXPECT_TRUE(std::isnan(f.data[5]));
  EXPECT_EQ(f.data[6], 2.9);
  // Cell (row, column) lies at row * 6 + column, so 8 is row 1, column 2. Unlike the integer
  // export, this one turns missing cells into NaN.
  EXPECT_TRUE(std::isnan(f.data[8]));  // missing bool
  EXPECT_TRUE(std::isnan(f.data[9]));  // missing int
  const auto none = bars(3).select({})->to_row_major_f64();
  EXPECT_TRUE(none.data.empty());
  EXPECT_EQ(none.cols, 0u);
}

}  // namespace
}  // namespace tarvo::core
