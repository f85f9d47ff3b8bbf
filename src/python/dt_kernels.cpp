/*
 * Computes new columns from a span of int64 nanoseconds since 1970-01-01 in which kNaT marks a
 * missing row. Most results come from a small per-value function run over the rows that are not
 * NaT, paired with a validity mask built from the same span. Calendar work is keyed on a floored
 * day number and remembered from row to row, so a run of rows on one day converts its date once.
 * Rounding keeps kNaT in the values instead, and both rounding and strftime give up the whole
 * column when one row fails.
 */
#include "python/dt_kernels.hpp"
#include "core/pages.hpp"

#include <sys/mman.h>

#include <array>
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"

namespace tarvo::python::dtk {
namespace {

using core::Column;
using core::kNaT;
namespace civil = core::civil;

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kNsPerDay = 86'400 * kNsPerSec;

constexpr std::array<std::string_view, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};

// Floor division keeps instants before 1970 on the right day: -1 ns gives day -1, 1969-12-31,
// where plain division would give day 0.
int64_t days_of(int64_t v) { return civil::floor_div(v, kNsPerDay); }
// Monday is 0, matching kDays. Day 0 gives 3, Thursday, and day -1 gives 2, Wednesday; floor_mod
// keeps the result in 0..6 for negative days.
int64_t weekday_of_days(int64_t days) { return civil::floor_mod(days + 3, 7); }  // 1970-01-01: Thursday (3)

// The calendar date of a day number with what the fields derive from it.
// Consecutive rows mostly fall on one day, so the last day is kept.
struct DayInfo {
  int64_t year = 0;
  uint32_t month = 0, day = 0, day_of_year = 0, days_in_month = 0;
};

class DayCache {
 public:
  // The reference points at the cache's only entry, which the next call with another day
  // overwrites, so use it before calling again.
  const DayInfo& at(int64_t days) {
    if (days != days_) {
      days_ = days;
      const civil::Date d = civil::civil_from_days(days);
      info_.year = d.year;
      info_.month = d.month;
      info_.day = d.day;
      // The distance from January 1st plus one: 1970-02-01 is day 31, so 31 - 0 + 1 = 32.
      info_.day_of_year = static_cast<uint32_t>(days - civil::days_from_civil(d.year, 1, 1) + 1);
      info_.days_in_month = civil::days_in_month(d.year, d.month);
    }
    return info_;
  }

 private:
  // int64 nanoseconds reach only about 106,752 days either side of 1970, so this value never
  // matches a real day and the first lookup always fills the entry.
  int64_t days_ = INT64_MIN;  // no day number of an instant
  DayInfo info_;
};

// out[i] = fn(v[i]) for the rows that are not NaT, `fill` under NaT.
template <class Out, class Fn>
std::vector<Out> map_values(std::span<const int64_t> v, Out fill, Fn&& fn) {
  std::vector<Out> out = output_vector<Out>(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] == kNaT ? fill : fn(v[i]);
  return out;
}

// fn(day number) of the value's day, computed again only when the day changes.
template <class Fn>
auto by_day(Fn fn) {
  // The closure carries the last day and its result, so it must be passed by reference through a
  // pass to keep them. fn(0) gives value its type and a placeholder that is replaced at the first
  // row, because last matches no real day.
  return [fn, last = INT64_MIN, value = fn(0)](int64_t x) mutable {
    const int64_t d = days_of(x);
    if (d != last) {
      last = d;
      value = fn(d);
    }
    return value;
  };
}

template <class Fn>
Column ints(std::span<const int64_t> v, Fn&& fn) {
  // NaT rows hold 0 in the values; only the validity mask tells them from a real 0.
  return Column::i64_with(map_values<int64_t>(v, 0, fn), not_nat(v));
}

template <class Fn>
Column bools(std::span<const int64_t> v, Fn&& fn) {
  DayCache cache;
  auto one = [&](int64_t x) -> uint8_t { return fn(cache.at(days_of(x))) ? 1 : 0; };
  return Column::bool_with(map_values<uint8_t>(v, 0, one), not_nat(v));
}

// Texts appended into one byte run, "" under NaT.
template <class Fn>
Column texts(std::span<const int64_t> v, size_t bytes_hint, Fn&& fn) {
  // Row i spans offsets[i] to offsets[i + 1], so there is one offset more than rows. Monday, NaT,
  // Friday gives 0, 6, 6, 12.
  std::vector<int64_t> offsets;
  offsets.reserve(v.size() + 1);
  offsets.push_back(0);
  std::vector<uint8_t> bytes;
  bytes.reserve(v.size() * bytes_hint);
  for (const int64_t x : v) {
    if (x != kNaT) {
      const std::string_view s = fn(x);
      // The text is copied at once, so fn may return a view of storage that it reuses on its next
      // call.
      bytes.insert(bytes.end(), s.begin(), s.end());
    }
    offsets.push_back(static_cast<int64_t>(bytes.size()));
  }
  return Column::Str{not_nat(v), core::StrBuffer(core::Buffer<int64_t>(std::move(offsets)),
                                                 core::Buffer<uint8_t>(std::move(bytes)))};
}

// With first = 1 this accepts months 1, 4, 7 and 10; with first = 3 it accepts 3, 6, 9 and 12.
bool is_quarter_month(uint32_t m, uint32_t first) { return m % 3 == first % 3; }

}  // namespace

