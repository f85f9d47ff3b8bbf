/*
 * Lays out frames, series and single rows as aligned plain text, and frames also as an HTML table.
 * The frame renderers first clamp the requested range, pick the rows to show relative to that
 * range, and shift them to frame positions before fetching labels and cells. A marker entry is
 * then inserted at the same position in the labels and in every column, so that all of them can be
 * walked with one row counter. The text renderers measure widths before they write, because
 * padding depends on the widest entry of a column. Nothing is kept between calls; each one builds
 * and returns its own string.
 */
#include "io/render.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace tarvo::format {
namespace {

using core::Column;
using core::DataFrame;

struct Span {
  size_t begin;
  size_t end;
  size_t size() const { return end - begin; }
};

// Limiting begin first keeps the bounds given to std::clamp in order, so a reversed or far-off
// range becomes an empty span instead of a wrapped size. With height 5, {7, max} gives {5, 5} and
// {3, 1} gives {3, 3}.
Span clamp(RowRange r, size_t height) {
  const size_t b = std::min(r.begin, height);
  return {b, std::clamp(r.end, b, height)};
}

// Turns positions counted from the start of the visible range into frame positions: rows {0, 1, 8,
// 9} of a range that begins at 100 become {100, 101, 108, 109}.
std::vector<size_t> shifted(const std::vector<size_t>& rows, size_t by) {
  std::vector<size_t> out(rows);
  for (size_t& r : out) r += by;
  return out;
}

// Gives 0 for an empty list, which callers rely on when no row is selected. The result counts
// characters, so it must be compared with char_len and not with size().
size_t widest(std::span<const std::string> texts) {
  size_t w = 0;
  for (const auto& t : texts) w = std::max(w, char_len(t));
  return w;
}

void pad(std::string& out, size_t n) { out.append(n, ' '); }

// Text wider than the column is written whole, never cut. The test before the subtraction also
// keeps the unsigned difference from wrapping round.
void append_ljust(std::string& out, std::string_view text, size_t width) {
  out += text;
  const size_t n = char_len(text);
  if (n < width) pad(out, width - n);
}

void append_rjust(std::string& out, std::string_view text, size_t width) {
  const size_t n = char_len(text);
  if (n < width) pad(out, width - n);
  out += text;
}

// `at` may equal the size, which appends; a larger value would be undefined behaviour. Callers
// pass half the number of selected rows, which stays within the list.
void insert_at(std::vector<std::string>& v, size_t at, std::string text) {
  v.insert(v.begin() + static_cast<ptrdiff_t>(at), std::move(text));
}

std::string joined(std::span<const std::string> parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Reached when either the columns or the rows are missing, so one of the two lists can still have
// entries. Row labels are written without truncation, however many the span holds.
std::string empty_frame(const DataFrame& df, std::span<const size_t> columns, Span rows) {
  std::string out = "Empty DataFrame\nColumns: [";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ", ";
    out += df.names()[columns[i]];
  }
  out += "]\nIndex: [";
  for (size_t r = rows.begin; r < rows.end; ++r) {
    if (r != rows.begin) out += ", ";
    out += index_label_csv(df.index(), r);
  }
  out += ']';
  return out;
}

// The code point starting at text[i] and its length in bytes; a byte that
// starts no valid sequence reads as itself (never white space above 0x7f).
std::pair<uint32_t, size_t> code_point_at(std::string_view text, size_t i) {
  const auto b = static_cast<uint8_t>(text[i]);
  // The lead byte alone sets the length. A continuation byte (0x80 to 0xBF) cannot start a
  // sequence and falls through to length 1.
  size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // The bounds test comes before any later byte is read, so a sequence cut off by the end of the
  // text is consumed one byte at a time as 0xFFFD.
  if (len == 1 || i + len > text.size()) return {b < 0x80 ? b : 0xFFFD, 1};
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E3 80 80 the lead gives 3, and two shifts by 6 make 0x3000, which is_white_space accepts.
  uint32_t cp = b & (0x7F >> len);
  for (size_t j = 1; j < len; ++j) {
    const auto c = static_cast<uint8_t>(text[i + j]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

// Unicode White_Space.
bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Steps by whole code points, so a multi-byte space is removed completely or not at all. The
// result is a view into `text` and is valid only as long as that text is unchanged.
std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto [cp, len] = code_point_at(text, i);
    if (!is_white_space(cp)) break;
    i += len;
  }
  return text.substr(i);
}

// Ends inside an open header row, after the blank corner cell above the row labels. The caller
// must still add the column names and close the tr, thead, table and div.
constexpr std::string_view kHtmlPreamble =
    "<div>\n"
    "<style scoped>\n"
    "    .dataframe tbody tr th:only-of-type {\n"
    "        vertical-align: middle;\n"
    "    }\n"
    "\n"
    "    .dataframe tbody tr th {\n"
    "        vertical-align: top;\n"
    "    }\n"
    "\n"
    "    .dataframe thead th {\n"
    "        text-align: right;\n"
    "    }\n"
    "</style>\n"
    "<table border=\"1\" class=\"dataframe\">\n"
    "  <thead>\n"
    "    <tr style=\"text-align: right;\">\n"
    "      <th></th>\n";

// Only `text` is escaped; `tag` is written as it stands and should stay a literal.
void html_cell(std::string& out, std::string_view tag, std::string_view text) {
  out += "      <";
  out += tag;
  out += '>';
  out += html_escape(text);
  out += "</";
  out += tag;
  out += ">\n";
}

}  // namespace

RowSelection displayed_rows(size_t n, bool truncate, size_t k) {
  RowSelection sel;
  // For n = 5, k = 3 exceeds 2, so all five rows are listed; k = 2 does not, giving rows 0, 1, 3,
  // 4 and a marker at position 2.
  if (!truncate || k > n / 2) {  // 2k > n without overflow
    sel.rows.resize(n);
    for (size_t i = 0; i < n; ++i) sel.rows[i] = i;
    return sel;
  }
  sel.rows.reserve(2 * k);
  for (size_t i = 0; i < k; ++i) sel.rows.push_back(i);
  // Past the test above, n - k is at least k, so this tail cannot overlap the head and the
  // subtraction cannot wrap.
  for (size_t i = n - k; i < n; ++i) sel.rows.push_back(i);
  sel.truncated = true;
  return sel;
}

std::vector<size_t> all_columns(const DataFrame& df) {
  std::vector<size_t> cols(df.width());
  for (size_t i = 0; i < cols.size(); ++i) cols[i] = i;
  return cols;
}

std::string render_frame(const DataFrame& df, std::span<const size_t> columns, const RenderOptions& options,
                         RowRange range) {
  const Span span = clamp(range, df.height());
  if (columns.empty() || span.size() == 0) return empty_frame(df, columns, span);

  const RowSelection sel = displayed_rows(span.size(), options.truncate, options.k);
  const std::vector<size_t> rows = shifted(sel.rows, span.begin);
  const core::Index& index = df.index();
  std::vector<std::string> labels = index_cells(index, rows);

  struct Col {
    std::string header;
    std::vector<std::string> cells;
    size_t width;
  };
  std::vector<Col> cols;
  cols.reserve(columns.size());
  const size_t m = rows.size() / 2;
  for (size_t pos : columns) {
    const Column& c = df.columns()[pos];
    Col col;
    const std::string& name = df.names()[pos];
    // The extra leading space counts towards the column width, so it widens a column whose header
    // is its longest entry.
    col.header = c.dtype() == core::DType::Datetime ? name : " " + name;
    col.cells = data_cells(c, rows, options.na_rep, options.float_format, span.begin, span.end);
    // The width is taken from the cells alone before the marker goes in, so the marker's length
    // follows the data and not the header: cells 3 wide get two dots, cells 4 wide get three. The
    // header may widen the column only afterwards.
    col.width = widest(col.cells);
    if (sel.truncated) insert_at(col.cells, m, col.width > 3 ? "..." : "..");
    if (options.header) col.width = std::max(col.width, char_len(col.header));
    cols.push_back(std::move(col));
  }
  if (sel.truncated) insert_at(labels, m, !rows.empty() && widest(labels) > 3 ? "..." : "..");
  const std::string_view index_name = index.name ? std::string_view(*index.name) : std::string_view();
  // Measured after the marker was inserted, so the label column has room for it as well as for the
  // index name.
  const size_t index_width = std::max(char_len(index_name), widest(labels));

  std::string out;
  if (options.header) {
    // The extra 1 stands for the separator that body lines write between label and first column.
    // The loop below adds no space before column 0, so without it the headers would sit one place
    // too far left.
    if (options.index) pad(out, index_width + 1);
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) out += ' ';
      append_rjust(out, cols[i].header, cols[i].width);
    }
    if (options.index && !index_name.empty()) {
      out += '\n';
      append_ljust(out, index_name, index_width);
      // Fills the rest of the index-name line with blanks, one separator plus the width for each
      // column, so that it is as long as the header line.
      for (const Col& col : cols) pad(out, col.width + 1);
    }
  }
  // Labels and cells have the same length here, as both hold the selected rows plus the marker, if
  // there is one.
  for (size_t r = 0; r < labels.size(); ++r) {
    if (r || options.header) out += '\n';
    if (options.index) append_ljust(out, labels[r], index_width);
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i || options.index) out += ' ';
      append_rjust(out, cols[i].cells[r], cols[i].width);
    }
  }
  if (options.show_dimensions == ShowDimensions::Always ||
      (options.show_dimensions == ShowDimensions::IfTruncated && sel.truncated)) {
    out += fmt::format("\n\n[{} rows x {} columns]", span.size(), df.width());
  }
  return out;
}

