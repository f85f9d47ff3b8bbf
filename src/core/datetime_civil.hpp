#pragma once
// Proleptic Gregorian calendar arithmetic on day counts since 1970-01-01.
// Works for every int64 year whose day count fits in int64 without wrapping
// for the ranges the callers pass (instants in seconds, years in int32).
#include <cstdint>

namespace tarvo::core::civil {

constexpr bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr uint32_t days_in_month(int64_t y, uint32_t m) {
  constexpr uint8_t lens[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap(y) ? 29u : lens[m - 1];
}

constexpr bool valid_date(int64_t y, uint32_t m, uint32_t d) { return d >= 1 && d <= days_in_month(y, m); }

// Floor division and modulo for a positive divisor.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a % b < 0) != (b < 0))); }
constexpr int64_t floor_mod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

// Days since 1970-01-01 of a valid date (eras of 400 years, March-based).
constexpr int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;                                          // [0, 399]
  const int64_t doy = (153 * (m > 2 ? int64_t(m) - 3 : int64_t(m) + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                  // [0, 146096]
  return era * 146097 + doe - 719468;
}

struct Date {
  int64_t year;
  uint32_t month;
  uint32_t day;
};

constexpr Date civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;                                // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);         // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                              // [0, 11]
  const auto d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

}  // namespace tarvo::core::civil
