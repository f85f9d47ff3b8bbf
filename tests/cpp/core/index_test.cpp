/*
 * Checks how a row index is built from a column, searched by label, cut, grown, sorted, read back
 * and compared. Labels come in four kinds: a range that counts from 0, int64, text, and datetime
 * with a zone. Most tests walk a table of cases and compare whole indexes, so equality, which
 * covers kind, labels, zone and name, carries much of the checking and has its own test at the
 * end. The rule that separates the kinds is uniqueness: building from a column or appending
 * refuses repeated int64 and text labels, while datetime labels may repeat and may be kNaT.
 */
#include "core/index.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace tarvo::core {
namespace {

using Labels = std::vector<int64_t>;

// These accessors return a reference into ix, so a temporary index may be passed only where the
// labels are used within the same full expression. std::get throws if the index is of another
// kind, and a range index does not count as I64.
const std::vector<int64_t>& i64_labels(const Index& ix) { return std::get<IndexKind::I64>(ix.kind.data).labels; }
const std::vector<std::string>& str_labels(const Index& ix) { return std::get<IndexKind::Str>(ix.kind.data).labels; }
const std::vector<int64_t>& dt_labels(const Index& ix) { return std::get<IndexKind::Datetime>(ix.kind.data).labels; }

// The callback answers true for rows that are present, so the mask has exactly one missing row
// when row < n.
Validity missing_at(size_t n, size_t row) {
  return Validity::from_fn(n, [&](size_t i) { return i != row; });
}

TEST(IndexFromColumn, KindsAndErrors) {
  auto ok = Index::from_column_tz(Column::i64({3, 1, 2}), Tz::utc());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, Index::i64({3, 1, 2}));
  EXPECT_FALSE(ok->name);

  // A repeated instant and a kNaT are both accepted here, while the int64 and text cases below are
  // refused for a repeat or a missing row. The zone passed in becomes part of the index.
  auto dt = Index::from_column_tz(Column::datetime({5, kNaT, 5}), Tz::fixed(3600));
  ASSERT_TRUE(dt);
  EXPECT_EQ(*dt, Index::datetime({5, kNaT, 5}, Tz::fixed(3600)));

  auto st = Index::from_column_tz(Column::str_with({"a", "b"}, {}), Tz::naive());
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, Index::str({"a", "b"}));

  // Each entry pins the full error, kind and text. The missing-row entries hold distinct stored
  // values, {1, 0, 3} for instance, so the mask alone is what gets them refused.
  const struct { Column col; TarvoError want; } cases[] = {
      {Column::i64_with({1, 0, 3}, missing_at(3, 1)),
       TarvoError::invalid_value("cannot use a int64 column containing tarvo.NA as an index (a missing label has no "
                                 "int64 representation); drop or fill the NA rows first")},
      {Column::str_with({"a", ""}, missing_at(2, 1)),
       TarvoError::invalid_value("cannot use a str column containing tarvo.NA as an index (a missing label has no str "
                                 "representation); drop or fill the NA rows first")},
      {Column::i64({4, 5, 4}),
       TarvoError::invalid_value(
           "cannot use a int64 column with duplicate labels as an index (label access assumes unique labels)")},
      {Column::str_with({"x", "y", "x"}, {}),
       TarvoError::invalid_value(
           "cannot use a str column with duplicate labels as an index (label access assumes unique labels)")},
      {Column::f64({1.0}),
       TarvoError::type_mismatch("cannot use a float64 column as an index (only datetime / int64 / string)")},
      {Column::f32({1.0f}),
       TarvoError::type_mismatch("cannot use a float32 column as an index (only datetime / int64 / string)")},
      {Column::bool_({1}),
       TarvoError::type_mismatch("cannot use a bool column as an index (only datetime / int64 / string)")},
      {Column::i32({1}),
       TarvoError::type_mismatch("cannot use a int32 column as an index (only datetime / int64 / string)")},
  };
  for (const auto& c : cases) {
    auto r = Index::from_column_tz(c.col, Tz::naive());
    ASSERT_FALSE(r) << c.want.text;
    EXPECT_EQ(r.error(), c.want);
  }
  EXPECT_TRUE(index::require_unique_labels(Labels{1, 2, 3}));
  // The helper works on bare labels and does not know the column's dtype, so just the error kind
  // is compared.
  EXPECT_EQ(index::require_unique_labels(Labels{1, 2, 1}).error().kind, ErrorKind::InvalidValue);
}

