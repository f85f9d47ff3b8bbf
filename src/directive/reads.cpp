/*
 * Tells whether a directive depends on a name by walking the lookups of its plan on a frame; both
 * queries share that walk and differ only in the test applied.
 */
#include "directive/reads.hpp"

#include <memory>

#include "directive/exec_plan.hpp"

namespace tarvo::directive {

namespace {

// Whether some lookup of the cached read of `text` on `frame` satisfies `hit`.
template <class Hit>
bool any_lookup(const core::DataFrame& frame, std::string_view text, Hit hit) {
  auto slot = exec_resume::recent_plan(text);
  // Without a plan there are no lookups to test, so both queries answer false.
  if (!slot) return false;
  const std::shared_ptr<const exec_resume::Plan> plan = **slot;  // the table may drop it
  bool found = false;
  exec_resume::for_each_lookup(*plan, frame, [&](std::string_view looked_up, const core::Column* c) {
    found = found || hit(looked_up, c);
  });
  return found;
}

}  // namespace

bool reads(const core::DataFrame& frame, std::string_view text, std::string_view name) {
  const auto pos = frame.column_pos(name);
  const core::Column* named = pos ? &frame.columns()[*pos] : nullptr;
  return any_lookup(frame, text, [&](std::string_view looked_up, const core::Column* c) {
    // The check on named keeps a null c from matching a name that resolves to no column.
    return looked_up == name || (named && c == named);
  });
}

bool looks_up(const core::DataFrame& frame, std::string_view text, std::string_view name) {
  // Column identity is ignored: reaching the same column under another name does not count.
  return any_lookup(frame, text, [&](std::string_view looked_up, const core::Column*) { return looked_up == name; });
}

}  // namespace tarvo::directive
