#pragma once
// Text helpers shared by every message of the system.
#include <string>
#include <string_view>

namespace tarvo::text {

// Shortest decimal text that reads back as the same double, never in
// exponent notation ("1e20" prints as 1 and twenty zeros, 3.0 as "3");
// NaN, inf and -inf for the special values.
std::string format_f64(double v);
// The same for a float32 value, in float32's own shortest form.
std::string format_f32(float v);

// `"` + text + `"` with \" \\ \t \r \n \0 escaped and every other
// non-printable code point as \u{hex}; bytes that are not UTF-8 as \xNN.
std::string quote_debug(std::string_view text);

// Unicode White_Space: the byte length of the run at the front of `s`, and
// `s` without such runs at either end. Malformed UTF-8 is never white space.
size_t white_space_prefix(std::string_view s);
std::string_view trim_white_space(std::string_view s);

}  // namespace tarvo::text
