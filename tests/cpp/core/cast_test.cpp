/*
 * Checks column conversions against literal expected columns and errors: casts between dtypes,
 * text to datetime in a zone, epoch numbers to datetime, and astype on a frame. with_missing turns
 * optional rows into typed columns, Want holds either the column or the error that is due, and
 * expect_result compares a Result with it, so many tests are tables walked by one loop. Other
 * checks compare data pointers and shared validity to tell whether a conversion reused its
 * source's storage.
 */
#include "core/column/cast.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/dataframe.hpp"
#include "core/tz.hpp"

namespace tarvo::core {
namespace {

// Float columns in these tables write a missing row as NaN, with no nullopt: a missing bool is
// expected as kNaN after a cast to float64, and a NaN is expected as nullopt after a cast to bool.
const double kNaN = std::nan("");
const float kNaNf = std::nanf("");
const double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

template <class T>
using Opt = std::vector<std::optional<T>>;

// Columns with missing rows written as nullopt.
template <class T, class Make>
Column with_missing(const Opt<T>& rows, Make make) {
  // A missing row still takes up a slot, filled with T{}, so that values and validity have the
  // same length. The validity built from has_value() decides whether the slot counts.
  std::vector<T> values;
  for (const auto& r : rows) values.push_back(r.value_or(T{}));
  return make(std::move(values), Validity::from_fn(rows.size(), [&](size_t i) { return rows[i].has_value(); }));
}
// Bool rows are bytes holding 0 or 1, so the vector built from them is not the packed
// std::vector<bool>.
Column bools(const Opt<uint8_t>& r) { return with_missing(r, Column::bool_with); }
Column i64s(const Opt<int64_t>& r) { return with_missing(r, Column::i64_with); }
Column i32s(const Opt<int32_t>& r) { return with_missing(r, Column::i32_with); }
Column strs(const Opt<std::string>& r) { return with_missing(r, Column::str_with); }

TarvoError type_err(std::string m) { return TarvoError::type_mismatch(std::move(m)); }
TarvoError value_err(std::string m) { return TarvoError::invalid_value(std::move(m)); }

using Want = std::variant<Column, TarvoError>;

// The ASSERT macros return from this helper alone, so a table loop goes on to its next row after a
// failure. The label in what tells which row it was.
void expect_result(const Result<Column>& got, const Want& want, const std::string& what) {
  if (const auto* e = std::get_if<TarvoError>(&want)) {
    ASSERT_FALSE(got.has_value()) << what;
    EXPECT_EQ(got.error(), *e) << what;
    return;
  }
  // The message is evaluated just on failure, which is why reading got.error() here is valid: a
  // successful result never reaches it.
  ASSERT_TRUE(got.has_value()) << what << ": " << got.error().text;
  const Column& w = std::get<Column>(want);
  EXPECT_EQ(got->dtype(), w.dtype()) << what;
  // Expected float columns contain NaN rows, so this comparison relies on equals treating two NaN
  // rows as the same, unlike the == operator on floats.
  EXPECT_TRUE(got->equals(w)) << what;
}

// A double holds every integer exactly only up to 2^53, which in nanoseconds is about 104 days
// from the epoch. The float32 target expects the same text.
const std::string kDatetimeToFloat =
    "cannot cast a datetime column to float (lossy past 2^53 ns); use astype('int64') for the exact epoch nanoseconds";
// The largest int32 is 2147483647, a little over two seconds when counted in nanoseconds.
const std::string kDatetimeToI32 =
    "cannot cast a datetime column to int32 (epoch nanoseconds do not fit); use astype('int64') for the exact epoch "
    "nanoseconds";

// One row per (from, to) pair over a small column of each dtype.
TEST(Cast, Matrix) {
  // The -0.0 row tells the targets apart: it is false as a bool, while its text keeps the sign as
  // "-0".
  const Column f64 = Column::f64({1.5, kNaN, -0.0, 3.0});
  // 1e10 is 9765625 times 1024, which fits a float's 24-bit significand, so widening and printing
  // give exactly 10000000000.
  const Column f32 = Column::f32({1.5f, kNaNf, -2.0f, 1e10f});
  const Column b = bools({1, std::nullopt, 0});
  const Column i64 = i64s({5, std::nullopt, -3, 0});
  const Column i32 = i32s({7, std::nullopt, -1});
  // kNaT is the missing row of a datetime column, as NaN is for floats. It becomes nullopt in the
  // int64 and str results.
  const Column dt = Column::datetime({1'500'000'000, kNaT});
  // The numeric targets trim " 12 " and accept the sign of "+3", and an empty string becomes a
  // missing row. The datetime target rejects " 12 " and quotes it with its spaces.
  const Column str = strs({" 12 ", "", std::nullopt, "+3"});
  
  // The integer targets treat floats differently. int64 truncates 1.5 and then fails on the NaN,
  // while int32 refuses a fraction and so stops at 1.5 before it reaches the NaN. The from member
  // is a reference, so the columns above must outlive the table.
  const struct {
    const char* name;
    const Column& from;
    DType to;
    Want want;
  } rows[] = {
      {"f64>f64", f64, DType::F64, f64},
      {"f64>f32", f64, DType::F32, Column::f32({1.5f, kNaNf, -0.0f, 3.0f})},
      {"f64>bool", f64, DType::Bool, bools({1, std::nullopt, 0, 1})},
      {"f64>i64", f64, DType::I64,
       value_err("cannot convert non-finite value (NaN) to int64 (NaN / inf); fill or drop it first")},
      {"f64>i32", f64, DType::I32, value_err("cannot convert 1.5 to int32 (non-finite / non-integral / out of range)")},
      {"f64>dt", f64, DType::Datetime, type_err("cannot parse a float64 column as datetime")},
      {"f64>str", f64, DType::Str, strs({"1.5", std::nullopt, "-0", "3"})},

      {"f32>f64", f32, DType::F64, Column::f64({1.5, kNaN, -2.0, 1e10})},
      {"f32>f32", f32, DType::F32, f32},
      {"f32>bool", f32, DType::Bool, bools({1, std::nullopt, 1, 1})},
      {"f32>i64", f32, DType::I64,
       value_err("cannot convert non-finite value (NaN) to int64 (NaN / inf); fill or drop it first")},
      {"f32>i32", f32, DType::I32, value_err("cannot convert 1.5 to int32 (non-finite / non-integral / out of range)")},
      {"f32>dt", f32, DType::Datetime, type_err("cannot parse a float32 column as datetime")},
      {"f32>str", f32, DType::Str, strs({"1.5", std::nullopt, "-2", "10000000000"})},

      {"bool>f64", b, DType::F64, Column::f64({1.0, kNaN, 0.0})},
      {"bool>f32", b, DType::F32, Column::f32({1.0f, kNaNf, 0.0f})},
      {"bool>bool", b, DType::Bool, b},
      {"bool>i64", b, DType::I64, i64s({1, std::nullopt, 0})},
      {"bool>i32", b, DType::I32, i32s({1, std::nullopt, 0})},
      {"bool>dt", b, DType::Datetime, type_err("cannot parse a bool column as datetime")},
      {"bool>str", b, DType::Str, strs({"True", std::nullopt, "False"})},

      {"i64>f64", i64, DType::F64, Column::f64({5.0, kNaN, -3.0, 0.0})},
      {"i64>f32", i64, DType::F32, Column::f32({5.0f, kNaNf, -3.0f, 0.0f})},
      {"i64>bool", i64, DType::Bool, bools({1, std::nullopt, 1, 0})},
      {"i64>i64", i64, DType::I64, i64},
      {"i64>i32", i64, DType::I32, i32s({5, std::nullopt, -3, 0})},
      {"i64>dt", i64, DType::Datetime, type_err("cannot parse a int64 column as datetime")},
      {"i64>str", i64, DType::Str, strs({"5", std::nullopt, "-3", "0"})},

      {"i32>f64", i32, DType::F64, Column::f64({7.0, kNaN, -1.0})},
      {"i32>f32", i32, DType::F32, Column::f32({7.0f, kNaNf, -1.0f})},
      {"i32>bool", i32, DType::Bool, bools({1, std::nullopt, 1})},
      {"i32>i64", i32, DType::I64, i64s({7, std::nullopt, -1})},
      {"i32>i32", i32, DType::I32, i32},
      {"i32>dt", i32, DType::Datetime, type_err("cannot parse a int32 column as datetime")},
      {"i32>str", i32, DType::Str, strs({"7", std::nullopt, "-1"})},

      {"dt>f64", dt, DType::F64, type_err(kDatetimeToFloat)},
      {"dt>f32", dt, DType::F32, type_err(kDatetimeToFloat)},
      {"dt>bool", dt, DType::Bool, type_err("cannot cast a datetime64[ns] column to bool")},
      {"dt>i64", dt, DType::I64, i64s({1'500'000'000, std::nullopt})},
      {"dt>i32", dt, DType::I32, type_err(kDatetimeToI32)},
      {"dt>dt", dt, DType::Datetime, dt},
      {"dt>str", dt, DType::Str, strs({"1970-01-01 00:00:01.500", std::nullopt})},

      {"str>f64", str, DType::F64, Column::f64({12.0, kNaN, kNaN, 3.0})},
      {"str>f32", str, DType::F32, Column::f32({12.0f, kNaNf, kNaNf, 3.0f})},
      {"str>bool", str, DType::Bool, type_err("cannot cast a str column to bool")},
      {"str>i64", str, DType::I64, i64s({12, std::nullopt, std::nullopt, 3})},
      {"str>i32", str, DType::I32, i32s({12, std::nullopt, std::nullopt, 3})},
      {"str>dt", str, DType::Datetime, value_err("could not parse datetime \" 12 \"")},
      {"str>str", str, DType::Str, str},
  };
  for (const auto& r : rows) expect_result(r.from.cast(r.to), r.want, r.name);
}

TEST(Cast, SameDtypeAndIntegerCastsShareStorage) {
  const Column i64 = i64s({1, std::nullopt, 3});
  auto same = i64.cast(DType::I64);
  ASSERT_TRUE(same);
  const auto& a = std::get<Column::I64>(i64.data);
  const auto& s = std::get<Column::I64>(same->data);
  // Equal data pointers show that the values were shared; an equal but copied column would pass a
  // comparison by value.
  EXPECT_EQ(a.values.data(), s.values.data());
  EXPECT_TRUE(s.validity.shares_with(a.validity));

  // The element type changes here, so the values need new storage and the validity is what can
  // still be shared.
  for (DType to : {DType::Bool, DType::I32}) {
    auto got = i64.cast(to);
    ASSERT_TRUE(got);
    ASSERT_NE(got->validity(), nullptr);
    EXPECT_TRUE(got->validity()->shares_with(a.validity)) << dtype_name(to);
  }
  // The missing row matters: it gives the source a bitmap that the results can share.
  const Column b = bools({1, std::nullopt});
  for (DType to : {DType::I64, DType::I32}) {
    auto got = b.cast(to);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->validity()->shares_with(std::get<Column::Bool>(b.data).validity));
  }
  // The source is never changed by a cast.
  auto text = i64.cast(DType::Str);
  ASSERT_TRUE(text);
  EXPECT_TRUE(i64.equals(i64s({1, std::nullopt, 3})));
}

// For int64, finite floats are truncated toward zero (1.9 gives 1, -1.9 gives -1) and saturate at
// the limits, so 1e300 gives kI64Max. NaN and the infinities fail, even when an earlier row such
// as 1e300 has converted.
TEST(Cast, FloatToIntegers) {
  // For int32 nothing is truncated or saturated. Both ends of the range convert, and 2147483648 is
  // the first whole number refused. A float32 source is reported with its widened value, so 1.1f
  // appears as 1.100000023841858. An int64 source is checked for range on its valid rows, so the
  // missing row ahead of 5000000000 is passed over and the error names the number.
  const struct {
    Column from;
    DType to;
    Want want;
  } rows[] = {
      {Column::f64({1.9, -1.9}), DType::I64, Column::i64({1, -1})},
      {Column::f64({1e300, -1e300}), DType::I64, Column::i64({kI64Max, kI64Min})},
      {Column::f64({2.0, kInf}), DType::I64,
       value_err("cannot convert non-finite value (inf) to int64 (NaN / inf); fill or drop it first")},
      {Column::f32({-std::numeric_limits<float>::infinity()}), DType::I64,
       value_err("cannot convert non-finite value (-inf) to int64 (NaN / inf); fill or drop it first")},
      // the first non-finite value in row order is named, after every finite one
      {Column::f64({1e300, kNaN, kInf}), DType::I64,
       value_err("cannot convert non-finite value (NaN) to int64 (NaN / inf); fill or drop it first")},
      {Column::f64({2.0, -2147483648.0, 2147483647.0}), DType::I32, Column::i32({2, -2147483648, 2147483647})},
      {Column::f64({3e9}), DType::I32,
       value_err("cannot convert 3000000000 to int32 (non-finite / non-integral / out of range)")},
      {Column::f64({2147483648.0}), DType::I32,
       value_err("cannot convert 2147483648 to int32 (non-finite / non-integral / out of range)")},
      {Column::f64({1.0, -kInf}), DType::I32,
       value_err("cannot convert -inf to int32 (non-finite / non-integral / out of range)")},
      {Column::f64({1e20}), DType::I32,
       value_err("cannot convert 100000000000000000000 to int32 (non-finite / non-integral / out of range)")},
      {Column::f32({1.1f}), DType::I32,
       value_err("cannot convert 1.100000023841858 to int32 (non-finite / non-integral / out of range)")},
      {i64s({std::nullopt, 5'000'000'000}), DType::I32, value_err("cannot convert 5000000000 to int32 (out of range)")},
      {i64s({std::nullopt, 7}), DType::I32, i32s({std::nullopt, 7})},
      {i64s({kI64Min}), DType::I32, value_err("cannot convert -9223372036854775808 to int32 (out of range)")},
  };
  for (const auto& r : rows) expect_result(r.from.cast(r.to), r.want, std::string(dtype_name(r.to)));
}

TEST(Cast, FloatsNarrowAndBecomeBools) {
  // Both zeros are false, NaN turns into a missing row, and other values such as 2.5 are true.
  expect_result(Column::f64({0.0, -0.0, kNaN, 2.5}).cast(DType::Bool), bools({0, 0, std::nullopt, 1}), "bool");
  // past float32's range by less than half a step rounds down, beyond that is infinite
  const double max32 = std::numeric_limits<float>::max();
  // The largest float is 0x1.fffffep127 and the next step would be 2^128, so the midpoint is
  // 0x1.ffffffp127. The second value lies just below it and rounds down to the maximum; the third
  // is the exact tie, which goes to the even side and becomes infinite. 1e-50 is below the
  // smallest subnormal float and becomes zero.
  auto got = Column::f64({max32, 0x1.fffffefffp127, 0x1.ffffffp127, -1e300, 1e-50}).cast(DType::F32);
  ASSERT_TRUE(got);
  const auto& v = std::get<Column::F32>(got->data).values;
  const float inf32 = std::numeric_limits<float>::infinity();
  EXPECT_EQ(v[0], std::numeric_limits<float>::max());
  EXPECT_EQ(v[1], std::numeric_limits<float>::max());
  EXPECT_EQ(v[2], inf32);
  EXPECT_EQ(v[3], -inf32);
  EXPECT_EQ(v[4], 0.0f);
  // 2^53 + 1 lies halfway between two doubles, and the tie goes to the even one, 2^53.
  expect_result(i64s({(int64_t(1) << 53) + 1}).cast(DType::F64), Column::f64({9007199254740992.0}), "i64 rounding");
}

TEST(Cast, ToStrText) {
  // Floats are written in plain decimal with no exponent, and whole values have no fraction. A
  // float32 prints the shortest text for its own precision, so 0.1f is "0.1". The literal
  // 16777217.0f already rounds to 16777216 before the cast sees it. A datetime shows a fraction
  // when it has one: zero has none, and one nanosecond before the epoch needs nine digits.
  const struct {
    Column from;
    Want want;
  } rows[] = {
      {Column::f64({3.0, 1e20, 1e-7, -kInf, kInf, 0.1}),
       strs({"3", "100000000000000000000", "0.0000001", "-inf", "inf", "0.1"})},
      {Column::f32({0.1f, 16777217.0f}), strs({"0.1", "16777216"})},
      {i64s({kI64Min, kI64Max}), strs({"-9223372036854775808", "9223372036854775807"})},
      {Column::datetime({0, -1, kNaT}), strs({"1970-01-01 00:00:00", "1969-12-31 23:59:59.999999999", std::nullopt})},
  };
  for (const auto& r : rows) expect_result(r.from.cast(DType::Str), r.want, "str");
  // A result without missing rows carries no validity.
  auto text = Column::f64({1.0}).cast(DType::Str);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->validity()->present());
}

// Integer text is trimmed, may have one sign, and must otherwise be decimal digits, so "1.0",
// "1e3" and "1_000" fail. An int32 target parses as int64 first and checks the range afterwards,
// which is why "x" is reported against int64 but "3000000000" against int32.
TEST(Cast, FromStr) {
  // Float text is parsed as float64 for the float32 target too, so "abc" is reported against
  // float64. Names such as "nan" and "+INF" match in various letter cases, ".5" and "5." are
  // accepted, and a lone "." is not. Magnitudes out of range do not fail: "1e400" becomes infinite
  // and "1e-400" becomes zero. A zero mantissa stays zero whatever its exponent, as in
  // "0e999999999999".
  const struct {
    Opt<std::string> rows;
    DType to;
    // Errors quote the offending text with escapes, so a quote, a tab or a newline in the input
    // shows up as a backslash sequence in the message.
    Want want;
  } cases[] = {
      {{" 12 ", "", std::nullopt, "+3", "-0"}, DType::I64, i64s({12, std::nullopt, std::nullopt, 3, 0})},
      {{"1.0"}, DType::I64, value_err("cannot convert string \"1.0\" to int64 (astype)")},
      {{"1e3"}, DType::I64, value_err("cannot convert string \"1e3\" to int64 (astype)")},
      {{"0x10"}, DType::I64, value_err("cannot convert string \"0x10\" to int64 (astype)")},
      {{"1_000"}, DType::I64, value_err("cannot convert string \"1_000\" to int64 (astype)")},
      {{"+-1"}, DType::I64, value_err("cannot convert string \"+-1\" to int64 (astype)")},
      {{"-"}, DType::I64, value_err("cannot convert string \"-\" to int64 (astype)")},
      {{"9223372036854775807", "-9223372036854775808"}, DType::I64, i64s({kI64Max, kI64Min})},
      {{"9223372036854775808"}, DType::I64, value_err("cannot convert string \"9223372036854775808\" to int64 (astype)")},
      {{"3000000000"}, DType::I32, value_err("cannot convert string \"3000000000\" to int32 (astype)")},
      {{"x"}, DType::I32, value_err("cannot convert string \"x\" to int64 (astype)")},
      {{"2147483647", "\t-2147483648\n"}, DType::I32, i32s({2147483647, -2147483648})},
      {{"abc"}, DType::F32, value_err("cannot convert string \"abc\" to float64 (astype)")},
      {{"a\"b\tc"}, DType::F64, value_err("cannot convert string \"a\\\"b\\tc\" to float64 (astype)")},
      {{"nan", "NaN", "inf", "-Infinity", "+INF"}, DType::F32,
       Column::f32({kNaNf, kNaNf, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::infinity()})},
      {{"1e5", "2.5E-3", ".5", "5.", "-1.25e+2", " 7 "}, DType::F64,
       Column::f64({1e5, 2.5e-3, 0.5, 5.0, -125.0, 7.0})},
      {{"1e400", "-1e400", "1e-400", "0e999999999999", "100000e-400"}, DType::F64,
       Column::f64({kInf, -kInf, 0.0, 0.0, 0.0})},  // 1e-395 is below the smallest subnormal
      {{"nan(1)"}, DType::F64, value_err("cannot convert string \"nan(1)\" to float64 (astype)")},
      {{"1e"}, DType::F64, value_err("cannot convert string \"1e\" to float64 (astype)")},
      {{"."}, DType::F64, value_err("cannot convert string \".\" to float64 (astype)")},
      {{"0x1p3"}, DType::F64, value_err("cannot convert string \"0x1p3\" to float64 (astype)")},
      {{"1 000"}, DType::F64, value_err("cannot convert string \"1 000\" to float64 (astype)")},
      {{"2024-01-05 10:00", " ", std::nullopt}, DType::Datetime,
       Column::datetime({1'704'448'800'000'000'000, kNaT, kNaT})},
      {{"2024-01-05T10:00:00+01:00"}, DType::Datetime, Column::datetime({1'704'445'200'000'000'000})},
      {{"2024-01-05", "soon\n"}, DType::Datetime, value_err("could not parse datetime \"soon\\n\"")},
  };
  // For datetimes a blank string is missing, and an explicit offset is applied: 10:00 at +01:00 is
  // 09:00 UTC, 3600 seconds less than the row without an offset. One bad row such as "soon\n"
  // fails the whole cast, although the row before it parses.
  for (const auto& c : cases) expect_result(strs(c.rows).cast(c.to), c.want, std::string(dtype_name(c.to)));
  // A float64 underflow keeps its sign.
  auto neg_zero = strs({"-1e-400"}).cast(DType::F64);
  ASSERT_TRUE(neg_zero);
  // -0.0 compares equal to 0.0, so the sign bit has to be read directly.
  EXPECT_TRUE(std::signbit(std::get<Column::F64>(neg_zero->data).values[0]));
  // No missing row: no validity.
  auto all = strs({"1", "2"}).cast(DType::I64);
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->validity()->present());
}

TEST(ToDatetimeTz, ParsesTextInTheZone) {
  const Tz ny = *Tz::parse("America/New_York");
  // New York is five hours behind UTC in January, so 10:00 there is 15:00 UTC, 18000 seconds after
  // the second row. That row carries its own Z, which takes precedence over the zone.
  expect_result(strs({"2024-01-05 10:00", "2024-01-05 10:00:00Z", std::nullopt}).to_datetime_tz(ny),
                Column::datetime({1'704'466'800'000'000'000, 1'704'448'800'000'000'000, kNaT}), "ny");
  // Clocks in New York jumped from 02:00 to 03:00 on this date, so 02:30 does not exist there. It
  // is refused, not moved to a neighbouring time.
  expect_result(strs({"2024-03-10 02:30"}).to_datetime_tz(ny), value_err("could not parse datetime \"2024-03-10 02:30\""),
                "gap");
  const Column dt = Column::datetime({1, kNaT});
  auto same = dt.to_datetime_tz(ny);
  ASSERT_TRUE(same);
  // A datetime column already holds instants, so the zone has nothing to change and the storage is
  // shared.
  EXPECT_EQ(std::get<Column::Datetime>(same->data).values.data(), std::get<Column::Datetime>(dt.data).values.data());
  // Integers are not read as instants here; epoch_to_datetime does that and needs a unit.
  expect_result(Column::i64({1}).to_datetime_tz(ny), type_err("cannot parse a int64 column as datetime"), "i64");
}

// The unit matters once there is a value to convert: an empty column and columns with nothing but
// missing rows succeed with "h", while one valid row makes it an error. Units are case-sensitive,
// so "S" fails.
TEST(EpochToDatetime, UnitsMissingRowsAndRange) {
  const std::string h = "could not convert epoch with unit \"h\": unknown unit or value out of nanosecond range";
  auto range = [](const char* unit) {
    return value_err(fmt::format(
        "could not convert epoch with unit \"{}\": unknown unit or value out of nanosecond range", unit));
  };
  // Float epochs are truncated to whole units before scaling, so 1.5 s gives 1'000'000'000 and 2.9
  // ns gives 2. The scaled result must fit int64: 9.2e9 s is 9.2e18 ns and fits below about
  // 9.22e18, while 9.3e9 s does not. The int64 minimum is refused as well, since it would be read
  // as NaT.
  const struct {
    Column from;
    const char* unit;
    Want want;
  } rows[] = {
      {Column::i64({1}), "ms", Column::datetime({1'000'000})},
      {i64s({std::nullopt, -2}), "us", Column::datetime({kNaT, -2'000})},
      {Column::f64({1.5, -1.5, kNaN}), "s", Column::datetime({1'000'000'000, -1'000'000'000, kNaT})},
      {Column::f64({2.9}), "ns", Column::datetime({2})},
      {Column::i64({}), "h", Column::datetime({})},
      {i64s({std::nullopt}), "h", Column::datetime({kNaT})},
      {Column::f64({kNaN}), "h", Column::datetime({kNaT})},
      {Column::i64({1}), "h", value_err(h)},
      {Column::i64({1}), "S", range("S")},
      {Column::i64({100'000'000'000}), "s", range("s")},
      {Column::i64({kI64Min}), "ns", range("ns")},  // NaT is not an instant
      {Column::i64({kI64Max}), "ns", Column::datetime({kI64Max})},
      {Column::f64({kInf}), "s", range("s")},
      {Column::f64({-kInf}), "ns", range("ns")},
      {Column::f64({1e19}), "ns", range("ns")},
      {Column::f64({-9223372036854775808.0}), "ns", range("ns")},
      {Column::f64({9.2e9}), "s", Column::datetime({9'200'000'000'000'000'000})},
      {Column::f64({9.3e9}), "s", range("s")},
      {Column::i32({1}), "s", type_err("cannot read a int32 column as an epoch timestamp (need int64 / float64)")},
      {Column::datetime({1}), "s",
       type_err("cannot read a datetime64[ns] column as an epoch timestamp (need int64 / float64)")},
  };
  for (const auto& r : rows) expect_result(r.from.epoch_to_datetime(r.unit), r.want, r.unit);
}

TEST(EpochRounding, HalvesAwayFromZero) {
  const std::string s_err = "could not convert epoch with unit \"s\": unknown unit or value out of nanosecond range";
  // This function scales first and rounds the nanoseconds, so the half second survives, whereas
  // epoch_to_datetime gives 1'000'000'000 for the same input.
  EXPECT_EQ(epoch_f64_rounded_ns(1.5, "s"), 1'500'000'000);
  EXPECT_EQ(epoch_f64_rounded_ns(2.5, "ns"), 3);
  EXPECT_EQ(epoch_f64_rounded_ns(-2.5, "ns"), -3);
  EXPECT_EQ(epoch_f64_rounded_ns(0.5, "ns"), 1);
  // NaN is missing whatever the unit, so "h" raises no error here, but it does for 1.0 on the next
  // line.
  EXPECT_EQ(epoch_f64_rounded_ns(kNaN, "h"), kNaT);
  EXPECT_EQ(epoch_f64_rounded_ns(1.0, "h").error().text,
            "could not convert epoch with unit \"h\": unknown unit or value out of nanosecond range");
  EXPECT_EQ(epoch_f64_rounded_ns(kInf, "s").error().text, s_err);
  EXPECT_EQ(epoch_f64_rounded_ns(9.3e9, "s").error().text, s_err);
  // -2^63 would be NaT and 2^63 is past the largest instant
  EXPECT_FALSE(epoch_f64_rounded_ns(-9223372036854775808.0, "ns"));
  EXPECT_FALSE(epoch_f64_rounded_ns(9223372036854775808.0, "ns"));
  // Doubles of this size are 1024 apart, so this is the closest one above -2^63 and the lowest
  // input that still gives an instant.
  EXPECT_EQ(epoch_f64_rounded_ns(-9223372036854774784.0, "ns"), -9223372036854774784);
}

TEST(Astype, CastsNamedColumnsAndDropsRecords) {
  auto frame = DataFrame::create({"a", "b", "c"}, {Column::i64({1, 2}), Column::f64({1.5, 2.5}), strs({"1", "x"})});
  ASSERT_TRUE(frame);
  // Gives the source a computed record, so that the checks below can see it gone from the result
  // and still present in the source.
  frame->set_computed("b", ComputedMeta{});
  frame->set_alias("alias_a", "a");

  // The first entry goes through the alias, which must resolve to column a for columns()[0] to
  // become float64.
  const std::pair<std::string, DType> ok[] = {{"alias_a", DType::F64}, {"b", DType::Str}};
  auto got = frame->astype(ok);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_TRUE(got->columns()[0].equals(Column::f64({1.0, 2.0})));
  EXPECT_TRUE(got->columns()[1].equals(strs({"1.5", "2.5"})));
  // Column c is not named in the request, so it is carried over with the same bytes, not copied.
  EXPECT_EQ(std::get<Column::Str>(got->columns()[2].data).values.bytes.data(),
            std::get<Column::Str>(frame->columns()[2].data).values.bytes.data());
  // The addresses are compared, not the contents: both frames refer to one names object.
  EXPECT_EQ(&got->names(), &frame->names());
  EXPECT_EQ(got->height(), 2u);
  EXPECT_TRUE(got->computed().empty());
  EXPECT_FALSE(frame->computed().empty());
  EXPECT_TRUE(frame->columns()[0].equals(Column::i64({1, 2})));

  // Two names are unknown, and the error reports "zz", the first in request order, even though a
  // valid entry comes before it.
  const std::pair<std::string, DType> missing[] = {{"b", DType::Str}, {"zz", DType::F64}, {"yy", DType::F64}};
  EXPECT_EQ(frame->astype(missing).error(), TarvoError::column_not_found("zz"));
  // The error of the failing cast reaches the caller as it is, with no column name added.
  const std::pair<std::string, DType> bad[] = {{"c", DType::I64}};
  EXPECT_EQ(frame->astype(bad).error(), value_err("cannot convert string \"x\" to int64 (astype)"));
}

}  // namespace
}  // namespace tarvo::core
