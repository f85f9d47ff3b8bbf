// Timestamp: calendar fields, replace, and rounding to a frequency.
#include <array>
#include <string_view>

#include "core/datetime_civil.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/scalar_timestamp.hpp"

namespace tarvo::python::scalar {
namespace {

using core::Tz;
using I128 = __int128;
namespace civil = core::civil;

// Reads calendar fields off a Timestamp, rebuilds one from changed wall-clock components, and
// rounds one to a multiple of a fixed step. The date and time-of-day fields come from wall_of,
// which turns the stored UTC nanoseconds into civil parts in the value's zone, while the
// sub-second fields are cut from the raw value. replace goes the other way through
// Tz::wall_to_utc_ns. floor, ceil and round parse a frequency into nanoseconds and share round_ns,
// which picks a boundary on the wall axis and maps it back to an instant; normalize calls it with
// a one-day step. New Timestamps keep the zone of the old one.
constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kNsPerDay = 86'400 * kNsPerSec;

// Indexed by weekday_of, so Monday must stay first.
constexpr std::array<std::string_view, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

int64_t days_of(const core::CivilParts& p) { return civil::days_from_civil(p.year, p.month, p.day); }
// Monday 0 .. Sunday 6; 1970-01-01 was a Thursday.
int64_t weekday_of(const core::CivilParts& p) { return civil::floor_mod(days_of(p) + 3, 7); }
uint32_t month_len(const core::CivilParts& p) { return civil::days_in_month(p.year, p.month); }
// Nanoseconds past the whole second, floored so that instants before 1970 stay in 0..999'999'999:
// a value of -1 gives 999'999'999. Zone offsets are whole seconds, so the UTC value and the wall
// clock share this part.
int64_t sub_second(const TsObj& t) { return civil::floor_mod(t.state.value, kNsPerSec); }

// ---- fields ---------------------------------------------------------------------------

PyResult<Ref> year(TsObj& t) { return host::py_int(wall_of(t).year); }
PyResult<Ref> month(TsObj& t) { return host::py_int(wall_of(t).month); }
PyResult<Ref> day(TsObj& t) { return host::py_int(wall_of(t).day); }
PyResult<Ref> hour(TsObj& t) { return host::py_int(wall_of(t).hour); }
PyResult<Ref> minute(TsObj& t) { return host::py_int(wall_of(t).minute); }
PyResult<Ref> second(TsObj& t) { return host::py_int(wall_of(t).second); }
// A sub-second part of 123'456'789 ns gives 123'456 here and leaves 789 to nanosecond.
PyResult<Ref> microsecond(TsObj& t) { return host::py_int(sub_second(t) / 1000); }
PyResult<Ref> nanosecond(TsObj& t) { return host::py_int(civil::floor_mod(t.state.value, 1000)); }
// Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
PyResult<Ref> quarter(TsObj& t) { return host::py_int((wall_of(t).month - 1) / 3 + 1); }
PyResult<Ref> dayofweek(TsObj& t) { return host::py_int(weekday_of(wall_of(t))); }
PyResult<Ref> dayofyear(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  // The difference is zero on January 1st, hence the + 1: February 1st gives 31 + 1 = 32.
  return host::py_int(days_of(p) - civil::days_from_civil(p.year, 1, 1) + 1);
}
PyResult<Ref> week(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  // The ISO week can belong to the neighbouring year: 2021-01-01 lies in week 53 of 2020. Pairing
  // this number with the year getter can therefore mislabel it; isocalendar returns the matching
  // ISO year.
  return host::py_int(core::datetime::iso_calendar(p.year, p.month, p.day).week);
}
PyResult<Ref> days_in_month(TsObj& t) { return host::py_int(month_len(wall_of(t))); }
PyResult<Ref> is_month_start(TsObj& t) { return host::boolean(wall_of(t).day == 1); }
PyResult<Ref> is_month_end(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  return host::boolean(p.day == month_len(p));
}
PyResult<Ref> is_quarter_start(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  return host::boolean(p.day == 1 && (p.month - 1) % 3 == 0);
}
PyResult<Ref> is_quarter_end(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  return host::boolean(p.month % 3 == 0 && p.day == month_len(p));
}
PyResult<Ref> is_year_start(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  return host::boolean(p.month == 1 && p.day == 1);
}
PyResult<Ref> is_year_end(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  // December has 31 days in every year, so no month length is needed.
  return host::boolean(p.month == 12 && p.day == 31);
}
PyResult<Ref> is_leap_year(TsObj& t) { return host::boolean(civil::is_leap(wall_of(t).year)); }

constexpr Sig kWeekday{"weekday", Borrow::None};
PyResult<Ref> weekday(TsObj& t) { return dayofweek(t); }
constexpr Sig kIsoweekday{"isoweekday", Borrow::None};
PyResult<Ref> isoweekday(TsObj& t) { return host::py_int(weekday_of(wall_of(t)) + 1); }

constexpr Sig kIsocalendar{"isocalendar", Borrow::None};
PyResult<Ref> isocalendar(TsObj& t) {
  const core::CivilParts p = wall_of(t);
  const auto iso = core::datetime::iso_calendar(p.year, p.month, p.day);
  // The format reads one long long and two unsigned ints from the varargs, so the argument types
  // must stay in step with it.
  return host::new_ref(Py_BuildValue("(LII)", static_cast<long long>(iso.year), iso.week, iso.weekday));
}

constexpr Sig kDayName{"day_name", Borrow::None};
PyResult<Ref> day_name(TsObj& t) { return host::py_str(kDayNames[static_cast<size_t>(weekday_of(wall_of(t)))]); }
constexpr Sig kMonthName{"month_name", Borrow::None};
// Months count from 1, the table from 0.
PyResult<Ref> month_name(TsObj& t) { return host::py_str(kMonthNames[wall_of(t).month - 1]); }

constexpr Sig kDate{"date", Borrow::None};
PyResult<Ref> date(TsObj& t) {
  // PyDate_FromDate is a macro that reads the PyDateTimeAPI table, so the table must be loaded
  // first.
  TRY(datetime_capi());
  const core::CivilParts p = wall_of(t);
  // Checked before the cast to int below, which would otherwise cut the year down to a wrong one.
  if (p.year < INT32_MIN || p.year > INT32_MAX) return host::err(Exc::ValueError, "year {} is out of range", p.year);
  return host::new_ref(PyDate_FromDate(static_cast<int>(p.year), static_cast<int>(p.month), static_cast<int>(p.day)));
}

constexpr Sig kTime{"time", Borrow::None};
PyResult<Ref> time(TsObj& t) {
  TRY(datetime_capi());
  const core::CivilParts p = wall_of(t);
  // A datetime.time stops at microseconds, so the last three digits of the nanoseconds are
  // dropped. The result carries no tzinfo.
  return host::new_ref(PyTime_FromTime(static_cast<int>(p.hour), static_cast<int>(p.minute), static_cast<int>(p.second),
                                       static_cast<int>(sub_second(t) / 1000)));
}

// ---- replace ------------------------------------------------------------------------------

// A wall-clock component given to replace: any integer (through
// __index__), kept whole so that one far out of range is refused rather
// than wrapped.
struct Component {
  // The integer as given, or INT64_MAX as the mark of one that does not fit in int64.
  int64_t v;
  static PyResult<Component> from_py(PyObject* o, std::string_view pname) {
    // Anything without __index__ is a TypeError naming the parameter. A bool is a Python int and
    // passes as 0 or 1.
    if (PyFloat_Check(o) || !(PyLong_Check(o) || PyIndex_Check(o))) return host::arg_type_error(pname, "int", o);
    Ref i = Ref::steal(PyNumber_Index(o));
    if (!i) return host::python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
    // -1 is also a valid value, and it is what an overflow returns without setting an exception,
    // so only a pending exception counts as failure.
    if (v == -1 && PyErr_Occurred()) return host::python_error();
    // Overflow in either direction becomes INT64_MAX, even for a huge negative number. That is
    // enough because replace refuses it for the year and for the other fields alike.
    return Component{overflow ? INT64_MAX : static_cast<int64_t>(v)};
  }
};

constexpr Sig kReplace{"replace",
                       Borrow::None,
                       Arg<std::optional<Component>>{"year"},
                       Arg<std::optional<Component>>{"month"},
                       Arg<std::optional<Component>>{"day"},
                       Arg<std::optional<Component>>{"hour"},
                       Arg<std::optional<Component>>{"minute"},
                       Arg<std::optional<Component>>{"second"}};
// Merges the given components into the current wall clock and converts the result back to UTC in
// the same zone. The day is not clamped to a new month: January 31st with month=2 passes on
// February 31st as it stands.
PyResult<Ref> replace(TsObj& t, std::optional<Component> y, std::optional<Component> mo, std::optional<Component> d,
                      std::optional<Component> h, std::optional<Component> mi, std::optional<Component> s) {
  const core::CivilParts p = wall_of(t);
  const int64_t year = y ? y->v : p.year;
  // The order month, day, hour, minute, second is relied on by index in the wall_to_utc_ns call.
  const int64_t fields[5] = {mo ? mo->v : p.month, d ? d->v : p.day, h ? h->v : p.hour, mi ? mi->v : p.minute,
                             s ? s->v : p.second};
  auto invalid = [] { return host::err(Exc::ValueError, "replace produced an invalid wall-clock"); };
  if (year < INT32_MIN || year > INT32_MAX) return invalid();
  // Only makes the casts to uint32_t below lossless. An hour of 25 gets past this loop and is left
  // to wall_to_utc_ns.
  for (int64_t f : fields)
    if (f < 0 || f > UINT32_MAX) return invalid();
  const auto u = Tz::wall_to_utc_ns(zone_of(t), static_cast<int32_t>(year), static_cast<uint32_t>(fields[0]),
                                    static_cast<uint32_t>(fields[1]), static_cast<uint32_t>(fields[2]),
                                    static_cast<uint32_t>(fields[3]), static_cast<uint32_t>(fields[4]));
  if (!u) return invalid();
  int64_t out = 0;
  // The conversion worked in whole seconds, so the old fraction is put back here. Near the end of
  // the int64 range this sum can overflow even though the whole second fitted.
  if (__builtin_add_overflow(*u, sub_second(t), &out)) return invalid();
  return make_timestamp(out, t.state.tz);
}

// ---- rounding -----------------------------------------------------------------------------

// The UTC offset at `secs` since the epoch, read at the nearest
// representable instant for seconds beyond the nanosecond range.
int32_t offset_at_secs(Tz tz, int64_t secs) {
  // 9'223'372'036 whole seconds. Clamping to plus or minus this keeps the multiplication below
  // inside int64; a probe at 10'000'000'000 is read at the limit instead.
  constexpr int64_t kMax = INT64_MAX / kNsPerSec;
  const int64_t s = secs > kMax ? kMax : secs < -kMax ? -kMax : secs;
  return Tz::offset_secs_at(tz, s * kNsPerSec);
}

// The instant (seconds) whose wall clock in a named zone reads `wall`:
// with the offset `prefer` when that reading exists, else the earliest
// one; none in a gap.
std::optional<int64_t> wall_instant(int64_t wall, int32_t prefer, Tz tz) {
  // An offset is right for this wall clock only if the instant it leads to has that same offset.
  auto reads = [&](int64_t off) { return offset_at_secs(tz, wall - off) == off; };
  // In a repeated hour two offsets read the same wall clock. Trying the value's own first keeps
  // the result on its side of the transition: with -4 h and -5 h both valid for 01:30, a
  // preference of -5 h returns the later instant.
  if (reads(prefer)) return wall - prefer;
  std::optional<int64_t> best;
  // The offsets in effect around the wall clock read as UTC; a transition
  // moves the reading by hours, never by a day.
  for (const int64_t probe : {wall - 86'400, wall, wall + 86'400}) {
    const int32_t off = offset_at_secs(tz, probe);
    // The larger offset gives the earlier instant: if both 7200 and 3600 read back, wall - 7200
    // wins.
    if (reads(off) && (!best || wall - off < *best)) best = wall - off;
  }
  return best;
}

// The instant of the boundary `wall` (ns on the wall axis) of a value whose
// offset is `c`: a gap moves it forward 15 minutes at a time, at most 16
// times; a gap longer than that (a skipped day) ends where the value's own
// offset puts it.
I128 boundary_instant(I128 wall, int32_t c, Tz tz) {
  // Division truncates toward zero, so a negative remainder takes one more off to floor it. For
  // wall = -1 this gives secs = -1 and sub = 999'999'999, so sub is never negative.
  const I128 secs = wall / kNsPerSec - (wall % kNsPerSec < 0);
  const I128 sub = wall - secs * kNsPerSec;
  // Leaves room in int64 for the forward steps below and for the day-wide probes in wall_instant.
  if (secs > INT64_MAX / 2 || secs < INT64_MIN / 2) return wall - I128(c) * kNsPerSec;  // far out of range anyway
  // Step 0 is the boundary itself. If midnight falls in a one-hour gap, 00:00 to 00:45 have no
  // instant and step 4 finds 01:00. Sixteen steps reach four hours.
  for (int64_t step = 0; step <= 16; ++step) {
    if (const auto at = wall_instant(static_cast<int64_t>(secs) + step * 900, c, tz))
      return I128(*at) * kNsPerSec + sub;
  }
  return wall - I128(c) * kNsPerSec;
}

// Division rounded toward negative infinity, needed for wall clocks before 1970: -7 / 2 truncates
// to -3 and is corrected to -4.
I128 floor_div(I128 a, I128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::unexpected<host::PyErr> invalid_frequency(std::string_view freq) {
  return host::err(Exc::ValueError, "invalid frequency {}", text::quote_debug(freq));
}

struct FreqUnit {
  std::string_view text;
  int64_t ns;
};
// Matched whole and with case: "m" is minutes and "ms" milliseconds, while "M" is not listed and
// is refused. All units have a fixed length, so a frequency reduces to one nanosecond count.
constexpr FreqUnit kUnits[] = {{"D", kNsPerDay},          {"d", kNsPerDay},         {"H", 3600 * kNsPerSec},
                               {"h", 3600 * kNsPerSec},   {"T", 60 * kNsPerSec},    {"m", 60 * kNsPerSec},
                               {"min", 60 * kNsPerSec},   {"S", kNsPerSec},         {"s", kNsPerSec},
                               {"ms", 1'000'000},         {"us", 1'000},            {"ns", 1}};

PyResult<Ref> rounded(TsObj& t, std::string_view freq, Rounding mode) {
  const int64_t step = TRY(parse_freq_ns(freq));
  return make_timestamp(TRY(round_ns(t.state.value, zone_of(t), step, mode)), t.state.tz);
}

constexpr Sig kFloor{"floor", Borrow::None, Arg<std::string_view>{"freq"}};
PyResult<Ref> floor(TsObj& t, std::string_view freq) { return rounded(t, freq, Rounding::Floor); }
constexpr Sig kCeil{"ceil", Borrow::None, Arg<std::string_view>{"freq"}};
PyResult<Ref> ceil(TsObj& t, std::string_view freq) { return rounded(t, freq, Rounding::Ceil); }
constexpr Sig kRound{"round", Borrow::None, Arg<std::string_view>{"freq"}};
PyResult<Ref> round(TsObj& t, std::string_view freq) { return rounded(t, freq, Rounding::Round); }
constexpr Sig kNormalize{"normalize", Borrow::None};
PyResult<Ref> normalize(TsObj& t) {
  // Midnight is that of the wall clock. If a gap skips it, the result is the first quarter hour
  // after it that exists, as long as that is not later than the value.
  return make_timestamp(TRY(round_ns(t.state.value, zone_of(t), kNsPerDay, Rounding::Floor)), t.state.tz);
}

// Binds the functions above to the Timestamp class. An alias registers the same function under a
// second name, so both spellings agree.
const host::Block block(cls::Timestamp, [](host::BlockDef& b) {
  b.getter<year, Borrow::None>("year", "Calendar year in the timestamp's timezone (pandas `Timestamp.year`).");
  b.getter<month, Borrow::None>("month", "Calendar month, 1..=12 (pandas `Timestamp.month`).");
  b.getter<day, Borrow::None>("day", "Day of month, 1..=31 (pandas `Timestamp.day`).");
  b.getter<hour, Borrow::None>("hour", "Hour, 0..=23 (pandas `Timestamp.hour`).");
  b.getter<minute, Borrow::None>("minute", "Minute, 0..=59 (pandas `Timestamp.minute`).");
  b.getter<second, Borrow::None>("second", "Second, 0..=59 (pandas `Timestamp.second`).");
  b.method<weekday, kWeekday>("Day of week with Monday=0 .. Sunday=6 (pandas `Timestamp.weekday()`).");
  b.getter<microsecond, Borrow::None>("microsecond",
                                      "Microsecond component, 0..=999_999 (pandas `Timestamp.microsecond`).");
  b.getter<nanosecond, Borrow::None>("nanosecond", "Nanosecond component, 0..=999 (pandas `Timestamp.nanosecond`).");
  b.getter<quarter, Borrow::None>("quarter", "Quarter of the year, 1..=4 (pandas `Timestamp.quarter`).");
  b.getter<dayofweek, Borrow::None>(
      "dayofweek", "Day of week, Monday=0 (pandas `Timestamp.dayofweek` — property form of `weekday()`).");
  b.getter<dayofweek, Borrow::None>("day_of_week", "Alias of `dayofweek` (pandas keeps both spellings).");
  b.method<isoweekday, kIsoweekday>("ISO weekday, Monday=1 .. Sunday=7 (stdlib `datetime.isoweekday()`).");
  b.getter<dayofyear, Borrow::None>("dayofyear", "Ordinal day of the year, 1..=366 (pandas `Timestamp.dayofyear`).");
  b.getter<dayofyear, Borrow::None>("day_of_year", "Alias of `dayofyear`.");
  b.getter<week, Borrow::None>("week", "ISO week number, 1..=53 (pandas `Timestamp.week`).");
  b.getter<week, Borrow::None>("weekofyear", "Alias of `week`.");
  b.method<isocalendar, kIsocalendar>(
      "The ISO calendar triple `(iso_year, iso_week, iso_weekday)` (stdlib / pandas `isocalendar()`).");
  b.getter<days_in_month, Borrow::None>("days_in_month",
                                        "Days in the timestamp's month, 28..=31 (pandas `Timestamp.days_in_month`).");
  b.getter<days_in_month, Borrow::None>("daysinmonth", "Alias of `days_in_month`.");
  b.getter<is_month_start, Borrow::None>("is_month_start",
                                         "Whether this is the first day of its month (pandas `is_month_start`).");
  b.getter<is_month_end, Borrow::None>("is_month_end", "Whether this is the last day of its month (pandas `is_month_end`).");
  b.getter<is_quarter_start, Borrow::None>(
      "is_quarter_start", "Whether this is the first day of its quarter (pandas `is_quarter_start`).");
  b.getter<is_quarter_end, Borrow::None>("is_quarter_end",
                                         "Whether this is the last day of its quarter (pandas `is_quarter_end`).");
  b.getter<is_year_start, Borrow::None>("is_year_start", "Whether this is January 1st (pandas `is_year_start`).");
  b.getter<is_year_end, Borrow::None>("is_year_end", "Whether this is December 31st (pandas `is_year_end`).");
  b.getter<is_leap_year, Borrow::None>("is_leap_year",
                                       "Whether the timestamp's year is a leap year (pandas `is_leap_year`).");
  b.method<day_name, kDayName>("The English day name, e.g. `\"Monday\"` (pandas `day_name()`).");
  b.method<month_name, kMonthName>("The English month name, e.g. `\"June\"` (pandas `month_name()`).");
  b.method<date, kDate>("The wall-clock calendar date as a python `datetime.date` (pandas `date()`).");
  b.method<time, kTime>("The wall-clock time-of-day as a python `datetime.time` (pandas `time()`).");
  b.method<replace, kReplace>(
      "A new Timestamp with the given wall-clock components replaced (pandas `replace`); unspecified components are "
      "kept. The zone is unchanged.");
  b.method<floor, kFloor>(
      "Floor to a frequency boundary in the timestamp's wall-clock: `'D' 'h' 'min' 's' 'ms' 'us' 'ns'` with an "
      "optional multiple (`'15min'`).");
  b.method<ceil, kCeil>("Ceil to a frequency boundary (see `floor`).");
  b.method<round, kRound>("Round to the nearest frequency boundary, ties to even (pandas `round`).");
  b.method<normalize, kNormalize>("Midnight of the timestamp's wall-clock day (pandas `normalize`).");
});

}  // namespace

// Splits the trimmed text into leading digits and a unit, and returns their product in
// nanoseconds: "15min" gives 15 * 60'000'000'000 = 900'000'000'000. A sign, a space before the
// unit or a missing unit leaves text that matches no entry, so "-1h", "15 min" and "15" are
// errors.
PyResult<int64_t> parse_freq_ns(std::string_view freq) {
  const std::string_view t = text::trim_white_space(freq);
  size_t nd = 0;
  while (nd < t.size() && t[nd] >= '0' && t[nd] <= '9') ++nd;
  // Holds when no digits are given, so "h" means "1h".
  int64_t multiple = 1;
  if (nd > 0) {
    multiple = 0;
    for (size_t i = 0; i < nd; ++i) {
      if (__builtin_mul_overflow(multiple, int64_t{10}, &multiple) ||
          __builtin_add_overflow(multiple, int64_t{t[i] - '0'}, &multiple))
        return invalid_frequency(freq);
    }
  }
  const std::string_view unit = t.substr(nd);
  const FreqUnit* found = nullptr;
  for (const FreqUnit& u : kUnits)
    if (u.text == unit) found = &u;
  if (!found)
    return host::err(Exc::ValueError, "invalid frequency {} (use D/h/min/s/ms/us/ns with an optional multiple)",
                     text::quote_debug(freq));
  int64_t step = 0;
  // Refuses "0D", since round_ns divides by the step, and products beyond int64: 106751D still
  // fits, 106752D does not.
  if (multiple <= 0 || __builtin_mul_overflow(multiple, found->ns, &step)) return invalid_frequency(freq);
  return step;
}

// Moves the value to its wall clock, finds the multiple of step below or above it, and maps that
// boundary back to UTC. Multiples are counted from 1970-01-01 00:00 on the wall axis. Fails with
// OverflowError if the result does not fit.
PyResult<int64_t> round_ns(int64_t value, Tz tz, int64_t step, Rounding mode) {
  if (step < 1) return host::err(Exc::ValueError, "invalid frequency step {}", step);
  const int32_t c = Tz::offset_secs_at(tz, value);
  // 128 bits, because a value near either end of the int64 range can leave it once the offset or a
  // further step is added.
  const I128 cns = I128(c) * kNsPerSec;
  const I128 local = I128(value) + cns;
  const I128 q = floor_div(local, step);
  // With a floored quotient r lies in 0..step - 1, also before 1970, so q is the boundary below
  // and q + 1 the one above.
  const I128 r = local - q * step;
  if (r == 0) return value;  // already on a boundary of its own wall clock
  const bool named = tz.kind == Tz::Named;
  bool up = mode == Rounding::Ceil;
  if (mode == Rounding::Round) {
    // Doubling r instead of halving step keeps the comparison exact for odd steps, which can have
    // no tie.
    if (2 * r != step) {
      up = 2 * r > step;
    } else if (named) {
      // Named zones settle a tie on the wall axis. At local 03:00 with a 2 h step, q = 1 is odd
      // and the result is 04:00; at a fixed offset of +1 h the lower boundary is 01:00 UTC, its
      // quotient is 0, and the result is 02:00.
      up = q % 2 != 0;
    } else {
      // Ties go to the even step of the boundary's UTC instant.
      up = ((q * step - cns) / step) % 2 != 0;
    }
  }
  const I128 wall = (up ? q + 1 : q) * step;
  // Final for naive and fixed-offset values, whose offset is the same everywhere.
  I128 out = wall - cns;
  if (named) {
    // The boundary may lie across a transition from the value. Flooring noon at -4 h to a midnight
    // that still had -5 h must give 05:00 UTC, where the value's own offset would give 04:00 UTC,
    // an hour before that midnight.
    const I128 at = boundary_instant(wall, c, tz);
    // A boundary moved past a gap must not cross the value it bounds.
    if (up ? at >= value : at <= value) out = at;
  }
  // Rounding up close to the maximum can leave the int64 range, which is reported instead of
  // wrapped.
  return checked_ts_ns(out);
}

}  // namespace tarvo::python::scalar
