#pragma once
// Small builders shared by the column operation tests.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/column.hpp"

namespace tarvo::core::fixture {

inline const double kNaN = std::nan("");

// Validity over n rows with the listed rows missing.
inline Validity missing(size_t n, std::vector<size_t> rows) {
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

}  // namespace tarvo::core::fixture