template <class T>
std::vector<T> output_vector(size_t n) {
  std::vector<T> out;
  out.reserve(n);
  // The advice has to come between reserve and resize: the memory exists by then, but resize is
  // what first writes to it.
  core::advise_huge_pages(out.data(), n * sizeof(T), true);
  out.resize(n);
  return out;
}
// The template body lives in this source file, so other sources can link only against the element
// types instantiated here.
template std::vector<int64_t> output_vector<int64_t>(size_t);
template std::vector<uint8_t> output_vector<uint8_t>(size_t);

core::Validity not_nat(std::span<const int64_t> v) {
  bool any = false;
  for (const int64_t x : v) any |= x == kNaT;
  // With no NaT the result is a default Validity, and no per-row mask is built.
  if (!any) return {};
  return core::Validity::from_fn(v.size(), [&](size_t i) { return v[i] != kNaT; });
}

Column int_field(std::span<const int64_t> v, IntField field) {
  // Never negative: -1 ns gives the last nanosecond of the day, so its hour is 23.
  auto of_day = [](int64_t x) { return civil::floor_mod(x, kNsPerDay); };  // nanoseconds since midnight
  switch (field) {
    case IntField::Year: return ints(v, by_day([](int64_t d) { return civil::civil_from_days(d).year; }));
    case IntField::Month: return ints(v, by_day([](int64_t d) { return int64_t(civil::civil_from_days(d).month); }));
    case IntField::Day: return ints(v, by_day([](int64_t d) { return int64_t(civil::civil_from_days(d).day); }));
    case IntField::Hour: return ints(v, [&](int64_t x) { return of_day(x) / (3600 * kNsPerSec); });
    case IntField::Minute: return ints(v, [&](int64_t x) { return of_day(x) / (60 * kNsPerSec) % 60; });
    case IntField::Second: return ints(v, [&](int64_t x) { return of_day(x) / kNsPerSec % 60; });
    // The part below one second, in whole microseconds: 1'234'567'890 ns gives 234'567. The
    // nanosecond field takes the remaining 890.
    case IntField::Microsecond: return ints(v, [](int64_t x) { return civil::floor_mod(x, kNsPerSec) / 1000; });
    case IntField::Nanosecond: return ints(v, [](int64_t x) { return civil::floor_mod(x, 1000); });
    case IntField::DayOfWeek: return ints(v, [](int64_t x) { return weekday_of_days(days_of(x)); });
    case IntField::DayOfYear:
      return ints(v, by_day([](int64_t d) { return d - civil::days_from_civil(civil::civil_from_days(d).year, 1, 1) + 1; }));
    case IntField::Quarter:
      return ints(v, by_day([](int64_t d) { return int64_t((civil::civil_from_days(d).month - 1) / 3 + 1); }));
    case IntField::DaysInMonth:
      return ints(v, by_day([](int64_t d) {
        const civil::Date c = civil::civil_from_days(d);
        return int64_t(civil::days_in_month(c.year, c.month));
      }));
  }
  // A field value with no case above gives zeros, with NaT rows still missing.
  return ints(v, [](int64_t) { return int64_t{0}; });
}

