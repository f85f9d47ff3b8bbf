/*
 * Converts columns between dtypes and reads text or epoch numbers as datetimes. Column::cast
 * answers an unchanged dtype with a clone and otherwise hands the column to the helper for the
 * target dtype, which branches on the source variant. Text goes through present_text, which turns
 * blank rows into missing ones, and then through a strict parser. A value that cannot be converted
 * fails the whole call, so no partly converted column comes back. Converted values go into new
 * vectors and the source column is left as it was. Missing rows are re-expressed in the target's
 * own way: NaN, NaT or a cleared validity bit.
 */
#include "core/column/cast.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/datetime.hpp"
#include "core/text.hpp"
#include "core/tz.hpp"

namespace tarvo::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Nearest float32. C++ leaves the conversion undefined past float32's
// range, so values from halfway between its largest value and 2^128 on
// become infinite here, as round-to-nearest does.
float narrow(double v) {
  // NaN fails both comparisons below, so it reaches the plain cast and stays NaN: missing rows
  // remain missing in float32.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

std::vector<float> narrow_all(const std::vector<double>& wide) {
  std::vector<float> out(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) out[i] = narrow(wide[i]);
  return out;
}

TarvoError not_datetime_text(DType d) {
  return TarvoError::type_mismatch(fmt::format("cannot parse a {} column as datetime", dtype_name(d)));
}

TarvoError epoch_error(std::string_view unit) {
  return TarvoError::invalid_value(fmt::format(
      "could not convert epoch with unit {}: unknown unit or value out of nanosecond range", text::quote_debug(unit)));
}

TarvoError bad_string(std::string_view stored, std::string_view target) {
  return TarvoError::invalid_value(
      fmt::format("cannot convert string {} to {} (astype)", text::quote_debug(stored), target));
}

// Nanoseconds in one unit. The match is exact and case-sensitive, so "S" or "sec" gives nullopt,
// which callers turn into epoch_error.
std::optional<int64_t> unit_scale(std::string_view unit) {
  if (unit == "s") return 1'000'000'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "us") return 1'000;
  if (unit == "ns") return 1;
  return std::nullopt;
}

// The trimmed text of a present row: valid and not blank.
std::optional<std::string_view> present_text(const Column::Str& c, size_t row) {
  // Rows that hold only white space count as missing for every text cast, not as parse errors: " 7
  // " yields "7", while "  " yields nullopt.
  if (!c.validity.is_valid(row)) return std::nullopt;
  const std::string_view t = text::trim_white_space(c.values.get(row));
  if (t.empty()) return std::nullopt;
  return t;
}

// `lower` must consist of lowercase ASCII letters. Setting bit 0x20 maps 'I' (0x49) to 'i' (0x69)
// and leaves 'i' alone, and no other character lands on a lowercase letter.
bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != lower[i]) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal float: optional sign, digits with an optional fraction and an
// optional exponent, or inf, infinity, nan in any letter case. A value
// beyond the double range reads as an infinity or a zero of its sign.
std::optional<double> parse_f64(std::string_view t) {
  // The sign is taken off here because from_chars refuses a leading '+', and it is applied again
  // on return. A second sign, as in "+-5", is then no digit and the text is refused.
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (equals_ignore_case(t, "inf") || equals_ignore_case(t, "infinity")) return neg ? -kInf : kInf;
  if (equals_ignore_case(t, "nan")) return kNaN;
  // Check the shape by hand so that from_chars sees plain decimal text only;
  // the position of the leading digit decides overflow from underflow.
  size_t i = 0, digits = 0, int_digits = 0;
  // Together with int_digits this gives the decimal exponent of the leading digit as int_digits -
  // 1 - lead. For "0.001" the first non-zero digit has index 3 and int_digits is 1, so the result
  // is -3. It stays -1 when all mantissa digits are zero.
  int64_t lead = -1;  // index among all mantissa digits of the first non-zero one
  for (; i < t.size() && is_digit(t[i]); ++i, ++digits, ++int_digits)
    if (lead < 0 && t[i] != '0') lead = int64_t(digits);
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i, ++digits)
      if (lead < 0 && t[i] != '0') lead = int64_t(digits);
  }
  // Refuses the empty text, a lone "." and "e5", while "5." and ".5" pass because one digit on
  // either side of the point is enough.
  if (digits == 0) return std::nullopt;
  int64_t exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_neg = t[i++] == '-';
    const size_t start = i;
    // The cap keeps a very long exponent from overflowing int64. It does not alter parsed values,
    // since from_chars reads the exponent from the text itself and exp only serves the
    // out-of-range case.
    for (; i < t.size() && is_digit(t[i]); ++i) exp = std::min<int64_t>(exp * 10 + (t[i] - '0'), 1'000'000);
    // An exponent mark needs at least one digit, so "1e" and "1e+" are refused.
    if (i == start) return std::nullopt;
    if (exp_neg) exp = -exp;
  }
  if (i != t.size()) return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code, so the size of the leading
    // digit tells them apart. "1e400" gives 1 - 1 - 0 + 400 = 400 and becomes infinity; "1e-400"
    // gives -400 and becomes zero.
    v = lead >= 0 && int64_t(int_digits) - 1 - lead + exp >= 0 ? kInf : 0.0;
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

