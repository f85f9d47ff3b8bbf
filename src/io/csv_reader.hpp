#pragma once
// Reads a CSV file into a core frame, choosing each column's dtype from the
// text of its cells (white space trimmed): int64 when every cell is an
// integer or missing (and one is not), float64 when every present cell is a
// number (all missing too), bool when every cell reads true or false in any
// case, else str holding the cells as read. Columns are named from the header
// ("Unnamed: {i}" for an empty name, ".1", ".2" ... added to repeats) or by
// position; the index is a range. Knows nothing of Python: date parsing, the
// row index and zones are the caller's business.
//
//   ReadCsvOptions o;            // the defaults of the Python read_csv
//   o.na_values = {"-"};
//   Result<DataFrame> df = read_csv("bars.csv", o);
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "core/tz.hpp"

namespace tarvo::io {

struct ReadCsvOptions {
  // Extra missing-value tokens, matched exactly against the trimmed cell.
  std::vector<std::string> na_values;
  // The first record holds the column names.
  bool has_header = true;
  // The empty cell and the built-in tokens ("NA", "nan", "NULL", ...) count
  // as missing too.
  bool keep_default_na = true;
  uint8_t delimiter = ',';
};

// A column the caller reads as datetimes straight after: by name, or by
// position (negative counts from the end), and the zone of its wall clocks.
struct DateColumn {
  std::string name;                 // when no position is given
  std::optional<int64_t> position;
  core::Tz tz;
};

// The built-in missing-value tokens besides the empty text, in their order.
extern const std::string_view kDefaultNaTokens[18];

// First read size for an input whose size is not known (a pipe).
inline constexpr size_t kReadPiece = size_t{1} << 18;
// Bytes read from a regular file per run: few enough to stay in the caches
// while they are read, so that a large file is never held whole.
inline constexpr size_t kFileRun = size_t{1} << 20;

// Reads the file at `path` from start to end, a run of bytes at a time (a
// pipe: whole, into memory), and its records as the runs come. Should a
// column turn out to be text after its first rows, the text of those rows
// is read again from the file. Every failure is an InvalidValue error:
// "cannot open CSV {path}: {reason}", "bad CSV header: {reason}" or "bad CSV
// record: {reason}", the reason naming the record, its line and byte offset
// where one is at fault.
//
// `dates` changes no result, only the work: each column it names whose
// cells make a str column comes back as the datetime64[ns] column that
// core::Column::to_datetime_tz(tz) makes of it, when that succeeds, and is
// then read without keeping its text. A later entry for the same column
// replaces an earlier one; entries naming no column are ignored.
Result<core::DataFrame> read_csv(std::string_view path, const ReadCsvOptions& options,
                                 std::span<const DateColumn> dates = {});

// The same, reading a regular file `run_bytes` at a time (tests use small
// runs to put run ends everywhere).
Result<core::DataFrame> read_csv_in_runs(std::string_view path, const ReadCsvOptions& options,
                                         std::span<const DateColumn> dates, size_t run_bytes);

// What read_csv reads before it builds the frame: the column names and
// columns (for a caller that builds the frame its own way).
struct CsvColumns {
  std::vector<std::string> names;
  std::vector<core::Column> columns;
};
Result<CsvColumns> read_csv_columns(std::string_view path, const ReadCsvOptions& options,
                                    std::span<const DateColumn> dates = {}, size_t run_bytes = kFileRun);

// The same over text already in memory.
Result<core::DataFrame> read_csv_text(std::string_view text, const ReadCsvOptions& options,
                                      std::span<const DateColumn> dates = {});

}  // namespace tarvo::io
