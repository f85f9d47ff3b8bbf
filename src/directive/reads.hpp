#pragma once
// Which cached directives a change to a name touches: a frame asks this when
// a column is replaced or an alias re-pointed (it does not parse directives).
#include <string_view>

#include "core/dataframe.hpp"

namespace tarvo::directive {

// Whether the directive `text` reads the name `name` on `frame`: as a name
// in the tree, or as the default column of a command input it leaves
// unwritten (a bare command name included, unless the name is a data column
// of the frame). A text that no longer parses reads nothing.
bool reads(const core::DataFrame& frame, std::string_view text, std::string_view name);

// The records of `frame` whose directive reads `name`, as the frame's writes
// take them; it looks at the frame as it is when the write asks.
inline auto readers_of(const core::DataFrame& frame, std::string_view name) {
  return [&frame, name](const core::dataframe::ComputedMeta& rec) { return reads(frame, rec.directive, name); };
}

}  // namespace tarvo::directive
