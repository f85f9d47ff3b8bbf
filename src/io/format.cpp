/*
 * Turns column values and index labels into strings. data_cells and index_cells visit the variant
 * inside the column or index, pick a branch by its held type at compile time, and append one text
 * per listed row in the order given. Float cells take their digits either from a FloatFormat that
 * parse_ff produced earlier or from a scan of the whole column, then go through fixed or
 * fmt_f64_with. The escaping and padding helpers work on finished text and know nothing of its
 * type. No state is kept between calls.
 */
#include "io/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/datetime.hpp"

namespace tarvo::format {
namespace {

using core::Column;

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kNsPerDay = 86'400 * kNsPerSec;

// NaN and the infinities in every form.
std::optional<std::string> special(double v) {
  // The sign of a NaN is dropped. Number formatters call this first, so to_chars gets only finite
  // values from them.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return std::nullopt;
}

// to_chars' exponent "e+03" / "e-04" written "e3" / "e-4".
std::string short_exponent(const char* first, const char* last) {
  const char* e = std::find(first, last, 'e');
  std::string out(first, e);
  if (e == last) return out;
  out.push_back('e');
  // q skips the plus and the leading zeros but stops at the last digit, so "e+00" becomes "e0" and
  // "1.5e-05" becomes "1.5e-5".
  const char* q = e + 1;
  if (q < last && (*q == '+' || *q == '-')) {
    if (*q == '-') out.push_back('-');
    ++q;
  }
  while (q + 1 < last && *q == '0') ++q;
  out.append(q, last);
  return out;
}

template <class F>
std::string scientific_shortest(F v) {
  std::array<char, 64> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  return short_exponent(buf.data(), r.ptr);
}

std::string scientific(double v, uint32_t decimals) {
  // Sixteen extra bytes cover the sign, the leading digit, the point and an exponent as long as
  // "e-308".
  std::string buf(size_t{decimals} + 16, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific,
                         static_cast<int>(decimals));
  return short_exponent(buf.data(), r.ptr);
}

// v keeps its own type up to to_chars, which picks the digits by that type: 0.1f gives "0.1",
// while the same value widened to double would give "0.10000000149011612". The widened copy serves
// only the range tests.
template <class F>
std::string shortest_any(F v) {
  if (auto s = special(static_cast<double>(v))) return *s;
  const double mag = std::fabs(static_cast<double>(v));
  // Zero is below 1e-4 too, so it is exempted here to reach the plain form and print "0.0".
  if (mag != 0.0 && (mag < 1e-4 || mag >= 1e16)) return scientific_shortest(v);
  std::array<char, 64> buf;  // below 1e16 the plain form is short
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  std::string out(buf.data(), r.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// A leading space for values not below zero, so that signs line up.
std::string sign_space(std::string text, bool below_zero) {
  if (!below_zero) text.insert(text.begin(), ' ');
  return text;
}

std::string date_text(const core::CivilParts& c) { return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day); }

// The % operator rounds toward zero, so times before the epoch leave a negative remainder. For
// positive b the result lies in [0, b): floor_mod(-1, 1000) is 999.
int64_t floor_mod(int64_t a, int64_t b) {
  const int64_t m = a % b;
  return m < 0 ? m + b : m;
}

template <class F>
void float_cells(std::span<const F> values, std::span<const size_t> rows, std::string_view na_rep,
                 const std::optional<FloatFormat>& ff, std::vector<std::string>& out) {
  // Taken from all values, not just the listed rows, so a cell reads the same whichever rows are
  // shown: for a column of 0.5 and 1.25, listing only the first gives " 0.50".
  size_t decimals = 0;
  if (!ff) {
    if constexpr (std::is_same_v<F, double>) {
      decimals = float_decimals(values);
    } else {
      std::vector<double> wide(values.begin(), values.end());
      decimals = float_decimals(wide);
    }
  }
  for (size_t r : rows) {
    const double v = static_cast<double>(values[r]);
    // In float columns NaN itself marks a missing cell; no validity mask is consulted. Infinities
    // pass on and print as " inf" and "-inf".
    if (std::isnan(v)) out.emplace_back(na_rep);
    else if (ff) out.push_back(sign_space(fmt_f64_with(*ff, v), v < 0));
    else out.push_back(sign_space(fixed(v, static_cast<uint32_t>(decimals)), v < 0));
  }
}

template <class T>
void int_cells(const core::Buffer<T>& values, const core::Validity& valid, std::span<const size_t> rows,
               std::string_view na_rep, std::vector<std::string>& out) {
  for (size_t r : rows) {
    if (!valid.is_valid(r)) out.emplace_back(na_rep);
    else out.push_back(sign_space(fmt::format("{}", values[r]), values[r] < 0));
  }
}

}  // namespace

std::string fixed(double v, uint32_t decimals) {
  if (auto s = special(v)) return *s;
  // The cap bounds the buffer and keeps the cast to int below in range.
  decimals = std::min(decimals, kMaxPrecision);
  // At most 309 integer digits, a sign and a point around the decimals.
  std::string buf(size_t{decimals} + 320, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, static_cast<int>(decimals));
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

std::string shortest(double v) { return shortest_any(v); }
std::string shortest(float v) { return shortest_any(v); }

size_t float_decimals(std::span<const double> values) {
  // Starting at 1 covers an empty column, one without finite values and one of whole numbers.
  size_t a = 1;
  std::array<char, 400> buf;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 6);
    // n is the number of decimals still kept, and the index reads the last of them. For 1.25 the
    // text is "1.250000": four zeros are dropped, the 5 stops the loop, and n is 2.
    size_t n = 6;
    while (n > 0 && r.ptr[-static_cast<ptrdiff_t>(7 - n)] == '0') --n;
    a = std::max(a, n);
    if (a == 6) break;  // no value can ask for more
  }
  return std::min<size_t>(a, 6);
}

std::string fmt_f64_with(bool has_precision, uint64_t precision, char kind, double v) {
  if (auto s = special(v)) return *s;
  // Capped before narrowing, since a cast alone would turn 2^32 + 2 into 2.
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(precision, kMaxPrecision));
  switch (kind) {
    case 'e':
      return has_precision ? scientific(v, n) : scientific_shortest(v);
    // Unlike printf, the precision does not count significant digits: 1234.5 with "%.3g" gives
    // "1234.500", not "1.23e+03".
    case 'g':
      return has_precision ? fixed(v, n) : shortest(v);
    default:
      return fixed(v, has_precision ? n : 6);
  }
}