// An optional sign and one or more ASCII digits, within int64.
std::optional<int64_t> parse_i64(std::string_view t) {
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // The negative side reaches one further, to 2^63, so that the smallest int64 can be read.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t acc = 0;
  for (char ch : t) {
    if (!is_digit(ch)) return std::nullopt;
    const uint64_t d = uint64_t(ch - '0');
    // Tests acc * 10 + d > limit without computing it, so the accumulator cannot wrap. With the
    // positive limit and acc 922337203685477580, a final 7 passes but a final 8 is refused,
    // because (limit - 8) / 10 is 922337203685477579.
    if (acc > (limit - d) / 10) return std::nullopt;
    acc = acc * 10 + d;
  }
  // Negated as unsigned, since a magnitude of 2^63 has no positive int64 to negate; the conversion
  // then yields the smallest int64.
  return neg ? static_cast<int64_t>(uint64_t{0} - acc) : static_cast<int64_t>(acc);
}

// A str column built row by row without a string per row.
struct StrBuilder {
  // Row i occupies the bytes from offsets[i] up to offsets[i + 1], so there is one more offset
  // than rows and the first is 0. Pushing "ab" and then "" gives 0, 2, 2. finish moves both
  // vectors out, so a builder serves one column.
  std::vector<int64_t> offsets{0};
  std::vector<uint8_t> bytes;
  void push(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    offsets.push_back(static_cast<int64_t>(bytes.size()));
  }
  Column finish(Validity v) {
    return Column::Str{std::move(v), StrBuffer(Buffer<int64_t>(std::move(offsets)), Buffer<uint8_t>(std::move(bytes)))};
  }
};

// Rule T: every row's text; missing rows stay missing (empty text).
Column to_str(const Column& c) {
  const size_t n = c.len();
  StrBuilder b;
  b.offsets.reserve(n + 1);
  // An int64 needs at most 20 characters with its sign, so to_chars cannot run out of room and its
  // error code is not checked.
  char buf[32];
  auto integer = [&](int64_t v) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    b.push(std::string_view(buf, size_t(r.ptr - buf)));
  };
  for (size_t i = 0; i < n; ++i) {
    if (!c.is_valid(i)) {
      // A missing row still pushes an empty text; skipping it would shift the offsets of all later
      // rows.
      b.push({});
      continue;
    }
    if (auto* f = std::get_if<Column::F64>(&c.data)) b.push(text::format_f64(f->values[i]));
    else if (auto* f = std::get_if<Column::F32>(&c.data)) b.push(text::format_f32(f->values[i]));
    else if (auto* x = std::get_if<Column::Bool>(&c.data)) b.push(x->values[i] ? "True" : "False");
    else if (auto* x = std::get_if<Column::I64>(&c.data)) integer(x->values[i]);
    else if (auto* x = std::get_if<Column::I32>(&c.data)) integer(x->values[i]);
    else if (auto* x = std::get_if<Column::Datetime>(&c.data)) b.push(datetime::format_ns(x->values[i]));
    else if (auto* x = std::get_if<Column::Str>(&c.data)) b.push(x->values.get(i));
  }
  return b.finish(Validity::from_fn(n, [&](size_t i) { return c.is_valid(i); }));
}

