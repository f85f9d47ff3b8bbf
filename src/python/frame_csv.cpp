// DataFrame.to_csv: the visible rows as CSV text, returned or written to a file.
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "io/csv_writer.hpp"
#include "io/format.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_columns.hpp"
#include "python/readers_path.hpp"

namespace tarvo::python {
namespace {


// Renders the visible rows of a frame into one string, which is then returned or written to path.
// The float format and the column names are resolved before any text is made, and the file is
// written last, so a bad argument ends the call before the path is touched. Columns reach the
// writer as positions in the visible frame, not as names.
constexpr Sig kToCsv{"to_csv",
                     Borrow::Shared,
                     Arg<std::optional<PathArg>>{"path"},
                     Arg<std::string_view>{"sep", ","},
                     Arg<bool>{"index", true},
                     Arg<bool>{"header", true},
                     Arg<std::string_view>{"na_rep", ""},
                     Arg<std::optional<convert::StrList>>{"columns"},
                     Arg<std::optional<std::string_view>>{"float_format"}};

PyResult<Ref> to_csv(FrameObj& self, const std::optional<PathArg>& path, std::string_view sep, bool index,
                     bool header, std::string_view na_rep, const std::optional<convert::StrList>& columns,
                     std::optional<std::string_view> float_format) {
  // Has to come before visible(), so that an error from the guard ends the call before any row is
  // read.
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  io::CsvWriteOptions options;
  options.float_format = TRY(format::parse_ff(float_format));
  std::vector<size_t> positions;
  if (columns) {
    positions = TRY(resolve_column_names(rows, columns->items));
  } else {
    // Without a choice every column is written in frame order: three columns give positions 0, 1,
    // 2.
    positions.resize(rows.width());
    std::iota(positions.begin(), positions.end(), size_t{0});
  }
  options.sep = std::string(sep);
  options.index = index;
  options.header = header;
  options.na_rep = std::string(na_rep);
  const std::string text = io::write_csv(rows, positions, options);
  // The whole text is in memory by now in both cases; a failed write is raised to the caller
  // instead of returning None.
  if (!path) return host::py_str(text);
  TRY(io::write_file(path->view(), text));
  return host::none();
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<to_csv, kToCsv>(
      "Write the frame as CSV (a subset of `pandas.DataFrame.to_csv`). Returns the CSV string when no `path`\n"
      "is given, else writes the file and returns None. Datetime columns are written as formatted strings\n"
      "(\"2024-01-02 09:30:00\", UTC) that read back with `read_csv(..., parse_dates=[...])`; a DatetimeIndex\n"
      "as wall clocks in its zone, which read back with `read_csv(..., index_col=..., tz=...)`.\n"
      "\n"
      "Usage::\n"
      "\n"
      "    text = df.to_csv()\n"
      "    df.to_csv('bars.csv', float_format='%.2f', na_rep='NA')");
});

}  // namespace
}  // namespace tarvo::python
