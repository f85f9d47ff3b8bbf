#include <cmath>
#include <compare>
#include <vector>

#include <gtest/gtest.h>

#include "core/column/order.hpp"
#include "core/column_fixture.hpp"

namespace tarvo::core {
namespace {

using fixture::kNaN;
using fixture::missing;

TEST(ColumnCmpAt, OrdersEachDType) {
  using W = std::weak_ordering;
  struct Case {
    const char* what;
    Column c;
    W want;  // row 0 against row 1
  };
  Case cases[] = {
      {"NaN against a number", Column::f64({kNaN, 1.0}), W::equivalent},
      {"NaN against NaN", Column::f64({kNaN, kNaN}), W::equivalent},
      {"signed zeros", Column::f32({-0.0f, 0.0f}), W::equivalent},
      {"floats", Column::f32({-1.0f, 0.5f}), W::less},
      {"bools", Column::bool_({0, 1}), W::less},
      {"int64", Column::i64({5, -5}), W::greater},
      {"int32", Column::i32({-2, -2}), W::equivalent},
      {"prefix first", Column::str_with({"ab", "abc"}, {}), W::less},
      {"bytes unsigned", Column::str_with({"\xff", "a"}, {}), W::greater},
      {"missing str stores empty", Column::str_with({"", "a"}, missing(2, {1})), W::less},
      {"NaT first", Column::datetime({kNaT, -1}), W::less},
  };
  for (auto& c : cases) EXPECT_EQ(c.c.cmp_at(0, 1), c.want) << c.what;
}

TEST(ColumnCumExtreme, RunsOverPresentRows) {
  auto f = Column::f64({1.0, kNaN, 3.0, 2.0}).cum_extreme(true);
  EXPECT_TRUE(f.equals(Column::f64({1.0, kNaN, 3.0, 3.0})));

  auto z = Column::f64({0.0, -0.0}).cum_extreme(true).to_f64_vec();
  EXPECT_FALSE(std::signbit(z[1])) << "an equal later value does not replace the extreme";

  auto i = Column::i64_with({0, 5, 3, 4}, missing(4, {0})).cum_extreme(false);
  EXPECT_TRUE(i.equals(Column::i64_with({0, 5, 3, 3}, missing(4, {0}))));

  auto s = Column::str_with({"b", "x", "a", "c"}, missing(4, {1})).cum_extreme(false);
  EXPECT_TRUE(s.equals(Column::str_with({"b", "", "a", "a"}, missing(4, {1}))));

  auto b = Column::bool_({0, 1, 0}).cum_extreme(true);
  EXPECT_TRUE(b.equals(Column::bool_({0, 1, 1})));

  auto d = Column::datetime({5, kNaT, 9, 1}).cum_extreme(false);
  EXPECT_TRUE(d.equals(Column::datetime({5, kNaT, 5, 1})));

  Column none = Column::na_of(DType::I32, 3);
  EXPECT_TRUE(none.cum_extreme(true).equals(none));
  EXPECT_EQ(Column::f64({}).cum_extreme(true).len(), 0u);
}

TEST(ColumnGroupRecords, GroupsByValueInFirstAppearanceOrder) {
  using G = std::vector<GroupRecord>;
  struct Case {
    const char* what;
    Column c;
    G want;
  };
  Case cases[] = {
      {"floats merge zeros", Column::f64({1.0, kNaN, 1.0, -0.0, 0.0, kNaN}),
       G{{0, 2, false}, {1, 2, true}, {3, 2, false}}},
      {"missing str apart from empty", Column::str_with({"b", "", "", "b"}, missing(4, {1})),
       G{{0, 2, false}, {1, 1, true}, {2, 1, false}}},
      {"float32", Column::f32({0.0f, -0.0f, 2.5f}), G{{0, 2, false}, {2, 1, false}}},
      {"int64 missing stores 0", Column::i64_with({0, 0, 7}, missing(3, {1})),
       G{{0, 1, false}, {1, 1, true}, {2, 1, false}}},
      {"bool", Column::bool_({1, 0, 1, 1}), G{{0, 3, false}, {1, 1, false}}},
      {"datetime", Column::datetime({kNaT, 3, 3, kNaT}), G{{0, 2, true}, {1, 2, false}}},
      {"empty", Column::i32({}), G{}},
  };
  for (auto& c : cases) EXPECT_EQ(c.c.group_records(), c.want) << c.what;
}

}  // namespace
}  // namespace tarvo::core
