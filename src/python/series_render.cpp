// What a Series looks like at the prompt: repr/str with the Name/Length/dtype
// footer, and to_string with its options and without the footer. A notebook
// shows the same text (there is no HTML form).
#include <algorithm>
#include <optional>
#include <string_view>

#include "io/render.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/series.hpp"

namespace tarvo::python {
namespace {

using convert::U64;

// Above this many rows repr shows the first and last five.
constexpr size_t kReprRows = 60;
constexpr size_t kReprEdge = 5;

PyResult<Ref> repr(SeriesObj& self) {
  const PySeries& s = self.state;
  return host::py_str(format::render_series(s.column, s.name, *s.index, "<NA>", std::nullopt,
                                            s.len() > kReprRows, kReprEdge, true));
}

constexpr Sig kToString{"to_string",
                        Borrow::Shared,
                        Arg<std::string_view>{"na_rep", "<NA>"}.shown("..."),
                        Arg<std::optional<std::string_view>>{"float_format"},
                        Arg<std::optional<U64>>{"max_rows"}};
PyResult<Ref> to_string(SeriesObj& self, std::string_view na_rep, std::optional<std::string_view> float_format,
                        std::optional<U64> max_rows) {
  const PySeries& s = self.state;
  const auto ff = TRY(format::parse_ff(float_format));
  const bool truncate = max_rows && s.len() > max_rows->value;
  const size_t k = truncate ? std::max<uint64_t>(max_rows->value / 2, 1) : 0;
  return host::py_str(format::render_series(s.column, s.name, *s.index, na_rep, ff, truncate, k, false));
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.slot<repr, Borrow::Shared>(Py_tp_repr);
  b.slot<repr, Borrow::Shared>(Py_tp_str);
  b.method<to_string, kToString>(
      "Render the whole series as text (pandas `Series.to_string`): no truncation\n"
      "by default and no `Name/dtype` footer; `max_rows` truncates.");
});

}  // namespace
}  // namespace tarvo::python
