#include "directive/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text.hpp"

namespace tarvo::directive {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a text from_chars found out of range: true when its magnitude is
// above the double range, false when below. Only the decimal exponent of
// the leading significant digit matters here.
bool overflows(std::string_view t) {
  size_t i = 0;
  int64_t lead = 0;  // exponent of the first nonzero digit, plus one
  bool seen = false, point = false;
  int64_t int_digits = 0, frac_zeros = 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    char c = t[i];
    if (c == '.') { point = true; continue; }
    if (!is_digit(c)) continue;
    if (!seen && c == '0') {
      if (point) ++frac_zeros;
      continue;
    }
    if (!seen) seen = true;
    if (!point) ++int_digits;
  }
  lead = int_digits > 0 ? int_digits : -frac_zeros;
  int64_t exp = 0;
  if (i < t.size()) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    for (; i < t.size() && is_digit(t[i]); ++i)
      if (exp < 1'000'000'000) exp = exp * 10 + (t[i] - '0');
    if (neg) exp = -exp;
  }
  return lead + exp > 0;
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  std::string_view t = text;
  // from_chars takes no '+'; a sign after the '+' is not allowed either.
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  double v = 0.0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ptr != t.data() + t.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    bool neg = t[0] == '-';
    double mag = overflows(t) ? std::numeric_limits<double>::infinity() : 0.0;
    return neg ? -mag : mag;
  }
  if (r.ec != std::errc()) return std::nullopt;
  // nan(chars) is from_chars' own extension, not a decimal text.
  if (std::isnan(v) && t.find('(') != std::string_view::npos) return std::nullopt;
  return v;
}

std::string number_text(double v) {
  if (std::isinf(v)) return (v < 0 ? "-1" : "1") + std::string(309, '0');
  if (std::isnan(v)) return "NaN";
  double w = std::trunc(v);
  if (v - w == 0.0) {
    // A negative zero keeps its sign ("-0"): it reads back as -0, and
    // "close/-0" must not become "close/0" on the way through the text.
    if (w == 0.0) return std::signbit(w) ? "-0" : "0";
    return text::format_f64(w);
  }
  return text::format_f64(v);
}

}  // namespace tarvo::directive