// Widths come from the full lists, even when one is longer and its surplus entries are not
// printed.
std::string vertical_body(std::span<const std::string> labels, std::span<const std::string> values) {
  const size_t lw = widest(labels);
  const size_t vw = widest(values);
  const size_t n = std::min(labels.size(), values.size());
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += '\n';
    append_ljust(out, labels[i], lw);
    out += "   ";
    append_rjust(out, values[i], vw);
  }
  return out;
}

std::string render_series(const Column& column, const std::optional<std::string>& name, const core::Index& index,
                          std::string_view na_rep, const std::optional<FloatFormat>& float_format, bool truncate,
                          size_t k, bool footer) {
  const size_t n = column.len();
  const std::string_view dtype = core::dtype_name(column.dtype());
  if (n == 0) {
    if (name) return fmt::format("Series([], Name: {}, dtype: {})", *name, dtype);
    return fmt::format("Series([], dtype: {})", dtype);
  }
  const RowSelection sel = displayed_rows(n, truncate, k);
  std::vector<std::string> labels = index_cells(index, sel.rows);
  std::vector<std::string> cells = data_cells(column, sel.rows, na_rep, float_format);
  if (sel.truncated) {
    const size_t m = sel.rows.size() / 2;
    const size_t w = widest(cells);
    const std::string_view marker = w > 3 ? "..." : "..";
    std::string cell;
    if (w > marker.size()) {
      const size_t d = w - marker.size();
      // Centres the marker in w characters. For w = 6, d is 3 and the split is 1 before, 2 after;
      // for w = 7, d is 4 and the split is 2 and 2. At w = 3 the two-dot marker leaves d = 1, and
      // adding w % 2 puts that space in front.
      const size_t before = (d + w % 2) / 2;
      pad(cell, before);
      cell += marker;
      pad(cell, d - before);
    } else {
      cell = marker;
    }
    insert_at(labels, m, "");
    insert_at(cells, m, std::move(cell));
  }
  std::string out;
  if (index.name) {
    out += *index.name;
    out += '\n';
  }
  out += vertical_body(labels, cells);
  if (footer) {
    std::vector<std::string> parts;
    if (name) parts.push_back("Name: " + *name);
    if (sel.truncated) parts.push_back(fmt::format("Length: {}", n));
    parts.push_back(fmt::format("dtype: {}", dtype));
    out += '\n';
    out += joined(parts, ", ");
  }
  return out;
}

