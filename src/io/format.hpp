#pragma once
// Text of single cells and labels, shared by the text and HTML renderers and
// the CSV writer: cell texts of a column with the sign-space convention,
// index labels, the user's float format, CSV quoting, HTML escaping and
// padding to a width in characters (Unicode scalar values, not bytes).
//
//   auto ff = TRY(parse_ff("%.2f"));                 // kind 'f', precision 2
//   auto cells = data_cells(col, rows, "<NA>", ff);  // " 1.50", "-0.25", "<NA>"
//   line += rjust(cells[0], width);
//
// Everything here is pure: it reads a column or an index and returns new
// strings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/column.hpp"
#include "core/error.hpp"
#include "core/index.hpp"

namespace tarvo::format {

// The widest precision a float format may carry.
inline constexpr uint32_t kMaxPrecision = 65535;

// A parsed float_format: 'e', 'f' or 'g', and the digits after the point.
struct FloatFormat {
  char kind = 'f';
  std::optional<uint32_t> precision;  // at most kMaxPrecision
  bool operator==(const FloatFormat&) const = default;
};

// --- float texts; NaN prints "NaN", the infinities "inf" and "-inf" ---

// The exact value rounded to `decimals` digits after the point, ties to
// even, never an exponent; 0 decimals prints no point.
std::string fixed(double v, uint32_t decimals);
// The fewest digits that read back as the same value: plain with at least
// one digit after the point for zero and 1e-4 <= |v| < 1e16 ("1.0", "0.0001",
// "-0.0"), else exponent form ("1e16", "1.5e-5"). The float32 form uses
// float32's own shortest digits.
std::string shortest(double v);
std::string shortest(float v);

// Decimals (1 to 6) that show every finite value the way its 6-decimal text
// does, trailing zeros dropped.
size_t float_decimals(std::span<const double> values);

// 'e': exponent form with N digits after the point, or the shortest digits;
// 'g': N digits after the point, or `shortest`; anything else as 'f': N
// digits after the point, or 6. The exponent is written "e3", "e-4".
std::string fmt_f64_with(bool has_precision, uint64_t precision, char kind, double v);
std::string fmt_f64_with(const FloatFormat& ff, double v);

// None for no text; "%e", "%f", "%g" or "%.{N}e|f|g" (N decimal, an
// optional leading '+', at most kMaxPrecision); anything else is an
// InvalidValue error `unsupported float_format "{text}"`.
Result<std::optional<FloatFormat>> parse_ff(std::optional<std::string_view> text);

// One text per listed row of the column: `na_rep` for a missing cell; else
// floats, ints with a leading space unless below zero, bools and strings
// with a leading space, datetimes without one (dates alone when every listed
// present value is a UTC midnight). Without a float format, float cells use
// the decimals of `float_decimals` over the whole column. Rows must be below
// the column length.
std::vector<std::string> data_cells(const core::Column& column, std::span<const size_t> rows,
                                    std::string_view na_rep, const std::optional<FloatFormat>& ff);

// Display texts of the listed labels: positions and int64 labels in
// decimal, strings as they are, datetimes on the wall clock of the index
// zone (dates alone when every listed label is a wall-clock midnight).
std::vector<std::string> index_cells(const core::Index& index, std::span<const size_t> rows);

// Export text of one label: as index_cells, but a datetime label is always
// the full date and time in the index zone, without an offset.
std::string index_label_csv(const core::Index& index, size_t row);

// The field between double quotes, inner quotes doubled, when it holds the
// separator (a substring test: an empty separator is in every field), a
// double quote, LF or CR; else the field unchanged.
std::string csv_escape(std::string field, std::string_view sep);

// & < > " ' as entities, the ampersand first.
std::string html_escape(std::string_view text);

// Width in characters: the bytes that do not continue a UTF-8 sequence.
size_t char_len(std::string_view text);
// Padded with spaces after (ljust) or before (rjust) up to `width`
// characters; a wider text is returned whole.
std::string ljust(std::string_view text, size_t width);
std::string rjust(std::string_view text, size_t width);

}  // namespace tarvo::format