std::string fmt_f64_with(const FloatFormat& ff, double v) {
  // The 0 is a filler that is ignored, because the flag beside it is then false.
  return fmt_f64_with(ff.precision.has_value(), ff.precision.value_or(0), ff.kind, v);
}

Result<std::optional<FloatFormat>> parse_ff(std::optional<std::string_view> text) {
  // No text is a success holding an empty optional, which callers must tell apart from the error
  // result.
  if (!text) return std::optional<FloatFormat>();
  const std::string_view t = *text;
  auto refuse = [&] { return fail(ErrorKind::InvalidValue, "unsupported float_format \"{}\"", t); };
  if (t.size() < 2 || t.front() != '%') return refuse();
  const char kind = t.back();
  if (kind != 'e' && kind != 'f' && kind != 'g') return refuse();
  if (t[1] != '.') {
    // Without a point nothing may stand between '%' and the kind, so a width as in "%5f" is
    // refused.
    if (t.size() != 2) return refuse();
    return std::optional<FloatFormat>(FloatFormat{kind, std::nullopt});
  }
  // The size is at least 3 here, because "%." has already failed the kind test, so the subtraction
  // cannot wrap. "%.2f" leaves "2"; "%.f" leaves nothing and is refused below.
  std::string_view digits = t.substr(2, t.size() - 3);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return refuse();
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return refuse();
    // Anything past the widest precision is refused, so this cannot wrap.
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > kMaxPrecision) return refuse();
  }
  return std::optional<FloatFormat>(FloatFormat{kind, static_cast<uint32_t>(n)});
}

