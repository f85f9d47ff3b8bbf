// Element-wise math, running values, shifts, differences, ranks, rounding
// and casts of a Series.
#include "python/series_transform.hpp"

#include <limits>

#include "python/classes.hpp"
#include "core/tz.hpp"
#include "python/coerce.hpp"

namespace tarvo::python {

using core::Column;
using core::DType;

namespace series_transform {

// TRY returns a failure from the core at once; otherwise the bare column is wrapped into a
// PyResult again. The other one-line functions here work the same way.
PyResult<Column> math(const Column& column, core::MathFn fn) { return TRY(core::math_f64(column, fn)); }

PyResult<Column> abs(const Column& column) { return TRY(core::abs_values(column)); }

// The four running values differ only in the CumOp given to core::cumulative. They are separate
// functions because unary below takes a function of exactly this signature as its template
// argument.
PyResult<Column> cumsum(const Column& column) { return TRY(core::cumulative(column, core::CumOp::Sum)); }
PyResult<Column> cumprod(const Column& column) { return TRY(core::cumulative(column, core::CumOp::Prod)); }
PyResult<Column> cummax(const Column& column) { return TRY(core::cumulative(column, core::CumOp::Max)); }
PyResult<Column> cummin(const Column& column) { return TRY(core::cumulative(column, core::CumOp::Min)); }

PyResult<Column> diff(const Column& column, int64_t n) { return TRY(core::diff(column, n)); }

// Translates both option texts into core enums before any ranking starts, so a misspelt option
// fails without work being done. The texts must match exactly, including case.
PyResult<Column> rank(const Column& column, std::string_view method, bool ascending, bool pct,
                      std::string_view na_option) {
  // Left without a value on purpose of the chain below: each branch either sets it or returns an
  // error, and a new branch must do the same. The same holds for ties.
  core::RankNa na;
  if (na_option == "keep") na = core::RankNa::Keep;
  else if (na_option == "top") na = core::RankNa::Top;
  else if (na_option == "bottom") na = core::RankNa::Bottom;
  else return host::err(Exc::ValueError, "rank: na_option must be 'keep', 'top' or 'bottom', got \"{}\"", na_option);
  // For the values 10, 20, 20 ranked ascending, the tied pair gets 2.5 each with average, 2 with
  // min, 3 with max, 2 and 3 with first, and 2 with dense. A further value 30 would then rank 4,
  // or 3 with dense.
  core::RankTies ties;
  if (method == "average") ties = core::RankTies::Average;
  else if (method == "min") ties = core::RankTies::Min;
  else if (method == "max") ties = core::RankTies::Max;
  else if (method == "first") ties = core::RankTies::First;
  else if (method == "dense") ties = core::RankTies::Dense;
  else return host::err(Exc::ValueError, "rank: unknown method '{}'", method);
  return Column::f64(core::rank(column, ties, ascending, pct, na));
}

PyResult<Column> round(const Column& column, int32_t decimals) { return TRY(column.round(decimals)); }

// Datetime names are tried first because they can carry a unit, which the plain DType from
// parse_dtype has no room for. Any other name goes through parse_dtype, whose error is passed on
// for a text it does not accept.
PyResult<Column> astype(const Column& column, std::string_view dtype) {
  if (auto unit = coerce::datetime_unit_of(dtype)) {
    // Texts and instants do not use the unit in the name; both are converted with UTC as the zone.
    // Only the remaining dtypes are read as epoch counts, so the number 1 under 'datetime64[s]'
    // means one second after the epoch.
    if (column.dtype() == DType::Str || column.dtype() == DType::Datetime) return TRY(column.to_datetime_tz(core::Tz::utc()));
    return TRY(column.epoch_to_datetime(*unit));
  }
  const DType to = TRY(coerce::parse_dtype(dtype));
  return TRY(column.cast(to));
}

}  // namespace series_transform

namespace {

// One method body for all the math functions: Fn is a template argument, so each instantiation is
// a separate function that can be bound under its own Python name.
template <core::MathFn Fn>
PyResult<Ref> math(SeriesObj& self) {
  // The qualification is needed, since the bare name math would find this template first. The same
  // goes for diff, rank, round and astype below.
  return self.state.with_column(TRY(series_transform::math(self.state.column, Fn)));
}

// Binds a column function that takes no further arguments. Body is fixed at compile time, and an
// error from it returns before with_column is reached, so a failed call builds no new series.
template <PyResult<Column> (*Body)(const Column&)>
PyResult<Ref> unary(SeriesObj& self) {
  return self.state.with_column(TRY(Body(self.state.column)));
}

constexpr Sig kLn{"ln", Borrow::Shared};
constexpr Sig kLog10{"log10", Borrow::Shared};
constexpr Sig kExp{"exp", Borrow::Shared};
constexpr Sig kSqrt{"sqrt", Borrow::Shared};
constexpr Sig kSin{"sin", Borrow::Shared};
constexpr Sig kCos{"cos", Borrow::Shared};
constexpr Sig kTan{"tan", Borrow::Shared};
constexpr Sig kAsin{"asin", Borrow::Shared};
constexpr Sig kAcos{"acos", Borrow::Shared};
constexpr Sig kAtan{"atan", Borrow::Shared};
constexpr Sig kSinh{"sinh", Borrow::Shared};
constexpr Sig kCosh{"cosh", Borrow::Shared};
constexpr Sig kTanh{"tanh", Borrow::Shared};
constexpr Sig kFloor{"floor", Borrow::Shared};
constexpr Sig kCeil{"ceil", Borrow::Shared};
constexpr Sig kAbs{"abs", Borrow::Shared};
constexpr Sig kCumsum{"cumsum", Borrow::Shared};
constexpr Sig kCumprod{"cumprod", Borrow::Shared};
constexpr Sig kCummax{"cummax", Borrow::Shared};
constexpr Sig kCummin{"cummin", Borrow::Shared};

constexpr Sig kShift{"shift", Borrow::Shared, Arg<int64_t>{"n", 1}};
// Column::shift hands back a column rather than a result to unpack, hence no TRY here.
PyResult<Ref> shift(SeriesObj& self, int64_t n) { return self.state.with_column(self.state.column.shift(n)); }

constexpr Sig kDiff{"diff", Borrow::Shared, Arg<int64_t>{"n", 1}};
PyResult<Ref> diff(SeriesObj& self, int64_t n) {
  return self.state.with_column(TRY(series_transform::diff(self.state.column, n)));
}

// The Arg entries stand in the same order as the parameters of rank after self. Two of them are
// bools and two are texts, so swapping entries of one type would still fit the types but change
// the meaning.
constexpr Sig kRank{"rank",
                    Borrow::Shared,
                    Arg<std::string_view>{"method", "average"},
                    Arg<bool>{"ascending", true},
                    Arg<bool>{"pct", false},
                    Arg<std::string_view>{"na_option", "keep"}};
PyResult<Ref> rank(SeriesObj& self, std::string_view method, bool ascending, bool pct, std::string_view na_option) {
  return self.state.with_column(TRY(series_transform::rank(self.state.column, method, ascending, pct, na_option)));
}

// With 0 decimals and half to even, 2.5 becomes 2.0 and 3.5 becomes 4.0. Negative decimals round
// to the left of the point: 1234 with -2 becomes 1200.
constexpr Sig kRound{"round", Borrow::Shared, Arg<int32_t>{"decimals", 0}};
PyResult<Ref> round(SeriesObj& self, int32_t decimals) {
  return self.state.with_column(TRY(series_transform::round(self.state.column, decimals)));
}

// The dtype has no default, unlike the arguments of shift, diff, rank and round.
constexpr Sig kAstype{"astype", Borrow::Shared, Arg<std::string_view>{"dtype"}};
PyResult<Ref> astype(SeriesObj& self, std::string_view dtype) {
  return self.state.with_column(TRY(series_transform::astype(self.state.column, dtype)));
}

// The anonymous namespace keeps this name local to the file, which matters because other files in
// the same namespace define a block of their own for the same class. Each entry pairs a function
// with its signature constant, and the two must agree in their parameters.
const host::Block block(cls::Series, [](host::BlockDef& b) {
  using core::MathFn;
  b.method<math<MathFn::Ln>, kLn>("Element-wise natural logarithm.");
  b.method<math<MathFn::Log10>, kLog10>("Element-wise base-10 logarithm.");
  b.method<math<MathFn::Exp>, kExp>("Element-wise base-e exponential.");
  b.method<math<MathFn::Sqrt>, kSqrt>("Element-wise square root.");
  b.method<math<MathFn::Sin>, kSin>("Element-wise sine.");
  b.method<math<MathFn::Cos>, kCos>("Element-wise cosine.");
  b.method<math<MathFn::Tan>, kTan>("Element-wise tangent.");
  b.method<math<MathFn::Asin>, kAsin>("Element-wise arc sine.");
  b.method<math<MathFn::Acos>, kAcos>("Element-wise arc cosine.");
  b.method<math<MathFn::Atan>, kAtan>("Element-wise arc tangent.");
  b.method<math<MathFn::Sinh>, kSinh>("Element-wise hyperbolic sine.");
  b.method<math<MathFn::Cosh>, kCosh>("Element-wise hyperbolic cosine.");
  b.method<math<MathFn::Tanh>, kTanh>("Element-wise hyperbolic tangent.");
  b.method<math<MathFn::Floor>, kFloor>("Element-wise floor.");
  b.method<math<MathFn::Ceil>, kCeil>("Element-wise ceiling.");
  // The column functions are named with their namespace here because unary needs the versions that
  // take a Column, not the bound methods or a library function of the same name.
  b.method<unary<series_transform::abs>, kAbs>("Element-wise absolute value (pandas `abs`), dtype-preserving.");
  b.method<unary<series_transform::cumsum>, kCumsum>(
      "Cumulative sum (pandas `cumsum`, skipna=True), dtype-preserving.");
  b.method<unary<series_transform::cumprod>, kCumprod>(
      "Cumulative product (pandas `cumprod`, skipna=True), dtype-preserving.");
  b.method<unary<series_transform::cummax>, kCummax>(
      "Cumulative maximum (pandas `cummax`, skipna=True), dtype-preserving.");
  b.method<unary<series_transform::cummin>, kCummin>(
      "Cumulative minimum (pandas `cummin`, skipna=True), dtype-preserving.");
  b.method<shift, kShift>(
      "Shift the values by `n` rows (pandas `shift`).\n\n"
      "Args:\n"
      "    n: rows to move; positive moves values down (later rows), negative moves them up.\n\n"
      "Usage:\n"
      "    s.shift(1)   # the previous row's value at each row\n\n"
      "Returns:\n"
      "    A Series of the same length and dtype; the vacated cells are padded with missing values.");
  b.method<diff, kDiff>(
      "Difference with the value `n` rows earlier (pandas `diff`).\n\n"
      "Args:\n"
      "    n: lag in rows; row i is x[i] - x[i-n], so the first n rows are NaN; a negative n compares with\n"
      "       later rows (the last |n| rows are NaN).\n\n"
      "Usage:\n"
      "    s.diff()     # change since the previous row\n\n"
      "Returns:\n"
      "    A Series of the same length.");
  b.method<rank, kRank>(
      "1-based numerical rank of each value (pandas `rank`); missing values stay NaN unless `na_option` is\n"
      "'top' or 'bottom'. Ties share a rank by `method`: 'average', 'min', 'max', 'first' (row order) or\n"
      "'dense' (no gaps between groups). `pct` scales the ranks into (0, 1].");
  b.method<round, kRound>(
      "Round to `decimals` places: banker's rounding (half to even) for floats, integer-exact rounding to a\n"
      "multiple of a power of ten for ints with negative `decimals`; NaN stays NaN.");
  b.method<astype, kAstype>(
      "Cast to the dtype named by text: 'float64', 'float32', 'int64', 'int32', 'bool', 'str',\n"
      "'datetime64[ns]' and their other spellings ('float', 'int', 'string', 'datetime', ...); datetime names\n"
      "with a unit ('datetime64[s]', ...) read numbers as epochs in that unit.");
});

}  // namespace

}  // namespace tarvo::python
