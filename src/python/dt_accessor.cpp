// The members of `Series.dt`: calendar fields, predicates, names, strftime,
// rounding and the ISO calendar of a datetime series, each a new Series (the
// ISO calendar a DataFrame) under the series' name and index. A value column
// carries no zone, so every field is read on the UTC calendar.
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/dt_kernels.hpp"
#include "python/frame.hpp"
#include "python/scalar.hpp"
#include "python/series.hpp"

namespace tarvo::python {
namespace {

using DtObj = host::Obj<PySeries>;

// 24 * 3600 seconds in nanoseconds, the step that normalize floors to.
constexpr int64_t kNsPerDay = 86'400'000'000'000;

// The column's values; the getter only hands out datetime series.
PyResult<std::span<const int64_t>> values(const DtObj& self) {
  // The span refers to the column's values and does not own them, so it must not outlive the
  // column. The kernels build new vectors from it and never write through it.
  const auto* d = std::get_if<core::Column::Datetime>(&self.state.column.data);
  if (!d) return host::internal("internal error: entered unreachable code: the .dt getter guards the dtype");
  return d->values.view();
}

// The field is a template argument, so each getter below gets a function of its own with no field
// to pass at run time. The kernel returns a complete column with NaT rows already marked missing,
// and with_column wraps it as the new series.
template <dtk::IntField F>
PyResult<Ref> int_field(DtObj& self) {
  return self.state.with_column(dtk::int_field(TRY(values(self)), F));
}

// The counterpart of int_field for predicates; the column it wraps holds bools instead of int64
// values.
template <dtk::BoolField F>
PyResult<Ref> bool_field(DtObj& self) {
  return self.state.with_column(dtk::bool_field(TRY(values(self)), F));
}

// tz and unit answer with constants and never read the column, which is why they are registered
// with Borrow::None while the other members take a shared borrow.
PyResult<Ref> tz(DtObj&) { return host::none(); }
PyResult<Ref> unit(DtObj&) { return host::py_str("ns"); }

constexpr Sig kDayName{"day_name", Borrow::Shared};
PyResult<Ref> day_name(DtObj& self) { return self.state.with_column(dtk::day_names(TRY(values(self)))); }

constexpr Sig kMonthName{"month_name", Borrow::Shared};
PyResult<Ref> month_name(DtObj& self) { return self.state.with_column(dtk::month_names(TRY(values(self)))); }

constexpr Sig kStrftime{"strftime", Borrow::Shared, Arg<std::string_view>{"fmt"}};
// The kernel returns no column when the pattern cannot be formatted, and that becomes a ValueError
// quoting the pattern. The pattern is tried only on rows that are not NaT, so an empty or all-NaT
// series returns normally whatever the pattern.
PyResult<Ref> strftime(DtObj& self, std::string_view fmt) {
  auto out = dtk::strftime(TRY(values(self)), fmt);
  if (!out) return host::err(Exc::ValueError, "invalid strftime format {}", text::quote_debug(fmt));
  return self.state.with_column(std::move(*out));
}

// Shared by normalize, floor, ceil and round. One value whose rounded result leaves the int64
// range fails the whole call with an overflow error; no partly rounded series is returned.
PyResult<Ref> rounded(DtObj& self, int64_t step, dtk::Rounding mode) {
  auto out = dtk::round_to(TRY(values(self)), step, mode);
  if (!out) return scalar::overflow_error();
  return self.state.with_column(std::move(*out));
}

// The mode is fixed at compile time, so floor, ceil and round differ only in M and in their
// signature. A frequency that does not parse is reported even for an empty series.
template <dtk::Rounding M>
PyResult<Ref> round_freq(DtObj& self, std::string_view freq) {
  const int64_t step = TRY(scalar::parse_freq_ns(freq));  // checked before any value is read
  return rounded(self, step, M);
}
constexpr Sig kFloor{"floor", Borrow::Shared, Arg<std::string_view>{"freq"}};
constexpr Sig kCeil{"ceil", Borrow::Shared, Arg<std::string_view>{"freq"}};
constexpr Sig kRound{"round", Borrow::Shared, Arg<std::string_view>{"freq"}};

constexpr Sig kNormalize{"normalize", Borrow::Shared};
// Flooring goes toward earlier times, also before 1970: 1969-12-31 23:00 is -1 hour and becomes
// -24 hours, the midnight that starts that same day, not 1970-01-01.
PyResult<Ref> normalize(DtObj& self) { return rounded(self, kNsPerDay, dtk::Rounding::Floor); }

constexpr Sig kIsocalendar{"isocalendar", Borrow::Shared};
PyResult<Ref> isocalendar(DtObj& self) {
  dtk::IsoColumns iso = dtk::isocalendar(TRY(values(self)));
  // The names and the columns are matched by position, so both lists must keep the same order. The
  // series' own index is passed on, which keeps each row under its original label.
  core::DataFrame frame = TRY(core::DataFrame::create(
      {"year", "week", "day"}, {std::move(iso.year), std::move(iso.week), std::move(iso.day)}, *self.state.index));
  return PyDataFrame::wrap(std::move(frame));
}

using IF = dtk::IntField;
using BF = dtk::BoolField;

// Binds each Python name to one of the functions above. A member that reads the column needs
// Borrow::Shared, given here for a getter and in the Sig for a method.
const host::Block block(cls::DatetimeAccessor, [](host::BlockDef& b) {
  b.getter<int_field<IF::Year>, Borrow::Shared>(
      "year", "Calendar year per element (pandas ``.dt.year``); int64, NaT -> NA.");
  b.getter<int_field<IF::Month>, Borrow::Shared>("month", "Calendar month, 1..=12 (pandas ``.dt.month``).");
  b.getter<int_field<IF::Day>, Borrow::Shared>("day", "Day of month, 1..=31 (pandas ``.dt.day``).");
  b.getter<int_field<IF::Hour>, Borrow::Shared>("hour", "Hour, 0..=23 (pandas ``.dt.hour``).");
  b.getter<int_field<IF::Minute>, Borrow::Shared>("minute", "Minute, 0..=59 (pandas ``.dt.minute``).");
  b.getter<int_field<IF::Second>, Borrow::Shared>("second", "Second, 0..=59 (pandas ``.dt.second``).");
  b.getter<int_field<IF::Microsecond>, Borrow::Shared>(
      "microsecond", "Microsecond component, 0..=999_999 (pandas ``.dt.microsecond``).");
  b.getter<int_field<IF::Nanosecond>, Borrow::Shared>(
      "nanosecond", "Nanosecond component, 0..=999 (pandas ``.dt.nanosecond``).");
  // The three weekday spellings bind the same instantiation, so they cannot drift apart. The same
  // holds for the two spellings of dayofyear and of days_in_month.
  b.getter<int_field<IF::DayOfWeek>, Borrow::Shared>(
      "dayofweek", "Day of week, Monday=0 .. Sunday=6 (pandas ``.dt.dayofweek``).");
  b.getter<int_field<IF::DayOfWeek>, Borrow::Shared>("day_of_week",
                                                     "Alias of ``dayofweek`` (pandas keeps both spellings).");
  b.getter<int_field<IF::DayOfWeek>, Borrow::Shared>(
      "weekday", "Alias of ``dayofweek`` (a property here, like pandas ``.dt.weekday``).");
  b.getter<int_field<IF::DayOfYear>, Borrow::Shared>(
      "dayofyear", "Ordinal day of the year, 1..=366 (pandas ``.dt.dayofyear``).");
  b.getter<int_field<IF::DayOfYear>, Borrow::Shared>("day_of_year", "Alias of ``dayofyear``.");
  b.getter<int_field<IF::Quarter>, Borrow::Shared>("quarter", "Quarter of the year, 1..=4 (pandas ``.dt.quarter``).");
  b.getter<int_field<IF::DaysInMonth>, Borrow::Shared>(
      "days_in_month", "Days in the element's month, 28..=31 (pandas ``.dt.days_in_month``).");
  b.getter<int_field<IF::DaysInMonth>, Borrow::Shared>("daysinmonth", "Alias of ``days_in_month``.");
  // The predicates look at the calendar day and ignore the time: 2024-01-01 23:59 is still a
  // month, quarter and year start.
  b.getter<bool_field<BF::MonthStart>, Borrow::Shared>(
      "is_month_start",
      "Whether the element is the first day of its month (pandas\n``.dt.is_month_start``); bool, NaT -> NA.");
  b.getter<bool_field<BF::MonthEnd>, Borrow::Shared>("is_month_end",
                                                     "Whether the element is the last day of its month.");
  b.getter<bool_field<BF::QuarterStart>, Borrow::Shared>("is_quarter_start",
                                                         "Whether the element is the first day of its quarter.");
  b.getter<bool_field<BF::QuarterEnd>, Borrow::Shared>("is_quarter_end",
                                                       "Whether the element is the last day of its quarter.");
  b.getter<bool_field<BF::YearStart>, Borrow::Shared>("is_year_start", "Whether the element is January 1st.");
  b.getter<bool_field<BF::YearEnd>, Borrow::Shared>("is_year_end", "Whether the element is December 31st.");
  b.getter<bool_field<BF::LeapYear>, Borrow::Shared>("is_leap_year", "Whether the element's year is a leap year.");
  b.method<day_name, kDayName>(
      "The English day name per element, e.g. ``\"Monday\"`` (pandas\n``.dt.day_name()``); str, NaT -> NA.");
  b.method<month_name, kMonthName>("The English month name per element, e.g. ``\"June\"``.");
  b.method<strftime, kStrftime>(
      "Format each element with a ``strftime`` pattern (pandas\n``.dt.strftime``); str, NaT -> NA.");
  b.method<normalize, kNormalize>(
      "Midnight of each element's day (pandas ``.dt.normalize()``); datetime,\nNaT stays NaT.");
  // The template argument must agree with the signature beside it; the compiler would accept Floor
  // paired with kCeil.
  b.method<round_freq<dtk::Rounding::Floor>, kFloor>(
      "Floor each element to a frequency boundary (``'D' 'h' '15min' \u2026``,\npandas ``.dt.floor``).");
  b.method<round_freq<dtk::Rounding::Ceil>, kCeil>("Ceil each element to a frequency boundary (see ``floor``).");
  b.method<round_freq<dtk::Rounding::Round>, kRound>(
      "Round each element to the nearest frequency boundary, ties to even\n(pandas ``.dt.round``).");
  b.method<isocalendar, kIsocalendar>(
      "The ISO calendar as a DataFrame with ``year`` / ``week`` / ``day``\ncolumns (pandas ``.dt.isocalendar()``); "
      "int64 columns, a NaT row is NA\nacross all three.");
  b.getter<tz, Borrow::None>(
      "tz",
      "The column-level timezone \u2014 always ``None``: a tz lives on the index or\na scalar ``Timestamp``, never on a "
      "value column (D3).");
  b.getter<unit, Borrow::None>("unit", "The storage unit \u2014 always ``'ns'`` (D1, like pandas ``.dt.unit``).");
});

}  // namespace
}  // namespace tarvo::python
