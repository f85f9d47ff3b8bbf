#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

std::span<const FamilyRow> more_families() { return {}; }

}  // namespace tarvo::indicators