// Rule B1: non-zero is true (-0.0 is false), NaN rows missing.
template <class T>
Column float_to_bool(const Buffer<T>& v) {
  std::vector<uint8_t> out(v.size());
  // NaN != 0 is true in C++, so without the isnan test a missing row would hold 1 instead of 0.
  for (size_t i = 0; i < v.size(); ++i) out[i] = !std::isnan(v[i]) && v[i] != 0;
  return Column::bool_with(std::move(out), Validity::from_fn(v.size(), [&](size_t i) { return !std::isnan(v[i]); }));
}

// Rule B2 and the widenings: the result shares the source's validity, and
// a missing row holds 0 as every missing row does.
template <class To, class Rec, class F>
std::vector<To> map_valid(const Rec& c, F&& f) {
  // f runs on valid rows only, so it may rely on checks the caller made for those rows. The caller
  // attaches the validity itself.
  std::vector<To> out(c.values.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = c.validity.is_valid(i) ? f(c.values[i]) : To{};
  return out;
}

// Rule I1: any non-finite value refuses the cast; the rest truncate,
// saturating at the int64 bounds.
template <class T>
Result<Column> float_to_i64(const Buffer<T>& v) {
  // A missing float row is a NaN, so a single one refuses the cast. This is why the result needs
  // no validity.
  for (T x : v)
    if (!std::isfinite(x))
      return fail(ErrorKind::InvalidValue, "cannot convert non-finite value ({}) to int64 (NaN / inf); fill or drop it first",
                  text::format_f64(double(x)));
  std::vector<int64_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = saturating_f64_to_i64(double(v[i]));
  return Column::i64(std::move(out));
}

// Rule J1: every value finite, whole and within int32.
template <class T>
Result<Column> float_to_i32(const Buffer<T>& v) {
  std::vector<int32_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const double x = double(v[i]);
    // Both int32 bounds are exact as doubles, so the comparisons are precise: 2147483647.0 passes
    // and 2147483648.0 does not. 2.5 fails because it truncates to 2.
    if (!std::isfinite(x) || std::trunc(x) != x || x < -2147483648.0 || x > 2147483647.0)
      return fail(ErrorKind::InvalidValue, "cannot convert {} to int32 (non-finite / non-integral / out of range)",
                  text::format_f64(x));
    out[i] = static_cast<int32_t>(x);
  }
  return Column::i32(std::move(out));
}

// Rule S1.
Result<std::vector<double>> str_to_f64(const Column::Str& c) {
  // Rows start as NaN, so missing and blank ones need no further work. The text "nan" parses to
  // NaN as well and therefore also ends up missing.
  std::vector<double> out(c.values.len(), kNaN);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto t = present_text(c, i);
    if (!t) continue;
    const auto v = parse_f64(*t);
    if (!v) return std::unexpected(bad_string(c.values.get(i), "float64"));
    out[i] = *v;
  }
  return out;
}

// Rule S2; an int32 target also refuses values outside int32.
template <class T>
Result<Column> str_to_int(const Column::Str& c) {
  const size_t n = c.values.len();
  std::vector<T> out(n, T{0});
  bool all_present = true;
  for (size_t i = 0; i < n; ++i) {
    const auto t = present_text(c, i);
    if (!t) {
      all_present = false;
      continue;
    }
    // Digits only: "1.0" and "1e3" are errors here, although the float casts accept them.
    const auto v = parse_i64(*t);
    if (!v) return std::unexpected(bad_string(c.values.get(i), "int64"));
    // Can only fire for int32, because parse_i64 already keeps the value within int64; hence the
    // fixed target name in the message.
    if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max())
      return std::unexpected(bad_string(c.values.get(i), "int32"));
    out[i] = static_cast<T>(*v);
  }
  // With no missing row the validity is left absent, which Column treats like an all-set bitmap.
  Validity valid = all_present ? Validity() : Validity::from_fn(n, [&](size_t i) { return present_text(c, i).has_value(); });
  if constexpr (std::is_same_v<T, int64_t>) return Column::i64_with(std::move(out), std::move(valid));
  else return Column::i32_with(std::move(out), std::move(valid));
}