TEST(IndexLookup, PositionOf) {
  const Index r = Index::range(3);
  EXPECT_EQ(r.position_of(int64_t{2}), 2u);
  EXPECT_FALSE(r.position_of(int64_t{3}));
  EXPECT_FALSE(r.position_of(int64_t{-1}));
  EXPECT_FALSE(r.position_of(std::string("0")));
  const Index dt = Index::datetime({7, 9, 7}, Tz::utc());
  EXPECT_EQ(dt.position_of(int64_t{7}), 0u);  // first of a repeated label
  EXPECT_EQ(dt.position_of(int64_t{9}), 1u);
  const Index s = Index::str({"b", "a"});
  EXPECT_EQ(s.position_of(std::string("a")), 1u);
  EXPECT_FALSE(s.position_of(std::string("A")));
  EXPECT_FALSE(s.position_of(int64_t{0}));
  // Lookups do not convert between label kinds: the text "1" does not find the integer 1, and
  // asking with the wrong kind gives no position, not an error.
  EXPECT_FALSE(Index::i64({1}).position_of(std::string("1")));
}

// Both bounds are inclusive, while the result is a half-open row range. For {10, 20, 30, 40},
// bounds 15 to 30 start at row 1 and end after row 2, giving {1, 3}.
TEST(IndexLookup, LabelSlice) {
  using B = std::optional<Label>;
  const Index ints = Index::i64({10, 20, 30, 40});
  // With 20 to 30, row 0 holds 30, which is not below 20, and row 3 holds 20, which is not above
  // 30, so all four rows are returned, 10 and 40 included. With 35 to 25 the start lands on the 40
  // at row 2 and the end after the 20 at row 3, giving {2, 4} although the bounds are crossed.
  const Index unsorted = Index::i64({30, 10, 40, 20});
  const Index range = Index::range(5);
  const Index strs = Index::str({"a", "ab", "b", "c"});
  // The kNaT in row 0 is dropped by a start of 0 but kept when the start is open, as the last two
  // cases show.
  const Index dts = Index::datetime({kNaT, 100, 200}, Tz::utc());
  const struct { const Index* ix; B start, stop; std::pair<size_t, size_t> want; } cases[] = {
      {&ints, int64_t{15}, int64_t{30}, {1, 3}},
      {&ints, int64_t{50}, std::nullopt, {4, 4}},
      {&ints, std::nullopt, int64_t{5}, {0, 0}},
      {&ints, std::string("x"), int64_t{20}, {0, 2}},  // a bound of the other variant is ignored
      {&ints, int64_t{20}, std::string("x"), {1, 4}},
      {&ints, int64_t{40}, int64_t{10}, {3, 3}},
      {&ints, std::nullopt, std::nullopt, {0, 4}},
      {&unsorted, int64_t{20}, int64_t{30}, {0, 4}},  // prefix and suffix rule
      {&unsorted, int64_t{35}, int64_t{15}, {2, 2}},
      {&unsorted, int64_t{35}, int64_t{25}, {2, 4}},
      {&range, int64_t{1}, int64_t{3}, {1, 4}},
      {&range, int64_t{-5}, int64_t{100}, {0, 5}},
      {&range, int64_t{7}, std::nullopt, {5, 5}},
      {&range, std::nullopt, int64_t{-1}, {0, 0}},
      {&range, int64_t{2}, int64_t{std::numeric_limits<int64_t>::max()}, {2, 5}},
      {&strs, std::string("a"), std::string("b"), {0, 3}},
      {&strs, std::string("aa"), std::string("bz"), {1, 3}},
      {&strs, int64_t{1}, std::string("ab"), {0, 2}},
      {&dts, int64_t{0}, std::nullopt, {1, 3}},  // NaT sorts below every instant
      {&dts, std::nullopt, int64_t{150}, {0, 2}},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].ix->label_slice(cases[i].start, cases[i].stop), cases[i].want) << "case " << i;
}

