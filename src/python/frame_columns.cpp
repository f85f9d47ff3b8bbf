/*
 * Looks names up in the frame one by one, so a request yields either a position for each name or
 * only an error.
 */
#include "python/frame_columns.hpp"

namespace tarvo::python {

host::PyResult<std::vector<size_t>> resolve_column_names(const core::DataFrame& frame,
                                                         std::span<const std::string> names) {
  std::vector<size_t> positions;
  positions.reserve(names.size());
  for (const std::string& name : names) {
    // column_pos follows an alias one level to its source.
    const auto pos = frame.column_pos(name);
    if (!pos) return std::unexpected(host::pyerr(TarvoError::column_not_found(name)));
    positions.push_back(*pos);
  }
  // An empty request gives an empty list, not every column.
  return positions;
}

}  // namespace tarvo::python
