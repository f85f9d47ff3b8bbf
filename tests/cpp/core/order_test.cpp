/*
 * Checks comparison, running extremes, grouping, sorting and monotonic tests on columns of several
 * dtypes. Hand-written tables pin the edge cases, while random_columns supplies larger inputs for
 * reference_order and reference_groups, slow restatements of the rules that argsort_values and
 * group_records must match. Both references rest on cmp_at, so its own table comes first and a
 * change there moves the expected results too. argsort_head is in turn judged against
 * argsort_values, which makes a fault in the full sort show up in both.
 */
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/column/order.hpp"
#include "core/column_fixture.hpp"

namespace tarvo::core {
namespace {

using fixture::kNaN;
using fixture::missing;

// cmp_at looks at stored values and does not rank missing rows. NaN comes out equivalent to any
// number, which is no usable sort order: 1.0 and 2.0 would both tie with NaN yet differ from each
// other. Callers therefore have to split off the missing rows before they compare.
TEST(ColumnCmpAt, OrdersEachDType) {
  using W = std::weak_ordering;
  struct Case {
    const char* what;
    Column c;
    W want;  // row 0 against row 1
  };
  // Texts compare byte by byte as unsigned values, so 0xff (255) is above 'a' (97) even where char
  // is signed. A missing text is compared as the empty string it stores, and NaT sorts below the
  // instant -1.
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

// The flag picks a running maximum (true) or minimum (false). A missing row stays missing in the
// result but does not reset the run: the minimum over 5, NaT, 9, 1 gives 5, NaT, 5, 1.
TEST(ColumnCumExtreme, RunsOverPresentRows) {
  auto f = Column::f64({1.0, kNaN, 3.0, 2.0}).cum_extreme(true);
  EXPECT_TRUE(f.equals(Column::f64({1.0, kNaN, 3.0, 3.0})));

  auto z = Column::f64({0.0, -0.0}).cum_extreme(true).to_f64_vec();
  EXPECT_FALSE(std::signbit(z[1])) << "an equal later value does not replace the extreme";

  // The missing first row stores 0, which is below all the present values. Were it read, the
  // minimum would be stuck at 0 instead of running 5, 3, 3.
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
  // A record holds the first row, the count and the missing flag. In the first case 1.0 sits in
  // rows 0 and 2, NaN in rows 1 and 5, and the two zeros in rows 3 and 4. Missing rows share one
  // group, placed by its first row like the others, and kept apart from present rows that store
  // the same value.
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


// Random columns of every dtype with missing cells, ties, signed zeros and
// texts sharing long prefixes, short and long enough for the radix paths.
std::vector<Column> random_columns(size_t n, uint32_t seed) {
  // The generator is seeded from the argument alone, so a failing size can be run again with the
  // same data.
  std::mt19937_64 rng(seed);
  auto pick = [&](uint64_t m) { return rng() % m; };
  std::vector<double> f(n);
  std::vector<float> g(n);
  std::vector<int64_t> i(n), t(n);
  std::vector<int32_t> j(n);
  std::vector<uint8_t> b(n);
  std::vector<std::string> s(n);
  // Only the integer, bool and text columns use these gaps. The float and datetime columns mark
  // their missing rows in the values themselves, with NaN and NaT.
  std::vector<bool> gap(n);
  const std::string stem(20, 'q');
  for (size_t r = 0; r < n; ++r) {
    gap[r] = pick(10) == 0;
    const double x = static_cast<double>(pick(200)) - 100.0;
    // x is a whole number from -100 to 99, so the quotient has just 200 possible values from -25
    // to 24.75. Longer columns are thus bound to contain ties, which is what shows whether a sort
    // is stable.
    f[r] = pick(50) == 0 ? kNaN : pick(40) == 0 ? -0.0 : x / 4.0;
    g[r] = pick(50) == 0 ? std::nanf("") : static_cast<float>(x);
    // About two thirds of the values lie in 2^53 to 2^53 + 4, where neighbouring integers can
    // round to the same double. A sort or grouping that went through double would merge them. The
    // rest span all 64 bits.
    i[r] = pick(3) == 0 ? static_cast<int64_t>(rng()) : (int64_t{1} << 53) + static_cast<int64_t>(pick(5));
    j[r] = static_cast<int32_t>(rng());
    t[r] = pick(30) == 0 ? kNaT : static_cast<int64_t>(pick(1000)) - 500;
    b[r] = static_cast<uint8_t>(pick(2));
    // The shapes are short digits, digits behind a shared prefix of 20 bytes, prefixes of that
    // stem with up to two zero bytes at the end, and texts whose first byte can be anything. The
    // third shape gives texts that differ only in length or in trailing zeros.
    switch (pick(4)) {
      case 0: s[r] = std::to_string(pick(100)); break;
      case 1: s[r] = stem + std::to_string(pick(30)); break;
      case 2: s[r] = stem.substr(0, pick(21)) + std::string(pick(3), '\0'); break;
      default: s[r] = std::string(1, static_cast<char>(pick(256))) + std::to_string(pick(5)); break;
    }
  }
  auto m = [&] { return Validity::from_fn(n, [&](size_t r) { return !gap[r]; }); };
  return {Column::f64(f), Column::f32(g), Column::i64_with(i, m()), Column::i32_with(j, m()),
          Column::datetime(t), Column::bool_with(b, m()), Column::str_with(s, m())};
}

// The order by definition: present rows by cmp_at in a stable sort (the
// comparison reversed for descending), then the missing rows in row order.
std::vector<size_t> reference_order(const Column& c, bool ascending, NaPosition na) {
  std::vector<size_t> present, gaps;
  // Splitting first keeps cmp_at away from missing rows, where its answers would break the strict
  // weak ordering that std::stable_sort requires.
  for (size_t r = 0; r < c.len(); ++r) (c.is_valid(r) ? present : gaps).push_back(r);
  std::stable_sort(present.begin(), present.end(), [&](size_t a, size_t b) {
    // Swapping the operands keeps ties in row order. Reversing a finished ascending order would
    // not: for 2, 1, 2 it turns 1, 0, 2 into 2, 0, 1, while the wanted order is 0, 2, 1.
    return ascending ? c.cmp_at(a, b) < 0 : c.cmp_at(b, a) < 0;
  });
  if (na == NaPosition::First) {
    gaps.insert(gaps.end(), present.begin(), present.end());
    return gaps;
  }
  present.insert(present.end(), gaps.begin(), gaps.end());
  return present;
}

TEST(ArgsortValues, MatchesTheStableDefinition) {
  for (size_t n : {0, 1, 2, 7, 47, 48, 300, 5000, 70000}) {
    // The size doubles as the seed, so the n in a failure message is enough to rebuild the column.
    for (const Column& c : random_columns(n, static_cast<uint32_t>(n))) {
      for (bool asc : {true, false})
        for (NaPosition na : {NaPosition::Last, NaPosition::First})
          ASSERT_EQ(argsort_values(c, asc, na), reference_order(c, asc, na))
              << dtype_name(c.dtype()) << " n=" << n << " asc=" << asc << " first=" << (na == NaPosition::First);
    }
  }
}

TEST(ArgsortValues, Cases) {
  struct Case {
    const char* what;
    Column c;
    bool asc;
    std::vector<size_t> want;
  };
  // As doubles, 2^53 + 1 and 2^53 are equal and would keep row order 0, 1; the wanted 1, 0 needs
  // an exact integer comparison. In the text case "ab" comes before "ab" with a zero byte, so
  // length has to count even when the extra byte is 0.
  Case cases[] = {
      {"descending keeps ties in row order", Column::i64({2, 1, 2}), false, {0, 2, 1}},
      {"signed zeros tie", Column::f64({0.0, -0.0, -1.0, 0.0}), true, {2, 0, 1, 3}},
      {"infinities", Column::f64({INFINITY, -INFINITY, kNaN, 1.0}), true, {1, 3, 0, 2}},
      {"beyond 2^53 exactly", Column::i64({(int64_t{1} << 53) + 1, int64_t{1} << 53}), true, {1, 0}},
      {"extremes of int64", Column::i64({INT64_MAX, INT64_MIN, 0}), true, {1, 2, 0}},
      {"prefix first, bytes unsigned", Column::str_with({"\xff", "ab", "a", "", std::string("ab\0", 3)}, {}), true, {3, 2, 1, 4, 0}},
      {"NaT last", Column::datetime({kNaT, 5, -5}), true, {2, 1, 0}},
      {"bools descending", Column::bool_({0, 1, 0, 1}), false, {1, 3, 0, 2}},
  };
  for (auto& c : cases) EXPECT_EQ(argsort_values(c.c, c.asc, NaPosition::Last), c.want) << c.what;
}

TEST(ArgsortValues, LongEqualTextsSortWithoutDeepRecursion) {
  const std::string big(200000, 'x');
  // The texts agree on their first 199999 bytes, so a sort that recursed once per byte would go
  // that deep. Row 64 is one byte short and must come first, row 37 is one byte longer and must
  // come last, and the 98 equal ones between them stay in row order.
  std::vector<std::string> v(100, big);
  v[37] = big + "a";
  v[64] = big.substr(0, 199999);
  Column c = Column::str_with(v, {});
  std::vector<size_t> got = argsort_values(c, true, NaPosition::Last);
  EXPECT_EQ(got, reference_order(c, true, NaPosition::Last));
  EXPECT_EQ(got.front(), 64u);
  EXPECT_EQ(got.back(), 37u);
}

TEST(ArgsortHead, IsTheHeadOfTheFullOrder) {
  for (size_t n : {0, 5, 300, 20000}) {
    for (const Column& c : random_columns(n, static_cast<uint32_t>(n + 1))) {
      for (bool asc : {true, false}) {
        const std::vector<size_t> full = argsort_values(c, asc, NaPosition::Last);
        const size_t present = n - c.null_count();
        // The values of k run from nothing to past the end. With n + 3 the result is simply the
        // whole order.
        for (size_t k : {size_t{0}, size_t{1}, size_t{10}, n / 20, n / 2, n, n + 3}) {
          std::vector<size_t> want(full.begin(), full.begin() + std::min(k, n));
          ASSERT_EQ(argsort_head(c, k, asc), want) << dtype_name(c.dtype()) << " n=" << n << " k=" << k;
          // Missing rows are at the end of the full order, so cutting to the present count removes
          // exactly those. With 5 rows, 2 of them missing, and k = 4, the default call returns 4
          // rows and the call with false returns 3.
          want.resize(std::min(want.size(), present));
          ASSERT_EQ(argsort_head(c, k, asc, false), want) << dtype_name(c.dtype()) << " n=" << n << " k=" << k;
        }
      }
    }
  }
}

// Ties are allowed in both directions, so a constant or empty column is both rising and falling.
// One missing row makes both answers false, even when it is the only row.
TEST(IsMonotonic, UsesTheColumnsOwnOrder) {
  struct Case {
    const char* what;
    Column c;
    bool inc, dec;
  };
  const int64_t big = int64_t{1} << 53;
  // The two instants near 1.7e18 differ by 1, while doubles of that size are 256 apart, so they
  // must be compared as integers.
  Case cases[] = {
      {"empty", Column::f64({}), true, true},
      {"one missing row", Column::f64({kNaN}), false, false},
      {"ties", Column::i64({1, 1, 2}), true, false},
      {"falling ties", Column::i32({3, 3, 1}), false, true},
      {"missing int", Column::i64_with({1, 0, 2}, missing(3, {1})), false, false},
      {"signed zeros are equal", Column::f64({0.0, -0.0, 0.0}), true, true},
      {"beyond 2^53", Column::i64({big + 1, big}), false, true},
      {"texts", Column::str_with({"a", "ab", "b"}, {}), true, false},
      {"one text", Column::str_with({"a"}, {}), true, true},
      {"missing text", Column::str_with({"a", ""}, missing(2, {1})), false, false},
      {"instants 1 ns apart", Column::datetime({1'700'000'000'000'000'001, 1'700'000'000'000'000'000}), false, true},
      {"NaT", Column::datetime({1, kNaT}), false, false},
      {"bools", Column::bool_({0, 1, 1}), true, false},
      {"float32", Column::f32({2.0f, 1.0f}), false, true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(is_monotonic(c.c, true), c.inc) << c.what;
    EXPECT_EQ(is_monotonic(c.c, false), c.dec) << c.what;
  }
}

// Groups by definition: a record per distinct value in first-appearance order.
std::vector<GroupRecord> reference_groups(const Column& c) {
  std::vector<GroupRecord> out;
  for (size_t r = 0; r < c.len(); ++r) {
    bool found = false;
    for (auto& g : out) {
      // The missing flag is tested before cmp_at, because cmp_at would call a NaN equal to
      // whichever number it met and join the two groups.
      const bool same = c.is_valid(r) ? (!g.is_missing && c.cmp_at(g.first_row, r) == 0) : g.is_missing;
      if (same) {
        ++g.count;
        found = true;
        break;
      }
    }
    if (!found) out.push_back({r, 1, !c.is_valid(r)});
  }
  return out;
}

TEST(ColumnGroupRecords, MatchesTheDefinitionOnEveryPath) {
  std::mt19937_64 rng(5);
  std::vector<int64_t> dense(3000), wide(3000);
  for (auto& x : dense) x = static_cast<int64_t>(rng() % 700) - 300;           // a table by value
  for (auto& x : wide) x = static_cast<int64_t>(rng() % 900) * (int64_t{1} << 50);  // hashed
  std::vector<Column> cols = random_columns(2000, 9);
  cols.push_back(Column::i64(dense));
  cols.push_back(Column::i64_with(wide, missing(3000, {0, 17, 2999})));
  // The distance between these two extremes is 2^64 - 1, which int64_t cannot hold, so a value
  // range worked out in signed arithmetic would overflow.
  cols.push_back(Column::i64({INT64_MIN, INT64_MAX, INT64_MIN}));
  for (const Column& c : cols) EXPECT_EQ(c.group_records(), reference_groups(c)) << dtype_name(c.dtype());
}

TEST(ColumnGroupRecords, ManyDistinctValuesGrowTheTable) {
  // 60000 distinct keys, each twice, the second copy after all the first ones.
  const size_t distinct = 60000;
  std::vector<int64_t> v(2 * distinct);
  std::vector<double> f(2 * distinct);
  for (size_t r = 0; r < distinct; ++r) {
    // The shift keeps only the low 44 bits of the product. The multiplier is odd, so different r
    // below 2^44 still give different low bits and the 60000 keys stay distinct.
    v[r] = v[r + distinct] = static_cast<int64_t>(r * 2654435761u) << 20;
    f[r] = f[r + distinct] = static_cast<double>(r) * 0.37 - 5000.0;
  }
  f[distinct] = -f[distinct] == 0.0 ? -0.0 : f[distinct];
  for (const Column& c : {Column::i64(v), Column::f64(f)}) {
    const std::vector<GroupRecord> g = c.group_records();
    ASSERT_EQ(g.size(), distinct) << dtype_name(c.dtype());
    // Key r first appears in row r and again in row r + 60000. A key lost or entered twice while
    // the table grows would change the number of groups, a count or the order.
    for (size_t r = 0; r < distinct; ++r) ASSERT_EQ(g[r], (GroupRecord{r, 2, false})) << r;
  }
}

}  // namespace
}  // namespace tarvo::core
