#include "core/dataframe.hpp"

namespace tarvo::core::dataframe {

Result<DataFrame> DataFrame::astype(std::span<const std::pair<std::string, DType>> dtypes) const {
  std::vector<Column> cast = p().columns;
  for (const auto& [name, dtype] : dtypes) {
    const auto pos = column_pos(name);
    if (!pos) return fail(TarvoError::column_not_found(name));
    cast[*pos] = TRY(cast[*pos].cast(dtype));
  }
  // Computed records describe the old values: the result has none.
  return same_schema(std::move(cast), p().index);
}

}  // namespace tarvo::core::dataframe