TEST(IndexRows, TakeAndSliceKeepNameAndZone) {
  Index r = Index::range(10);
  r.name = "t";
  const size_t pos[] = {4, 1};
  Index taken = r.take(pos);
  // Gathered rows are in general not a count from 0, so the result stores its labels explicitly as
  // int64.
  EXPECT_EQ(i64_labels(taken), (Labels{4, 1}));
  EXPECT_EQ(taken.name, "t");

  // A range index can only describe labels that start at 0. The cut from row 3 therefore turns
  // into stored labels, while the cut from row 0 below stays a range.
  EXPECT_EQ(i64_labels(r.slice(3, 6)), (Labels{3, 4, 5}));
  EXPECT_TRUE(r.slice(0, 6).is_range());
  EXPECT_EQ(r.slice(0, 6).len(), 6u);
  EXPECT_EQ(r.slice(4, 4).len(), 0u);
  EXPECT_EQ(r.slice(3, 6).name, "t");

  Index dt = Index::datetime({1, 2, 3}, Tz::fixed(-3600));
  const Index cut = dt.slice(1, 3);
  EXPECT_EQ(cut, Index::datetime({2, 3}, Tz::fixed(-3600)));
  // Positions may repeat and come in any order, so take can produce repeated labels; it does not
  // apply the uniqueness rule.
  const size_t rev[] = {2, 2, 0};
  EXPECT_EQ(dt.take(rev), Index::datetime({3, 3, 1}, Tz::fixed(-3600)));
  EXPECT_EQ(str_labels(Index::str({"a", "b", "c"}).slice(1, 2)), (std::vector<std::string>{"b"}));
}

