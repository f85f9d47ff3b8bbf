#pragma once
// Frames read from CSV text, written down as one comparable string:
// "name:dtype[cells]" per column (names as they are), joined by " | ". Missing cells show as NA
// (a str cell as NA(text), its stored text), strings through quote_debug.
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/text.hpp"
#include "io/csv_reader.hpp"

namespace tarvo::io::testing {

inline std::string describe(const core::Column& c) {
  using core::Column;
  std::vector<std::string> cells;
  std::string dtype(core::dtype_name(c.dtype()));
  for (size_t r = 0; r < c.len(); ++r) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Column::F64>) {
            cells.push_back(text::format_f64(v.values[r]));
          } else if constexpr (std::is_same_v<T, Column::Str>) {
            std::string s = text::quote_debug(v.values.get(r));
            cells.push_back(v.validity.is_valid(r) ? s : "NA(" + s + ")");
          } else if constexpr (std::is_same_v<T, Column::Datetime>) {
            cells.push_back(v.values[r] == core::kNaT ? std::string("NaT") : fmt::format("{}", v.values[r]));
          } else if constexpr (std::is_same_v<T, Column::I64> || std::is_same_v<T, Column::Bool>) {
            cells.push_back(v.validity.is_valid(r) ? fmt::format("{}", int64_t(v.values[r]))
                                                   : fmt::format("NA({})", int64_t(v.values[r])));
          } else {
            cells.push_back("?");
          }
        },
        c.data);
  }
  return fmt::format("{}[{}]", dtype, fmt::join(cells, ","));
}

// The frame's columns under the given names, which must be all of them in
// order; a text starting with '!' when they are not.
inline std::string describe(const core::DataFrame& df, const std::vector<std::string>& names) {
  if (df.width() != names.size()) return fmt::format("!width {} != {} names", df.width(), names.size());
  std::vector<std::string> parts;
  for (size_t i = 0; i < names.size(); ++i) {
    if (df.column_pos(names[i]) != i) return fmt::format("!column {} is not named {}", i, text::quote_debug(names[i]));
    parts.push_back(names[i] + ":" + describe(**df.column(names[i])));
  }
  return fmt::format("{}", fmt::join(parts, " | "));
}

// Names of a frame read without header: "0", "1", ...
inline std::vector<std::string> positional_names(size_t n) {
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) v.push_back(fmt::format("{}", i));
  return v;
}

}  // namespace tarvo::io::testing