std::vector<std::string> data_cells(const Column& column, std::span<const size_t> rows, std::string_view na_rep,
                                    const std::optional<FloatFormat>& ff) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // Only this branch uses ff; the other column types ignore it.
        if constexpr (std::is_same_v<T, Column::F64> || std::is_same_v<T, Column::F32>) {
          float_cells(c.values.view(), rows, na_rep, ff, out);
        } else if constexpr (std::is_same_v<T, Column::I64> || std::is_same_v<T, Column::I32>) {
          int_cells(c.values, c.validity, rows, na_rep, out);
        } else if constexpr (std::is_same_v<T, Column::Bool>) {
          for (size_t r : rows) {
            if (!c.validity.is_valid(r)) out.emplace_back(na_rep);
            else out.emplace_back(c.values[r] ? " True" : " False");
          }
        } else if constexpr (std::is_same_v<T, Column::Str>) {
          for (size_t r : rows) {
            if (!c.validity.is_valid(r)) {
              out.emplace_back(na_rep);
            } else {
              std::string s(" ");
              s += c.values.get(r);
              out.push_back(std::move(s));
            }
          }
        } else {
          // This branch takes every remaining column type and treats its values as nanosecond
          // counts with kNaT for missing. A new type stored differently needs its own branch
          // above.
          const auto& v = c.values;
          // Settled before any text is written, since one listed value off midnight switches all
          // of them to the full form. Missing cells have no say.
          const bool dates = std::all_of(rows.begin(), rows.end(), [&](size_t r) {
            return v[r] == core::kNaT || floor_mod(v[r], kNsPerDay) == 0;
          });
          for (size_t r : rows) {
            if (v[r] == core::kNaT) out.emplace_back(na_rep);
            else if (dates) out.push_back(date_text(core::datetime::civil_parts_tz(v[r], core::Tz::utc())));
            else out.push_back(core::datetime::format_ns(v[r]));
          }
        }
      },
      column.data);
  return out;
}

std::vector<std::string> index_cells(const core::Index& index, std::span<const size_t> rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, core::IndexKind::Range>) {
          // A range index has no stored label to read here; the row number is the label.
          for (size_t r : rows) out.push_back(fmt::format("{}", r));
        } else if constexpr (std::is_same_v<K, core::IndexKind::I64>) {
          for (size_t r : rows) out.push_back(fmt::format("{}", k.labels[r]));
        } else if constexpr (std::is_same_v<K, core::IndexKind::Str>) {
          for (size_t r : rows) out.push_back(k.labels[r]);
        } else {
          // NaT has a sub-second part, so it always forces the full form.
          std::vector<core::CivilParts> parts;
          // Keeps the converted fields so that the dates-only case need not convert each label
          // twice. After an early break the list is incomplete and goes unused.
          parts.reserve(rows.size());
          bool dates = true;
          for (size_t r : rows) {
            const int64_t ns = k.labels[r];
            // Tested on the raw count because the hour, minute and second compared below would not
            // reveal a fraction.
            if (floor_mod(ns, kNsPerSec) != 0) {
              dates = false;
              break;
            }
            // Midnight depends on the zone: at two hours ahead of UTC it falls at 22:00 UTC, so
            // the whole-day remainder test used for columns would not do here.
            const core::CivilParts c = core::datetime::civil_parts_tz(ns, k.tz);
            if (c.hour != 0 || c.minute != 0 || c.second != 0) {
              dates = false;
              break;
            }
            parts.push_back(c);
          }
          if (dates) {
            for (const auto& c : parts) out.push_back(date_text(c));
          } else {
            for (size_t r : rows) out.push_back(core::datetime::format_ns_tz(k.labels[r], k.tz));
          }
        }
      },
      index.kind.data);
  return out;
}

// Sees one label at a time, so its form cannot depend on neighbouring rows as it does in
// index_cells.
std::string index_label_csv(const core::Index& index, size_t row) {
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, core::IndexKind::Range>) return fmt::format("{}", row);
        else if constexpr (std::is_same_v<K, core::IndexKind::I64>) return fmt::format("{}", k.labels[row]);
        else if constexpr (std::is_same_v<K, core::IndexKind::Str>) return k.labels[row];
        else return core::datetime::format_ns_tz(k.labels[row], k.tz);
      },
      index.kind.data);
}

std::string csv_escape(std::string field, std::string_view sep) {
  // Any one match forces quoting: the field 5" pipe becomes "5"" pipe".
  const bool quote = field.find(sep) != std::string::npos || field.find_first_of("\"\n\r") != std::string::npos;
  if (!quote) return field;
  std::string out;
  out.reserve(field.size() + 2);
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just written is not escaped again. Text
  // that already holds "&lt;" becomes "&amp;lt;", so apply this once.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

size_t char_len(std::string_view text) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte "é" adds 1.
  for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string ljust(std::string_view text, size_t width) {
  std::string out(text);
  const size_t n = char_len(text);
  // The test also keeps the unsigned subtraction from wrapping. With "é" and width 3, two spaces
  // are added, making four bytes.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string rjust(std::string_view text, size_t width) {
  const size_t n = char_len(text);
  // The same guard as in ljust: a text at or over the width gets no padding.
  std::string out(n < width ? width - n : 0, ' ');
  out += text;
  return out;
}

}  // namespace tarvo::format
