#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::directive {

// Decimal floating-point text: optional sign, digits with an optional point
// (at least one digit), optional exponent; "inf", "infinity" and "nan" in
// any case. Correctly rounded; a value beyond the double range becomes
// +-inf and one below it +-0, as strtod gives. None for anything else.
std::optional<double> read_decimal(std::string_view text);

// Shortest plain text of a number as written back into a directive: whole
// values as integers ("2", "-5"; "-0" keeps its sign), others in the
// shortest round-trip form, +-inf as "1" and 309 zeros so that it reads
// back as infinity.
std::string number_text(double v);

}  // namespace tarvo::directive