std::string render_row(const DataFrame& row, bool show_name) {
  if (row.height() == 0) return {};
  const std::vector<std::string>& labels = row.names();
  const size_t first[] = {0};
  std::vector<std::string> values;
  values.reserve(row.width());
  // Starts false for a frame without columns, so the shared-decimals step never runs on an empty
  // list.
  bool all_f64 = row.width() > 0;
  for (const Column& c : row.columns()) {
    values.push_back(std::move(data_cells(c, first, "<NA>", std::nullopt).front()));
    all_f64 = all_f64 && c.dtype() == core::DType::F64;
  }
  if (all_f64) {
    // One count of decimals across the row, as a column would share it.
    std::vector<double> v;
    v.reserve(row.width());
    // std::get throws if the variant holds another type; the all_f64 test is what makes this
    // access valid.
    for (const Column& c : row.columns()) v.push_back(std::get<Column::F64>(c.data).values[0]);
    const auto d = static_cast<uint32_t>(float_decimals(v));
    for (size_t i = 0; i < v.size(); ++i) {
      // Replaces the cells formatted one by one above. Non-negative numbers get a space where a
      // minus sign would stand.
      if (std::isnan(v[i])) values[i] = "<NA>";
      else values[i] = (v[i] < 0 ? "" : " ") + fixed(v[i], d);
    }
  }
  std::string out = vertical_body(labels, values);
  if (show_name) {
    out += "\nName: ";
    out += index_label_csv(row.index(), 0);
  }
  return out;
}

