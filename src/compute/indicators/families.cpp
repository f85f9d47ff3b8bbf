#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

std::span<const FamilyRow> families() { return {}; }

}  // namespace tarvo::indicators