Column bool_field(std::span<const int64_t> v, BoolField field) {
  switch (field) {
    case BoolField::MonthStart: return bools(v, [](const DayInfo& d) { return d.day == 1; });
    case BoolField::MonthEnd: return bools(v, [](const DayInfo& d) { return d.day == d.days_in_month; });
    case BoolField::QuarterStart:
      return bools(v, [](const DayInfo& d) { return d.day == 1 && is_quarter_month(d.month, 1); });
    case BoolField::QuarterEnd:
      return bools(v, [](const DayInfo& d) { return d.day == d.days_in_month && is_quarter_month(d.month, 3); });
    case BoolField::YearStart: return bools(v, [](const DayInfo& d) { return d.month == 1 && d.day == 1; });
    case BoolField::YearEnd: return bools(v, [](const DayInfo& d) { return d.month == 12 && d.day == 31; });
    case BoolField::LeapYear: return bools(v, [](const DayInfo& d) { return civil::is_leap(d.year); });
  }
  return bools(v, [](const DayInfo&) { return false; });
}

Column day_names(std::span<const int64_t> v) {
  return texts(v, 8, [](int64_t x) { return kDays[size_t(weekday_of_days(days_of(x)))]; });
}

Column month_names(std::span<const int64_t> v) {
  DayCache cache;
  return texts(v, 8, [&](int64_t x) { return kMonths[cache.at(days_of(x)).month - 1]; });
}

std::optional<Column> strftime(std::span<const int64_t> v, std::string_view pattern) {
  // Once one row is refused, the remaining rows skip formatting and the partly built column is
  // dropped at the end.
  bool refused = false;
  std::string last;
  Column out = texts(v, pattern.size() + 8, [&](int64_t x) -> std::string_view {
    if (refused) return {};
    auto s = core::datetime::strftime(x, core::Tz::naive(), pattern);
    if (!s) {
      refused = true;
      return {};
    }
    // The view returned to texts needs an owner that outlives this lambda call, so the string is
    // kept outside it.
    last = std::move(*s);
    return last;
  });
  if (refused) return std::nullopt;
  return out;
}

std::optional<Column> round_to(std::span<const int64_t> v, int64_t step, Rounding mode) {
  std::vector<int64_t> out = output_vector<int64_t>(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const int64_t x = v[i];
    if (x == kNaT) {
      out[i] = kNaT;
      continue;
    }
    int64_t q = x / step, r = x % step;
    // Division truncates toward zero; this turns q and r into floor quotient and remainder. For x
    // = -15 and step = 10, q = -1 and r = -5 become q = -2 and r = 5.
    if (r < 0) {
      r += step;
      --q;
    }
    // Floor never moves up, and Ceil does unless x is already on a boundary. Round sends a tie to
    // the even multiple: with step 10, 15 has q = 1 and goes to 20, while 25 has q = 2 and goes to
    // 20 as well.
    bool up = false;
    if (mode == Rounding::Ceil) up = r != 0;
    else if (mode == Rounding::Round) up = r > step - r || (r == step - r && q % 2 != 0);
    // A result equal to kNaT is refused like an overflow, since it would read as a missing row.
    int64_t y = 0;
    // Moved from x itself, so only a result beyond the range overflows.
    if ((up ? __builtin_add_overflow(x, step - r, &y) : __builtin_sub_overflow(x, r, &y)) || y == kNaT)
      return std::nullopt;
    out[i] = y;
  }
  return Column::datetime(std::move(out));
}

IsoColumns isocalendar(std::span<const int64_t> v) {
  const size_t n = v.size();
  // The vectors start as zeros, so the NaT rows skipped below hold 0 and are hidden by the mask.
  std::vector<int64_t> year(n), week(n), day(n);
  int64_t last_days = INT64_MIN;
  core::datetime::IsoWeekDate iso{};
  for (size_t i = 0; i < n; ++i) {
    if (v[i] == kNaT) continue;
    const int64_t d = days_of(v[i]);
    if (d != last_days) {
      last_days = d;
      const civil::Date c = civil::civil_from_days(d);
      iso = core::datetime::iso_calendar(c.year, c.month, c.day);
    }
    // The ISO year can differ from the calendar year: 2021-01-01 belongs to week 53 of 2020.
    year[i] = iso.year;
    week[i] = iso.week;
    day[i] = iso.weekday;
  }
  const core::Validity valid = not_nat(v);
  return {Column::i64_with(std::move(year), valid), Column::i64_with(std::move(week), valid),
          Column::i64_with(std::move(day), valid)};
}

}  // namespace tarvo::python::dtk
