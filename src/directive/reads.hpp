#pragma once
// Which cached directives a change to a name touches: a frame asks this when
// a column is replaced or an alias pointed (it does not parse directives).
// The answer comes from the lookups the evaluator itself makes.
#include <string_view>

#include "core/dataframe.hpp"

namespace tarvo::directive {

// Whether the directive `text`, read on `frame` as it stands, reads the
// column `name` names: a name it looks up (one in the tree, or the default
// column of a command input it leaves unwritten, a bare command's included)
// is `name`, or finds the column `name` resolves to (through an alias
// either way). A text that no longer parses reads nothing.
bool reads(const core::DataFrame& frame, std::string_view text, std::string_view name);

// Whether the directive `text` looks up the name `name` itself: what it
// reads changes when `name` is pointed at another column.
bool looks_up(const core::DataFrame& frame, std::string_view text, std::string_view name);

// The records of `frame` whose directive reads the column `name`, as the
// frame's writes take them; it looks at the frame as it is when the write
// asks.
inline auto readers_of(const core::DataFrame& frame, std::string_view name) {
  return [&frame, name](const core::dataframe::ComputedMeta& rec) { return reads(frame, rec.directive, name); };
}

// The records whose directive looks up `alias`, as pointing it elsewhere
// takes them.
inline auto alias_readers_of(const core::DataFrame& frame, std::string_view alias) {
  return [&frame, alias](const core::dataframe::ComputedMeta& rec) { return looks_up(frame, rec.directive, alias); };
}

}  // namespace tarvo::directive
