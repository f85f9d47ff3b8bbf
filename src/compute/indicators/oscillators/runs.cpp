// Lines of these kernels computed with their final state in one pass.
#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

std::span<const FamilyRow> signal_runs() { return {}; }

}  // namespace tarvo::indicators
