#pragma once
// Directive text to tree. `parse_cst` checks the grammar only; `parse` also
// binds and memoises the bound tree per thread.
#include <cstddef>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive {

// The deepest directive accepted: the tree's height (each operator, unary,
// series operand and parenthesis its canonical text needs one level), and
// the nesting of the text itself (each parenthesis one level) are both
// bounded by it, so canonical text of an accepted directive is accepted.
inline constexpr unsigned kMaxDepth = 1000;
// The per-thread cache is emptied before an insert once it holds this many.
inline constexpr size_t kParseCacheLimit = 512;

Result<CstNode> parse_cst(std::string_view text);

// Parsed and bound, shared with this thread's cache (keyed by the exact text).
Result<std::shared_ptr<const Node>> parse(std::string_view text);

// Entries in this thread's cache.
size_t parse_cache_size();

}  // namespace tarvo::directive