Result<Column> cast_to_f64(const Column& c) {
  if (c.dtype() == DType::Datetime)
    return fail(ErrorKind::TypeMismatch,
                "cannot cast a datetime column to float (lossy past 2^53 ns); use astype('int64') for the exact epoch "
                "nanoseconds");
  if (auto* s = std::get_if<Column::Str>(&c.data)) {
    return Column::f64(TRY(str_to_f64(*s)));
  }
  return Column::f64(c.to_f64_vec());
}

Result<Column> cast_to_f32(const Column& c) {
  // Going through float64 reuses its rules, so datetimes and unreadable text are refused here too.
  // Finite values too large for float32 become infinite in narrow.
  Column wide = TRY(cast_to_f64(c));
  return Column::f32(narrow_all(std::get<Column::F64>(wide.data).values.make_mut()));
}

Result<Column> cast_to_bool(const Column& c) {
  if (auto* f = std::get_if<Column::F64>(&c.data)) return float_to_bool(f->values);
  if (auto* f = std::get_if<Column::F32>(&c.data)) return float_to_bool(f->values);
  if (auto* x = std::get_if<Column::I64>(&c.data))
    return Column::bool_with(map_valid<uint8_t>(*x, [](int64_t v) -> uint8_t { return v != 0; }), x->validity);
  if (auto* x = std::get_if<Column::I32>(&c.data))
    return Column::bool_with(map_valid<uint8_t>(*x, [](int32_t v) -> uint8_t { return v != 0; }), x->validity);
  return fail(ErrorKind::TypeMismatch, "cannot cast a {} column to bool", dtype_name(c.dtype()));
}

// Must not be called with an int64 column: the last line assumes that only str is left, and
// std::get would throw. Column::cast ensures this by returning a clone when the dtype is
// unchanged.
Result<Column> cast_to_i64(const Column& c) {
  if (auto* f = std::get_if<Column::F64>(&c.data)) return float_to_i64(f->values);
  if (auto* f = std::get_if<Column::F32>(&c.data)) return float_to_i64(f->values);
  if (auto* x = std::get_if<Column::Bool>(&c.data))
    return Column::i64_with(map_valid<int64_t>(*x, [](uint8_t v) -> int64_t { return v != 0; }), x->validity);
  if (auto* x = std::get_if<Column::I32>(&c.data))
    return Column::i64_with(map_valid<int64_t>(*x, [](int32_t v) -> int64_t { return v; }), x->validity);
  if (auto* x = std::get_if<Column::Datetime>(&c.data)) {
    const auto& v = x->values;
    std::vector<int64_t> out(v.size());
    // NaT is the smallest int64, which would look like a real number in an integer column. It is
    // replaced by 0 and the row marked missing through the validity.
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] == kNaT ? 0 : v[i];
    return Column::i64_with(std::move(out), Validity::from_fn(v.size(), [&](size_t i) { return v[i] != kNaT; }));
  }
  return str_to_int<int64_t>(std::get<Column::Str>(c.data));
}

// Like cast_to_i64, relies on Column::cast having dealt with a column that already has the target
// dtype.
Result<Column> cast_to_i32(const Column& c) {
  if (auto* f = std::get_if<Column::F64>(&c.data)) return float_to_i32(f->values);
  if (auto* f = std::get_if<Column::F32>(&c.data)) return float_to_i32(f->values);
  if (auto* x = std::get_if<Column::Bool>(&c.data))
    return Column::i32_with(map_valid<int32_t>(*x, [](uint8_t v) -> int32_t { return v != 0; }), x->validity);
  if (auto* x = std::get_if<Column::I64>(&c.data)) {
    const auto& v = x->values;
    // All present values are checked before any is narrowed, which makes the static_cast below
    // lossless. Missing rows are skipped, so whatever they store cannot fail the cast.
    for (size_t i = 0; i < v.size(); ++i)
      if (x->validity.is_valid(i) && (v[i] < std::numeric_limits<int32_t>::min() || v[i] > std::numeric_limits<int32_t>::max()))
        return fail(ErrorKind::InvalidValue, "cannot convert {} to int32 (out of range)", v[i]);
    return Column::i32_with(map_valid<int32_t>(*x, [](int64_t v) { return static_cast<int32_t>(v); }), x->validity);
  }
  if (c.dtype() == DType::Datetime)
    return fail(ErrorKind::TypeMismatch,
                "cannot cast a datetime column to int32 (epoch nanoseconds do not fit); use astype('int64') for the "
                "exact epoch nanoseconds");
  return str_to_int<int32_t>(std::get<Column::Str>(c.data));
}

}  // namespace