std::string render_frame_html(const DataFrame& df, RowRange range) {
  const Span span = clamp(range, df.height());
  // 60 rows are shown in full; 61 rows shrink to 10 and a marker. An empty range has no special
  // case and yields a table with an empty body.
  const RowSelection sel = displayed_rows(span.size(), span.size() > 60, 5);
  const std::vector<size_t> rows = shifted(sel.rows, span.begin);
  const size_t m = rows.size() / 2;
  std::vector<std::string> labels = index_cells(df.index(), rows);
  if (sel.truncated) insert_at(labels, m, "...");
  std::vector<std::vector<std::string>> cells;
  cells.reserve(df.width());
  for (const Column& c : df.columns()) {
    std::vector<std::string> col = data_cells(c, rows, "<NA>", std::nullopt, span.begin, span.end);
    for (std::string& cell : col) {
      const std::string_view kept = trim_start(cell);
      // `kept` points into `cell`, so the count to remove is worked out before the erase and the
      // view is not used after it.
      if (kept.size() != cell.size()) cell.erase(0, cell.size() - kept.size());
    }
    if (sel.truncated) insert_at(col, m, "...");
    cells.push_back(std::move(col));
  }

  std::string out(kHtmlPreamble);
  for (const std::string& name : df.names()) html_cell(out, "th", name);
  out += "    </tr>\n";
  if (const auto& name = df.index().name) {
    out += "    <tr>\n";
    html_cell(out, "th", *name);
    // One blank cell per column keeps this row as wide as the header row above it.
    for (size_t i = 0; i < df.width(); ++i) out += "      <th></th>\n";
    out += "    </tr>\n";
  }
  out += "  </thead>\n  <tbody>\n";
  for (size_t r = 0; r < labels.size(); ++r) {
    out += "    <tr>\n";
    html_cell(out, "th", labels[r]);
    for (const auto& col : cells) html_cell(out, "td", col[r]);
    out += "    </tr>\n";
  }
  out += "  </tbody>\n</table>\n";
  if (sel.truncated) out += fmt::format("<p>{} rows \u00d7 {} columns</p>\n", span.size(), df.width());
  out += "</div>";
  return out;
}

}  // namespace tarvo::format