// A range on the right is not taken literally but continues the receiver's labels from the last
// one plus one: {5, 9} plus two rows gives 10 and 11. An empty receiver starts at 0, and after the
// largest int64 the count wraps to the smallest. For datetimes the receiver's zone wins and the
// stored instants are copied unchanged.
TEST(IndexExtend, KindPairs) {
  const struct { Index a, b, want; } cases[] = {
      {Index::range(2), Index::range(3), Index::range(5)},
      {Index::i64({5, 9}), Index::range(2), Index::i64({5, 9, 10, 11})},
      {Index::i64({}), Index::range(2), Index::i64({0, 1})},
      {Index::i64({5}), Index::i64({1, 2}), Index::i64({5, 1, 2})},
      {Index::range(2), Index::i64({7}), Index::i64({0, 1, 7})},
      {Index::str({"a"}), Index::str({"b", "c"}), Index::str({"a", "b", "c"})},
      {Index::datetime({1, kNaT}, Tz::utc()), Index::datetime({1, kNaT}, Tz::fixed(60)),
       Index::datetime({1, kNaT, 1, kNaT}, Tz::utc())},
      {Index::i64({std::numeric_limits<int64_t>::max()}), Index::range(1),
       Index::i64({std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Index a = cases[i].a;
    a.name = "keep";
    Index b = cases[i].b;
    b.name = "other";
    ASSERT_TRUE(a.extend(b)) << "case " << i;
    // Equality includes the name, so the expected index needs the receiver's name; "other" from
    // the appended index must not show up.
    Index want = cases[i].want;
    want.name = "keep";
    EXPECT_EQ(a, want) << "case " << i;
  }
}

// The first nine cases fail on the pairing of kinds, the rest on a label. The label check also
// covers repeats inside the appended batch, as with {3, 3}. In the case {5, 9, 3} plus a range of
// three, the new labels would be 4, 5 and 6, counted from the last label 3 and not from the
// largest, so 5 collides.
TEST(IndexExtend, RefusalsLeaveTheReceiverUnchanged) {
  const std::string str_msg = "cannot append a string index to a non-string index";
  const struct { Index a, b; TarvoError want; } cases[] = {
      {Index::str({"a"}), Index::i64({1}), TarvoError::shape(str_msg)},
      {Index::str({"a"}), Index::range(1), TarvoError::shape(str_msg)},
      {Index::str({"a"}), Index::datetime({1}, Tz::utc()), TarvoError::shape(str_msg)},
      {Index::range(1), Index::str({"a"}), TarvoError::shape(str_msg)},
      {Index::datetime({1}, Tz::utc()), Index::str({"a"}), TarvoError::shape(str_msg)},
      {Index::range(1), Index::datetime({1}, Tz::utc()),
       TarvoError::shape("cannot append a datetime index to a non-datetime index")},
      {Index::i64({1}), Index::datetime({1}, Tz::utc()),
       TarvoError::shape("cannot append a datetime index to a non-datetime index")},
      {Index::datetime({1}, Tz::utc()), Index::range(1),
       TarvoError::shape("cannot append a non-datetime index to a datetime index")},
      {Index::datetime({1}, Tz::utc()), Index::i64({1}),
       TarvoError::shape("cannot append a non-datetime index to a datetime index")},
      {Index::i64({1, 2}), Index::i64({3, 2}),
       TarvoError::invalid_value("cannot append: label 2 is already in the index")},
      {Index::i64({1, 2}), Index::i64({3, 3}),
       TarvoError::invalid_value("cannot append: label 3 is already in the index")},
      {Index::i64({5, 9, 3}), Index::range(3),
       TarvoError::invalid_value("cannot append: label 5 is already in the index")},
      {Index::range(3), Index::i64({-1, 1}),
       TarvoError::invalid_value("cannot append: label 1 is already in the index")},
      {Index::str({"a", "b\n"}), Index::str({"c", "b\n"}),
       TarvoError::invalid_value("cannot append: label \"b\\n\" is already in the index")},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Index a = cases[i].a;
    // Taken before the call, because a batch such as {3, 2} fails on its second label, after 3 was
    // already found acceptable; nothing of it may stay behind.
    const Index before = a;
    auto r = a.extend(cases[i].b);
    ASSERT_FALSE(r) << "case " << i;
    EXPECT_EQ(r.error(), cases[i].want) << "case " << i;
    EXPECT_EQ(a, before) << "case " << i;
    // A refused label leaves no trace in the label set: the rest still appends.
    if (auto* k = std::get_if<IndexKind::I64>(&a.kind.data)) {
      // No case contains 100, so the first append must succeed and the second must be refused,
      // which shows that the label set still records new labels. Receivers that are ranges, text
      // or datetimes skip this block. The pointer k stays valid because an int64 append keeps the
      // I64 alternative in place.
      ASSERT_TRUE(a.extend(Index::i64({100})));
      EXPECT_EQ(k->labels.back(), 100);
      EXPECT_FALSE(a.extend(Index::i64({100})));
    }
  }
}

TEST(IndexExtend, LabelSetIsCopiedOnWrite) {
  auto built = Index::from_column_tz(Column::i64({1, 2}), Tz::naive());
  ASSERT_TRUE(built);
  Index a = *built;
  Index b = a;  // shares the label set
  // This append has to give a its own label set first. If 3 went into the shared one, the append
  // to b on the next line would be refused as a duplicate.
  ASSERT_TRUE(a.extend(Index::i64({3})));
  EXPECT_TRUE(b.extend(Index::i64({3})));  // b never saw 3
  EXPECT_FALSE(a.extend(Index::i64({3})));
  // Labels of a gathered index (which may repeat) still take appends.
  const size_t pos[] = {0, 0};
  Index t = Index::i64({4}).take(pos);
  EXPECT_TRUE(t.extend(Index::i64({5})));
  EXPECT_EQ(i64_labels(t), (Labels{4, 4, 5}));
  // Appending an index to itself.
  Index s = Index::datetime({1, 2}, Tz::utc());
  // Source and destination are the same vector here. Growing it may reallocate, so extend cannot
  // rely on iterators into the source taken before the growth. Datetime is used because the
  // repeated labels would be refused for int64.
  ASSERT_TRUE(s.extend(s));
  EXPECT_EQ(dt_labels(s), (Labels{1, 2, 1, 2}));
}

// The sort is stable in both directions, so descending is not the reverse of ascending. For {3,
// -1, 3, 0}, ascending gives {1, 3, 0, 2}, and descending gives {0, 2, 3, 1} with the equal 3s
// still in row order. kNaT goes last either way, although it compares below every instant in label
// slices.
TEST(IndexOrder, Argsort) {
  using P = std::vector<size_t>;
  const int64_t t1 = 100, t3 = 300;
  const struct { Index ix; bool asc; P want; } cases[] = {
      {Index::datetime({t1, kNaT, t3, t1}, Tz::utc()), false, {2, 0, 3, 1}},
      {Index::datetime({t1, kNaT, t3, t1, kNaT}, Tz::utc()), true, {0, 3, 2, 1, 4}},
      {Index::range(3), false, {2, 1, 0}},
      {Index::range(3), true, {0, 1, 2}},
      {Index::i64({3, -1, 3, 0}), true, {1, 3, 0, 2}},
      {Index::i64({3, -1, 3, 0}), false, {0, 2, 3, 1}},
      {Index::str({"b", "ab", "a", "\xff", "b"}), true, {2, 1, 0, 4, 3}},  // bytes, unsigned
      {Index::str({"b", "ab", "a", "b"}), false, {0, 3, 1, 2}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].ix.argsort(cases[i].asc), cases[i].want) << i;
}

TEST(IndexRead, LabelAtAndToColumn) {
  EXPECT_EQ(Index::range(4).label_at(3), Label(int64_t{3}));
  EXPECT_EQ(Index::str({"x"}).label_at(0), Label(std::string("x")));
  // Instants use the same integer alternative of Label as int64 labels, so a label by itself does
  // not tell the two kinds apart.
  EXPECT_EQ(Index::datetime({kNaT}, Tz::utc()).label_at(0), Label(kNaT));

  Index r = Index::range(3);
  r.name = "n";
  EXPECT_TRUE(r.to_column().equals(Column::i64({0, 1, 2})));
  EXPECT_TRUE(Index::datetime({1, kNaT}, Tz::utc()).to_column().equals(Column::datetime({1, kNaT})));
  const Column s = Index::str({"a", "bc"}).to_column();
  EXPECT_TRUE(s.equals(Column::str_with({"a", "bc"}, {})));
  // Index labels cannot be missing, so the column made from them carries no validity mask at all,
  // not a mask with every row set.
  EXPECT_EQ(s.validity()->present(), false);
  EXPECT_EQ(Index::range(2).kind.to_i64_labels(), (Labels{0, 1}));
  // Text has no integer form, so the call returns an error value that the caller must check before
  // using the labels.
  EXPECT_EQ(Index::str({"a"}).kind.to_i64_labels().error().text,
            "internal error: entered unreachable code: string indexes have no i64 labels");
}

TEST(IndexEquality, NamesKindsAndZones) {
  Index a = Index::i64({1, 2});
  Index b = Index::i64({1, 2});
  EXPECT_EQ(a, b);
  b.name = "x";
  EXPECT_NE(a, b);
  // Both hold the labels 0 and 1, but a range and stored int64 labels are different kinds and so
  // never equal. Code that compares an index after a cut has to allow for this change of kind.
  EXPECT_NE(Index::range(2), Index::i64({0, 1}));
  EXPECT_NE(Index::datetime({1}, Tz::utc()), Index::datetime({1}, Tz::fixed(3600)));
  EXPECT_NE(Index::datetime({1}, Tz::named(1)), Index::datetime({1}, Tz::named(2)));
  EXPECT_NE(Index::datetime({1}, Tz::fixed(60)), Index::datetime({1}, Tz::fixed(120)));
  EXPECT_EQ(Index::datetime({1}, Tz::naive()), Index::datetime({1}, Tz::naive()));
  EXPECT_NE(Index::datetime({1}, Tz::naive()), Index::datetime({1}, Tz::utc()));
}

}  // namespace
}  // namespace tarvo::core