Result<Column> Column::cast(DType to) const {
  if (to == dtype()) return clone();
  switch (to) {
    case DType::F64: return cast_to_f64(*this);
    case DType::F32: return cast_to_f32(*this);
    case DType::Bool: return cast_to_bool(*this);
    case DType::I64: return cast_to_i64(*this);
    case DType::I32: return cast_to_i32(*this);
    case DType::Datetime:
      // Only text reads as datetimes; epochs go through epoch_to_datetime.
      if (dtype() != DType::Str) return fail(not_datetime_text(dtype()));
      return to_datetime_tz(Tz::utc());
    case DType::Str: return to_str(*this);
  }
  // Reached only when `to` holds a value that is none of the enumerators.
  return fail(internal_error("cast to an unknown dtype"));
}

Result<Column> Column::to_datetime_tz(Tz tz) const {
  if (dtype() == DType::Datetime) return clone();
  const auto* s = std::get_if<Str>(&data);
  if (!s) return fail(not_datetime_text(dtype()));
  const size_t n = s->values.len();
  // Missing and blank rows keep this NaT, whereas present text that does not parse fails the whole
  // call.
  std::vector<int64_t> out(n, kNaT);
  for (size_t i = 0; i < n; ++i) {
    const auto t = present_text(*s, i);
    if (!t) continue;
    const auto ns = datetime::parse_ns_in_tz(*t, tz);
    if (!ns) return fail(ErrorKind::InvalidValue, "could not parse datetime {}", text::quote_debug(s->values.get(i)));
    out[i] = *ns;
  }
  return Column::datetime(std::move(out));
}

Result<Column> Column::epoch_to_datetime(std::string_view unit) const {
  const DType d = dtype();
  if (d != DType::I64 && d != DType::F64)
    return fail(ErrorKind::TypeMismatch, "cannot read a {} column as an epoch timestamp (need int64 / float64)",
                dtype_name(d));
  // Not checked yet: an unknown unit is reported at the first present row, so a column without
  // present rows gives all NaT for any unit.
  const auto scale = unit_scale(unit);
  const size_t n = len();
  std::vector<int64_t> out(n, kNaT);
  for (size_t i = 0; i < n; ++i) {
    int64_t whole = 0;
    if (const auto* x = std::get_if<I64>(&data)) {
      if (!x->validity.is_valid(i)) continue;
      whole = x->values[i];
    } else {
      // Whole units, truncated toward zero; an infinity or a value past
      // int64 is out of range, never a saturated instant.
      const double v = std::get<F64>(data).values[i];
      if (std::isnan(v)) continue;
      const double t = std::trunc(v);
      // Written as a negated range so that infinities are refused as well. The upper bound is
      // strict because 2^63 itself does not fit int64, and the cast below would be undefined for
      // it.
      if (!scale || !(t >= -kTwo63 && t < kTwo63)) return fail(epoch_error(unit));
      whole = static_cast<int64_t>(t);
    }
    // The product must fit int64: 9223372036 with "s" passes, 9223372037 overflows. A product
    // equal to kNaT is refused too, since a present row would turn missing; this can happen with
    // "ns", where the scale is 1.
    if (!scale || __builtin_mul_overflow(whole, *scale, &out[i]) || out[i] == kNaT) return fail(epoch_error(unit));
  }
  return Column::datetime(std::move(out));
}

// Scales first and then rounds to the nearest nanosecond, so 1.5 with "s" gives 1500000000,
// whereas epoch_to_datetime truncates 1.5 to one whole second. NaN returns NaT before the unit is
// looked at.
Result<int64_t> epoch_f64_rounded_ns(double value, std::string_view unit) {
  if (std::isnan(value)) return kNaT;
  const auto scale = unit_scale(unit);
  if (!scale) return fail(epoch_error(unit));
  // Range is tested after rounding, on the value that is actually cast; an infinite input stays
  // infinite and is refused there.
  const double r = std::round(value * double(*scale));
  // -2^63 itself would be NaT, a real number turned missing.
  if (!(r > -kTwo63 && r < kTwo63)) return fail(epoch_error(unit));
  return static_cast<int64_t>(r);
}

}  // namespace tarvo::core
