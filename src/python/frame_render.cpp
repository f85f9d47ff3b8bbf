// What a DataFrame looks like at the prompt and in a notebook: repr/str,
// to_string with its options, and the HTML table of _repr_html_. Each reads
// the visible rows in place (a windowed frame passes its row range) and
// refuses a frame whose cached directive columns are stale.
#include <algorithm>
#include <optional>
#include <string_view>

#include "io/render.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_columns.hpp"

namespace tarvo::python {
namespace {

using convert::StrList;
using convert::U64;

// The rows the user sees: the last `window` rows of a windowed frame.
format::RowRange visible_rows(const PyDataFrame& df) { return {df.visible_start(), df.height()}; }

// Above this many rows the default views show the first and last five.
constexpr size_t kReprRows = 60;
constexpr size_t kReprEdge = 5;

PyResult<Ref> repr(FrameObj& self) {
  TRY(self.state.stale_guard());
  const core::DataFrame& frame = self.state.frame;
  format::RenderOptions o;
  o.truncate = self.state.visible_len() > kReprRows;
  o.k = kReprEdge;
  o.show_dimensions = format::ShowDimensions::IfTruncated;
  return host::py_str(format::render_frame(frame, format::all_columns(frame), o, visible_rows(self.state)));
}

constexpr Sig kToString{"to_string",
                        Borrow::Shared,
                        Arg<std::optional<StrList>>{"columns"},
                        Arg<bool>{"header", true},
                        Arg<bool>{"index", true},
                        Arg<std::string_view>{"na_rep", "<NA>"}.shown("..."),
                        Arg<std::optional<std::string_view>>{"float_format"},
                        Arg<std::optional<U64>>{"max_rows"},
                        Arg<std::optional<U64>>{"min_rows"},
                        Arg<bool>{"show_dimensions", false}};
PyResult<Ref> to_string(FrameObj& self, const std::optional<StrList>& columns, bool header, bool index,
                        std::string_view na_rep, std::optional<std::string_view> float_format,
                        std::optional<U64> max_rows, std::optional<U64> min_rows, bool show_dimensions) {
  // Checked in this order: the stale frame first, then the format, then the names.
  TRY(self.state.stale_guard());
  const core::DataFrame& frame = self.state.frame;
  format::RenderOptions o;
  o.float_format = TRY(format::parse_ff(float_format));
  const std::vector<size_t> shown =
      columns ? TRY(resolve_column_names(frame, columns->items)) : format::all_columns(frame);
  // min_rows alone never truncates; it only widens the head and tail.
  if (max_rows && self.state.visible_len() > max_rows->value) {
    o.truncate = true;
    o.k = std::max<uint64_t>((min_rows ? min_rows->value : max_rows->value) / 2, 1);
  }
  o.na_rep = std::string(na_rep);
  o.header = header;
  o.index = index;
  o.show_dimensions = show_dimensions ? format::ShowDimensions::Always : format::ShowDimensions::Never;
  return host::py_str(format::render_frame(frame, shown, o, visible_rows(self.state)));
}

constexpr Sig kReprHtml{"_repr_html_", Borrow::Shared};
PyResult<Ref> repr_html(FrameObj& self) {
  TRY(self.state.stale_guard());
  return host::py_str(format::render_frame_html(self.state.frame, visible_rows(self.state)));
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.slot<repr, Borrow::Shared>(Py_tp_repr);
  b.slot<repr, Borrow::Shared>(Py_tp_str);
  b.method<to_string, kToString>(
      "Render the whole frame as text (pandas `DataFrame.to_string`), implementing\n"
      "the core parameters. No truncation by default; `max_rows` truncates to 5\n"
      "head + 5 tail (or `min_rows`). Legacy / non-applicable pandas params\n"
      "(`sparsify`, `index_names`, `col_space`, `justify`, `formatters`,\n"
      "`line_width`, `encoding`, `decimal`, `buf`) are intentionally omitted.");
  b.method<repr_html, kReprHtml>(
      "Rich HTML table for Jupyter (`_repr_html_`). pandas defines this only on\n"
      "DataFrame \u2014 a Series falls back to its text repr \u2014 so tarvo matches and\n"
      "exposes it on DataFrame alone.");
});

}  // namespace
}  // namespace tarvo::python
