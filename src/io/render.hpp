#pragma once
// Whole documents built from the cell texts of io/format.hpp: the text
// table of a frame, the text of a series and of a one-row frame, and the
// HTML table a notebook shows.
//
//   RenderOptions o;                       // header, index, "<NA>"
//   o.truncate = df.height() > 60;         // first and last 5 rows
//   o.k = 5;
//   o.show_dimensions = ShowDimensions::IfTruncated;
//   std::string text = render_frame(df, all_columns(df), o);
//
// Only the rows shown are formatted; the one pass over a whole float column
// is the choice of its decimals. Widths count characters (io/format.hpp).
// Every function is pure, never fails and reads no row outside the frame.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/index.hpp"
#include "io/format.hpp"

namespace tarvo::format {

// The rows a layout shows, as positions counted from the first visible row.
struct RowSelection {
  std::vector<size_t> rows;
  bool truncated = false;  // a marker row goes at rows.size() / 2
};

// Every row, or the first k and the last k. A k with 2k above n would list
// rows twice (or past the end): every row is then shown once, untruncated.
RowSelection displayed_rows(size_t n, bool truncate, size_t k);

enum class ShowDimensions : uint8_t { Never = 0, Always = 1, IfTruncated = 2 };

struct RenderOptions {
  bool truncate = false;
  size_t k = 0;
  std::optional<FloatFormat> float_format;
  std::string na_rep = "<NA>";
  bool header = true;
  bool index = true;
  ShowDimensions show_dimensions = ShowDimensions::Never;
};

// The rows of a frame that are shown and counted: [begin, end), clamped to
// the height. A windowed frame passes its last rows instead of slicing.
struct RowRange {
  size_t begin = 0;
  size_t end = std::numeric_limits<size_t>::max();
};

// Positions 0..width-1: every column in frame order.
std::vector<size_t> all_columns(const core::DataFrame& df);

// The text table of the listed columns (positions below df.width(), in
// display order; one may repeat). No shown column or no row gives
// "Empty DataFrame\nColumns: [..]\nIndex: [..]" listing every label. The
// dimensions footer counts the rows of the range and every column of df.
std::string render_frame(const core::DataFrame& df, std::span<const size_t> columns, const RenderOptions& options,
                         RowRange rows = {});

// The text of a series: an index-name line when the index has a name,
// label/value lines with a centred marker when truncated, and with `footer`
// the "Name: .., Length: .., dtype: .." line. An empty series is
// "Series([], dtype: ..)" (with "Name: .., " when named).
std::string render_series(const core::Column& column, const std::optional<std::string>& name,
                          const core::Index& index, std::string_view na_rep,
                          const std::optional<FloatFormat>& float_format, bool truncate, size_t k, bool footer);

// One line per pair: the label left-justified, three spaces, the value
// right-justified; as many lines as the shorter sequence.
std::string vertical_body(std::span<const std::string> labels, std::span<const std::string> values);

// Row 0 of a frame as name/value lines; an all-float64 row shares one count
// of decimals. With `show_name`, "\nName: " and the row's label follow. A
// frame without rows gives the empty text.
std::string render_row(const core::DataFrame& row, bool show_name);

// The HTML table of every column of the frame, first and last 5 rows above
// 60 rows, user text escaped.
std::string render_frame_html(const core::DataFrame& df, RowRange rows = {});

}  // namespace tarvo::format
