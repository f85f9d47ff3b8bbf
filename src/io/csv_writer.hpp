#pragma once
// CSV text of a frame, and the file it goes to.
//
// One line per row (a header line first when asked), every line ended by a
// line feed, fields joined by `sep` whatever its length. Each field, the
// index field too, is written between double quotes (inner quotes doubled)
// when it holds the separator text, a double quote, CR or LF. Cells: floats
// in their shortest round-trip text (float32 in float32's) or in the given
// float format, integers in decimal, bools True/False, text as it is,
// datetimes as UTC wall clocks "YYYY-MM-DD HH:MM:SS" with 3, 6 or 9 fraction
// digits when there is a fraction; a missing cell (and a NaT label) as
// `na_rep`. Index labels: positions, integers, texts, or the wall clock in
// the index zone without offset, but for a wall clock that the zone shows
// twice (the hour repeated when clocks go back), which carries its offset
// so that it reads back as the same instant.
//
//   CsvWriteOptions o;  o.sep = ";";
//   std::string text = write_csv(frame, positions, o);
//   TRY(write_file("out.csv", text));
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "io/format.hpp"

namespace tarvo::io {

struct CsvWriteOptions {
  std::string sep = ",";
  bool index = true;
  bool header = true;
  std::string na_rep;
  std::optional<format::FloatFormat> float_format;
};

// The columns at `positions` (in that order; a position may repeat) of every
// row of the frame. Positions are below the frame's width.
std::string write_csv(const core::DataFrame& frame, std::span<const size_t> positions, const CsvWriteOptions& options);

// Creates or truncates the file (permission bits 0666 less the umask) and
// writes the text whole. An error's text is the system's description, "{}
// (os error {})", or "file name contained an unexpected NUL byte".
Result<void> write_file(std::string_view path, std::string_view text);

}  // namespace tarvo::io
